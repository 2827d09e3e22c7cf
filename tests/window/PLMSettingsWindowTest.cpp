// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window from a main window: pages built from the stored values
// (and mending bad ones), controls that store at once, and the hotkey
// editor learning keys that the main window then answers.
#include "core/PLMAppCatalog.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/settings/PLMSettingsHotkeysPage.h"
#include "features/settings/PLMSettingsWindowController.h"
#include "pane/PLMPane.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestKeys.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Fixture for tests that drive the settings window through its main window. The keymap and the
// quick action store are shared by the whole process, so they are put back around each test;
// otherwise a key learned in one test would still be bound in the next. Tests that check a setting
// write it to the shared store first and then show the section, because the page takes its values
// from the store at that point.
class PLMSettingsWindowTest : public ::testing::Test
{
protected:
    // Tests compare whole key lists, for example that Refresh has exactly Ctrl+R, so they have to
    // start from the default hotkeys.
    void SetUp() override { PLMKeymap::resetDefaultHotkeys(); }
    void TearDown() override
    {
        // The conflict test leaves an action holding Opt+L. If it stayed, it would add a row to
        // the hotkey table and keep the key taken.
        PLMQuickActionStore::sharedStore().replaceActions({});
        PLMKeymap::resetDefaultHotkeys();
    }

    // The caller owns the window. The settings controller is later found among its QObject
    // children, so a pointer to it must not be used once this owner is gone.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        // The returned pane is dropped: the call is made for its effect, before the window is
        // shown.
        controller->leftPane();
        controller->showWindow();
        return controller;
    }
    // Opens the settings by their shortcut, so the main window's own key handling is part of what
    // is tested. The check is EXPECT because ASSERT cannot be used in a function that returns a
    // value; the result is null when no controller was found, so callers assert it before use.
    static PLMSettingsWindowController *openSettings(PLMMainWindowController &window)
    {
        EXPECT_TRUE(PLMTestWindowPress(window, QStringLiteral("Cmd+,")));
        return window.findChild<PLMSettingsWindowController *>();
    }
    static PLMSettingsStore &store() { return PLMSettingsStore::sharedStore(); }

    // The row of a command in the hotkey table.
    static int rowOfCommand(PLMCommand command) { return int(PLMKeymap::editableCommands().indexOf(command)); }
    // Reads the display text of column 2, the Keys column. While a row is learning, this is the
    // "Press keys..." prompt instead of its keys.
    static QString keysCell(PLMSettingsWindowController &settings, int row)
    {
        return settings.hotkeyTable()->model()->index(row, 2).data().toString();
    }
    // A key pressed while the settings window has the focus.
    static void pressInSettings(PLMSettingsWindowController &settings, const QString &shortcut)
    {
        // Turns the application's shortcut notation into a Qt key and modifiers. The event is sent
        // to the table itself, so callers need not move the focus there first.
        const PLMTestKey key = PLMTestKeyFromShortcut(shortcut);
        QTest::keyClick(settings.hotkeyTable(), Qt::Key(key.key), key.modifiers);
    }

    PLMTestTree tree;
};

