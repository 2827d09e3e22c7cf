// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PLMMainWindowRules.h"
#include "pane/widgets/PLMTabButton.h"
#include "window/layout/PLMStableSplitView.h"

#include <QRect>

#include <gtest/gtest.h>

// Feeds fixed inputs to the rules behind the main window's layout, status line, path label, titles
// and flash colours, and compares the results without creating a window. Most tests walk a table
// of cases and name the current one with SCOPED_TRACE, so a failure tells which row broke. The
// numbers are linked across tests: the sidebar limits 160 and 420 apply when a stored width is
// read, when the divider is dragged and when a width is judged worth remembering. Changing one
// limit therefore means changing rows in several tests.
TEST(PLMMainWindowRules, StoredLayoutValuesToUsedOnes)
{
    struct Case {
        const char *name;
        // A plain function pointer lets one table drive all four rules, since each takes the
        // stored QVariant and returns a double.
        double (*rule)(const QVariant &);
        QVariant stored;
        double expected;
    };
    // A bad fraction is replaced, not clamped: 0.05 gives 0.5, while 0.06 is kept. Sizes are
    // clamped instead, so sidebar 100 becomes 160 and 1000 becomes 420. Text counts as absent even
    // when it would parse, so "250" gives the default 192, and a list does the same.
    const Case cases[] = {
        {"fraction absent", PLMUsedPaneSplitFraction, QVariant(), 0.5},
        {"fraction 0.05", PLMUsedPaneSplitFraction, 0.05, 0.5},
        {"fraction 0.95", PLMUsedPaneSplitFraction, 0.95, 0.5},
        {"fraction 0", PLMUsedPaneSplitFraction, 0, 0.5},
        {"fraction 1", PLMUsedPaneSplitFraction, 1, 0.5},
        {"fraction 0.06", PLMUsedPaneSplitFraction, 0.06, 0.06},
        {"fraction 0.94", PLMUsedPaneSplitFraction, 0.94, 0.94},
        {"fraction as text", PLMUsedPaneSplitFraction, QStringLiteral("0.3"), 0.5},
        {"fraction not a number", PLMUsedPaneSplitFraction, std::nan(""), 0.5},
        {"sidebar absent", PLMUsedWorkspaceSidebarWidth, QVariant(), 192},
        {"sidebar 100", PLMUsedWorkspaceSidebarWidth, 100, 160},
        {"sidebar 1000", PLMUsedWorkspaceSidebarWidth, 1000, 420},
        {"sidebar 250", PLMUsedWorkspaceSidebarWidth, 250.0, 250},
        {"sidebar as text", PLMUsedWorkspaceSidebarWidth, QStringLiteral("250"), 192},
        {"preview absent", PLMUsedSidePreviewWidth, QVariant(), 320},
        {"preview 100", PLMUsedSidePreviewWidth, 100, 220},
        {"preview 1000", PLMUsedSidePreviewWidth, 1000, 640},
        {"shelf absent", PLMUsedCollectShelfHeight, QVariant(), 132},
        {"shelf 10", PLMUsedCollectShelfHeight, 10, 84},
        {"shelf 500", PLMUsedCollectShelfHeight, 500, 320},
        {"shelf as a list", PLMUsedCollectShelfHeight, QVariantList{200}, 132},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // NaN never compares equal to anything, so the NaN row passes only if the rule really
        // replaces it with 0.5.
        EXPECT_DOUBLE_EQ(c.rule(c.stored), c.expected);
    }
}

TEST(PLMMainWindowRules, PaneDividerForFractionKeepsBothPanesUsable)
{
    struct Case {
        double available;
        double fraction;
        int expected;
    };
    // Each pane keeps 260 here: 1000 × 0.1 is 100 and is raised to 260, and 1000 × 0.9 is 900 and
    // is lowered to 740. A width of 400 cannot hold two panes of 260, so both fractions give the
    // middle, 200. The last row shows the rounding: 260.5 becomes 260.
    const Case cases[] = {
        {1000, 0.1, 260}, {1000, 0.9, 740}, {1000, 0.3, 300}, {1000, 0.5, 500},
        {400, 0.1, 200},  {400, 0.9, 200},  {0, 0.5, 0},      {521, 0.5, 260},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 × %2").arg(c.available).arg(c.fraction).toStdString());
        EXPECT_EQ(PLMPaneDividerPositionForFraction(c.available, c.fraction), c.expected);
    }
}

