// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMInPlaceRenameEditor.h"
#include "pane/PLMRenameValidation.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <unistd.h>

TEST(PLMRenameValidation, BaseNameRanges)
{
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
    EXPECT_EQ(PLMNormalizedRenameName(QStringLiteral("  two\nlines\r\n ")), QStringLiteral("twolines"));
}

namespace {
struct RealPane {
    explicit RealPane(const QString &folder) : pane(QUrl::fromLocalFile(folder))
    {
        pane.setView(&view);
        pane.setDelegate(&delegate);
        pane.reloadSelectingDefault(true);
        EXPECT_TRUE(PLMWaitFor([&] { return !pane.listingState().listingInProgress; }));
    }
    ~RealPane() { pane.setView(nullptr); }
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
    ASSERT_EQ(::link(QFile::encodeName(tree.path("other")).constData(),
                     QFile::encodeName(tree.path("other-link")).constData()),
              0);
    RealPane real(tree.root());
    auto &pane = real.pane;

    EXPECT_FALSE(pane.beginInPlaceRenameForRow(0)) << "never the parent entry";
    EXPECT_FALSE(pane.isInPlaceRenaming());

    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("report.final.pdf")));
    ASSERT_TRUE(real.view.editor);
    EXPECT_EQ(real.view.editor->selectionLength, 12);
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("report.final.pdf"));

    // A name that is taken: the alert, and nothing renamed.
    real.view.editor->commit(QStringLiteral(" taken.txt\n"));
    EXPECT_FALSE(pane.isInPlaceRenaming());
    ASSERT_TRUE(PLMWaitFor([&] { return !real.view.sheets.empty(); }));
    EXPECT_EQ(real.view.sheets.front().messageText, QStringLiteral("Cannot Rename"));
    EXPECT_EQ(real.view.sheets.front().informativeText, QStringLiteral("Another item with that name already exists."));
    real.view.respond({kPLMSheetFirstButton, {}});
    EXPECT_TRUE(QFileInfo::exists(tree.path("report.final.pdf")));

    // Another name for the same file (a hard link) is another item too.
    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("other")));
    real.view.editor->commit(QStringLiteral("other-link"));
    ASSERT_TRUE(PLMWaitFor([&] { return !real.view.sheets.empty(); }));
    EXPECT_EQ(real.view.sheets.front().informativeText, QStringLiteral("Another item with that name already exists."));
    real.view.respond({kPLMSheetFirstButton, {}});
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo::exists(tree.path("other")); }));
    EXPECT_TRUE(QFileInfo::exists(tree.path("other-link")));

    // A free name: renamed, reported for undo, selected after the reload.
    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("report.final.pdf")));
    real.view.editor->commit(QStringLiteral("12:30 report.pdf"));
    ASSERT_TRUE(PLMWaitFor([&] {
        return pane.selectedItem() && pane.selectedItem()->name == QStringLiteral("12:30 report.pdf")
            && !pane.listingState().listingInProgress;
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

    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("a")));
    const PLMInPlaceEditRequest first = *real.view.editor;
    // A second rename ends the first unapplied.
    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("b")));
    EXPECT_EQ(pane.inPlaceRenameItem()->name, QStringLiteral("b"));
    first.commit(QStringLiteral("typed for a"));
    EXPECT_TRUE(pane.isInPlaceRenaming()) << "the text typed for a does not end b's rename";

    // Escape: nothing renamed, b stays selected, a later commit is ignored.
    const PLMInPlaceEditRequest second = *real.view.editor;
    second.cancel();
    EXPECT_FALSE(pane.isInPlaceRenaming());
    EXPECT_EQ(pane.selectedItem()->name, QStringLiteral("b"));
    second.commit(QStringLiteral("late"));
    for (const char *name : {"typed for a", "late"}) {
        EXPECT_FALSE(QFileInfo::exists(tree.path(QString::fromLatin1(name))));
    }
    EXPECT_TRUE(QFileInfo::exists(tree.path("a")));
    EXPECT_TRUE(QFileInfo::exists(tree.path("b")));

    // Clearing the field commits nothing and shows no message.
    ASSERT_TRUE(pane.beginInPlaceRenameForRow(real.row("a")));
    real.view.editor->commit(QStringLiteral("   "));
    EXPECT_FALSE(pane.isInPlaceRenaming());
    EXPECT_TRUE(real.view.sheets.empty());
}

TEST(PLMInPlaceRenameEditor, KeysPasteAndFocus)
{
    QStandardItemModel model(3, 1);
    for (int row = 0; row < 3; ++row) {
        model.setItem(row, 0, new QStandardItem(QStringLiteral("row %1").arg(row)));
    }
    QTableView view;
    view.setModel(&model);
    view.resize(400, 300);
    view.show();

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

    QPointer<PLMInPlaceRenameEditor> editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    EXPECT_EQ(editor->selectedText(), QStringLiteral("report.final"));
    EXPECT_EQ(editor->geometry().center().y(), view.visualRect(model.index(1, 0)).center().y());

    QGuiApplication::clipboard()->setText(QStringLiteral("new\nname"));
    key(editor, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(editor->text(), QStringLiteral("newname.pdf")) << "line breaks never enter the field";
    key(editor, Qt::Key_Tab);
    EXPECT_TRUE(committed.isEmpty()) << "Tab does nothing";
    key(editor, Qt::Key_Return);
    EXPECT_EQ(committed, QStringList{"newname.pdf"});
    key(editor, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 0) << "one answer per editor";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());

    editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    key(editor, Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(committed.size(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());

    editor = PLMInPlaceRenameEditor::open(&view, 0, request);
    editor->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(editor.isNull());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(committed.size(), 1);
}
