// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexTranscriptTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>

#include <cmath>
#include <utility>

// Paints the chat's moving progress line, offers prompt pastes to a handler first, and draws
// rounded boxes behind the transcript's text. The boxes are character ranges: setBoxes() stores
// them, paintEvent() picks those near the dirty area, and boxRect() turns each into a document
// rectangle through computeBoxRect(). Rectangles are cached by list index, so the cache is dropped
// whenever the list or the layout changes. The binary search in paintEvent() needs the boxes' ends
// in ascending order as well as their starts.
PLMCodexProcessingLineView::PLMCodexProcessingLineView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(6);
    hide();
}

void PLMCodexProcessingLineView::startAnimating()
{
    show();
    // A second call replaces the running timer instead of adding another, which would double the
    // speed. The phase is kept, so the dashes go on from where they stood.
    delete m_timer;
    m_timer = new QTimer(this);
    m_timer->setInterval(33);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The phase stays in [0, 1). At 0.024 a tick, one full run takes about 42 ticks, or some
        // 1.4 seconds.
        m_phase = std::fmod(m_phase + 0.024, 1.0);
        update();
    });
    m_timer->start();
}

void PLMCodexProcessingLineView::stopAnimating()
{
    delete m_timer;
    // Must be null again, since the next start or stop deletes this pointer.
    m_timer = nullptr;
    hide();
    update();
}

void PLMCodexProcessingLineView::paintEvent(QPaintEvent *)
{
    const qreal w = width();
    const qreal h = height();
    if (!isVisible() || w <= 0 || h <= 0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal midY = h / 2;
    painter.setBrush(QColor::fromRgbF(1, 1, 1, 0.1f));
    painter.drawRoundedRect(QRectF(0, midY - 1, w, 2), 1, 1);
    const QColor palette[4]
        = {QColor::fromRgbF(0.54f, 0.28f, 1.0f, 0.95f), QColor::fromRgbF(0.10f, 0.62f, 1.0f, 0.95f),
           QColor::fromRgbF(0.13f, 0.95f, 0.76f, 0.95f), QColor::fromRgbF(0.92f, 0.45f, 1.0f, 0.95f)};
    for (int i = 0; i < 4; ++i) {
        const qreal segment = 0.34 * w;
        // The dashes keep a quarter of the width between them and wrap at the right edge: with w =
        // 200 and phase 0.6, dash 2 has fmod(1.1, 1) = 0.1 and its centre at 20.
        const qreal centre = w * std::fmod(m_phase + 0.25 * i, 1.0);
        const QRectF rect(centre - segment / 2, midY - 1.5, segment, 3);
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        QColor clear = palette[i];
        clear.setAlphaF(0);
        // Each dash blends into the colour of the following one; the modulo gives the last dash
        // the first colour.
        QColor next = palette[(i + 1) % 4];
        next.setAlphaF(0.86f);
        gradient.setColorAt(0, clear);
        gradient.setColorAt(1.0 / 3, palette[i]);
        gradient.setColorAt(2.0 / 3, next);
        gradient.setColorAt(1, clear);
        painter.setBrush(gradient);
        painter.drawRoundedRect(rect, 1.5, 1.5);
    }
}

PLMCodexPromptTextView::PLMCodexPromptTextView(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

void PLMCodexPromptTextView::insertFromMimeData(const QMimeData *source)
{
    // An unset handler is tested for first because calling an empty std::function throws. A
    // handler that returns false leaves the paste to the normal text path.
    if (attachmentPasteHandler && attachmentPasteHandler(source)) {
        return;
    }
    QTextEdit::insertFromMimeData(source);
}

PLMCodexTranscriptTextView::PLMCodexTranscriptTextView(QWidget *parent) : QTextBrowser(parent)
{
    // A click then only emits anchorClicked(); otherwise the browser would load the target in
    // place of the transcript.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Qt no longer erases the background before a paint, so paintEvent() has to fill the whole
    // dirty area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, backgroundColor());
    colors.setColor(QPalette::Text, Qt::white);
    colors.setColor(QPalette::Link, QColor(156, 207, 255));
    setPalette(colors);
    document()->setDocumentMargin(0);
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    // The left margin is also the origin from which computeBoxRect() measures a box's fixed x.
    root.setLeftMargin(12);
    root.setRightMargin(12);
    root.setTopMargin(10);
    root.setBottomMargin(10);
    document()->rootFrame()->setFrameFormat(root);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { m_rectCache.clear(); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] { m_rectCache.clear(); });
}

void PLMCodexTranscriptTextView::setBoxes(QList<PLMCodexBoxRange> boxes)
{
    m_boxes = std::move(boxes);
    m_rectCache.clear();
    viewport()->update();
}

QList<PLMCodexBoxRange> PLMCodexTranscriptTextView::takeBoxes()
{
    // The cached indices refer to the list being handed over.
    m_rectCache.clear();
    return std::exchange(m_boxes, {});
}

QRectF PLMCodexTranscriptTextView::boxRect(qsizetype index) const
{
    if (index < 0 || index >= m_boxes.size()) {
        return {};
    }
    const auto cached = m_rectCache.constFind(index);
    if (cached != m_rectCache.constEnd()) {
        return *cached;
    }
    const QRectF rect = computeBoxRect(m_boxes.at(index));
    // Empty results are kept too, so a box that cannot be drawn is not measured again on each
    // paint.
    m_rectCache.insert(index, rect);
    return rect;
}

QRectF PLMCodexTranscriptTextView::computeBoxRect(const PLMCodexBoxRange &box) const
{
    QTextDocument *doc = document();
    const int length = doc->characterCount();
    // The range is half-open and cut to the document: with 11 characters, 8 to 40 becomes 8 to 11.
    // Clamping the end from start upwards keeps the bounds of std::clamp in order.
    const int start = std::clamp(box.start, 0, length);
    const int end = std::clamp(box.end, start, length);
    if (end <= start) {
        return {};
    }
    QAbstractTextDocumentLayout *layout = doc->documentLayout();
    QRectF bounds;
    for (QTextBlock block = doc->findBlock(start); block.isValid() && block.position() < end; block = block.next()) {
        const QTextLayout *text = block.layout();
        if (text == nullptr) {
            continue;
        }
        const QPointF origin = layout->blockBoundingRect(block).topLeft();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            const int lineStart = block.position() + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            if (lineEnd <= start || lineStart >= end) {
                continue;
            }
            // cursorToX() takes positions within the block. For a block at 100 whose line covers
            // 120 to 150, a box from 110 to 130 gives from = 20 and to = 30.
            const int from = std::max(start, lineStart) - block.position();
            const int to = std::min(end, lineEnd) - block.position();
            qreal x1 = line.cursorToX(from);
            qreal x2 = line.cursorToX(to);
            // In right-to-left text the later position lies further left.
            if (x2 < x1) {
                std::swap(x1, x2);
            }
            const QRectF rect(origin.x() + x1, origin.y() + line.y(), std::max<qreal>(x2 - x1, 1), line.height());
            // Pieces from several lines merge into one rectangle, so a range over many lines gets
            // a single box.
            bounds = bounds.isNull() ? rect : bounds.united(rect);
        }
    }
    if (bounds.height() <= 0) {
        return {};
    }
    const qreal originX = doc->rootFrame()->frameFormat().leftMargin();
    // Padding widens only measured sides: text at x 40, 100 wide, with padding 6 gives x 34 and
    // width 112, while a given x or width is used as it stands.
    const qreal x = box.x ? originX + *box.x : bounds.x() - box.padding;
    const qreal width = box.width ? *box.width : bounds.width() + 2 * box.padding;
    if (width <= 0) {
        return {};
    }
    return QRectF(x, bounds.y() - box.verticalPadding, width, bounds.height() + 2 * box.verticalPadding);
}