// Each case writes a value to the store, shows the page that reads it, then checks both what the
// store holds afterwards and what the control displays. A value can be replaced, or kept while the
// menu shows something else.
TEST_F(PLMSettingsWindowTest, PagesMendStoredValuesThatAreNoChoice)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->window()->isVisible());
    EXPECT_EQ(settings->currentSection(), QStringLiteral("general"));
    // Adding or removing a section changes this count, and may also move the hotkeys page from row
    // 2, where other tests select it.
    EXPECT_EQ(settings->sectionList()->count(), 7);

    // A desktop entry outside the catalogue, and one that is gone.
    const QString entry = tree.path(QStringLiteral("apps/plm-writer.desktop"));
    // The entry runs the harmless command "true". The menu is expected to list it by file name,
    // plm-writer.desktop, and not by its Name, Writer.
    tree.file(QStringLiteral("apps/plm-writer.desktop"), "[Desktop Entry]\nType=Application\nName=Writer\nExec=true\n");

    // An empty expectedShown means the menu text is not compared; the stored value still is.
    struct Case {
        const char *section;
        const char *key;
        QVariant stored;
        QString expectedStored;
        QString expectedShown;
    };
    // Two outcomes are mixed here. "zipx" becomes "zip" in the store, and the path of a missing
    // desktop entry becomes the default editor. "Macos Terminal" and the existing entry stay
    // stored as they are, although the first is shown as "Default terminal".
    const QList<Case> cases{
        {"archive", PLMSettingArchiveFormat, QStringLiteral("zipx"), "zip", "zip"},
        {"archive", PLMSettingArchiveMethod, 7, "Fast", "Fast"},
        {"general", PLMSettingTerminalApp, QString(), PLMAppCatalog::detectedDefaultTerminalValue(), {}},
        {"general", PLMSettingTerminalApp, QStringLiteral("Macos Terminal"), "Macos Terminal", "Default terminal"},
        {"general", PLMSettingEditFilesWith, entry, entry, "plm-writer.desktop"},
        {"general",
         PLMSettingEditFilesWith,
         tree.path(QStringLiteral("apps/gone.desktop")),
         PLMAppCatalog::defaultEditorValue(),
         {}},
        {"general", PLMSettingViewFilesWith, QStringLiteral("Nothing"), "Internal", "Internal"},
        {"appearance", PLMSettingColorPreset, QStringLiteral("Nope"), "System", "System"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.key), c.stored.toString()).toStdString());
        const QString key = QLatin1String(c.key);
        // The number 7 is written as an integer, so the page meets a value of the wrong type as
        // well as one outside its choices. It must come back as the string "Fast".
        if (c.stored.typeId() == QMetaType::Int) {
            store().setInteger(c.stored.toInt(), key);
        } else {
            store().setString(c.stored.toString(), key);
        }
        // Showing the section is what mends the value, so the write has to come before it and the
        // checks after it.
        settings->showSection(QLatin1String(c.section));
        EXPECT_EQ(store().stringForKey(key), c.expectedStored);
        auto *menu = settings->control<QComboBox>(key);
        ASSERT_TRUE(menu);
        if (!c.expectedShown.isEmpty()) {
            EXPECT_EQ(menu->currentText(), c.expectedShown);
        }
        // The missing entry uses the same key but ends as the default editor, so the key alone
        // does not select the right case.
        if (key == QLatin1String(PLMSettingEditFilesWith) && c.expectedStored == entry) {
            // Listed just above "Choose Other...".
            EXPECT_EQ(menu->currentIndex(), menu->count() - 2);
            EXPECT_EQ(menu->itemText(menu->count() - 1), QStringLiteral("Choose Other..."));
        }
    }
}