TEST(PLMMainWindowRules, DividerRangesWhileDragging)
{
    // Panes: each keeps 220.
    EXPECT_EQ(PLMPaneDividerRange(1000, 5), (PLMDividerRange{220, 775}));
    // 300 - 5 - 220 leaves 75, which is below the minimum. The range then collapses to the single
    // position 220 instead of having its maximum under its minimum.
    EXPECT_EQ(PLMPaneDividerRange(300, 5), (PLMDividerRange{220, 220}));
    // Shelf: at least 300 above it; it may be dragged below its range (and
    // is then not remembered).
    EXPECT_EQ(PLMMainShelfDividerRange(800, 5, 0, 795), (PLMDividerRange{300, 795}));
    // With too little height the 300 above gives way to the shelf's own minimum of 84: 350 - 5 -
    // 84 = 261.
    EXPECT_EQ(PLMMainShelfDividerRange(350, 5, 0, 345), (PLMDividerRange{261, 345}));
    // Sidebar: 160 to 420, and 440 left for the panes.
    const PLMPanelState sidebarOnly{true, false, 0, 0};
    // Without the 420 cap the panes' share would allow 1400 - 5 - 440 = 955.
    EXPECT_EQ(PLMWorkspaceDividerRange(0, 1400, 5, sidebarOnly, 0, 1395), (PLMDividerRange{160, 420}));
    // Here the panes' share decides: 800 - 5 - 440 = 355.
    EXPECT_EQ(PLMWorkspaceDividerRange(0, 800, 5, sidebarOnly, 0, 795), (PLMDividerRange{160, 355}));
    // Only 55 would be left for the sidebar, so its minimum wins over the 440 for the panes.
    EXPECT_EQ(PLMWorkspaceDividerRange(0, 500, 5, sidebarOnly, 0, 495), (PLMDividerRange{160, 160}));
    const PLMPanelState both{true, true, 300, 200};
    EXPECT_EQ(PLMWorkspaceDividerRange(0, 1200, 5, both, 0, 1195), (PLMDividerRange{160, 420}));
    // A visible preview takes its 300 and a second divider: 1000 - 300 - 2 × 5 - 440 = 250. At
    // 1200 the same sum gives 450, so the 420 cap applies.
    EXPECT_EQ(PLMWorkspaceDividerRange(0, 1000, 5, both, 0, 995), (PLMDividerRange{160, 250}));
    // Preview: 220 to 640 wide, 440 left for the panes.
    EXPECT_EQ(PLMWorkspaceDividerRange(1, 1400, 5, both, 0, 1395), (PLMDividerRange{755, 1175}));
    const PLMPanelState previewOnly{false, true, 300, 0};
    // Positions count from the left, so the widest preview gives the smallest one: 1000 - 5 - 640
    // = 355, raised to 440 for the panes. The narrowest gives 1000 - 5 - 220 = 775.
    EXPECT_EQ(PLMWorkspaceDividerRange(1, 1000, 5, previewOnly, 0, 995), (PLMDividerRange{440, 775}));
    // Hidden panels leave the proposal alone.
    EXPECT_EQ(PLMWorkspaceDividerRange(1, 1000, 5, sidebarOnly, 3, 9), (PLMDividerRange{3, 9}));
}

TEST(PLMMainWindowRules, RememberedRanges)
{
    // Both ends of a range count as remembered, as 84 and 320 show. A shelf dragged down to 60 is
    // not.
    EXPECT_FALSE(PLMCollectShelfHeightIsRemembered(60));
    EXPECT_TRUE(PLMCollectShelfHeightIsRemembered(84));
    EXPECT_TRUE(PLMCollectShelfHeightIsRemembered(320));
    EXPECT_FALSE(PLMSidebarWidthIsRemembered(159));
    EXPECT_TRUE(PLMSidebarWidthIsRemembered(420));
    EXPECT_FALSE(PLMSidePreviewWidthIsRemembered(641));
}

