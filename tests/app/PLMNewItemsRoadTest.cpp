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
#include "pane/listing/PLMPaneListing.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/app/PLMTestApplication.h"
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

bool listed(const PLMPane *pane)
{
    return !pane->listing().isInProgress() && !pane->items().isEmpty();
}

class PLMNewItemsRoadTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        tree.file("left/notes.txt", "n").file("left/report.md", "r").folder("right");
        PLMTestApplication::instance()->setDelegate(&delegate);
        delegate.commands()->installMenu();
        controller = delegate.createMainWindowController(PLMMainWindowFrame::Transient);
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        controller->showWindow();
        QWidget *window = controller->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(PLMWaitFor([this] {
            return listed(controller->leftPane()) && controller->splits()->isPaneSplitReady()
                && !controller->rightPane()->listing().isInProgress();
        }));
        controller->leftPane()->focus();
    }

    void TearDown() override
    {
        controller->window()->hide();
        PLMTestApplication::instance()->setDelegate(nullptr);
    }

    QWidget *keyTarget() const
    {
        if (QWidget *focus = QApplication::focusWidget()) {
            return focus;
        }
        QWidget *window = controller->window();
        return window->focusWidget() ? window->focusWidget() : window;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(keyTarget(), key, modifiers); }

    // The name sheet has the focus in its field: select all, type, Return.
    void typeName(const QString &name)
    {
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        ASSERT_TRUE(PLMWaitFor([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()) != nullptr; }));
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(keyTarget(), name);
        key(Qt::Key_Return);
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }

    void select(const QStringList &names)
    {
        PLMPane *pane = controller->leftPane();
        ASSERT_TRUE(PLMWaitFor([&] { return listed(pane); }));
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < pane->items().size(); ++row) {
            if (names.contains(pane->items().at(row)->name)) {
                rows.append(row);
            }
        }
        pane->selection().applyRows(rows, PLMPaneSelectionModel::Notify::Yes, PLMPaneSelectionModel::Scroll::No);
        pane->focus();
    }

    QStringList entries(const char *folder) const
    {
        return QDir(tree.path(QLatin1String(folder))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    PLMTestTree tree;
    AppDelegate delegate;
    PLMMainWindowController *controller = nullptr;
};

} // namespace

TEST_F(PLMNewItemsRoadTest, F7ShiftF7AndTheFileMenuMakeItemsOnDisk)
{
    key(Qt::Key_F7);
    typeName(QStringLiteral("Reports"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/Reports")).isDir(); }));

    controller->leftPane()->focus();
    key(Qt::Key_F7, Qt::ShiftModifier);
    typeName(QStringLiteral("todo.txt"));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/todo.txt")).isFile(); }));
    EXPECT_EQ(QFileInfo(tree.path("left/todo.txt")).size(), 0);

    // Make Symlink from the File menu.
    select({QStringLiteral("notes.txt")});
    QAction *makeSymlink = delegate.commands()->menuBar()->actionForCommand(PLMCommandMakeSymlink);
    ASSERT_NE(makeSymlink, nullptr);
    makeSymlink->trigger();
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(tree.path("left/notes.txt symlink")).isSymLink(); }));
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
    EXPECT_EQ(entries("left"), QStringList{QStringLiteral("Both")});

    ASSERT_TRUE(PLMWaitFor([&] { return controller->validateCommand(PLMCommandUndo).enabled; }));
    controller->leftPane()->focus();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(PLMWaitFor(
        [&] { return QFile::exists(tree.path("left/notes.txt")) && QFile::exists(tree.path("left/report.md")); }));
}
