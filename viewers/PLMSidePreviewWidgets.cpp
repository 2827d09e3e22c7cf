// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewWidgets.h"

#include <QContextMenuEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Wheel movements smaller than this do not count.
constexpr double kWheelThreshold = 0.01;

// Pixel deltas win when the device sends them, else the wheel angle counts. Any sideways part is
// enough: a pixel delta of (1, -40) counts as horizontal, and so does (0, -40) while Shift is
// held.
bool isHorizontalWheel(const QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    const QPointF pixels = event->pixelDelta();
    const double dx = pixels.isNull() ? angle.x() : pixels.x();
    const double dy = pixels.isNull() ? angle.y() : pixels.y();
    return std::abs(dx) > kWheelThreshold
        || ((event->modifiers() & Qt::ShiftModifier) && std::abs(dy) > kWheelThreshold);
}

} // namespace

PLMPreviewTextView::PLMPreviewTextView(QWidget *parent) : PLMTextEditor(parent)
{
    setReadOnly(true);
    // Must follow setReadOnly(), which replaces the interaction flags and would drop selecting by
    // keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    // Presses and wheel movements on the bar go to the bar, not to this view's handlers, so
    // eventFilter() has to watch for them.
    horizontalScrollBar()->installEventFilter(this);
    // Undoes every sideways scroll while anchored, whatever caused it. The inner setValue(0) comes
    // back here with 0, which the test lets pass, so it does not loop.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_anchorsLeft && value != 0) {
            horizontalScrollBar()->setValue(0);
        }
    });
}

PLMPreviewTextView::~PLMPreviewTextView()
{
    // The view lets go of the adopted page before a worker frees it.
    if (m_document) {
        const QSignalBlocker quiet(this);
        const QSignalBlocker quietVertical(verticalScrollBar());
        const QSignalBlocker quietHorizontal(horizontalScrollBar());
        // The view gets an empty document of its own. m_document is freed after this body but
        // before the base destructor, which still reads document() and would otherwise find a
        // dangling pointer.
        setDocument(nullptr);
    }
}

void PLMPreviewTextView::adoptDocument(std::shared_ptr<QTextDocument> document)
{
    if (!document || document == m_document) {
        return;
    }
    // Extra selections point into the document let go.
    setExtraSelections({});
    // This changes the shared document itself, so other holders of the pointer see the font too.
    document->setDefaultFont(font());
    // The view switches first and m_document second: the assignment may free the page shown until
    // now, which must no longer be in use by then.
    setDocument(document.get());
    m_document = std::move(document);
}

void PLMPreviewTextView::setAnchorsDocumentToLeft(bool anchored)
{
    m_anchorsLeft = anchored;
    if (anchored) {
        horizontalScrollBar()->setValue(0);
    }
}

// With a handler set, the flag stays as it is: the handler has to call
// setAnchorsDocumentToLeft(false), or scrolling keeps snapping back to 0 and the next interaction
// reports again.
void PLMPreviewTextView::releaseAnchor()
{
    if (!m_anchorsLeft) {
        return;
    }
    if (horizontalInteractionHandler) {
        horizontalInteractionHandler();
    } else {
        m_anchorsLeft = false;
    }
}

void PLMPreviewTextView::wheelEvent(QWheelEvent *event)
{
    if (isHorizontalWheel(event)) {
        // Comes before the base class scrolls, or the valueChanged connection would undo this very
        // movement.
        releaseAnchor();
    }
    QScrollBar *bar = verticalScrollBar();
    // Comparing the value before and after shows whether the base class scrolled. The movement
    // that reaches the edge still moves the bar, so only the next one steps to another page.
    const int before = bar->value();
    PLMTextEditor::wheelEvent(event);
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    if (bar->value() != before || std::abs(dy) < kWheelThreshold || !boundaryHandler
        || (event->modifiers() & Qt::ShiftModifier)) {
        return;
    }
    const int value = bar->value();
    if (bar->maximum() <= bar->minimum()) {
        // The whole page fits: the direction of the movement decides.
        boundaryHandler(dy < 0 ? 1 : -1);
    } else if (value <= bar->minimum() && dy > 0) {
        // At the bottom, a dy of -120 leaves the bar still and reports +1. A bar that stayed still
        // between its ends, as after a tiny movement, reports nothing.
        boundaryHandler(-1);
    } else if (value >= bar->maximum() && dy < 0) {
        boundaryHandler(1);
    }
}

