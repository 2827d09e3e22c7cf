// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatRendering.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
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

    explicit PLMCodexChatView(QWidget *parent = nullptr);
    ~PLMCodexChatView() override;

    // The other pane's selected items, for attaching; set by the pane.
    std::function<QList<QUrl>()> oppositePaneAttachmentProvider;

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
    PLMCodexTranscriptTextView *transcriptView() const { return m_transcriptView; }
    PLMCodexPromptTextView *promptView() const { return m_promptView; }
    QComboBox *modelPopup() const { return m_modelPopup; }

Q_SIGNALS:
    // After each batch of blocks, with how many are made.
    void batchRendered(qsizetype loadedCount);
    // When a load, a page or a rebuild has put its text in place.
    void transcriptRendered();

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
    void linkClicked(const QUrl &url);
    PLMCodexRenderContext renderContext() const;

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
    QHash<QString, QList<QUrl>> m_promptImageURLsByText;
    PLMCodexImageCache m_images;
    QList<int> m_blockStarts;
    qsizetype m_pendingRebuildFrom = -1;
};
