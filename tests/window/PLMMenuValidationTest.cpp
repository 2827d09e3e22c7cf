// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMenuValidation.h"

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

void expectItem(const char *what, const QByteArray &action, const PLMMenuWindowState &state, const Expected &expected)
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
        QByteArray action;
        PLMMenuWindowState state;
        Expected expected;
    } cases[] = {
        {"copy with a selection", "copy", window(1), {true}},
        {"copy without a selection", "copy", window(0), {false}},
        {"copy into a flattened target", "copy", with(1, [](auto &s) { s.target.isFlattened = true; }), {false}},
        {"move into the Trash", "move", with(1, [](auto &s) { s.target.isTrash = true; }), {false}},
        {"copy while text is edited", "copy", with(1, [](auto &s) { s.textEditing = true; }), {false}},
        {"compare text while text is edited", "showTextDiff", with(0, [](auto &s) { s.textEditing = true; }), {true}},
        {"undo with an empty history", "undo", window(1), {false, QStringLiteral("Undo")}},
        {"undo while text is edited", "undo", with(1, [](auto &s) { s.textEditing = true; }), {true}},
        {"redo names its record",
         "redo",
         with(1, [](auto &s) { s.redoTitle = QStringLiteral("Copy"); }),
         {true, QStringLiteral("Redo Copy")}},
        {"delete in the Trash",
         "delete",
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {true, QStringLiteral("Delete Forever…")}},
        {"delete elsewhere", "delete", window(1), {true, QStringLiteral("Delete")}},
        {"delete in Applications",
         "delete",
         with(1, [](auto &s) { s.active.isApplications = true; }),
         {true, QStringLiteral("Delete")}},
        {"copy out of Applications", "copy", with(1, [](auto &s) { s.active.isApplications = true; }), {false}},
        {"info in Applications", "getInfo", with(1, [](auto &s) { s.active.isApplications = true; }), {true}},
        {"new folder in the Trash", "newFolder", with(0, [](auto &s) { s.active.isTrash = true; }), {false}},
        {"restore needs a known origin",
         "restoreFromTrash",
         with(1, [](auto &s) { s.active.isTrash = true; }),
         {false}},
        {"restore with known origins",
         "restoreFromTrash",
         with(1,
              [](auto &s) {
                  s.active.isTrash = true;
                  s.active.everySelectedItemRestorable = true;
              }),
         {true}},
        {"duplicate follows the shelf while it has the focus",
         "duplicateSelection",
         with(0,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {true}},
        {"rename follows the shelf too",
         "rename",
         with(1,
              [](auto &s) {
                  s.shelfHasKeyboardFocus = true;
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {false}},
        {"duplicate without the shelf needs a selection", "duplicateSelection", window(0), {false}},
        {"verify hash with two files", "verifyFileByHash", window(2), {false}},
        {"hashes with one file and one folder",
         "showFileHashes",
         with(2, [](auto &s) { s.active.selectedFileCount = 1; }),
         {true}},
        {"join without part names", "joinSplitFilesToTarget", window(2), {false}},
        {"join with a part name",
         "joinSplitFilesToTarget",
         with(2, [](auto &s) { s.active.anySelectedPartName = true; }),
         {true}},
        {"split into a remote target",
         "splitFileToTarget",
         with(1, [](auto &s) { s.target.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new folder with selection", "newFolderWithSelection", window(1), {true}},
        {"new folder with selection, flattened",
         "newFolderWithSelection",
         with(1, [](auto &s) { s.active.isFlattened = true; }),
         {false}},
        {"new folder with selection, not local",
         "newFolderWithSelection",
         with(1, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-archive:///a.zip/")); }),
         {false}},
        {"new folder with an item from elsewhere",
         "newFolderWithSelection",
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))}; }),
         {false}},
        {"paste into a connection",
         "pasteFromClipboard",
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {false}},
        {"new file in a connection",
         "newFile",
         with(0, [](auto &s) { s.active.currentURL = QUrl(QStringLiteral("plm-connection://server/")); }),
         {true}},
        {"share link of a remote item",
         "copyShareLink",
         with(1, [](auto &s) { s.active.selectedURLs = {QUrl(QStringLiteral("plm-connection://server/a"))}; }),
         {true}},
        {"share link of a local item", "copyShareLink", window(1), {false}},
        {"restart as root", "restartAsRoot", with(0, [](auto &s) { s.runningAsRoot = true; }), {true, {}, true}},
        {"pin tab",
         "togglePinCurrentTab",
         with(0, [](auto &s) { s.active.currentTabPinned = true; }),
         {true, QStringLiteral("Unpin Tab"), true}},
        {"flatten in the Trash", "toggleFlattenHierarchy", with(0, [](auto &s) { s.active.isTrash = true; }), {false}},
        {"sort key",
         "sortBySize",
         with(0, [](auto &s) { s.active.sortKey = QStringLiteral("size"); }),
         {true, {}, true}},
        {"grouping not offered", "groupByKind", window(0), {false}},
        {"go back", "goBack", window(0), {false}},
        {"anything else", "showSettings", window(0), {true}},
    };
    for (const auto &row : cases) {
        expectItem(row.what, row.action, row.state, row.expected);
    }
}