// The editor pop-up shows the stored choice, even one that names nothing
// installed, lists "Choose Other..." once, and says which editor F4 opens:
// the internal one whenever the choice resolves to no application.
TEST_F(PLMSettingsWindowTest, TheEditorChoiceShowsWhatIsStoredAndWhatF4Opens)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    const QString entry = tree.path(QStringLiteral("apps/plm-writer.desktop"));
    tree.file(QStringLiteral("apps/plm-writer.desktop"), "[Desktop Entry]\nType=Application\nName=Writer\nExec=true\n");
    const QString key = QLatin1String(PLMSettingEditFilesWith);
    // The note is the full text of the label that tells what F4 will open. It is compared exactly,
    // so a change of wording on the page has to be made here too.
    struct Case {
        QString stored;
        QString shown;
        QString note;
    };
    const QList<Case> cases{
        {QStringLiteral("Internal Editor"), QStringLiteral("Internal Editor"),
         QStringLiteral("F4 edits files in the internal editor.")},
        // A fresh desktop: no default application for text files.
        {QStringLiteral("TextEdit"), QStringLiteral("Other: TextEdit"),
         QStringLiteral("No application is set for text files on this desktop: F4 edits files in the internal "
                        "editor.")},
        {entry, QStringLiteral("plm-writer.desktop"), QStringLiteral("F4 edits files with plm-writer.desktop.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        // All three values must survive the page being shown: even "TextEdit", which resolves to
        // no application here, is only labelled "Other: TextEdit" and not replaced.
        store().setString(c.stored, key);
        settings->showSection(QStringLiteral("general"));
        auto *menu = settings->control<QComboBox>(key);
        ASSERT_TRUE(menu);
        EXPECT_EQ(store().stringForKey(key), c.stored);
        EXPECT_EQ(menu->currentText(), c.shown);
        // Counting over the whole menu catches a second "Choose Other..." left by showing the page
        // again; checking the last item alone would miss it.
        int chooseOther = 0;
        for (int index = 0; index < menu->count(); ++index) {
            chooseOther += menu->itemText(index) == QLatin1String("Choose Other...") ? 1 : 0;
        }
        EXPECT_EQ(chooseOther, 1);
        EXPECT_EQ(menu->itemText(menu->count() - 1), QStringLiteral("Choose Other..."));
        auto *note = settings->control<QLabel>(QStringLiteral("editorNote"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text(), c.note);
    }
    // Choosing from the menu tells at once.
    auto *menu = settings->control<QComboBox>(key);
    // The last case left the desktop entry stored, so the note still names plm-writer.desktop at
    // this point and has to change for the check below to pass.
    const int internal = menu->findText(QStringLiteral("Internal Editor"));
    menu->setCurrentIndex(internal);
    // QComboBox emits activated only when a user picks an item, not when code sets the index, so
    // the signal is sent by hand.
    Q_EMIT menu->activated(internal);
    EXPECT_EQ(settings->control<QLabel>(QStringLiteral("editorNote"))->text(),
              QStringLiteral("F4 edits files in the internal editor."));
}

// Return and F2 on a hotkey row start learning its key, as a double click on
// its Keys cell does; the next key is the one learned.
TEST_F(PLMSettingsWindowTest, ReturnAndF2StartLearningTheCurrentRow)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    // Row 2 is the hotkeys section.
    settings->sectionList()->setCurrentRow(2);
    QTableView *table = settings->hotkeyTable();
    ASSERT_TRUE(table);
    // A widget gets the keyboard focus only in an active window, so the test waits for activation
    // before it calls setFocus on the table.
    settings->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings->window()));
    const int refresh = rowOfCommand(PLMCommand::Refresh);
    // Each start has its own key to learn. Keys add up on Refresh: the second round begins with
    // Cmd+Shift+J already there, so only a different key proves that F2 started learning too.
    const std::pair<Qt::Key, const char *> starts[] = {{Qt::Key_Return, "Cmd+Shift+J"}, {Qt::Key_F2, "Cmd+Shift+K"}};
    for (const auto &[start, learned] : starts) {
        SCOPED_TRACE(learned);
        table->setFocus();
        // The current cell is in column 0, not in the Keys column, which shows that Return and F2
        // work from elsewhere in the row.
        table->setCurrentIndex(table->model()->index(refresh, 0));
        QTest::keyClick(table, start);
        ASSERT_TRUE(settings->isLearning());
        EXPECT_EQ(keysCell(*settings, refresh), QStringLiteral("Press keys..."));
        pressInSettings(*settings, QLatin1String(learned));
        EXPECT_FALSE(settings->isLearning());
        EXPECT_TRUE(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh).contains(QLatin1String(learned)));
    }
}