TEST(PLMMainWindowRules, ResetFrame)
{
    EXPECT_EQ(PLMResetWindowFrame(QRect(0, 0, 1400, 900)).size(), QSize(1320, 820));
    // The frame is 80 smaller than the area each way, but not below 920 × 560: 999 - 80 = 919 and
    // 639 - 80 = 559 are both raised by one.
    EXPECT_EQ(PLMResetWindowFrame(QRect(0, 0, 999, 639)).size(), QSize(920, 560));
    // The area starts at x = 100, so a frame centred on its size alone, without its origin, would
    // fail here.
    EXPECT_EQ(PLMResetWindowFrame(QRect(100, 0, 2000, 1000)).center(), QRect(100, 0, 2000, 1000).center());
    EXPECT_EQ(PLMResetWindowFrame(QRect(0, 0, 1200, 800)), QRect(40, 40, 1120, 720));
}

TEST(PLMMainWindowRules, TabEdgeZonesAndDrops)
{
    EXPECT_DOUBLE_EQ(PLMTabEdgeDropSplitView::edgeZoneWidth(500), 44);
    EXPECT_DOUBLE_EQ(PLMTabEdgeDropSplitView::edgeZoneWidth(1000), 72);
    // The zone is 8 per cent of the width, 56 of 700, held between 44 and 72. A width of 500 would
    // give 40 and 1000 would give 80.
    EXPECT_DOUBLE_EQ(PLMTabEdgeDropSplitView::edgeZoneWidth(700), 56);
    const QString payload = QStringLiteral("left:3");
    // The result is -1 for the left edge, 1 for the right and 0 for no edge. At width 1000 the
    // zones are 72 wide, so 10 and 990 hit and 500 does not.
    EXPECT_EQ(PLMTabEdgeDropSplitView::edgeForDrop(true, payload, 10, 1000), -1);
    EXPECT_EQ(PLMTabEdgeDropSplitView::edgeForDrop(true, payload, 990, 1000), 1);
    EXPECT_EQ(PLMTabEdgeDropSplitView::edgeForDrop(true, payload, 500, 1000), 0);
    EXPECT_EQ(PLMTabEdgeDropSplitView::edgeForDrop(false, payload, 10, 1000), 0);
    // A payload without the colon and tab number is refused even inside the zone.
    EXPECT_EQ(PLMTabEdgeDropSplitView::edgeForDrop(true, QStringLiteral("left"), 10, 1000), 0);
}

TEST(PLMMainWindowRules, ConciseStatusText)
{
    const QString eighty(80, u'a');
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // 8 UTF-16 units
    struct Case {
        const char *name;
        QString text;
        QString expected;
    };
    // Lengths are UTF-16 units. Up to 80 stay whole; longer text is cut at 77 to leave room for
    // three dots. If the cut would split a visible character, it moves back to that character's
    // start, so the last three rows keep 76 letters and end up 79 long.
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("Ready")},
        {"blanks and line ends", QStringLiteral(" \r\n  \n"), QStringLiteral("Ready")},
        {"line end between words", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
        {"four blanks", QStringLiteral("a    b"), QStringLiteral("a b")},
        {"tab stays", QStringLiteral("a\tb"), QStringLiteral("a\tb")},
        {"80 characters", eighty, eighty},
        {"81 characters", eighty + u'b', QString(77, u'a') + QStringLiteral("...")},
        // 76 letters and an 8-unit family: the cut at 77 falls inside the
        // emoji, so the whole emoji goes.
        {"emoji across the cut", QString(76, u'a') + family + QStringLiteral("tail"), QString(76, u'a') + "..."},
        // A letter and its combining accent stay together.
        {"combining accent across the cut", QString(76, u'a') + QStringLiteral("e\u0301") + QString(5, u'z'),
         QString(76, u'a') + "..."},
        {"surrogate pair across the cut", QString(76, u'a') + QStringLiteral("\U0001F600") + QString(5, u'z'),
         QString(76, u'a') + "..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString result = PLMConciseStatusText(c.text);
        EXPECT_EQ(result, c.expected);
        EXPECT_LE(result.size(), 80);
    }
}

