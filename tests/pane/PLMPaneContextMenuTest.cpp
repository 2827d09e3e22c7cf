// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "core/PLMKeymap.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"
#include "ui/PLMMenuItems.h"

#include <gtest/gtest.h>

#include <QMenu>

namespace {
using Location = PLMContextMenuInput::Location;

// The path need not exist, since only a URL is made from it. The first flag is what sets a folder
// apart from a file, as folder() below shows; a test that needs another flag sets it on the
// finished input.
PLMContextMenuItem file(const QString &path)
{
    return PLMContextMenuItem{QUrl::fromLocalFile(path), false, false, false};
}

PLMContextMenuItem folder(const QString &path)
{
    return PLMContextMenuItem{QUrl::fromLocalFile(path), true, false, false};
}

// Titles of one level, "-" for a separator.
QStringList titles(const QList<PLMContextMenuEntry> &entries)
{
    QStringList list;
    for (const PLMContextMenuEntry &entry : entries) {
        list << (entry.kind == PLMContextMenuEntry::Kind::Separator ? QStringLiteral("-") : entry.title);
    }
    return list;
}

// Searches depth first, each entry before its children, so the first match in menu order wins and
// a title is found at whatever level it sits. The result points into `entries` and is valid only
// while that list lives unchanged. Returns null if the title is absent.
const PLMContextMenuEntry *find(const QList<PLMContextMenuEntry> &entries, const QString &title)
{
    for (const PLMContextMenuEntry &entry : entries) {
        if (entry.title == title) {
            return &entry;
        }
        if (const PLMContextMenuEntry *inner = find(entry.children, title)) {
            return inner;
        }
    }
    return nullptr;
}

// The common starting point of these tests: a selection in /data unless `current` says otherwise,
// with the remaining fields left at their defaults. Tests change single fields afterwards to reach
// a special case.
PLMContextMenuInput input(Location location, QList<PLMContextMenuItem> selection,
                          const QUrl &current = QUrl::fromLocalFile("/data"))
{
    PLMContextMenuInput in;
    in.location = location;
    in.currentURL = current;
    in.selection = std::move(selection);
    // A fixed key map: command 20 has a binding, the others none.
    in.hotkeysForCommand = [](PLMCommand command) {
        // The bindings are given with "Cmd" on purpose, so that the shortcut test can see them
        // turned into "Ctrl".
        if (command == PLMCommand::GetInfo) {
            return QStringList{"Cmd+I"};
        }
        if (command == PLMCommand::Delete) {
            return QStringList{"Cmd+Shift+F5"};
        }
        return QStringList{};
    };
    // Stands in for the record of what can be restored: a path containing "orphan" cannot be, any
    // other path can. TrashMenu mixes both kinds in one selection.
    in.canRestoreURL = [](const QUrl &url) { return !url.path().contains("orphan"); };
    return in;
}
} // namespace

