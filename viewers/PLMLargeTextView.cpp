// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMLargeTextView.h"

#include "platform/PLMDispatch.h"
#include "viewers/PLMLineNumberRulerView.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringMatcher>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// The lines coloured at a time around the view hold at most this many
// characters, as in the editors.
constexpr qsizetype kColouredCharacters = 262'144;
// A search looks at this many characters between looks at its cancel flag.
constexpr qsizetype kFindChunk = 1'048'576;
// How far a long line is laid out beyond the part in view, either side.
constexpr qsizetype kLongLineSlack = 1024;

// Line spans leave out their line ending, so code that covers whole lines adds this length.
qsizetype endingLength(PLMLineEnding ending)
{
    return PLMLineEndingText(ending).size();
}

// Looks at one UTF-16 unit. Half of a surrogate pair is neither letter nor number, so a character
// outside the basic plane ends a word.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// The text is split before it is moved into the result. That is sound because a span holds a start
// and a length, not a pointer. The longest line, in UTF-16 units, later gives the estimate for the
// horizontal scroll range.
std::shared_ptr<const PLMLargeText> PLMMakeLargeText(QString text)
{
    auto large = std::make_shared<PLMLargeText>();
    large->lines = PLMSplitTextLines(text);
    for (const PLMTextLineSpan &line : large->lines) {
        large->longestLine = std::max<qsizetype>(large->longestLine, line.length);
    }
    large->text = std::move(text);
    return large;
}

// One line ready to draw or measure. For a very long line the layout holds just a slice, so a
// column of the line is `first` plus the column in the layout, and an x in the layout needs `x`
// added.
struct PLMLargeTextView::Shown {
    QTextLayout layout;
    qsizetype first = 0;  // the line's first column laid out
    qsizetype length = 0; // of the whole line
    qreal x = 0;          // where column `first` starts
};

PLMLargeTextView::PLMLargeTextView(QWidget *parent) : QAbstractScrollArea(parent)
{
    m_look.font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Without wrapping, a line of text is one row of fixed height, which lets rows and lines be
    // converted by plain arithmetic.
    m_look.option.setWrapMode(QTextOption::NoWrap);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // The vertical bar counts lines and the horizontal one pixels, hence the different steps.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
}

PLMLargeTextView::~PLMLargeTextView()
{
    // The flag makes a running search stop at its next chunk; ending the lifetime is for the
    // guarded reply, which uses this view.
    if (m_findCancel) {
        m_findCancel->store(true);
    }
    m_lifetime.end();
}

// Replaces the text and resets whatever was derived from the old one. A null text is allowed and
// leaves an empty view.
void PLMLargeTextView::setText(std::shared_ptr<const PLMLargeText> text)
{
    if (m_findCancel) {
        m_findCancel->store(true);
    }
    // A search result already on its way would select positions of the old text in the new one;
    // the new generation makes its reply return early, without calling its `done`.
    ++m_findGeneration;
    m_text = std::move(text);
    m_ranges.clear();
    m_colouredFirst = -1;
    m_colouredLast = -1;
    m_cursor = 0;
    m_anchor = 0;
    m_goalColumn = -1;
    // Must be cleared before updateScrollBars(), which takes the larger of this measured width and
    // its estimate.
    m_widest = 0;
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    Q_EMIT selectionChanged();
}

QString PLMLargeTextView::text() const
{
    return m_text ? m_text->text : QString();
}

int PLMLargeTextView::lineCount() const
{
    return m_text ? int(m_text->lines.size()) : 0;
}

// The look's own wrap mode is overridden, as the view counts on one row per line. The measured
// width belongs to the old font and is measured anew while painting.
void PLMLargeTextView::setTextLook(const PLMTextLook &look)
{
    m_look = look;
    m_look.option.setWrapMode(QTextOption::NoWrap);
    setFont(look.font);
    m_widest = 0;
    updateScrollBars();
    viewport()->update();
}

void PLMLargeTextView::setLineNumbersVisible(bool visible)
{
    m_lineNumbers = visible;
    updateScrollBars();
    viewport()->update();
}

