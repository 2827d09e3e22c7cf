// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMAlert.h"

#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Sends key events to message boxes built by PLMAlert and checks which button is pressed or gains
// focus. makeAlert builds a box, takes its button list and cuts the dialog's own click handling,
// so presses are logged by index while the box stays open. Tests then call showAndSettle before
// sending keys, because the results depend on which widget has focus. press delivers a key and
// reports whether it was accepted, and focusedIndex turns the focus widget back into a button
// index.
struct Alert {
    std::unique_ptr<QMessageBox> box;
    QList<QAbstractButton *> buttons;
    QList<int> pressed;
};

Alert makeAlert(const QStringList &titles, QWidget *parent = nullptr)
{
    Alert alert;
    alert.box.reset(PLMAlert(QStringLiteral("Message"), QString(), parent));
    PLMConfigureAlertButtons(alert.box.get(), titles);
    alert.buttons = PLMAlertButtons(alert.box.get());
    // Count presses without letting the alert close.
    QObject::disconnect(alert.box->findChild<QDialogButtonBox *>(), nullptr, alert.box.get(), nullptr);
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QObject::connect(alert.buttons.at(i), &QAbstractButton::clicked,
                         [&pressed = alert.pressed, i] { pressed.append(i); });
    }
    return alert;
}

// Returns void because ASSERT_TRUE needs that. A timeout ends this helper but not the calling
// test, which goes on to its own checks.
void showAndSettle(QMessageBox *box)
{
    box->show();
    box->activateWindow();
    ASSERT_TRUE(PLMWaitFor([box] { return box->isVisible() && box->focusWidget(); }));
}

// A QKeyEvent starts out accepted, so true means that no handler left it ignored, not that a
// button was pressed. sendEvent delivers synchronously, so the effects can be checked as soon as
// this returns.
bool press(QWidget *receiver, int key, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(receiver, &event);
    return event.isAccepted();
}

// Gives -1 when focus is on something other than a button: the cast then yields null, which is not
// in the list.
int focusedIndex(const Alert &alert)
{
    return int(alert.buttons.indexOf(qobject_cast<QAbstractButton *>(alert.box->focusWidget())));
}

} // namespace

TEST(PLMAlertTest, KeysChosenByPositionAndVerb)
{
    // Position outranks wording: "Cancel" gets Return at 0 but Escape at 1. Elsewhere a verb picks
    // the letter, so "Start Sync & Delete" gives "d" although it begins with "Start", and case
    // does not matter.
    const struct {
        const char *title;
        int position;
        const char *key;
    } cases[] = {
        {"Cancel", 0, "\r"},
        {"Continue", 0, "\r"},
        {"Cancel", 1, "\x1b"},
        {"Move to trash", 1, "t"},
        {"Start Sync & Delete", 2, "d"},
        {"Create and Move", 1, "c"},
        {"Delete Permanently", 1, "d"},
        {"Remove All", 1, "m"},
        {"Keep Both", 1, ""},
        {"Cancel task", 3, "\x1b"},
        {"TERMINATE", 1, "t"},
        {"Rename", 2, "r"},
        {"Select", 1, "s"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMAlertKeyEquivalentForTitle(QString::fromUtf8(c.title), c.position), QLatin1String(c.key))
            << c.title;
    }
}