TEST(PLMPaneContextMenu, ContentsBySelection)
{
    const QUrl archive("plm-archive://browse/x?archive=/data/a.zip");
    // Each row names titles that must appear and titles that must not; titles not named are left
    // unchecked. Rows close to each other mark a limit: two text files offer "Compare Text Files…"
    // but three do not, and images offer "Convert to..." until a movie joins them. "b.HEIC" shows
    // that the case of an extension does not matter.
    const struct {
        const char *what;
        PLMContextMenuInput in;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"one folder",
         input(Location::Ordinary, {folder("/data/dir")}),
         {"Compress to...", "Rename", "Misc", "Delete", "Info", "New Folder with Selection…"},
         {"Open", "Open With", "View", "Edit", "Compare Text Files…", "Convert to...", "Extract to..."}},
        {"two text files",
         input(Location::Ordinary, {file("/data/a.txt"), file("/data/b.txt")}),
         {"Open", "Open With", "View", "Edit", "Compare Text Files…"},
         {"Convert to...", "Rotate", "Copy Share Link"}},
        {"three text files",
         input(Location::Ordinary, {file("/data/a.txt"), file("/data/b.txt"), file("/data/c.txt")}),
         {"Open"},
         {"Compare Text Files…"}},
        {"images and movies",
         input(Location::Ordinary, {file("/data/a.jpg"), file("/data/b.mp4")}),
         {"Compress to..."},
         {"Convert to...", "Rotate", "Resize Images..."}},
        {"images",
         input(Location::Ordinary, {file("/data/a.jpg"), file("/data/b.HEIC")}),
         {"Convert to...", "Rotate", "Resize Images..."},
         {}},
        {"archive file",
         [] {
             // file() leaves the archive flag false, so it is set here by hand. The lambda is
             // called on the spot, which lets a changed input stand inside the table.
             auto in = input(Location::Ordinary, {file("/data/a.zip")});
             in.selection[0].isSupportedArchive = true;
             return in;
         }(),
         {"Extract to..."},
         {"Convert to..."}},
        {"inside an archive",
         input(Location::Ordinary, {PLMContextMenuItem{QUrl("plm-archive://browse/f?archive=/a.zip")}}, archive),
         {"Open", "New Folder"},
         {"Open Terminal Here", "New Folder with Selection…"}},
        {"connection",
         input(Location::Ordinary, {PLMContextMenuItem{QUrl("plm-connection://srv/a.txt")}},
               QUrl("plm-connection://srv/")),
         {"Copy Share Link", "Open Terminal Here"},
         {"New Folder with Selection…"}},
        {"applications",
         input(Location::Applications, {file("/usr/share/applications/x.desktop")}),
         {"Uninstall", "Go to app folder", "Launch", "Select All", "Deselect", "Info"},
         {"New Folder", "Delete", "Show in File Manager", "Share to"}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        const QList<PLMContextMenuEntry> menu = PLMBuildSelectionContextMenu(row.in);
        for (const QString &title : row.present) {
            // find() also looks into submenus, so a row does not say at which level a title sits.
            // For the same reason an absent title must not turn up in a submenu either.
            EXPECT_NE(find(menu, title), nullptr) << title.toStdString();
        }
        for (const QString &title : row.absent) {
            EXPECT_EQ(find(menu, title), nullptr) << title.toStdString();
        }
    }
}

TEST(PLMPaneContextMenu, EmptySelections)
{
    // A right click on ".." gives the menu of an empty selection.
    EXPECT_EQ(titles(PLMBuildSelectionContextMenu(input(Location::Ordinary, {}))),
              (QStringList{"New Folder", "New File", "New from Template", "Open Terminal Here", "Paste from Clipboard",
                           "-"}));
    // The process viewer has no menu at all for an empty selection, not even the entries for new
    // files that an ordinary folder gives.
    auto viewer = input(Location::Ordinary, {}, QUrl("plm-process://processes"));
    viewer.processViewer = true;
    EXPECT_TRUE(PLMBuildSelectionContextMenu(viewer).isEmpty());
    EXPECT_EQ(titles(PLMBuildSelectionContextMenu(input(Location::Trash, {}))),
              (QStringList{"Select All", "Deselect"}));

    auto flattened = input(Location::Ordinary, {});
    // Flattening puts its exit entry and a separator ahead of the usual menu. Only the first three
    // titles are compared, since the rest is covered by the first check.
    flattened.flattened = true;
    EXPECT_EQ(titles(PLMBuildSelectionContextMenu(flattened)).mid(0, 3),
              (QStringList{"Exit Flattened View", "-", "New Folder"}));
}

TEST(PLMPaneContextMenu, TrashMenu)
{
    // One of the two items cannot be restored, and that is enough to disable "Restore" for the
    // whole selection. The entry stays in the menu and its tool tip gives the reason.
    const auto menu = PLMBuildSelectionContextMenu(
        input(Location::Trash,
              {file("/home/u/.local/share/Trash/files/a"), file("/home/u/.local/share/Trash/files/orphan")}));
    EXPECT_EQ(titles(menu),
              (QStringList{"Restore", "Delete Forever…", "-", "Quick Look", "Copy Path to Clipboard", "Info", "-",
                           "Select All", "Deselect"}));
    // Index 0 is "Restore" according to the title list just compared; a change to that order has
    // to be followed here and in the single-item case below.
    EXPECT_FALSE(menu[0].enabled);
    EXPECT_TRUE(menu[0].toolTip.startsWith("Restore is available for items moved to Trash by Pelmar."));

    // The same item without the orphan beside it: "Restore" is enabled again. "Open" and "Show in
    // File Manager", which the list for two items lacks, appear here with the file manager marked
    // as available.
    auto one = input(Location::Trash, {file("/home/u/.local/share/Trash/files/a")});
    one.fileManagerAvailable = true;
    const auto single = PLMBuildSelectionContextMenu(one);
    EXPECT_TRUE(single[0].enabled);
    EXPECT_NE(find(single, "Open"), nullptr);
    EXPECT_NE(find(single, "Show in File Manager"), nullptr);
}

