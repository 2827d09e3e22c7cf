// SPDX-License-Identifier: GPL-3.0-or-later
// The Tags submenu: a colour toggles and keeps the other tags; only "Clear
// Tags" empties the list; a write that fails on some items names them.
#include "pane/PLMFilePaneViewController.h"
#include "pane/contextmenu/PLMPaneContextMenu.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "pane/submenus/PLMTagEditing.h"
#include "platform/PLMFileTags.h"
#include "platform/PLMLocalPath.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/support/PLMTestAttributes.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QAction>
#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {
using Kind = PLMTagChange::Kind;

// Reads the stored attribute straight from the file system, so the tests compare the exact bytes:
// spelling, order and the commas between tags. lgetxattr reads a symbolic link itself instead of
// its target. A missing attribute, a value longer than 256 bytes and an attribute with an empty
// value come back alike as an empty array.
QByteArray rawTags(const QString &path)
{
    char buffer[256];
    const ssize_t size
        = ::lgetxattr(QFile::encodeName(path).constData(), PLMFileTagsAttributeName, buffer, sizeof buffer);
    // The negative size has to be caught here: QByteArray takes a size of -1 as "up to the first
    // null byte" and would read a buffer that was never filled.
    return size < 0 ? QByteArray() : QByteArray(buffer, size);
}

// Creates the attribute or replaces it (flags 0). Unlike the read above, setxattr follows a
// symbolic link, so pass real files. A failed assertion leaves this helper but not the test that
// called it.
void setRawTags(const QString &path, const QByteArray &value)
{
    ASSERT_EQ(
        ::setxattr(QFile::encodeName(path).constData(), PLMFileTagsAttributeName, value.constData(), value.size(), 0),
        0);
}

// A pane on a real folder, listed, with the given names selected.
struct TagPane {
    // The hook captures `this`, so a TagPane must stay where it was built; a copy or a move would
    // leave the hook writing to the old object.
    explicit TagPane(const QString &folder) : pane(QUrl::fromLocalFile(folder))
    {
        pane.setView(&view);
        view.statusHook = [this] { statuses.append(view.status); };
    }
    // Members die in reverse order, so `view` goes before `pane`. The pane has to let go of the
    // view here, or it would hold a dangling pointer while it is torn down.
    ~TagPane() { pane.setView(nullptr); }

    // The listing finishes later than reload() returns, and select() looks names up in the listed
    // items, so this has to come first.
    void list()
    {
        pane.reload();
        ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    }
    void select(const QStringList &names)
    {
        QList<qsizetype> rows;
        for (const QString &name : names) {
            // An item's place in the list is its row. A name that is not listed gives -1, which is
            // passed on as it is, so names must match exactly.
            rows.append(PLMNamesOf(pane.items()).indexOf(name));
        }
        pane.selection().applyRows(rows, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
    }
    // Chooses the tag and waits for the reload that follows the writes;
    // returns the result line (the reload's statistics replace it).
    QString choose(const QString &name)
    {
        // choose() reads the lines by position, so lines from an earlier reload or choice must be
        // gone before the tag is applied.
        statuses.clear();
        pane.submenus()->applyTag(name);
        const bool finished = PLMWaitFor([&] { return statuses.size() >= 2 && !pane.isListingInProgress(); });
        EXPECT_TRUE(finished);
        // After a timeout there may be fewer than two lines and at(1) would be out of range; the
        // empty string makes the caller's comparison fail instead.
        return finished ? statuses.at(1) : QString();
    }

    PLMFilePaneViewController pane;
    PLMRecordingView view;
    QStringList statuses;
};
} // namespace

// Tags compare without regard to case, but keep their spelling: adding "Red" to "red" leaves
// "red", and removing "Red" takes "RED" away. A new tag goes to the end, and removing one that is
// absent changes nothing.
TEST(PLMPaneTags, AChangeKeepsTheOtherTags)
{
    struct Case {
        QStringList tags;
        PLMTagChange change;
        QStringList after;
    };
    const Case cases[] = {
        {{}, {Kind::Add, "Red"}, {"Red"}},
        {{"Work", "Blue"}, {Kind::Add, "Red"}, {"Work", "Blue", "Red"}},
        {{"red"}, {Kind::Add, "Red"}, {"red"}},
        {{"Work", "Red", "Blue"}, {Kind::Remove, "Red"}, {"Work", "Blue"}},
        {{"RED", "Work"}, {Kind::Remove, "Red"}, {"Work"}},
        {{"Work"}, {Kind::Remove, "Red"}, {"Work"}},
        {{"Work", "Red"}, {Kind::Clear, {}}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMTagsAfterChange(c.tags, c.change), c.after) << c.tags.join(u',').toStdString();
    }
}

