// SPDX-License-Identifier: GPL-3.0-or-later
// The tool windows as a keyboard user meets them, through the application's
// key routing: F4 always opens an editor with the keys in its text, every
// tool window opens on its control, reaches each of its buttons by Tab and
// closes by Escape when idle, and Return or Escape in an open list only
// close the list.
#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/sidepreview/PLMMainWindowSidePreview.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestKeys.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMSidePreviewFindRow.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "viewers/PLMSidePreviewWidgets.h"
#include "viewers/PLMTextEditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSet>

#include <functional>

namespace {

using namespace std::chrono_literals;

class PLMToolWindowKeysRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("left/a.txt", "alpha\n").file("left/b.txt", "beta\n").folder("right");
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }
    void TearDown() override
    {
        while (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
            QCoreApplication::processEvents();
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window != controller->window() && window->isVisible()) {
                window->hide();
            }
        }
        PLMSettingsStore::sharedStore().setString(QStringLiteral("Internal Editor"),
                                                  QLatin1String(PLMSettingEditFilesWith));
        PLMAppWindowTest::TearDown();
    }

    // The main window active again, the keys in the left pane on `name`
    // alone (none: nothing selected).
    void backTo(const char *name)
    {
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        PLMPane *pane = controller->leftPane();
        ASSERT_TRUE(PLMWaitFor([pane] { return PLMAppTestListed(pane) && pane->items().size() >= 2; }));
        PLMTestDeselectAll(*pane);
        if (name) {
            PLMTestSelectMatching(*pane, QLatin1String(name));
        }
        pane->focus();
    }
    void press(const QString &shortcut)
    {
        const PLMTestKey pressed = PLMTestKeyFromShortcut(shortcut);
        QTest::keyClick(keyTarget(), Qt::Key(pressed.key), pressed.modifiers);
    }
    // A key as the X11 platform delivers it: the override to the focus and,
    // the override taken (a list wants Return and Escape), the press to the
    // focus of that moment, the list closed or not.
    void pressAsDelivered(Qt::Key pressed)
    {
        static quint64 stamp = 1'000'000;
        ++stamp;
        QKeyEvent override(QEvent::ShortcutOverride, pressed, Qt::NoModifier, 36, 0, 0);
        override.setTimestamp(stamp);
        QApplication::sendEvent(keyTarget(), &override);
        QKeyEvent press(QEvent::KeyPress, pressed, Qt::NoModifier, 36, 0, 0);
        press.setTimestamp(stamp);
        QApplication::sendEvent(keyTarget(), &press);
        QKeyEvent release(QEvent::KeyRelease, pressed, Qt::NoModifier, 36, 0, 0);
        release.setTimestamp(stamp + 1);
        QApplication::sendEvent(keyTarget(), &release);
    }
    // The window a key opened: the active one, once it is another.
    QWidget *openedWindow() const
    {
        QWidget *opened = nullptr;
        PLMWaitFor([&] {
            opened = QApplication::activeWindow();
            return opened && opened != controller->window() && opened->isVisible();
        });
        return opened != controller->window() ? opened : nullptr;
    }
    PLMInternalEditorWindowController *editor() const
    {
        for (const QPointer<PLMWindowController> &kept : controller->utilityWindows()) {
            if (auto *found = qobject_cast<PLMInternalEditorWindowController *>(kept.data());
                found && found->window()->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }
};

} // namespace