TEST(PLMPaneContextMenu, TemplatesQuickActionsAndMisc)
{
    auto in = input(Location::Ordinary, {file("/data/movie.001")});
    auto menu = PLMBuildSelectionContextMenu(in);
    const PLMContextMenuEntry *templates = find(menu, "New from Template");
    ASSERT_NE(templates, nullptr);
    EXPECT_EQ(templates->kind, PLMContextMenuEntry::Kind::Submenu);
    // Without any templates the submenu is still there but empty, whereas "Quick Actions" is left
    // out altogether when there are none.
    EXPECT_TRUE(templates->children.isEmpty());
    EXPECT_EQ(find(menu, "Quick Actions"), nullptr);
    const PLMContextMenuEntry *misc = find(menu, "Misc");
    ASSERT_NE(misc, nullptr);
    EXPECT_EQ(titles(misc->children),
              (QStringList{"Batch Rename...", "Calculate Hashes...", "Verify by Hash...", "Split File to Target...",
                           "Join Split Files to Target...", "-", "Make Symlink"}));

    in.fileManagerAvailable = true;
    // The last field decides whether a template is offered: "Hidden" has false and is missing from
    // the submenu. The first field, "t1", comes back as the entry's represented object, which
    // tells the command which template to use.
    in.templates = {{"t1", "Note", "doc", true}, {"t2", "Hidden", "doc", false}};
    in.quickActions = {{"q1", "Shrink", "bolt", true}};
    // Assigning a new menu destroys the old entries, so `templates` and `misc` from above must not
    // be used after this line; the checks below look everything up again.
    menu = PLMBuildSelectionContextMenu(in);
    EXPECT_EQ(titles(find(menu, "New from Template")->children), QStringList{"Note"});
    EXPECT_EQ(find(menu, "Note")->representedObject, "t1");
    EXPECT_EQ(find(menu, "Shrink")->command, PLMCommand::RunQuickAction);
    // An available file manager adds its entry and a separator at the top of "Misc", ahead of the
    // tools compared earlier.
    EXPECT_EQ(titles(find(menu, "Misc")->children).mid(0, 2), (QStringList{"Show in File Manager", "-"}));
}

TEST(PLMPaneContextMenu, ShortcutsInLinuxKeyNames)
{
    const auto menu = PLMBuildSelectionContextMenu(input(Location::Ordinary, {file("/data/a.txt")}));
    // "Cmd+Shift+F5" from input() replaces the built-in F8 that the table further down expects for
    // the same entry.
    EXPECT_EQ(find(menu, "Delete")->shortcutText(), "Ctrl+Shift+F5"); // the given first binding
    EXPECT_EQ(find(menu, "Info")->shortcutText(), "Ctrl+I");
    EXPECT_EQ(find(menu, "New Folder")->shortcutText(), ""); // no binding given

    // Every entry names its command's keys as the menus do: the built-in
    // bindings and the fixed keys of named commands.
    PLMContextMenuInput plain = input(Location::Ordinary, {file("/data/a.txt")});
    // An empty function, unlike one that returns an empty list, makes the entries fall back to the
    // built-in bindings. "Delete" therefore shows F8 below, while "New Folder" above showed
    // nothing.
    plain.hotkeysForCommand = {};
    const auto defaults = PLMBuildSelectionContextMenu(plain);
    const struct {
        const char *title;
        const char *shown;
    } cases[] = {
        {"Open", "Return"},
        {"Select All", "Ctrl+A"},
        {"Deselect", "Ctrl+Shift+A"},
        {"Copy Path to Clipboard", "Ctrl+Shift+C"},
        {"Quick Look", ""}, // its fixed key belongs to Quick View
        {"View", "F3"},
        {"Rename", "Shift+F6"},
        {"Make Symlink", "Ctrl+L"},
        {"Delete", "F8"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.title);
        const PLMContextMenuEntry *entry = find(defaults, row.title);
        // The entry is used right after this, so a missing title must end the test here and not
        // only be noted.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->shortcutText(), QString::fromLatin1(row.shown));
        // Ties the literal text in the table to the key map, so the two cannot drift apart
        // unnoticed. value(0) gives an empty string for a command without keys, which is what
        // "Quick Look" expects.
        EXPECT_EQ(entry->shortcutText(), PLMKeyText(PLMKeymap::keysForCommand(entry->command).value(0)));
    }
    // In the Applications folder View launches and Edit shows the app's
    // folder: those entries show their keys.
    plain.location = Location::Applications;
    // `plain` still has no key lookup of its own, so the texts below are again the built-in ones.
    plain.selection = {file("/x.desktop")};
    const auto apps = PLMBuildSelectionContextMenu(plain);
    EXPECT_EQ(find(apps, "Launch")->shortcutText(), "F3");
    EXPECT_EQ(find(apps, "Go to app folder")->shortcutText(), "F4");
}

