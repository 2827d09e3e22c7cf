// SPDX-License-Identifier: GPL-3.0-or-later
// The selection's context menu: its contents come from
// PLMBuildSelectionContextMenu; nearly every entry forwards to the window,
// which runs the same operation as the command of the same name.
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"

#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMFileManagerReveal.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "ui/PLMClipboardWriter.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

// Gathers what the pane's callbacks and the shared stores know into one input, has the entries
// built from it, and turns them into a menu whose choices come back as signals. Nothing is cached:
// a call to entries() reads the location, selection, quick actions and templates again. The
// location, selectedItems, rowCount and isRowSelected callbacks are called without a check, so
// they must be set; fillSubmenu and commandAction may be empty.
PLMPaneSelectionContextMenu::PLMPaneSelectionContextMenu(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
}

QList<PLMContextMenuEntry> PLMPaneSelectionContextMenu::entries() const
{
    PLMContextMenuInput input = m_sources.location();
    // The parent flag is a fixed false because selectedItems already leaves the parent entry out.
    for (const PLMItemRef &item : m_sources.selectedItems()) {
        input.selection.append(PLMContextMenuItem{item->url, item->isDirectory(), false,
                                                  PLMArchiveLocations::isSupportedArchiveFileURL(item->url)});
    }
    // Hidden actions are passed on too, with their flag, so this loop does no filtering; the
    // templates below are treated alike.
    for (const PLMQuickAction &action : PLMQuickActionStore::sharedStore().actions()) {
        input.quickActions.append({action.identifier, action.name, action.symbolName, action.showsInContextMenu});
    }
    for (const PLMNewFileTemplate &stored : PLMNewFileTemplateStore::sharedStore().templates()) {
        input.templates.append({stored.identifier, stored.name, stored.symbolName, stored.showsInContextMenu});
    }
    input.fileManagerAvailable = PLMFileManagerReveal::isAvailable();
    return PLMBuildSelectionContextMenu(input);
}

QMenu *PLMPaneSelectionContextMenu::menu(QWidget *parent)
{
    // The menu can outlive this object, so its callbacks hold a guarded pointer that turns null on
    // destruction and then do nothing.
    QPointer<PLMPaneSelectionContextMenu> self(this);
    // The window's items act on the active pane: this one.
    if (m_sources.commandAction) {
        // Emitted before the entries are built and the window's items are looked up, so a directly
        // connected handler has already made this pane active by then.
        Q_EMIT activationRequested();
    }
    return PLMMakeContextMenu(
        QStringLiteral("Selection"), entries(),
        [self](PLMCommand command, const QString &represented) {
            if (self) {
                self->performCommand(command, represented);
            }
        },
        [self](PLMContextSubmenuRole role, QMenu *submenu) {
            if (self && self->m_sources.fillSubmenu) {
                self->m_sources.fillSubmenu(role, submenu);
            }
        },
        parent, m_sources.commandAction);
}

void PLMPaneSelectionContextMenu::selectItemAtRow(qsizetype row)
{
    // A right click inside a selection keeps it: with rows 2 to 4 selected, clicking row 3 leaves
    // all three for the menu.
    if (row < 0 || row >= m_sources.rowCount() || m_sources.isRowSelected(row)) {
        return;
    }
    Q_EMIT selectRowRequested(row);
}

void PLMPaneSelectionContextMenu::showFromKeyboard(QPoint globalPoint)
{
    Q_EMIT activationRequested();
    QMenu *shown = menu(nullptr);
    // The menu has no parent and popup() returns at once, so closing is what frees it.
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->popup(globalPoint);
}

void PLMPaneSelectionContextMenu::copyPaths()
{
    QStringList lines;
    for (const PLMItemRef &item : m_sources.selectedItems()) {
        // A folder's path without its trailing slash.
        lines.append(item->url.isLocalFile() ? PLMCleanLocalPath(item->url) : item->url.toString());
    }
    PLMClipboardWriter::shared().writeText(lines.join(u'\n'));
}

void PLMPaneSelectionContextMenu::performCommand(PLMCommand command, const QString &represented)
{
    // An empty represented object becomes an invalid QVariant, which lets receivers tell "no
    // argument" from a string.
    if (command != PLMCommand::None) {
        Q_EMIT commandRequested(command, represented.isEmpty() ? QVariant() : QVariant(represented));
    }
}
