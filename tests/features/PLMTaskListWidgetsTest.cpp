// SPDX-License-Identifier: GPL-3.0-or-later
// The task list's own widgets: the actions cell and the table count one
// cancel zone and report clicks instead of selecting.
#include "features/taskmanager/PLMTaskListWidgets.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

// Sends synthetic mouse events to the actions cell and to the task table and records what their
// click signals carry. The first test drives the cell alone, the second the table alone, and the
// last gives both the same distance from the right edge and expects one answer. Results land in
// optionals that start empty, so a click that reports nothing can be told from one that reports a
// pause toggle.
TEST(PLMTaskListWidgetsTest, ActionsCellReportsCancelOrPauseOnRelease)
{
    struct Case {
        const char *name;
        int pressX;
        int releaseX;
        bool pauseEnabled;
        QString identifier;
        std::optional<bool> reportedCancel; // none: nothing reported
    };
    const Case cases[] = {
        {"rightmost 40 points cancel", 185, 185, true, QStringLiteral("T"), true},
        {"cancel area edge", 160, 160, true, QStringLiteral("T"), true},
        {"left of it toggles pause", 120, 120, true, QStringLiteral("T"), false},
        {"disabled pause does nothing", 120, 120, false, QStringLiteral("T"), std::nullopt},
        {"disabled pause still cancels", 190, 190, false, QStringLiteral("T"), true},
        {"released outside", 185, 260, true, QStringLiteral("T"), std::nullopt},
        {"no identifier", 185, 185, true, QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        PLMTaskActionsCellView cell;
        // The positions in the cases are measured against this width: 200 - 40 = 160 is the first
        // x that cancels, and 260 lies outside the cell.
        cell.resize(200, 30);
        cell.setTaskIdentifier(c.identifier);
        cell.setPauseEnabled(c.pauseEnabled);
        std::optional<bool> reported;
        QObject::connect(&cell, &PLMTaskActionsCellView::actionClicked,
                         [&](const QString &identifier, PLMTaskAction action) {
                             EXPECT_EQ(identifier, c.identifier);
                             reported = action == PLMTaskAction::Cancel;
                         });
        // Press and release are sent apart so that they can land on different points; pressing at
        // 185 and releasing at 260 must report nothing.
        QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(c.pressX, 15));
        QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(c.releaseX, 15));
        EXPECT_EQ(reported, c.reportedCancel) << c.name;
    }

    PLMTaskActionsCellView cell;
    // The label names what a click would do next, so a cell that is not paused reads "Pause" and a
    // paused one "Resume".
    EXPECT_EQ(cell.pauseLabel()->text(), QStringLiteral("Pause"));
    cell.setPaused(true);
    EXPECT_EQ(cell.pauseLabel()->text(), QStringLiteral("Resume"));
    EXPECT_EQ(cell.cancelLabel()->toolTip(), QStringLiteral("Cancel task"));
}

TEST(PLMTaskListWidgetsTest, TableActionsColumnNeverSelects)
{
    QStandardItemModel model(2, 2);
    // The table finds its actions column by this header value under Qt::UserRole; column 0 has
    // none and acts as an ordinary column.
    model.setHeaderData(1, Qt::Horizontal, QStringLiteral("actions"), Qt::UserRole);
    PLMBackgroundTaskTableView table;
    table.setModel(&model);
    table.setColumnWidth(1, 150);
    table.resize(400, 200);
    table.show();
    std::optional<std::pair<qint64, bool>> reported;
    QObject::connect(&table, &PLMBackgroundTaskTableView::taskActionClicked, [&](qint64 row, PLMTaskAction action) {
        reported = std::make_pair(row, action == PLMTaskAction::Cancel);
    });

    const QRect cell = table.visualRect(model.index(1, 1));
    // Ten points in from the right edge falls in the cancel zone. The second click, ten points in
    // from the left of a 150-point column, falls well outside it and toggles pause.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 10, cell.center().y()));
    EXPECT_EQ(reported, std::make_pair(qint64(1), true));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    EXPECT_EQ(reported, std::make_pair(qint64(1), false));
    EXPECT_FALSE(table.selectionModel()->hasSelection());

    // Clicking the other column does select, which shows that the empty selection above is due to
    // the actions column and not to a table that cannot select.
    const QRect name = table.visualRect(model.index(0, 0));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, name.center());
    EXPECT_TRUE(table.selectionModel()->isSelected(model.index(0, 0)));
}

TEST(PLMTaskListWidgetsTest, CellAndTableCountTheSameCancelZone)
{
    // Points from the cell's right edge; whichever widget gets the click, it
    // means the same.
    struct Case {
        const char *name;
        int fromRight;
        PLMTaskAction expected;
    };
    const Case cases[] = {
        {"on the cross", 20, PLMTaskAction::Cancel},
        {"inner edge of the zone", PLMTaskCancelAreaWidth, PLMTaskAction::Cancel},
        {"just left of the zone", PLMTaskCancelAreaWidth + 1, PLMTaskAction::TogglePause},
        {"two points further", PLMTaskCancelAreaWidth + 2, PLMTaskAction::TogglePause},
    };
    constexpr int kWidth = 124;
    QStandardItemModel model(1, 1);
    model.setHeaderData(0, Qt::Horizontal, QStringLiteral("actions"), Qt::UserRole);
    PLMBackgroundTaskTableView table;
    table.setModel(&model);
    table.setColumnWidth(0, kWidth);
    table.resize(300, 100);
    table.show();
    const QRect cellRect = table.visualRect(model.index(0, 0));
    for (const Case &c : cases) {
        std::optional<PLMTaskAction> fromTable;
        const QMetaObject::Connection reported
            = QObject::connect(&table, &PLMBackgroundTaskTableView::taskActionClicked,
                               [&](qint64, PLMTaskAction action) { fromTable = action; });
        // Uses x + width rather than right(), which is one less in QRect, so that the distance
        // matches the one used for the cell widget below.
        QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                          QPoint(cellRect.x() + cellRect.width() - c.fromRight, cellRect.center().y()));
        // The lambda refers to this round's fromTable while the table outlives the round, so the
        // connection must go before the variable does.
        QObject::disconnect(reported);
        EXPECT_EQ(fromTable, c.expected) << c.name;

        // As a cell widget it covers the cell without the grid line.
        PLMTaskActionsCellView cell;
        cell.resize(cellRect.width(), 34);
        cell.setTaskIdentifier(QStringLiteral("T"));
        std::optional<PLMTaskAction> fromCell;
        QObject::connect(&cell, &PLMTaskActionsCellView::actionClicked,
                         [&](const QString &, PLMTaskAction action) { fromCell = action; });
        QTest::mouseClick(&cell, Qt::LeftButton, {}, QPoint(cellRect.width() - c.fromRight, 17));
        EXPECT_EQ(fromCell, c.expected) << c.name;
    }
}
