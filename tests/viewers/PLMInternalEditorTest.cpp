// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMTextEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the internal editor through loading, editing, saving and closing on files of a test tree,
// then compares the bytes on disk. The helper open() returns once loading has ended, whether or
// not the file was accepted, and save() waits for the callback and hands back its answer. Alerts
// are found through PLMVisibleAlert and dismissed by the text of a button, which has to happen
// before a later step looks for an alert of its own.
class PLMInternalEditorTest : public ::testing::Test
{
protected:
    std::unique_ptr<PLMInternalEditorWindowController> open(const QString &name)
    {
        auto editor = std::make_unique<PLMInternalEditorWindowController>(QUrl::fromLocalFile(tree.path(name)));
        bool loaded = false;
        // Connected after the constructor has been given the file, so this relies on loadFinished
        // coming later from the event loop and not from inside the constructor.
        QObject::connect(editor.get(), &PLMInternalEditorWindowController::loadFinished, [&] { loaded = true; });
        EXPECT_TRUE(PLMWaitFor([&] { return loaded; }));
        return editor;
    }
    static bool save(PLMInternalEditorWindowController &editor)
    {
        // Empty until the callback answers, which tells "not yet" from "failed". If the wait runs
        // out, the failure is recorded and the helper returns false.
        std::optional<bool> result;
        editor.save([&](bool saved) { result = saved; });
        EXPECT_TRUE(PLMWaitFor([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // Replaces the text of line `index` as a user would.
    static void editLine(PLMInternalEditorWindowController &editor, int index, const QString &text)
    {
        // The cursor starts at the beginning of the block; moving to its end with the anchor kept
        // selects the line without its break, so insertText replaces the words and leaves the line
        // ending alone.
        QTextCursor cursor(editor.textView()->document()->findBlockByNumber(index));
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }
    static void dismissAlert(const QString &button)
    {
        QMessageBox *alert = PLMVisibleAlert();
        // A fatal assertion leaves this helper but not the test that called it, so the caller runs
        // on after a failure here.
        ASSERT_TRUE(alert);
        for (QAbstractButton *candidate : alert->buttons()) {
            // The match is exact, down to the curly apostrophe in "Don’t Save".
            if (candidate->text() == button) {
                candidate->click();
                return;
            }
        }
        FAIL() << "no button " << button.toStdString();
    }

    // GoogleTest builds a new fixture for each test, so files of one test are not seen by the
    // next.
    PLMTestTree tree;
};

// Shown once its file is in (a fast load finishes before the window maps),
// the editor has the keys in its text at the start, not on Save: Space types.
TEST_F(PLMInternalEditorTest, ItOpensWithTheKeysInTheText)
{
    tree.file("notes.txt", "alpha\n");
    auto editor = open("notes.txt");
    // An enabled Save button could take the focus when the window shows; were it disabled, the
    // focus check below would prove little.
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    editor->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window()));
    ASSERT_TRUE(PLMWaitFor([&] { return editor->textView()->hasFocus(); }));
    EXPECT_EQ(editor->textView()->textCursor().position(), 0);
    // Sent to whichever widget has the focus and not to the text view by name: with the focus on
    // Save, Space would press the button and no blank would appear in the text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(editor->textView()->toPlainText(), QStringLiteral(" alpha\n"));
    EXPECT_FALSE(editor->isSaving());
    // Leaves no unsaved edit behind when the editor is dropped.
    editor->textView()->document()->setModified(false);
}

TEST_F(PLMInternalEditorTest, LineEndingsStayAsLoaded)
{
    struct Case {
        const char *name;
        QByteArray content;
        int line;
        QByteArray edited; // after line `line` becomes "X"
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\nc\r\n", 1, "a\r\nX\r\nc\r\n"},
        {"CR", "a\rb\rc", 2, "a\rb\rX"},
        {"mixed", "a\r\nb\nc\rd", 1, "a\r\nX\nc\rd"},
        {"a mark and UTF-8", "\xEF\xBB\xBF\xC3\xA9\n\xE2\x82\xAC\n", 1, "\xEF\xBB\xBF\xC3\xA9\nX\n"},
        {"empty", "", 0, "X"},
    };
    for (const Case &c : cases) {
        // Written anew for each case, since the last one left its own edited bytes under the same
        // name.
        tree.file("f.txt", c.content);
        auto editor = open(QStringLiteral("f.txt"));
        ASSERT_TRUE(editor->isLoaded()) << c.name;
        EXPECT_FALSE(editor->isModified());
        // Nothing has been edited yet, and the save must still report success.
        ASSERT_TRUE(save(*editor)) << c.name;
        EXPECT_EQ(tree.read("f.txt"), c.content) << c.name;
        editLine(*editor, c.line, QStringLiteral("X"));
        EXPECT_TRUE(editor->isModified());
        EXPECT_TRUE(editor->window()->isWindowModified());
        ASSERT_TRUE(save(*editor)) << c.name;
        EXPECT_EQ(tree.read("f.txt"), c.edited) << c.name;
        EXPECT_FALSE(editor->isModified());
    }
}

TEST_F(PLMInternalEditorTest, FilesItRefuses)
{
    // The byte e9 opens a three-byte sequence in UTF-8, and the line break after it cannot
    // continue one, so the file does not decode.
    tree.file("latin1.txt", "caf\xe9\n");
    // One byte past the limit, the smallest size that must be refused.
    tree.file("big.txt", QByteArray(PLMInternalEditorWindowController::kMaximumFileSize + 1, 'a'));
    struct Case {
        const char *name;
        const char *file;
        const char *informative;
    };
    const Case cases[] = {
        {"Latin-1", "latin1.txt", "not valid UTF-8"},
        {"over 32 MiB", "big.txt", "32 MB"},
        {"missing", "gone.txt", ""},
    };
    for (const Case &c : cases) {
        // Stays empty for the missing file, and the comparison at the end of the loop is then
        // skipped.
        const QByteArray before
            = tree.exists(QString::fromLatin1(c.file)) ? tree.read(QString::fromLatin1(c.file)) : QByteArray();
        auto editor = open(QString::fromLatin1(c.file));
        editor->showWindow();
        EXPECT_FALSE(editor->isLoaded()) << c.name;
        EXPECT_TRUE(editor->textView()->isReadOnly()) << c.name;
        EXPECT_FALSE(editor->saveButton()->isEnabled()) << c.name;
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; })) << c.name;
        EXPECT_TRUE(PLMVisibleAlert()->informativeText().contains(QString::fromLatin1(c.informative)))
            << PLMVisibleAlert()->informativeText().toStdString();
        // Has to go before the next case, or that case would find this alert and read the wrong
        // text.
        dismissAlert(QStringLiteral("OK"));
        // A file that was not loaded must not be saved either: the view does not hold its text,
        // and writing that out would destroy the contents.
        EXPECT_FALSE(save(*editor));
        if (!before.isEmpty()) {
            EXPECT_EQ(tree.read(QString::fromLatin1(c.file)), before) << c.name;
        }
        editor->window()->close();
    }
}

