// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/rename/PLMInPlaceRenameEditor.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/rename/PLMRenameValidation.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/widgets/PLMTableView.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

// Checks renaming in a file pane from the name rules up to real key presses. The first tests call
// the pure functions for the selected range, the refused names and the normalized text. The
// controller tests then begin a rename by row on files that exist on disk, answer through the
// commit or cancel callback the recording view received, and wait, since the provider and the
// reload finish later. The last tests drive the editor widget itself, first on a bare table and
// then inside a pane whose keyboard route feeds it.
TEST(PLMRenameValidation, BaseNameRanges)
{
    // The range covers the text before the last dot, so "report.final.pdf" gives 12. A directory
    // is selected whole, and so is a name whose single dot comes first or last. Lengths count
    // UTF-16 units, not bytes: the seven letters before ".txt" in the last row take eleven bytes
    // in UTF-8.
    const struct {
        const char *name;
        bool directory;
        int length;
    } cases[] = {
        {"report.final.pdf", false, 12},
        {"Photos.2024", true, 11},
        {".profile", false, 8},
        {"notes.", false, 6},
        {"README", false, 6},
        {"", false, 0},
        {"a.b", false, 1},
        {"Ünïcødé.txt", false, 7},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromUtf8(row.name);
        EXPECT_EQ(PLMInPlaceRenameSelectionRangeForName(name, row.directory), (PLMRenameSelectionRange{0, row.length}));
    }
}

TEST(PLMRenameValidation, NamesLinuxRefuses)
{
    // A message means the name is refused and nullopt means it is accepted. Colons, three dots and
    // outer spaces are legal on Linux, so they must pass. The null character is joined in as a
    // QChar because a plain C string would end at it.
    const struct {
        QString name;
        std::optional<QString> message;
    } cases[] = {
        {".", QStringLiteral("File name cannot be . or ...")},
        {"..", QStringLiteral("File name cannot be . or ...")},
        {"a/b", QStringLiteral("File name cannot contain the / character.")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
         QStringLiteral("File name contains an invalid null character.")},
        {"12:30 notes", std::nullopt},
        {"...", std::nullopt},
        {" spaced ", std::nullopt},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(PLMRenameNameValidationMessage(row.name), row.message);
    }
    // Normalizing is a step apart from validation: it trims the ends and drops line breaks without
    // putting a space in their place, so the two words here run together.
    EXPECT_EQ(PLMNormalizedRenameName(QStringLiteral("  two\nlines\r\n ")), QStringLiteral("twolines"));
}

namespace {
// A pane over a real folder, with a recording view and delegate in place of widgets. Construction
// returns once the first listing is done, so a test can look up rows at once.
struct RealPane {
    explicit RealPane(const QString &folder) : pane(QUrl::fromLocalFile(folder))
    {
        pane.setView(&view);
        pane.setDelegate(&delegate);
        pane.reloadSelectingDefault({.selectDefault = true});
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress(); }));
    }
    // Members are destroyed in reverse order, so the view dies before the pane. Detaching it first
    // keeps the pane from holding a pointer to a dead view during its own teardown.
    ~RealPane() { pane.setView(nullptr); }
    // Gives the row showing this name, or -1 if there is none. A reload can move rows, so look the
    // row up again before each rename instead of keeping the number.
    qsizetype row(const QString &name) const
    {
        for (qsizetype i = 0; i < pane.items().size(); ++i) {
            if (pane.items().at(i)->name == name) {
                return i;
            }
        }
        return -1;
    }
    PLMFilePaneViewController pane;
    PLMRecordingView view;
    PLMRecordingDelegate delegate;
};
} // namespace

