// SPDX-License-Identifier: GPL-3.0-or-later
// The selection's context menu: its contents come from
// PLMBuildSelectionContextMenu; nearly every entry forwards to the delegate,
// which runs the same operation as the command of the same name.
#include "pane/PLMFilePaneViewController.h"

#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMPaneContextMenu.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "platform/PLMFileManagerReveal.h"
#include "providers/PLMArchiveProvider.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

// Gathers the pane's state into a PLMContextMenuInput, has the entries built from it and turns
// them into a QMenu. A chosen command comes back through performContextMenuCommand() and goes on
// to the delegate with this pane as the sender, while submenus are filled by the submenus helper.
// Both callbacks hold guarded pointers, so a menu that outlives the pane does nothing.
QList<PLMContextMenuEntry> PLMFilePaneViewController::selectionContextMenuEntries() const
{
    PLMContextMenuInput input;
    if (isTrashResource()) {
        input.location = PLMContextMenuInput::Location::Trash;
    } else if (isApplicationsResource()) {
        input.location = PLMContextMenuInput::Location::Applications;
    }
    input.processViewer = isProcessViewer();
    input.flattened = m_listing->flattenHierarchy();
    input.currentURL = currentURL();
    // The rows index items() directly, so the selection must hold only rows of the list now shown.
    for (const qsizetype row : m_selection.selection.rows()) {
        const PLMItemRef &item = items().at(row);
        // The parent row is no target for commands: selected with two files it leaves two items,
        // selected alone it leaves an empty selection.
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
    // Held apart from the pane's pointer, because the fill callback talks to the helper without
    // going through the pane.
    QPointer<PLMPaneSubmenus> submenus(m_submenus.get());
    return PLMMakeContextMenu(
        QStringLiteral("Selection"), selectionContextMenuEntries(),
        [pane](PLMCommand command, const QString &represented) {
            if (pane) {
                pane->performContextMenuCommand(command, represented);
            }
        },
        [submenus](PLMContextSubmenuRole role, QMenu *submenu) {
            if (submenus) {
                submenus->fill(role, submenu);
            }
        },
        parent);
}

// A row already selected is left alone, so a menu opened on one of three selected files acts on
// all three. An unselected row becomes the whole selection, which is announced but does not scroll
// the list. A row outside the list, such as -1, changes nothing.
void PLMFilePaneViewController::selectItemForContextMenuAtRow(qsizetype row)
{
    if (row < 0 || row >= items().size() || m_selection.selection.contains(row)) {
        return;
    }
    applySelectionIndexes({row}, Notify::Yes, Scroll::No);
}

void PLMFilePaneViewController::showSelectionContextMenuFromKeyboard(QPoint globalPoint)
{
    // Sent first, so the pane has announced itself as active before its menu is built and shown.
    sendDidBecomeActive();
    QMenu *menu = selectionContextMenu(nullptr);
    // The menu has no parent to delete it and popup() returns at once, so it has to delete itself
    // when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPoint);
}

// Writes one line per selected item, without the parent row: a plain path for a local file, the
// whole URL for anything else. With nothing selected the clipboard gets an empty text.
void PLMFilePaneViewController::copyPaths()
{
    QStringList lines;
    for (const QUrl &url : selectedURLsIncludingParent(false)) {
        lines.append(url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void PLMFilePaneViewController::performContextMenuCommand(PLMCommand command, const QString &represented)
{
    // Every entry runs its command through the window's registry, on this
    // pane, which becomes the active one.
    if (PLMFilePaneDelegate *delegate = m_wiring.delegate; delegate != nullptr && command != PLMCommandNone) {
        // An empty string becomes an invalid QVariant, so the receiver can tell an entry without a
        // value from one that carries an identifier.
        delegate->filePaneRunCommand(this, command, represented.isEmpty() ? QVariant() : QVariant(represented));
    }
}
