// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>

class QPlainTextEdit;

// The command output bar's text: the transcript (what Copy All copies, the
// last 16 MiB) and the view (the last 100,000 lines). Text is appended at the
// end of the view in slices, a few milliseconds' worth per turn of the event
// loop, so a flood of output never holds the window; text that the view
// would drop anyway is dropped before it is laid out, and dropped lines
// leave the view in batches. Either one, once it has dropped something,
// starts with a line saying so. Both keep text as the pieces it came in,
// shared with the sender, so a flood is never copied into one growing
// string. Main thread only.
class PLMCommandOutputFeed final : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kViewLineLimit = 100000;

    explicit PLMCommandOutputFeed(QPlainTextEdit *view, QObject *parent = nullptr);

    // `earlierDropped`: output before `text` was lost on the way.
    void append(const QString &text, bool earlierDropped = false);
    void clear();
    // The writer finished: what still waits goes into the view turn after
    // turn, without the pause a flood gets between turns, until more text
    // comes.
    void catchUp();
    // The transcript, after the dropped-output line when there is one.
    QString transcript() const;
    bool isEmpty() const { return m_transcript.empty() && !m_transcriptDropped; }
    // Whether text still waits to reach the view.
    bool isFeeding() const { return !m_pending.empty() || m_clearView; }

private:
    void scheduleFeed();
    void feedSlice();
    // Removes the view's dropped lines, then appends what waits, until the
    // turn's time is up.
    void feedTurn(const QElapsedTimer &clock);
    void dropViewBeforePending();
    void dropView();
    // Removes a batch of the view's dropped lines; true while more are left.
    bool clearViewBatch();
    // Removes the view's text from after the note (or the start) to `end`.
    void removeAfterNote(int end);
    // Appends `slice` at the end of the view.
    void insertSlice(QStringView slice);
    // Drops the view's oldest lines beyond kViewLineLimit.
    void trimView();

    // Text waiting for the view, with the line breaks it holds.
    struct Waiting {
        QString text;
        qsizetype lines = 0;
    };
    // Drops waiting text from the front up to `start` in the front piece.
    void dropPendingBefore(qsizetype pieces, qsizetype start);
    void clearPending();

    QPointer<QPlainTextEdit> m_view;
    std::deque<QString> m_transcript;
    qsizetype m_transcriptLength = 0;
    bool m_transcriptDropped = false;
    std::deque<Waiting> m_pending;
    qsizetype m_pendingStart = 0; // what is before it in the front piece is in the view
    qsizetype m_pendingLength = 0;
    qsizetype m_pendingLines = 0;
    qsizetype m_viewLines = 0;  // output lines the view shows, ended ones
    bool m_viewDropped = false; // the view starts with the dropped-output line
    bool m_clearView = false;   // the view's lines wait to be removed
    QTimer m_turn;
    bool m_behind = false; // the last turn left text waiting
    bool m_catchingUp = false;
    QElapsedTimer m_floodShown;           // since a flood last replaced the view
    bool m_appendedSinceTurn = false;     // text came after the last turn began
    bool m_endedInCarriageReturn = false; // the last slice inserted ended in CR
};
