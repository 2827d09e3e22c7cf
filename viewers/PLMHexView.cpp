// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMHexView.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {

// Shows a file of any size as a scrolling hex dump while opening and reading it on a worker queue.
// Loading resets the view and raises a generation number, and an answer that carries an older
// number is dropped. m_topRow is the real position, and the scroll bar is only an image of it that
// may be scaled. Scrolling, resizing and arriving rows lead to requestVisibleRows(), which asks
// the worker for a span around the viewport unless the visible rows are cached. Painting takes
// what the cache holds and shows bare offsets for the rest.
constexpr int kLeftMargin = 8;
// A full row below 4 GiB is 76 characters; offsets past it add a few.
constexpr int kRowCharacters = 80;

PLMDispatchQueueRef hexQueue()
{
    // One queue is created on first use and shared by all hex views.
    static PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.hex-rows"));
    return queue;
}

} // namespace

PLMHexView::PLMHexView(QWidget *parent) : QAbstractScrollArea(parent), m_cache(kCachedRows)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_background = palette().color(QPalette::Base);
    m_text = palette().color(QPalette::Text);
    setRowFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

PLMHexView::~PLMHexView()
{
    // Callbacks still on their way from the worker capture this and were wrapped by m_lifetime, so
    // it is ended before any member is destroyed.
    m_lifetime.end();
}

void PLMHexView::loadURL(const QUrl &url)
{
    m_url = url;
    m_source.reset();
    m_fileSize = 0;
    m_topRow = 0;
    // Cached rows are keyed by row number alone, so those of the previous file must go.
    m_cache.clear();
    // A span still being read for the previous file must not suppress the first request for the
    // new one.
    m_pendingCount = 0;
    const quint64 generation = ++m_generation;
    updateScrollBars();
    viewport()->update();
    auto opened = m_lifetime.guard([this, generation](std::shared_ptr<PLMHexRowSource> source) {
        if (generation != m_generation) {
            return;
        }
        m_source = std::move(source);
        m_fileSize = m_source ? m_source->size() : 0;
        updateScrollBars();
        requestVisibleRows();
        viewport()->update();
        Q_EMIT loaded();
    });
    // The path is worked out here, on the calling thread. The worker opens the file and hands the
    // source back through the second dispatch, so members are touched only in the guarded
    // callback.
    hexQueue()->async([path = PLMCleanLocalPathBytes(url), opened = std::move(opened)]() mutable {
        std::shared_ptr<PLMHexRowSource> source = PLMHexRowSource::open(path);
        PLMDispatch::async([opened = std::move(opened), source = std::move(source)]() mutable { opened(source); });
    });
}

void PLMHexView::setRowFont(const QFont &font)
{
    setFont(font);
    const QFontMetrics metrics(font);
    // The three extra pixels are spacing: paintEvent() places the text one pixel below the row's
    // top. An ascent of 12, a descent of 3 and no leading give 18.
    m_rowHeight = int(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading())) + 3;
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    updateScrollBars();
    viewport()->update();
}

void PLMHexView::setColors(const QColor &background, const QColor &text)
{
    m_background = background;
    m_text = text;
    viewport()->update();
}

quint64 PLMHexView::visibleRowCount() const
{
    // Counts whole rows only, and at least one. A viewport 400 pixels high with rows of 18 gives
    // 22, and callers that draw or read add one for the row cut off at the bottom.
    return m_rowHeight > 0 ? quint64(std::max(1, viewport()->height() / m_rowHeight)) : 1;
}

quint64 PLMHexView::maximumTopRow() const
{
    const quint64 rows = PLMHexRowCount(m_fileSize);
    const quint64 visible = visibleRowCount();
    // The comparison keeps the unsigned subtraction from wrapping when the whole file fits in the
    // view.
    return rows > visible ? rows - visible : 0;
}

void PLMHexView::updateScrollBars()
{
    // Changing the bar calls scrollContentsBy(), which would overwrite m_topRow with a rounded
    // value. The flag makes it repaint only.
    m_settingScrollBar = true;
    const quint64 maximumTop = maximumTopRow();
    m_topRow = std::min(m_topRow, maximumTop);
    QScrollBar *bar = verticalScrollBar();
    // Beyond an int's range one step of the bar stands for several rows.
    const int maximum = int(std::min<quint64>(maximumTop, kScrollBarMaximum));
    bar->setRange(0, maximum);
    bar->setPageStep(int(std::min<quint64>(visibleRowCount(), kScrollBarMaximum)));
    bar->setSingleStep(1);
    bar->setValue(maximumTop == 0 ? 0 : int(double(m_topRow) / double(maximumTop) * maximum));
    const int width = kLeftMargin + kRowCharacters * m_charWidth;
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(m_charWidth);
    m_settingScrollBar = false;
}

void PLMHexView::scrollToRow(quint64 row)
{
    // Clamping here lets callers pass a row beyond the end, as the Down and Page Down keys do.
    m_topRow = std::min(row, maximumTopRow());
    updateScrollBars();
    requestVisibleRows();
    viewport()->update();
}

