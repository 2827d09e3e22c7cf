// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMTextDiffServices.h"
#include "features/textcompare/PLMTextDiffWindowController.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMTextEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Side = PLMTextDiffSide;

// A window's visible child of a kind (a sheet alert, a file panel), once it
// shows; null when none does.
template<typename T>
T *waitForChild(QWidget *window)
{
    T *found = nullptr;
    // The wait's own result is not used: on a timeout found stays null, which is what callers
    // test. Hidden children are passed over, as a dialog already closed can still be a child of
    // the window. If several are visible, the last one listed wins.
    PLMWaitFor([&] {
        for (T *child : window->findChildren<T *>()) {
            if (child->isVisible()) {
                found = child;
            }
        }
        return found != nullptr;
    });
    return found;
}

QMessageBox *waitForAlert(QWidget *window)
{
    return waitForChild<QMessageBox>(window);
}

QFileDialog *waitForPanel(QWidget *window)
{
    return waitForChild<QFileDialog>(window);
}

// Finds the button by its exact text, so a title must match down to the curly apostrophe in "Don’t
// Save". It returns right after the click, which may close the alert whose buttons are being
// walked. A title that is not there is recorded as a failure of the test.
void press(QMessageBox *alert, const QString &title)
{
    for (QAbstractButton *button : PLMAlertButtons(alert)) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

class PLMTextDiffWindowTest : public ::testing::Test
{
protected:
    // An empty name gives an empty URL, which opens that side without a file. It returns only
    // after the first comparison has settled, so tests start from a known status and change list.
    // The checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a
    // value.
    std::unique_ptr<PLMTextDiffWindowController> open(const QString &left, const QString &right)
    {
        auto controller = std::make_unique<PLMTextDiffWindowController>(
            left.isEmpty() ? QUrl() : QUrl::fromLocalFile(tree.path(left)),
            right.isEmpty() ? QUrl() : QUrl::fromLocalFile(tree.path(right)));
        controller->showWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        EXPECT_TRUE(settle(*controller));
        return controller;
    }

    // Waits for the loads and the comparison after them.
    static bool settle(PLMTextDiffWindowController &controller)
    {
        // Both halves are needed: a window can be idle without having a result. Calling this
        // straight after an edit relies on the controller counting as comparing, or having dropped
        // its result, by the time the edit returns.
        return PLMWaitFor([&] { return !controller.isComparing() && controller.diffResult(); }, 10s);
    }

    // Sends real key events to the focused editor instead of calling the controller, so the
    // shortcuts are tested along with what they do.
    static void key(PLMTextDiffWindowController &controller, Side side, int key, Qt::KeyboardModifiers modifiers = {})
    {
        PLMTextEditor *editor = controller.document(side).textView;
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key(key), modifiers);
    }

    // gtest builds a new fixture for each test, so each starts with an empty tree. Controllers are
    // locals of the test body and are gone before the tree is removed.
    PLMTestTree tree;
};

