// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexAgentRun.h"
#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatRendering.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class PLMCodexAgentRun;
struct PLMCodexAgentEvent;
class QPushButton;
class QTimer;
class PLMCodexProcessingLineView;
class PLMCodexPromptTextView;
class PLMCodexTranscriptTextView;

// A transcript message as the load queue hands it over: patches already
// parsed and their line numbers looked up, so the GUI thread only makes
// blocks.
struct PLMCodexLoadedMessage {
    PLMCodexTranscriptMessage message;
    QList<PLMCodexDiffFile> diffFiles;
};

// A live event's entry made on the run's thread: an answer's or an error's
// block, or reasoning's text with its "Thinking" line.
struct PLMCodexPreparedEvent {
    PLMCodexChatBlockRef block;
    PLMCodexStyledText reasoning;
};

// Parses the patches and looks up their line numbers: on the load queue.
QList<PLMCodexLoadedMessage> PLMCodexPrepareLoadedMessages(const QList<PLMCodexTranscriptMessage> &messages);

// What the load queue reads for a thread: its record and its messages, or
// the error that ended the read.
struct PLMCodexThreadContent {
    std::optional<PLMCodexThreadRecord> record;
    QList<PLMCodexTranscriptMessage> messages;
    PLMOptionalError error;
};

// The chat of one agent thread, shown by a pane in place of its list: the
// transcript (the newest messages first, older ones paged in on scrolling
// up), a status line, the model chooser and the prompt row.
class PLMCodexChatView final : public QWidget
{
    Q_OBJECT
public:
    using Completion = std::function<void()>;
    using ThreadReader = std::function<PLMCodexThreadContent(const QString &threadID)>;

    static constexpr qsizetype kBatchSize = 24;
    static constexpr qsizetype kNewestShown = 80;
    static constexpr qsizetype kPageSize = 60;
    static constexpr int kPagingDistance = 720;
    // Live entries kept in the document while the view follows a long run's
    // end; it keeps up to twice as many before dropping the older ones.
    static constexpr qsizetype kStreamShown = 60;

    explicit PLMCodexChatView(QWidget *parent = nullptr);
    ~PLMCodexChatView() override;

    // The other pane's selected items, for attaching; set by the pane.
    std::function<QList<QUrl>()> oppositePaneAttachmentProvider;
    // Opens a linked folder in a new tab of the pane; set by the pane.
    std::function<void(const QUrl &)> folderLinkOpener;

    // The prompt and the agent run.
    void sendPrompt();
    void cancelStreaming();
    void chatActionButtonPressed();
    bool isChatRunning() const { return m_run != nullptr || m_sendPending; }
    PLMCodexAgentRun *runningTask() const { return m_run; }
    QPushButton *sendButton() const { return m_sendButton; }
    qint64 activeToolCalls() const { return m_activeToolCalls; }
    bool hasToolActivity() const { return m_toolActivityBlock != nullptr; }
    bool hasReasoning() const { return m_reasoningBlock != nullptr; }
    // Handles one event of the run (in the order they came).
    void handleAgentEvent(const PLMCodexAgentEvent &event);
    // Handles a batch of events in order; the status and the transcript
    // change once for the batch.
    void handleAgentEvents(const QList<PLMCodexAgentEvent> &events);
    // Makes the entries of events on the run's thread, with this view's
    // fonts and colours as they are now.
    PLMCodexAgentRun::EventPreparer eventPreparer() const;

    // Attachments of the next prompt in the thread shown.
    QList<QUrl> attachedFiles() const { return m_attachedFiles.value(m_threadID); }
    QLabel *attachmentsLabel() const { return m_attachmentsLabel; }
    QPushButton *attachButton() const { return m_attachButton; }
    // The attach menu, made as it opens; shown at the button unless `show`
    // is false (tests look at its items).
    QMenu *attachFiles(bool show = true);
    void chooseAttachmentFiles();
    void chooseAttachmentFolder();
    void attachOppositePaneSelection();
    void attachFromClipboard();
    static bool mimeDataHasAttachableContent(const QMimeData *data);
    // True when the data's files or images become attachments (the images
    // are written off the GUI thread and attached when written).
    bool attachFromMimeData(const QMimeData *data);
    void addAttachmentURLs(const QList<QUrl> &urls, const QString &source);
    // Clipboard images this view wrote; removed when the view goes.
    QStringList clipboardImageFiles() const { return m_clipboardImageFiles; }

