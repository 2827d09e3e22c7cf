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
        {"copy with a selection", PLMCommand::Copy, window(1), {true}},
        {"copy without a selection", PLMCommand::Copy, window(0), {false}},
        {"copy into a flattened target",
         PLMCommand::Copy,
         with(1, [](auto &s) { s.target.isFlattened = true; }),
         {false}},
        {"move into the Trash", PLMCommand::Move, with(1, [](auto &s) { s.target.isTrash = true; }), {false}},
        {"copy while text is edited", PLMCommand::Copy, with(1, [](auto &s) { s.textEditing = true; }), {false}},
        {"compare text while text is edited",
         PLMCommand::ShowTextDiff,
         with(0, [](auto &s) { s.textEditing = true; }),
         {true}},
        {"undo with an empty history", PLMCommand::Undo, window(1), {false, QStringLiteral("Undo")}},
        {"undo while text is edited", PLMCommand::Undo, with(1, [](auto &s) { s.textEditing = true; }), {true}},
        {"redo names its record",
         PLMCommand::Redo,
         with(1, [](auto &s) { s.redoTitle = QStringLiteral("Copy"); }),
         {true, QStringLiteral("Redo Copy")}},
        {"delete in the Trash",
         PLMCommand::Delete,
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {true, QStringLiteral("Delete Forever…")}},
        {"delete elsewhere", PLMCommand::Delete, window(1), {true, QStringLiteral("Delete")}},
        {"delete in Applications",
         PLMCommand::Delete,
         with(1, [](auto &s) { s.active.isApplications = true; }),
         {true, QStringLiteral("Delete")}},
        {"copy out of Applications",
         PLMCommand::Copy,
         with(1, [](auto &s) { s.active.isApplications = true; }),
         {false}},
        {"info in Applications", PLMCommand::GetInfo, with(1, [](auto &s) { s.active.isApplications = true; }), {true}},
        {"new folder in the Trash", PLMCommand::NewFolder, with(0, [](auto &s) { s.active.isTrash = true; }), {false}},
        {"restore needs a known origin",
         PLMCommand::RestoreFromTrash,
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {false}},
        {"restore with known origins",
         PLMCommand::RestoreFromTrash,
         with(1,
              [](auto &s) {
                  s.active.isTrash = true;
                  s.active.everySelectedItemRestorable = true;
              }),
         {true}},
        {"duplicate follows the shelf while it has the focus",
         PLMCommand::DuplicateSelection,
         with(0,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {true}},
        {"rename follows the shelf too",
         PLMCommand::Rename,
         with(1,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {false}},
        {"duplicate without the shelf needs a selection", PLMCommand::DuplicateSelection, window(0), {false}},
        {"verify hash with two files", PLMCommand::VerifyFileByHash, window(2), {false}},
        {"hashes with one file and one folder",
         PLMCommand::ShowFileHashes,
         with(2, [](auto &s) { s.active.selectedFileCount = 1; }),
         {true}},
        {"join without part names", PLMCommand::JoinSplitFilesToTarget, window(2), {false}},
        {"join with a part name",
         PLMCommand::JoinSplitFilesToTarget,
         with(2, [](auto &s) { s.active.anySelectedPartName = true; }),
         {true}},
        {"split into a remote target",
         PLMCommand::SplitFileToTarget,
         with(1, [](auto &s) { s.target.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new folder with selection", PLMCommand::NewFolderWithSelection, window(1), {true}},
        {"new folder with selection, flattened",
         PLMCommand::NewFolderWithSelection,
         with(1, [](auto &s) { s.active.isFlattened = true; }),
         {false}},
        {"new folder with selection, not local",
         PLMCommand::NewFolderWithSelection,
         with(1, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-archive:///a.zip/")); }),
         {false}},
        {"new folder with an item from elsewhere",
         PLMCommand::NewFolderWithSelection,
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))}; }),
         {false}},
        {"paste into a connection",
         PLMCommand::PasteFromClipboard,
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new file in a connection",
         PLMCommand::NewFile,
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {true}},
        {"share link of a remote item",
         PLMCommand::CopyShareLink,
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl(QStringLiteral("plm-connection://server/a"))}; }),
         {true}},
        {"share link of a local item", PLMCommand::CopyShareLink, window(1), {false}},
        {"restart as root",
         PLMCommand::RestartAsRoot,
         with(0, [](auto &s) { s.runningAsRoot = true; }),
         {true, {}, true}},
        {"pin tab",
         PLMCommand::TogglePinCurrentTab,
         with(0, [](auto &s) { s.active.currentTabPinned = true; }),
         {true, QStringLiteral("Unpin Tab"), true}},
        {"flatten in the Trash",
         PLMCommand::ToggleFlattenHierarchy,
         with(0, [](auto &s) { s.active.isTrash = true; }),
         {false}},
        {"sort key",
         PLMCommand::SortBySize,
         with(0, [](auto &s) { s.active.sortKey = QStringLiteral("size"); }),
         {true, {}, true}},
        {"grouping not offered", PLMCommand::GroupByKind, window(0), {false}},
        {"go back", PLMCommand::GoBack, window(0), {false}},
        {"anything else", PLMCommand::ShowSettings, window(0), {true}},
    };
    for (const auto &row : cases) {
        expectItem(row.what, row.action, row.state, row.expected);
    }
}
