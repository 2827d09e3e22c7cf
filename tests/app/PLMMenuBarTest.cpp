// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMenuBar.h"
#include "app/PLMApplicationCommands.h"

#include "app/AppDelegate.h"
#include "core/PLMProductLinks.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "host/PLMCommandRegistry.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/app/PLMTestMenus.h"
#include "ui/PLMMenuItems.h"
#include "window/PLMMainWindowController.h"

#include <QFile>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Searches depth-first and returns the first match in menu order, or null. Only the text before
// the first tab is compared, because an item that merely shows a key carries it after a tab:
// "Copy\tCtrl+C" is found as "Copy". The text is compared as stored, so a literal ampersand has to
// be written as "&&" in the title passed in.
QAction *findItem(QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->text().section(u'\t', 0, 0) == title) {
            return item;
        }
        // An item is compared before its submenu is entered, so a submenu's own title finds the
        // item that opens it.
        if (item->menu()) {
            if (QAction *found = findItem(item->menu(), title)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Menus are searched in bar order, so a title used in two of them gives the item of the earlier
// menu. The top-level menu titles themselves are not compared; findMenu does that.
QAction *findItem(const PLMMenuBar &bar, const QString &title)
{
    for (QMenu *menu : bar.menus()) {
        if (QAction *found = findItem(menu, title)) {
            return found;
        }
    }
    return nullptr;
}

// Looks at the top-level menus only; a nested menu is reached through findItem and the item's
// menu().
QMenu *findMenu(const PLMMenuBar &bar, const QString &title)
{
    for (QMenu *menu : bar.menus()) {
        if (menu->title() == title) {
            return menu;
        }
    }
    return nullptr;
}

} // namespace

// Every item runs a command the registry holds.
TEST(PLMMenuBarTest, EveryItemRunsARegisteredCommand)
{
    PLMMenuBar bar({});
    // The lower bound keeps the loop from passing with nothing to check if the bar came up empty
    // or nearly so.
    ASSERT_GT(bar.itemCommands().size(), 150);
    for (const PLMCommand command : bar.itemCommands()) {
        EXPECT_NE(PLMCommandRegistry::row(command), nullptr) << PLMCommandNumber(command);
    }
}

// A command has one main item, the one actionForCommand returns, which owns the shortcut. Items
// with another word for the same command have no shortcut and only show the key as text, so one
// key is not claimed by two actions. "Copy to Clipboard" owns Ctrl+C, while "Copy" has an empty
// shortcut and shows "Ctrl+C" after the tab.
TEST(PLMMenuBarTest, KeysInLinuxNamesAndOneItemPerCommand)
{
    PLMMenuBar bar({});
    const struct {
        const char *title;
        const char *shortcut; // owned key, or "" when only shown
        const char *shown;
    } cases[] = {
        {"Find Files…", "Ctrl+Shift+F", ""},
        {"Toggle", "", ""},
        {"Preview Pane", "Shift+F3", ""},
        {"Hide Toolbar", "", ""},
        // Another word for a command in one place shows the command's key.
        {"Copy", "", "Ctrl+C"},
        {"Copy to Clipboard", "Ctrl+C", ""},
        {"Settings...", "Ctrl+,", ""},
        {"Settings", "", "Ctrl+,"},
        {"Refresh", "Meta+R", ""},
        {"Reload", "", "Meta+R"},
        {"Make Symlink", "Ctrl+L", ""},
        {"Counterclockwise 90°", "", ""},
        {"Select Group", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        QAction *item = findItem(bar, QString::fromUtf8(c.title));
        if (!item) {
            continue;
        }
        EXPECT_EQ(item->shortcut().toString(QKeySequence::NativeText), QLatin1String(c.shortcut));
        // section(…, 1) takes everything after the first tab and is empty when the text has no
        // tab, which matches the rows with an empty shown key.
        EXPECT_EQ(item->text().section(u'\t', 1), QLatin1String(c.shown));
    }
    // Every menu that offers a command adds the same item; its label and key
    // are the registry's.
    const QStringList places{"Cut", "Copy", "Paste", "Reload", "Settings", "Manage Templates…"};
    int shared = 0;
    for (QAction *item : PLMAllMenuItems(bar.menus())) {
        const PLMCommand command = PLMMenuBar::commandOfItem(item);
        // Items with data stand for an entry of a store, such as the quick action "q1" in the
        // submenu test, so their titles and keys come from that entry and can't be compared with
        // the registry's.
        if (command == PLMCommand::None || item->data().isValid()) {
            continue;
        }
        SCOPED_TRACE(item->text().toStdString());
        // Compares pointers, not titles: anything other than the command's main item has to be one
        // of the listed exceptions.
        if (item != bar.actionForCommand(command)) {
            // Another word in one place, showing the command's key.
            EXPECT_TRUE(places.contains(item->text().section(u'\t', 0, 0)));
            EXPECT_EQ(item->text().section(u'\t', 1),
                      bar.actionForCommand(command)->shortcut().toString(QKeySequence::NativeText));
            continue;
        }
        EXPECT_EQ(item->text(), PLMMenuTitle(PLMCommandRegistry::label(command)));
        // value(0) takes the command's first key and gives a default value for an empty list
        // instead of reading out of range.
        EXPECT_EQ(item->shortcut(), PLMKeySequenceForShortcutString(PLMCommandRegistry::keys(command).value(0)));
        // An action lists each widget it was added to, so more than one means the same item sits
        // in several menus. The count proves that sharing really happens.
        shared += item->associatedObjects().size() > 1 ? 1 : 0;
    }
    EXPECT_GT(shared, 0); // Manage Quick Actions…, the clipboard items …
    // Stored names map to Linux ones: Cmd becomes Ctrl, Opt becomes Alt and Ctrl becomes Meta.
    // Modifier order in the input doesn't matter, so "Opt+Cmd+T" gives the same text as
    // "Cmd+Opt+T".
    EXPECT_EQ(PLMKeyText(QStringLiteral("Cmd+Opt+T")), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("Opt+Cmd+T")), QStringLiteral("Ctrl+Alt+T"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("Ctrl+Shift+Tab")), QStringLiteral("Meta+Shift+Tab"));
    // A plus sign can be the separator or the key itself. "Num+" is the keypad's plus and becomes
    // "Num++", while in "Shift++" the first plus separates and the second is the key.
    EXPECT_EQ(PLMKeyText(QStringLiteral("Num+")), QStringLiteral("Num++"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("Num-")), QStringLiteral("Num+-"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("Shift++")), QStringLiteral("Shift++"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("F11")), QStringLiteral("F11"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("ForwardDelete")), QStringLiteral("Del"));
    EXPECT_EQ(PLMKeyText(QStringLiteral("Tab")), QStringLiteral("Tab"));
    // Keys menus leave to the key routing get no menu key, only a name.
    EXPECT_TRUE(PLMKeySequenceForShortcutString(QStringLiteral("F11")).isEmpty());
    EXPECT_TRUE(PLMKeySequenceForShortcutString(QStringLiteral("Escape")).isEmpty());
    // "&" stays text instead of marking a mnemonic.
    EXPECT_NE(findItem(bar, QStringLiteral("Compare && Sync folders")), nullptr);
}

// menuNeedsUpdate refills a submenu from what its store holds at that moment, so each change to a
// store is followed by another call before the rows are read. The stores are shared by the whole
// process, so the test has to put them back after use.
TEST(PLMMenuBarTest, DynamicSubmenusFollowTheirStores)
{
    PLMMenuBar bar({});
    QMenu *quick = bar.quickActionsCommandsMenu();
    bar.menuNeedsUpdate(quick);
    ASSERT_EQ(quick->actions().size(), 3);
    EXPECT_EQ(quick->actions().at(0)->text(), QStringLiteral("No actions chosen for this menu"));
    EXPECT_FALSE(quick->actions().at(0)->isEnabled());

    PLMQuickAction shown;
    shown.identifier = QStringLiteral("q1");
    shown.name = QStringLiteral("Zip it");
    shown.target = QStringLiteral("zip");
    shown.symbolName = QStringLiteral("bolt");
    shown.shortcut = QStringLiteral("Cmd+Opt+Z");
    shown.showsInCommandsMenu = true;
    // showsInCommandsMenu keeps its default here, which leaves this action out of the submenu.
    PLMQuickAction hidden;
    hidden.identifier = QStringLiteral("q2");
    hidden.name = QStringLiteral("Hidden");
    hidden.target = QStringLiteral("zip");
    PLMQuickActionStore::sharedStore().replaceActions({shown, hidden});
    bar.menuNeedsUpdate(quick);
    // Still three rows: the shown action takes the place of the disabled placeholder, and the
    // hidden one adds nothing.
    ASSERT_EQ(quick->actions().size(), 3);
    EXPECT_EQ(quick->actions().at(0)->text(), QStringLiteral("Zip it"));
    // The row carries the action's identifier as data, so it can be told apart even if two actions
    // share a name.
    EXPECT_EQ(quick->actions().at(0)->data(), QStringLiteral("q1"));
    EXPECT_EQ(quick->actions().at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+Z")));
    // Only shown: the window's own shortcut runs the action.
    EXPECT_EQ(quick->actions().at(0)->shortcutContext(), Qt::WidgetShortcut);
    PLMQuickActionStore::sharedStore().replaceActions({});

    QMenu *templates = bar.templatesFileMenu();
    // The built-ins are listed after the chooser.
    bar.menuNeedsUpdate(templates);
    // An empty store gives 3 rows and a single template 5, as checked below, so one row comes
    // along with the first template. By the same count, 11 rows fit seven built-ins: 3 + 1 + 7.
    ASSERT_EQ(templates->actions().size(), 11);
    EXPECT_EQ(templates->actions().at(2)->text(), QStringLiteral("Plain Text"));
    EXPECT_EQ(templates->actions().at(2)->data(), QStringLiteral("builtin.text"));
    // An empty list removes the built-ins too, leaving the chooser first and the manage item last.
    PLMNewFileTemplateStore::sharedStore().replaceTemplates({});
    bar.menuNeedsUpdate(templates);
    ASSERT_EQ(templates->actions().size(), 3);
    EXPECT_EQ(templates->actions().at(0)->text(), QStringLiteral("Choose Template…"));
    EXPECT_EQ(templates->actions().at(2)->text(), QStringLiteral("Manage Templates…"));
    // A template without a key of its own takes none of its command's.
    PLMNewFileTemplateStore::sharedStore().replaceTemplates(
        {{QStringLiteral("Note"), QStringLiteral("t1"), {}, QString(), true}});
    bar.menuNeedsUpdate(templates);
    ASSERT_EQ(templates->actions().size(), 5);
    EXPECT_EQ(templates->actions().at(2)->text(), QStringLiteral("Note"));
    EXPECT_TRUE(templates->actions().at(2)->shortcut().isEmpty());
    // Without this, later tests in the same process would find only "Note" in the shared store.
    PLMNewFileTemplateStore::sharedStore().reloadForTesting();

    // The caller owns the returned menu, so the pointer is held here to delete it at the end of
    // the test.
    std::unique_ptr<QMenu> dock(bar.dockMenu());
    ASSERT_EQ(dock->actions().size(), 3);
    EXPECT_EQ(dock->actions().at(1)->text(), QStringLiteral("Command Palette…"));
}

// Follows a menu item all the way: triggering it goes through the delegate's commands to the
// window controller, which reports what it performed through commandPerformed.
TEST(PLMMenuBarTest, ItemsReachTheFrontmostMainWindow)
{
    AppDelegate delegate;
    PLMTestApplication::instance()->setDelegate(&delegate);
    delegate.commands()->installMenu();
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    controller->showWindow();
    QList<PLMCommand> commands;
    QObject::connect(controller, &PLMMainWindowController::commandPerformed,
                     [&commands](PLMCommand command) { commands.append(command); });
    findItem(*delegate.commands()->menuBar(), QStringLiteral("Show Hidden Files"))->trigger();
    findItem(*delegate.commands()->menuBar(), QStringLiteral("Copy to target pane"))->trigger();
    // The list is compared without running an event loop, so both commands must have been
    // performed, in order, by the time trigger() returns.
    EXPECT_EQ(commands, (QList<PLMCommand>{PLMCommand::ToggleHidden, PLMCommand::Copy}));
    // A number that stands for no command is refused with false.
    EXPECT_FALSE(delegate.commands()->performCommand(PLMCommand(4242)));
    controller->window()->hide();
    // The delegate is a local object, so the application must let go of it before it is destroyed.
    PLMTestApplication::instance()->setDelegate(nullptr);
}

// Opening a menu applies every part of the validation, not only the enabled
// state; a key an item only shows stays after a new title.
TEST(PLMMenuBarTest, OpeningAMenuAppliesValidatedTitlesAndCheckMarks)
{
    bool hiddenShown = true;
    int snapshots = 0;
    PLMMenuBar::Hooks hooks;
    // Validation has two stages. The outer function runs once per opening and captures the state;
    // the function it returns then answers for the single items. Both locals are captured by
    // reference, so they are declared before the bar and outlive it.
    hooks.validator = [&hiddenShown, &snapshots](bool) -> PLMMenuBar::Validator {
        ++snapshots;
        // The state is copied into the inner function, so all items of one opening are judged by
        // the same value even if hiddenShown changes meanwhile.
        return [shown = hiddenShown](PLMCommand command, const QVariant &) {
            PLMMenuItemValidation validation;
            if (command == PLMCommand::Refresh) {
                // The single ampersand is deliberate: the item has to show it doubled, or Qt would
                // take it for a mnemonic.
                validation.title = QStringLiteral("Reload & Rescan");
            } else if (command == PLMCommand::ToggleHidden) {
                validation.checked = shown;
            } else if (command == PLMCommand::ToggleStatusBar) {
                validation.enabled = false;
            }
            return validation;
        };
    };
    PLMMenuBar bar(std::move(hooks));
    QMenu *view = findMenu(bar, QStringLiteral("View"));
    ASSERT_NE(view, nullptr);
    QAction *reload = findItem(bar, QStringLiteral("Reload"));
    QAction *hidden = findItem(bar, QStringLiteral("Show Hidden Files"));
    ASSERT_NE(reload, nullptr);
    ASSERT_NE(hidden, nullptr);
    // Read before the first opening, because validation replaces the text. The key has to be there
    // already, or the later comparisons would prove nothing about keeping it.
    const QString shownKey = reload->text().section(u'\t', 1);
    ASSERT_FALSE(shownKey.isEmpty());

    // A real menu emits this signal just before it appears, so emitting it runs the same update
    // without putting a popup on screen.
    Q_EMIT view->aboutToShow();
    EXPECT_EQ(snapshots, 1); // one snapshot of the window per opening
    EXPECT_EQ(reload->text(), QStringLiteral("Reload && Rescan\t") + shownKey);
    EXPECT_TRUE(hidden->isCheckable());
    EXPECT_TRUE(hidden->isChecked());
    EXPECT_TRUE(hidden->isEnabled());

    // A second opening shows that the state is asked for again rather than remembered, and that
    // the key is not appended twice to the new title.
    hiddenShown = false;
    Q_EMIT view->aboutToShow();
    EXPECT_FALSE(hidden->isChecked());
    EXPECT_EQ(reload->text(), QStringLiteral("Reload && Rescan\t") + shownKey);
    // Items of a submenu wait for that submenu to open.
    QAction *statusBar = findItem(bar, QStringLiteral("Status Bar"));
    QAction *interface = findItem(bar, QStringLiteral("Interface"));
    ASSERT_NE(statusBar, nullptr);
    ASSERT_TRUE(interface && interface->menu());
    // The validator disables ToggleStatusBar, yet the item is still enabled after two openings of
    // View, since neither reached into the submenu.
    EXPECT_TRUE(statusBar->isEnabled());
    Q_EMIT interface->menu()->aboutToShow();
    EXPECT_FALSE(statusBar->isEnabled());
}

// The window's own answers reach the items: a toggled title with its check
// mark, and the view mode's check marks.
TEST(PLMMenuBarTest, MenusShowTheFrontmostWindowsState)
{
    AppDelegate delegate;
    PLMTestApplication::instance()->setDelegate(&delegate);
    delegate.commands()->installMenu();
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    controller->showWindow();
    const PLMMenuBar &bar = *delegate.commands()->menuBar();
    // Looked up before any menu opens: the first opening changes "Pin / Unpin Tab" to "Pin Tab" or
    // "Unpin Tab", and a later search for the old title would fail. The pointer stays good because
    // the item is retitled in place.
    QAction *pin = findItem(bar, QStringLiteral("Pin / Unpin Tab"));
    QAction *full = findItem(bar, QStringLiteral("Full"));
    QAction *brief = findItem(bar, QStringLiteral("Brief"));
    ASSERT_TRUE(pin && full && brief);

    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned);
        // Toggles only when the tab isn't yet in the wanted state, so the loop works whatever
        // state the window starts in.
        if (controller->activePane()->tabs().isCurrentTabPinned() != pinned) {
            controller->activePane()->tabs().togglePinCurrentTab();
        }
        Q_EMIT findMenu(bar, QStringLiteral("Commands"))->aboutToShow();
        EXPECT_EQ(pin->text().section(u'\t', 0, 0), pinned ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab"));
        EXPECT_EQ(pin->isChecked(), pinned);
    }
    Q_EMIT findMenu(bar, QStringLiteral("View"))->aboutToShow();
    // Nothing here picks a view mode, so this also expects a new window to start in Full.
    EXPECT_TRUE(full->isChecked());
    EXPECT_TRUE(brief->isCheckable());
    EXPECT_FALSE(brief->isChecked());
    controller->window()->hide();
    PLMTestApplication::instance()->setDelegate(nullptr);
}

TEST(PLMMenuBarTest, FeedbackItemOnlyWithAConfiguredPage)
{
    PLMMenuBar bar({});
    // A hidden item is still among its menu's actions, so the search finds it whether or not a
    // page is configured.
    QAction *feedback = findItem(bar, QStringLiteral("✉️ Request a Feature or Report a Bug"));
    ASSERT_NE(feedback, nullptr);
    // The test build configures no page: the item must not lead anywhere.
    EXPECT_EQ(feedback->isVisible(), !PLMFeedbackPageURL().isEmpty());
    EXPECT_TRUE(PLMFeedbackPageURL().isEmpty() || PLMFeedbackPageURL().startsWith(PLMProductURL()));
}

namespace {

// One line per item: indent, title, shown key, and what else a person sees.
void dumpMenu(const QMenu *menu, int depth, QString &out)
{
    for (const QAction *item : menu->actions()) {
        out += QString(depth * 2, u' ');
        if (item->isSeparator()) {
            out += QStringLiteral("----\n");
            continue;
        }
        // The text still contains its tab and shown key, so owned and merely shown keys stay
        // distinguishable. PortableText keeps the stored file independent of platform and
        // language.
        out += item->text() + QStringLiteral(" | ") + item->shortcut().toString(QKeySequence::PortableText);
        // Only departures from a plain item are written. At depth 1, a checked item titled "X"
        // without a key becomes "  X |  | checkable | checked".
        out += item->isEnabled() ? QString() : QStringLiteral(" | disabled");
        out += item->isCheckable() ? QStringLiteral(" | checkable") : QString();
        out += item->isChecked() ? QStringLiteral(" | checked") : QString();
        out += item->isVisible() ? QString() : QStringLiteral(" | hidden");
        out += item->icon().isNull() ? QString() : QStringLiteral(" | icon");
        out += u'\n';
        // A submenu's items follow directly below the line of the item that opens it, indented by
        // two more spaces.
        if (item->menu()) {
            dumpMenu(item->menu(), depth + 1, out);
        }
    }
}

// Menu titles start at the margin and their items at depth 1, in bar order.
QString dumpBar(const PLMMenuBar &bar)
{
    QString out;
    for (const QMenu *menu : bar.menus()) {
        out += menu->title() + u'\n';
        dumpMenu(menu, 1, out);
    }
    return out;
}

// The path is set at compile time. A file that can't be opened reads as empty, so the layout test
// then fails with the whole layout as the difference.
QString expectedLayout()
{
    QFile file(QStringLiteral(PLM_MENU_LAYOUT_FILE));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The whole bar, item by item, as a person sees it: a change to how menus are
// put together must not move, drop or retitle an item. After a deliberate
// change, PLM_WRITE_MENU_LAYOUT=1 stores the new layout.
TEST(PLMMenuBarTest, LayoutStaysAsStored)
{
    AppDelegate delegate;
    PLMTestApplication::instance()->setDelegate(&delegate);
    delegate.commands()->installMenu();
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    // Dumps a bar without hooks first, then the installed one while a window controller exists. No
    // menu is opened here, so neither dump sends aboutToShow.
    const QString actual = QStringLiteral("without a window\n") + dumpBar(PLMMenuBar({}))
        + QStringLiteral("with a window\n") + dumpBar(*delegate.commands()->menuBar());
    // EXPECT rather than ASSERT lets the test go on to the rewrite below after a mismatch. The run
    // that stores a new layout therefore still fails, and the next one compares against the new
    // file.
    EXPECT_EQ(expectedLayout().toStdString(), actual.toStdString());
    if (actual != expectedLayout() && qEnvironmentVariableIsSet("PLM_WRITE_MENU_LAYOUT")) {
        QFile file(QStringLiteral(PLM_MENU_LAYOUT_FILE));
        // WriteOnly empties the old file first, so nothing of a longer earlier layout is left
        // behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(actual.toUtf8());
    }
    controller->window()->hide();
    PLMTestApplication::instance()->setDelegate(nullptr);
}