// Whatever "Edit files with" names, F4 edits: a choice that resolves to no
// application (a fresh desktop without a default for text, a program that is
// not installed, an entry that is gone) opens the program's own editor, with
// the keys in its text at the start, never an alert.
TEST_F(PLMToolWindowKeysRoadTest, F4AlwaysEditsWithTheKeysInTheText)
{
    const QString stored[] = {
        PLMAppCatalog::defaultEditorValue(),
        QStringLiteral("Sublime Text"),
        QStringLiteral("/nowhere/gone.desktop"),
    };
    for (const QString &value : stored) {
        SCOPED_TRACE(value.toStdString());
        tree.file("left/a.txt", "alpha\n");
        PLMSettingsStore::sharedStore().setString(value, QLatin1String(PLMSettingEditFilesWith));
        backTo("a.txt");
        press(QStringLiteral("F4"));
        ASSERT_TRUE(PLMWaitFor([this] { return editor() != nullptr; }));
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        PLMInternalEditorWindowController *opened = editor();
        ASSERT_TRUE(PLMWaitFor([opened] { return opened->isLoaded(); }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(opened->window()));
        ASSERT_TRUE(PLMWaitFor([opened] { return opened->textView()->hasFocus(); }));
        EXPECT_EQ(opened->textView()->textCursor().position(), 0);
        // Space types a space: it does not press Save.
        type(QStringLiteral("Z"));
        key(Qt::Key_Space);
        EXPECT_EQ(tree.read("left/a.txt"), QByteArray("alpha\n"));
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(PLMWaitFor([this] { return tree.read("left/a.txt") == QByteArray("Z alpha\n"); }))
            << tree.read("left/a.txt").toStdString();
        ASSERT_TRUE(PLMWaitFor([opened] { return !opened->isSaving() && !opened->isModified(); }));
        opened->window()->close();
    }
}

// The shared rules of the tool windows, each opened by its key: the right
// control has the keys, Tab reaches every button, Escape closes when idle.
TEST_F(PLMToolWindowKeysRoadTest, EveryToolWindowOpensOnItsControlTabsToEachButtonAndEscapeCloses)
{
    const auto named = [](const char *name) {
        return [name](const QWidget *focus) { return focus && focus->objectName() == QLatin1String(name); };
    };
    const auto ofType = [](const QMetaObject &type) {
        return [&type](const QWidget *focus) { return focus && focus->inherits(type.className()); };
    };
    struct Case {
        const char *name;
        const char *selected;
        QString shortcut;
        std::function<bool(const QWidget *)> focusAtOpen;
    };
    const Case cases[] = {
        {"File Hashes", "a.txt", QStringLiteral("Cmd+Shift+H"), ofType(PLMFileHashTableView::staticMetaObject)},
        {"Verify by Hash", "a.txt", QStringLiteral("Ctrl+Shift+V"), ofType(QLineEdit::staticMetaObject)},
        {"Batch Rename", "a.txt", QStringLiteral("Ctrl+Shift+F6"), ofType(QLineEdit::staticMetaObject)},
        {"Split File", "a.txt", QStringLiteral("Ctrl+Shift+S"), ofType(QLineEdit::staticMetaObject)},
        {"Compare & Sync", nullptr, QStringLiteral("Ctrl+Opt+S"), named("folderSyncTable")},
        {"Find", nullptr, QStringLiteral("Cmd+Shift+F"), ofType(QLineEdit::staticMetaObject)},
        {"Settings", nullptr, QStringLiteral("Cmd+,"), ofType(QListWidget::staticMetaObject)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backTo(c.selected);
        press(c.shortcut);
        QWidget *window = openedWindow();
        ASSERT_TRUE(window);
        // A window that starts work at once (the hashes) is idle first.
        ASSERT_TRUE(PLMWaitFor([window] {
            const auto *hashes
                = qobject_cast<PLMFileHashWindowController *>(PLMWindowController::controllerForWindow(window));
            return !hashes || !hashes->isCalculating();
        }));
        EXPECT_TRUE(c.focusAtOpen(QApplication::focusWidget()))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no focus");

        QSet<QWidget *> reached;
        for (int step = 0; step < 80; ++step) {
            reached.insert(QApplication::focusWidget());
            key(Qt::Key_Tab);
        }
        for (QPushButton *button : window->findChildren<QPushButton *>()) {
            if (!button->isVisibleTo(window) || !button->isEnabled() || button->text().isEmpty()) {
                continue;
            }
            // The buttons of one exclusive group (a mode switch) are one Tab
            // stop, as radio buttons are; the arrows move between them.
            const QButtonGroup *group = button->group();
            const bool groupReached
                = group && group->exclusive() && std::any_of(reached.begin(), reached.end(), [group](QWidget *widget) {
                      const auto *other = qobject_cast<QAbstractButton *>(widget);
                      return other && other->group() == group;
                  });
            EXPECT_TRUE(reached.contains(button) || groupReached) << button->text().toStdString();
        }
        ASSERT_EQ(QApplication::activeWindow(), window);
        key(Qt::Key_Escape);
        EXPECT_TRUE(PLMWaitFor([window] { return !window->isVisible(); }));
    }
}

// Return on an item of an open list chooses it and Escape closes the list;
// neither reaches the window or the sheet behind it.
TEST_F(PLMToolWindowKeysRoadTest, ReturnAndEscapeInAnOpenListOnlyCloseTheList)
{
    struct Case {
        const char *name;
        const char *selected;
        QString shortcut;
        std::function<QComboBox *(QWidget *)> list;
    };
    const auto firstList = [](QWidget *window) { return window->findChild<QComboBox *>(); };
    const Case cases[] = {
        {"New from Template", nullptr, QStringLiteral("Cmd+Opt+N"),
         [](QWidget *) { return PLMVisibleAlert()->findChild<QComboBox *>(QStringLiteral("templateChooser")); }},
        {"Settings", nullptr, QStringLiteral("Cmd+,"),
         [](QWidget *window) { return window->findChild<QComboBox *>(QLatin1String(PLMSettingViewFilesWith)); }},
        {"File Hashes", "a.txt", QStringLiteral("Cmd+Shift+H"), firstList},
        {"Compare & Sync", nullptr, QStringLiteral("Ctrl+Opt+S"), firstList},
    };
    const QStringList before = QDir(tree.path("left")).entryList(QDir::Files);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backTo(c.selected);
        press(c.shortcut);
        QWidget *window = openedWindow();
        ASSERT_TRUE(window);
        QComboBox *list = c.list(window);
        ASSERT_TRUE(list);
        ASSERT_GE(list->count(), 2);
        list->setCurrentIndex(0);
        list->setFocus();
        ASSERT_TRUE(PLMWaitFor([list] { return list->hasFocus(); }));

        const QPointer<QWidget> shown(window);
        // Return chooses the second item; Escape then keeps it.
        for (const Qt::Key closing : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(closing == Qt::Key_Return ? "Return" : "Escape");
            key(Qt::Key_Down, Qt::AltModifier);
            ASSERT_TRUE(PLMWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
            key(Qt::Key_Down);
            pressAsDelivered(closing);
            EXPECT_TRUE(PLMWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
            ASSERT_TRUE(shown && shown->isVisible());
            EXPECT_EQ(list->currentIndex(), 1);
        }
        EXPECT_EQ(QDir(tree.path("left")).entryList(QDir::Files), before) << "nothing was created";

        if (QMessageBox *sheet = PLMVisibleAlert()) {
            sheet->done(0);
        }
        if (shown) {
            shown->hide();
        }
    }
    PLMSettingsStore::sharedStore().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
}

// The side preview through the application's key routing, where every key
// comes with the modifiers pressed before it: Shift+Tab from the list enters
// it, Ctrl+F finds in it, Escape leaves it.
TEST_F(PLMToolWindowKeysRoadTest, ShiftTabEntersTheSidePreviewAndEscapeLeaves)
{
    backTo("a.txt");
    press(QStringLiteral("Shift+F3"));
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*controller)->panel();
    ASSERT_TRUE(PLMWaitFor([panel] { return panel->pages()->isTextVisible(); }));
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor([panel] { return panel->pages()->textView()->hasFocus(); }));
    key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor([panel] { return panel->find()->field()->hasFocus(); }));
    key(Qt::Key_Escape);
    panel->pages()->textView()->setFocus();
    key(Qt::Key_Escape);
    EXPECT_TRUE(PLMWaitFor([this] {
        return controller->leftPane()->view()->isAncestorOf(QApplication::focusWidget())
            || controller->leftPane()->view() == QApplication::focusWidget();
    }));
    press(QStringLiteral("Shift+F3"));
}
