// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMKeyRouter.h"

#include "core/PLMKeyPressLookup.h"
#include "core/PLMKeymap.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/find/PLMFindWindow.h"
#include "features/settings/PLMSettingsHotkeysPage.h"
#include "features/settings/PLMSettingsWindowController.h"
#include "host/PLMMenuItemValidation.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/rename/PLMInPlaceRenameEditor.h"
#include "pane/rename/PLMPaneRename.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMTextFindBar.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/commands/PLMWindowActions.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/services/PLMMainWindowFileHistory.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Sends keys to a main window and records who took them. The window's content is replaced by two
// plain widgets: `list`, which stands where a file list would be, and `field`, a line edit that
// keeps its editing keys. Handlers set in SetUp append to `log`: "command:N" for a command that
// ran, "rename" and "pane" for the two key handlers, "menu:F5" for the Copy item. A test focuses a
// widget, sends a key and compares the log, whose order and length show both the route and a key
// that ran twice.
class PLMKeyRouterTest : public ::testing::Test
{
protected:
    // The key map is reset before the controller is built, so its items start with the default
    // keys. The handlers are in place before the window is shown, and the log is thus complete
    // from the first event.
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // The router asks through this function and not for a stored value, so a test can switch
        // ignoreSystemFKeys halfway and the next key follows it.
        PLMTestApplication::instance()->keyRouter()->setIgnoreSystemFunctionKeysSource(
            [this] { return ignoreSystemFKeys; });
        controller = std::make_unique<PLMMainWindowController>();
        // Both panes show an empty folder, so nothing is there to copy
        // whatever the home folder of the machine holds.
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(empty.root() + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(empty.root() + u'/'));
        PLMCommandWindow *window = controller->commandWindow();
        list = new QWidget;
        list->setFocusPolicy(Qt::StrongFocus);
        field = new QLineEdit;
        auto *central = new QWidget;
        auto *layout = new QVBoxLayout(central);
        layout->addWidget(list);
        layout->addWidget(field);
        // The window now owns this widget and, through the layout, `list` and `field`. They go
        // with the controller and are never deleted by hand.
        window->setCentralWidget(central);
        QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed, [this](PLMCommand command) {
            log.append(QStringLiteral("command:%1").arg(PLMCommandNumber(command)));
        });
        // Takes the one key a test has put in renameKey. Returning true ends the key's way; false
        // passes it on. With the initial 0 it takes none of the keys sent here.
        window->setRenameKeyHandler([this](QKeyEvent *event) {
            if (event->key() != renameKey) {
                return false;
            }
            log.append(QStringLiteral("rename"));
            return true;
        });
        // Stands for the keys a pane wants before others. It takes Right and leaves the rest to go
        // on.
        window->setPanePriorityKeyHandler([this](QKeyEvent *event) {
            if (event->key() != Qt::Key_Right) {
                return false;
            }
            log.append(QStringLiteral("pane"));
            return true;
        });
        // The window's item of a bound key: it must not fire as well.
        QAction *copy = PLMWindowActions::of(*controller)->action(PLMCommand::Copy);
        // The tests count on F5 being Copy's shortcut. If the default changed, this would fail
        // here instead of in the routing cases.
        ASSERT_TRUE(copy && copy->shortcuts().contains(QKeySequence(Qt::Key_F5)));
        QObject::connect(copy, &QAction::triggered, [this] { log.append(QStringLiteral("menu:F5")); });
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // Until both listings have ended, the panes are not yet known to be empty, and the cases
        // with nothing to copy rest on that.
        ASSERT_TRUE(PLMWaitFor([this] {
            return !controller->leftPane()->isListingInProgress() && !controller->rightPane()->isListingInProgress();
        }));
        list->setFocus();
    }

    // The controller has to go first. `log` is declared after it and would be destroyed before it,
    // while the window's handlers still append to the log.
    void TearDown() override { controller.reset(); }

    void key(QWidget *target, int qtKey, Qt::KeyboardModifiers modifiers = {})
    {
        // Qt::Key_Escape is 0x01000000, the lowest of Qt's keys without a character. Qt::Key_K is
        // 0x4b, so it takes the other branch, and F5 takes this one.
        if (qtKey >= Qt::Key_Escape) {
            // Keys without a character; QTest asks for one otherwise.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(qtKey), QString(), modifiers);
        } else {
            QTest::keyClick(target, Qt::Key(qtKey), modifiers);
        }
    }

    PLMTestTree empty;
    // Starts as false, so media keys stay media keys unless a test asks for the change.
    bool ignoreSystemFKeys = false;
    int renameKey = 0;
    std::unique_ptr<PLMMainWindowController> controller;
    QWidget *list = nullptr;
    QLineEdit *field = nullptr;
    QStringList log;
};

} // namespace

