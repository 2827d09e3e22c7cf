// SPDX-License-Identifier: GPL-3.0-or-later
// The composition list: every feature of the main window, by name, with its
// registration function. The window's own folders come first.
#include "app/PLMWindowFeatures.h"

#include "features/archives/PLMArchives.h"
#include "features/arrangement/PLMArrangementCommands.h"
#include "features/clipboard/PLMMainWindowClipboard.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "features/connections/PLMMainWindowConnections.h"
#include "features/conversion/PLMMainWindowConversion.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/deletion/PLMDeletion.h"
#include "features/duplicate/PLMDuplicate.h"
#include "features/edit/PLMMainWindowEdit.h"
#include "features/filetools/PLMMainWindowFileTools.h"
#include "features/find/PLMMainWindowFind.h"
#include "features/foldersize/PLMMainWindowFolderSize.h"
#include "features/foldersync/PLMMainWindowFolderSync.h"
#include "features/goto/PLMMainWindowGoTo.h"
#include "features/history/PLMHistoryCommands.h"
#include "features/images/PLMMainWindowImages.h"
#include "features/info/PLMInfoWindowController.h"
#include "features/newitems/PLMMainWindowNewItems.h"
#include "features/palette/PLMMainWindowPalette.h"
#include "features/quickactions/PLMMainWindowQuickActions.h"
#include "features/rootrestart/PLMRestartAsRoot.h"
#include "features/settings/PLMSettingsWindowController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "features/sidepreview/PLMMainWindowSidePreview.h"
#include "features/tabs/PLMTabCommands.h"
#include "features/taskmanager/PLMBackgroundTaskManager.h"
#include "features/templates/PLMTemplatesWindowController.h"
#include "features/textcompare/PLMMainWindowTextCompare.h"
#include "features/viewing/PLMMainWindowViewing.h"
#include "features/viewstyles/PLMMainWindowViewStyles.h"
#include "features/workspaces/PLMMainWindowWorkspaces.h"
#include "host/PLMCommandRegistry.h"
#include "window/commands/PLMWindowCommands.h"

// Hands the command registry the table of features that make up the main window. Each row joins a
// name to a function that registers commands and, where the feature also has something to attach,
// to a second function. This function calls none of them itself; it only passes their addresses
// on. The program's main calls it before the command line is answered and before the application
// object is made, so the table may not depend on either.
void PLMInstallWindowFeatures()
{
    // Static storage keeps the rows alive after this function returns, so a pointer or reference
    // to them stays valid until the program ends. The third field is nullptr for a feature with
    // nothing to attach: "deletion" only registers commands, while "copy and move" fills both
    // fields. A new feature needs its header above and one row here; the array's length is worked
    // out from the rows. The names are all different, and a new one should be too, so that a name
    // still points to one row.
    static const PLMWindowFeature features[] = {
        {"window", &PLMRegisterWindowCommands, nullptr},
        {"copy and move", &PLMCopyMove::registerCommands, &PLMCopyMove::attach},
        {"clipboard", &PLMMainWindowClipboard::registerCommands, &PLMMainWindowClipboard::attach},
        {"archives", &PLMRegisterArchivesCommands, nullptr},
        {"history", &PLMRegisterHistoryCommands, nullptr},
        {"deletion", &PLMDeletion::registerCommands, nullptr},
        {"duplicate", &PLMRegisterDuplicateCommands, nullptr},
        {"connections", &PLMRegisterConnectionsCommands, &PLMAskCleartextPasswordsOver},
        {"conversion", &PLMMainWindowConversion::registerCommands, nullptr},
        {"edit", &PLMMainWindowEdit::registerCommands, &PLMMainWindowEdit::attach},
        {"viewing", &PLMMainWindowViewing::registerCommands, &PLMMainWindowViewing::attach},
        {"file tools", &PLMRegisterFileToolsCommands, &PLMAttachFileTools},
        {"find", &PLMRegisterFindCommands, nullptr},
        {"folder size", &PLMRegisterFolderSizeCommands, nullptr},
        {"folder sync", &PLMRegisterFolderSyncCommands, nullptr},
        {"go to", &PLMMainWindowGoTo::registerCommands, nullptr},
        {"info", &PLMRegisterInfoCommands, nullptr},
        {"palette", &PLMRegisterPaletteCommands, nullptr},
        {"templates", &PLMTemplatesWindowController::registerCommands, nullptr},
        {"text compare", &PLMRegisterTextCompareCommands, nullptr},
        {"view styles", &PLMMainWindowViewStyles::registerCommands, &PLMMainWindowViewStyles::attach},
        {"settings", &PLMSettingsWindowController::registerCommands, nullptr},
        {"quick actions", &PLMMainWindowQuickActions::registerCommands, nullptr},
        {"workspaces", &PLMMainWindowWorkspaces::registerCommands, &PLMMainWindowWorkspaces::attach},
        {"new items", &PLMMainWindowNewItems::registerCommands, nullptr},
        {"restart as root", &PLMRestartAsRoot::registerCommands, nullptr},
        {"tabs", &PLMRegisterTabCommands, nullptr},
        {"arrangement", &PLMRegisterArrangementCommands, nullptr},
        {"task manager", &PLMBackgroundTaskManager::registerCommands, nullptr},
        {"images", &PLMMainWindowImages::registerCommands, nullptr},
        {"command bar", &PLMMainWindowCommandBar::registerCommands, &PLMMainWindowCommandBar::attach},
        {"collect shelf", &PLMMainWindowCollectShelf::registerCommands, &PLMMainWindowCollectShelf::attach},
        {"side preview", &PLMMainWindowSidePreview::registerCommands, &PLMMainWindowSidePreview::attach},
    };
    // No count and no closing empty row go with the array, so its length has to come from its
    // type. The call is static, which means no registry object has to be made first. The rows are
    // handed over in the order written above, with "window" in front.
    PLMCommandRegistry::install(features);
}
