// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/commandbar/PLMCommandOutputFeed.h"

#include "platform/PLMCommandRunner.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

namespace {

// Laying out more than this in one turn of the event loop shows as a stall.
constexpr qsizetype kSliceLength = 8 * 1024;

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
    const qsizetype textLines = text.count(QLatin1Char('\n'));
    if (textLines > kViewLineLimit) {
        // The view will show only this text's end: nothing else is kept.
        m_pending = text.mid(startOfLastLines(text, kViewLineLimit));
        m_pendingLines = m_pending.count(QLatin1Char('\n'));
        dropView();
    } else {
        m_pending += text;
        m_pendingLines += textLines;
        if (earlierDropped || m_pendingLines > kViewLineLimit) {
            dropViewBeforePending();
        }
    }
    scheduleFeed();
}

void PLMCommandOutputFeed::clear()
{
    m_transcript.clear();
    m_transcriptDropped = false;
    m_pending.clear();
    m_pendingLines = 0;
    m_viewDropped = false;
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
    const qsizetype start = startOfLastLines(m_pending, kViewLineLimit);
    m_pending.remove(0, start);
    m_pendingLines = m_pending.count(QLatin1Char('\n'));
    dropView();
}

void PLMCommandOutputFeed::dropView()
{
    m_viewDropped = true;
    if (m_view) {
        m_view->setPlainText(PLMCommandOutputDroppedLine());
    }
}

void PLMCommandOutputFeed::scheduleFeed()
{
    if (m_feedQueued || m_pending.isEmpty()) {
        return;
    }
    m_feedQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_feedQueued = false;
        feedSlice();
    });
}

void PLMCommandOutputFeed::feedSlice()
{
    if (!m_view) {
        m_pending.clear();
        m_pendingLines = 0;
        return;
    }
    qsizetype length = std::min(m_pending.size(), kSliceLength);
    if (length < m_pending.size()) {
        // Whole lines where there are any, and never half a surrogate pair.
        const qsizetype lineEnd = m_pending.lastIndexOf(QLatin1Char('\n'), length - 1);
        if (lineEnd >= 0) {
            length = lineEnd + 1;
        } else if (m_pending.at(length - 1).isHighSurrogate()) {
            --length;
        }
    }
    const QString slice = m_pending.left(length);
    m_pending.remove(0, length);
    m_pendingLines -= slice.count(QLatin1Char('\n'));

    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(slice);
    trimView();
    if (QScrollBar *bar = m_view->verticalScrollBar()) {
        bar->setValue(bar->maximum());
    }
    scheduleFeed();
}

void PLMCommandOutputFeed::trimView()
{
    QTextDocument *document = m_view->document();
    // The last block is the line being written; the dropped line is no
    // output line.
    const qsizetype kept = kViewLineLimit + 1 + (m_viewDropped ? 1 : 0);
    const qsizetype excess = document->blockCount() - kept;
    if (excess <= 0) {
        return;
    }
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    if (m_viewDropped) {
        cursor.movePosition(QTextCursor::NextBlock);
    }
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, int(excess));
    cursor.removeSelectedText();
    if (!m_viewDropped) {
        m_viewDropped = true;
        cursor.movePosition(QTextCursor::Start);
        cursor.insertText(PLMCommandOutputDroppedLine());
    }
}