    // Refresh from the rollout file.
    void reloadTranscriptFromProviderForce(bool force, bool clearStream);
    void startTranscriptPolling();
    QTimer *transcriptPollTimer() const { return m_pollTimer; }

    // Links of the transcript.
    void openLink(const QUrl &url);
    // Editor windows opened from links, until they close.
    QList<QPointer<QObject>> editorWindows() const { return m_editorWindows; }

    void loadThreadID(const QString &threadID);
    void focusPrompt();
    void setStatusText(const QString &text);

    void applyTranscriptMessages(QList<PLMCodexLoadedMessage> messages, qint64 generation, bool clearStream,
                                 bool scrollToBottom, Completion completion);
    void loadOlderTranscriptMessagesPreservingScrollPosition();
    // Renders the blocks from the first changed one on; rebuilds asked for in
    // one main-loop turn run once.
    void requestRebuild(qsizetype firstChangedBlock = 0);
    void rebuildTranscriptView(qsizetype firstChangedBlock = 0);
    void scrollTranscriptToBottom();
    bool isTranscriptNearBottom() const;
    qreal transcriptContentWidth() const;

    // Reads messages on the load queue; the agent's store unless replaced.
    void setThreadReader(ThreadReader reader) { m_reader = std::move(reader); }

    // State the pane's window test and the unit tests read.
    QString threadID() const { return m_threadID; }
    QString statusText() const;
    QString titleText() const;
    qint64 generation() const { return m_generation; }
    qsizetype visibleTranscriptStart() const { return m_visibleStart; }
    qsizetype loadedBlockCount() const { return m_loadedBlocks.size(); }
    bool isLoadingOlderMessages() const { return m_loadingOlder; }
    bool isTranscriptLoading() const { return m_transcriptLoading; }
    const QList<PLMCodexChatBlockRef> &loadedBlocks() const { return m_loadedBlocks; }
    QList<PLMCodexChatBlockRef> &streamBlocks() { return m_streamBlocks; }
    // The first live entry in the document; the earlier ones (and the loaded
    // messages) come back on scrolling up.
    qsizetype streamShownFrom() const { return m_streamShownFrom; }
    PLMCodexTranscriptTextView *transcriptView() const { return m_transcriptView; }
    PLMCodexPromptTextView *promptView() const { return m_promptView; }
    QComboBox *modelPopup() const { return m_modelPopup; }

Q_SIGNALS:
    // After each batch of blocks, with how many are made.
    void batchRendered(qsizetype loadedCount);
    // When a load, a page or a rebuild has put its text in place.
    void transcriptRendered();
    // When an agent run's end has been handled.
    void runFinished();
    // When a poll or a forced reload has applied the rollout file.
    void transcriptReloaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes blocks of the messages from `first` on, a batch per main-loop
    // turn from `index` (counted from `first`), then rebuilds once.
    void renderTranscriptMessages(qsizetype first, qsizetype index, qint64 generation, bool clearStream,
                                  Completion completion);
    qint64 startNewGeneration();
    PLMCodexChatBlockRef blockForMessage(const PLMCodexLoadedMessage &message);
    void setTranscriptLoading(bool loading, const QString &status);
    void updateChatActivityIndicator();
    void transcriptScrolled();
    void transcriptWidthChanged();
    void scrollToCharacter(int position);
    void showOlderStreamBlocks();
    // Renders the loaded and live blocks the document holds from the first
    // changed one on.
    void renderShownBlocks(qsizetype firstChangedBlock);
    void linkClicked(const QUrl &url);
    PLMCodexRenderContext renderContext() const;

