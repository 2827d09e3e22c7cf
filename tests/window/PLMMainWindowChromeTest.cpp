// SPDX-License-Identifier: GPL-3.0-or-later
// The window's chrome colours, themes and toolbar.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMMenuItemValidation.h"
#include "pane/PLMPane.h"
#include "pane/widgets/PLMTabButton.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMFeatureTheme.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMChromeColors.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Drops the alpha channel and makes the digits upper case, because QColor gives lower case while
// the expected literals are upper case.
QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb).toUpper();
}

// Clears every colour and switch these tests write.
void resetChromeSettings()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // The preset is applied before the single colours are cleared, so that no colour it may write
    // survives the reset.
    settings.applyAppearancePresetNamed(QStringLiteral("System"));
    for (const char *key : {PLMSettingMainStatusBarColor, PLMSettingMainStatusBarTextColor, PLMSettingAIBarColor,
                            PLMSettingAIBarTextColor, PLMSettingPaneSplitterColor, PLMSettingWindowTitleBarColor}) {
        // The keys are blanked, not removed. The fallback cases below run straight after this
        // reset and so need a blank colour to count as not configured.
        settings.setString(QString(), QLatin1String(key));
    }
    settings.setBool(false, QLatin1String(PLMSettingUseSystemBarColors));
    // Drops a customised toolbar, so the next window starts with the default items.
    settings.setLayoutValue(QVariant(), QLatin1String(PLMMainToolbarItemsKey));
}

