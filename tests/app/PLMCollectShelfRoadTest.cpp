// SPDX-License-Identifier: GPL-3.0-or-later
// The Collect Shelf through a real main window, by its keys and buttons as a
// user works it: collect the selection (Ctrl+Super+C), drop files on the
// shelf, select all there (Ctrl+A), Copy Here into the active pane; effects
// are checked on disk.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfTableView.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "window/chrome/PLMMainWindowBars.h"

#include <QDropEvent>
#include <QMimeData>
#include <QToolButton>

namespace {

class PLMCollectShelfRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore::sharedStore().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
        tree.file("left/a.txt", "a").file("left/b.txt", "b").file("left/c.txt", "c").folder("right");
        openWindow(QUrl::fromLocalFile(tree.path("left") + u'/'), QUrl::fromLocalFile(tree.path("right") + u'/'));
    }

    void select(const QStringList &names)
    {
        PLMPane *pane = controller->leftPane();
        QList<qsizetype> rows;
        for (qsizetype row = 0; row < pane->items().size(); ++row) {
            if (names.contains(pane->items().at(row)->name)) {
                rows.append(row);
            }
        }
        PLMTestSelectRows(*pane, rows);
        pane->focus();
    }

    PLMCollectShelfViewController *panel() const { return PLMMainWindowCollectShelf::of(*controller)->panel(); }

    void clickButton(const QString &title)
    {
        for (QToolButton *button : panel()->findChildren<QToolButton *>()) {
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no button " << title.toStdString();
    }

    QUrl leftFile(const char *name) const
    {
        return QUrl::fromLocalFile(tree.path(QStringLiteral("left/") + QLatin1String(name)));
    }
};

} // namespace

TEST_F(PLMCollectShelfRoadTest, CollectDropSelectAllAndCopyHere)
{
    select({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    key(Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return controller->bars()->isVisible(PLMMainWindowBars::Bar::CollectShelf); }));
    EXPECT_EQ(panel()->URLs(), (QList<QUrl>{leftFile("a.txt"), leftFile("b.txt")}));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Collected 2 items"));

    // Files dragged from a pane land on the shelf, at any row.
    QMimeData data;
    data.setUrls({leftFile("c.txt"), leftFile("a.txt")});
    QWidget *viewport = panel()->tableView()->viewport();
    const QPoint point(10, 5);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ASSERT_TRUE(move.isAccepted());
    QDropEvent drop(QPointF(point), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_EQ(panel()->URLs(), (QList<QUrl>{leftFile("a.txt"), leftFile("b.txt"), leftFile("c.txt")}));

    // The right pane becomes the active one; then the shelf takes the keys.
    controller->rightPane()->focus();
    ASSERT_TRUE(PLMWaitFor([this] { return controller->activePane() == controller->rightPane(); }));
    panel()->focus();
    ASSERT_TRUE(PLMWaitFor([this] { return PLMMainWindowCollectShelf::of(*controller)->hasKeyboardFocus(); }));
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(panel()->selectedURLs().isEmpty());
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(panel()->selectedURLs().size(), 3);
    // Select All acted on the shelf, not on the pane behind it.
    EXPECT_TRUE(controller->rightPane()->selectedURLs().isEmpty());

    clickButton(QStringLiteral("Copy Here"));
    ASSERT_TRUE(PLMWaitFor([this] {
        return tree.exists(QStringLiteral("right/a.txt")) && tree.exists(QStringLiteral("right/b.txt"))
            && tree.exists(QStringLiteral("right/c.txt"));
    }));
    EXPECT_EQ(tree.read(QStringLiteral("right/c.txt")), QByteArray("c"));
    // Copies leave the originals and the shelf as they were.
    EXPECT_TRUE(tree.exists(QStringLiteral("left/a.txt")));
    EXPECT_EQ(panel()->URLs().size(), 3);
}