TEST(PLMMainWindowRules, PathLabelAndTitle)
{
    struct Case {
        const char *name;
        QUrl url;
        QString displayName;
        QString text;
        QString toolTip;
    };
    const QString longName = QString(40, u'n');
    // The name is cut to 30 characters, 27 plus three dots, before the slash is added. The root
    // must not become "//". Tool tips give a local path without its trailing slash, and the full
    // URL for anything else. The connection root shows "/" although it has a display name, while
    // the trash shows its name.
    const Case cases[] = {
        {"root", QUrl::fromLocalFile(QStringLiteral("/")), {}, QStringLiteral("/"), QStringLiteral("/")},
        {"folder",
         QUrl::fromLocalFile(QStringLiteral("/home/u/Documents/")),
         {},
         QStringLiteral("Documents/"),
         QStringLiteral("/home/u/Documents")},
        {"long name",
         QUrl::fromLocalFile(QStringLiteral("/x/") + longName),
         {},
         QString(27, u'n') + ".../",
         QStringLiteral("/x/") + longName},
        {"connection root", QUrl(QStringLiteral("plm-connection://server/")), QStringLiteral("Server"),
         QStringLiteral("/"), QStringLiteral("plm-connection://server/")},
        {"trash", QUrl(QStringLiteral("plmtrash:")), QStringLiteral("Trash"), QStringLiteral("Trash/"),
         QStringLiteral("plmtrash:")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMPathLabel label = PLMPathLabelForURL(c.url, c.displayName);
        EXPECT_EQ(label.text, c.text);
        EXPECT_EQ(label.toolTip, c.toolTip);
    }
    EXPECT_EQ(PLMWindowTitleForURL(QUrl::fromLocalFile(QStringLiteral("/tmp/")), {}, false),
              QStringLiteral("PelmarFileManager - /tmp"));
    EXPECT_EQ(PLMWindowTitleForURL(QUrl::fromLocalFile(QStringLiteral("/")), {}, true),
              QStringLiteral("PelmarFileManager [Root] - /"));
    EXPECT_EQ(PLMWindowTitleForURL(QUrl(QStringLiteral("plmtrash:")), QStringLiteral("Trash"), false),
              QStringLiteral("PelmarFileManager - Trash"));
    // With neither a local path nor a display name, the title is the application name alone,
    // without a dangling dash.
    EXPECT_EQ(PLMWindowTitleForURL(QUrl(QStringLiteral("x:")), QString(), false), QStringLiteral("PelmarFileManager"));
}

TEST(PLMMainWindowRules, FlashFramesStartAndEndAtRest)
{
    const QColor rest(10, 20, 30);
    // Comparing rgba() keeps the check to 8-bit channels; QColor's own equality also compares the
    // colour spec and finer component values.
    EXPECT_EQ(PLMStatusFlashColor(0, rest).rgba(), rest.rgba());
    EXPECT_EQ(PLMStatusFlashColor(kPLMStatusFlashFrames - 1, rest).rgba(), rest.rgba());
    EXPECT_NE(PLMStatusFlashColor(12, rest).rgba(), rest.rgba());
    // An amount above 1 is held at 1, so 2 gives the end colour.
    EXPECT_EQ(PLMInterpolatedColor(QColor(0, 0, 0), QColor(255, 255, 255), 2).rgb(), QColor(255, 255, 255).rgb());
    // An invalid start colour yields the other colour unmixed, not a blend halfway from black.
    EXPECT_EQ(PLMInterpolatedColor(QColor(), QColor(1, 2, 3), 0.5).rgb(), QColor(1, 2, 3).rgb());
}
