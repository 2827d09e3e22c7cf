// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PLMCommandRegistrar;
class PLMMainWindowController;

// The window commands that open a tool or another window once their items
// suit it: each reads what it needs from the disk off the GUI thread, shows a
// refusal as a sheet on the window, and otherwise opens the window. Main
// thread.
namespace PLMMainWindowLaunchers {

// Puts the feature's commands into the command registry.
void registerCommands(PLMCommandRegistrar &registrar);

void batchRename(PLMMainWindowController &window);
void showTextCompare(PLMMainWindowController &window);
void showFileHashes(PLMMainWindowController &window);
void verifyFileByHash(PLMMainWindowController &window);
void splitFileToTarget(PLMMainWindowController &window);
void joinSplitFilesToTarget(PLMMainWindowController &window);

// Find works in local folders, archives, connections and device folders (920).
void showFind(PLMMainWindowController &window);
// Compare & Sync needs a local folder that exists in both panes (2310).
void showFolderSync(PLMMainWindowController &window);

} // namespace PLMMainWindowLaunchers