    // The run's side.
    void launchPrompt(const QString &threadID, const QString &executable, const QStringList &environment);
    void agentEventsReceived(const QString &threadID, const QList<PLMCodexAgentEvent> &events);
    void agentRunFinished(const QString &threadID, const PLMCodexAgentRun::Result &result);
    void updateActionButton();
    void setChatRunning(bool running);
    void appendUserPrompt(const QString &prompt, const QList<QUrl> &imageURLs);
    // Applies one event; the status it sets is left in `status`.
    void applyAgentEvent(const PLMCodexAgentEvent &event, QString &status);
    void appendAssistantMessage(const QString &text, const QColor &color, PLMCodexChatBlockRef prepared = {});
    void beginToolActivity();
    void endToolActivity();
    void hideToolActivity();
    void updateToolActivityAnimation();
    void showReasoningText(const QString &text, const PLMCodexStyledText *prepared = nullptr);
    void hideReasoning();
    void removeStreamBlock(const PLMCodexChatBlockRef &block);
    // Rebuilds from `firstStreamBlock` of the stream on, coalesced, then
    // scrolls to the bottom when asked.
    void updateStream(qsizetype firstStreamBlock, bool scrollToBottom);
    // What a thread switch ends of the live entries and the poll.
    void resetLiveState();
    void updateAttachmentsLabel();
    void attachClipboardImages(const QList<QImage> &images);
    void chooseAttachments(bool folder);
    void openFileLink(const QString &path, bool folder);
    void keepEditorWindow(QObject *controller);
    void reloadTranscript(bool force, bool clearStream);

    PLMLifetime m_lifetime;
    PLMDispatchQueueRef m_loadQueue;
    ThreadReader m_reader;

    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_runningSpinner = nullptr;
    QComboBox *m_modelPopup = nullptr;
    PLMCodexTranscriptTextView *m_transcriptView = nullptr;
    PLMCodexProcessingLineView *m_processingLine = nullptr;
    PLMCodexPromptTextView *m_promptView = nullptr;
    QLabel *m_attachmentsLabel = nullptr;
    QPushButton *m_sendButton = nullptr;
    QPushButton *m_attachButton = nullptr;
    QTimer *m_toolActivityTimer = nullptr;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_spinnerTimer = nullptr;
    quint64 m_spinnerFrame = 0;

    QString m_threadID;
    QString m_rolloutPath;
    qint64 m_generation = 0;
    bool m_transcriptLoading = false;
    bool m_loadingOlder = false;
    qsizetype m_visibleStart = 0;
    qreal m_lastLayoutWidth = 0;
    QList<PLMCodexLoadedMessage> m_messages;
    QList<PLMCodexChatBlockRef> m_loadedBlocks;
    QList<PLMCodexChatBlockRef> m_streamBlocks;
    qsizetype m_streamShownFrom = 0;
    QHash<QString, QList<QUrl>> m_promptImageURLsByText;
    PLMCodexImageCache m_images;
    QList<int> m_blockStarts;
    qsizetype m_pendingRebuildFrom = -1;

    PLMCodexAgentRun *m_run = nullptr;
    QString m_runThreadID;
    bool m_sendPending = false;
    PLMCodexChatBlockRef m_toolActivityBlock;
    PLMCodexChatBlockRef m_reasoningBlock;
    quint64 m_toolActivityFrame = 0;
    qint64 m_activeToolCalls = 0;
    QString m_lastStreamedAnswer;
    bool m_scrollAfterStreamUpdate = false;
    qsizetype m_pendingStreamFrom = -1;
    QHash<QString, QList<QUrl>> m_attachedFiles; // by thread
    QStringList m_clipboardImageFiles;
    // The rollout file's state at the last change test: none until tested.
    struct RolloutState {
        std::optional<qint64> modifiedMs; // none: missing or unreadable
        qint64 size = 0;
        friend bool operator==(const RolloutState &, const RolloutState &) = default;
    };
    std::optional<RolloutState> m_rolloutState;
    bool m_pollInFlight = false;
    QString m_lastPollError;
    QList<QPointer<QObject>> m_editorWindows;
};
