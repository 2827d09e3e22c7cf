// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMWindowHost;
class QLineEdit;
class QString;

// The main window's commands that make new items in a folder: Make Symlink,
// New Folder, New Folder with Selection and New File. Each acts on the
// window's active pane (the file action's sources and destination for
// Make Symlink), asks for a name in a sheet where it needs one, does its
// disk work off the GUI thread and reports through the window's status
// line, error sheet and the pane's flash and reveal. A window closed
// meanwhile gets nothing. Main thread.
namespace PLMMainWindowNewItems {

// Puts the feature's commands into the command registry.
void registerCommands(PLMCommandRegistrar &registrar);

void makeSymlink(PLMWindowHost &window);
// Local, archive, device and connection folders; the Trash, applications
// and processes refuse (1720).
void newFolder(PLMWindowHost &window);
// Moves the selection into a new local folder as one undoable move.
void newFolderWithSelection(PLMWindowHost &window);
// An empty file; local, archive, device and connection folders (1721).
void newFile(PLMWindowHost &window);

// New from Template (PLMMainWindowNewTemplateFile.cpp): with an identifier
// the name sheet of that template, else the chooser of all templates.
void newFileFromTemplate(PLMWindowHost &window, const QString &identifier);
// Creates the template's file under `requestedName` (tokens expanded; the
// template's own pattern when empty) in the active pane's folder.
void createNewFileFromTemplate(PLMWindowHost &window, const QString &identifier, const QString &requestedName);

} // namespace PLMMainWindowNewItems

// Gives a name sheet's field the keyboard focus once its sheet is shown,
// with its text selected.
void PLMFocusNameField(QLineEdit *field);