void PLMHexView::scrollContentsBy(int, int dy)
{
    if (m_settingScrollBar || dy == 0) {
        // A sideways scroll keeps the exact top row (a scaled bar would round
        // it).
        viewport()->update();
        return;
    }
    const quint64 maximumTop = maximumTopRow();
    const int maximum = verticalScrollBar()->maximum();
    const int value = verticalScrollBar()->value();
    if (maximumTop <= quint64(kScrollBarMaximum)) {
        m_topRow = quint64(value);
    } else {
        // For a maximum top row of 2^32 the bar's 2^30 steps stand for four rows each, so value 3
        // gives row 12. The bar's end is mapped directly, so rounding cannot stop short of the
        // last rows.
        m_topRow = value >= maximum ? maximumTop : quint64(double(value) / double(maximum) * double(maximumTop));
    }
    requestVisibleRows();
    viewport()->update();
}

QString PLMHexView::displayedRowText(quint64 row) const
{
    if (const QString *text = m_cache.object(row)) {
        return *text;
    }
    // Formatting without bytes leaves blank columns, and trimming them leaves the offset: row 2
    // shows "00000020".
    return PLMFormatHexRow(row * kPLMHexBytesPerRow, {}).trimmed();
}

void PLMHexView::requestVisibleRows()
{
    if (!m_source) {
        return;
    }
    const quint64 visible = visibleRowCount() + 1;
    const quint64 total = m_source->rowCount();
    const quint64 last = std::min(total, m_topRow + visible);
    bool missing = false;
    for (quint64 row = m_topRow; row < last; ++row) {
        if (!m_cache.contains(row)) {
            missing = true;
            break;
        }
    }
    if (!missing) {
        return;
    }
    // As many rows around the viewport as the cache keeps: one read of at
    // most a block, and scrolling a few pages asks for nothing.
    const quint64 around = (kCachedRows - std::min<quint64>(visible, kCachedRows)) / 2;
    const quint64 first = m_topRow > around ? m_topRow - around : 0;
    const quint64 count = std::min<quint64>(total - first, visible + 2 * around);
    // Skipped only if the whole new span, margins included, lies inside the one being read.
    if (m_pendingCount > 0 && first >= m_pendingFirst && first + count <= m_pendingFirst + m_pendingCount) {
        return;
    }
    m_pendingFirst = first;
    m_pendingCount = count;
    const quint64 generation = m_generation;
    auto arrived = m_lifetime.guard([this, generation, first](QStringList rows) {
        if (generation != m_generation) {
            return;
        }
        // Cleared before requestVisibleRows() is called below, which would otherwise compare
        // against a span that is already finished.
        m_pendingCount = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The cache owns the string. Each entry has the default cost of 1, so the cache's
            // limit counts rows. Unreadable rows are stored too, as blank lines, and are not
            // requested again while they stay cached.
            m_cache.insert(first + quint64(i), new QString(std::move(rows[i])));
        }
        viewport()->update();
        // The view may have moved on during the read. If its rows are now cached, this call
        // returns without asking.
        requestVisibleRows();
        Q_EMIT rowsArrived();
    });
    // The worker holds its own reference to the source, so the descriptor stays open even if the
    // view loads another file or is destroyed meanwhile.
    hexQueue()->async([source = m_source, first, count, arrived = std::move(arrived)]() mutable {
        QStringList rows = source->rows(first, count);
        PLMDispatch::async([arrived = std::move(arrived), rows = std::move(rows)]() mutable { arrived(rows); });
    });
}

void PLMHexView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), m_background);
    if (!m_source || m_rowHeight <= 0) {
        return;
    }
    painter.setFont(font());
    painter.setPen(m_text);
    const QFontMetrics metrics(font());
    const int x = kLeftMargin - horizontalScrollBar()->value();
    const quint64 rows = m_source->rowCount();
    const quint64 visible = visibleRowCount() + 1;
    for (quint64 i = 0; i < visible && m_topRow + i < rows; ++i) {
        const int y = int(i) * m_rowHeight;
        painter.drawText(x, y + metrics.ascent() + 1, displayedRowText(m_topRow + i));
    }
}

void PLMHexView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Goes before the request because a taller viewport lowers the maximum top row and may move
    // m_topRow.
    updateScrollBars();
    requestVisibleRows();
}

void PLMHexView::keyPressEvent(QKeyEvent *event)
{
    if (m_keyHandler && m_keyHandler(event)) {
        return;
    }
    // A page keeps one row of overlap: 22 visible rows move by 21. visibleRowCount() is at least
    // 1, so the subtraction cannot wrap.
    const quint64 page = std::max<quint64>(1, visibleRowCount() - 1);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
    case Qt::Key_Up:
        scrollToRow(m_topRow > 0 ? m_topRow - 1 : 0);
        return;
    case Qt::Key_Down:
        scrollToRow(m_topRow + 1);
        return;
    case Qt::Key_PageUp:
        scrollToRow(m_topRow > page ? m_topRow - page : 0);
        return;
    case Qt::Key_PageDown:
        scrollToRow(m_topRow + page);
        return;
    case Qt::Key_Home:
        if (control) {
            scrollToRow(0);
            return;
        }
        break;
    case Qt::Key_End:
        if (control) {
            scrollToRow(maximumTopRow());
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PLMHexView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    QAbstractScrollArea::mousePressEvent(event);
}

void PLMHexView::wheelEvent(QWheelEvent *event)
{
    // A usual notch is 120, which gives 3 steps. Deltas below 40 in size give 0 and go to the base
    // class, as does a purely sideways wheel.
    const int steps = event->angleDelta().y() / 40; // three rows a notch
    if (steps == 0) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    const quint64 distance = quint64(std::abs(steps));
    scrollToRow(steps > 0 ? (m_topRow > distance ? m_topRow - distance : 0) : m_topRow + distance);
    event->accept();
}
