// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/dragdrop/PLMPaneDragDrop.h"

#include <QMimeData>

// Connects a pane's rows and location to the drag and drop rules: it maps row numbers to URLs or
// drop targets, and announces an accepted drop as a signal without touching files itself. The row
// list is borrowed, not copied, so it must outlive this object, and row numbers refer to its
// contents at the time of the call. The location is asked for again on each decision.
PLMPaneDragDrop::PLMPaneDragDrop(const QList<PLMItemRef> *rows, std::function<PLMDragDropLocation()> location,
                                 QObject *parent)
    : QObject(parent), m_rows(rows), m_location(std::move(location))
{
}

bool PLMPaneDragDrop::isDragSource() const
{
    const PLMDragDropLocation location = m_location();
    return location.kind == PLMDragDropLocationKind::Ordinary && !location.flattened;
}

std::unique_ptr<QMimeData> PLMPaneDragDrop::dragMimeDataForRows(const QList<qsizetype> &rows) const
{
    if (!isDragSource()) {
        return nullptr;
    }
    QList<QUrl> urls;
    for (const qsizetype row : rows) {
        // Rows outside the current list are skipped, and if no draggable row is left the result is
        // null, just as for a location that allows no drags.
        if (row < 0 || row >= m_rows->size()) {
            continue;
        }
        const PLMItemRef &item = m_rows->at(row);
        if (item->kind != PLMItemKindParent && !item->url.isEmpty()) {
            urls.append(item->url);
        }
    }
    return PLMPaneDragMimeData(urls);
}

PLMDropTarget PLMPaneDragDrop::dropTargetForRow(qsizetype row) const
{
    // The default target is the background, so empty space, and also a plain file's row further
    // down, means the current folder.
    if (row < 0 || row >= m_rows->size()) {
        return {};
    }
    const PLMItemRef &item = m_rows->at(row);
    if (item->kind == PLMItemKindParent) {
        return PLMDropTarget{PLMDropTarget::Kind::ParentRow, item->url};
    }
    if (item->isDirectory()) {
        return PLMDropTarget{PLMDropTarget::Kind::FolderRow, item->url};
    }
    return {};
}

PLMDropDecision PLMPaneDragDrop::dropDecision(const QMimeData &data, const PLMListDrop &drop) const
{
    const PLMDragDropLocation location = m_location();
    PLMListDropRequest request;
    request.currentURL = location.url;
    // This refuses less than isDragSource() does: a location that is neither ordinary nor named
    // here starts no drags but can still take drops.
    request.locationRefusesDrops = location.kind == PLMDragDropLocationKind::ProcessViewer
        || location.kind == PLMDragDropLocationKind::CodexChat || location.flattened;
    request.target = dropTargetForRow(drop.row);
    request.origin = drop.origin;
    request.fromOwnList = drop.fromOwnList;
    request.sourceActions = drop.sourceActions;
    request.modifiers = drop.modifiers;
    return PLMDecideListDrop(request, data);
}

bool PLMPaneDragDrop::acceptDrop(const QMimeData &data, const PLMListDrop &drop)
{
    const PLMDropDecision decision = dropDecision(data, drop);
    // The operation alone tells refusal; a refused decision can still carry URLs, so they must not
    // be used before this test.
    if (!decision.accepted()) {
        return false;
    }
    Q_EMIT dropAccepted(decision.urls, decision.destination, decision.operation);
    return true;
}
