// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMCommandOutputFeed.h"

#include "platform/PLMCommandRunner.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// Text goes into the view in slices of this many units, as many as fit in
// one turn's time.
constexpr qsizetype kSliceLength = 16 * 1024;
constexpr qint64 kTurnBudgetMs = 10;
// While output arrives faster than the view takes it, a turn comes about
// once a frame: what waits meanwhile and scrolls past unseen is dropped
// before it costs a layout, and the last of a flood shows soon after it came.
constexpr int kBusyIntervalMs = 16;
// How often a flood that replaces the whole view each time is shown.
constexpr qint64 kFloodRefreshMs = 100;
// Dropped lines leave the view this many blocks at a time.
constexpr int kRemovalBatch = 500;
// Output lines a block of the view holds at most, and the length past which
// a line that ends also ends its block: each block costs a few microseconds
// to add, and a block in sight is laid out whole.
constexpr qsizetype kLinesPerBlock = 128;
constexpr qsizetype kBlockLength = 4096;

} // namespace

PLMCommandOutputFeed::PLMCommandOutputFeed(QPlainTextEdit *view, QObject *parent) : QObject(parent), m_view(view)
{
    m_turn.setSingleShot(true);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_appendedSinceTurn = false;
        feedSlice();
    });
    // Output is never edited: an undo record of every piece appended and
    // every line trimmed would cost as much as the text itself.
    if (m_view) {
        m_view->document()->setUndoRedoEnabled(false);
    }
}

void PLMCommandOutputFeed::append(const QString &text, bool earlierDropped)
{
    if (text.isEmpty() && !earlierDropped) {
        return;
    }
    if (!text.isEmpty()) {
        if (!m_transcript.empty() && m_transcript.back().size() < kPLMCommandOutputSmallPiece
            && text.size() < kPLMCommandOutputSmallPiece) {
            m_transcript.back() += text;
        } else {
            m_transcript.push_back(text);
        }
        m_transcriptLength += text.size();
        // Whole pieces go once the rest holds the transcript's size.
        while (m_transcript.size() > 1 && m_transcriptLength - m_transcript.front().size() >= kPLMCommandOutputLimit) {
            m_transcriptLength -= m_transcript.front().size();
            m_transcript.pop_front();
            m_transcriptDropped = true;
        }
        const qsizetype lines = text.count(QLatin1Char('\n'));
        m_pending.push_back({text, lines});
        m_pendingLength += text.size();
        m_pendingLines += lines;
    }
    m_appendedSinceTurn = true;
    m_catchingUp = false;
    if (earlierDropped) {
        m_transcriptDropped = true;
        // What the view shows is older than lost text: it all goes.
        dropView();
    }
    // Trimmed in steps: each cut costs a pass over the piece it falls in.
    // Beyond the transcript's size the view could not show more than Copy
    // All copies.
    if (m_pendingLines > kViewLineLimit + kViewLineLimit / 4
        || m_pendingLength > kPLMCommandOutputLimit + kPLMCommandOutputLimit / 4) {
        dropViewBeforePending();
    }
    scheduleFeed();
}

void PLMCommandOutputFeed::clear()
{
    m_transcript.clear();
    m_transcriptLength = 0;
    m_transcriptDropped = false;
    clearPending();
    m_viewDropped = false;
    m_clearView = false;
    m_behind = false;
    m_catchingUp = false;
    m_floodShown.invalidate();
    m_endedInCarriageReturn = false;
    m_viewLines = 0;
    if (m_view) {
        m_view->clear();
    }
}

void PLMCommandOutputFeed::clearPending()
{
    m_pending.clear();
    m_pendingStart = 0;
    m_pendingLength = 0;
    m_pendingLines = 0;
}

QString PLMCommandOutputFeed::transcript() const
{
    QString whole;
    whole.reserve(m_transcriptLength);
    for (const QString &piece : m_transcript) {
        whole += piece;
    }
    if (whole.size() > kPLMCommandOutputLimit) {
        return PLMCommandOutputDroppedLine() + QStringView(whole).right(kPLMCommandOutputLimit);
    }
    return m_transcriptDropped ? PLMCommandOutputDroppedLine() + whole : whole;
}

void PLMCommandOutputFeed::dropPendingBefore(qsizetype pieces, qsizetype start)
{
    m_pending.erase(m_pending.begin(), m_pending.begin() + pieces);
    m_pendingStart = start;
    Waiting &front = m_pending.front();
    front.lines = QStringView(front.text).mid(start).count(QLatin1Char('\n'));
    m_pendingLength = front.text.size() - start;
    m_pendingLines = 0;
    for (const Waiting &waiting : m_pending) {
        m_pendingLines += waiting.lines;
        m_pendingLength += &waiting == &front ? 0 : waiting.text.size();
    }
}

