// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/PLMMenuValidation.h"

#include "jobs/filetools/PLMFileJoinEngine.h"
#include "jobs/media/PLMConversionFormats.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMSelectionFacts.h"

#include <gtest/gtest.h>

namespace {

// Builds a pane showing the local folder /home/u/ whose URL list and two counts agree, so a test
// row can change one field and leave an ordinary pane around it. folderPane(2) lists f0.txt and
// f1.txt and sets both counts to 2. No selection facts are filled in, which leaves the rules with
// the list and the counts.
PLMMenuPaneState folderPane(qsizetype selected = 0)
{
    PLMMenuPaneState pane;
    pane.currentURL = QUrl::fromLocalFile(QStringLiteral("/home/u/"));
    for (qsizetype k = 0; k < selected; ++k) {
        pane.selectedURLs.append(QUrl::fromLocalFile(QStringLiteral("/home/u/f%1.txt").arg(k)));
    }
    // The counts are fields of their own and do not follow the URL list. The row with one file and
    // one folder relies on this: it keeps two URLs and lowers only selectedFileCount to 1.
    pane.selectedItemCount = selected;
    pane.selectedFileCount = selected;
    return pane;
}

// Only the active pane gets a selection. The target shows the same folder with nothing selected,
// so the rows about the target change the target's flags or URL explicitly.
PLMMenuWindowState window(qsizetype selected = 1)
{
    PLMMenuWindowState state;
    state.active = folderPane(selected);
    state.target = folderPane();
    return state;
}

// An unset title or checked means that the field is not compared, not that the item must lack it.
// For example {true, {}, true} checks the enabled state and the check mark and accepts whatever
// title comes back.
struct Expected {
    bool enabled;
    std::optional<QString> title = std::nullopt;
    std::optional<bool> checked = std::nullopt;
};

// Validates one command against one window state and compares only what the row specifies. The
// checks are non-fatal and carry the row's description, so one failing row does not hide the ones
// after it.
void expectItem(const char *what, PLMCommand action, const PLMMenuWindowState &state, const Expected &expected)
{
    const PLMMenuItemValidation item = PLMValidateMenuItem(action, {}, state);
    EXPECT_EQ(item.enabled, expected.enabled) << what;
    if (expected.title) {
        // An item without a title compares as a null string, so it fails against a wording such as
        // "Undo" instead of reading an empty optional.
        EXPECT_EQ(item.title.value_or(QString()), *expected.title) << what;
    }
    if (expected.checked) {
        // The fallback is the opposite of the expected value, so an item that reports no check
        // mark fails either way. A fixed fallback of false would let a missing state pass wherever
        // false was expected.
        EXPECT_EQ(item.checked.value_or(!*expected.checked), *expected.checked) << what;
    }
}

} // namespace