TEST_F(PLMTextDiffWindowTest, StepApplyUndoAndSaveKeepTheFileEndings)
{
    tree.file("a.txt", "one\r\ntwo\r\nthree\r\nfour\r\n").file("b.txt", "one\r\nTWO\r\nthree\r\n4\r\n");
    auto controller = open(u"a.txt"_qs, u"b.txt"_qs);
    EXPECT_EQ(controller->statusText(), u"2 changed  •  0 added  •  0 removed"_qs);
    // "[*]" is Qt's placeholder for the modified marker; windowTitle() returns it unexpanded.
    EXPECT_EQ(controller->window()->windowTitle(), u"Text Diff[*]"_qs);
    EXPECT_EQ(controller->rightDocument().titleLabel->text(), u"Right: b.txt"_qs);
    EXPECT_TRUE(controller->nextButton()->isEnabled());
    // Positions count from 0 while the status text counts from 1, so position 1 reads as
    // "Difference 2 of 2".
    EXPECT_EQ(controller->currentChangePosition(), 0);

    // Ctrl+Down from the first change goes to the second; Ctrl+Up wraps back.
    key(*controller, Side::Left, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(controller->currentChangePosition(), 1);
    EXPECT_EQ(controller->statusText(), u"Difference 2 of 2  •  left line 4  •  right line 4"_qs);
    // The first Ctrl+Up goes from position 1 to 0, the second from 0 round to 1, so the apply
    // below acts on the "four" / "4" change.
    key(*controller, Side::Left, Qt::Key_Up, Qt::ControlModifier);
    key(*controller, Side::Left, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(controller->currentChangePosition(), 1) << "wraps to the last";

    controller->applyToRightButton()->click();
    PLMTextEditor *right = controller->document(Side::Right).textView;
    EXPECT_TRUE(right->hasFocus());
    EXPECT_TRUE(controller->rightDocument().dirty);
    EXPECT_EQ(controller->rightDocument().titleLabel->text(), u"● Right: b.txt"_qs);
    EXPECT_TRUE(controller->window()->isWindowModified());
    EXPECT_EQ(right->fileText(), u"one\r\nTWO\r\nthree\r\nfour\r\n"_qs);
    // The edit starts a new comparison, and the counts are right only once it has finished.
    ASSERT_TRUE(settle(*controller));
    EXPECT_EQ(controller->statusText(), u"1 changed  •  0 added  •  0 removed"_qs);

    // One Ctrl+Z has to bring back "4" in full. Were the replacement recorded as a removal and an
    // insertion, a single undo would leave the line half done.
    key(*controller, Side::Right, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(right->fileText(), u"one\r\nTWO\r\nthree\r\n4\r\n"_qs) << "one undo step";
    // Redo puts "four" back, so that the save after it has a change to write.
    key(*controller, Side::Right, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    key(*controller, Side::Right, Qt::Key_S, Qt::ControlModifier);
    // The save finishes after the key press returns, so the file is read only once the dirty mark
    // is gone.
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->rightDocument().dirty; }));
    EXPECT_EQ(tree.read("b.txt"), QByteArray("one\r\nTWO\r\nthree\r\nfour\r\n"));
    EXPECT_EQ(controller->statusText(), u"Saved b.txt"_qs);
    EXPECT_EQ(tree.read("a.txt"), QByteArray("one\r\ntwo\r\nthree\r\nfour\r\n")) << "the left side was clean";
}

TEST_F(PLMTextDiffWindowTest, ApplyInsertsAndRemovesWholeLines)
{
    tree.file("a.txt", "x\nkeep\n").file("b.txt", "keep\nextra\n");
    auto controller = open(u"a.txt"_qs, u"b.txt"_qs);
    // "keep" matches on both sides, which leaves two separate changes: "x" on the left only and
    // "extra" on the right only.
    ASSERT_EQ(controller->changeRowIndexes().size(), 2u);
    controller->copyCurrentChange(Side::Left); // "x" exists only on the left: inserted at the top
    EXPECT_EQ(controller->rightDocument().textView->fileText(), u"x\nkeep\nextra\n"_qs);
    // The first copy moved the lines, so the change list must be rebuilt before the next copy
    // picks its lines from it.
    ASSERT_TRUE(settle(*controller));
    ASSERT_EQ(controller->changeRowIndexes().size(), 1u);
    controller->copyCurrentChange(Side::Left); // "extra" exists only on the right: removed
    EXPECT_EQ(controller->rightDocument().textView->fileText(), u"x\nkeep\n"_qs);
    ASSERT_TRUE(settle(*controller));
    EXPECT_EQ(controller->statusText(), u"Identical"_qs);
    // With identical texts there is no current change to copy, so the button is off.
    EXPECT_FALSE(controller->applyToLeftButton()->isEnabled());
}

TEST_F(PLMTextDiffWindowTest, OptionsAndLoads)
{
    // The first two files differ both in case and in a doubled space, so neither option alone
    // would make them identical. The third needs its length given because of the zero byte inside.
    tree.file("a.txt", "Hello  World\n").file("b.txt", "hello world\n").file("bin", QByteArray("a\0b", 3));
    auto controller = open(u"a.txt"_qs, u"b.txt"_qs);
    EXPECT_EQ(controller->statusText(), u"1 changed  •  0 added  •  0 removed"_qs);
    controller->ignoreWhitespaceButton()->setChecked(true);
    controller->ignoreCaseButton()->setChecked(true);
    // The status changes as soon as an option is set, before a new result is there, so the old "1
    // changed" is not shown as if it were current.
    EXPECT_EQ(controller->statusText(), u"Comparing…"_qs);
    ASSERT_TRUE(settle(*controller));
    EXPECT_EQ(controller->statusText(), u"Identical"_qs);

    // A binary file leaves the side as it was and says why.
    controller->loadURL(QUrl::fromLocalFile(tree.path("bin")), Side::Left);
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->isComparing(); }));
    EXPECT_TRUE(controller->statusText().startsWith(u"This appears to be a binary file."_qs));
    QMessageBox *alert = waitForAlert(controller->window());
    ASSERT_NE(alert, nullptr);
    press(alert, u"OK"_qs);
    // The side still names a.txt: a failed load must not leave the new URL over the old text, or a
    // later save would go to the wrong file.
    EXPECT_EQ(controller->leftDocument().url.fileName(), u"a.txt"_qs);
    EXPECT_FALSE(controller->leftDocument().textView->isReadOnly()) << "a failed load leaves the side editable";

    // While a load runs its side takes no typing, which the text would replace.
    controller->loadURL(QUrl::fromLocalFile(tree.path("b.txt")), Side::Left);
    // Read-only is already set when loadURL returns, so no key can slip in before the load gets
    // going.
    EXPECT_TRUE(controller->leftDocument().textView->isReadOnly());
    // This key must be swallowed: below, the side is clean and holds exactly b.txt's text, with no
    // "x" in it.
    key(*controller, Side::Left, Qt::Key_X);
    ASSERT_TRUE(settle(*controller));
    EXPECT_FALSE(controller->leftDocument().textView->isReadOnly());
    EXPECT_FALSE(controller->leftDocument().dirty);
    EXPECT_EQ(controller->leftDocument().textView->fileText(), u"hello world\n"_qs);

    // A second load of a side supersedes the first.
    controller->loadURL(QUrl::fromLocalFile(tree.path("b.txt")), Side::Left);
    controller->loadURL(QUrl::fromLocalFile(tree.path("a.txt")), Side::Left);
    ASSERT_TRUE(settle(*controller));
    // Name and text are both checked, since a late result of the first load could replace one
    // without the other.
    EXPECT_EQ(controller->leftDocument().url.fileName(), u"a.txt"_qs);
    EXPECT_EQ(controller->leftDocument().textView->fileText(), u"Hello  World\n"_qs);
}