TEST_F(PLMKeyRouterTest, RoutingOrder)
{
    struct Case {
        const char *name;
        bool inField;
        int renameKey;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList expected;
    };
    // F5 appears three times with three results. On the list its item is disabled, as there is
    // nothing to copy, and the log stays empty. In the text field the item is enabled and runs,
    // which logs the command and then the item. With renameKey set to F5 the rename handler takes
    // it before the item is asked. The other rows show keys that reach their command, the pane
    // handler or nothing at all.
    const Case cases[] = {
        {"bound key of a disabled item (nothing to copy): nothing", false, 0, Qt::Key_F5, {}, {}},
        {"bound key in a text field: the window's item", true, 0, Qt::Key_F5, {}, {"command:5", "menu:F5"}},
        {"rename field first", false, Qt::Key_F5, Qt::Key_F5, {}, {"rename"}},
        {"Shift+F6 renames", false, 0, Qt::Key_F6, Qt::ShiftModifier, {"command:19"}},
        {"pane priority for an unbound key", false, 0, Qt::Key_Right, {}, {"pane"}},
        {"Ctrl+Alt+Q fires Toggle Preview Pane",
         false,
         0,
         Qt::Key_Q,
         Qt::ControlModifier | Qt::AltModifier,
         {"command:109"}},
        {"Super+Ctrl+S fires Save Workspace",
         false,
         0,
         Qt::Key_S,
         Qt::MetaModifier | Qt::ControlModifier,
         {"command:106"}},
        {"unbound key", false, 0, Qt::Key_K, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        renameKey = c.renameKey;
        // The focus is set as well as the target, because the handlers and the items judge a key
        // by the focused widget and not by where the event was sent.
        QWidget *target = c.inField ? static_cast<QWidget *>(field) : list;
        target->setFocus();
        // The window's items take their state after the focus change.
        QCoreApplication::processEvents();
        key(target, c.key, c.modifiers);
        EXPECT_EQ(log, c.expected);
    }
}

// A bound key runs once, through the window's item, and only while the item
// is enabled in the window's state (taken again when it says disabled).
TEST_F(PLMKeyRouterTest, ABoundKeyRunsThroughTheWindowsEnabledItem)
{
    PLMWindowActions &actions = *PLMWindowActions::of(*controller);
    struct Case {
        const char *name;
        PLMCommand command;
        bool enabled;
        int key;
        Qt::KeyboardModifiers modifiers;
        int itemRuns;
    };
    // In the last row Copy is switched on by hand though the panes are still empty, and it runs:
    // an item that says enabled is taken at its word. In the row before it the item says disabled,
    // the window's state is asked again, and that still has nothing to copy.
    const Case cases[] = {
        {"enabled item", PLMCommand::ToggleSidePreview, true, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, 1},
        {"disabled item, nothing to copy", PLMCommand::Copy, false, Qt::Key_F5, {}, 0},
        {"enabled item, F-key", PLMCommand::Copy, true, Qt::Key_F5, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        list->setFocus();
        QCoreApplication::processEvents();
        QAction *item = actions.action(c.command);
        // Comes after the event loop has run, since the items update themselves after a focus
        // change and would overwrite this value.
        item->setEnabled(c.enabled);
        int itemRuns = 0;
        const QMetaObject::Connection counting
            = QObject::connect(item, &QAction::triggered, [&itemRuns] { ++itemRuns; });
        log.clear();
        key(list, c.key, c.modifiers);
        // The counter is a local of this round. Left connected, the item's next run would write to
        // a variable that no longer exists.
        QObject::disconnect(counting);
        EXPECT_EQ(itemRuns, c.itemRuns);
        // The item's run and the command's run have to agree: 1 and 1, or 0 and 0. A key that took
        // both routes would count the command twice.
        EXPECT_EQ(log.count(QStringLiteral("command:%1").arg(PLMCommandNumber(c.command))), c.itemRuns);
    }
}

// The side preview's keys come first while it has the focus, in its text
// view too: Ctrl+F there finds in the preview, not the window's Filter.
TEST_F(PLMKeyRouterTest, ThePreviewsKeysComeBeforeTheWindowsItems)
{
    auto *textView = new QPlainTextEdit(QStringLiteral("previewed text"));
    textView->setReadOnly(true);
    // The layout makes the window's central widget the parent of the text view, which is then
    // deleted with it.
    controller->commandWindow()->centralWidget()->layout()->addWidget(textView);
    controller->commandWindow()->setPreviewFindKeyHandler([this, textView](QKeyEvent *event) {
        // The handler sees keys from the whole window, so it checks the focus itself and lets
        // everything but plain Ctrl+F go on.
        if (!textView->hasFocus() || event->key() != Qt::Key_F || event->modifiers() != Qt::ControlModifier) {
            return false;
        }
        log.append(QStringLiteral("preview"));
        return true;
    });
    textView->setFocus();
    ASSERT_TRUE(PLMWaitFor([textView] { return textView->hasFocus(); }));
    key(textView, Qt::Key_F, Qt::ControlModifier);
    // The whole log is compared, so a Filter command that ran as well would show up as a second
    // entry.
    EXPECT_EQ(log, QStringList{QStringLiteral("preview")});
}

TEST_F(PLMKeyRouterTest, UndoGoesToTheFileHistoryUnlessTextIsEdited)
{
    // An empty history does nothing and says nothing.
    controller->setStatusMessage(QStringLiteral("before"));
    key(list, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("before"));
    key(list, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("before"));
    // Undo is the file history's as long as no text is being edited. With the plain list focused
    // it is allowed; with the line edit focused, below, it is not.
    EXPECT_TRUE(controller->history().isAllowed());

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("ab"));
    EXPECT_FALSE(controller->history().isAllowed());
    // A line edit joins letters typed in a row into one undo step, so a single Ctrl+Z takes back
    // both "a" and "b".
    key(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());

    // An editable combo box's typing belongs to its line edit, also when the
    // menu item asks the window.
    auto *combo = new QComboBox;
    combo->setEditable(true);
    controller->commandWindow()->centralWidget()->layout()->addWidget(combo);
    combo->setFocus();
    // The keyboard focus is really in the combo box's line edit. hasFocus() follows the focus
    // proxy, so it answers for the combo box as well.
    ASSERT_TRUE(PLMWaitFor([combo] { return combo->hasFocus(); }));
    QTest::keyClicks(combo, QStringLiteral("cd"));
    ASSERT_EQ(combo->currentText(), QStringLiteral("cd"));
    EXPECT_FALSE(controller->history().isAllowed());
    EXPECT_TRUE(controller->validateCommand(PLMCommand::Undo).enabled) << "the menu item undoes typing";
    // Calls the command directly, as a menu item would, without a key event. It has to find the
    // focused text by itself: Undo empties "cd" and Redo brings it back.
    controller->handleCommand(PLMCommand::Undo);
    EXPECT_EQ(combo->currentText(), QString());
    controller->handleCommand(PLMCommand::Redo);
    EXPECT_EQ(combo->currentText(), QStringLiteral("cd"));
    // The message is still the one set at the start, so none of the undo steps above went to the
    // file history.
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("before"));
}