// Adds a window and a small tree to the reset settings. Tests of the colour functions and of the
// saved item list need no window and use plain TEST, so they clean up for themselves.
class PLMChromeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        resetChromeSettings();
        tree.folder("alpha").file("gamma.txt", "g");
    }
    void TearDown() override { resetChromeSettings(); }

    // The wait lets the left listing end and the splitter settle, so a test acts on a window at
    // rest. A timeout fails the test but still returns the window, as ASSERT cannot be used in a
    // function with a return value.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("alpha") + u'/'));
        controller->window()->resize(1200, 800);
        controller->showWindow();
        EXPECT_TRUE(PLMWaitFor([&] {
            return !controller->leftPane()->isListingInProgress() && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    PLMTestTree tree;
};

} // namespace

TEST(PLMChromeColorsTest, CommandBarControlsTakeAMixThatReads)
{
    // The expected colours come from the same mixing function as the code under test, so these
    // rows pin which mix is chosen. The two brightness checks after the loop pin the arithmetic.
    struct Case {
        const char *name;
        QColor bar;
        QColor text;
        QColor expected;
        const char *controlText;
    };
    const QColor darkBar(0x1F, 0x1F, 0x22);
    const QColor darkText(0xB8, 0xB8, 0xBA);
    const QColor lightBar(0xF5, 0xF6, 0xF9);
    // A dark bar is mixed 62 % towards its text colour, and 74 % when that is too dark. A light
    // bar is mixed 18 % towards white and does not use its text colour.
    const Case cases[] = {
        // The 62 % mix is only 0.494 bright, so the 74 % mix (0.566) is taken.
        {"dark fallback", darkBar, darkText, PLMInterpolatedColor(darkBar, darkText, 0.74), "#181B22"},
        {"light fallback", lightBar, QColor(0x3A, 0x3E, 0x48), PLMInterpolatedColor(lightBar, Qt::white, 0.18),
         "#181B22"},
        // Bright enough after 62 %: no further step.
        {"dark bar, white text", darkBar, Qt::white, PLMInterpolatedColor(darkBar, Qt::white, 0.62), "#181B22"},
        // Still dark at 74 %: light text on it.
        {"black on black", Qt::black, QColor(0x30, 0x30, 0x30),
         PLMInterpolatedColor(Qt::black, QColor(0x30, 0x30, 0x30), 0.74), "#F6F7FA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor control = PLMAIControlBackgroundColor(c.bar, c.text);
        EXPECT_EQ(hex(control), hex(c.expected));
        // The text colour is chosen from the finished control colour, not from the bar. That is
        // why a dark bar can still end with dark text on its field.
        EXPECT_EQ(hex(PLMTextColorForControlBackground(control)), QLatin1String(c.controlText));
    }
    // Worked for red: 31 + 0.62 × (184 − 31) is about 126, and 126 / 255 is about 0.494. With 0.74
    // it is about 144, or 0.566.
    EXPECT_NEAR(PLMColorBrightness(PLMInterpolatedColor(darkBar, darkText, 0.62)), 0.494, 0.001);
    EXPECT_NEAR(PLMColorBrightness(PLMInterpolatedColor(darkBar, darkText, 0.74)), 0.566, 0.001);
}

// Which colour each element ends with: the setting, the fallback of the
// appearance, the fallback while the system switch is on (only for the keys
// that follow it), and text made readable.
TEST(PLMChromeColorsTest, SettingsFallbacksSystemSwitchAndReadability)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, QString>> settings;
        bool systemSwitch;
        bool dark;
        // A pointer to a member, so each row names the one resolved colour it checks and a single
        // loop serves them all.
        QColor PLMChromeColors::*field;
        const char *expected;
    };
    // The same configured status colour appears with the system switch off and on: off gives
    // "#336699", on gives the light fallback "#ECEEF2". The splitter and the title bar keep their
    // configured colour with the switch on. Text that equals its background is replaced by black
    // on "#EEEEEE" and by white on "#202020".
    const Case cases[] = {
        {"status row fallback, light", {}, false, false, &PLMChromeColors::statusBackground, "#ECEEF2"},
        {"status row fallback, dark", {}, false, true, &PLMChromeColors::statusBackground, "#26272B"},
        {"status row configured",
         {{PLMSettingMainStatusBarColor, "#336699"}},
         false,
         false,
         &PLMChromeColors::statusBackground,
         "#336699"},
        {"status row configured, switch on",
         {{PLMSettingMainStatusBarColor, "#336699"}},
         true,
         false,
         &PLMChromeColors::statusBackground,
         "#ECEEF2"},
        {"invalid colour falls back",
         {{PLMSettingMainStatusBarColor, "#GGHHII"}},
         false,
         true,
         &PLMChromeColors::statusBackground,
         "#26272B"},
        {"splitter ignores the switch",
         {{PLMSettingPaneSplitterColor, "#112233"}},
         true,
         false,
         &PLMChromeColors::splitter,
         "#112233"},
        {"title bar ignores the switch",
         {{PLMSettingWindowTitleBarColor, "#223344"}},
         true,
         false,
         &PLMChromeColors::titleBar,
         "#223344"},
        {"text equal to its background turns black",
         {{PLMSettingMainStatusBarColor, "#EEEEEE"}, {PLMSettingMainStatusBarTextColor, "#EEEEEE"}},
         false,
         false,
         &PLMChromeColors::statusText,
         "#000000"},
        {"text equal to a dark background turns white",
         {{PLMSettingMainStatusBarColor, "#202020"}, {PLMSettingMainStatusBarTextColor, "#202020"}},
         false,
         false,
         &PLMChromeColors::statusText,
         "#FFFFFF"},
        {"dark command field", {}, false, true, &PLMChromeColors::commandControlText, "#181B22"},
    };
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without a reset for each case, a colour set by an earlier row would stay and hide the
        // fallback a later row expects.
        resetChromeSettings();
        for (const auto &[key, value] : c.settings) {
            settings.setString(value, QLatin1String(key));
        }
        settings.setBool(c.systemSwitch, QLatin1String(PLMSettingUseSystemBarColors));
        // The resolver reads the store directly, so no window and no wait for a notice are needed.
        EXPECT_EQ(hex(PLMResolvedChromeColors(c.dark).*c.field), QLatin1String(c.expected));
    }
    // This test has no fixture, so nothing else would clear its colours.
    resetChromeSettings();
}