TEST(PLMFilePaneRename, RenamesThroughTheProviderAndNeverReplaces)
{
    PLMTestTree tree;
    tree.file("report.final.pdf", "r").file("taken.txt", "t").file("other", "o");
    // Makes two names for one inode. POSIX rename() between such names reports success and changes
    // nothing, so without a check of its own the pane would pass a taken name off as a finished
    // rename.
    ASSERT_EQ(::link(QFile::encodeName(tree.path("other")).constData(),
                     QFile::encodeName(tree.path("other-link")).constData()),
              0);
    RealPane real(tree.root());
    auto &pane = real.pane;

    // Row 0 holds the parent entry. The refusal must also leave no half-open rename behind, which
    // the next check confirms.
    EXPECT_FALSE(pane.rename().beginForRow(0)) << "never the parent entry";
    EXPECT_FALSE(pane.rename().isActive());

    ASSERT_TRUE(pane.rename().beginForRow(real.row("report.final.pdf")));
    ASSERT_TRUE(real.view.editor);
    // Twelve is the length of "report.final", so the extension stays outside the selection when
    // the user starts typing. Beginning the rename also selects the row.
    EXPECT_EQ(real.view.editor->selectionLength, 12);
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("report.final.pdf"));

    // A name that is taken: the alert, and nothing renamed.
    real.view.editor->commit(QStringLiteral(" taken.txt\n"));
    // The edit is over as soon as the text is committed, while the alert has to be waited for. The
    // committed text has a leading space and a line break, so this collision also shows that the
    // name is normalized before it is compared.
    EXPECT_FALSE(pane.rename().isActive());
    ASSERT_TRUE(PLMWaitFor([&] { return !real.view.sheets.empty(); }));
    EXPECT_EQ(real.view.sheets.front().messageText, QStringLiteral("Cannot Rename"));
    EXPECT_EQ(real.view.sheets.front().informativeText, QStringLiteral("Another item with that name already exists."));
    // Answer the alert before going on, because the next collision waits on the same list of
    // sheets.
    real.view.respond({PLMAlertAnswer::FirstButton, {}});
    EXPECT_TRUE(QFileInfo::exists(tree.path("report.final.pdf")));

    // Another name for the same file (a hard link) is another item too.
    ASSERT_TRUE(pane.rename().beginForRow(real.row("other")));
    real.view.editor->commit(QStringLiteral("other-link"));
    ASSERT_TRUE(PLMWaitFor([&] { return !real.view.sheets.empty(); }));
    EXPECT_EQ(real.view.sheets.front().informativeText, QStringLiteral("Another item with that name already exists."));
    real.view.respond({PLMAlertAnswer::FirstButton, {}});
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo::exists(tree.path("other")); }));
    EXPECT_TRUE(QFileInfo::exists(tree.path("other-link")));

    // A free name: renamed, reported for undo, selected after the reload.
    ASSERT_TRUE(pane.rename().beginForRow(real.row("report.final.pdf")));
    real.view.editor->commit(QStringLiteral("12:30 report.pdf"));
    // Wait for the selection and the end of the listing together: the new name can be selected
    // only once the reload has brought its item, and the checks below need a pane at rest.
    ASSERT_TRUE(PLMWaitFor([&] {
        return pane.selectedItem() && pane.selectedItem()->name == QStringLiteral("12:30 report.pdf")
            && !pane.isListingInProgress();
    }));
    EXPECT_FALSE(QFileInfo::exists(tree.path("report.final.pdf")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("12:30 report.pdf")));
}

TEST(PLMFilePaneRename, EditedTextStaysWithItsItem)
{
    PLMTestTree tree;
    tree.file("a", "a").file("b", "b");
    RealPane real(tree.root());
    auto &pane = real.pane;

    ASSERT_TRUE(pane.rename().beginForRow(real.row("a")));
    // Take a copy, because the next rename puts its own request in the view's editor field. The
    // copied callbacks play the part of an old editor that answers late.
    const PLMInPlaceEditRequest first = *real.view.editor;
    // A second rename ends the first unapplied.
    ASSERT_TRUE(pane.rename().beginForRow(real.row("b")));
    EXPECT_EQ(pane.rename().item()->name, QStringLiteral("b"));
    first.commit(QStringLiteral("typed for a"));
    EXPECT_TRUE(pane.rename().isActive()) << "the text typed for a does not end b's rename";

    // Escape: nothing renamed, b stays selected, a later commit is ignored.
    const PLMInPlaceEditRequest second = *real.view.editor;
    second.cancel();
    EXPECT_FALSE(pane.rename().isActive());
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("b"));
    // The request was already answered by the cancel, so this text must be dropped even though its
    // callback can still be called.
    second.commit(QStringLiteral("late"));
    for (const char *name : {"typed for a", "late"}) {
        EXPECT_FALSE(QFileInfo::exists(tree.path(QString::fromLatin1(name))));
    }
    EXPECT_TRUE(QFileInfo::exists(tree.path("a")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("b")));

    // Clearing the field commits nothing and shows no message.
    ASSERT_TRUE(pane.rename().beginForRow(real.row("a")));
    // Three spaces normalize to an empty name, which ends the rename quietly instead of raising a
    // validation message.
    real.view.editor->commit(QStringLiteral("   "));
    EXPECT_FALSE(pane.rename().isActive());
    // No alert was answered earlier in this test, so an empty list also shows that the two ignored
    // commits raised none.
    EXPECT_TRUE(real.view.sheets.empty());
}

