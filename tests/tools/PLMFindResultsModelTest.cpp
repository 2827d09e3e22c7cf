// SPDX-License-Identifier: GPL-3.0-or-later
// The Find results table: hits arriving in batches into a table sorted by a
// column go where a sort of everything would put them (rows that compare
// equal stay in the order they came), and the current row follows its row.
#include "features/find/PLMFindTableView.h"

#include <QItemSelectionModel>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

PLMFindResult hit(int number, const QString &name, quint64 size)
{
    PLMFindResult result;
    result.url = QUrl::fromLocalFile(QStringLiteral("/hits/%1").arg(number));
    result.name = name;
    result.path = QStringLiteral("/hits/%1").arg(number);
    result.kind = QStringLiteral("file");
    result.size = size;
    return result;
}

QStringList pathsOf(const PLMFindResultsModel &model)
{
    QStringList paths;
    for (int row = 0; row < model.rowCount(); ++row) {
        paths.append(model.result(row).path);
    }
    return paths;
}

} // namespace

TEST(FindResultsModel, BatchesMergeIntoTheSortedOrder)
{
    struct Case {
        int column;
        Qt::SortOrder order;
    };
    const Case cases[] = {
        {PLMFindResultsModel::NameColumn, Qt::AscendingOrder},
        {PLMFindResultsModel::NameColumn, Qt::DescendingOrder},
        {PLMFindResultsModel::SizeColumn, Qt::AscendingOrder},
        {PLMFindResultsModel::SizeColumn, Qt::DescendingOrder},
    };
    // Few distinct names and sizes: many ties, which keep their arrival order.
    QRandomGenerator random(89);
    QList<PLMFindResult> all;
    for (int i = 0; i < 3000; ++i) {
        all.append(hit(i, QStringLiteral("file%1.txt").arg(random.bounded(40)), random.bounded(25)));
    }
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << "column " << test.column << ", order " << int(test.order));
        PLMFindResultsModel model;
        model.sort(test.column, test.order);
        // What one sort of everything gives: the model sorts a full table
        // with a stable sort, so the same hits in one batch are the oracle.
        PLMFindResultsModel oracle;
        oracle.addResults(all);
        oracle.sort(test.column, test.order);

        QItemSelectionModel selection(&model);
        QString chosen;
        qsizetype at = 0;
        for (const qsizetype size : {1, 7, 500, 1, 1200, 291, 1000}) {
            model.addResults(all.mid(at, size));
            at += size;
            if (at == 508) {
                // The current row is a persistent index: it stays on its hit.
                selection.setCurrentIndex(model.index(123, 0), QItemSelectionModel::ClearAndSelect);
                chosen = model.result(123).path;
            }
        }
        ASSERT_EQ(at, all.size());
        EXPECT_EQ(pathsOf(model), pathsOf(oracle));
        ASSERT_TRUE(selection.currentIndex().isValid());
        EXPECT_EQ(model.result(selection.currentIndex().row()).path, chosen);
        EXPECT_EQ(selection.selectedIndexes().value(0).row(), selection.currentIndex().row());
    }
}

TEST(FindResultsModel, UnsortedBatchesKeepTheirArrivalOrder)
{
    PLMFindResultsModel model;
    QList<PLMFindResult> all;
    for (int i = 0; i < 2500; ++i) {
        all.append(hit(i, QStringLiteral("z%1").arg(2500 - i), quint64(i)));
    }
    model.addResults(all.mid(0, 1000));
    model.addResults(all.mid(1000));
    QStringList expected;
    for (const PLMFindResult &result : all) {
        expected.append(result.path);
    }
    EXPECT_EQ(pathsOf(model), expected);
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}
