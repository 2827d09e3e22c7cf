// SPDX-License-Identifier: GPL-3.0-or-later
// Drag and drop of the pane's list: what a drag of rows carries and where a
// drop goes (the rules are in PLMPaneDragAndDrop). The pane copies and moves
// nothing itself: an accepted drop goes to the delegate.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMPaneDragAndDrop.h"

#include <QMimeData>

// Answers what a drag of the list's rows carries and whether a drop on a row is taken.
// dropDecision() puts location, target row, origin and modifiers into a request for
// PLMDecideListDrop() and changes nothing in the pane, so it can be asked again and again during a
// drag. acceptDrop() asks it once more at the drop and hands an accepted result to the delegate.
bool PLMFilePaneViewController::isDragSource() const
{
    return !isProcessViewer() && !isApplicationsResource() && !isCodexChat() && !flattenHierarchy();
}

// Gives null where the pane is no drag source. Rows out of range, the parent row and items without
// a URL are left out: rows 0, 1 and 2 with the parent row at 0 carry the URLs of 1 and 2.
std::unique_ptr<QMimeData> PLMFilePaneViewController::dragMimeDataForRows(const QList<qsizetype> &rows) const
{
    if (!isDragSource()) {
        return nullptr;
    }
    QList<QUrl> urls;
    for (const qsizetype row : rows) {
        if (row < 0 || row >= m_listing.items.size()) {
            continue;
        }
        const PLMItemRef &item = m_listing.items.at(row);
        if (item->kind != PLMItemKindParent && !item->url.isEmpty()) {
            urls.append(item->url);
        }
    }
    return PLMPaneDragMimeData(urls);
}

// Only folders and the parent row are targets of their own; a file's row or a row outside the list
// gives a default target.
PLMDropTarget PLMFilePaneViewController::dropTargetForRow(qsizetype row) const
{
    if (row < 0 || row >= m_listing.items.size()) {
        return {};
    }
    const PLMItemRef &item = m_listing.items.at(row);
    // Tested before isDirectory(), so the parent row is reported as such even if its item also
    // counts as a directory.
    if (item->kind == PLMItemKindParent) {
        return PLMDropTarget{PLMDropTarget::Kind::ParentRow, item->url};
    }
    if (item->isDirectory()) {
        return PLMDropTarget{PLMDropTarget::Kind::FolderRow, item->url};
    }
    return {};
}

PLMDropDecision PLMFilePaneViewController::dropDecision(const QMimeData &data, qsizetype row, PLMDragOrigin origin,
                                                        bool fromOwnList, Qt::DropActions sourceActions,
                                                        Qt::KeyboardModifiers modifiers) const
{
    PLMListDropRequest request;
    request.currentURL = currentURL();
    request.locationRefusesDrops = isProcessViewer() || flattenHierarchy() || isCodexChat();
    request.target = dropTargetForRow(row);
    request.origin = origin;
    request.fromOwnList = fromOwnList;
    request.sourceActions = sourceActions;
    request.modifiers = modifiers;
    return PLMDecideListDrop(request, data);
}

bool PLMFilePaneViewController::acceptDrop(const QMimeData &data, qsizetype row, PLMDragOrigin origin, bool fromOwnList,
                                           Qt::DropActions sourceActions, Qt::KeyboardModifiers modifiers)
{
    // Decided afresh with the values of the drop itself, so a modifier key changed since the last
    // hover counts.
    const PLMDropDecision decision = dropDecision(data, row, origin, fromOwnList, sourceActions, modifiers);
    if (!decision.accepted() || m_wiring.delegate == nullptr) {
        return false;
    }
    m_wiring.delegate->filePaneAcceptDroppedURLs(this, decision.urls, decision.destination,
                                                 decision.operation == PLMDropOperation::Move);
    // True means that the delegate was handed the drop; it says nothing about how the copy or move
    // ends.
    return true;
}