TEST_F(PLMInternalEditorTest, SavingADeletedFileALinkAndAReadOnlyFolder)
{
    // Mode 0640 is there to be recognised: a save that put a new file with default permissions in
    // place of the target would show in the mode check below.
    tree.file("target.txt", "one\n", {.mode = 0640}).link("link.txt", QStringLiteral("target.txt"));
    auto linked = open(QStringLiteral("link.txt"));
    editLine(*linked, 0, QStringLiteral("two"));
    ASSERT_TRUE(save(*linked));
    // The save must go through the link: it is still a link to the same target, and the new text
    // is in the target.
    EXPECT_EQ(QFile::symLinkTarget(tree.path("link.txt")), tree.path("target.txt"));
    EXPECT_EQ(tree.read("target.txt"), "two\n");
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(tree.path("target.txt")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    tree.file("deleted.txt", "a\n");
    auto deleted = open(QStringLiteral("deleted.txt"));
    ASSERT_TRUE(QFile::remove(tree.path("deleted.txt")));
    // Saves without an edit after the file has gone: the text held in the editor is enough to
    // create it again.
    ASSERT_TRUE(save(*deleted));
    EXPECT_EQ(tree.read("deleted.txt"), "a\n");

    // A read-only file is refused (root too), and the edit stays.
    tree.file("locked.txt", "keep\n", {.mode = 0444});
    auto locked = open(QStringLiteral("locked.txt"));
    locked->showWindow();
    editLine(*locked, 0, QStringLiteral("changed"));
    EXPECT_FALSE(save(*locked));
    // Checked without waiting, so the alert must already be up when the save callback answers
    // false.
    ASSERT_TRUE(PLMVisibleAlert());
    EXPECT_TRUE(PLMVisibleAlert()->informativeText().contains(QStringLiteral("permission")))
        << PLMVisibleAlert()->informativeText().toStdString();
    dismissAlert(QStringLiteral("OK"));
    EXPECT_TRUE(locked->isModified());
    EXPECT_EQ(locked->textView()->toPlainText(), QStringLiteral("changed\n"));
    EXPECT_EQ(tree.read("locked.txt"), "keep\n");
}

// Of two names that read alike ("caf\xe9.txt" is not UTF-8 and shows as
// "caf\ufffd.txt"), the save writes the one the editor opened.
TEST_F(PLMInternalEditorTest, SavesTheFileOfItsOwnNameBytes)
{
    const PLMLookalikeFiles files = PLMMakeLookalikeFiles(tree.root(), "old\n", "old\n");
    // Built from the raw bytes, since the fixture's open() takes a QString, in which the byte e9
    // would already have been replaced and the other file named.
    auto editor = std::make_unique<PLMInternalEditorWindowController>(PLMFileURLFromBytes(files.notUTF8));
    bool loaded = false;
    QObject::connect(editor.get(), &PLMInternalEditorWindowController::loadFinished, [&] { loaded = true; });
    ASSERT_TRUE(PLMWaitFor([&] { return loaded; }));
    editLine(*editor, 0, QStringLiteral("new"));
    ASSERT_TRUE(save(*editor));
    EXPECT_EQ(PLMReadFileBytes(files.notUTF8), "new\n");
    EXPECT_EQ(PLMReadFileBytes(files.lookalike), "old\n");
}

TEST_F(PLMInternalEditorTest, ClosingAndQuittingWithUnsavedEdits)
{
    struct Case {
        const char *name;
        QString answer;
        // Whether the window is expected to be gone after the answer; `content` is what the file
        // must then hold.
        bool closed;
        QByteArray content;
    };
    const Case cases[] = {
        {"Cancel keeps the window", QStringLiteral("Cancel"), false, "a\n"},
        {"Don’t Save closes and drops the edit", QStringLiteral("Don’t Save"), true, "a\n"},
        {"Save Changes writes, then closes", QStringLiteral("Save Changes"), true, "b\n"},
    };
    for (const Case &c : cases) {
        tree.file("f.txt", "a\n");
        auto editor = open(QStringLiteral("f.txt"));
        editor->showWindow();
        editLine(*editor, 0, QStringLiteral("b"));
        EXPECT_TRUE(PLMInternalEditorHasUnsavedChanges()) << c.name;
        // The call returns without the window having to be closed: with an edit pending the
        // question comes up first, and the answer decides.
        editor->window()->close();
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; })) << c.name;
        EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Save changes to “f.txt”?"));
        dismissAlert(c.answer);
        // True once the visibility is the opposite of `closed`. For Cancel that holds from the
        // start; for the other answers it waits until the window hides, by which time the save
        // must have been written.
        EXPECT_TRUE(PLMWaitFor([&] { return editor->window()->isVisible() != c.closed; })) << c.name;
        EXPECT_EQ(tree.read("f.txt"), c.content) << c.name;
        // After Cancel the edit is still pending. Without this it would remain in an editor
        // counted as unsaved.
        editor->textView()->document()->setModified(false);
    }

    // At quit every modified editor is saved in turn.
    tree.file("x.txt", "x\n").file("y.txt", "y\n");
    auto x = open(QStringLiteral("x.txt"));
    auto y = open(QStringLiteral("y.txt"));
    editLine(*x, 0, QStringLiteral("x2"));
    editLine(*y, 0, QStringLiteral("y2"));
    std::optional<bool> success;
    // Neither of the two windows has been shown; they must be found and saved all the same. The
    // callback gives one answer for all of them.
    PLMInternalEditorSaveAllOpenWindows([&](bool ok) { success = ok; });
    ASSERT_TRUE(PLMWaitFor([&] { return success.has_value(); }));
    EXPECT_TRUE(*success);
    EXPECT_EQ(tree.read("x.txt"), "x2\n");
    EXPECT_EQ(tree.read("y.txt"), "y2\n");
    EXPECT_FALSE(PLMInternalEditorHasUnsavedChanges());
}

} // namespace
