// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "agents/PLMCodexProvider.h"
#include "agents/chat/PLMCodexChatRendering.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QWidget;
class PLMCodexTranscriptTextView;

// A transcript message as the load queue hands it over: patches already
// parsed and their line numbers looked up, so the GUI thread only makes
// blocks.
struct PLMCodexLoadedMessage {
    PLMCodexTranscriptMessage message;
    QList<PLMCodexDiffFile> diffFiles;
};

// Parses the patches and looks up their line numbers: on the load queue.
QList<PLMCodexLoadedMessage> PLMCodexPrepareLoadedMessages(const QList<PLMCodexTranscriptMessage> &messages);

// The chat's transcript: the loaded messages' blocks (the newest first,
// older ones paged in on scrolling up) and the live entries of a run after
// them, rendered into the transcript text view. Each load has a generation:
// late steps of an older one are dropped.
class PLMCodexChatTranscript final : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    static constexpr qsizetype kBatchSize = 24;
    static constexpr qsizetype kNewestShown = 80;
    static constexpr qsizetype kPageSize = 60;
    static constexpr int kPagingDistance = 720;
    // Live entries kept in the document while the view follows a long run's
    // end; it keeps up to twice as many before dropping the older ones.
    static constexpr qsizetype kStreamShown = 60;

    // Makes its text view, a child of `parent`; images are decoded on
    // `imageQueue`.
    PLMCodexChatTranscript(QWidget *parent, PLMDispatchQueueRef imageQueue);
    ~PLMCodexChatTranscript() override;

    PLMCodexTranscriptTextView *textView() const { return m_view; }

    // A new load: later steps of the older ones are dropped.
    qint64 startNewGeneration();
    qint64 generation() const { return m_generation; }
    // Empties the transcript for another thread.
    void clear();
    // While true, scrolling pages nothing in.
    void setLoading(bool loading) { m_loading = loading; }
    bool isLoading() const { return m_loading; }

    // Shows the newest messages (all when scrolling to the bottom), a batch
    // per main-loop turn, then runs `completion`.
    void applyMessages(QList<PLMCodexLoadedMessage> messages, qint64 generation, bool clearStream, bool scrollToBottom,
                       Completion completion);
    void loadOlderMessagesPreservingScrollPosition();
    bool isLoadingOlderMessages() const { return m_loadingOlder; }
    qsizetype visibleStart() const { return m_visibleStart; }
    qsizetype loadedBlockCount() const { return m_loadedBlocks.size(); }
    const QList<PLMCodexChatBlockRef> &loadedBlocks() const { return m_loadedBlocks; }

    // The live entries after the loaded messages.
    QList<PLMCodexChatBlockRef> &streamBlocks() { return m_streamBlocks; }
    // The first live entry in the document; the earlier ones (and the loaded
    // messages) come back on scrolling up.
    qsizetype streamShownFrom() const { return m_streamShownFrom; }
    // Takes a live entry out; false when it was not in the document.
    bool removeStreamBlock(qsizetype index);

    // Renders the blocks from the first changed one on; rebuilds asked for in
    // one main-loop turn run once.
    void requestRebuild(qsizetype firstChangedBlock = 0);
    void rebuild(qsizetype firstChangedBlock = 0);
    void scrollToBottom();
    bool isNearBottom() const;
    qreal contentWidth() const;
    PLMCodexRenderContext renderContext() const;

    // A prompt sent here, with the images it carries: shown with them, the
    // images decoded off the GUI thread.
    void addPromptImages(const QString &prompt, const QList<QUrl> &imageURLs);
    QList<QUrl> promptImages(const QString &prompt) const { return m_promptImageURLsByText.value(prompt); }
    // The prompt images not decoded yet, and the decoded ones to keep.
    QSet<QString> missingPromptImages() const;
    void insertImages(const PLMCodexImageCache &images) { m_images.insert(images); }

Q_SIGNALS:
    // After each batch of blocks, with how many are made.
    void batchRendered(qsizetype loadedCount);
    // When a load, a page or a rebuild has put its text in place.
    void rendered();
    void statusMessage(const QString &text);
    // Paging older messages began or ended.
    void activityChanged();
    // A link other than the transcript's own toggles.
    void linkActivated(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Makes blocks of the messages from `first` on, a batch per main-loop
    // turn from `index` (counted from `first`), then rebuilds once.
    void renderMessages(qsizetype first, qsizetype index, qint64 generation, bool clearStream, Completion completion);
    PLMCodexChatBlockRef blockForMessage(const PLMCodexLoadedMessage &message) const;
    // Renders the loaded and live blocks the document holds from the first
    // changed one on.
    void renderShownBlocks(qsizetype firstChangedBlock);
    void showOlderStreamBlocks();
    void scrollToCharacter(int position);
    void scrolled();
    void widthChanged();
    void linkClicked(const QUrl &url);

    PLMLifetime m_lifetime;
    PLMDispatchQueueRef m_imageQueue;
    PLMCodexTranscriptTextView *m_view = nullptr;
    qint64 m_generation = 0;
    bool m_loading = false;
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
};
