// SPDX-License-Identifier: GPL-3.0-or-later
// The selection's context menu: its contents come from
// PLMBuildSelectionContextMenu; nearly every entry forwards to the delegate,
// which runs the same operation as the command of the same name.
#include "pane/PLMFilePaneViewController.h"

#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMFileManagerReveal.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMPaneContextMenu.h"
#include "providers/PLMArchiveProvider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

QList<PLMContextMenuEntry> PLMFilePaneViewController::selectionContextMenuEntries() const
{
    PLMContextMenuInput input;
    if (isTrashResource()) {
        input.location = PLMContextMenuInput::Location::Trash;
    } else if (isApplicationsResource()) {
        input.location = PLMContextMenuInput::Location::Applications;
    }
    input.processViewer = isProcessViewer();
    input.flattened = flattenHierarchy();
    input.currentURL = currentURL();
    for (const qsizetype row : m_selection.selection.rows()) {
        const PLMItemRef &item = m_listing.items.at(row);
        if (item->kind == PLMItemKindParent) {
            continue;
        }
        input.selection.append(PLMContextMenuItem{item->url, item->isDirectory(), false,
                                                  PLMArchiveProvider::isSupportedArchiveFileURL(item->url)});
    }
    // The stores do not say yet which entries belong in this menu: all do.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        input.quickActions.append({action.identifier, action.name, action.symbolName, true});
    }
    for (const PLMNewFileTemplate &stored : PLMNewFileTemplateStore::sharedStore().templates()) {
        input.templates.append({stored.identifier, stored.name, stored.symbolName, true});
    }
    input.fileManagerAvailable = PLMFileManagerReveal::isAvailable();
    return PLMBuildSelectionContextMenu(input);
}

QMenu *PLMFilePaneViewController::selectionContextMenu(QWidget *parent)
{
    QPointer<PLMFilePaneViewController> pane(this);
    return PLMMakeContextMenu(
        QStringLiteral("Selection"), selectionContextMenuEntries(),
        [pane](PLMContextMenuAction action, const QString &represented) {
            if (pane) {
                pane->performContextMenuAction(action, represented);
            }
        },
        [pane](PLMContextSubmenuRole role, QMenu *submenu) {
            if (pane) {
                pane->fillContextSubmenu(role, submenu);
            }
        },
        parent);
}

void PLMFilePaneViewController::selectItemForContextMenuAtRow(qsizetype row)
{
    if (row < 0 || row >= m_listing.items.size() || m_selection.selection.contains(row)) {
        return;
    }
    applySelectionIndexes({row}, Notify::Yes, Scroll::No);
}

void PLMFilePaneViewController::showSelectionContextMenuFromKeyboard(QPoint globalPoint)
{
    sendDidBecomeActive();
    QMenu *menu = selectionContextMenu(nullptr);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPoint);
}

