// SPDX-License-Identifier: GPL-3.0-or-later
// The window's show-and-hide switches, driven by their keys, and what a new
// window makes of the saved choices.
#include "window/chrome/PLMMainWindowBars.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMStableSplitView.h"
#include "window/status/PLMStatusRow.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

using Bar = PLMMainWindowBars::Bar;

// Both forgetSavedChoices and the fresh-start test walk this list. A bar left out of it would keep
// its saved choice from one test to the next and would never be compared with its default.
constexpr Bar kBars[]
    = {Bar::AI,    Bar::Status,  Bar::Buttons,     Bar::Resource,    Bar::Tabs, Bar::Breadcrumbs, Bar::ColumnHeaders,
       Bar::Stats, Bar::Sidebar, Bar::SidePreview, Bar::CollectShelf};

// Stores an invalid QVariant under each bar's key, which savedVisibilityForKey reads as absent, so
// the bar's default applies again. It runs before and after each test because the settings store
// is shared by the whole process.
void forgetSavedChoices()
{
    for (Bar bar : kBars) {
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMMainWindowBars::keyForBar(bar)));
    }
}

// Windows opened by one test share the same settings store, so closing one and opening another
// stands in for a restart of the program.
class PLMMainWindowBarsTest : public ::testing::Test
{
protected:
    // The toggle keys are sent as literal key codes, so they work only with the default bindings
    // in place. The tree is filled before any window exists because makeWindow points the panes at
    // its root and at "alpha".
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        forgetSavedChoices();
        tree.folder("alpha").file("gamma.txt", "g");
    }
    void TearDown() override { forgetSavedChoices(); }

    // Returns a window whose left listing has finished and whose pane splitter is ready, so
    // callers can read visibility and sizes at once. The right pane's listing is not waited for.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("alpha") + u'/'));
        // The sidebar test gives its panel up to 430 pixels of width, so the window has to be wide
        // enough to leave room for the rest.
        controller->window()->resize(1200, 800);
        controller->showWindow();
        // This is an EXPECT because gtest's ASSERT macros need a function returning void. After a
        // timeout the test is marked as failed but still receives the window.
        EXPECT_TRUE(PLMWaitFor([&] {
            return !controller->leftPane()->isListingInProgress() && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    // A fixture member, so the folders outlive the windows, which are locals of the test bodies.
    PLMTestTree tree;
};

} // namespace

TEST_F(PLMMainWindowBarsTest, AFreshStartShowsTheRowsAndBarsButNotTheCommandBarOrPanels)
{
    auto controller = makeWindow();
    PLMMainWindowBars &bars = *controller->bars();
    // This loop only compares the window with the declared defaults. The named checks after it pin
    // what those defaults are, so changing a default and the window together still fails the test.
    for (Bar bar : kBars) {
        SCOPED_TRACE(PLMMainWindowBars::keyForBar(bar));
        EXPECT_EQ(bars.isVisible(bar), PLMMainWindowBars::defaultVisibility(bar));
    }
    // isHidden asks whether the widget itself was hidden, while isVisible also depends on its
    // parents being shown.
    EXPECT_TRUE(controller->rows()->commandRow()->isHidden());
    EXPECT_FALSE(controller->statusRow()->view()->isHidden());
    EXPECT_FALSE(controller->rows()->functionRow()->isHidden());
    EXPECT_TRUE(controller->rightPane()->viewStyle().isBarVisible(PLMPaneBar::Stats));
    EXPECT_TRUE(controller->rightPane()->tabs().isTabsBarVisible());
    EXPECT_FALSE(controller->splits()->sidebarView()->isVisible());
}

// Each key flips its switch in this window, saves the choice, and a window
// opened afterwards (a restart) shows the same.
TEST_F(PLMMainWindowBarsTest, EachToggleKeySwitchesSavesAndANewWindowFollows)
{
    struct Case {
        Bar bar;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Reads the real widget, apart from what PLMMainWindowBars reports, so a toggle that
        // changed only its own record would be caught.
        std::function<bool(PLMMainWindowController &)> shown;
    };
    const Qt::KeyboardModifiers cmdOpt = Qt::ControlModifier | Qt::AltModifier;
    // Several keys serve two bars and differ only in modifiers: P with Ctrl+Alt is Breadcrumbs and
    // with Shift added is AI, and S and B are shared in a similar way. Pane bars are read on the
    // right pane, so a toggle that reached only the left one would fail.
    const Case cases[] = {
        {Bar::AI, Qt::Key_P, cmdOpt | Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return !c.rows()->commandRow()->isHidden(); }},
        {Bar::Status, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return !c.statusRow()->view()->isHidden(); }},
        {Bar::Buttons, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return !c.rows()->functionRow()->isHidden(); }},
        {Bar::Resource, Qt::Key_S, cmdOpt,
         [](PLMMainWindowController &c) { return c.rightPane()->viewStyle().isBarVisible(PLMPaneBar::Resource); }},
        {Bar::Tabs, Qt::Key_T, cmdOpt | Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return c.rightPane()->tabs().isTabsBarVisible(); }},
        {Bar::Breadcrumbs, Qt::Key_P, cmdOpt,
         [](PLMMainWindowController &c) { return c.rightPane()->viewStyle().isBarVisible(PLMPaneBar::Breadcrumbs); }},
        {Bar::ColumnHeaders, Qt::Key_H, cmdOpt,
         [](PLMMainWindowController &c) { return c.rightPane()->viewStyle().isBarVisible(PLMPaneBar::ColumnHeaders); }},
        {Bar::Stats, Qt::Key_I, cmdOpt | Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return c.rightPane()->viewStyle().isBarVisible(PLMPaneBar::Stats); }},
        {Bar::Sidebar, Qt::Key_B, cmdOpt,
         [](PLMMainWindowController &c) { return !c.splits()->sidebarView()->isHidden(); }},
        {Bar::SidePreview, Qt::Key_F3, Qt::ShiftModifier,
         [](PLMMainWindowController &c) { return !c.splits()->sidePreviewView()->isHidden(); }},
        {Bar::CollectShelf, Qt::Key_C, cmdOpt,
         [](PLMMainWindowController &c) { return !c.splits()->collectShelfView()->isHidden(); }},
    };
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // Each case presses its key twice and so leaves the default value stored, which lets the next
    // case start from the usual state. For AI that is hidden, then shown with true stored, shown
    // again after the restart, then hidden with false stored.
    for (const Case &c : cases) {
        const QString key = QLatin1String(PLMMainWindowBars::keyForBar(c.bar));
        SCOPED_TRACE(key.toStdString());
        const bool initially = PLMMainWindowBars::defaultVisibility(c.bar);
        {
            // The inner scope destroys this window before the next one is made, so the second can
            // learn the choice only from the store.
            auto window = makeWindow();
            ASSERT_EQ(c.shown(*window), initially);
            ASSERT_TRUE(PLMTestWindowKeyDown(*window, c.key, c.modifiers));
            EXPECT_EQ(c.shown(*window), !initially);
            EXPECT_EQ(window->bars()->isVisible(c.bar), !initially);
            // Checked apart from the value, so that a fallback reading cannot pass for a saved
            // one.
            ASSERT_TRUE(settings.hasStoredValue(key));
            EXPECT_EQ(settings.boolForKey(key), !initially);
        }
        auto restarted = makeWindow();
        EXPECT_EQ(c.shown(*restarted), !initially);
        // The second press has to start from the restored state. A toggle that started from the
        // default would leave the bar as it was.
        ASSERT_TRUE(PLMTestWindowKeyDown(*restarted, c.key, c.modifiers));
        EXPECT_EQ(c.shown(*restarted), initially);
        EXPECT_EQ(settings.boolForKey(key), initially);
    }
}

