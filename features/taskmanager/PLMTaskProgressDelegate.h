// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStyledItemDelegate>

// Draws a task's progress cell: a bar (the model's BarFractionRole) and, at
// its right, the percentage (the display text) in a 50-point column, 8
// points apart. Painting instead of a widget per row keeps a refresh of a
// changed row to one repaint.
class PLMTaskProgressDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int kPercentWidth = 50;
    static constexpr int kSpacing = 8;
    static constexpr int kMinimumBarWidth = 130;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