TEST_F(PLMTextDiffWindowTest, PasteSwapAndClosePrompt)
{
    tree.file("b.txt", "file\n");
    // The left side starts without a file, so the pasted text has no name to be saved under.
    auto controller = open(QString(), u"b.txt"_qs);
    QGuiApplication::clipboard()->setText(u"pasted\n"_qs);
    controller->pasteIntoDocument(Side::Left);
    EXPECT_EQ(controller->leftDocument().titleLabel->text(), u"● Left: Pasted / unsaved text"_qs);
    // Swapping carries the unsaved state along with the text: the bullet moves to the right, and
    // the left now shows a clean b.txt with nothing to save.
    controller->swapSides();
    EXPECT_EQ(controller->rightDocument().titleLabel->text(), u"● Right: Pasted / unsaved text"_qs);
    EXPECT_EQ(controller->leftDocument().titleLabel->text(), u"Left: b.txt"_qs);
    EXPECT_FALSE(controller->leftDocument().saveButton->isEnabled());
    EXPECT_TRUE(PLMTextDiffHasUnsavedChanges());
    // The texts changed sides with their titles.
    EXPECT_EQ(controller->rightDocument().textView->fileText(), u"pasted\n"_qs);
    EXPECT_EQ(controller->leftDocument().textView->fileText(), u"file\n"_qs);
    ASSERT_TRUE(settle(*controller));
    EXPECT_EQ(controller->statusText(), u"1 changed  •  0 added  •  0 removed"_qs);

    // A long text is split on a worker and goes in by slices.
    QString large;
    for (int i = 0; i < 40000; ++i) {
        large += QStringLiteral("line %1\n").arg(i);
    }
    QGuiApplication::clipboard()->setText(large);
    controller->pasteIntoDocument(Side::Left);
    // The paste is still under way when the call returns, so the text is compared only after
    // settling.
    EXPECT_TRUE(controller->isComparing());
    ASSERT_TRUE(settle(*controller));
    EXPECT_EQ(controller->leftDocument().textView->fileText(), large);
    EXPECT_EQ(controller->leftDocument().titleLabel->text(), u"● Left: Pasted / unsaved text"_qs);

    // Closing asks; Cancel keeps the window, Don't Save closes it.
    controller->window()->close();
    // The window refuses the first close and stays up while the alert waits for an answer.
    EXPECT_TRUE(controller->window()->isVisible());
    press(waitForAlert(controller->window()), u"Cancel"_qs);
    EXPECT_TRUE(controller->window()->isVisible());
    controller->window()->close();
    press(waitForAlert(controller->window()), u"Don’t Save"_qs);
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->window()->isVisible(); }));
    EXPECT_FALSE(PLMTextDiffHasUnsavedChanges()) << "a closed window no longer counts";
}