TEST(PLMInPlaceRenameEditor, KeysPasteAndFocus)
{
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    }
    QTableView view;
    // The view does not own the model. The model is declared first, so it outlives the view.
    view.setModel(&model);
    view.resize(400, 300);
    view.show();

    // sendEvent delivers straight to the widget and returns when it has been handled, so focus
    // plays no part, the event can live on the stack, and results can be checked on the next line.
    const auto key = [](QWidget *widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(widget, &press);
    };

    QStringList committed;
    int cancelled = 0;
    PLMInPlaceEditRequest request;
    request.row = 1;
    request.text = QStringLiteral("report.final.pdf");
    request.selectionStart = 0;
    request.selectionLength = 12;
    request.commit = [&](const QString &text) { committed << text; };
    request.cancel = [&] { ++cancelled; };

    // QPointer turns null when the widget is destroyed, which is how the test sees that an
    // answered editor really goes away.
    QPointer<PLMInPlaceRenameEditor> editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("report.final"));
    EXPECT_EQ(editor->geometry().center().y(), view.visualRect(model.index(1, 0)).center().y());

    // The paste replaces the selected "report.final" and leaves ".pdf", so "new\nname" must give
    // "newname.pdf".
    QGuiApplication::clipboard()->setText(QStringLiteral("new\nname"));
    key(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("newname.pdf")) << "line breaks never enter the field";
    key(editor, Qt::Key_Tab);
    EXPECT_TRUE(committed.isEmpty()) << "Tab does nothing";
    key(editor, Qt::Key_Return);
    EXPECT_EQ(committed, QStringList{"newname.pdf"});
    // The editor still exists here because its deletion is deferred, so the key does reach it.
    // Having committed, it must not cancel as well.
    key(editor, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 0) << "one answer per editor";
    // Deferred deletions normally wait for the event loop, which does not run in this test, so
    // they are flushed by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());

    // The same request is used again and the counters carry over: one commit from the first editor
    // must stay at one while this one adds a cancel.
    editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    key(editor, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(committed.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());

    editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    // Dismissing closes the editor without calling either callback, so both counters keep their
    // values.
    editor->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(committed.size(), 1);
}