// An empty language turns colouring off. The -1 bounds mark the colours as absent, so the next
// paint computes them for the lines in view.
void PLMLargeTextView::setSyntaxLanguage(const QString &language, const PLMSyntaxPalette &palette)
{
    m_language = language;
    m_palette = palette;
    m_ranges.clear();
    m_colouredFirst = -1;
    m_colouredLast = -1;
    viewport()->update();
}

// Needs a text and a valid line number; neither is checked here. The result excludes the line
// ending and points into m_text, so it must not outlive that text.
QStringView PLMLargeTextView::lineText(int line) const
{
    const PLMTextLineSpan &span = m_text->lines[std::size_t(line)];
    return QStringView(m_text->text).sliced(span.start, span.length);
}

qsizetype PLMLargeTextView::lineStart(int line) const
{
    return m_text->lines[std::size_t(line)].start;
}

qreal PLMLargeTextView::lineHeight() const
{
    // As the editors' lines: their leading included, in whole pixels.
    return std::max<qreal>(1, std::ceil(QFontMetricsF(m_look.font).lineSpacing()));
}

// Counts whole lines, while lastShownLine() rounds up to take in a line cut off at the bottom.
// With 100 pixels below the margin and lines of 16, a page is 6 lines but 7 are drawn.
int PLMLargeTextView::linesPerPage() const
{
    return std::max(1, int((viewport()->height() - kMargin) / lineHeight()));
}

// The viewport x of column 0. It turns negative once the view is scrolled far enough to the right.
int PLMLargeTextView::textLeft() const
{
    return (m_lineNumbers ? PLMLineNumberRulerView::kThickness : 0) + kMargin - horizontalScrollBar()->value();
}

int PLMLargeTextView::firstShownLine() const
{
    return verticalScrollBar()->value();
}

int PLMLargeTextView::lastShownLine() const
{
    const int shown = int(std::ceil((viewport()->height() - kMargin) / lineHeight()));
    return std::clamp(firstShownLine() + shown - 1, 0, std::max(0, lineCount() - 1));
}

int PLMLargeTextView::lineOfPosition(qsizetype position) const
{
    if (!m_text) {
        return 0;
    }
    const auto &lines = m_text->lines;
    const auto after = std::upper_bound(lines.begin(), lines.end(), position,
                                        [](qsizetype at, const PLMTextLineSpan &line) { return at < line.start; });
    return std::max(0, int(after - lines.begin()) - 1);
}

void PLMLargeTextView::updateScrollBars()
{
    const int lines = lineCount();
    const int page = linesPerPage();
    verticalScrollBar()->setPageStep(page);
    // The top line stops where the last page is full: 100 lines with a page of 30 give the range 0
    // to 70.
    verticalScrollBar()->setRange(0, std::max(0, lines - page));
    // Measuring all lines would mean laying them all out, so the width is guessed from the longest
    // line. The cap of 16,777,216 characters keeps the int below in range: at 8 pixels a character
    // it gives 134,217,728.
    const qreal estimate = m_text
        ? qreal(std::min(m_text->longestLine, qsizetype(1) << 24)) * QFontMetricsF(m_look.font).averageCharWidth()
        : 0;
    const int gutter = m_lineNumbers ? PLMLineNumberRulerView::kThickness : 0;
    const int width = int(std::ceil(std::max(estimate, m_widest))) + 2 * kMargin + gutter;
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
}

