// SPDX-License-Identifier: GPL-3.0-or-later
// New folders, files and links through a real main window, by its keys and
// its menu items, as a user makes them: each key goes through the
// application's key routing and the menu shortcuts. Effects are checked on
// disk.
#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMMenuBar.h"
#include "core/PLMKeymap.h"
#include "pane/PLMPane.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class PLMNewItemsRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("left/notes.txt", "n").file("left/report.md", "r").folder("right");
        // fromLocalFile goes by the text of the path, so the trailing slash is what marks each URL
        // as a folder.
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }

    // The name sheet has the focus in its field: select all, type, Return.
    void typeName(const QString &name)
    {
        // Both waits are needed: the sheet can be visible before its field has the focus, and keys
        // sent in between would miss the field.
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        ASSERT_TRUE(PLMWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(keyTarget(), name);
        key(Qt::Key_Return);
        // A closed sheet does not prove that the item exists, so callers go on to wait for it on
        // disk.
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }

    // Rows are collected in listing order, whatever the order of the names. A name without a row
    // is passed over silently.
    void select(const QStringList &names)
    {
        PLMPane *pane = controller->leftPane();
        ASSERT_TRUE(PLMWaitFor([&] { return PLMAppTestListed(pane); }));
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < pane->items().size(); ++row) {
            if (names.contains(pane->items().at(row)->name)) {
                rows.append(row);
            }
        }
        PLMTestSelectRows(*pane, rows);
        pane->focus();
    }

    // Sorted by name, so a test can compare the whole list. Hidden entries are left out, since
    // QDir::Hidden is not asked for.
    QStringList entries(const char *folder) const
    {
        return QDir(tree.path(QLatin1String(folder))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST_F(PLMNewItemsRoadTest, F7ShiftF7AndTheFileMenuMakeItemsOnDisk)
{
    key(Qt::Key_F7);
    typeName(QStringLiteral("Reports"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/Reports")).isDir(); }));

    // The sheet had the focus, so the pane gets it back before the next key.
    controller->leftPane()->focus();
    key(Qt::Key_F7, Qt::ShiftModifier);
    typeName(QStringLiteral("todo.txt"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/todo.txt")).isFile(); }));
    EXPECT_EQ(QFileInfo(tree.path("left/todo.txt")).size(), 0);

    // Make Symlink from the File menu.
    select({QStringLiteral("notes.txt")});
    QAction *makeSymlink = delegate.commands()->menuBar()->actionForCommand(PLMCommand::MakeSymlink);
    ASSERT_NE(makeSymlink, nullptr);
    makeSymlink->trigger();
    // isSymLink looks at the link itself, where a plain existence check would follow it to the
    // target.
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/notes.txt symlink")).isSymLink(); }));
    // symLinkTarget gives an absolute path, so this holds for a relative link as well as an
    // absolute one.
    EXPECT_EQ(QFileInfo(tree.path("left/notes.txt symlink")).symLinkTarget(), tree.path("left/notes.txt"));
}

TEST_F(PLMNewItemsRoadTest, CtrlShiftF7CollectsTheSelectionAndCtrlZPutsItBack)
{
    select({QStringLiteral("notes.txt"), QStringLiteral("report.md")});
    // "Ctrl" of the key map is the Super key here.
    key(Qt::Key_F7, Qt::MetaModifier | Qt::ShiftModifier);
    typeName(QStringLiteral("Both"));
    ASSERT_TRUE(PLMWaitFor([&] {
        return QFileInfo(tree.path("left/Both/notes.txt")).isFile()
            && QFileInfo(tree.path("left/Both/report.md")).isFile();
    }));
    // With "Both" as the sole entry left, the two files were moved into it, not copied.
    EXPECT_EQ(entries("left"), QStringList{QStringLiteral("Both")});

    // The files can reach the disk before the undo is available, so the key waits until the
    // command is enabled.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommand::Undo).enabled; }));
    controller->leftPane()->focus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor(
        [&] { return QFile::exists(tree.path("left/notes.txt")) && QFile::exists(tree.path("left/report.md")); }));
}

// The cases run in one window on one tree, and what each makes stays there for the next, so every
// case needs a name of its own.
TEST_F(PLMNewItemsRoadTest, TheNewItemIsSelectedInThePane)
{
    const struct {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *typed; // the name typed into the sheet, or null when none opens
        const char *made;
    } cases[] = {
        {"new folder", Qt::Key_F7, Qt::NoModifier, "Reports", "left/Reports"},
        {"new file", Qt::Key_F7, Qt::ShiftModifier, "todo.txt", "left/todo.txt"},
        {"symlink of the selection", Qt::Key_L, Qt::ControlModifier, nullptr, "left/notes.txt symlink"},
        {"new from template", Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, "from-template.txt",
         "left/from-template.txt"},
    };
    PLMPane *pane = controller->leftPane();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The closed name sheet may leave the window inactive.
        controller->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
        // Starting from notes.txt means that the new item can be selected at the end only if the
        // selection moved to it. It is also the item the symlink case links to.
        select({QStringLiteral("notes.txt")});
        key(c.key, c.modifiers);
        // The symlink case has no typed name: it opens no sheet, and waiting for one would fail.
        if (c.typed) {
            typeName(QString::fromUtf8(c.typed));
        }
        const QString made = tree.path(QLatin1String(c.made));
        ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(made).isSymLink() || QFileInfo::exists(made); }));
        // A folder's URL may end in a slash; cleanPath drops it, so "left/Reports/" compares equal
        // to "left/Reports".
        const auto selectedPaths = [pane] {
            QStringList paths;
            for (const QUrl &url : pane->selectedURLs()) {
                paths.append(QDir::cleanPath(url.toLocalFile()));
            }
            return paths;
        };
        // Comparing with a list of one path demands that the new item is selected and nothing else
        // is. It is polled because the pane may list the item later than the disk has it.
        EXPECT_TRUE(PLMWaitFor([&] { return selectedPaths() == QStringList{made}; }))
            << qPrintable(selectedPaths().join(u',')) << " row " << PLMTestRowForURL(*pane, QUrl::fromLocalFile(made))
            << " listing " << pane->isListingInProgress();
    }
}
