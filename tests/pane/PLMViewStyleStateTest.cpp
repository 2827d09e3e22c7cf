// SPDX-License-Identifier: GPL-3.0-or-later
// The view style dictionary: what a pane writes, and how one from outside is
// clamped before it is applied.
#include "pane/viewstyle/PLMViewStyleState.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMGridItemSizing.h"
#include "pane/chrome/PLMPaneChromeRows.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "pane/widgets/PLMHeaderView.h"
#include "tests/pane/PLMPaneTestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One entry at a time, so a check sees the effect of its key alone while the rest of the style is
// at its defaults. A string literal passed as the value arrives as text, not as a number.
QVariantMap withEntry(const char *key, const QVariant &value)
{
    return {{QLatin1String(key), value}};
}

// Applying a style changes what new panes start with: each test leaves the
// saved sort and columns as it found them.
class PLMViewStyleApplying : public ::testing::Test
{
protected:
    // Runs after a test even when a fatal assertion ended its body early, so stored values don't
    // reach the next test.
    void TearDown() override
    {
        PLMSettingsStore &store = PLMSettingsStore::sharedStore();
        for (const char *key : {PLMFilePaneSortKeyKey, PLMFilePaneSortAscendingKey, PLMFilePaneColumnWidthsKey,
                                PLMVisibleFileColumnsKey}) {
            // An invalid QVariant takes the place of the stored value under each of these keys.
            store.setLayoutValue(QVariant(), QLatin1String(key));
        }
    }
};
} // namespace

TEST(PLMViewStyleState, RowHeightAndIconScaleAreClamped)
{
    struct Case {
        double value;
        double rowHeight;
        double iconScale;
    };
    // One input goes through both functions, so many rows are an ordinary value for one and far
    // out of range for the other. Row heights end at 16 and 34, scales at 0.75 and 1.6. A height
    // of 18, or within a hair of it such as 17.995, becomes 17, while 18.02 is kept. NaN and minus
    // infinity end at the lower limit.
    const Case cases[] = {
        {18, 17, 1.6},       {17.995, 17, 1.6},
        {18.02, 18.02, 1.6}, {40, 34, 1.6},
        {10, 16, 1.6},       {1, 16, 1},
        {0.5, 16, 0.75},     {2, 16, 1.6},
        {kNaN, 16, 0.75},    {-std::numeric_limits<double>::infinity(), 16, 0.75},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(PLMClampedListRowHeight(c.value), c.rowHeight) << c.value;
        EXPECT_DOUBLE_EQ(PLMClampedIconScale(c.value), c.iconScale) << c.value;
    }
}

TEST(PLMViewStyleState, OutsideValuesAreCheckedAndUnknownColumnsIgnored)
{
    const PLMViewStyleValues empty = PLMViewStyleFromDictionary({});
    EXPECT_EQ(empty.viewMode, PLMViewMode::List) << "a style without a mode shows the list";
    EXPECT_FALSE(empty.flatten);
    EXPECT_FALSE(empty.showHidden);
    EXPECT_EQ(empty.sortKey, QStringLiteral("name"));
    EXPECT_TRUE(empty.ascending);
    // The condition asks whether a value is present, not what it is. Absent values such as
    // columnOrder and listRowHeight are std::nullopt, which differs from a value that was given
    // and then clamped.
    EXPECT_FALSE(empty.columnOrder || empty.visibleColumns || empty.resourceBar || empty.statsBar || empty.listRowHeight
                 || empty.iconScale);
    EXPECT_EQ(empty.grouping, QStringLiteral("none"));

    // A mode that is missing gives the list, but one that is out of range or of the wrong type
    // gives no mode at all. The text "2" is not converted, although 2 would be a number in range.
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleViewModeKey, 7)).viewMode, std::nullopt);
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleViewModeKey, -1)).viewMode, std::nullopt);
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleViewModeKey, "2")).viewMode, std::nullopt);
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleViewModeKey, 3)).viewMode, PLMViewMode::LargeIcons);
    // Unlike the mode, an unusable sort key falls back to "name", so there is always a key to sort
    // by.
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleSortKeyKey, 5)).sortKey, QStringLiteral("name"));
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleSortKeyKey, "bogus")).sortKey, QStringLiteral("name"));
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleSortKeyKey, "size")).sortKey, QStringLiteral("size"));
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleListRowHeightKey, "20")).listRowHeight, std::nullopt)
        << "a text value is ignored";
    // Clamping happens while the dictionary is read: the whole number 2 is accepted and comes out
    // as 1.6.
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleIconScaleKey, 2)).iconScale, 1.6);
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleResourceBarKey, false)).resourceBar, false);

    // Each list mixes good entries with bad ones, and a bad entry is dropped without spoiling the
    // rest. The order loses the unknown name, the spacer and the second "size". The widths lose
    // the text, the unknown column, NaN and the spacer, while 1e12 is a number and is cut to the
    // maximum.
    const PLMViewStyleValues columns = PLMViewStyleFromDictionary({
        {QLatin1String(PLMViewStyleColumnOrderKey), QStringList{"size", "nonsense", "__leftSpacer", "name", "size"}},
        {QLatin1String(PLMViewStyleVisibleColumnsKey), QVariantList{"kind", 3, "bogus"}},
        {QLatin1String(PLMViewStyleColumnWidthsKey),
         QVariantMap{{"size", 120},
                     {"name", "wide"},
                     {"bogus", 50},
                     {"kind", 1e12},
                     {"modified", kNaN},
                     {"__rightSpacer", 40}}},
    });
    EXPECT_EQ(columns.columnOrder, (QStringList{"size", "name"}));
    EXPECT_EQ(columns.visibleColumns, QStringList{"kind"});
    EXPECT_EQ(columns.columnWidths, (QHash<QString, int>{{"size", 120}, {"kind", kPLMColumnWidthMaximum}}));
    // An order with no known column left counts as absent, not as an empty order.
    EXPECT_EQ(PLMViewStyleFromDictionary(withEntry(PLMViewStyleColumnOrderKey, QStringList{"bogus"})).columnOrder,
              std::nullopt);
}