// Lays out one line for painting, for placing the cursor and for finding a clicked column. Text,
// font, options and colours are set before beginLayout(), since the layout is computed from them.
std::unique_ptr<PLMLargeTextView::Shown> PLMLargeTextView::layLine(int line) const
{
    auto shown = std::make_unique<Shown>();
    const QStringView text = lineText(line);
    shown->length = text.size();
    qsizetype end = text.size();
    if (text.size() > kWholeLineCharacters) {
        // Only the part in view: a line of megabytes laid out whole would
        // take seconds.
        const qreal average = QFontMetricsF(m_look.font).averageCharWidth();
        const qsizetype left = qsizetype(horizontalScrollBar()->value() / average);
        const qsizetype visible = qsizetype(viewport()->width() / average) + 1;
        // The slice starts at a multiple of 1024, so small scrolls keep the same start and the
        // text does not shift against its estimated x. With left at 5000 it starts at 3976 / 1024
        // * 1024 = 3072; with left at 500 it starts at 0.
        shown->first = std::clamp<qsizetype>((left - kLongLineSlack) / kLongLineSlack * kLongLineSlack, 0, text.size());
        // Both ends of the slice are moved outwards off the middle of a surrogate pair, as half a
        // pair cannot be drawn as its character.
        if (shown->first > 0 && text[shown->first].isLowSurrogate()) {
            --shown->first;
        }
        end = std::min(text.size(), left + visible + kLongLineSlack);
        if (end < text.size() && text[end].isLowSurrogate()) {
            ++end;
        }
        // The text before the slice is not measured; its width is taken as average characters, the
        // same estimate columnX() and columnAt() use outside the slice.
        shown->x = qreal(shown->first) * average;
    }
    shown->layout.setText(text.sliced(shown->first, end - shown->first).toString());
    shown->layout.setFont(m_look.font);
    shown->layout.setTextOption(m_look.option);
    shown->layout.setCacheEnabled(true);
    if (!m_language.isEmpty() && line >= m_colouredFirst && line <= m_colouredLast) {
        // Colour ranges hold positions in the whole text, while the layout wants offsets from the
        // start of its slice.
        const qsizetype from = lineStart(line) + shown->first;
        const qsizetype to = lineStart(line) + end;
        QList<QTextLayout::FormatRange> formats;
        // The binary search relies on the ranges being in order and not overlapping. It skips
        // those that end at or before the slice.
        auto range
            = std::lower_bound(m_ranges.begin(), m_ranges.end(), from,
                               [](const PLMHighlightRange &r, qsizetype at) { return r.start + r.length <= at; });
        for (; range != m_ranges.end() && range->start < to; ++range) {
            // A range may begin before the slice or run past it. For a slice from 100 to 150, a
            // range at 95 of length 10 becomes start 0, length 5.
            const qsizetype start = std::max(range->start, from);
            QTextLayout::FormatRange format;
            format.start = int(start - from);
            format.length = int(std::min(range->start + range->length, to) - start);
            format.format.setForeground(m_palette.color(range->role));
            formats.append(format);
        }
        shown->layout.setFormats(formats);
    }
    shown->layout.beginLayout();
    QTextLine textLine = shown->layout.createLine();
    if (textLine.isValid()) {
        textLine.setLeadingIncluded(true);
        textLine.setLineWidth(1e9);
        textLine.setPosition(QPointF(0, 0));
    }
    shown->layout.endLayout();
    return shown;
}

// The x of a column, measured from the start of the line's text. It is exact inside the laid-out
// slice and an average-width estimate outside it, where the cursor may be far from the view.
qreal PLMLargeTextView::columnX(const Shown &shown, qsizetype column) const
{
    const qsizetype inLayout = column - shown.first;
    const QTextLine line = shown.layout.lineAt(0);
    if (line.isValid() && inLayout >= 0 && inLayout <= shown.layout.text().size()) {
        return shown.x + line.cursorToX(int(inLayout));
    }
    return qreal(column) * QFontMetricsF(m_look.font).averageCharWidth();
}

// The inverse of columnX(). A point left of a slice that starts the line, or right of one that
// ends it, still goes to the layout, which snaps to the nearest end. Beyond a slice cut off on
// that side, the column is estimated.
qsizetype PLMLargeTextView::columnAt(const Shown &shown, qreal x) const
{
    const QTextLine line = shown.layout.lineAt(0);
    if (line.isValid() && (shown.first == 0 || x >= shown.x)
        && (shown.first + shown.layout.text().size() == shown.length || x <= shown.x + line.naturalTextWidth())) {
        return std::min(shown.length, shown.first + line.xToCursor(x - shown.x));
    }
    const qsizetype column = qsizetype(std::round(x / QFontMetricsF(m_look.font).averageCharWidth()));
    return std::clamp<qsizetype>(column, 0, shown.length);
}