TEST_F(PLMSettingsWindowTest, ControlsStoreAtOnce)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);

    // Font sizes: out of range and NaN show clamped; the arrow at 28 keeps 28.
    const QString size = QLatin1String(PLMSettingFileListFontSize);
    // The spin box runs from 8 to 28: 1000 shows 28, 1 shows 8 and 12.4 shows 12. NaN compares
    // false with both limits, so it needs its own case. The first element names std::pair so that
    // the compiler can deduce the type of the list.
    for (const auto &[stored, shown] : {std::pair{1000.0, 28}, {12.4, 12}, {std::nan(""), 8}, {1.0, 8}}) {
        store().setDouble(stored, size);
        settings->showSection(QStringLiteral("appearance"));
        ASSERT_TRUE(settings->control<QSpinBox>(size));
        EXPECT_EQ(settings->control<QSpinBox>(size)->value(), shown) << stored;
    }
    store().setDouble(28, size);
    // The loop left the box at 8. Without showing the section again, stepUp would give 9 instead
    // of testing the upper limit.
    settings->showSection(QStringLiteral("appearance"));
    settings->control<QSpinBox>(size)->stepUp();
    EXPECT_EQ(store().doubleForKey(size), 28);
    settings->control<QSpinBox>(size)->stepDown();
    EXPECT_EQ(store().doubleForKey(size), 27);

    // A theme applies its values.
    settings->showSection(QStringLiteral("appearance"));
    auto *theme = settings->control<QComboBox>(QLatin1String(PLMSettingColorPreset));
    ASSERT_TRUE(theme);
    const int dracula = theme->findText(QStringLiteral("Dracula"));
    ASSERT_GE(dracula, 0);
    // Only the signal is sent and the current index is left alone, so the page has to take the
    // theme from the index passed with it.
    Q_EMIT theme->activated(dracula);
    EXPECT_EQ(store().stringForKey(QLatin1String(PLMSettingColorPreset)), QStringLiteral("Dracula"));
    // Applying a theme rebuilds the page, so pending events are run first and the combo box is
    // looked up again instead of being read through the old pointer.
    QCoreApplication::processEvents();
    EXPECT_EQ(settings->control<QComboBox>(QLatin1String(PLMSettingColorPreset))->currentText(),
              QStringLiteral("Dracula"));

    // The diagnostics switch stores and reaches analytics.
    QList<bool> switched;
    // Puts a recorder in place of the real switch before the click. The list must end as exactly
    // one false, so a second call would fail the test as well.
    settings->setCollectionSwitch([&](bool on) { switched << on; });
    // The setting starts on, so that the single click below turns it off.
    store().setBool(true, QLatin1String(PLMSettingShareAnonymousDiagnostics));
    settings->showSection(QStringLiteral("privacy"));
    auto *share = settings->control<QCheckBox>(QLatin1String(PLMSettingShareAnonymousDiagnostics));
    ASSERT_TRUE(share);
    share->click();
    EXPECT_FALSE(store().boolForKey(QLatin1String(PLMSettingShareAnonymousDiagnostics)));
    EXPECT_EQ(switched, QList<bool>{false});

    // "Internal Editor" from the General page.
    settings->showSection(QStringLiteral("general"));
    auto *editor = settings->control<QComboBox>(QLatin1String(PLMSettingEditFilesWith));
    ASSERT_TRUE(editor);
    Q_EMIT editor->activated(editor->findText(QStringLiteral("Internal Editor")));
    EXPECT_EQ(store().stringForKey(QLatin1String(PLMSettingEditFilesWith)), QStringLiteral("Internal Editor"));
}