TEST_F(PLMMainWindowBarsTest, StoredValuesAreReadAsBooleansNotAsAbsent)
{
    struct Case {
        QVariant stored;
        bool defaultVisible;
        bool read;
    };
    // In the rows with a stored value the default is the opposite of the expected reading, so
    // falling back to the default would fail. Numbers count as shown when they are not zero, and
    // 0.5 would be lost if it were cut to an integer first. Unknown words and lists read as
    // hidden, even a list that holds true.
    const Case cases[] = {
        {QVariant(), true, true},
        {QVariant(), false, false},
        {false, true, false},
        {QStringLiteral("YES"), false, true},
        {QStringLiteral("no"), true, false},
        {QStringLiteral("banana"), true, false},
        {qint64(0), true, false},
        {qint64(2), false, true},
        {0.5, false, true},
        {QVariantList{true}, true, false},
    };
    const QString key = QLatin1String(PLMVisibilityStatusBarKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString() + " default " + (c.defaultVisible ? "shown" : "hidden"));
        PLMSettingsStore::sharedStore().setLayoutValue(c.stored, key);
        EXPECT_EQ(PLMMainWindowBars::savedVisibilityForKey(key, c.defaultVisible), c.read);
    }
    // A window applies the stored reading.
    PLMSettingsStore::sharedStore().setLayoutValue(QStringLiteral("banana"), key);
    auto window = makeWindow();
    // The status row is shown by default, so finding it hidden proves that the stored word was
    // applied and not ignored.
    EXPECT_TRUE(window->statusRow()->view()->isHidden());
}