TEST_F(PLMKeyRouterTest, TextEditingKeys)
{
    field->setFocus();
    field->setText(QStringLiteral("hello"));
    field->selectAll();
    key(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    // Selects "he" in "hello". Shift+Delete is the cut key in a text field and leaves "llo", with
    // "he" on the clipboard. On the file list the same key deletes permanently, so it must not get
    // past the field.
    field->setSelection(0, 2);
    key(field, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("llo"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("he"));
    // Behind the last letter of "llo", so Shift+Home has all three letters to select on its way to
    // position 0.
    field->setCursorPosition(3);
    key(field, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(field->cursorPosition(), 0);
    EXPECT_EQ(field->selectedText(), QStringLiteral("llo"));
    // Home without Shift has to drop the selection. The Delete after it then removes one letter,
    // leaving "lo"; with "llo" still selected it would empty the field.
    key(field, Qt::Key_Home);
    EXPECT_FALSE(field->hasSelectedText());
    key(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), QStringLiteral("lo"));
    EXPECT_TRUE(log.isEmpty());
}

// The keys a tool window's focused field edits with stay the field's: none
// runs the main window's Select All.
TEST_F(PLMKeyRouterTest, AToolWindowsFieldKeepsItsEditingKeys)
{
    // The tool window is a child of the main window, which is how a key in it could reach the main
    // window's items if the routing did not hold it back.
    auto *tool = new QWidget(controller->window(), Qt::Tool);
    auto *toolField = new QLineEdit(QStringLiteral("hello"), tool);
    (new QVBoxLayout(tool))->addWidget(toolField);
    tool->show();
    tool->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tool));
    toolField->setFocus();
    QCoreApplication::processEvents();
    // Built from the command itself and not from a written number, so the check keeps its meaning
    // if the numbers change.
    const QString selectAll = QStringLiteral("command:%1").arg(PLMCommandNumber(PLMCommand::SelectAll));

    key(toolField, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(toolField->selectedText(), QStringLiteral("hello"));
    EXPECT_FALSE(log.contains(selectAll)) << log.join(u',').toStdString();

    // Between the two l's of "hello": Shift+Home then selects "hel". The text is compared too, to
    // show that the key selected and changed nothing.
    toolField->setCursorPosition(3);
    key(toolField, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(toolField->selectedText(), QStringLiteral("hel"));
    EXPECT_EQ(toolField->text(), QStringLiteral("hello"));
    EXPECT_FALSE(log.contains(selectAll)) << log.join(u',').toStdString();

    delete tool;
}

TEST_F(PLMKeyRouterTest, EscapeAndCloseShortcutsInAuxiliaryWindows)
{
    // This window has no parent and no handlers, so Escape and Super+F4 fall to the general rule
    // and close it. It lives on the stack and closing merely hides it, which is why it can be
    // shown again.
    QWidget tool(nullptr, Qt::Window);
    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    key(&tool, Qt::Key_Escape);
    EXPECT_FALSE(tool.isVisible());

    tool.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    key(&tool, Qt::Key_F4, Qt::MetaModifier);
    EXPECT_FALSE(tool.isVisible());

    PLMFindWindow find;
    int cancels = 0;
    // A window with its own Escape handler is asked instead of closed. The count has to be 1, and
    // the window has to stay, since what Escape means is now up to the handler.
    find.setEscapeHandler([&cancels] { ++cancels; });
    find.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
    key(&find, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(find.isVisible());

    // An open find bar takes Escape first: it closes, its window stays.
    QWidget editorWindow(nullptr, Qt::Window);
    auto *layout = new QVBoxLayout(&editorWindow);
    auto *editor = new QPlainTextEdit;
    auto *findBar = new PLMTextFindBar(editor);
    layout->addWidget(findBar);
    layout->addWidget(editor);
    editorWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editorWindow));
    // Two Escapes are needed here. The first goes to the bar's field and closes the bar alone; the
    // second goes to the editor, finds no open bar and closes the window.
    findBar->openBar();
    key(findBar->field(), Qt::Key_Escape);
    EXPECT_FALSE(findBar->isVisible());
    EXPECT_TRUE(editorWindow.isVisible());
    key(editor, Qt::Key_Escape);
    EXPECT_FALSE(editorWindow.isVisible());

    // A main window is never closed this way.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    key(list, Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(PLMKeyRouterTest, ASheetKeepsItsKeys)
{
    QDialog sheet(controller->window());
    // Window modality makes the dialog a sheet of the main window. A key sent to it has to stay
    // there, without reaching a command or one of the key handlers.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(PLMWaitFor([&sheet] { return sheet.isVisible(); }));
    key(&sheet, Qt::Key_F5);
    EXPECT_TRUE(log.isEmpty());
}

// The key that closes a sheet must not also open the selection.
TEST_F(PLMKeyRouterTest, EndingASheetHoldsBackOpenCommands)
{
    PLMCommandWindow *window = controller->commandWindow();
    auto *sheet = new QDialog(window);
    // isSheetOpen() counts a visible dialog that is modal to this window. The wait below makes
    // sure that it is shown before the window is asked.
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    ASSERT_TRUE(PLMWaitFor([sheet] { return sheet->isVisible(); }));
    EXPECT_TRUE(window->isSheetOpen());
    // Closes the sheet, records the result and starts the time in which open commands are held
    // back. No events are processed between here and the first Return, so that key falls within
    // it.
    window->endSheet(sheet, QDialog::Rejected);
    EXPECT_FALSE(window->isSheetOpen());
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(window->openCommandsSuppressed());
    list->setFocus();
    key(list, Qt::Key_Return);
    EXPECT_FALSE(log.contains(QStringLiteral("command:1")));
    // The holding back ends by itself while the event loop runs. The same key on the same widget
    // then opens, which shows that the first one was stopped by the timing and by nothing else.
    ASSERT_TRUE(PLMWaitFor([window] { return !window->openCommandsSuppressed(); }));
    key(list, Qt::Key_Return);
    EXPECT_TRUE(log.contains(QStringLiteral("command:1")));
    // endSheet() leaves the dialog alive, which is why its result could still be read above.
    delete sheet;
}

TEST_F(PLMKeyRouterTest, MediaKeysBecomeFunctionKeysWhenAsked)
{
    // With the option off, the key means play or pause and has no command.
    key(list, Qt::Key_MediaTogglePlayPause);
    EXPECT_TRUE(log.isEmpty());
    ignoreSystemFKeys = true;
    key(list, Qt::Key_MediaTogglePlayPause);
    // Play/pause stands for F8, whose command is number 9, the same that the Delete key runs.
    EXPECT_EQ(log, QStringList{QStringLiteral("command:9")});
    EXPECT_EQ(PLMKeyRouter::functionKeyForMediaKey(Qt::Key_VolumeUp), Qt::Key_F12);
    EXPECT_EQ(PLMKeyRouter::functionKeyForMediaKey(Qt::Key_KeyboardBrightnessDown), Qt::Key_F5);
    // Zero is the answer for a key that is no media key, and tells the caller to leave it as it
    // is.
    EXPECT_EQ(PLMKeyRouter::functionKeyForMediaKey(Qt::Key_A), 0);
}

TEST_F(PLMKeyRouterTest, AnOpenMenuHasTheKeys)
{
    QMenu *menu = controller->commandWindow()->menuBar()->addMenu(QStringLiteral("Files"));
    // The menu shows the same action object that the window uses for F5. The key could therefore
    // trigger it from the open menu and by the route.
    menu->addAction(PLMWindowActions::of(*controller)->action(PLMCommand::Copy));
    menu->popup(QPoint(10, 10));
    ASSERT_TRUE(PLMWaitFor([menu] { return menu->isVisible(); }));
    key(menu, Qt::Key_F5);
    // Once at most: the menu's item, never the route as well.
    EXPECT_LE(log.count(QStringLiteral("command:5")), 1);
    menu->close();
}

// Keys of this system through the routing: what each key press runs.
TEST_F(PLMKeyRouterTest, LinuxKeysRunTheirCommands)
{
    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QStringList expected;
    };
    // Delete and F8 share command 9, and with Shift both give 18. Braces and ">" are sent as the
    // shifted characters, because that is how Qt reports them: Ctrl+Shift+] arrives as BraceRight
    // with Shift still set. The row for Shift+Backspace shows that an added Shift does not fall
    // back to the plain key.
    const Case cases[] = {
        {"Backspace opens the parent folder", Qt::Key_Backspace, {}, {"command:45"}},
        {"Delete deletes", Qt::Key_Delete, {}, {"command:9"}},
        {"F8 deletes", Qt::Key_F8, {}, {"command:9"}},
        {"Shift+F8 deletes permanently", Qt::Key_F8, Qt::ShiftModifier, {"command:18"}},
        {"Shift+Backspace runs nothing", Qt::Key_Backspace, Qt::ShiftModifier, {}},
        {"Shift+Delete deletes permanently", Qt::Key_Delete, Qt::ShiftModifier, {"command:18"}},
        {"Ctrl+Shift+} is Next Tab", Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, {"command:51"}},
        {"Ctrl+Shift+{ is Previous Tab", Qt::Key_BraceLeft, Qt::ControlModifier | Qt::ShiftModifier, {"command:52"}},
        {"Ctrl+Shift+> toggles hidden files", Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier, {"command:25"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        list->setFocus();
        key(list, c.key, c.modifiers);
        EXPECT_EQ(log, c.expected);
    }
    // Toggled twice: the setting is as it was.
    key(list, Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);

    // In a text field Backspace deletes backward and runs no command.
    log.clear();
    field->setFocus();
    field->setText(QStringLiteral("abc"));
    field->end(false);
    key(field, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("ab"));
    EXPECT_TRUE(log.isEmpty());
}

namespace {

// A main window with real panes over a temporary folder, shown and active;
// the keys go through the application's routing.
class PLMRenameKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // "sub" holds a folder so that the right pane has something to list. The wait below asks
        // for at least one item in each pane and would run out on an empty folder.
        tree.file("report.final.pdf", "r").file("notes.txt", "n").folder("sub/inner");
        controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("sub") + u'/'));
        QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed,
                         [this](PLMCommand command) { commands.append(command); });
        controller->showWindow();
        // The keys need finished listings and a laid out split; a selection made earlier could be
        // lost to the listing still to come.
        ASSERT_TRUE(PLMWaitFor([this] {
            return listed(controller->leftPane()) && listed(controller->rightPane())
                && controller->splits()->isPaneSplitReady();
        }));
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    }

    void TearDown() override { controller.reset(); }

    // An empty folder counts as not listed, so a caller cannot mistake a pane that has not begun
    // for one that is done.
    static bool listed(const PLMPane *pane) { return !pane->isListingInProgress() && !pane->items().isEmpty(); }

    PLMPane *left() const { return controller->leftPane(); }

    void select(const QString &name)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            if (left()->items().at(row)->name == name) {
                PLMTestUserSelectsRows(*left(), {row});
            }
        }
        // press() and type() send to whatever has the focus, so the list has to have it when this
        // returns.
        left()->focus();
        ASSERT_EQ(left()->selectedItem()->name, name);
    }

    // The key to whatever has the focus, as a keyboard would send it.
    static void press(int qtKey, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(qtKey), modifiers);
    }
    // The focus is looked up again for each letter, as a key can move it. Letters go through
    // Latin-1, which is enough for the names typed here.
    static void type(const QString &text)
    {
        for (const QChar c : text) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, c.toLatin1());
        }
    }

    // Null when the focus is anywhere else, so one check covers both the editor's presence and its
    // focus. It is asked anew each time because Return and Escape take the editor away.
    static PLMInPlaceRenameEditor *editor()
    {
        return qobject_cast<PLMInPlaceRenameEditor *>(QApplication::focusWidget());
    }

    // The focus is in the left pane's list.
    bool focusInLeftList() const
    {
        // Being an item view is not enough: the right pane has one too, so the widget must also
        // lie inside the left pane's view.
        QWidget *focus = QApplication::focusWidget();
        return qobject_cast<QAbstractItemView *>(focus) && left()->view()->isAncestorOf(focus);
    }

    PLMTestTree tree;
    std::unique_ptr<PLMMainWindowController> controller;
    QList<PLMCommand> commands;
};

} // namespace