// An empty name means Clear. Otherwise the tag is removed if all items hold it in either case, and
// added if one lacks it. With no items the answer is Add, so "all of none" must not count as all.
TEST(PLMPaneTags, AChoiceRemovesOnlyWhenEveryItemHasTheTag)
{
    struct Case {
        QString name;
        QList<QStringList> items;
        PLMTagChange change;
    };
    const Case cases[] = {
        {"", {{"Red"}}, {Kind::Clear, {}}},
        {"Red", {{}}, {Kind::Add, "Red"}},
        {"Red", {{"Red"}, {}}, {Kind::Add, "Red"}},
        {"Red", {{"red", "Work"}, {"Red"}}, {Kind::Remove, "Red"}},
        {"Red", {}, {Kind::Add, "Red"}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMTagChangeForChoice(c.name, c.items), c.change) << c.name.toStdString();
    }
}

// One item is singular, none and two are plural. The progress texts carry no count, since they
// appear before the outcome of the writes is known.
TEST(PLMPaneTags, ResultLinesCountItems)
{
    EXPECT_EQ(PLMTagResultText({Kind::Add, "Red"}, 1), QStringLiteral("Tagged 1 item Red"));
    EXPECT_EQ(PLMTagResultText({Kind::Add, "Red"}, 2), QStringLiteral("Tagged 2 items Red"));
    EXPECT_EQ(PLMTagResultText({Kind::Remove, "Blue"}, 0), QStringLiteral("Removed Blue tag from 0 items"));
    EXPECT_EQ(PLMTagResultText({Kind::Clear, {}}, 1), QStringLiteral("Cleared tags from 1 item"));
    EXPECT_EQ(PLMTagProgressText({Kind::Add, "Red"}), QStringLiteral("Applying Red tag…"));
    EXPECT_EQ(PLMTagProgressText({Kind::Clear, {}}), QStringLiteral("Clearing tags…"));
}

TEST(PLMPaneTags, ChoosingATagTogglesItAndClearEmpties)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b");
    // Whether user attributes work depends on the file system that holds the temporary folder, so
    // the question is asked of a file in that folder.
    if (!PLMTestSupportsUserAttributes(tree.path("a.txt"))) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    setRawTags(tree.path("a.txt"), "Work");
    // Lower case on purpose of the check below: "red" has to count as Red and yet keep its
    // spelling when Red is added to both files.
    setRawTags(tree.path("b.txt"), "red,Work");
    TagPane t(tree.root());
    t.list();
    t.select({"a.txt", "b.txt"});

    // b has it already, a has not: added where missing, the rest kept.
    EXPECT_EQ(t.choose(QStringLiteral("Red")), QStringLiteral("Tagged 2 items Red"));
    EXPECT_EQ(t.statuses.first(), QStringLiteral("Applying Red tag…"));
    EXPECT_EQ(rawTags(tree.path("a.txt")), QByteArray("Work,Red"));
    // This file is unchanged, yet the result line counts it: "2 items" means items that now hold
    // the tag, not items whose bytes differ.
    EXPECT_EQ(rawTags(tree.path("b.txt")), QByteArray("red,Work"));
    EXPECT_TRUE(t.view.sheets.empty());

    // Now both have it: taken away again, "Work" stays.
    t.select({"a.txt", "b.txt"});
    EXPECT_EQ(t.choose(QStringLiteral("Red")), QStringLiteral("Removed Red tag from 2 items"));
    EXPECT_EQ(rawTags(tree.path("a.txt")), QByteArray("Work"));
    EXPECT_EQ(rawTags(tree.path("b.txt")), QByteArray("Work"));

    t.select({"a.txt"});
    // The empty name is the "Clear Tags" choice. Only a.txt is selected, so b.txt must keep its
    // "Work".
    EXPECT_EQ(t.choose(QString()), QStringLiteral("Cleared tags from 1 item"));
    EXPECT_EQ(rawTags(tree.path("a.txt")), QByteArray());
    EXPECT_EQ(rawTags(tree.path("b.txt")), QByteArray("Work"));
}