TEST_F(PLMSettingsWindowTest, ALearnedKeyRunsItsCommand)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    settings->sectionList()->setCurrentRow(2);
    ASSERT_TRUE(settings->hotkeyTable());
    const int refresh = rowOfCommand(PLMCommand::Refresh);
    // The cell shows the display form of a shortcut, so the expected text goes through PLMKeyText,
    // while the keymap checks below use the stored notation.
    EXPECT_EQ(keysCell(*settings, refresh), PLMKeyText(QStringLiteral("Ctrl+R")));

    // Escape ends learning with nothing stored.
    settings->hotkeys().beginLearningRow(refresh);
    EXPECT_EQ(keysCell(*settings, refresh), QStringLiteral("Press keys..."));
    pressInSettings(*settings, QStringLiteral("Escape"));
    EXPECT_FALSE(settings->isLearning());
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), QStringList{QStringLiteral("Ctrl+R")});

    // A free key is added beside the old one; its own key asks nothing.
    settings->hotkeys().beginLearningRow(refresh);
    // The new key goes after the existing one. The order matters, since the whole list is
    // compared.
    pressInSettings(*settings, QStringLiteral("Cmd+Shift+J"));
    EXPECT_FALSE(settings->isLearning());
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh),
              (QStringList{QStringLiteral("Ctrl+R"), QStringLiteral("Cmd+Shift+J")}));
    settings->hotkeys().beginLearningRow(refresh);
    // Learning a key that Refresh already has must raise no question and add no duplicate, so the
    // count stays at two.
    pressInSettings(*settings, QStringLiteral("Cmd+Shift+J"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh).size(), 2);

    // The main window answers the new key.
    QList<PLMCommand> performed;
    QObject::connect(window.get(), &PLMMainWindowController::commandPerformed,
                     [&](PLMCommand command) { performed << command; });
    EXPECT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Cmd+Shift+J")));
    EXPECT_TRUE(performed.contains(PLMCommand::Refresh));

    // Closing the window ends learning; the next key goes to the main window.
    settings->hotkeys().beginLearningRow(refresh);
    settings->window()->close();
    EXPECT_FALSE(settings->isLearning());
    // The Refresh recorded for Cmd+Shift+J would otherwise satisfy the next check by itself.
    performed.clear();
    EXPECT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+R")));
    EXPECT_TRUE(performed.contains(PLMCommand::Refresh));
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh).size(), 2);
}

TEST_F(PLMSettingsWindowTest, AConflictMovesOnlyThatKeyAfterAsking)
{
    PLMQuickAction action;
    action.identifier = QStringLiteral("qa");
    action.name = QStringLiteral("Record");
    action.target = QStringLiteral("/bin/true");
    action.shortcut = QStringLiteral("Opt+K");
    // The action is stored before the windows exist, so the hotkey table has its row from the
    // start.
    PLMQuickActionStore::sharedStore().replaceActions({action});
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    settings->showSection(QStringLiteral("hotkeys"));
    const int refresh = rowOfCommand(PLMCommand::Refresh);
    const QStringList sortByKind = PLMKeymap::hotkeysForCommand(PLMCommand::SortByKind);
    // Two keys are needed: the second is moved to Refresh, and the first shows that the command
    // keeps its other key.
    ASSERT_EQ(sortByKind.size(), 2);

    struct Case {
        const char *name;
        QString pressed;
        const char *answer; // the button pressed
        QStringList refreshAfter;
        QStringList sortByKindAfter;
        QString actionAfter;
    };
    // The cases run in order and build on each other. Both cancelled ones leave everything as it
    // was, the third adds the second key of SortByKind to Refresh, and the fourth starts from that
    // and adds Opt+K, leaving the action with no shortcut. Reordering them means changing the
    // expected lists.
    const QList<Case> cases{
        {"cancel", sortByKind.at(1), "Cancel", {"Ctrl+R"}, sortByKind, "Opt+K"},
        {"Copy to Clipboard's Ctrl+C is asked about too",
         QStringLiteral("Cmd+C"),
         "Cancel",
         {"Ctrl+R"},
         sortByKind,
         "Opt+K"},
        {"move keeps the other key",
         sortByKind.at(1),
         "Move",
         {"Ctrl+R", sortByKind.at(1)},
         {sortByKind.at(0)},
         "Opt+K"},
        {"a quick action's key",
         QStringLiteral("Opt+K"),
         "Move",
         {"Ctrl+R", sortByKind.at(1), "Opt+K"},
         {sortByKind.at(0)},
         QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->hotkeys().beginLearningRow(refresh);
        pressInSettings(*settings, c.pressed);
        QMessageBox *alert = nullptr;
        // The question need not be up as soon as the key press returns, so the test polls for it;
        // the lambda also keeps the pointer for the checks below.
        ASSERT_TRUE(PLMWaitFor([&] { return (alert = PLMVisibleAlert()) != nullptr; }, 5s));
        EXPECT_TRUE(alert->text().startsWith(PLMKeyText(c.pressed) + QStringLiteral(" is already assigned to ")));
        // Keys meanwhile bind nothing.
        pressInSettings(*settings, QStringLiteral("Cmd+Shift+Y"));
        EXPECT_EQ(PLMKeymap::commandForShortcut(QStringLiteral("Cmd+Shift+Y")), PLMCommand::None);
        for (QAbstractButton *button : PLMAlertButtons(alert)) {
            if (button->text() == QLatin1String(c.answer)) {
                button->click();
            }
        }
        // The results are read only once the question has gone, when the answer has been carried
        // out.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() == nullptr; }, 5s));
        EXPECT_FALSE(settings->isLearning());
        EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), c.refreshAfter);
        EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::SortByKind), c.sortByKindAfter);
        EXPECT_EQ(PLMQuickActionStore::sharedStore().actionWithIdentifier(QStringLiteral("qa"))->shortcut,
                  c.actionAfter);
    }

    // Presets and reset leave quick actions' keys alone.
    PLMQuickAction withKey = *PLMQuickActionStore::sharedStore().actionWithIdentifier(QStringLiteral("qa"));
    withKey.shortcut = QStringLiteral("Opt+L");
    PLMQuickActionStore::sharedStore().saveAction(withKey);
    // Applying a preset and then resetting covers both ways of replacing the command keys. Refresh
    // drops the keys it learned and returns to Ctrl+R, while the action keeps Opt+L.
    PLMKeymap::applyPreset(PLMKeymap::presetNames().value(1));
    PLMKeymap::resetDefaultHotkeys();
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), QStringList{QStringLiteral("Ctrl+R")});
    EXPECT_EQ(PLMQuickActionStore::sharedStore().actionWithIdentifier(QStringLiteral("qa"))->shortcut,
              QStringLiteral("Opt+L"));
    // The quick action's row follows the store.
    settings->showSection(QStringLiteral("hotkeys"));
    // Quick actions are listed after the commands, and there is just one, so its row is the last.
    const int last = settings->hotkeyTable()->model()->rowCount() - 1;
    EXPECT_EQ(keysCell(*settings, last), PLMKeyText(QStringLiteral("Opt+L")));
}