void PLMCommandOutputFeed::dropViewBeforePending()
{
    // Everything the view shows is older than what waits: it all goes. Of
    // what waits, the last kViewLineLimit lines stay; a final line break
    // ends the last line rather than starting one.
    qsizetype needed = kViewLineLimit;
    for (qsizetype index = qsizetype(m_pending.size()) - 1; index >= 0; --index) {
        const Waiting &waiting = m_pending[size_t(index)];
        const qsizetype offset = index == 0 ? m_pendingStart : 0;
        const QStringView part = QStringView(waiting.text).mid(offset);
        const qsizetype finalBreak
            = index + 1 == qsizetype(m_pending.size()) && part.endsWith(QLatin1Char('\n')) ? 1 : 0;
        if (waiting.lines - finalBreak < needed) {
            needed -= waiting.lines - finalBreak;
            continue;
        }
        // The piece holds enough breaks before `position`; one pass back
        // finds the first line kept (a search per line costs a call each).
        const QChar *units = part.data();
        qsizetype position = part.size() - finalBreak;
        for (qsizetype seen = 0; seen < needed;) {
            if (units[--position] == QLatin1Char('\n')) {
                ++seen;
            }
        }
        dropPendingBefore(index, offset + position + 1);
        break;
    }
    if (m_pendingLength > kPLMCommandOutputLimit) {
        while (m_pendingLength - (m_pending.front().text.size() - m_pendingStart) >= kPLMCommandOutputLimit) {
            dropPendingBefore(1, 0);
        }
        const QString &front = m_pending.front().text;
        qsizetype start = m_pendingStart + (m_pendingLength - kPLMCommandOutputLimit);
        if (start < front.size() && front.at(start).isLowSurrogate()) {
            ++start;
        }
        dropPendingBefore(0, start);
    }
    dropView();
}

void PLMCommandOutputFeed::dropView()
{
    // The lines go in batches as the feed goes on.
    m_clearView = true;
    scheduleFeed();
}

void PLMCommandOutputFeed::catchUp()
{
    m_catchingUp = true;
    scheduleFeed();
}

void PLMCommandOutputFeed::scheduleFeed()
{
    if (!isFeeding()) {
        m_turn.stop();
        return;
    }
    const int delay = m_behind && m_appendedSinceTurn && !m_catchingUp ? kBusyIntervalMs : 0;
    if (m_turn.isActive() && m_turn.remainingTime() <= delay) {
        return;
    }
    m_turn.start(delay);
}