// A stored width is read by one rule whether it comes with a view style or
// with the pane's saved layout. The layout once took NaN and huge values
// through an undefined conversion (ending at the minimum) and skipped floats;
// the view style once took a boolean for a width of 1.
TEST(PLMViewStyleState, StoredColumnWidthsAreReadAlikeByTheStyleAndTheLayout)
{
    // These two repeat the layout's own default and minimum for "size" and have to change with
    // them.
    constexpr int kDefault = 86; // "size"
    constexpr int kMinimum = 76;
    struct Case {
        const char *name;
        QVariant stored;
        std::optional<int> styleWidth; // in the style's map; nullopt: left out
        int layoutWidth;
    };
    // The style keeps what was stored, cut to the range from 0 to the maximum, while the layout
    // also raises it to the column's minimum: 10 stays 10 in the style and becomes 76 in the
    // layout, and -50 becomes 0 and then 76. Fractions are cut, so 150.7 is 150 in both. What
    // can't be read as a width is left out of the style and leaves the layout at its default of
    // 86.
    const Case cases[] = {
        {"whole number", 120, 120, 120},
        {"fraction", 150.7, 150, 150},
        {"float", QVariant(120.0f), 120, 120},
        {"below the minimum", 10, 10, kMinimum},
        {"negative", -50, 0, kMinimum},
        {"huge", 1e12, kPLMColumnWidthMaximum, kPLMColumnWidthMaximum},
        {"NaN", kNaN, std::nullopt, kDefault},
        {"infinity", std::numeric_limits<double>::infinity(), std::nullopt, kDefault},
        {"boolean", true, std::nullopt, kDefault},
        {"text", QStringLiteral("120"), std::nullopt, kDefault},
    };
    for (const Case &c : cases) {
        const QVariantMap widths{{QStringLiteral("size"), c.stored}};
        const PLMViewStyleValues style = PLMViewStyleFromDictionary(withEntry(PLMViewStyleColumnWidthsKey, widths));
        // Presence is checked first, because looking up a missing column would give 0, the same as
        // the result for a negative width.
        EXPECT_EQ(style.columnWidths.contains(QStringLiteral("size")) ? std::optional<int>(style.columnWidths["size"])
                                                                      : std::nullopt,
                  c.styleWidth)
            << c.name;
        // A new layout for each case, so an ignored width shows the default and not the width of
        // the case before.
        PLMPaneColumnLayout layout;
        layout.applyWidths(widths);
        EXPECT_EQ(layout.width(QStringLiteral("size")), c.layoutWidth) << c.name;
    }
}

TEST(PLMViewStyleState, ANewPaneWritesItsDefaults)
{
    PLMPaneHarness f;
    const QVariantMap state = f.pane->viewStyle().dictionary();
    // The exact count makes a key that is added or dropped show up here, also one whose value is
    // not checked below. The keys are spelled out instead of taken from the constants, so a
    // renamed key fails too.
    EXPECT_EQ(state.size(), 17);
    EXPECT_EQ(state.value("version").toInt(), 2);
    EXPECT_EQ(state.value("viewMode").toInt(), 0);
    EXPECT_FALSE(state.value("flatten").toBool());
    EXPECT_EQ(state.value("sortKey").toString(), QStringLiteral("name"));
    EXPECT_TRUE(state.value("ascending").toBool());
    // The order also covers hidden columns: fifteen are listed, four of them visible.
    EXPECT_EQ(state.value("columnOrder").toStringList().size(), 15);
    EXPECT_EQ(state.value("visibleColumns").toStringList(), (QStringList{"name", "size", "modified", "kind"}));
    EXPECT_EQ(state.value("listRowHeight").toDouble(), 17);
    EXPECT_EQ(state.value("iconScale").toDouble(), 1);
    EXPECT_EQ(state.value("grouping").toString(), QStringLiteral("none"));
    for (const char *bar : {"resourceBar", "tabsBar", "breadcrumbsBar", "columnHeaders", "statsBar"}) {
        EXPECT_TRUE(state.value(QLatin1String(bar)).toBool()) << bar;
    }
}