// Goes through a table of window states, each built from the same plain window with at most a few
// fields changed. Neighbouring rows often differ in a single condition, so a failure points at the
// rule that decides it: Delete reads "Delete Forever…" in the Trash and "Delete" elsewhere, and
// Undo is disabled with an empty history but enabled while text is edited.
TEST(PLMMenuValidationTest, RulesApplyInOrderToThePanesAndTheFocus)
{
    // Makes a fresh window for each row and returns it by value, so a change made for one row
    // cannot leak into the next. The selected count is applied first and the change runs
    // afterwards, so it can override anything window() has set.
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
                  // Both flags are needed for Restore to be enabled. The row before this one sets
                  // only isTrash, with the same single selection, and expects the command to be
                  // disabled.
                  s.active.isTrash = true;
                  s.active.everySelectedItemRestorable = true;
              }),
         {true}},
        {"duplicate follows the shelf while it has the focus",
         PLMCommand::DuplicateSelection,
         with(0,
              [](auto &s) {
                  // Nothing is selected in the pane, yet Duplicate is expected to be enabled, so
                  // the answer has to come from the shelf's callback. The later row without the
                  // shelf has the same empty selection and expects it disabled.
                  s.shelfHasKeyboardFocus = true;
                  // The callback accepts kind 1 and refuses every other kind. The same callback
                  // serves the Rename row, where the expected answer is the opposite, so the two
                  // commands must ask the shelf about different kinds.
                  s.shelfCanPerform = [](int kind) { return kind == 1; };
              }),
         {true}},
        {"rename follows the shelf too",
         PLMCommand::Rename,
         with(1,
              [](auto &s) {
                  // This is the reverse of the Duplicate row: one file is selected in the pane,
                  // but the shelf has the focus and refuses, so Rename must be disabled despite
                  // the pane's selection.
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

namespace {

// Turns relative paths into items below a folder. The folder URL must end in a slash, because
// resolving against a URL without one replaces its last segment. Below /home/u/, "sub/d.png"
// becomes /home/u/sub/d.png, and "../" becomes /home/.
PLMItemList listing(const QUrl &folder, std::initializer_list<std::pair<const char *, PLMItemKind>> entries)
{
    PLMItemList items;
    for (const auto &[path, kind] : entries) {
        const QUrl url = folder.resolved(QUrl(QString::fromUtf8(path)));
        // The name is taken from a copy of the URL without its trailing slash, since fileName() is
        // empty for a path that ends in one. "docs/" is thus named docs, while the item's own URL
        // keeps the slash.
        items.append(PLMItem::itemWithName(url.adjusted(QUrl::StripTrailingSlash).fileName(), url, kind, 0, {}, {},
                                           std::nullopt));
    }
    return items;
}

// The selection read as a list of URLs, the way the rules read it when the
// window gives no facts.
PLMMenuPaneState listedSelection(const PLMItemList &items, const QList<qsizetype> &rows, const QUrl &folder,
                                 bool flattened)
{
    // selectionFacts stays unset in this state. That is what makes it an independent reference for
    // the two readers that do fill it in.
    PLMMenuPaneState state;
    state.currentURL = folder;
    state.isFlattened = flattened;
    bool anyFolder = false;
    for (qsizetype row : rows) {
        const PLMItem &item = *items.at(row);
        // The parent row is not a selected item. Selecting only row 0 therefore gives an empty URL
        // list and zero counts, the same as selecting nothing.
        if (item.kind == PLMItemKindParent) {
            continue;
        }
        state.selectedURLs.append(item.url);
        ++state.selectedItemCount;
        if (item.url.isLocalFile() && !item.isDirectory()) {
            ++state.selectedFileCount;
            state.anySelectedPartName
                = state.anySelectedPartName || PLMFileJoinEngine::isRecognizedPartFilename(item.name);
        }
        anyFolder = anyFolder || item.isDirectory();
    }
    // The folder flag is passed along with the URLs because a name alone can mislead: shot.png/ in
    // the test list is a folder with an image's name.
    state.selectionIsImagesOnly = PLMSelectedItemsAreImagesOnly(state.selectedURLs, anyFolder);
    return state;
}

} // namespace

// Reads every selection in three ways: by walking the rows, from counts kept for the selection,
// and as a plain list of URLs. The list serves as the reference. The fields are compared first,
// then the enabled state of each command that depends on the selection, inside and outside the
// Trash.
TEST(PLMMenuValidationTest, SelectionReadFromTheRowsAgreesWithTheListedURLs)
{
    const QUrl home = QUrl::fromLocalFile(QStringLiteral("/home/u/"));
    // The cases refer to these entries by index, so their order matters: 0 is the parent row, 1
    // the docs folder, 2 and 3 the images, 4 the text file, 5 the part file, 6 the video and 7 the
    // folder named like an image.
    const PLMItemList flat = listing(home,
                                     {{"../", PLMItemKindParent},
                                      {"docs/", PLMItemKindFolder},
                                      {"a.png", PLMItemKindFile},
                                      {"b.jpg", PLMItemKindFile},
                                      {"c.txt", PLMItemKindFile},
                                      {"movie.001", PLMItemKindFile},
                                      {"clip.mp4", PLMItemKindFile},
                                      {"shot.png/", PLMItemKindFolder}});
    // Row 1 lies directly in /home/u/, while rows 2 and 3 lie in its sub folder. This separates a
    // selection wholly in the shown folder from one that only begins there.
    const PLMItemList flattened = listing(home,
                                          {{"../", PLMItemKindParent},
                                           {"a.png", PLMItemKindFile},
                                           {"sub/d.png", PLMItemKindFile},
                                           {"sub/e.001", PLMItemKindFile}});
    const QUrl server(QStringLiteral("plm-connection://server/dir/"));
    const PLMItemList remote
        = listing(server, {{"../", PLMItemKindParent}, {"x.png", PLMItemKindFile}, {"y", PLMItemKindFile}});
    const struct {
        const char *what;
        // A reference to one of the lists above, which must stay alive as long as the table does.
        const PLMItemList &items;
        QUrl folder;
        bool flattened;
        QList<qsizetype> rows;
        // The expected value of allInShownFolder. It is false when no real item is selected and
        // for the remote items, even though those lie directly in the folder shown. With rows 1, 2
        // and 3 of the flattened list it is false although the first item qualifies, so looking at
        // the first item alone is not enough.
        bool inShownFolder;
    } cases[] = {
        {"nothing", flat, home, false, {}, false},
        {"only the parent row", flat, home, false, {0}, false},
        {"the parent row and an image", flat, home, false, {0, 2}, true},
        {"images only", flat, home, false, {2, 3}, true},
        {"an image and a folder", flat, home, false, {1, 2}, true},
        {"an image and a folder named like one", flat, home, false, {2, 7}, true},
        {"an image and a video", flat, home, false, {2, 6}, true},
        {"a part file", flat, home, false, {5}, true},
        {"every row", flat, home, false, {0, 1, 2, 3, 4, 5, 6, 7}, true},
        {"flattened, all in the shown folder", flattened, home, true, {1}, true},
        {"flattened, the first in the shown folder", flattened, home, true, {1, 2, 3}, false},
        {"flattened, all below it", flattened, home, true, {0, 2, 3}, false},
        {"remote items", remote, server, false, {0, 1, 2}, false},
        {"one remote image", remote, server, false, {1}, false},
    };
    const PLMCommand commands[] = {PLMCommand::BatchRename,
                                   PLMCommand::NewFolderWithSelection,
                                   PLMCommand::CopyShareLink,
                                   PLMCommand::ShowFileHashes,
                                   PLMCommand::VerifyFileByHash,
                                   PLMCommand::SplitFileToTarget,
                                   PLMCommand::JoinSplitFilesToTarget,
                                   PLMCommand::RotateImagesClockwise,
                                   PLMCommand::ShowResizeImageDialog,
                                   PLMCommand::Copy,
                                   PLMCommand::Delete,
                                   PLMCommand::RestoreFromTrash};
    for (const auto &row : cases) {
        PLMPaneSelection selection;
        // The selection is reset to the size of this list before its rows are set, since the lists
        // differ in length: eight rows in the flat one, three in the remote one.
        selection.reset(row.items.size());
        selection.setRows(row.rows);
        PLMMenuWindowState read = window(0);
        read.active.currentURL = row.folder;
        read.active.isFlattened = row.flattened;
        PLMReadMenuSelection(row.items, selection, read.active);
        PLMMenuWindowState listed = window(0);
        // Replaces the whole active pane, so the location and flatten state have to be passed in.
        // Only the target pane and the window's own fields remain from window(0).
        listed.active = listedSelection(row.items, row.rows, row.folder, row.flattened);
        // The counts the selection keeps read the same as the walk.
        PLMMenuWindowState counted = window(0);
        // The location and flatten state must be set before the counts are read, and must match
        // the context given to the facts below. A pane that disagrees with that context is
        // refused.
        counted.active.currentURL = row.folder;
        counted.active.isFlattened = row.flattened;
        const PLMSelectionRowFacts facts(row.items, PLMSelectionFactsContext::of(row.folder, row.flattened));
        PLMSelectionCounts counts;
        // The counts are built from the selection's words together with the facts per row, so both
        // must describe the same list.
        counts.count(facts, selection.words());
        // Fatal, because the comparisons that follow read through selectionFacts, which is only
        // there after a successful read.
        ASSERT_TRUE(PLMReadMenuSelectionCounts(row.items, selection, &facts, &counts, counted.active)) << row.what;
        ASSERT_TRUE(counted.active.selectionFacts) << row.what;
        EXPECT_EQ(counted.active.selectionFacts->firstURL, read.active.selectionFacts->firstURL) << row.what;
        EXPECT_EQ(counted.active.selectionFacts->allLocal, read.active.selectionFacts->allLocal) << row.what;
        EXPECT_EQ(counted.active.selectionFacts->allInShownFolder, row.inShownFolder) << row.what;
        EXPECT_EQ(counted.active.selectedItemCount, listed.active.selectedItemCount) << row.what;
        EXPECT_EQ(counted.active.selectedFileCount, listed.active.selectedFileCount) << row.what;
        EXPECT_EQ(counted.active.anySelectedPartName, listed.active.anySelectedPartName) << row.what;
        EXPECT_EQ(counted.active.selectionIsImagesOnly, listed.active.selectionIsImagesOnly) << row.what;
        // Counts made for another location or flatten state are not read.
        PLMMenuPaneState elsewhere;
        elsewhere.currentURL = row.folder;
        // Only the flatten state is flipped and the folder stays the same, so this difference
        // alone must be enough for the reader to refuse the counts.
        elsewhere.isFlattened = !row.flattened;
        EXPECT_FALSE(PLMReadMenuSelectionCounts(row.items, selection, &facts, &counts, elsewhere)) << row.what;
        // A refused read must leave the facts unset, so that the caller does not mistake them for
        // facts about this pane.
        EXPECT_FALSE(elsewhere.selectionFacts) << row.what;

        ASSERT_TRUE(read.active.selectionFacts) << row.what;
        EXPECT_EQ(read.active.selectionFacts->allInShownFolder, row.inShownFolder) << row.what;
        EXPECT_EQ(read.active.selectedItemCount, listed.active.selectedItemCount) << row.what;
        EXPECT_EQ(read.active.selectedFileCount, listed.active.selectedFileCount) << row.what;
        EXPECT_EQ(read.active.anySelectedPartName, listed.active.anySelectedPartName) << row.what;
        EXPECT_EQ(read.active.selectionIsImagesOnly, listed.active.selectionIsImagesOnly) << row.what;
        for (PLMCommand command : commands) {
            for (bool trash : {false, true}) {
                // The Trash flag is set on all three states together. If one were left behind, the
                // commands would differ because of the location and not because of how the
                // selection was read.
                read.active.isTrash = listed.active.isTrash = counted.active.isTrash = trash;
                // The selection readers are not compared on restorability. Setting it to true
                // everywhere lets RestoreFromTrash reach its enabled answer in the Trash instead
                // of being refused in every case.
                read.active.everySelectedItemRestorable = listed.active.everySelectedItemRestorable
                    = counted.active.everySelectedItemRestorable = true;
                EXPECT_EQ(PLMValidateMenuItem(command, {}, read).enabled,
                          PLMValidateMenuItem(command, {}, listed).enabled)
                    << row.what << ", command " << PLMCommandNumber(command) << (trash ? " in the Trash" : "");
                // The counted state is compared with the listed one as well, not with the walked
                // one, so a mistake shared by the two readers still shows up.
                EXPECT_EQ(PLMValidateMenuItem(command, {}, counted).enabled,
                          PLMValidateMenuItem(command, {}, listed).enabled)
                    << row.what << ", command " << PLMCommandNumber(command) << (trash ? " in the Trash" : "")
                    << ", from the counts";
            }
        }
    }
}
