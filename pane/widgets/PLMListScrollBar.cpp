// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMListScrollBar.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

// Paints a resting scroll bar in two layers: a cached picture of everything but the slider, then
// the slider drawn live on top. paintEvent first decides whether the split is usable and otherwise
// leaves the whole bar to QScrollBar. The picture is redrawn only when its key no longer matches.
PLMListScrollBar::PLMListScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
}

void PLMListScrollBar::paintEvent(QPaintEvent *event)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Which part is hovered or pressed only QScrollBar knows.
    const QRect groove = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    const QRect slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    // Near an end the slider meets an arrow's edge, which the style draws
    // over it: drawn whole there.
    const bool vertical = orientation() == Qt::Vertical;
    constexpr int room = 2;
    // A gap under 2 pixels at either end counts: groove top 16 and slider top 17 leave 1, so the
    // bar is drawn whole; slider top 18 takes the cached path.
    const bool atEnd = vertical ? slider.top() - groove.top() < room || groove.bottom() - slider.bottom() < room
                                : slider.left() - groove.left() < room || groove.right() - slider.right() < room;
    // A button held anywhere in the application counts, not just one over this bar.
    if (atEnd || underMouse() || isSliderDown() || QApplication::mouseButtons() != Qt::NoButton) {
        QScrollBar::paintEvent(event);
        return;
    }
    option.subControls = QStyle::SC_All;
    option.subControls.setFlag(QStyle::SC_ScrollBarSlider, false);
    option.activeSubControls = QStyle::SC_None;
    // Everything the still parts may depend on.
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(int(option.state))
                            .arg(option.palette.cacheKey())
                            .arg(quintptr(style()));
    if (key != m_stillKey || m_still.isNull()) {
        // The pixmap is sized in device pixels: a 16x400 bar at ratio 2 gets 32x800. Setting the
        // ratio before painting lets the style keep using widget coordinates.
        m_still = QPixmap(size() * ratio);
        m_still.setDevicePixelRatio(ratio);
        // A new pixmap's contents are undefined, so it is cleared before the style paints.
        m_still.fill(Qt::transparent);
        QPainter painter(&m_still);
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        m_stillKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_still);
    option.subControls = QStyle::SC_ScrollBarSlider;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}