TEST_F(PLMSettingsWindowTest, TheAppearancePageAppliesThemesAndFollowsDark)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    const QString background = QLatin1String(PLMSettingBackgroundColor);
    const QString titleBar = QLatin1String(PLMSettingWindowTitleBarColor);
    // A missing well is reported and gives an invalid QColor, so the caller's comparison fails too
    // instead of reading through a null pointer.
    auto wellColor = [&](const QString &key) {
        auto *well = settings->control<QPushButton>(key);
        EXPECT_TRUE(well) << key.toStdString();
        return well ? well->property("color").value<QColor>() : QColor();
    };

    // Each theme writes its values; the wells show them after the rebuild.
    QStringList backgrounds;
    for (const char *theme : {"Dracula", "System"}) {
        SCOPED_TRACE(theme);
        settings->showSection(QStringLiteral("appearance"));
        auto *menu = settings->control<QComboBox>(QLatin1String(PLMSettingColorPreset));
        ASSERT_TRUE(menu);
        Q_EMIT menu->activated(menu->findText(QLatin1String(theme)));
        QCoreApplication::processEvents();
        EXPECT_EQ(store().stringForKey(QLatin1String(PLMSettingColorPreset)), QLatin1String(theme));
        backgrounds << store().stringForKey(background);
        EXPECT_EQ(wellColor(background), store().colorForKey(background, Qt::white));
    }
    // Different backgrounds prove that the second theme replaced the values of the first, and that
    // storing the theme's name was not all that happened.
    EXPECT_NE(backgrounds.at(0), backgrounds.at(1));

    // An empty chrome colour shows its fallback of the palette's kind.
    store().setString(QString(), titleBar);
    // The palette belongs to the whole application, so it is kept and set again below. The checks
    // in between are EXPECT, which do not leave the test early and so cannot skip that.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    settings->showSection(QStringLiteral("appearance"));
    // The fallback is near black under the dark palette and near white under the earlier one. The
    // second check therefore relies on the test starting with a light palette.
    EXPECT_EQ(wellColor(titleBar), QColor(29, 32, 38));
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    settings->showSection(QStringLiteral("appearance"));
    EXPECT_EQ(wellColor(titleBar), QColor(231, 235, 243));

    // An extension list is stored as typed and read loosely.
    auto *markdown = settings->control<QLineEdit>(PLMFileTypeExtensionsKey(1));
    ASSERT_TRUE(markdown);
    markdown->setText(QStringLiteral("*.MD; .mdx"));
    // QLineEdit does not emit editingFinished for setText, only when the user finishes editing, so
    // the signal is sent by hand.
    Q_EMIT markdown->editingFinished();
    EXPECT_EQ(store().stringForKey(PLMFileTypeExtensionsKey(1)), QStringLiteral("*.MD; .mdx"));
    store().setBool(true, QLatin1String(PLMSettingUseFileTypeColors));
    // From "*.MD; .mdx" both names must match: the star, the dots, the semicolon and the space are
    // not part of an extension, and B.md matches MD whatever the case.
    EXPECT_TRUE(store().fileTypeTextColorForFileName(QStringLiteral("a.mdx"), false).has_value());
    EXPECT_TRUE(store().fileTypeTextColorForFileName(QStringLiteral("B.md"), false).has_value());
}