// The window's rename route hands the pane every key press while a name is
// edited: each must act in the editor once, Return and Escape end it.
TEST(PLMFilePaneRename, TheRenameRouteHandsEveryKeyToTheEditor)
{
    PLMTestTree tree;
    tree.file("report.final.pdf", "r").file("keep.txt", "k");
    PLMFilePaneViewController pane(QUrl::fromLocalFile(tree.root()));
    QMainWindow window;
    window.setCentralWidget(pane.view());
    window.resize(700, 400);
    window.show();
    // Qt reports a focus widget only while a window of the application is active, and the test
    // finds the editor through the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pane.reloadSelectingDefault({.selectDefault = true});
    // Three rows are the parent entry and the two files.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && pane.items().size() == 3; }));
    const auto rowOf = [&pane](const QString &name) {
        for (qsizetype row = 0; row < pane.items().size(); ++row) {
            if (pane.items().at(row)->name == name) {
                return row;
            }
        }
        // The cast gives both returns the same type, which the lambda's deduced return type
        // requires.
        return qsizetype(-1);
    };
    // Calls the handler directly. The result tells whether the route took the key, and false
    // leaves it to the pane's other handling.
    const auto route = [&pane](int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        return pane.keyboard().handleInPlaceRenameKeyEvent(&press);
    };
    auto *root = qobject_cast<PLMFilePaneRootView *>(pane.view());
    ASSERT_NE(root, nullptr);

    EXPECT_FALSE(route(Qt::Key_A, {}, QStringLiteral("a"))) << "no rename open";
    // Renaming happens in the list, whatever the view.
    pane.viewModes().setMode(PLMViewMode::Icons);
    ASSERT_TRUE(pane.rename().beginForRow(rowOf(QStringLiteral("report.final.pdf"))));
    EXPECT_EQ(pane.viewModes().mode(), PLMViewMode::List);
    // The pane creates the editor itself, so the test picks it up from the focus. This also proves
    // that beginning a rename moves the focus there.
    auto *editor = qobject_cast<PLMInPlaceRenameEditor *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(root->tableView()->isAncestorOf(editor));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("report.final"));

    // One key press and the whole text expected after it. The steps build on each other's text and
    // caret, so their order matters.
    struct Step {
        const char *what;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString expected;
    };
    // Typing "n" over the selected "report.final" leaves "n.pdf" with the caret after the "n".
    // Backspace then removes the "n" and Delete the dot. Left later puts the caret before the "x",
    // which is why "y" gives "pdfyx".
    const Step steps[] = {
        {"typing replaces the base name", Qt::Key_N, {}, QStringLiteral("n"), QStringLiteral("n.pdf")},
        {"Backspace deletes backward", Qt::Key_Backspace, {}, QStringLiteral("\b"), QStringLiteral(".pdf")},
        {"Delete deletes forward", Qt::Key_Delete, {}, {}, QStringLiteral("pdf")},
        {"End", Qt::Key_End, {}, {}, QStringLiteral("pdf")},
        {"typed at the end", Qt::Key_X, {}, QStringLiteral("x"), QStringLiteral("pdfx")},
        {"Left", Qt::Key_Left, {}, {}, QStringLiteral("pdfx")},
        {"typed before the last", Qt::Key_Y, {}, QStringLiteral("y"), QStringLiteral("pdfyx")},
        {"Home", Qt::Key_Home, {}, {}, QStringLiteral("pdfyx")},
        {"typed at the start", Qt::Key_Period, {}, QStringLiteral("."), QStringLiteral(".pdfyx")},
        {"F5 is no command here", Qt::Key_F5, {}, {}, QStringLiteral(".pdfyx")},
        {"Tab does nothing", Qt::Key_Tab, {}, QStringLiteral("\t"), QStringLiteral(".pdfyx")},
        {"Ctrl+A selects all", Qt::Key_A, Qt::ControlModifier, {}, QStringLiteral(".pdfyx")},
        {"Ctrl+X cuts it", Qt::Key_X, Qt::ControlModifier, {}, QString()},
        {"Ctrl+V pastes it twice", Qt::Key_V, Qt::ControlModifier, {}, QStringLiteral(".pdfyx")},
        {"once more", Qt::Key_V, Qt::ControlModifier, {}, QStringLiteral(".pdfyx.pdfyx")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        // The route must claim even keys that change nothing, such as F5 and Tab, or the pane
        // could act on them. The exact text below also catches a key handled twice, which would
        // give "nn.pdf" at the first step.
        EXPECT_TRUE(route(step.key, step.modifiers, step.text));
        EXPECT_EQ(editor->text(), step.expected);
    }
    // Releases are not claimed, even while the editor is open.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, {}, QStringLiteral("a"));
    EXPECT_FALSE(pane.keyboard().handleInPlaceRenameKeyEvent(&release));

    // Return commits through the provider; the list has the focus again.
    EXPECT_TRUE(route(Qt::Key_Return, {}, QStringLiteral("\r")));
    EXPECT_FALSE(pane.rename().isActive());
    EXPECT_EQ(QApplication::focusWidget(), root->tableView());
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists(QStringLiteral(".pdfyx.pdfyx")); }));
    EXPECT_FALSE(tree.exists(QStringLiteral("report.final.pdf")));

    // Escape: nothing renamed.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane.isListingInProgress() && rowOf(QStringLiteral("keep.txt")) >= 0; }));
    ASSERT_TRUE(pane.rename().beginForRow(rowOf(QStringLiteral("keep.txt"))));
    // Fetch the editor again, since the one that took Return is finished and its pointer must not
    // be used.
    editor = qobject_cast<PLMInPlaceRenameEditor *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(route(Qt::Key_Z, {}, QStringLiteral("z")));
    EXPECT_EQ(editor->text(), QStringLiteral("z.txt"));
    EXPECT_TRUE(route(Qt::Key_Escape, {}, QStringLiteral("\x1b")));
    EXPECT_FALSE(pane.rename().isActive());
    EXPECT_EQ(QApplication::focusWidget(), root->tableView());
    // Let queued events run first, so that a rename wrongly started by Escape has a chance to show
    // on disk.
    QTest::qWait(0);
    EXPECT_TRUE(tree.exists(QStringLiteral("keep.txt")));
    EXPECT_FALSE(tree.exists(QStringLiteral("z.txt")));
}