// A bound key reaches its command with one decoding and one key map lookup,
// whatever the handlers on its way ask about it.
TEST_F(PLMRenameKeysTest, ABoundKeyIsDecodedAndLookedUpOnce)
{
    // The rows take different ways: Tab, a key that panes may claim first, and a shifted
    // character. Each could have its own lookup along its way.
    const struct {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        PLMCommand command;
    } cases[] = {
        {"Switch Pane", Qt::Key_Tab, {}, PLMCommand::SwitchPane},
        {"a pane priority key", Qt::Key_Delete, Qt::ShiftModifier, PLMCommand::ForceDelete},
        {"Next Tab", Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, PLMCommand::NextTab},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated in each round because the round before may have moved the focus, as Tab does
        // when it switches the pane.
        select(QStringLiteral("notes.txt"));
        commands.clear();
        // Both counters run on for the whole process, so the values from before the key are
        // subtracted afterwards.
        const quint64 decodes = PLMKeyDecodeCount();
        const quint64 lookups = PLMKeymapLookupCount();
        // As a keyboard sends it: the override, then the press. QTest would
        // press the modifier keys first, which are key presses of their own.
        QWidget *focus = QApplication::focusWidget();
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers);
        QApplication::sendEvent(focus, &override);
        QKeyEvent keyPress(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(focus, &keyPress);
        EXPECT_EQ(commands, QList<PLMCommand>{c.command});
        // One for the two events together: what was decoded for the override has to be used again
        // for the press.
        EXPECT_EQ(PLMKeyDecodeCount() - decodes, 1u);
        EXPECT_EQ(PLMKeymapLookupCount() - lookups, 1u);
        // The permanent delete may ask first. Rejecting the alert keeps notes.txt for the next
        // round and frees the keyboard.
        if (PLMVisibleAlert()) {
            PLMVisibleAlert()->reject();
        }
    }
}