std::pair<int, int> PLMCodexTranscriptTextView::visibleCharacterRange() const
{
    if (document()->isEmpty()) {
        return {-1, 0};
    }
    const int first = cursorForPosition(QPoint(0, 0)).position();
    const int last = cursorForPosition(QPoint(viewport()->width(), viewport()->height())).position();
    // The second value is a count, not an end position.
    return {first, std::max(0, last - first)};
}

void PLMCodexTranscriptTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    painter.fillRect(dirty, backgroundColor());
    m_lastPaintedBoxes = 0;
    if (!m_boxes.isEmpty() && !document()->isEmpty()) {
        const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
        // Box rectangles are in document coordinates, so the dirty area is shifted by the scroll
        // offset to compare with them.
        const QRectF dirtyInDocument = QRectF(dirty).translated(offset);
        // The characters on screen: boxes that cannot meet them are skipped by
        // a binary search, however long the transcript.
        const int first = cursorForPosition(dirty.topLeft()).position();
        const int last = cursorForPosition(dirty.bottomRight()).position();
        auto it = std::lower_bound(m_boxes.cbegin(), m_boxes.cend(), first,
                                   [](const PLMCodexBoxRange &box, int position) { return box.end <= position; });
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-offset);
        // The character test is only a rough limit with one position to spare; the rectangle test
        // below decides.
        for (; it != m_boxes.cend() && it->start <= last + 1; ++it) {
            const QRectF rect = boxRect(it - m_boxes.cbegin());
            if (rect.isEmpty() || !rect.intersects(dirtyInDocument)) {
                continue;
            }
            QPainterPath path;
            path.addRoundedRect(rect, it->radius, it->radius);
            painter.fillPath(path, it->background);
            if (it->border.isValid()) {
                painter.setPen(QPen(it->border, 1));
                painter.drawPath(path.translated(0, 0));
                painter.setPen(Qt::NoPen);
            }
            ++m_lastPaintedBoxes;
        }
    }
    // Only one painter may be active on the viewport, and the base class opens its own to draw the
    // text over the boxes.
    painter.end();
    QTextBrowser::paintEvent(event);
}
