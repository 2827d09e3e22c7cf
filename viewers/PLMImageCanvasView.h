// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QWidget>

// One image on black: fitted to the view, then zoomed, rotated about the
// view's centre and panned, with an optional information panel over its
// lower left corner (not turned or moved with the image). The viewer sets the
// image and the text and changes zoom, rotation, pan and the panel; a click
// only takes the focus. Main thread only.
class PLMImageCanvasView : public QWidget
{
    Q_OBJECT

public:
    explicit PLMImageCanvasView(QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }
    void setImage(QImage image);
    bool hasImage() const { return !m_image.isNull() && m_image.width() > 0 && m_image.height() > 0; }

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // Not wrapped: four quarter turns are 360.
    double rotationDegrees() const { return m_rotation; }
    void setRotationDegrees(double degrees);
    QPointF pan() const { return m_pan; }
    void setPan(QPointF pan);
    bool showsInfoOverlay() const { return m_showsInfo; }
    void setShowsInfoOverlay(bool shows);
    const QString &infoText() const { return m_infoText; }
    void setInfoText(const QString &text);

    // Zoom 1, no rotation, no pan.
    void resetView();

    // The image's size at the current zoom, rotation ignored; empty without
    // an image or a view of no size.
    QSizeF drawSizeForCurrentImage() const;
    // More than a point larger than the view.
    bool canPanHorizontally() const;
    bool canPanVertically() const;

    // Where the image goes: maps the rectangle (0, 0, drawn size) onto the
    // view.
    QTransform imageTransform() const;
    // The width the panel's text wraps at in a view of that width.
    static double infoTextWidth(double viewWidth);
    // The panel's rectangle for text of that measured size in a view of that
    // height.
    static QRectF infoPanelRect(QSizeF textSize, double viewHeight);
    static QFont infoFont();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    double m_zoom = 1.0;
    double m_rotation = 0;
    QPointF m_pan;
    bool m_showsInfo = false;
    QString m_infoText;
};