void PLMPreviewTextView::keyPressEvent(QKeyEvent *event)
{
    QScrollBar *bar = verticalScrollBar();
    // The keypad flag is masked out so that Page Up and Page Down on the numeric keypad count as
    // plain keys.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && boundaryHandler) {
        // A page that fits is at both ends at once, so either key leaves it straight away. The
        // base class does not see a key that crossed the edge.
        if (event->key() == Qt::Key_PageUp && bar->value() <= bar->minimum()) {
            boundaryHandler(-1);
            return;
        }
        if (event->key() == Qt::Key_PageDown && bar->value() >= bar->maximum()) {
            boundaryHandler(1);
            return;
        }
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        releaseAnchor();
        break;
    default:
        break;
    }
    PLMTextEditor::keyPressEvent(event);
}

void PLMPreviewTextView::mouseMoveEvent(QMouseEvent *event)
{
    // A selection being dragged may scroll sideways.
    if (event->buttons() & Qt::LeftButton) {
        releaseAnchor();
    }
    PLMTextEditor::mouseMoveEvent(event);
}

void PLMPreviewTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(QStringLiteral("Preview Content"), this);
    QAction *copy = menu.addAction(QStringLiteral("Copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(textCursor().hasSelection());
    connect(copy, &QAction::triggered, this, &QPlainTextEdit::copy);
    QAction *all = menu.addAction(QStringLiteral("Select All"));
    all->setShortcut(QKeySequence::SelectAll);
    connect(all, &QAction::triggered, this, &QPlainTextEdit::selectAll);
    // exec() blocks until the menu closes, so the menu can live on the stack.
    menu.exec(event->globalPos());
}

bool PLMPreviewTextView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalScrollBar()
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)) {
        releaseAnchor();
    }
    // The filter only looks on: the event still goes to the bar, which scrolls after the anchor
    // was released.
    return PLMTextEditor::eventFilter(watched, event);
}

PLMPreviewImageView::PLMPreviewImageView(QWidget *parent) : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignCenter);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setResizeAnchor(QGraphicsView::AnchorViewCenter);
    setFrameShape(QFrame::NoFrame);
    setRenderHint(QPainter::SmoothPixmapTransform);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    viewport()->grabGesture(Qt::PinchGesture);
}

void PLMPreviewImageView::setImage(const QPixmap &pixmap)
{
    clearImage();
    m_item = scene()->addPixmap(pixmap);
    m_item->setTransformationMode(Qt::SmoothTransformation);
    // Set by hand because a scene's automatic rectangle grows but never shrinks, so a small image
    // after a large one would keep the large scroll area.
    scene()->setSceneRect(m_item->boundingRect());
    resetTransform();
}

void PLMPreviewImageView::clearImage()
{
    scene()->clear();
    // clear() has deleted the item. The other methods take a non-null m_item to mean a live image.
    m_item = nullptr;
    resetTransform();
}

bool PLMPreviewImageView::hasImage() const
{
    return m_item != nullptr;
}

double PLMPreviewImageView::magnification() const
{
    // The horizontal scale stands for both axes, as this class sets only uniform scales without
    // rotation.
    return transform().m11();
}

void PLMPreviewImageView::setMagnification(double magnification, QPointF viewPoint)
{
    const double target = std::clamp(magnification, kMinimumMagnification, kMaximumMagnification);
    // Has to be mapped before the transform changes, while the old scale still applies.
    const QPointF scenePoint = mapToScene(viewPoint.toPoint());
    const ViewportAnchor anchor = transformationAnchor();
    // Otherwise Qt would scroll about the mouse by itself, which need not be at viewPoint.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setTransform(QTransform::fromScale(target, target));
    // Bring the same image point back under the pointer.
    const QPointF moved = mapFromScene(scenePoint);
    const QPointF shift = moved - viewPoint;
    // A point at x = 100 that lands at 200 after zooming gives a shift of 100, and scrolling by
    // 100 brings it back. The bars stop at their ends, so the point can drift near the image's
    // edges.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + int(std::lround(shift.x())));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(shift.y())));
    setTransformationAnchor(anchor);
}