// The panes' tabs bars disagree (a view style applied to one pane): the
// toggle takes the left pane's state and sets both to its opposite.
TEST_F(PLMMainWindowBarsTest, PaneBarTogglesFollowTheLeftPane)
{
    auto window = makeWindow();
    // Changes the left pane alone, so the left bar is hidden and the right one still shown.
    // Following the left pane shows both; following the right one would hide both.
    window->leftPane()->tabs().setTabsBarVisible(false);
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    EXPECT_TRUE(window->leftPane()->tabs().isTabsBarVisible());
    EXPECT_TRUE(window->rightPane()->tabs().isTabsBarVisible());
    EXPECT_TRUE(PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMVisibilityTabsBarKey)));
}

TEST_F(PLMMainWindowBarsTest, ShowingTheCommandBarLeavesAnEmptyOutputClosed)
{
    auto window = makeWindow();
    // The last argument says whether the choice is saved. With false the row appears but the store
    // stays without a value, as the final check confirms.
    window->bars()->setVisible(Bar::AI, true, false);
    EXPECT_FALSE(window->rows()->commandRow()->isHidden());
    EXPECT_FALSE(window->rows()->isCommandOutputOpen());
    EXPECT_FALSE(PLMSettingsStore::sharedStore().hasStoredValue(QLatin1String(PLMVisibilityAIBarKey)));
}

TEST_F(PLMMainWindowBarsTest, CtrlFOpensTheActivePanesFilter)
{
    auto window = makeWindow();
    PLMPane *active = window->activePane();
    // The filter has to start closed, or the key press below would prove nothing.
    ASSERT_FALSE(active->instantFilter().isVisible());
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_F, Qt::ControlModifier));
    EXPECT_TRUE(active->instantFilter().isVisible());
    // The filter belongs to one pane, so the other side must stay as it was.
    EXPECT_FALSE(window->targetPane()->instantFilter().isVisible());
    // Chosen again from the menu, it closes.
    window->handleCommand(PLMCommand::TogglePaneFilter);
    EXPECT_FALSE(active->instantFilter().isVisible());
}

TEST_F(PLMMainWindowBarsTest, FileTypeColoursFlipWithOneNoticeAndAFlashEach)
{
    auto window = makeWindow();
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QString key = QLatin1String(PLMSettingUseFileTypeColors);
    // Written before the observer is attached, so this change is not counted among the notices.
    settings.setBool(true, key);
    int notices = 0;
    // The callback captures the counter by reference, so the counter is declared first and is
    // destroyed after the observer.
    const PLMNotificationObserver observer = settings.observeKey(key, [&] { ++notices; });
    const char *expected[] = {"File type colors off", "File type colors on"};
    for (const char *message : expected) {
        window->handleCommand(PLMCommand::ToggleFileTypeColors);
        EXPECT_EQ(window->statusMessage(), QLatin1String(message));
    }
    // Two toggles give exactly two notices; a toggle that wrote its setting twice could raise the
    // count.
    EXPECT_EQ(notices, 2);
    EXPECT_TRUE(settings.boolForKey(key));
}

// Hiding a panel remembers its extent only inside the panel's range; a
// panel already hidden remembers nothing but still saves its switch.
TEST_F(PLMMainWindowBarsTest, HidingASidebarRemembersItsWidthOnlyInRange)
{
    struct Case {
        int width;
        double remembered;
    };
    // The width stored beforehand is 300. Widths of 160 and 420 replace it, while 430 is out of
    // range and leaves 300 in place.
    const Case cases[] = {{160, 160}, {420, 420}, {430, 300}};
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QString widthKey = QLatin1String(PLMWorkspaceSidebarWidthKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // Written before the window is made and again for each case, so a width remembered by the
        // case before cannot look like a result.
        settings.setLayoutValue(300, widthKey);
        auto window = makeWindow();
        PLMMainWindowSplits &splits = *window->splits();
        // Shown without saving, because only the hide below is meant to write the switch.
        window->bars()->setVisible(Bar::Sidebar, true, false);
        QList<int> sizes = splits.workspacePanelSplitView()->sizes();
        const int total = sizes.at(0) + sizes.at(1) + sizes.at(2);
        // The middle part gives up what the sidebar gains, so the sum stays the same. QSplitter
        // shares out any difference when the sum does not fit, and the sidebar would then miss the
        // exact width.
        splits.workspacePanelSplitView()->setSizes({c.width, total - c.width, sizes.at(2)});
        // Stops here if a size limit changed the width, since the remembered value would then
        // belong to another number.
        ASSERT_EQ(splits.sidebarView()->width(), c.width);
        window->bars()->setVisible(Bar::Sidebar, false, true);
        EXPECT_DOUBLE_EQ(splits.workspaceSidebarWidth(), c.remembered);
        EXPECT_DOUBLE_EQ(settings.layoutValueForKey(widthKey).toDouble(), c.remembered);
        EXPECT_FALSE(settings.boolForKey(QLatin1String(PLMSettingShowSidebar)));
    }
    // forgetSavedChoices clears only the switches, so the width has to be removed here.
    settings.setLayoutValue(QVariant(), widthKey);
}