TEST(PLMPaneContextMenu, MenuForwardsToTheDelegate)
{
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    pane.reload();
    // The provider is scripted: reload() only asks for the listing, and the rows exist once this
    // answer has been given. Selecting a row has to come after it.
    harness.local().answerLast(PLMFolderListing("/data/start", {"a", "b"}));
    // Row 1 is not selected yet, so the call makes it the whole selection, as a right click
    // outside the selection does.
    pane.contextMenu().selectItemAtRow(1);
    EXPECT_EQ(pane.selection().selectedRows(), QList<qsizetype>{1});
    // Inside the selection: kept.
    pane.selection().applyRows({1, 2}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    pane.contextMenu().selectItemAtRow(2);
    EXPECT_EQ(pane.selection().selectedRows(), (QList<qsizetype>{1, 2}));

    // No parent widget is passed, so the unique_ptr is what deletes the menu at the end of the
    // test.
    std::unique_ptr<QMenu> menu(pane.contextMenu().menu(nullptr));
    QAction *copy = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == "Copy to target pane") {
            copy = action;
        }
    }
    ASSERT_NE(copy, nullptr);
    // Clears whatever the reload and the selection changes have reported, so that the comparison
    // sees only what the trigger causes.
    harness.delegate.calls.clear();
    copy->trigger();
    // The whole list is compared: triggering the entry must reach the delegate exactly once, as a
    // command with its number. The pane does not carry out the copy itself.
    EXPECT_EQ(harness.delegate.calls,
              QStringList{QStringLiteral("command %1").arg(PLMCommandNumber(PLMCommand::Copy))});

    harness.delegate.calls.clear();
    // The direct call takes the same way to the delegate without a menu being built.
    pane.contextMenu().performCommand(PLMCommand::SelectAll);
    EXPECT_EQ(harness.delegate.calls,
              QStringList{QStringLiteral("command %1").arg(PLMCommandNumber(PLMCommand::SelectAll))});
}

TEST(PLMFileJoinEngine, RecognizedPartNames)
{
    // Digits after the dot pass with three or six places but not with one or seven. "part" and
    // "chunk" need a number, so "a.chunk" fails. A two-letter ending needs a separator before it,
    // which "backupab" lacks, while "xaa" is the form the split tool gives by default. Upper case
    // counts the same, and an empty name is not a part.
    const struct {
        const char *name;
        bool part;
    } cases[] = {
        {"movie.001", true},  {"movie.123456", true}, {"movie.1", false},  {"movie.1234567", false},
        {"a.part3", true},    {"a.PART12", true},     {"a.chunk1", true},  {"a.chunk", false},
        {"backup_aa", true},  {"backup-zz", true},    {"backup.ab", true}, {"backupab", false},
        {"xaa", true},        {"XAB", true},          {"xa", false},       {"", false},
        {"notes.txt", false},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(PLMFileJoinEngine::isRecognizedPartFilename(QString::fromLatin1(row.name)), row.part) << row.name;
    }
}