void PLMLargeTextView::colourLinesInView()
{
    if (m_language.isEmpty() || !m_text) {
        return;
    }
    const int first = firstShownLine();
    const int last = lastShownLine();
    if (m_colouredFirst >= 0 && first >= m_colouredFirst && last <= m_colouredLast) {
        return;
    }
    const int screen = last - first + 1;
    m_colouredFirst = std::max(0, first - screen);
    m_colouredLast = std::min(lineCount() - 1, last + screen);
    const qsizetype from = lineStart(m_colouredFirst);
    qsizetype to = from;
    for (int line = m_colouredFirst; line <= m_colouredLast; ++line) {
        const PLMTextLineSpan &span = m_text->lines[std::size_t(line)];
        const qsizetype end = qsizetype(span.start) + span.length + endingLength(span.ending);
        // The limit cuts at a line boundary; the line that would pass it and those after it stay
        // plain. m_colouredLast still covers them, so the next paint does not run the highlighter
        // again for the same view.
        if (end - from > kColouredCharacters) {
            break;
        }
        to = end;
    }
    m_ranges = PLMTextHighlighter::highlightRanges(QStringView(m_text->text).sliced(from, to - from), m_language);
    // The highlighter counts from the start of the slice it was given. With the slice at 5000, a
    // range starting at 12 becomes 5012.
    for (PLMHighlightRange &range : m_ranges) {
        range.start += from;
    }
}

// Returns colours as columns within the line, from the ranges computed last; it does not colour by
// itself, so a line outside that stretch gives an empty list. For a line from 200 to 240, a range
// at 190 of length 20 becomes column 0, length 10.
std::vector<PLMHighlightRange> PLMLargeTextView::lineColours(int line) const
{
    std::vector<PLMHighlightRange> colours;
    if (!m_text || line < m_colouredFirst || line > m_colouredLast || line >= lineCount()) {
        return colours;
    }
    const qsizetype from = lineStart(line);
    const qsizetype to = from + lineText(line).size();
    for (const PLMHighlightRange &range : m_ranges) {
        if (range.start < to && range.start + range.length > from) {
            const qsizetype start = std::max(range.start, from);
            colours.push_back({start - from, std::min(range.start + range.length, to) - start, range.role});
        }
    }
    return colours;
}

// Draws the lines in view straight from the text and keeps no layouts between paints, so the cost
// depends on the view's size and not the text's.
void PLMLargeTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette palette = this->palette();
    painter.fillRect(viewport()->rect(), palette.color(QPalette::Base));
    if (!m_text) {
        return;
    }
    // Has to come before the loop, because layLine() reads the ranges this fills in.
    colourLinesInView();
    const int gutter = m_lineNumbers ? PLMLineNumberRulerView::kThickness : 0;
    const qreal height = lineHeight();
    const int first = firstShownLine();
    const int last = lastShownLine();
    const qsizetype selectionFrom = selectionStart();
    const qsizetype selectionTo = selectionEnd();
    const int cursorLine = lineOfPosition(m_cursor);
    const qreal widestBefore = m_widest;
    painter.save();
    // Text scrolled to the left would otherwise run into the line numbers.
    painter.setClipRect(QRect(gutter, 0, viewport()->width() - gutter, viewport()->height()));
    painter.setPen(palette.color(QPalette::Text));
    for (int line = first; line <= last; ++line) {
        const std::unique_ptr<Shown> shown = layLine(line);
        const QPointF at(textLeft() + shown->x, kMargin + (line - first) * height);
        const qsizetype from = lineStart(line) + shown->first;
        const qsizetype to = from + shown->layout.text().size();
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to the part laid out. A selection from 95 to 110 on a slice from
        // 100 to 150 is drawn from 0 with length 10.
        if (selectionFrom < to && selectionTo > from) {
            QTextLayout::FormatRange selected;
            selected.start = int(std::max(selectionFrom, from) - from);
            selected.length = int(std::min(selectionTo, to) - from) - selected.start;
            selected.format.setBackground(palette.brush(QPalette::Highlight));
            selected.format.setForeground(palette.brush(QPalette::HighlightedText));
            selections.append(selected);
        }
        shown->layout.draw(&painter, at, selections);
        if (hasFocus() && line == cursorLine) {
            const qsizetype column = m_cursor - lineStart(line);
            painter.fillRect(QRectF(textLeft() + columnX(*shown, column), at.y(), 1, height),
                             palette.color(QPalette::Text));
        }
        // Real widths may exceed the estimate, for instance with wide characters, so the widest
        // line met so far is remembered.
        if (const QTextLine textLine = shown->layout.lineAt(0); textLine.isValid()) {
            m_widest = std::max(m_widest, shown->x + textLine.naturalTextWidth());
        }
    }
    painter.restore();
    // The scroll range is changed after the paint has returned, because moving a scroll bar asks
    // for another repaint. Queuing it on growth alone keeps paints from triggering one another
    // endlessly.
    if (m_widest > widestBefore) {
        QMetaObject::invokeMethod(this, &PLMLargeTextView::updateScrollBars, Qt::QueuedConnection);
    }
    if (m_lineNumbers) {
        // As PLMLineNumberRulerView draws them.
        painter.fillRect(QRect(0, 0, gutter, viewport()->height()), palette.color(QPalette::Base));
        const QFontMetrics metrics = PLMPrepareLineNumberPainter(painter, palette);
        for (const auto &[line, top] : shownLineNumbers()) {
            const QString number = QString::number(line + 1);
            const int x = gutter - metrics.horizontalAdvance(number) - 6;
            painter.drawText(QRect(x, top, gutter, int(height)), Qt::AlignLeft | Qt::AlignVCenter, number);
        }
    }
}