TEST_F(PLMChromeTest, ThemesCycleBothWaysAndNameThemselves)
{
    struct Case {
        const char *from;
        PLMCommand command;
        const char *to;
    };
    // The list is a ring: "System" is followed by "Pelmar Light" and preceded by the last theme,
    // "Dusk Bloom". A name that is not in the list steps as if it were "System", in both
    // directions.
    const Case cases[] = {
        {"System", PLMCommand::NextAppearanceTheme, "Pelmar Light"},
        {"System", PLMCommand::PreviousAppearanceTheme, "Dusk Bloom"},
        {"Dusk Bloom", PLMCommand::NextAppearanceTheme, "System"},
        {"Dusk Bloom", PLMCommand::PreviousAppearanceTheme, "Aurora Slate"},
        {"No Such Theme", PLMCommand::NextAppearanceTheme, "Pelmar Light"},
        {"No Such Theme", PLMCommand::PreviousAppearanceTheme, "Dusk Bloom"},
    };
    auto window = makeWindow();
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QString key = QLatin1String(PLMSettingColorPreset);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.command == PLMCommand::NextAppearanceTheme ? " +1" : " -1"));
        // Writes only the name and does not apply the preset; the command finds its place in the
        // ring from this name.
        settings.setString(QLatin1String(c.from), key);
        window->handleCommand(c.command);
        EXPECT_EQ(settings.stringForKey(key), QLatin1String(c.to));
        EXPECT_EQ(window->statusMessage(), QStringLiteral("Theme: %1").arg(QLatin1String(c.to)));
    }
    // Chosen by name; an unknown name changes nothing.
    window->handleCommand(PLMCommand::SelectAppearanceTheme, nullptr, QStringLiteral("Dracula"));
    EXPECT_EQ(settings.stringForKey(key), QStringLiteral("Dracula"));
    // Replaces the message left by the selection before, so an unknown name that still announced a
    // theme would be noticed.
    window->setStatusMessage(QStringLiteral("Ready"));
    window->handleCommand(PLMCommand::SelectAppearanceTheme, nullptr, QStringLiteral("Nope"));
    EXPECT_EQ(settings.stringForKey(key), QStringLiteral("Dracula"));
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Ready"));
}

// A theme whose title bar is dark turns the whole window dark, whatever the
// system's appearance; "System" follows the application's palette.
TEST_F(PLMChromeTest, TheWindowTurnsLightOrDarkWithTheTitleBar)
{
    auto window = makeWindow();
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    struct Case {
        const char *preset;
        const char *titleBar;
        bool dark;
    };
    // The title bar's colour decides, not the theme's name: "Dark Vibe" with a bar of "#F0F0F0"
    // has to give a light window.
    const Case cases[] = {
        {"Dracula", "#1E1F29", true},
        {"Pelmar Light", "#F0F0F0", false},
        {"Dark Vibe", "#F0F0F0", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.preset);
        settings.applyAppearancePresetNamed(QLatin1String(c.preset));
        // Set after the preset, so this colour wins over whatever the preset brings.
        settings.setString(QLatin1String(c.titleBar), QLatin1String(PLMSettingWindowTitleBarColor));
        // The window repaints on the settings notice, delivered on the main queue.
        EXPECT_TRUE(PLMWaitFor(
            [&] { return hex(window->window()->palette().color(QPalette::Window)) == QLatin1String(c.titleBar); }));
        EXPECT_EQ(PLMWindowIsDark(window->window()), c.dark);
        // The toolbar is asked for its own palette, since it could stay behind while the window
        // changes.
        EXPECT_EQ(PLMFeatureIsDarkBackground(window->toolbar()->palette().color(QPalette::Window)), c.dark);
        // Disabled items (Back with no history) still look disabled.
        const QPalette &palette = window->window()->palette();
        // A palette that gave both groups one colour would make unavailable buttons look usable.
        EXPECT_NE(palette.color(QPalette::Disabled, QPalette::ButtonText),
                  palette.color(QPalette::Active, QPalette::ButtonText));
    }
    settings.applyAppearancePresetNamed(QStringLiteral("System"));
    // The expected side is read from the application, because the test cannot know whether the
    // desktop it runs on is light or dark.
    EXPECT_TRUE(PLMWaitFor([&] { return PLMWindowIsDark(window->window()) == PLMApplicationPaletteIsDark(); }));
}

