// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexAgentRun.h"
#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatTranscript.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;
class QTimer;
class PLMCodexAgentRun;
class PLMCodexChatComposer;
class PLMCodexChatHeader;
class PLMCodexChatLinks;
class PLMCodexChatLiveEntries;
class PLMCodexProcessingLineView;
class PLMCodexPromptTextView;
class PLMCodexTranscriptTextView;
struct PLMCodexAgentEvent;

// What the load queue reads for a thread: its record and its messages, or
// the error that ended the read.
struct PLMCodexThreadContent {
    std::optional<PLMCodexThreadRecord> record;
    QList<PLMCodexTranscriptMessage> messages;
    PLMOptionalError error;
};

// The chat of one agent thread, shown by a pane in place of its list: the
// header (title, status, model), the transcript, the prompt row. The view
// loads the thread and follows its rollout file, and runs the agent on a
// prompt; its collaborators do the rest: PLMCodexChatTranscript (blocks,
// paging, rendering), PLMCodexChatLiveEntries (a run's entries),
// PLMCodexChatComposer (prompt and attachments), PLMCodexChatLinks.
class PLMCodexChatView final : public QWidget
{
    Q_OBJECT
public:
    using ThreadReader = std::function<PLMCodexThreadContent(const QString &threadID)>;

    explicit PLMCodexChatView(QWidget *parent = nullptr);
    ~PLMCodexChatView() override;

    // The other pane's selected items, for attaching; set by the pane.
    std::function<QList<QUrl>()> oppositePaneAttachmentProvider;
    // Opens a linked folder in a new tab of the pane; set by the pane.
    std::function<void(const QUrl &)> folderLinkOpener;

    PLMCodexChatHeader &header() const { return *m_header; }
    PLMCodexChatTranscript &transcript() const { return *m_transcript; }
    PLMCodexChatLiveEntries &liveEntries() const { return *m_liveEntries; }
    PLMCodexChatComposer &composer() const { return *m_composer; }
    PLMCodexChatLinks &links() const { return *m_links; }

    void loadThreadID(const QString &threadID);
    QString threadID() const { return m_threadID; }
    // Reads messages on the load queue; the agent's store unless replaced.
    void setThreadReader(ThreadReader reader) { m_reader = std::move(reader); }
    bool isTranscriptLoading() const { return m_transcript->isLoading(); }
    void focusPrompt();
    void setStatusText(const QString &text);
    QString statusText() const;
    QString titleText() const;

    // The prompt and the agent run.
    void sendPrompt();
    void cancelStreaming();
    void chatActionButtonPressed();
    bool isChatRunning() const { return m_run != nullptr || m_sendPending; }
    PLMCodexAgentRun *runningTask() const { return m_run; }
    // Handles one event of the run (in the order they came).
    void handleAgentEvent(const PLMCodexAgentEvent &event);
    // Handles a batch of events in order; the status and the transcript
    // change once for the batch.
    void handleAgentEvents(const QList<PLMCodexAgentEvent> &events);
    // Makes the entries of events on the run's thread, with this view's
    // fonts and colours as they are now.
    PLMCodexAgentRun::EventPreparer eventPreparer() const;

    // Refresh from the rollout file.
    void reloadTranscriptFromProviderForce(bool force, bool clearStream);
    void startTranscriptPolling();
    QTimer *transcriptPollTimer() const { return m_pollTimer; }

    PLMCodexTranscriptTextView *transcriptView() const;
    PLMCodexPromptTextView *promptView() const;
    QPushButton *sendButton() const;
    QComboBox *modelPopup() const;

Q_SIGNALS:
    // After each batch of blocks, with how many are made.
    void batchRendered(qsizetype loadedCount);
    // When a load, a page or a rebuild has put its text in place.
    void transcriptRendered();
    // When an agent run's end has been handled.
    void runFinished();
    // When a poll or a forced reload has applied the rollout file.
    void transcriptReloaded();

private:
    void setTranscriptLoading(bool loading, const QString &status);
    void updateChatActivityIndicator();
    void launchPrompt(const QString &threadID, const QString &executable, const QStringList &environment);
    void agentEventsReceived(const QString &threadID, const QList<PLMCodexAgentEvent> &events);
    void agentRunFinished(const QString &threadID, const PLMCodexAgentRun::Result &result);
    void updateActionButton();
    void setChatRunning(bool running);
    // What a thread switch ends of the live entries and the poll.
    void resetLiveState();
    void reloadTranscript(bool force, bool clearStream);

    PLMLifetime m_lifetime;
    PLMDispatchQueueRef m_loadQueue;
    ThreadReader m_reader;

    PLMCodexChatHeader *m_header = nullptr;
    PLMCodexChatTranscript *m_transcript = nullptr;
    PLMCodexChatLiveEntries *m_liveEntries = nullptr;
    PLMCodexProcessingLineView *m_processingLine = nullptr;
    PLMCodexChatComposer *m_composer = nullptr;
    PLMCodexChatLinks *m_links = nullptr;
    QTimer *m_pollTimer = nullptr;

    QString m_threadID;
    QString m_rolloutPath;

    PLMCodexAgentRun *m_run = nullptr;
    QString m_runThreadID;
    bool m_sendPending = false;
    // The rollout file's state at the last change test: none until tested.
    struct RolloutState {
        std::optional<qint64> modifiedMs; // none: missing or unreadable
        qint64 size = 0;
        friend bool operator==(const RolloutState &, const RolloutState &) = default;
    };
    std::optional<RolloutState> m_rolloutState;
    bool m_pollInFlight = false;
    QString m_lastPollError;
};