// Pairs a line, counted from 0, with the top of its row in the viewport. An empty last line gets
// no number unless it is the only line.
std::vector<std::pair<int, int>> PLMLargeTextView::shownLineNumbers() const
{
    std::vector<std::pair<int, int>> numbers;
    if (!m_lineNumbers || !m_text) {
        return numbers;
    }
    const int count = lineCount();
    const bool lastEmpty = count > 1 && m_text->lines.back().length == 0;
    const qreal height = lineHeight();
    for (int line = firstShownLine(); line <= lastShownLine(); ++line) {
        if (lastEmpty && line == count - 1) {
            break;
        }
        numbers.emplace_back(line, int(kMargin + (line - firstShownLine()) * height));
    }
    return numbers;
}

// ---- The cursor and the selection

qsizetype PLMLargeTextView::nextPosition(qsizetype position) const
{
    const int line = lineOfPosition(position);
    const qsizetype end = lineStart(line) + lineText(line).size();
    if (position < end) {
        // A surrogate pair is crossed in one step, so the cursor does not stop inside a character.
        return position + (m_text->text[position].isHighSurrogate() && position + 1 < end ? 2 : 1);
    }
    // From a line's end the step goes to the next line's start, which crosses a two-character
    // ending such as CRLF at once. At the end of the text the position stays.
    return line + 1 < lineCount() ? lineStart(line + 1) : position;
}

// Mirrors nextPosition(): from a line's start it goes to the end of the previous line's text,
// before that line's ending.
qsizetype PLMLargeTextView::previousPosition(qsizetype position) const
{
    const int line = lineOfPosition(position);
    if (position > lineStart(line)) {
        return position - (position >= 2 && m_text->text[position - 1].isLowSurrogate() ? 2 : 1);
    }
    return line > 0 ? lineStart(line - 1) + lineText(line - 1).size() : position;
}

// The one place that sets the cursor after a text is loaded. Keeping the anchor extends the
// selection, and keeping the column is for vertical moves, which must not lose their goal column.
void PLMLargeTextView::moveCursor(qsizetype position, bool keepAnchor, bool keepColumn)
{
    if (!m_text) {
        return;
    }
    const int line = lineOfPosition(std::clamp<qsizetype>(position, 0, m_text->text.size()));
    // Keeps the cursor out of line endings: in "ab" followed by CRLF at the start of the text,
    // position 3 becomes 2.
    m_cursor = std::clamp<qsizetype>(position, lineStart(line), lineStart(line) + lineText(line).size());
    if (!keepAnchor) {
        m_anchor = m_cursor;
    }
    if (!keepColumn) {
        m_goalColumn = -1;
    }
    ensureCursorVisible();
    viewport()->update();
    Q_EMIT selectionChanged();
}

