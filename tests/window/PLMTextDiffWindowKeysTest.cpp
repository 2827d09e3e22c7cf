// SPDX-License-Identifier: GPL-3.0-or-later
// Compare Text Files from a main window: one file selected in each pane,
// command 129's key opens the Text Diff window on the pair; there the user
// steps with Ctrl+Down, applies "→", undoes with Ctrl+Z, saves with Ctrl+S.
// The shelf's Compare Text opens the same window.
#include "core/PLMKeymap.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "features/textcompare/PLMTextDiffWindowController.h"
#include "pane/PLMPane.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "viewers/PLMTextEditor.h"
#include "window/PLMMainWindowController.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Controller = PLMMainWindowController;

// Two files of the same name that differ in their second line alone, so a comparison has exactly
// one difference to step to, apply and undo.
class PLMTextDiffWindowKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // The Windows line ends are deliberate: the texts and the saved bytes are compared with
        // them, so an edit or save that turned them into plain newlines would fail.
        tree.file("left/notes.txt", "alpha\r\nbeta\r\ngamma\r\n").file("right/notes.txt", "alpha\r\nBETA\r\ngamma\r\n");
    }

    // Returns a window in the state the compare command needs: both folders listed and notes.txt
    // selected in each pane. The checks inside are EXPECT, since gtest's ASSERT cannot be used in
    // a function that returns a value.
    std::unique_ptr<Controller> makeWindow()
    {
        auto controller = std::make_unique<Controller>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        controller->showWindow();
        for (PLMPane *pane : {controller->leftPane(), controller->rightPane()}) {
            // A pane can be selected in only after its listing has brought the items.
            EXPECT_TRUE(PLMWaitFor([pane] { return !pane->isListingInProgress() && !pane->items().isEmpty(); }));
            PLMTestSelectMatching(*pane, QStringLiteral("notes.txt"));
        }
        return controller;
    }

    // The Text Diff window the main window keeps, once its comparison shows.
    static PLMTextDiffWindowController *textDiff(const Controller &controller)
    {
        PLMTextDiffWindowController *found = nullptr;
        // The outcome of the wait is not needed: after a timeout the pointer is null, and the
        // callers assert on it.
        PLMWaitFor([&] {
            for (const QPointer<PLMWindowController> &window : controller.utilityWindows()) {
                if (auto *diff = qobject_cast<PLMTextDiffWindowController *>(window.data())) {
                    // A result alone is not enough, as it may be there while another comparison is
                    // running. The pointer is set back to null in that case, so a window seen too
                    // early is not returned.
                    found = diff->diffResult() && !diff->isComparing() ? diff : nullptr;
                }
            }
            return found != nullptr;
        });
        return found;
    }

    // Leaves the comparison to the cmp tool, which exits with 0 for identical files. A difference,
    // a missing file or a cmp that cannot be started gives another code and so false.
    static bool sameBytes(const QString &a, const QString &b)
    {
        return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
    }

    PLMTestTree tree;
};

// Goes through one edit from key to disk, checking the text after each step, so a failure shows
// which step broke.
TEST_F(PLMTextDiffWindowKeysTest, TheKeyOpensThePairAndItsKeysEditAndSave)
{
    auto controller = makeWindow();
    ASSERT_TRUE(PLMTestWindowPress(*controller, QStringLiteral("Ctrl+Opt+D")));
    PLMTextDiffWindowController *diff = textDiff(*controller);
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->window()->isVisible());
    EXPECT_EQ(diff->leftDocument().url, QUrl::fromLocalFile(tree.path("left/notes.txt")));
    EXPECT_EQ(diff->rightDocument().url, QUrl::fromLocalFile(tree.path("right/notes.txt")));
    // "beta" against "BETA" counts as one changed line, not as one removed and one added.
    EXPECT_EQ(diff->statusText(), QStringLiteral("1 changed  •  0 added  •  0 removed"));

    PLMTextEditor *left = diff->leftDocument().textView;
    PLMTextEditor *right = diff->rightDocument().textView;
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(diff->statusText(), QStringLiteral("Difference 1 of 1  •  left line 2  •  right line 2"));
    // Qt's selectedText() gives a line end as U+2029, so this says that the whole line is selected
    // together with its end.
    EXPECT_EQ(left->textCursor().selectedText(), QStringLiteral("beta\u2029"));

    QTest::mouseClick(diff->applyToRightButton(), Qt::LeftButton);
    // Applying moves the focus to the side that was changed, so the undo that follows belongs to
    // the right editor.
    EXPECT_TRUE(right->hasFocus());
    // The applied line arrives with its own line end, and the lines around it are untouched.
    EXPECT_EQ(right->fileText(), QStringLiteral("alpha\r\nbeta\r\ngamma\r\n"));
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(right->fileText(), QStringLiteral("alpha\r\nBETA\r\ngamma\r\n"));
    // The undo above brought "BETA" back; without this redo the save would leave the two files
    // different.
    QTest::keyClick(right, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(right, Qt::Key_S, Qt::ControlModifier);
    // The key press does not wait for the file to be written. The dirty mark going away is the
    // sign that the bytes on disk can be compared.
    ASSERT_TRUE(PLMWaitFor([&] { return !diff->rightDocument().dirty; }));
    EXPECT_TRUE(sameBytes(tree.path("left/notes.txt"), tree.path("right/notes.txt")));
    // The comparison after the redo may end before or after the save says
    // "Saved": its result, not the status line, is what counts.
    ASSERT_TRUE(
        PLMWaitFor([&] { return !diff->isComparing() && diff->diffResult() && diff->diffResult()->isIdentical(); }));
}

TEST_F(PLMTextDiffWindowKeysTest, TheShelfsCompareTextOpensTheSameWindow)
{
    auto controller = makeWindow();
    // The two files are handed over as URLs, left one first, instead of coming from a key press.
    PLMMainWindowCollectShelf::of(*controller)
        ->performCollectShelfAction(
            4, {QUrl::fromLocalFile(tree.path("left/notes.txt")), QUrl::fromLocalFile(tree.path("right/notes.txt"))});
    PLMTextDiffWindowController *diff = textDiff(*controller);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->statusText(), QStringLiteral("1 changed  •  0 added  •  0 removed"));
}

} // namespace