// Two windows with unsaved pasted text: quitting saves them one after
// another; Cancel in the first save panel stops the chain.
TEST_F(PLMTextDiffWindowTest, SaveAllAtQuitGoesWindowByWindow)
{
    tree.file("one.txt", "1\n").file("two.txt", "2\n");
    auto first = open(u"one.txt"_qs, QString());
    auto second = open(u"two.txt"_qs, QString());
    // Three states matter: no answer yet, all saved, or stopped. A plain bool could not tell a
    // pending chain from a cancelled one.
    std::optional<bool> outcome;
    PLMTextDiffSaveAllOpenWindows([&](bool saved) { outcome = saved; });
    // Checked without waiting, as the callback has to run before the call returns.
    EXPECT_EQ(outcome, true) << "nothing to save answers at once";

    // Each window gets both kinds of unsaved side: a file with a typed "x", which can be saved
    // without asking, and pasted text, which needs a name from the panel.
    for (auto *controller : {first.get(), second.get()}) {
        key(*controller, Side::Left, Qt::Key_X);
        QGuiApplication::clipboard()->setText(u"pasted\n"_qs);
        controller->pasteIntoDocument(Side::Right);
    }
    outcome.reset();
    PLMTextDiffSaveAllOpenWindows([&](bool saved) { outcome = saved; });
    // The left side is written first and without a panel; the panel that follows is for the pasted
    // right side.
    ASSERT_TRUE(PLMWaitFor([&] { return !first->leftDocument().dirty; }));
    QFileDialog *panel = waitForPanel(first->window());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    panel->reject();
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, false);
    EXPECT_TRUE(second->leftDocument().dirty) << "the chain stopped at the first window";
    // Cancel does not take back what was already written: one.txt keeps its "x" although the chain
    // ended.
    EXPECT_EQ(tree.read("one.txt"), QByteArray("x1\n"));

    outcome.reset();
    // On this second round the first window has only its pasted side left, while the second still
    // has both.
    PLMTextDiffSaveAllOpenWindows([&](bool saved) { outcome = saved; });
    for (auto *controller : {first.get(), second.get()}) {
        // The panels come one at a time: the second window's shows only after the first window is
        // saved, which is why the loop follows the windows' order.
        QFileDialog *save = waitForPanel(controller->window());
        ASSERT_NE(save, nullptr) << (controller == first.get() ? "first" : "second") << " "
                                 << controller->leftDocument().dirty << controller->rightDocument().dirty << " "
                                 << controller->statusText().toStdString();
        // The user's choice, as the panel reports it.
        Q_EMIT save->fileSelected(tree.path(controller == first.get() ? "first-right.txt" : "second-right.txt"));
        save->close();
        // Also stops waiting when the chain has answered, so a chain that ends early does not use
        // up the whole timeout.
        ASSERT_TRUE(PLMWaitFor([&] { return !controller->hasUnsavedChanges() || outcome.has_value(); }));
    }
    ASSERT_TRUE(PLMWaitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, true);
    EXPECT_EQ(tree.read("two.txt"), QByteArray("x2\n"));
    EXPECT_EQ(tree.read("second-right.txt"), QByteArray("pasted\n"))
        << second->rightDocument().url.toLocalFile().toStdString() << " " << second->statusText().toStdString();
}

TEST_F(PLMTextDiffWindowTest, ScrollingOneEditorMovesTheOtherInProportion)
{
    QByteArray longer;
    QByteArray shorter;
    for (int i = 0; i < 400; ++i) {
        longer += "line " + QByteArray::number(i) + '\n';
        // Only even numbers go into the shorter file, which gives it 200 lines against 400.
        shorter += i % 2 ? QByteArray() : "line " + QByteArray::number(i) + '\n';
    }
    tree.file("long.txt", longer).file("short.txt", shorter);
    auto controller = open(u"long.txt"_qs, u"short.txt"_qs);
    QScrollBar *left = controller->leftDocument().textView->verticalScrollBar();
    QScrollBar *right = controller->rightDocument().textView->verticalScrollBar();
    // If the shorter text fitted in its view, its maximum would be 0 and the comparison after it
    // would hold without any scrolling.
    ASSERT_GT(right->maximum(), 0);
    left->setValue(left->maximum());
    EXPECT_EQ(right->value(), right->maximum());
    right->setValue(right->maximum() / 2);
    // The link works from right to left too. Converting between two ranges rounds to whole steps,
    // hence the tolerance of 2.
    EXPECT_NEAR(left->value(), left->maximum() / 2, 2);
    controller->leftDocument().textView->horizontalScrollBar()->setValue(5);
    EXPECT_EQ(controller->rightDocument().textView->horizontalScrollBar()->value(), 0) << "sideways stays apart";
}

} // namespace
