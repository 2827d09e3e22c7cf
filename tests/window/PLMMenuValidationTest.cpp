// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commands/PLMMenuValidation.h"

#include <gtest/gtest.h>

namespace {

PLMMenuPaneState folderPane(qsizetype selected = 0)
{
    PLMMenuPaneState pane;
    pane.currentURL = QUrl::fromLocalFile(QStringLiteral("/home/u/"));
    for (qsizetype k = 0; k < selected; ++k) {
        pane.selectedURLs.append(QUrl::fromLocalFile(QStringLiteral("/home/u/f%1.txt").arg(k)));
    }
    pane.selectedItemCount = selected;
    pane.selectedFileCount = selected;
    return pane;
}

PLMMenuWindowState window(qsizetype selected = 1)
{
    PLMMenuWindowState state;
    state.active = folderPane(selected);
    state.target = folderPane();
    return state;
}

struct Expected {
    bool enabled;
    std::optional<QString> title = std::nullopt;
    std::optional<bool> checked = std::nullopt;
};

void expectItem(const char *what, PLMCommand action, const PLMMenuWindowState &state, const Expected &expected)
{
    const PLMMenuItemValidation item = PLMValidateMenuItem(action, {}, state);
    EXPECT_EQ(item.enabled, expected.enabled) << what;
    if (expected.title) {
        EXPECT_EQ(item.title.value_or(QString()), *expected.title) << what;
    }
    if (expected.checked) {
        EXPECT_EQ(item.checked.value_or(!*expected.checked), *expected.checked) << what;
    }
}

} // namespace

TEST(PLMMenuValidationTest, RulesApplyInOrderToThePanesAndTheFocus)
{
    const auto with = [](qsizetype selected, auto change) {
        PLMMenuWindowState state = window(selected);
        change(state);
        return state;
    };
    const struct {
        const char *what;
        PLMCommand action;
        PLMMenuWindowState state;
        Expected expected;
    } cases[] = {
        {"copy with a selection", PLMCommandCopy, window(1), {true}},
        {"copy without a selection", PLMCommandCopy, window(0), {false}},
        {"copy into a flattened target",
         PLMCommandCopy,
         with(1, [](auto &s) { s.target.isFlattened = true; }),
         {false}},
        {"move into the Trash", PLMCommandMove, with(1, [](auto &s) { s.target.isTrash = true; }), {false}},
        {"copy while text is edited", PLMCommandCopy, with(1, [](auto &s) { s.textEditing = true; }), {false}},
        {"compare text while text is edited",
         PLMCommandShowTextDiff,
         with(0, [](auto &s) { s.textEditing = true; }),
         {true}},
        {"undo with an empty history", PLMCommandUndo, window(1), {false, QStringLiteral("Undo")}},
        {"undo while text is edited", PLMCommandUndo, with(1, [](auto &s) { s.textEditing = true; }), {true}},
        {"redo names its record",
         PLMCommandRedo,
         with(1, [](auto &s) { s.redoTitle = QStringLiteral("Copy"); }),
         {true, QStringLiteral("Redo Copy")}},
        {"delete in the Trash",
         PLMCommandDelete,
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {true, QStringLiteral("Delete Forever…")}},
        {"delete elsewhere", PLMCommandDelete, window(1), {true, QStringLiteral("Delete")}},
        {"delete in Applications",
         PLMCommandDelete,
         with(1, [](auto &s) { s.active.isApplications = true; }),
         {true, QStringLiteral("Delete")}},
        {"copy out of Applications", PLMCommandCopy, with(1, [](auto &s) { s.active.isApplications = true; }), {false}},
        {"info in Applications", PLMCommandGetInfo, with(1, [](auto &s) { s.active.isApplications = true; }), {true}},
        {"new folder in the Trash", PLMCommandNewFolder, with(0, [](auto &s) { s.active.isTrash = true; }), {false}},
        {"restore needs a known origin",
         PLMCommandRestoreFromTrash,
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {false}},
        {"restore with known origins",
         PLMCommandRestoreFromTrash,
         with(1,
              [](auto &s) {
                  s.active.isTrash = true;
                  s.active.everySelectedItemRestorable = true;
              }),
         {true}},
        {"duplicate follows the shelf while it has the focus",
         PLMCommandDuplicateSelection,
         with(0,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {true}},
        {"rename follows the shelf too",
         PLMCommandRename,
         with(1,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {false}},
        {"duplicate without the shelf needs a selection", PLMCommandDuplicateSelection, window(0), {false}},
        {"verify hash with two files", PLMCommandVerifyFileByHash, window(2), {false}},
        {"hashes with one file and one folder",
         PLMCommandShowFileHashes,
         with(2, [](auto &s) { s.active.selectedFileCount = 1; }),
         {true}},
        {"join without part names", PLMCommandJoinSplitFilesToTarget, window(2), {false}},
        {"join with a part name",
         PLMCommandJoinSplitFilesToTarget,
         with(2, [](auto &s) { s.active.anySelectedPartName = true; }),
         {true}},
        {"split into a remote target",
         PLMCommandSplitFileToTarget,
         with(1, [](auto &s) { s.target.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new folder with selection", PLMCommandNewFolderWithSelection, window(1), {true}},
        {"new folder with selection, flattened",
         PLMCommandNewFolderWithSelection,
         with(1, [](auto &s) { s.active.isFlattened = true; }),
         {false}},
        {"new folder with selection, not local",
         PLMCommandNewFolderWithSelection,
         with(1, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-archive:///a.zip/")); }),
         {false}},
        {"new folder with an item from elsewhere",
         PLMCommandNewFolderWithSelection,
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))}; }),
         {false}},
        {"paste into a connection",
         PLMCommandPasteFromClipboard,
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new file in a connection",
         PLMCommandNewFile,
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {true}},
        {"share link of a remote item",
         PLMCommandCopyShareLink,
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl(QStringLiteral("plm-connection://server/a"))}; }),
         {true}},
        {"share link of a local item", PLMCommandCopyShareLink, window(1), {false}},
        {"restart as root",
         PLMCommandRestartAsRoot,
         with(0, [](auto &s) { s.runningAsRoot = true; }),
         {true, {}, true}},
        {"pin tab",
         PLMCommandTogglePinCurrentTab,
         with(0, [](auto &s) { s.active.currentTabPinned = true; }),
         {true, QStringLiteral("Unpin Tab"), true}},
        {"flatten in the Trash",
         PLMCommandToggleFlattenHierarchy,
         with(0, [](auto &s) { s.active.isTrash = true; }),
         {false}},
        {"sort key",
         PLMCommandSortBySize,
         with(0, [](auto &s) { s.active.sortKey = QStringLiteral("size"); }),
         {true, {}, true}},
        {"grouping not offered", PLMCommandGroupByKind, window(0), {false}},
        {"go back", PLMCommandGoBack, window(0), {false}},
        {"anything else", PLMCommandShowSettings, window(0), {true}},
    };
    for (const auto &row : cases) {
        expectItem(row.what, row.action, row.state, row.expected);
    }
}