void PLMLargeTextView::setSelection(qsizetype anchor, qsizetype position)
{
    if (!m_text) {
        return;
    }
    const int anchorLine = lineOfPosition(std::clamp<qsizetype>(anchor, 0, m_text->text.size()));
    m_anchor
        = std::clamp<qsizetype>(anchor, lineStart(anchorLine), lineStart(anchorLine) + lineText(anchorLine).size());
    const int line = lineOfPosition(position);
    if (line < firstShownLine() || line > lastShownLine()) {
        // A jump: the line in the middle of the view.
        verticalScrollBar()->setValue(line - linesPerPage() / 2);
    }
    moveCursor(position, true);
}

// Lines count from 0 here; a number outside the text goes to the first or last line. The selection
// is left empty.
void PLMLargeTextView::goToLine(int line)
{
    if (!m_text) {
        return;
    }
    const int target = std::clamp(line, 0, lineCount() - 1);
    setSelection(lineStart(target), lineStart(target));
}

void PLMLargeTextView::ensureCursorVisible()
{
    const int line = lineOfPosition(m_cursor);
    const int page = linesPerPage();
    if (line < firstShownLine()) {
        verticalScrollBar()->setValue(line);
    } else if (line >= firstShownLine() + page) {
        verticalScrollBar()->setValue(line - page + 1);
    }
    const std::unique_ptr<Shown> shown = layLine(line);
    const qreal x = columnX(*shown, m_cursor - lineStart(line));
    const int gutter = m_lineNumbers ? PLMLineNumberRulerView::kThickness : 0;
    const int width = viewport()->width() - gutter - 2 * kMargin;
    QScrollBar *horizontal = horizontalScrollBar();
    // Sideways jumps leave a quarter of the width beyond the cursor, so that typing along with the
    // arrows does not scroll at each step. For x 1000 and width 400, a jump right scrolls to 700
    // and a jump left to 900.
    if (x < horizontal->value()) {
        horizontal->setValue(int(x) - width / 4);
    } else if (x > horizontal->value() + width) {
        // The scroll bar cuts values to its range, so the range must grow before scrolling to a
        // cursor past the estimated width.
        if (x > horizontal->maximum() + width) {
            m_widest = std::max(m_widest, x);
            updateScrollBars();
        }
        horizontal->setValue(int(x) - width + width / 4);
    }
}