TEST_F(PLMRenameKeysTest, TypingReturnAndEscapeReachTheEditorOnce)
{
    select(QStringLiteral("report.final.pdf"));
    press(Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_TRUE(left()->rename().isActive());
    ASSERT_NE(editor(), nullptr) << "the editor has the keyboard focus";
    // The name without its last extension is selected, so typing "draft" replaces "report.final"
    // and keeps ".pdf".
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("report.final"));

    commands.clear();
    type(QStringLiteral("draft"));
    EXPECT_EQ(editor()->text(), QStringLiteral("draft.pdf"));
    // Editing keys are the editor's, never the window's commands.
    press(Qt::Key_End);
    // From the end of "draft.pdf", two Backspaces leave "draft.p", Left steps in front of the "p"
    // and Delete removes it. What remains is "draft.", which shows that all five keys were edits.
    press(Qt::Key_Backspace);
    press(Qt::Key_Backspace);
    press(Qt::Key_Left);
    press(Qt::Key_Delete);
    EXPECT_EQ(editor()->text(), QStringLiteral("draft."));
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("draft."));
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("draft."));
    // Drops the selection that Ctrl+A made. Otherwise the text typed below would replace the whole
    // name instead of going in front of it. F5, F8 and Tab in between must change neither the text
    // nor the focus.
    press(Qt::Key_Home);
    press(Qt::Key_F5);
    press(Qt::Key_F8);
    press(Qt::Key_Tab);
    type(QStringLiteral("a "));
    EXPECT_EQ(editor()->text(), QStringLiteral("a draft."));
    press(Qt::Key_End);
    type(QStringLiteral("pdf"));
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(left()->currentURL(), QUrl::fromLocalFile(tree.root() + u'/')) << "Backspace stayed in the editor";

    press(Qt::Key_Return);
    EXPECT_FALSE(left()->rename().isActive());
    EXPECT_TRUE(focusInLeftList());
    // The editor closes at once, but the file is renamed and the pane updated later. Waiting for
    // the selection as well shows that the pane follows the file to its new name.
    ASSERT_TRUE(PLMWaitFor([this] {
        return tree.exists(QStringLiteral("a draft.pdf")) && left()->selectedItem()
            && left()->selectedItem()->name == QStringLiteral("a draft.pdf");
    }));
    EXPECT_FALSE(tree.exists(QStringLiteral("report.final.pdf")));
    EXPECT_TRUE(focusInLeftList());

    // Escape: nothing renamed, the focus back in the list.
    select(QStringLiteral("notes.txt"));
    // Started by a direct call and not by Shift+F6, so that no command is recorded and the list
    // can still be checked as empty at the end.
    left()->rename().begin();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("notes"));
    type(QStringLiteral("zz"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(left()->rename().isActive());
    EXPECT_TRUE(focusInLeftList());
    EXPECT_EQ(left()->selectedItem()->name, QStringLiteral("notes.txt"));
    // Gives a rename that was wrongly queued the chance to happen before the files are checked.
    QTest::qWait(0);
    EXPECT_TRUE(tree.exists(QStringLiteral("notes.txt")));
    EXPECT_FALSE(tree.exists(QStringLiteral("zz.txt")));
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(PLMRenameKeysTest, ContextMenuRenameOpensTheEditor)
{
    select(QStringLiteral("notes.txt"));
    left()->contextMenu().showFromKeyboard(controller->window()->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(PLMWaitFor([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
    // A guarded pointer, because the menu deletes itself after the click and the test waits for
    // exactly that.
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QAction *rename = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == QStringLiteral("Rename")) {
            rename = action;
        }
    }
    ASSERT_NE(rename, nullptr);
    // Clicks where the item is drawn instead of triggering it, so the menu closes as it does for a
    // user and the editor has to keep its focus through that.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
    // The menu deletes itself once closed.
    ASSERT_TRUE(PLMWaitFor([&menu] { return menu.isNull(); }));
    ASSERT_TRUE(left()->rename().isActive());
    // Asks the window, not the application: a window remembers its focus widget even while it is
    // not active, when QApplication::focusWidget() gives null.
    EXPECT_TRUE(qobject_cast<PLMInPlaceRenameEditor *>(controller->window()->focusWidget()));
    // The offscreen platform leaves no window active after a popup; a
    // desktop gives the activity back to the window.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->selectedText(), QStringLiteral("notes"));
    type(QStringLiteral("todo"));
    press(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([this] { return tree.exists(QStringLiteral("todo.txt")); }));
    EXPECT_FALSE(tree.exists(QStringLiteral("notes.txt")));
    EXPECT_TRUE(focusInLeftList());
}

TEST_F(PLMRenameKeysTest, TypedPathKeepsTheFocusInItsPane)
{
    select(QStringLiteral("notes.txt"));
    left()->breadcrumbs()->beginSubpathEntry();
    ASSERT_TRUE(left()->breadcrumbs()->isSubpathEditing());
    ASSERT_TRUE(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    type(QStringLiteral("sub"));
    press(Qt::Key_Return);
    // Checked here and again after the listing, because the new folder's rows arrive later and
    // could take the focus with them.
    EXPECT_TRUE(focusInLeftList());
    ASSERT_TRUE(PLMWaitFor([this] {
        // A folder's URL ends in a slash, and fileName() is empty for such a URL. Without the
        // slash it gives "sub".
        return left()->currentURL().adjusted(QUrl::StripTrailingSlash).fileName() == QStringLiteral("sub")
            && listed(left());
    }));
    EXPECT_TRUE(focusInLeftList());
    EXPECT_EQ(controller->activePane(), left());
    EXPECT_TRUE(commands.isEmpty()) << "Return in the field opens nothing";
}

// While the hotkey editor learns, the settings window's keys are learned
// ahead of every route (Escape included); the main window's keys keep
// their commands, and closing the window ends learning.
// Keys Qt's shortcut map runs: a quick action's own key, and a key in a
// second main window (there, not in the first).
TEST_F(PLMKeyRouterTest, LearnedKeysAndSecondWindowsGoThroughTheirWindowsShortcuts)
{
    PLMQuickAction action;
    action.identifier = QStringLiteral("qa");
    action.name = QStringLiteral("Sticky");
    action.kind = PLMQuickActionKind::Service;
    action.target = QStringLiteral("Make Sticky");
    action.shortcut = QStringLiteral("Opt+K");
    // The key works from this call on, with no restart of the window: "Opt+K" in the action is
    // Alt+K on the keyboard.
    PLMQuickActionStore::sharedStore().replaceActions({action});
    key(list, Qt::Key_K, Qt::AltModifier);
    EXPECT_EQ(log, QStringList{QStringLiteral("command:%1").arg(PLMCommandNumber(PLMCommand::RunQuickAction))});
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // Running the action ends in an alert. It has to be closed before the next key, which is meant
    // for the list.
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    // The store is shared, so the action must not stay behind for other tests. Removing it also
    // has to take its key away at once, which the next press checks.
    PLMQuickActionStore::sharedStore().replaceActions({});
    log.clear();
    key(list, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(log.isEmpty()) << "a removed action's key is gone";

    const QString toggle = QStringLiteral("command:%1").arg(PLMCommandNumber(PLMCommand::ToggleSidePreview));
    PLMMainWindowController second;
    QStringList secondLog;
    QObject::connect(&second, &PLMMainWindowController::commandPerformed, [&secondLog](PLMCommand command) {
        secondLog.append(QStringLiteral("command:%1").arg(PLMCommandNumber(command)));
    });
    second.showWindow();
    second.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.window()));
    QCoreApplication::processEvents();
    // Falls back to the window itself if nothing in it has the focus yet, so the key always has a
    // target in the second window.
    QWidget *secondFocus = second.window()->focusWidget() ? second.window()->focusWidget() : second.window();
    key(secondFocus, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(secondLog.count(toggle), 1);
    EXPECT_FALSE(log.contains(toggle));
    // The second press switches the preview back, leaving the setting as it was found.
    key(secondFocus, Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier);
    second.window()->close();
}

TEST_F(PLMKeyRouterTest, LearningAShortcutTakesOnlyTheSettingsWindowsKeys)
{
    controller->handleCommand(PLMCommand::ShowSettings);
    auto *settings = controller->findChild<PLMSettingsWindowController *>();
    ASSERT_TRUE(settings);
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings->window()));
    settings->showSection(QStringLiteral("hotkeys"));
    log.clear(); // opening the window ran Settings itself
    // The table has one row for each editable command in this order, so the position in the list
    // is the row to learn.
    const int refresh = int(PLMKeymap::editableCommands().indexOf(PLMCommand::Refresh));
    QTableView *table = settings->hotkeyTable();
    ASSERT_TRUE(table);

    // Escape would otherwise close a window of this kind. While learning it just ends the
    // learning, and the window has to be visible afterwards.
    settings->hotkeys().beginLearningRow(refresh);
    key(table, Qt::Key_Escape);
    EXPECT_FALSE(settings->isLearning());
    EXPECT_TRUE(settings->window()->isVisible());

    settings->hotkeys().beginLearningRow(refresh);
    key(table, Qt::Key_F5);
    EXPECT_TRUE(log.isEmpty()) << log.join(u' ').toStdString();
    // F5 belongs to Copy: asked first, and Cancel keeps it there.
    QMessageBox *alert = PLMVisibleAlert();
    ASSERT_TRUE(alert);
    // The second button is Cancel. It ends the learning as well, and Refresh keeps the key it had.
    PLMAlertButtons(alert).value(1)->click();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_FALSE(settings->isLearning());
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), QStringList{QStringLiteral("Ctrl+R")});

    // The main window's keys are no shortcut to learn.
    settings->hotkeys().beginLearningRow(refresh);
    controller->commandWindow()->activateWindow();
    key(list, Qt::Key_F5);
    EXPECT_TRUE(log.contains(QStringLiteral("command:5"))) << log.join(u' ').toStdString();
    // The learning was still on while F5 went to the main window, so this shows that the row did
    // not take the key.
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), QStringList{QStringLiteral("Ctrl+R")});
    settings->window()->close();
    // Closing the window has to end the learning, or later keys would still be held for a row that
    // nobody sees.
    EXPECT_FALSE(settings->isLearning());
}
