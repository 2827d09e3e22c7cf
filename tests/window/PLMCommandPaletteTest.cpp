// SPDX-License-Identifier: GPL-3.0-or-later
// The command palette on its own: filtering, the footer, the keys and when
// the chosen handler runs.
#include "features/palette/PLMCommandPaletteWindow.h"
#include "tests/support/PLMTestWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives a palette window directly, with no main window around it. item() and fixture() build the
// entries, text and key clicks go to the search field, and titles() reads back the rows the filter
// let through. Each test builds its own palettes, so they share no state. A chosen handler is
// queued rather than called inside the key press, so a test must let the event loop run before it
// looks for the handler's effect.
PLMCommandPaletteItem item(const QString &title, const QString &detail, const QString &category,
                           std::function<void()> handler = {})
{
    return {QStringLiteral("id.") + title, title, detail, category, {}, QStringLiteral("command"), std::move(handler)};
}

// Keeps the order of the rows, so a comparison with a list checks the order as well as the
// matches.
QStringList titles(const PLMCommandPaletteWindow &palette)
{
    QStringList shown;
    for (const PLMCommandPaletteItem &entry : palette.shownItems()) {
        shown.append(entry.title);
    }
    return shown;
}

// The tests rely on the positions and the count here: items[1] has to stay Batch Rename, and five
// entries make row 4 the last one. "copy" occurs in two titles and "ren" in one, and the last
// title starts with a single ligature character that "file" must still match.
QList<PLMCommandPaletteItem> fixture()
{
    return {
        item(QStringLiteral("Copy"), QStringLiteral("F5"), QStringLiteral("Clipboard")),
        item(QStringLiteral("Batch Rename"), QStringLiteral("Ctrl+Shift+R"), QStringLiteral("Tools")),
        item(QStringLiteral("Résumé Café"), QString(), QStringLiteral("Quick Actions")),
        item(QStringLiteral("Copy File Names"), QString(), QStringLiteral("Edit")),
        item(QStringLiteral("ﬁle ligature"), QStringLiteral("Pelmar command"), QStringLiteral("View")),
    };
}

} // namespace

TEST(PLMCommandPalette, TokensMatchInAnyOrderCaseAndAccentBlind)
{
    PLMCommandPaletteWindow palette(fixture());
    // Expected titles stand in fixture order, since a match does not rank the rows. The empty
    // query is not first because setting it on a fresh field would change nothing, and an
    // untouched palette has no selected row.
    const struct {
        const char *query;
        QStringList shown;
    } cases[] = {
        {"  file \t  copy ", {"Copy File Names"}},
        {"", {"Copy", "Batch Rename", "Résumé Café", "Copy File Names", "ﬁle ligature"}},
        {"   ", {"Copy", "Batch Rename", "Résumé Café", "Copy File Names", "ﬁle ligature"}},
        {"COPY FILE", {"Copy File Names"}},
        {"ren", {"Batch Rename"}},
        {"resume cafe", {"Résumé Café"}},
        {"RÉSUMÉ", {"Résumé Café"}},
        {"file", {"Copy File Names", "ﬁle ligature"}},
        // In the detail and the category, but never across two fields.
        {"shift+r tools", {"Batch Rename"}},
        {"quick", {"Résumé Café"}},
        {"rename tools", {"Batch Rename"}},
        {"f5clipboard", {}},
        {"zebra", {}},
    };
    // One palette serves all the queries, so each one must filter the full list again: the empty
    // query after "file copy" has to bring back all five entries from one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        palette.searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(titles(palette), c.shown);
        // Whenever a list is shown its first row is selected.
        EXPECT_EQ(palette.selectedRow(), c.shown.isEmpty() ? -1 : 0);
        EXPECT_EQ(palette.footerLabel()->text(), PLMCommandPaletteWindow::footerText(c.shown.size()));
    }
    // The loop compares the footer with footerText() itself, so the wording and the plural are
    // pinned here as literals.
    EXPECT_EQ(PLMCommandPaletteWindow::footerText(0),
              QStringLiteral("0 commands  \u00b7  \u2191\u2193 navigate  \u00b7  Return run  \u00b7  Esc close"));
    EXPECT_EQ(PLMCommandPaletteWindow::footerText(1),
              QStringLiteral("1 command  \u00b7  \u2191\u2193 navigate  \u00b7  Return run  \u00b7  Esc close"));
}

