// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMImageCanvasView.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// Paints one image fitted to the widget, then zoomed, turned and shifted, with an optional text
// panel above it. The setters store a value and schedule a repaint, and everything derived is
// computed again from the current widget size at each paint. drawSizeForCurrentImage() is the
// common basis: the pan checks, the transform and the painting all use its result. The panel's
// geometry comes from static functions that depend only on the sizes passed in.
constexpr double kPanelMargin = 12;
constexpr double kPanelPadding = 8;
constexpr double kPanelRadius = 6;
constexpr double kWidestPanelText = 620;

} // namespace

PLMImageCanvasView::PLMImageCanvasView(QWidget *parent) : QWidget(parent)
{
    // Promises Qt that each paint covers the whole widget. paintEvent() keeps this by filling with
    // black before it checks for an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(120);
}

void PLMImageCanvasView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PLMImageCanvasView::setZoom(double zoom)
{
    m_zoom = zoom;
    update();
}

void PLMImageCanvasView::setRotationDegrees(double degrees)
{
    m_rotation = degrees;
    update();
}

void PLMImageCanvasView::setPan(QPointF pan)
{
    m_pan = pan;
    update();
}

void PLMImageCanvasView::setShowsInfoOverlay(bool shows)
{
    m_showsInfo = shows;
    update();
}

void PLMImageCanvasView::setInfoText(const QString &text)
{
    m_infoText = text;
    update();
}

void PLMImageCanvasView::resetView()
{
    m_zoom = 1.0;
    m_rotation = 0;
    m_pan = {};
    update();
}

QSizeF PLMImageCanvasView::drawSizeForCurrentImage() const
{
    // Also keeps the divisions below from dividing by a zero width or height.
    if (!hasImage() || width() <= 0 || height() <= 0) {
        return {};
    }
    const double w = m_image.width();
    const double h = m_image.height();
    // Not capped at 1: a small image is enlarged to fill the view.
    const double scale = m_zoom * std::min(width() / w, height() / h);
    return {w * scale, h * scale};
}

bool PLMImageCanvasView::canPanHorizontally() const
{
    // The one point of slack keeps a fitted image, whose computed width may differ from the view's
    // by rounding, from counting as pannable.
    return drawSizeForCurrentImage().width() > width() + 1;
}

bool PLMImageCanvasView::canPanVertically() const
{
    return drawSizeForCurrentImage().height() > height() + 1;
}

QTransform PLMImageCanvasView::imageTransform() const
{
    const QSizeF size = drawSizeForCurrentImage();
    QTransform transform;
    // QTransform applies the last call first: the image's centre moves to the origin, is rotated
    // there and then goes to the view's centre plus the pan. The pan therefore follows the view's
    // axes at any rotation. An 800 x 400 image in an 800 x 600 view has its corner (0, 0) at (0,
    // 100), and after 90 degrees at (600, -100), since turning does not fit it again.
    transform.translate(m_pan.x() + width() / 2.0, m_pan.y() + height() / 2.0);
    transform.rotate(m_rotation);
    transform.translate(-size.width() / 2, -size.height() / 2);
    return transform;
}

double PLMImageCanvasView::infoTextWidth(double viewWidth)
{
    // A view 400 wide wraps at 376. Very narrow views give zero or less, which paintEvent() raises
    // to 1.
    return viewWidth < 640 ? viewWidth - 2 * kPanelMargin : kWidestPanelText;
}

QRectF PLMImageCanvasView::infoPanelRect(QSizeF textSize, double viewHeight)
{
    // Rounding up keeps the text area at least as wide as measured, so the drawn text does not
    // wrap differently. Text of 300.2 x 40 in a view 600 high gives a panel of 317 x 56 at (12,
    // 532).
    const double panelWidth = std::ceil(textSize.width()) + 2 * kPanelPadding;
    const double panelHeight = std::ceil(textSize.height()) + 2 * kPanelPadding;
    return {kPanelMargin, viewHeight - panelHeight - kPanelMargin, panelWidth, panelHeight};
}

QFont PLMImageCanvasView::infoFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

void PLMImageCanvasView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!hasImage()) {
        return;
    }
    const QSizeF size = drawSizeForCurrentImage();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(imageTransform());
    painter.drawImage(QRectF(QPointF(0, 0), size), m_image);
    // Drops the image's transform, so the panel below is laid out in plain widget coordinates.
    painter.restore();
    if (!m_showsInfo || m_infoText.isEmpty()) {
        return;
    }
    // Set before measuring because boundingRect() uses the painter's current font.
    painter.setFont(infoFont());
    const double wrapWidth = std::max(1.0, infoTextWidth(width()));
    const QRectF measured
        = painter.boundingRect(QRectF(0, 0, wrapWidth, 1e7), Qt::TextWordWrap | Qt::AlignLeft, m_infoText);
    const QRectF panel = infoPanelRect(measured.size(), height());
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(panel, kPanelRadius, kPanelRadius);
    painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.68f));
    painter.setPen(Qt::white);
    painter.drawText(panel.adjusted(kPanelPadding, kPanelPadding, -kPanelPadding, -kPanelPadding),
                     Qt::TextWordWrap | Qt::AlignLeft, m_infoText);
}

void PLMImageCanvasView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}
