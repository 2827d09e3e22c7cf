// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commandbar/PLMCommandOutputFeed.h"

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
// While output arrives faster than the view takes it, a turn comes this
// often: what waits meanwhile and scrolls past unseen is dropped before it
// costs a layout.
constexpr int kBusyIntervalMs = 40;
// Dropped lines leave the view this many blocks at a time, one batch a turn.
constexpr int kRemovalBatch = 500;
// Output lines a block of the view holds.
constexpr qsizetype kLinesPerBlock = 32;

// Where the last `lines` lines of `text` start.
qsizetype startOfLastLines(const QString &text, qsizetype lines)
{
    qsizetype position = text.size();
    // A final line break ends the last line rather than starting one.
    if (position > 0 && text.back() == QLatin1Char('\n')) {
        --position;
    }
    for (qsizetype seen = 0; seen < lines; ++seen) {
        position = text.lastIndexOf(QLatin1Char('\n'), position - 1);
        if (position < 0) {
            return 0;
        }
    }
    return position + 1;
}

} // namespace

PLMCommandOutputFeed::PLMCommandOutputFeed(QPlainTextEdit *view, QObject *parent) : QObject(parent), m_view(view)
{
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
    m_transcript += text;
    if (earlierDropped) {
        m_transcriptDropped = true;
    }
    // Trimmed in steps, so that the copy is not made at every append.
    if (m_transcript.size() > kPLMCommandOutputLimit + kPLMCommandOutputLimit / 4) {
        m_transcript.remove(0, m_transcript.size() - kPLMCommandOutputLimit);
        m_transcriptDropped = true;
    }
    m_pending += text;
    m_pendingLines += text.count(QLatin1Char('\n'));
    m_appendedSinceTurn = true;
    if (earlierDropped) {
        // What the view shows is older than lost text: it all goes.
        dropView();
    }
    // Trimmed in steps: each cut costs a pass over what waits. Beyond the
    // transcript's size the view could not show more than Copy All copies.
    const qsizetype waiting = m_pending.size() - m_pendingStart;
    if (m_pendingLines > kViewLineLimit + kViewLineLimit / 4
        || waiting > kPLMCommandOutputLimit + kPLMCommandOutputLimit / 4) {
        dropViewBeforePending();
    }
    scheduleFeed();
}

void PLMCommandOutputFeed::clear()
{
    m_transcript.clear();
    m_transcriptDropped = false;
    m_pending.clear();
    m_pendingStart = 0;
    m_pendingLines = 0;
    m_viewDropped = false;
    m_clearView = false;
    m_behind = false;
    m_viewLines = 0;
    if (m_view) {
        m_view->clear();
    }
}

QString PLMCommandOutputFeed::transcript() const
{
    if (m_transcript.size() > kPLMCommandOutputLimit) {
        return PLMCommandOutputDroppedLine() + QStringView(m_transcript).right(kPLMCommandOutputLimit);
    }
    return m_transcriptDropped ? PLMCommandOutputDroppedLine() + m_transcript : m_transcript;
}

void PLMCommandOutputFeed::dropViewBeforePending()
{
    // Everything the view shows is older than what waits: it all goes.
    m_pending.remove(0, m_pendingStart);
    m_pendingStart = 0;
    qsizetype start = startOfLastLines(m_pending, kViewLineLimit);
    if (m_pending.size() - start > kPLMCommandOutputLimit) {
        start = m_pending.size() - kPLMCommandOutputLimit;
        if (m_pending.at(start).isLowSurrogate()) {
            ++start;
        }
    }
    m_pending.remove(0, start);
    m_pendingLines = m_pending.count(QLatin1Char('\n'));
    dropView();
}

void PLMCommandOutputFeed::dropView()
{
    // The lines go in batches as the feed goes on.
    m_clearView = true;
    scheduleFeed();
}

void PLMCommandOutputFeed::scheduleFeed()
{
    if (m_feedQueued || !isFeeding()) {
        return;
    }
    m_feedQueued = true;
    const int delay = m_behind && m_appendedSinceTurn ? kBusyIntervalMs : 0;
    QTimer::singleShot(delay, this, [this] {
        m_feedQueued = false;
        m_appendedSinceTurn = false;
        feedSlice();
    });
}

void PLMCommandOutputFeed::feedSlice()
{
    if (!m_view) {
        m_pending.clear();
        m_pendingStart = 0;
        m_pendingLines = 0;
        m_clearView = false;
        return;
    }
    if (m_clearView && clearViewBatch()) {
        scheduleFeed();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (m_pendingStart < m_pending.size() && clock.elapsed() < kTurnBudgetMs) {
        const QStringView waiting = QStringView(m_pending).mid(m_pendingStart);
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
        m_pendingLines -= slice.count(QLatin1Char('\n'));
        insertSlice(slice);
        m_pendingStart += length;
        trimView();
    }
    m_behind = m_pendingStart < m_pending.size();
    // What was laid out goes from the front now and then, not per slice.
    if (m_pendingStart == m_pending.size()) {
        m_pending.clear();
        m_pendingStart = 0;
    } else if (m_pendingStart > m_pending.size() / 2) {
        m_pending.remove(0, m_pendingStart);
        m_pendingStart = 0;
    }
    if (QScrollBar *bar = m_view->verticalScrollBar()) {
        bar->setValue(bar->maximum());
    }
    scheduleFeed();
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
    QTextDocument *document = m_view->document();
    // A block per line costs more than the text itself: lines are joined
    // into blocks of kLinesPerBlock with line separators, which the view
    // shows, copies and selects as line breaks.
    qsizetype breaks = document->lastBlock().text().count(QChar::LineSeparator);
    QString text;
    text.reserve(slice.size());
    for (qsizetype index = 0; index < slice.size(); ++index) {
        QChar character = slice.at(index);
        if (character == QLatin1Char('\r') && index + 1 < slice.size() && slice.at(index + 1) == QLatin1Char('\n')) {
            continue; // the line break that follows ends the line
        }
        // Each of these would start a block of its own.
        if (character == QLatin1Char('\r') || character == QChar::ParagraphSeparator || character == QChar(0xFDD0)
            || character == QChar(0xFDD1)) {
            character = QLatin1Char('\n');
        }
        if (character == QLatin1Char('\n')) {
            ++m_viewLines;
            if (breaks < kLinesPerBlock - 1) {
                character = QChar::LineSeparator;
                ++breaks;
            } else {
                breaks = 0;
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