void PLMCommandOutputFeed::feedSlice()
{
    if (!m_view) {
        clearPending();
        m_clearView = false;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // Of what waits, only what the view will keep goes in: the rest would
    // be laid out only to be removed again.
    if (m_pendingLines > kViewLineLimit || m_pendingLength > kPLMCommandOutputLimit) {
        dropViewBeforePending();
    }
    if (m_clearView && !m_catchingUp) {
        // A flood replaces the whole view: its newest lines are shown a few
        // times a second, not every frame, since each time costs laying out
        // the view's every line.
        if (m_floodShown.isValid() && m_floodShown.elapsed() < kFloodRefreshMs) {
            m_behind = true;
            m_turn.start(int(kFloodRefreshMs - m_floodShown.elapsed()));
            return;
        }
        m_floodShown.start();
    }
    {
        // The whole turn is one edit: the view lays out its last lines and
        // sets its scroll range once, not after every slice and batch.
        QTextCursor turn(m_view->document());
        turn.beginEditBlock();
        feedTurn(clock);
        turn.endEditBlock();
    }
    if (m_clearView) {
        // The old lines are still going: the new ones come next turn.
        scheduleFeed();
        return;
    }
    m_behind = !m_pending.empty();
    if (QScrollBar *bar = m_view->verticalScrollBar()) {
        bar->setValue(bar->maximum());
    }
    scheduleFeed();
}

void PLMCommandOutputFeed::feedTurn(const QElapsedTimer &clock)
{
    while (m_clearView) {
        if (clock.elapsed() >= kTurnBudgetMs) {
            return;
        }
        clearViewBatch();
    }
    while (!m_pending.empty() && clock.elapsed() < kTurnBudgetMs) {
        Waiting &front = m_pending.front();
        const QStringView waiting = QStringView(front.text).mid(m_pendingStart);
        qsizetype length = std::min(waiting.size(), kSliceLength);
        if (length < waiting.size()) {
            // Whole lines where there are any, and never half a surrogate
            // pair.
            const qsizetype lineEnd = waiting.left(length).lastIndexOf(QLatin1Char('\n'));
            if (lineEnd >= 0) {
                length = lineEnd + 1;
            } else if (waiting.at(length - 1).isHighSurrogate()) {
                --length;
            }
        }
        const QStringView slice = waiting.left(length);
        const qsizetype lines = slice.count(QLatin1Char('\n'));
        front.lines -= lines;
        m_pendingLines -= lines;
        m_pendingLength -= length;
        insertSlice(slice);
        m_pendingStart += length;
        if (m_pendingStart == front.text.size()) {
            m_pending.pop_front();
            m_pendingStart = 0;
        }
        trimView();
    }
}

bool PLMCommandOutputFeed::clearViewBatch()
{
    QTextDocument *document = m_view->document();
    if (!m_viewDropped) {
        QTextCursor note(document);
        note.insertText(PLMCommandOutputDroppedLine());
        m_viewDropped = true;
    }
    // Everything after the note, a batch at a time.
    const QTextBlock end = document->findBlockByNumber(1 + kRemovalBatch);
    removeAfterNote(end.isValid() ? end.position() : document->characterCount() - 1);
    m_clearView = end.isValid();
    if (!m_clearView) {
        m_viewLines = 0;
    }
    return m_clearView;
}

void PLMCommandOutputFeed::removeAfterNote(int end)
{
    QTextDocument *document = m_view->document();
    const int start = m_viewDropped ? document->firstBlock().next().position() : 0;
    if (end <= start) {
        return;
    }
    QTextCursor cursor(document);
    // Within an edit block the cursor does not lay out each line it passes.
    cursor.beginEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

void PLMCommandOutputFeed::insertSlice(QStringView slice)
{
    if (slice.isEmpty()) {
        return;
    }
    QTextDocument *document = m_view->document();
    // A block per line costs more than the text itself: lines are joined
    // into blocks with line separators, which the view shows, copies and
    // selects as line breaks.
    const QString lastBlock = document->lastBlock().text();
    qsizetype breaks = lastBlock.count(QChar::LineSeparator);
    qsizetype blockLength = lastBlock.size();
    QString text;
    text.reserve(slice.size());
    // A CR that ended the last slice stood for a line break already.
    const qsizetype first = m_endedInCarriageReturn && slice.startsWith(QLatin1Char('\n')) ? 1 : 0;
    m_endedInCarriageReturn = slice.endsWith(QLatin1Char('\r'));
    for (qsizetype index = first; index < slice.size(); ++index) {
        QChar character = slice.at(index);
        if (character == QLatin1Char('\r') && index + 1 < slice.size() && slice.at(index + 1) == QLatin1Char('\n')) {
            continue; // the line break that follows ends the line
        }
        // Each of these would start a block of its own.
        if (character == QLatin1Char('\r') || character == QChar::ParagraphSeparator || character == QChar(0xFDD0)
            || character == QChar(0xFDD1)) {
            character = QLatin1Char('\n');
        }
        ++blockLength;
        if (character == QLatin1Char('\n')) {
            ++m_viewLines;
            if (breaks < kLinesPerBlock - 1 && blockLength < kBlockLength) {
                character = QChar::LineSeparator;
                ++breaks;
            } else {
                breaks = 0;
                blockLength = 0;
            }
        }
        text.append(character);
    }
    QTextCursor cursor(document);
    // Within an edit block the cursor does not lay out each line it adds.
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void PLMCommandOutputFeed::trimView()
{
    qsizetype excess = m_viewLines - kViewLineLimit;
    if (excess <= 0) {
        return;
    }
    QTextDocument *document = m_view->document();
    // The dropped-output line is no output line.
    QTextBlock block = m_viewDropped ? document->firstBlock().next() : document->firstBlock();
    int end = block.position();
    while (block.isValid() && excess > 0) {
        const QString text = block.text();
        const qsizetype separators = text.count(QChar::LineSeparator);
        if (block.next().isValid() && separators + 1 <= excess) {
            excess -= separators + 1;
            end = block.next().position();
            block = block.next();
            continue;
        }
        // The block's first lines; the line being written stays.
        qsizetype cut = -1;
        for (qsizetype seen = 0; seen < std::min(excess, separators); ++seen) {
            cut = text.indexOf(QChar::LineSeparator, cut + 1);
        }
        end = block.position() + int(cut) + 1;
        excess = 0;
    }
    removeAfterNote(end);
    m_viewLines = kViewLineLimit;
    if (!m_viewDropped) {
        m_viewDropped = true;
        QTextCursor cursor(document);
        cursor.insertText(PLMCommandOutputDroppedLine());
    }
}