void PLMFilePaneViewController::copyPaths()
{
    QStringList lines;
    for (const QUrl &url : selectedURLsIncludingParent(false)) {
        lines.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void PLMFilePaneViewController::performContextMenuAction(PLMContextMenuAction action, const QString &represented)
{
    using A = PLMContextMenuAction;
    PLMFilePaneDelegate *const d = m_wiring.delegate;
    switch (action) {
    case A::None:
        return;
    case A::ExitFlattenedView:
        setFlattenHierarchy(false);
        return;
    case A::OpenSelection: {
        const QList<qsizetype> rows = m_selection.selection.rows();
        if (rows.isEmpty()) {
            return;
        }
        const PLMItemRef item = m_listing.items.at(rows.first());
        if (isApplicationsResource()) {
            if (d != nullptr) {
                d->filePaneOpenSelection(this);
            }
        } else if (item->kind == PLMItemKindParent || item->isDirectory()) {
            goToURL(item->url);
        } else if (d != nullptr) {
            d->filePaneOpenSelection(this);
        }
        return;
    }
    case A::ShowSelectionInFileManager:
        PLMFileManagerReveal::showItems(selectedURLsIncludingParent(false));
        return;
    case A::CopyPaths:
        copyPaths();
        return;
    case A::RenameSelection:
        beginInPlaceRename();
        return;
    case A::SelectAll: {
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < m_listing.items.size(); ++row) {
            if (m_listing.items.at(row)->kind != PLMItemKindParent) {
                rows.append(row);
            }
        }
        applySelectionIndexes(rows, Notify::Yes, Scroll::No);
        return;
    }
    case A::DeselectAll:
        applySelectionIndexes({}, Notify::Yes, Scroll::No);
        return;
    default:
        break;
    }
    if (d == nullptr) {
        return;
    }
    switch (action) {
    case A::RunQuickAction:
        d->filePaneRunQuickActionIdentifier(this, represented);
        break;
    case A::NewFromTemplate:
        d->filePaneCreateFileFromTemplateIdentifier(this, represented);
        break;
    case A::RotateClockwise:
        d->filePaneRotateImageSelectionClockwise(this, true);
        break;
    case A::RotateCounterclockwise:
        d->filePaneRotateImageSelectionClockwise(this, false);
        break;
    case A::GoToApplicationFolder:
        d->filePaneEditSelection(this);
        break;
    case A::ConvertSelection:
        d->filePaneConvertSelection(this);
        break;
    case A::Rotate180:
        d->filePaneRotateImageSelection180(this);
        break;
    case A::MirrorHorizontal:
        d->filePaneMirrorImageSelectionHorizontally(this);
        break;
    case A::MirrorVertical:
        d->filePaneMirrorImageSelectionVertically(this);
        break;
    case A::ResizeImages:
        d->filePaneResizeImageSelection(this);
        break;
    case A::ViewSelection:
        d->filePaneViewSelection(this);
        break;
    case A::EditSelection:
        d->filePaneEditSelection(this);
        break;
    case A::QuickLookSelection:
        d->filePaneQuickLookSelection(this);
        break;
    case A::AddSelectionToCollectShelf:
        d->filePaneAddSelectionToCollectShelf(this);
        break;
    case A::BatchRenameSelection:
        d->filePaneBatchRenameSelection(this);
        break;
    case A::TextDiffSelection:
        d->filePaneTextDiffSelection(this);
        break;
    case A::HashSelection:
        d->filePaneHashSelection(this);
        break;
    case A::VerifyHashSelection:
        d->filePaneVerifyHashSelection(this);
        break;
    case A::SplitSelection:
        d->filePaneSplitSelection(this);
        break;
    case A::JoinSelection:
        d->filePaneJoinSelection(this);
        break;
    case A::CopySelection:
        d->filePaneCopySelection(this);
        break;
    case A::MoveSelection:
        d->filePaneMoveSelection(this);
        break;
    case A::DuplicateSelection:
        d->filePaneDuplicateSelection(this);
        break;
    case A::CopySelectionToClipboard:
        d->filePaneCopySelectionToClipboard(this);
        break;
    case A::CutSelectionToClipboard:
        d->filePaneCutSelectionToClipboard(this);
        break;
    case A::PasteFromClipboard:
        d->filePanePasteFromClipboard(this);
        break;
    case A::CopyShareLink:
        d->filePaneCopyShareLink(this);
        break;
    case A::MakeSymlink:
        d->filePaneMakeSymlinkForSelection(this);
        break;
    case A::OpenTerminal:
        d->filePaneOpenTerminal(this);
        break;
    case A::NewFolder:
        d->filePaneNewFolder(this);
        break;
    case A::NewFolderWithSelection:
        d->filePaneNewFolderWithSelection(this);
        break;
    case A::NewFile:
        d->filePaneNewFile(this);
        break;
    case A::DeleteSelection:
        d->filePaneDeleteSelection(this);
        break;
    case A::RestoreTrashSelection:
        d->filePaneRestoreTrashSelection(this);
        break;
    case A::DeleteTrashSelectionForever:
        d->filePanePermanentlyDeleteTrashSelection(this);
        break;
    case A::GetInfo:
        d->filePaneGetInfo(this);
        break;
    case A::CompressSelection:
        d->filePaneCompressSelection(this);
        break;
    case A::ExtractSelection:
        d->filePaneExtractSelection(this);
        break;
    default:
        break;
    }
}