QString PLMLargeTextView::selectedText() const
{
    if (!m_text || !hasSelection()) {
        return {};
    }
    QString text = m_text->text.sliced(selectionStart(), selectionEnd() - selectionStart());
    if (text.contains(u'\r')) {
        // CRLF has to go first; replacing lone CRs first would turn each CRLF into two line
        // breaks.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

void PLMLargeTextView::copy() const
{
    if (hasSelection()) {
        QGuiApplication::clipboard()->setText(selectedText());
    }
}

// ---- Keys and the mouse

void PLMLargeTextView::keyPressEvent(QKeyEvent *event)
{
    if (!m_text) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Copy) {
        copy();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        m_anchor = 0;
        moveCursor(m_text->text.size(), true);
        return;
    }
    const bool select = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const int line = lineOfPosition(m_cursor);
    const qsizetype column = m_cursor - lineStart(line);
    // The goal column is taken at the first vertical move and kept through the next ones. From
    // column 30, a line of 5 characters puts the cursor at 5, and a longer line after it brings it
    // back to 30.
    const auto toLine = [&](int target) {
        const int clamped = std::clamp(target, 0, lineCount() - 1);
        if (m_goalColumn < 0) {
            m_goalColumn = column;
        }
        moveCursor(lineStart(clamped) + std::min(m_goalColumn, lineText(clamped).size()), select, true);
    };
    switch (event->key()) {
    case Qt::Key_Left:
        if (control) {
            // Skips back over separators, then to the word's start: in "foo bar" from 7 it goes to
            // 4. From a line's start the first step lands on the previous line's end, which is
            // below lineStart(line), so neither loop runs.
            qsizetype at = previousPosition(m_cursor);
            while (at > lineStart(line) && !isWordCharacter(m_text->text[at])) {
                at = previousPosition(at);
            }
            while (at > lineStart(line) && isWordCharacter(m_text->text[at - 1])) {
                --at;
            }
            moveCursor(at, select);
        } else if (hasSelection() && !select) {
            moveCursor(selectionStart(), false);
        } else {
            moveCursor(previousPosition(m_cursor), select);
        }
        break;
    case Qt::Key_Right:
        if (control) {
            const qsizetype end = lineStart(line) + lineText(line).size();
            qsizetype at = m_cursor;
            if (at == end) {
                at = nextPosition(at);
            } else {
                // Skips the rest of the word and then the separators: in "foo  bar" with two
                // spaces, from 0 to 3 and on to 5. The move stops at the line's end, and the next
                // press goes on to the next line.
                while (at < end && isWordCharacter(m_text->text[at])) {
                    ++at;
                }
                while (at < end && !isWordCharacter(m_text->text[at])) {
                    ++at;
                }
            }
            moveCursor(at, select);
        } else if (hasSelection() && !select) {
            moveCursor(selectionEnd(), false);
        } else {
            moveCursor(nextPosition(m_cursor), select);
        }
        break;
    case Qt::Key_Up:
        toLine(line - 1);
        break;
    case Qt::Key_Down:
        toLine(line + 1);
        break;
    case Qt::Key_PageUp:
        // The view scrolls by the same number of lines as the cursor, which keeps the cursor on
        // its row except near the ends of the text.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - linesPerPage());
        toLine(line - linesPerPage());
        break;
    case Qt::Key_PageDown:
        verticalScrollBar()->setValue(verticalScrollBar()->value() + linesPerPage());
        toLine(line + linesPerPage());
        break;
    case Qt::Key_Home:
        moveCursor(control ? 0 : lineStart(line), select);
        break;
    case Qt::Key_End:
        moveCursor(control ? m_text->text.size() : lineStart(line) + lineText(line).size(), select);
        break;
    default:
        // Returns without accepting the event, so a key the base class leaves alone can still
        // reach the parent.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

qsizetype PLMLargeTextView::positionAt(const QPoint &point) const
{
    // Rounding down rather than towards zero puts a point just above the first row on the line
    // before it: 5 pixels above with lines of 16 gives row -1. The result is then held within the
    // text.
    const int line = std::clamp(firstShownLine() + int(std::floor((point.y() - kMargin) / lineHeight())), 0,
                                std::max(0, lineCount() - 1));
    const std::unique_ptr<Shown> shown = layLine(line);
    return lineStart(line) + columnAt(*shown, point.x() - textLeft());
}

void PLMLargeTextView::mousePressEvent(QMouseEvent *event)
{
    if (!m_text || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    moveCursor(positionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void PLMLargeTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_text || !event->buttons().testFlag(Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Dragging past an edge scrolls a line at a time.
    if (at.y() < 0) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    } else if (at.y() > viewport()->height()) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    }
    // The position is worked out after the scroll, so the selection follows the line now under the
    // pointer. The anchor stays where the press set it.
    moveCursor(positionAt(at), true);
}

void PLMLargeTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_text || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const qsizetype at = positionAt(event->position().toPoint());
    const int line = lineOfPosition(at);
    const qsizetype start = lineStart(line);
    const qsizetype end = start + lineText(line).size();
    // Grows from the clicked position in both directions within the line, so a click at either
    // edge of a word still takes it. Between two non-word characters the selection stays empty.
    qsizetype from = at;
    qsizetype to = at;
    while (from > start && isWordCharacter(m_text->text[from - 1])) {
        --from;
    }
    while (to < end && isWordCharacter(m_text->text[to])) {
        ++to;
    }
    m_anchor = from;
    moveCursor(to, true);
}

void PLMLargeTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The page step and both ranges depend on the viewport's size.
    updateScrollBars();
}

void PLMLargeTextView::scrollContentsBy(int, int)
{
    // The bar's steps are lines, not pixels, and the line numbers stay put sideways, so the whole
    // viewport is redrawn instead of being shifted.
    viewport()->update();
}

void PLMLargeTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The cursor is drawn only with the focus, so gaining or losing it needs a repaint.
    viewport()->update();
}

void PLMLargeTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// ---- Find

namespace {

// The first hit at or after `from`, or -1; -2 when cancelled.
qsizetype findForward(const QString &text, const QStringMatcher &matcher, qsizetype from,
                      const std::atomic<bool> &cancelled)
{
    // Chunks overlap by the query's length less one, so a hit across a boundary is found whole.
    // With 5 characters the first window ends at 1,048,580, just enough for a hit starting at
    // 1,048,575.
    const qsizetype overlap = matcher.pattern().size() - 1;
    for (qsizetype at = from; at < text.size(); at += kFindChunk) {
        if (cancelled.load()) {
            return -2;
        }
        const qsizetype end = std::min(text.size(), at + kFindChunk + overlap);
        // The view is cut at its end only, so the hit is already a position in the whole text.
        const qsizetype hit = matcher.indexIn(QStringView(text).first(end), at);
        if (hit >= 0) {
            return hit;
        }
    }
    return -1;
}

// The last hit starting before `before`, or -1; -2 when cancelled.
qsizetype findBackward(const QString &text, const QString &query, qsizetype before, const std::atomic<bool> &cancelled)
{
    for (qsizetype end = before; end > 0; end -= kFindChunk) {
        if (cancelled.load()) {
            return -2;
        }
        const qsizetype start = std::max<qsizetype>(0, end - kFindChunk);
        // The window reaches past `end` so that a hit starting just before it fits whole.
        const QStringView window
            = QStringView(text).sliced(start, std::min(text.size(), end + query.size() - 1) - start);
        // The last start allowed is `end` - 1, so a search back from the start of the present hit
        // does not find that hit again.
        const qsizetype hit = window.lastIndexOf(query, end - 1 - start, Qt::CaseInsensitive);
        if (hit >= 0) {
            return start + hit;
        }
    }
    return -1;
}

} // namespace

// Searches on a worker and selects the hit. With no text or an empty query `done` gets false at
// once; a search replaced by a newer one or by a new text ends without calling `done`.
void PLMLargeTextView::find(const QString &query, qsizetype from, Direction direction,
                            std::function<void(bool found)> done)
{
    if (m_findCancel) {
        m_findCancel->store(true);
    }
    const quint64 generation = ++m_findGeneration;
    if (!m_text || query.isEmpty()) {
        if (done) {
            done(false);
        }
        return;
    }
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_findCancel = cancel;
    // The flag spares the worker needless searching, but a reply may already be on its way when a
    // new search starts; the generation check stops that one.
    auto found = m_lifetime.guard([this, generation, length = query.size(), done = std::move(done)](qsizetype at) {
        if (generation != m_findGeneration) {
            return;
        }
        if (at >= 0) {
            setSelection(at, at + length);
        }
        if (done) {
            done(at >= 0);
        }
    });
    // The worker shares ownership of the text, so setText() may replace it meanwhile without
    // freeing what is being read.
    PLMDispatch::globalQueue()->async(
        [text = m_text, query, from, direction, cancel, found = std::move(found)]() mutable {
            const QString &whole = text->text;
            qsizetype at = -1;
            if (direction == Direction::Forward) {
                const QStringMatcher matcher(query, Qt::CaseInsensitive);
                at = findForward(whole, matcher, std::clamp<qsizetype>(from, 0, whole.size()), *cancel);
                // A cancelled search returns -2, not -1, so it does not start the second pass.
                // From 0 the first pass has already covered the whole text.
                if (at == -1 && from > 0) {
                    at = findForward(whole, matcher, 0, *cancel); // wrapping once
                }
            } else {
                at = findBackward(whole, query, std::clamp<qsizetype>(from, 0, whole.size()), *cancel);
                if (at == -1) {
                    at = findBackward(whole, query, whole.size(), *cancel);
                }
            }
            if (at == -2) {
                return;
            }
            // The worker does not touch the view itself; the selection and `done` run in the block
            // dispatched here.
            PLMDispatch::async([found = std::move(found), at]() mutable { found(at); });
        });
}