TEST_F(PLMViewStyleApplying, ClampsAndLeavesMissingBarsAlone)
{
    PLMPaneHarness f;
    PLMFilePaneViewController &pane = f.controller();
    // The pane starts away from its defaults in three ways that the style below doesn't mention.
    // That tells apart what a missing entry resets, the mode and the hidden files, from what it
    // leaves alone, the bars.
    pane.viewStyle().setBarVisible(PLMPaneBar::Resource, false);
    pane.viewModes().setMode(PLMViewMode::Icons);
    pane.setShowHidden(true);

    pane.viewStyle().apply(QVariantMap{{"listRowHeight", 40},
                                       {"iconScale", 0.5},
                                       {"statsBar", false},
                                       {"visibleColumns", QStringList{"name", "kind", "nonsense"}},
                                       {"sortKey", "size"},
                                       {"ascending", false}});
    EXPECT_EQ(pane.viewModes().mode(), PLMViewMode::List) << "no mode: the list";
    EXPECT_FALSE(pane.showHidden()) << "no showHidden: hidden files off";
    EXPECT_FALSE(pane.viewStyle().isBarVisible(PLMPaneBar::Resource)) << "no resourceBar: left as it was";
    EXPECT_FALSE(pane.viewStyle().isBarVisible(PLMPaneBar::Stats));
    // 40 and 0.5 were given; both come out at the nearest limit.
    EXPECT_EQ(pane.viewStyle().listRowHeight(), 34);
    EXPECT_EQ(pane.viewStyle().iconScale(), 0.75);
    EXPECT_EQ(pane.columns().visibleIdentifiers(), (QStringList{"name", "kind"}));
    EXPECT_EQ(pane.listing().currentSortKey(), QStringLiteral("size"));
    EXPECT_FALSE(pane.listing().currentSortAscending());
    // What new panes start with.
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    EXPECT_EQ(store.layoutValueForKey(QLatin1String(PLMFilePaneSortKeyKey)).toString(), QStringLiteral("size"));

    // The same pane is used again, so the height of 34 from the first style is what a refused
    // value has to leave in place.
    pane.viewStyle().apply(QVariantMap{{"viewMode", 7}, {"listRowHeight", "tall"}});
    EXPECT_EQ(pane.viewModes().mode(), PLMViewMode::List);
    EXPECT_EQ(pane.viewStyle().listRowHeight(), 34) << "a text row height is ignored";

    // A value that is no dictionary is taken without effect, not as an empty style, which would
    // have reset the sort key and the mode.
    pane.viewStyle().apply(QStringLiteral("not a dictionary"));
    EXPECT_EQ(pane.viewStyle().listRowHeight(), 34);
}

TEST_F(PLMViewStyleApplying, BarsHideAndShowTheirRows)
{
    PLMPaneHarness f;
    PLMFilePaneViewController &pane = f.controller();
    QWidget *root = pane.view();
    root->resize(600, 400);
    // isVisible() is true only when the parents are shown as well. Without this the checks for
    // hidden rows would pass whatever the style did.
    root->show();
    // The cast is unchecked and relies on the pane's view being a PLMFilePaneRootView.
    auto *view = static_cast<PLMFilePaneRootView *>(root);
    pane.viewStyle().apply(QVariantMap{{"resourceBar", false},
                                       {"breadcrumbsBar", false},
                                       {"columnHeaders", false},
                                       {"statsBar", false},
                                       {"listRowHeight", 24}});
    EXPECT_FALSE(view->rows().resourceBar()->isVisible());
    EXPECT_FALSE(view->rows().pathRow()->isVisible());
    EXPECT_FALSE(view->rows().statsRow()->isVisible());
    EXPECT_FALSE(view->headerView()->isVisible());
    EXPECT_FALSE(pane.viewStyle().isBarVisible(PLMPaneBar::ColumnHeaders));
    EXPECT_EQ(pane.viewStyle().dictionary().value("listRowHeight").toDouble(), 24);

    // Only two of the four hidden bars are turned on again, each by its own call, and the widget
    // and the style's answer are both checked.
    pane.viewStyle().setBarVisible(PLMPaneBar::ColumnHeaders, true);
    pane.viewStyle().setBarVisible(PLMPaneBar::Stats, true);
    EXPECT_TRUE(view->headerView()->isVisible());
    EXPECT_TRUE(view->rows().statsRow()->isVisible());
    EXPECT_TRUE(pane.viewStyle().isBarVisible(PLMPaneBar::ColumnHeaders));
    // A settings change re-applies the font's row height; the style's stays.
    pane.settingsChanged();
    EXPECT_EQ(pane.viewStyle().listRowHeight(), 24);
    // The test deletes the view itself. The checks above are all EXPECTs, so a failing one doesn't
    // skip this line.
    delete root;
}