// Tags go to the item the row shows, not to one whose name reads alike.
TEST(PLMPaneTags, TagsGoToTheRowsOwnBytes)
{
    PLMTestTree tree;
    tree.file("probe", "p");
    if (!PLMTestSupportsUserAttributes(tree.path("probe"))) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    // The paths are put together as bytes, because names that are not valid UTF-8 would not
    // survive a trip through QString.
    const QByteArray folder = QFile::encodeName(tree.root()) + '/';
    // The first and third names are not valid UTF-8. The second is valid and ends in U+FFFD, the
    // character that decoders put in place of a bad byte, so as text it can look just like the
    // first.
    const QList<QByteArray> names = {"a\xff", "a\xef\xbf\xbd", "caf\xe9"};
    for (const QByteArray &name : names) {
        ::close(::open(QByteArray(folder + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    }
    // Does the work of rawTags() for a name given in bytes; rawTags() takes a QString, which could
    // not tell the first two names apart.
    const auto tagsOf = [&folder](const QByteArray &name) {
        char buffer[256];
        const ssize_t size
            = ::lgetxattr(QByteArray(folder + name).constData(), PLMFileTagsAttributeName, buffer, sizeof buffer);
        return size < 0 ? QByteArray() : QByteArray(buffer, size);
    };
    TagPane t(tree.root());
    t.list();
    for (const QByteArray &name : names) {
        SCOPED_TRACE(name.toHex().constData());
        qsizetype row = -1;
        for (qsizetype index = 0; index < t.pane.items().size(); ++index) {
            // The row is found by the bytes of its URL and not by its shown name, which may be the
            // same for two rows.
            if (PLMCleanLocalPathBytes(t.pane.items().at(index)->url) == folder + name) {
                row = index;
            }
        }
        ASSERT_GE(row, 0);
        t.pane.selection().applyRows({row}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
        EXPECT_EQ(t.choose(QStringLiteral("Red")), QStringLiteral("Tagged 1 item Red"));
        // Checks all three files after each choice, so a tag that landed on a lookalike shows up
        // as well as one that is missing.
        for (const QByteArray &other : names) {
            EXPECT_EQ(tagsOf(other), other == name ? QByteArray("Red") : QByteArray()) << other.toHex().constData();
        }
        // The choice reloaded the pane, so the row is selected again. Clearing it matters for the
        // next round, which expects the other files to have no tags.
        t.pane.selection().applyRows({row}, PLMPaneSelectionModel::Notify::No, PLMPaneSelectionModel::Scroll::No);
        EXPECT_EQ(t.choose(QString()), QStringLiteral("Cleared tags from 1 item"));
    }
}

// Neither selected item has the tag, so the choice is Add. The write to c.txt succeeds and the one
// to the link fails: the result line counts the success, and a single sheet names the failure.
TEST(PLMPaneTags, APartlyFailedWriteNamesTheFailedItems)
{
    PLMTestTree tree;
    // Linux keeps no user attributes on a symbolic link: its write fails.
    tree.file("a.txt", "a").file("c.txt", "c").link("link to a", "a.txt");
    if (!PLMTestSupportsUserAttributes(tree.path("a.txt"))) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    TagPane t(tree.root());
    t.list();
    t.select({"c.txt", "link to a"});
    EXPECT_EQ(t.choose(QStringLiteral("Blue")), QStringLiteral("Tagged 1 item Blue"));
    EXPECT_EQ(rawTags(tree.path("c.txt")), QByteArray("Blue"));
    // a.txt is not selected; a write that followed the link would show up here as "Blue".
    EXPECT_EQ(rawTags(tree.path("a.txt")), QByteArray()) << "the link's target is left alone";
    // An assertion, because front() on an empty container is undefined.
    ASSERT_EQ(t.view.sheets.size(), 1u);
    EXPECT_EQ(t.view.sheets.front().messageText, QStringLiteral("Pelmar could not change the tags of 1 item."));
    // Just the quoted name and the colon are compared; the reason after them is left open.
    EXPECT_TRUE(t.view.sheets.front().informativeText.startsWith(QStringLiteral("“link to a”: ")));
    EXPECT_FALSE(t.view.sheets.front().informativeText.contains(QStringLiteral("c.txt")));
}

// Both files hold Green, one of them in lower case, while Red is on a.txt alone, so Green is the
// one title that may be ticked.
TEST(PLMPaneTags, TheSubmenuTicksTagsEverySelectedItemHolds)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b");
    if (!PLMTestSupportsUserAttributes(tree.path("a.txt"))) {
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    }
    setRawTags(tree.path("a.txt"), "Green,Red");
    setRawTags(tree.path("b.txt"), "green");
    TagPane t(tree.root());
    t.list();
    t.select({"a.txt", "b.txt"});
    QMenu menu;
    t.pane.submenus()->fill(PLMContextSubmenuRole::Tags, &menu);
    QStringList titles;
    QStringList ticked;
    for (QAction *action : menu.actions()) {
        // A separator becomes "-" so that a single comparison covers the titles, their order and
        // the place of the separator.
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->isChecked()) {
            ticked.append(action->text());
        }
    }
    EXPECT_EQ(titles, (QStringList{"Clear Tags", "-", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"}));
    EXPECT_EQ(ticked, QStringList{"Green"});
}