TEST_F(PLMSettingsWindowTest, InternalEditorChosenThenF4OpensIt)
{
    tree.file("notes/a.txt", "text");
    auto window = makeWindow();
    PLMPane *pane = window->leftPane();
    pane->goToURL(QUrl::fromLocalFile(tree.path(QStringLiteral("notes"))));
    // The folder is listed in the background. Waiting for the items as well avoids passing before
    // the listing has begun, when nothing is in progress yet and there is nothing to select.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && !pane->items().isEmpty(); }, 20s));
    PLMTestSelectAll(*pane);
    window->setActivePane(pane);

    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    // No section is shown first: this relies on the window opening at General, where the editor
    // menu is.
    auto *editor = settings->control<QComboBox>(QLatin1String(PLMSettingEditFilesWith));
    ASSERT_TRUE(editor);
    const int internal = editor->findText(QStringLiteral("Internal Editor"));
    ASSERT_GE(internal, 0);
    editor->setCurrentIndex(internal);
    Q_EMIT editor->activated(internal);
    settings->window()->close();

    EXPECT_TRUE(PLMTestWindowPress(*window, QStringLiteral("F4")));
    EXPECT_TRUE(PLMWaitFor(
        [&] {
            // Entries are weak pointers that turn null when their window is deleted, hence the
            // check before use. The editor is recognised by its class name, so this test does not
            // need its header.
            for (const QPointer<PLMWindowController> &kept : window->utilityWindows()) {
                if (kept && QLatin1String(kept->metaObject()->className()) == "PLMInternalEditorWindowController") {
                    return true;
                }
            }
            return false;
        },
        10s));
}

} // namespace

// At its opening size no page scrolls sideways: the widest ones (the hotkey
// table, the file type rows with their extension fields) fit beside the
// sections.
TEST_F(PLMSettingsWindowTest, NoPageScrollsSideways)
{
    auto window = makeWindow();
    PLMSettingsWindowController *settings = openSettings(*window);
    ASSERT_TRUE(settings);
    for (const PLMSettingsWindowController::Section &section : PLMSettingsWindowController::sections()) {
        SCOPED_TRACE(section.identifier.toStdString());
        settings->showSection(section.identifier);
        QScrollArea *page = settings->page();
        // Before the page is visible and has a width, the range of its scroll bar says nothing
        // about whether the content fits.
        ASSERT_TRUE(PLMWaitFor([page] { return page->isVisible() && page->viewport()->width() > 0; }));
        QTest::qWait(50); // the scroll area settles its bars after the layout
        // A maximum of 0 means there is nothing to scroll to. On failure the message gives the
        // width the content needs and the width it has.
        EXPECT_EQ(page->horizontalScrollBar()->maximum(), 0)
            << page->widget()->minimumSizeHint().width() << " in " << page->viewport()->width();
    }
}
