// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexAgentRun.h"
#include "agents/chat/PLMCodexChatRendering.h"

#include "platform/PLMLifetime.h"

#include <QObject>
#include <QUrl>

class PLMCodexChatTranscript;
class QTimer;
struct PLMCodexAgentEvent;

// A live event's entry made on the run's thread: an answer's or an error's
// block, or reasoning's text with its "Thinking" line.
struct PLMCodexPreparedEvent {
    PLMCodexChatBlockRef block;
    PLMCodexStyledText reasoning;
};

// The entries an agent run adds after the loaded transcript: the prompt
// sent, answers and errors, the reasoning shown while it thinks and the
// dots of running tools.
class PLMCodexChatLiveEntries final : public QObject
{
    Q_OBJECT
public:
    explicit PLMCodexChatLiveEntries(PLMCodexChatTranscript &transcript, QObject *parent = nullptr);
    ~PLMCodexChatLiveEntries() override;

    // Applies a batch of events in order; returns the status the last one
    // that sets one asks for (empty when none does).
    QString applyEvents(const QList<PLMCodexAgentEvent> &events);
    // Makes the entries of events on the run's thread, with the
    // transcript's fonts and colours as they are now.
    PLMCodexAgentRun::EventPreparer eventPreparer() const;

    void appendUserPrompt(const QString &prompt, const QList<QUrl> &imageURLs);
    // A new run: the answer shown last no longer hides a repeat of it.
    void forgetLastAnswer() { m_lastStreamedAnswer.clear(); }
    void hideToolActivity();
    void hideReasoning();
    // Forgets the live entries (the transcript drops their blocks).
    void reset();

    qint64 activeToolCalls() const { return m_activeToolCalls; }
    bool hasToolActivity() const { return m_toolActivityBlock != nullptr; }
    bool hasReasoning() const { return m_reasoningBlock != nullptr; }

private:
    // Applies one event; the status it sets is left in `status`.
    void applyEvent(const PLMCodexAgentEvent &event, QString &status);
    void appendAssistantMessage(const QString &text, const QColor &color, PLMCodexChatBlockRef prepared = {});
    void beginToolActivity();
    void endToolActivity();
    void updateToolActivityAnimation();
    void showReasoningText(const QString &text, const PLMCodexStyledText *prepared = nullptr);
    void removeStreamBlock(const PLMCodexChatBlockRef &block);
    // Rebuilds from `firstStreamBlock` of the stream on, coalesced, then
    // scrolls to the bottom when asked.
    void updateStream(qsizetype firstStreamBlock, bool scrollToBottom);

    PLMLifetime m_lifetime;
    PLMCodexChatTranscript &m_transcript;
    QTimer *m_toolActivityTimer = nullptr;
    PLMCodexChatBlockRef m_toolActivityBlock;
    PLMCodexChatBlockRef m_reasoningBlock;
    quint64 m_toolActivityFrame = 0;
    qint64 m_activeToolCalls = 0;
    QString m_lastStreamedAnswer;
    bool m_scrollAfterStreamUpdate = false;
};
