// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "core/PLMMediaFileNames.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QWidget;

class QMenu;
class QWidget;

// The pane's context menu as data: which entries, in which order, with
// which keys, by kind of location and by what is selected. Built anew on
// every request (PLMBuildSelectionContextMenu) and only then turned into a
// QMenu (PLMMakeContextMenu), so tests read the contents without widgets.
//
// Keys: an entry of a command shows the command's first key
// (PLMKeymap::keysForCommand), the same as its menu item and palette entry.
// Texts are stored in the key map's words and shown in this system's key
// names (PLMKeyText).
//
// Left out on this system: "Share to" and "Services" (no counterpart). The
// "Open With" and "Tags" submenus are placeholders that their own builder
// fills (PLMContextSubmenuRole). "Show in Finder" reads "Show in File
// Manager" and appears only when a file manager answers on the session bus.

// Submenus whose contents another builder provides.
enum class PLMContextSubmenuRole { None, OpenWith, Tags };

struct PLMContextMenuEntry {
    enum class Kind { Item, Separator, Submenu };
    Kind kind = Kind::Item;
    QString title;
    PLMCommand command = PLMCommand::None; // run through the pane's delegate
    QString shortcut;                      // key-map words ("Cmd+Shift+C"); empty: none
    // The command whose keys the entry shows when it is not its own
    // (None: its own). Filled in by the builder.
    PLMCommand keyCommand = PLMCommand::None;
    QStringList symbols; // icon symbol names, first available wins
    QString accessibleText;
    bool enabled = true;
    QString toolTip;
    QString representedObject; // quick action or template identifier
    PLMContextSubmenuRole role = PLMContextSubmenuRole::None;
    QList<PLMContextMenuEntry> children;

    // The key as a menu shows it ("Ctrl+Shift+C"); empty for none.
    QString shortcutText() const;
};

// One selected item as the menu sees it.
struct PLMContextMenuItem {
    QUrl url;
    bool isDirectory = false;
    bool isParent = false;
    bool isSupportedArchive = false; // the archive provider can open it
};

// A quick action or template as the menu shows it.
struct PLMContextMenuStoreEntry {
    QString identifier;
    QString name;
    QString symbolName;
    bool showsInContextMenu = true;
};

struct PLMContextMenuInput {
    enum class Location { Ordinary, Trash, Applications };
    Location location = Location::Ordinary;
    bool processViewer = false;
    bool flattened = false;
    QUrl currentURL;
    QList<PLMContextMenuItem> selection; // never the ".." entry
    // The shortcut texts of a command; empty: PLMKeymap::keysForCommand.
    std::function<QStringList(PLMCommand command)> hotkeysForCommand;
    // Whether a Trash item can go back; empty: the Trash's own rule.
    std::function<bool(const QUrl &)> canRestoreURL;
    QList<PLMContextMenuStoreEntry> quickActions;
    QList<PLMContextMenuStoreEntry> templates;
    bool fileManagerAvailable = false;
};

// The menu titled "Selection" for `input`.
QList<PLMContextMenuEntry> PLMBuildSelectionContextMenu(const PLMContextMenuInput &input);

// No folders, no "..", and every URL a local file, an archive entry or a
// connection file.
bool PLMContextSelectionIsRegularFiles(const QList<PLMContextMenuItem> &selection);

// The item of `command` that `window` holds (a main window holds one per
// command, with the command's number as PLMMenuItemCommandProperty), or null.
QAction *PLMWindowItemForCommand(const QWidget *window, PLMCommand command);

// The QMenu of `entries`; `perform` runs with the entry's action and
// represented object when one is chosen, `fillSubmenu` may fill the
// placeholder submenus. An entry that is its command under the command's own
// label adds the window's item of that command (`commandAction`) when there
// is one. The menu belongs to `parent`.
QMenu *PLMMakeContextMenu(const QString &title, const QList<PLMContextMenuEntry> &entries,
                          const std::function<void(PLMCommand, const QString &)> &perform,
                          const std::function<void(PLMContextSubmenuRole, QMenu *)> &fillSubmenu, QWidget *parent,
                          const std::function<QAction *(PLMCommand)> &commandAction = {});