TEST_F(PLMChromeTest, ToolbarStartsWithTheDefaultItemsAndKeepsTheUsersChoice)
{
    // Quick Actions is allowed but does not belong to the defaults, which makes it the item a user
    // can add in the steps below.
    EXPECT_EQ(PLMMainToolbar::allowedItemIdentifiers().size(), 14);
    EXPECT_EQ(PLMMainToolbar::defaultItemIdentifiers().size(), 13);
    EXPECT_FALSE(PLMMainToolbar::defaultItemIdentifiers().contains(QLatin1String(PLMMainToolbar::kQuickActions)));
    {
        auto window = makeWindow();
        PLMMainToolbar &toolbar = *window->toolbar();
        EXPECT_EQ(toolbar.objectName(), QStringLiteral("PLMMainToolbar"));
        EXPECT_EQ(toolbar.toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(toolbar.itemIdentifiers(), PLMMainToolbar::defaultItemIdentifiers());
        // The flexible space has to come directly after the optional panels, so the check compares
        // neighbouring positions and not just presence.
        EXPECT_EQ(toolbar.itemIdentifiers().indexOf(QLatin1String(PLMMainToolbar::kFlexibleSpace)),
                  toolbar.itemIdentifiers().indexOf(QLatin1String(PLMMainToolbar::kOptionalPanels)) + 1);
        // The context menu's check items add and remove.
        std::unique_ptr<QMenu> menu(toolbar.makeCustomisationMenu(nullptr));
        // Items are found by their visible text. Triggering a checkable action flips it, so Quick
        // Actions, which starts unchecked, is added and Compress, which is a default item, is
        // removed.
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Quick Actions")) {
                EXPECT_FALSE(action->isChecked());
                action->trigger();
            } else if (action->text() == QStringLiteral("Compress")) {
                action->trigger();
            }
        }
        EXPECT_FALSE(toolbar.itemIdentifiers().contains(QLatin1String(PLMMainToolbar::kCompress)));
        const QStringList ids = toolbar.itemIdentifiers();
        // An added item goes to its own place, directly before Settings, and not to the end of the
        // bar.
        EXPECT_EQ(ids.indexOf(QLatin1String(PLMMainToolbar::kQuickActions)) + 1,
                  ids.indexOf(QLatin1String(PLMMainToolbar::kSettings)));
    }
    // The first window is gone by now and the test saved nothing itself, so the new toolbar can
    // know the choice only from the store.
    auto restarted = makeWindow();
    EXPECT_FALSE(restarted->toolbar()->itemIdentifiers().contains(QLatin1String(PLMMainToolbar::kCompress)));
    EXPECT_TRUE(restarted->toolbar()->itemIdentifiers().contains(QLatin1String(PLMMainToolbar::kQuickActions)));
}

TEST(PLMMainToolbarTest, DamagedSavedItemsFallBackToTheDefaults)
{
    struct Case {
        const char *name;
        QVariant stored;
        QStringList expected;
    };
    const QString back = QLatin1String(PLMMainToolbar::kBack);
    const QString find = QLatin1String(PLMMainToolbar::kFind);
    // A list with nothing usable in it gives the defaults, but a list that is really empty stays
    // empty, because a user may have removed every item. In the mixed row "find, Bogus, back,
    // find" becomes "find, back": unknown entries go and the first of two equal ones keeps its
    // place.
    const Case cases[] = {
        {"absent", QVariant(), PLMMainToolbar::defaultItemIdentifiers()},
        {"not a list", QStringLiteral("PLMToolbarBackItem"), PLMMainToolbar::defaultItemIdentifiers()},
        {"nothing allowed", QVariantList{QStringLiteral("Bogus"), 3}, PLMMainToolbar::defaultItemIdentifiers()},
        {"unknown and repeated dropped", QVariantList{find, QStringLiteral("Bogus"), back, find}, {find, back}},
        {"empty on purpose", QVariantList{}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMSettingsStore::sharedStore().setLayoutValue(c.stored, QLatin1String(PLMMainToolbarItemsKey));
        EXPECT_EQ(PLMMainToolbar::savedItemIdentifiers(), c.expected);
    }
    // Plain TEST again, so the damaged value has to be removed here before another test opens a
    // window.
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMMainToolbarItemsKey));
}

