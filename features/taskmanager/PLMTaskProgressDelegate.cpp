// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/taskmanager/PLMTaskProgressDelegate.h"

#include "features/taskmanager/PLMBackgroundTaskTableModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include <algorithm>
#include <cmath>

namespace {

// Paints a progress cell in three layers: the item background from the style, then a progress bar,
// then the percentage at its right. The fraction, text, font and colour are all read from the
// model through the index, so the delegate keeps no state of its own.
constexpr int kCellMargin = 8;
constexpr int kBarHeight = 8;
// The bar's steps: fine enough that a changed fraction moves it.
constexpr int kBarMaximum = 10000;

} // namespace

void PLMTaskProgressDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // The style would draw the display text across the whole cell; it is cleared here and drawn
    // further down in its own column.
    background.text.clear();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const QRect content = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
    // QRect::right() is the last pixel inside, hence the + 1. In a cell from 0 to 199 the content
    // runs from 8 to 191, the percentage starts at 142 and the bar gets 142 - 8 - 8 = 126 pixels.
    // In a very narrow cell the bar's width stops at 0 and does not turn negative.
    const QRect percent(content.right() - kPercentWidth + 1, content.top(), kPercentWidth, content.height());
    const QRect barArea(content.left(), content.top(), std::max(0, percent.left() - kSpacing - content.left()),
                        content.height());

    QStyleOptionProgressBar bar;
    bar.rect = QRect(barArea.left(), barArea.center().y() - kBarHeight / 2, barArea.width(), kBarHeight);
    // The style takes the bar's orientation from this flag.
    bar.state = option.state | QStyle::State_Horizontal;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.minimum = 0;
    bar.maximum = kBarMaximum;
    // An index without the role gives 0 and so an empty bar. A fraction of 0.4567 becomes step
    // 4567 of 10000.
    const double fraction = std::clamp(index.data(PLMBackgroundTaskTableModel::BarFractionRole).toDouble(), 0.0, 1.0);
    bar.progress = int(std::lround(fraction * kBarMaximum));
    bar.textVisible = false;
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);

    // The view uses one painter for many cells, so font and pen are put back afterwards.
    painter->save();
    painter->setFont(index.data(Qt::FontRole).value<QFont>());
    const QVariant colour = index.data(Qt::ForegroundRole);
    painter->setPen(colour.isValid() ? colour.value<QBrush>().color() : option.palette.color(QPalette::Text));
    painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize PLMTaskProgressDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The width is 8 + 130 + 8 + 50 + 8 = 204, which leaves the bar its minimum width; the height
    // is that of an ordinary item.
    return {kCellMargin + kMinimumBarWidth + kSpacing + kPercentWidth + kCellMargin, base.height()};
}