TEST(PLMCommandPalette, FirstShowIsUnselectedAndTheArrowsStopAtTheEnds)
{
    PLMCommandPaletteWindow palette(fixture());
    palette.focusSearch();
    EXPECT_EQ(palette.shownItems().size(), 5);
    // With no row selected yet, the first Down goes to row 0, not to row 1.
    EXPECT_EQ(palette.selectedRow(), -1);
    EXPECT_EQ(palette.footerLabel()->text(), PLMCommandPaletteWindow::footerText(5));
    QTest::keyClick(palette.searchField(), Qt::Key_Down);
    EXPECT_EQ(palette.selectedRow(), 0);
    QTest::keyClick(palette.searchField(), Qt::Key_Up);
    EXPECT_EQ(palette.selectedRow(), 0);
    // Ten presses are more than the four steps from row 0 to row 4. Arrows that wrapped round
    // would end on row 0 again, as 10 is a multiple of 5.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(palette.searchField(), Qt::Key_Down);
    }
    EXPECT_EQ(palette.selectedRow(), 4);
    EXPECT_EQ(palette.searchField()->text(), QString());

    // Replacing the items filters them with the query kept.
    palette.searchField()->setText(QStringLiteral("copy"));
    palette.hide();
    QList<PLMCommandPaletteItem> more = fixture();
    more.prepend(item(QStringLiteral("Copy Path"), QString(), QStringLiteral("Edit")));
    palette.replaceItems(more);
    palette.focusSearch();
    EXPECT_EQ(titles(palette),
              (QStringList{QStringLiteral("Copy Path"), QStringLiteral("Copy"), QStringLiteral("Copy File Names")}));
    EXPECT_EQ(palette.selectedRow(), 0);
    // focusSearch() selects the kept query, so that typing replaces it.
    EXPECT_EQ(palette.searchField()->selectedText(), QStringLiteral("copy"));

    // Nothing at all: no rows, the plural footer, Return stays.
    PLMCommandPaletteWindow empty({});
    empty.focusSearch();
    EXPECT_EQ(empty.footerLabel()->text(), PLMCommandPaletteWindow::footerText(0));
    QTest::keyClick(empty.searchField(), Qt::Key_Down);
    QTest::keyClick(empty.searchField(), Qt::Key_Return);
    EXPECT_TRUE(empty.isVisible());
}

// The handler runs after the panel is hidden and the key handled, so it may
// open the palette again; Return on an empty list runs nothing and stays.
TEST(PLMCommandPalette, ReturnHidesThenRunsTheHandlerLater)
{
    // Held by pointer so that the end of the test can destroy the palette while a call is still
    // queued.
    auto palette = std::make_unique<PLMCommandPaletteWindow>(QList<PLMCommandPaletteItem>{});
    int runs = 0;
    bool hiddenWhenRun = false;
    PLMCommandPaletteWindow *raw = palette.get();
    QList<PLMCommandPaletteItem> items = fixture();
    // This handler replaces the list it came from while it is still running, so the function being
    // called must not be the copy stored in that list.
    items[1].handler = [&] {
        ++runs;
        hiddenWhenRun = !raw->isVisible();
        // Opens the palette again with other items.
        raw->replaceItems(fixture());
        raw->focusSearch();
    };
    palette->replaceItems(items);
    palette->focusSearch();

    palette->searchField()->setText(QStringLiteral("nothing like it"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());
    // Gives a call queued by mistake its chance to run; without this the count would be 0 either
    // way.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);

    palette->searchField()->setText(QStringLiteral("ren"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_FALSE(palette->isVisible());
    EXPECT_EQ(runs, 0); // not yet: after the key
    ASSERT_TRUE(PLMWaitFor([&] { return runs == 1; }));
    EXPECT_TRUE(hiddenWhenRun);
    EXPECT_TRUE(palette->isVisible());

    // An entry without a handler only closes; Escape closes and keeps the query.
    palette->searchField()->setText(QStringLiteral("copy file"));
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    EXPECT_FALSE(palette->isVisible());
    palette->focusSearch();
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);
    EXPECT_FALSE(palette->isVisible());
    EXPECT_EQ(palette->searchField()->text(), QStringLiteral("copy file"));

    // A handler that ends the palette's owner: the queued call still runs.
    bool ran = false;
    // The handler captures a local flag and nothing of the palette, which is gone by the time it
    // runs.
    palette->replaceItems({item(QStringLiteral("Close"), {}, {}, [&] { ran = true; })});
    // The kept query "copy file" would hide the new entry. Clearing it shows "Close" and selects
    // it, so Return has something to run.
    palette->searchField()->clear();
    QTest::keyClick(palette->searchField(), Qt::Key_Return);
    // Destroyed before the event loop runs again, so a queued call bound to the palette as its
    // receiver would be dropped with it.
    palette.reset();
    EXPECT_TRUE(PLMWaitFor([&] { return ran; }));
}

TEST(PLMCommandPalette, TenThousandItemsFilter)
{
    // Detail and category are the same for every item and hold no digits, so the number in the
    // title has to narrow the list.
    QList<PLMCommandPaletteItem> items;
    for (int i = 0; i < 10000; ++i) {
        items.append(
            item(QStringLiteral("Command %1").arg(i), QStringLiteral("Pelmar command"), QStringLiteral("Files")));
    }
    PLMCommandPaletteWindow palette(items);
    palette.searchField()->setText(QStringLiteral("command 9999"));
    EXPECT_EQ(titles(palette), QStringList{QStringLiteral("Command 9999")});
    palette.searchField()->setText(QStringLiteral("999"));
    EXPECT_EQ(palette.shownItems().size(), 19); // 999, 1999 … 9999 and 9990 … 9998
}