TEST_F(PLMChromeTest, ToolbarControlsFollowAndDriveTheWindow)
{
    auto window = makeWindow();
    PLMMainToolbar &toolbar = *window->toolbar();
    // Segment 2 shows the Collect Shelf and saves it; a key hides it and
    // the segment follows.
    ASSERT_NE(toolbar.panelButton(2), nullptr);
    EXPECT_FALSE(toolbar.panelButton(2)->isChecked());
    // A click on the segment has to do the same as the key: show the panel, update
    // PLMMainWindowBars and save the switch.
    toolbar.panelButton(2)->click();
    EXPECT_TRUE(window->bars()->isVisible(PLMMainWindowBars::Bar::CollectShelf));
    EXPECT_TRUE(PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowCollectShelf)));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier));
    // Read directly after the key press with no wait, so the segment has to be updated while the
    // key is handled.
    EXPECT_FALSE(toolbar.panelButton(2)->isChecked());

    // The hidden-files toggle runs the command and shows the active pane.
    ASSERT_NE(toolbar.hiddenButton(), nullptr);
    // The starting state is read and not assumed, and each check below is stated relative to it.
    const bool before = window->activePane()->showHidden();
    toolbar.hiddenButton()->click();
    EXPECT_EQ(window->activePane()->showHidden(), !before);
    EXPECT_EQ(toolbar.hiddenButton()->isChecked(), !before);
    EXPECT_EQ(toolbar.hiddenButton()->toolTip(),
              !before ? QStringLiteral("Hidden files are visible in the active pane")
                      : QStringLiteral("Hidden files are hidden in the active pane"));

    // The View menu's item hides and shows the toolbar and names what it
    // will do next.
    EXPECT_EQ(window->validateCommand(PLMCommand::ToggleToolbarShown).title, QStringLiteral("Hide Toolbar"));
    window->handleCommand(PLMCommand::ToggleToolbarShown);
    EXPECT_TRUE(toolbar.isHidden());
    EXPECT_EQ(window->validateCommand(PLMCommand::ToggleToolbarShown).title, QStringLiteral("Show Toolbar"));
    window->handleCommand(PLMCommand::ToggleToolbarShown);
    EXPECT_FALSE(toolbar.isHidden());
    // resetChromeSettings does not cover this switch, which the click above saved.
    PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMSettingShowCollectShelf));
}

// Symbols take the icon colour on their opaque pixels only, at the screen's
// pixel ratio.
TEST(PLMMainToolbarTest, SymbolsAreTintedAtThePixelRatio)
{
    // The program names its icon theme at start; so does this test, and it
    // looks where a desktop session would (the offscreen platform does not).
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    // Added only when missing, and the existing paths stay in front of it.
    if (!QIcon::themeSearchPaths().contains(QStringLiteral("/usr/share/icons"))) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    }
    const QColor tint(0x7A, 0xA2, 0xF7);
    const QIcon icon = PLMTintedToolbarSymbol(QStringLiteral("magnifyingglass"), tint, 2.0);
    // Which symbols exist depends on the icon theme of the machine, so a missing one skips the
    // test and does not fail it.
    if (icon.isNull()) {
        GTEST_SKIP() << "the icon theme has no search symbol: " << QIcon::themeName().toStdString() << " in "
                     << QIcon::themeSearchPaths().join(u':').toStdString();
    }
    // The size is given in logical pixels: 20 at a ratio of 2.0 has to give 40 pixels of image.
    const QImage image = icon.pixmap(QSize(20, 20), 2.0).toImage();
    EXPECT_EQ(image.width(), 40);
    int opaque = 0;
    int clear = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque and fully clear pixels are judged. Half-transparent edge pixels
            // are passed over, as rounding of their alpha can shift the colour slightly.
            if (pixel.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(hex(pixel), hex(tint));
            } else if (pixel.alpha() == 0) {
                ++clear;
            }
        }
    }
    // An empty image would pass the loop without a single check, and a filled square would pass
    // the tint check. Needing both kinds of pixel rules out the two.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
    // An unknown symbol gives a null icon, not an empty picture.
    EXPECT_TRUE(PLMTintedToolbarSymbol(QStringLiteral("no.such.symbol"), tint, 1.0).isNull());
}