TEST(PLMAlertTest, ReturnEscapeAndLetters)
{
    // "Remove All" would answer "m" by the verb rule ("move"); "Keep Both"
    // has no verb and loses any key it had.
    Alert alert = makeAlert({QStringLiteral("Remove Selected"), QStringLiteral("Keep Both"), QStringLiteral("Cancel")});
    // Plants a leftover key that the next call has to clear.
    alert.buttons.at(1)->setShortcut(QKeySequence(QStringLiteral("r")));
    // With no titles given, the call works on the buttons that the alert already has.
    PLMConfigureAlertButtons(alert.box.get(), {});
    EXPECT_TRUE(alert.buttons.at(1)->shortcut().isEmpty());
    showAndSettle(alert.box.get());

    press(alert.box->focusWidget(), Qt::Key_Return);
    press(alert.box->focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(alert.pressed, (QList<int>{0, 2}));

    Alert trash = makeAlert({QStringLiteral("Continue"), QStringLiteral("Move to trash")});
    EXPECT_EQ(trash.buttons.at(1)->shortcut(), QKeySequence(QStringLiteral("t")));
}

// The dialog would pick a lone button for Escape; only "cancel" titles answer it.
TEST(PLMAlertTest, ALoneButtonTakesReturnNotEscape)
{
    Alert alert = makeAlert({QStringLiteral("Cancel")});
    showAndSettle(alert.box.get());
    // Escape is accepted yet presses nothing, so it is swallowed and the box stays open.
    EXPECT_TRUE(press(alert.box->focusWidget(), Qt::Key_Escape));
    EXPECT_TRUE(alert.pressed.isEmpty());
    EXPECT_TRUE(alert.box->isVisible());
    press(alert.box->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(alert.pressed, QList<int>{0});
}

TEST(PLMAlertTest, TabAndArrowsMoveFocusAndWrap)
{
    // Focus starts on button 0 of three, so Left from there wraps to 2. Shift with Tab is tried
    // both as Key_Backtab and as Key_Tab carrying the Shift flag.
    const struct {
        const char *name;
        int from; // -1: as shown
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } cases[] = {
        {"Tab", -1, Qt::Key_Tab, {}, 1},
        {"Shift+Tab", -1, Qt::Key_Backtab, Qt::ShiftModifier, 2},
        {"Tab with Shift flag", -1, Qt::Key_Tab, Qt::ShiftModifier, 2},
        {"Right", -1, Qt::Key_Right, {}, 1},
        {"Left", -1, Qt::Key_Left, {}, 2},
        {"Tab wraps", 2, Qt::Key_Tab, {}, 0},
        {"Left wraps", 0, Qt::Key_Left, {}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert = makeAlert({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        showAndSettle(alert.box.get());
        EXPECT_EQ(focusedIndex(alert), 0);
        if (c.from >= 0) {
            alert.buttons.at(c.from)->setFocus();
        }
        EXPECT_TRUE(press(alert.box->focusWidget(), c.key, c.modifiers));
        EXPECT_EQ(focusedIndex(alert), c.expected);
        // Return follows the focus here: after Tab has moved to button 1, it presses 1 and not the
        // first button.
        press(alert.box->focusWidget(), Qt::Key_Return);
        EXPECT_EQ(alert.pressed, QList<int>{c.expected});
    }
}

TEST(PLMAlertTest, ReturnPressesTheFirstEnabledButton)
{
    Alert alert = makeAlert({QStringLiteral("One"), QStringLiteral("Two")});
    alert.buttons.at(0)->setEnabled(false);
    showAndSettle(alert.box.get());
    // Sent to the box itself rather than to its focus widget. Button 0 is disabled, so the press
    // lands on 1.
    press(alert.box.get(), Qt::Key_Return);
    EXPECT_EQ(alert.pressed, QList<int>{1});
}

TEST(PLMAlertTest, AnEditableFieldKeepsItsKeys)
{
    Alert alert = makeAlert({QStringLiteral("OK"), QStringLiteral("Cancel")});
    auto *field = new QLineEdit;
    // The cast relies on QMessageBox using a grid layout. Adding the field makes it a child of the
    // box, which then deletes it; a column span of -1 stretches it to the right edge.
    static_cast<QGridLayout *>(alert.box->layout())->addWidget(field, 10, 0, 1, -1);
    alert.box->show();
    field->setFocus();
    // The condition cannot become true, so this uses up the whole 100 ms, time in which a late
    // focus change would show up in the next check.
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(alert.box->focusWidget(), field);
    EXPECT_TRUE(press(field, Qt::Key_Right));
    EXPECT_EQ(alert.box->focusWidget(), field);
    EXPECT_TRUE(alert.pressed.isEmpty());
}

TEST(PLMAlertTest, ASheetTakesTheKeysOfItsParentWindow)
{
    QMainWindow window;
    window.show();
    Alert alert = makeAlert({QStringLiteral("Delete"), QStringLiteral("Cancel")}, &window);
    alert.box->setWindowModality(Qt::WindowModal);
    showAndSettle(alert.box.get());
    // The key goes to the parent window, yet focus moves inside the alert from button 0 to 1.
    EXPECT_TRUE(press(&window, Qt::Key_Tab));
    EXPECT_EQ(focusedIndex(alert), 1);

    alert.box->setWindowModality(Qt::ApplicationModal);
    // setParent hides the widget, so show has to be called again. That also lets the new modality
    // take effect, which Qt applies only when a window is shown anew.
    alert.box->setParent(nullptr, Qt::Dialog);
    alert.box->show();
    QApplication::setActiveWindow(&window);
    // Read after the second show, which may itself move focus, so the comparison covers the Tab
    // key alone.
    const int before = focusedIndex(alert);
    press(&window, Qt::Key_Tab);
    EXPECT_EQ(focusedIndex(alert), before);
}