// The exponential makes equal movements up and down cancel out. One notch (120) gives about 1.12,
// and a single pixel event at most e^0.2, about 1.22.
double PLMPreviewImageView::wheelZoomFactor(QPointF pixelDelta, QPoint angleDelta)
{
    if (!pixelDelta.isNull()) {
        return std::exp(std::clamp(pixelDelta.y(), -8.0, 8.0) * 0.025);
    }
    const double notches = angleDelta.y() / 120.0;
    return std::exp(std::clamp(notches, -8.0, 8.0) * 0.11);
}

double PLMPreviewImageView::fitMagnification(QSizeF image, QSizeF viewport)
{
    if (image.isEmpty() || viewport.isEmpty()) {
        return 1.0;
    }
    // An image of 4000 x 1000 in a view of 800 x 600 gives min(1, 0.2, 0.6) = 0.2. One 40000 wide
    // would need 0.02 and is held at 0.05, so it still overflows the view.
    const double fit = std::min({1.0, viewport.width() / image.width(), viewport.height() / image.height()});
    return std::clamp(fit, kMinimumMagnification, kMaximumMagnification);
}

// A direction of 0 also zooms out. Clamping breaks the round trip: 7 goes in to 8, then out to
// 6.4.
double PLMPreviewImageView::steppedMagnification(double magnification, int direction)
{
    const double step = direction > 0 ? 1.25 : 1.0 / 1.25;
    return std::clamp(magnification * step, kMinimumMagnification, kMaximumMagnification);
}

bool PLMPreviewImageView::canZoomIn(double magnification)
{
    // The margin absorbs rounding, so a scale a hair below the limit counts as being at it.
    return magnification < kMaximumMagnification - 1e-6;
}

bool PLMPreviewImageView::canZoomOut(double magnification)
{
    return magnification > kMinimumMagnification + 1e-6;
}

QString PLMPreviewImageView::zoomLabel(double magnification, bool fits)
{
    return fits ? QStringLiteral("Fit") : QStringLiteral("%1%").arg(std::lround(magnification * 100.0));
}

QSize PLMPreviewImageView::imageSize() const
{
    return m_item ? m_item->pixmap().size() : QSize();
}

QPixmap PLMPreviewImageView::pixmap() const
{
    return m_item ? m_item->pixmap() : QPixmap();
}

void PLMPreviewImageView::zoomToFit()
{
    if (!m_item) {
        return;
    }
    const double fit = fitMagnification(QSizeF(imageSize()), QSizeF(viewport()->size()));
    setTransform(QTransform::fromScale(fit, fit));
    // Must come after the transform, whose anchoring under the mouse may have scrolled the view.
    // The fit holds for the present viewport size only, and magnificationHandler is not called.
    centerOn(m_item);
}

void PLMPreviewImageView::wheelEvent(QWheelEvent *event)
{
    const double dy = event->pixelDelta().isNull() ? event->angleDelta().y() : event->pixelDelta().y();
    if (std::abs(dy) <= kWheelThreshold || !m_item) {
        // Purely sideways movements scroll as usual.
        QGraphicsView::wheelEvent(event);
        return;
    }
    setMagnification(magnification() * wheelZoomFactor(event->pixelDelta(), event->angleDelta()), event->position());
    if (magnificationHandler) {
        magnificationHandler();
    }
    event->accept();
}

bool PLMPreviewImageView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture && m_item) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a relative change since the last event: 0.1 multiplies the
            // scale by 1.1.
            setMagnification(magnification() * (1.0 + gesture->value()),
                             mapFromGlobal(gesture->globalPosition().toPoint()));
            if (magnificationHandler) {
                magnificationHandler();
            }
            return true;
        }
    }
    return QGraphicsView::viewportEvent(event);
}

void PLMPreviewImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && fullScreenHandler) {
        fullScreenHandler();
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void PLMPreviewImageView::keyPressEvent(QKeyEvent *event)
{
    // The handler gets each key first. Returning true consumes it, false leaves it to the view's
    // own scrolling.
    if (keyHandler && keyHandler(event)) {
        return;
    }
    QGraphicsView::keyPressEvent(event);
}
