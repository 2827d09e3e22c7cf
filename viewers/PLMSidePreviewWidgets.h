// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "viewers/PLMTextEditor.h"

#include <QGraphicsView>

#include <functional>
#include <memory>

class QGraphicsPixmapItem;
class QTextDocument;

// The side preview's text view: a read-only PLMTextEditor (line numbers,
// colours of the visible blocks only) that reports a wheel movement or Page
// Up/Down that cannot scroll any further as a step across the page edge (-1
// before the top, +1 past the end), and that holds its horizontal scroll at
// 0 while a new page settles (the left anchor) until the user acts
// horizontally: a horizontal or Shift wheel movement, a press on the
// horizontal scroll bar, a selection drag, Left, Right, Home or End. Each
// report goes through a callback its owner sets; an absent one does nothing.
// Main thread only.
class PLMPreviewTextView final : public PLMTextEditor
{
    Q_OBJECT

public:
    explicit PLMPreviewTextView(QWidget *parent = nullptr);
    ~PLMPreviewTextView() override;

    std::function<void(int direction)> boundaryHandler;
    std::function<void()> horizontalInteractionHandler;

    // Shows `document` (a plain-text document made by PLMSidePreviewContent),
    // keeping it alive while shown; the one shown before is let go.
    void adoptDocument(std::shared_ptr<QTextDocument> document);

    bool anchorsDocumentToLeft() const { return m_anchorsLeft; }
    void setAnchorsDocumentToLeft(bool anchored);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void releaseAnchor();

    bool m_anchorsLeft = false;
    std::shared_ptr<QTextDocument> m_document;
};

// The side preview's image view: the image centred while it is smaller than
// the view, panned by dragging with the hand cursor, zoomed about the pointer
// by the wheel (e^(delta x 0.025) for pixel deltas clamped to -8..8, e^(notches
// x 0.11) for a wheel) and by a pinch, within 0.05 to 8. A double click asks
// for full screen. Main thread only.
class PLMPreviewImageView final : public QGraphicsView
{
    Q_OBJECT

public:
    static constexpr double kMinimumMagnification = 0.05;
    static constexpr double kMaximumMagnification = 8.0;

    explicit PLMPreviewImageView(QWidget *parent = nullptr);

    void setImage(const QPixmap &pixmap);
    void clearImage();
    bool hasImage() const;
    double magnification() const;
    // Sets the magnification, clamped, keeping `viewPoint` (view coordinates)
    // over the same image point.
    void setMagnification(double magnification, QPointF viewPoint);
    // The factor one wheel event zooms by.
    static double wheelZoomFactor(QPointF pixelDelta, QPoint angleDelta);
    // The magnification that shows the whole image in `viewport`, never above
    // 1.0 (an empty image or view: 1.0).
    static double fitMagnification(QSizeF image, QSizeF viewport);
    // One step of the zoom keys and buttons: x1.25 in (+1) or out (-1), clamped.
    static double steppedMagnification(double magnification, int direction);
    static bool canZoomIn(double magnification);
    static bool canZoomOut(double magnification);
    // "Fit" while the image fits, else the percentage.
    static QString zoomLabel(double magnification, bool fits);
    QSize imageSize() const;
    QPixmap pixmap() const;
    // Fits the image into the view, centred.
    void zoomToFit();

    std::function<void()> fullScreenHandler;
    std::function<bool(QKeyEvent *)> keyHandler;
    std::function<void()> magnificationHandler;

protected:
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QGraphicsPixmapItem *m_item = nullptr;
};
