// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatTranscript.h"

#include "agents/chat/PLMCodexTranscriptTextView.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTimer>

// Shows a chat transcript in a text view: loaded messages become blocks in batches, live run
// entries follow them, and one rendering step writes both into the document. A load runs from
// applyMessages through renderMessages to rebuild; live changes can go through requestRebuild,
// which merges calls. Two marks limit what is laid out, m_visibleStart for messages and
// m_streamShownFrom for live entries, and scrolling near the top moves them back. A load must pass
// the current number from startNewGeneration, or its steps are dropped. Block indexes given to a
// rebuild count the loaded blocks first, then every live one, shown or not.
QList<PLMCodexLoadedMessage> PLMCodexPrepareLoadedMessages(const QList<PLMCodexTranscriptMessage> &messages)
{
    QList<PLMCodexLoadedMessage> prepared;
    prepared.reserve(messages.size());
    for (const PLMCodexTranscriptMessage &message : messages) {
        PLMCodexLoadedMessage loaded{message, {}};
        if (message.role == QLatin1String("changes")) {
            loaded.diffFiles = PLMCodexDiffFilesForPatch(message.text, message.cwd, message.projectCWD);
        }
        prepared.append(std::move(loaded));
    }
    return prepared;
}

PLMCodexChatTranscript::PLMCodexChatTranscript(QWidget *parent, PLMDispatchQueueRef imageQueue)
    : QObject(parent), m_imageQueue(std::move(imageQueue)), m_view(new PLMCodexTranscriptTextView(parent))
{
    m_view->setObjectName(QStringLiteral("codexTranscript"));
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    connect(m_view, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { linkClicked(url); });
    // A link's whole target as its tooltip: an agent's link text may say
    // anything.
    connect(m_view, &QTextBrowser::highlighted, this, [this](const QUrl &url) {
        // The transcript's own toggle links get no tooltip. Qt also sends an empty URL when the
        // pointer leaves a link, which clears the text here.
        m_view->setToolTip(url.isLocalFile()                                         ? url.toLocalFile()
                               : url.scheme().startsWith(QLatin1String("plm-codex")) ? QString()
                                                                                     : url.toString());
    });
    // The filter sits on the viewport because contentWidth() measures that width, not the outer
    // view's.
    m_view->viewport()->installEventFilter(this);
}

// The view belongs to the parent widget, not to this object, so it can live on after it; the
// filter is taken off and the lifetime ended before the members go.
PLMCodexChatTranscript::~PLMCodexChatTranscript()
{
    m_view->viewport()->removeEventFilter(this);
    m_lifetime.end();
}

// Returns the number the caller hands to applyMessages. Slots connected directly to
// activityChanged still see the previous generation, as the counter goes up after the signal.
qint64 PLMCodexChatTranscript::startNewGeneration()
{
    // A newer load ends any paging step of the old one, so paging never
    // stays switched off.
    m_loadingOlder = false;
    Q_EMIT activityChanged();
    return ++m_generation;
}

// Leaves the generation, the decoded images and the prompt-to-image table as they are. A load
// still under way is only dropped if startNewGeneration is called as well.
void PLMCodexChatTranscript::clear()
{
    m_messages.clear();
    m_visibleStart = 0;
    m_loadedBlocks.clear();
    m_streamBlocks.clear();
    m_streamShownFrom = 0;
    rebuild();
}

void PLMCodexChatTranscript::applyMessages(QList<PLMCodexLoadedMessage> messages, qint64 generation, bool clearStream,
                                           bool scrollToBottom, Completion completion)
{
    if (generation != m_generation) {
        return;
    }
    m_messages = std::move(messages);
    const qsizetype count = m_messages.size();
    const qsizetype shown = std::min(count, kNewestShown);
    // With 200 messages the start becomes 120, with 50 it becomes 0. Without scrolling to the
    // bottom the old start stays, so pages already brought in remain, unless the new list is too
    // short to reach it.
    if (scrollToBottom || m_visibleStart >= count) {
        m_visibleStart = count - shown;
    }
    renderMessages(m_visibleStart, 0, generation, clearStream,
                   [this, scrollToBottom, completion = std::move(completion)] {
                       // Runs after the rebuild, when the scroll bar's maximum already covers the
                       // new text.
                       if (scrollToBottom) {
                           this->scrollToBottom();
                       }
                       if (completion) {
                           completion();
                       }
                   });
}

void PLMCodexChatTranscript::renderMessages(qsizetype first, qsizetype index, qint64 generation, bool clearStream,
                                            Completion completion)
{
    // Checked again at every batch, since a newer load may begin between two main-loop turns. A
    // dropped chain runs no completion and emits no rendered().
    if (generation != m_generation) {
        return;
    }
    // Only the first batch clears; later ones append to what it began. The document is not written
    // here, so the old text stays up until a rebuild.
    if (index == 0) {
        m_loadedBlocks.clear();
        if (clearStream) {
            m_streamBlocks.clear();
            m_streamShownFrom = 0;
        }
    }
    // The lower bound covers messages cleared between batches: count is then 0, the loop does
    // nothing and the chain ends with a rebuild.
    const qsizetype count = std::max<qsizetype>(m_messages.size() - first, 0);
    const qsizetype end = std::min(index + kBatchSize, count);
    for (qsizetype i = index; i < end; ++i) {
        // Messages without text give no block, so an index into m_loadedBlocks need not match one
        // into m_messages.
        if (PLMCodexChatBlockRef block = blockForMessage(m_messages.at(first + i))) {
            m_loadedBlocks.append(std::move(block));
        }
    }
    Q_EMIT batchRendered(m_loadedBlocks.size());
    if (end < count) {
        Q_EMIT statusMessage(QStringLiteral("Rendering chat... %1/%2").arg(end).arg(count));
        PLMDispatch::async(m_lifetime.guard([this, first, end, generation, completion = std::move(completion)] {
            renderMessages(first, end, generation, false, completion);
        }));
        return;
    }
    // A reload from the poll sets no status of its own at its end: the
    // progress shown by its batches is not left behind.
    if (index > 0) {
        Q_EMIT statusMessage(QStringLiteral("Ready"));
    }
    rebuild();
    if (completion) {
        completion();
    }
    Q_EMIT rendered();
}

// The context points at m_images instead of copying it, so it must not outlive this object.
PLMCodexRenderContext PLMCodexChatTranscript::renderContext() const
{
    PLMCodexRenderContext context;
    context.contentWidth = contentWidth();
    context.images = &m_images;
    context.accent = QGuiApplication::palette().color(QPalette::Highlight);
    context.font = QGuiApplication::font();
    context.fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return context;
}

PLMCodexChatBlockRef PLMCodexChatTranscript::blockForMessage(const PLMCodexLoadedMessage &loaded) const
{
    const PLMCodexTranscriptMessage &message = loaded.message;
    if (message.text.isEmpty()) {
        return nullptr;
    }
    const QColor white(Qt::white);
    if (message.role == QLatin1String("user")) {
        // Images are found by the prompt's exact text; that is how a prompt sent here keeps them
        // when it comes back as a loaded message.
        return PLMCodexMakeChatBlock(QStringLiteral("user"), message.text, white, true,
                                     m_promptImageURLsByText.value(message.text), renderContext());
    }
    if (message.role == QLatin1String("changes")) {
        return PLMCodexMakeDiffBlock(message.text, loaded.diffFiles);
    }
    return PLMCodexMakeChatBlock(QStringLiteral("assistant"), message.text, white, false, {}, renderContext());
}

qreal PLMCodexChatTranscript::contentWidth() const
{
    return PLMCodexTranscriptContentWidth(m_view->viewport()->width());
}

// Keeps the lowest index asked for, as rendering from there covers the later ones too: requests
// for 7 and then 3 give one rebuild from 3. A value of -1 means none is queued.
void PLMCodexChatTranscript::requestRebuild(qsizetype firstChangedBlock)
{
    const bool queued = m_pendingRebuildFrom >= 0;
    m_pendingRebuildFrom = queued ? std::min(m_pendingRebuildFrom, firstChangedBlock) : firstChangedBlock;
    if (queued) {
        return;
    }
    PLMDispatch::async(m_lifetime.guard([this] {
        const qsizetype from = m_pendingRebuildFrom;
        // Reset before rebuilding, so that a request made during the rebuild queues a new one
        // instead of being merged into this one and lost.
        m_pendingRebuildFrom = -1;
        if (from >= 0) {
            rebuild(from);
        }
    }));
}

void PLMCodexChatTranscript::rebuild(qsizetype firstChangedBlock)
{
    // While the view follows a long run's end, only its newest entries are
    // laid out: a run of thousands of answers would otherwise lay out every
    // one of them, most never seen.
    const bool trim = m_streamBlocks.size() - m_streamShownFrom > 2 * kStreamShown && isNearBottom();
    if (!trim) {
        renderShownBlocks(firstChangedBlock);
        return;
    }
    // For example, 121 live entries all shown at the bottom exceed 120, so the mark moves to 61
    // and the last 60 remain. The kept text now begins elsewhere, hence the render from 0.
    m_streamShownFrom = m_streamBlocks.size() - kStreamShown;
    renderShownBlocks(0);
    // Entries too short to scroll past the paging distance would page the
    // rest back at once, or never when they do not scroll at all: older
    // ones come back until the text scrolls far enough.
    while (m_streamShownFrom > 0 && m_view->verticalScrollBar()->maximum() <= kPagingDistance) {
        // Continuing from 61, the mark goes to 1 and then to 0, where the loaded messages return
        // as well and the loop ends.
        m_streamShownFrom = m_streamShownFrom > kPageSize ? m_streamShownFrom - kPageSize : 0;
        renderShownBlocks(0);
    }
}

void PLMCodexChatTranscript::renderShownBlocks(qsizetype firstChangedBlock)
{
    // `firstChangedBlock` counts the loaded blocks and every live one; the
    // document holds the loaded ones only while no live one is left out.
    static const QList<PLMCodexChatBlockRef> none;
    const bool cut = m_streamShownFrom > 0;
    // Turns the overall index into one within the cut sequence. With 10 loaded blocks and the mark
    // at 140, block 155 becomes 5; a change in the part left out becomes 0.
    const qsizetype first = cut ? std::max<qsizetype>(firstChangedBlock - m_loadedBlocks.size() - m_streamShownFrom, 0)
                                : firstChangedBlock;
    // Moved, not copied: a stream event only cuts and extends the tail.
    QList<PLMCodexBoxRange> boxes = m_view->takeBoxes();
    // The sequence holds references to these lists, so neither may be replaced or go away during
    // the call.
    PLMCodexRenderTranscript(*m_view->document(),
                             PLMCodexBlockSequence(cut ? none : m_loadedBlocks, m_streamBlocks, m_streamShownFrom),
                             first, m_blockStarts, boxes, renderContext());
    m_view->setBoxes(std::move(boxes));
}

// The index counts all live blocks and must be valid. Removing one before the mark moves the mark
// down by one, so the same block stays first in the document. On true the document still holds the
// removed text until a rebuild.
bool PLMCodexChatTranscript::removeStreamBlock(qsizetype index)
{
    m_streamBlocks.remove(index);
    if (index < m_streamShownFrom) {
        // Not in the document.
        --m_streamShownFrom;
        return false;
    }
    return true;
}

void PLMCodexChatTranscript::showOlderStreamBlocks()
{
    const int visible = m_view->visibleCharacterRange().first;
    const int oldLength = m_view->document()->characterCount();
    m_streamShownFrom = m_streamShownFrom > kPageSize ? m_streamShownFrom - kPageSize : 0;
    renderShownBlocks(0);
    const int newLength = m_view->document()->characterCount();
    // Older text goes in at the front, so the character that was first in view moves by the
    // growth: at 500, with the length going from 4000 to 9000, it is found at 5500.
    if (visible >= 0 && oldLength < newLength) {
        scrollToCharacter(std::min(visible + (newLength - oldLength), newLength));
    }
}

void PLMCodexChatTranscript::scrollToBottom()
{
    QScrollBar *bar = m_view->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool PLMCodexChatTranscript::isNearBottom() const
{
    // An empty document counts as being at the bottom, so a new transcript starts out following
    // its end.
    if (m_view->document()->isEmpty()) {
        return true;
    }
    const QScrollBar *bar = m_view->verticalScrollBar();
    return bar->value() >= bar->maximum() - 80;
}

void PLMCodexChatTranscript::scrollToCharacter(int position)
{
    QTextCursor cursor(m_view->document());
    // characterCount() includes the closing paragraph separator, so the last valid cursor position
    // is one less.
    cursor.setPosition(std::clamp(position, 0, m_view->document()->characterCount() - 1));
    QScrollBar *bar = m_view->verticalScrollBar();
    // cursorRect is relative to the viewport, so its top is the distance still to scroll and is
    // added to the current value.
    bar->setValue(bar->value() + m_view->cursorRect(cursor).top());
}

void PLMCodexChatTranscript::loadOlderMessagesPreservingScrollPosition()
{
    if (m_visibleStart == 0 || m_messages.isEmpty() || m_loadingOlder) {
        return;
    }
    // Set before the first batch, so further scroll events do not start a second page. It is
    // cleared by the completion below or, when a newer load drops this one, by startNewGeneration.
    m_loadingOlder = true;
    Q_EMIT statusMessage(QStringLiteral("Loading older chat..."));
    Q_EMIT activityChanged();
    const int visible = m_view->visibleCharacterRange().first;
    const int oldLength = m_view->document()->characterCount();
    // Pages back by 60 messages, for example from 120 to 60 to 0; all blocks from the new start on
    // are then made again.
    m_visibleStart = m_visibleStart > kPageSize ? m_visibleStart - kPageSize : 0;
    const qint64 generation = m_generation;
    renderMessages(m_visibleStart, 0, generation, false, [this, generation, visible, oldLength] {
        if (generation != m_generation) {
            return;
        }
        m_loadingOlder = false;
        const int newLength = m_view->document()->characterCount();
        if (visible >= 0 && oldLength < newLength) {
            scrollToCharacter(std::min(visible + (newLength - oldLength), newLength));
        }
        Q_EMIT statusMessage(QStringLiteral("Ready"));
        Q_EMIT activityChanged();
    });
}

void PLMCodexChatTranscript::scrolled()
{
    // Live entries left out sit between the loaded messages and the shown text, so they have to
    // come back before older messages are paged in.
    if (m_streamShownFrom > 0 && !m_loading && m_view->verticalScrollBar()->value() <= kPagingDistance) {
        showOlderStreamBlocks();
        return;
    }
    if (m_loading || m_loadingOlder || m_visibleStart == 0 || m_messages.isEmpty()) {
        return;
    }
    if (m_view->verticalScrollBar()->value() <= kPagingDistance) {
        loadOlderMessagesPreservingScrollPosition();
    }
}

void PLMCodexChatTranscript::widthChanged()
{
    const qreal width = contentWidth();
    // A resize that changes only the height ends here, without laying out the text again.
    if (std::abs(width - m_lastLayoutWidth) < 1) {
        return;
    }
    m_lastLayoutWidth = width;
    if (m_view->document()->isEmpty() || m_loadedBlocks.isEmpty()) {
        return;
    }
    const bool nearBottom = isNearBottom();
    // A character position is kept, not the scroll value, because a new width wraps lines
    // differently and changes the heights above.
    const int visible = m_view->visibleCharacterRange().first;
    rebuild();
    if (nearBottom) {
        scrollToBottom();
    } else if (visible >= 0 && visible <= m_view->document()->characterCount()) {
        scrollToCharacter(visible);
    }
}

void PLMCodexChatTranscript::linkClicked(const QUrl &url)
{
    // Includes live blocks left out of the document, so indexOf gives the numbering rebuild
    // expects.
    const PLMCodexBlockSequence all(m_loadedBlocks, m_streamBlocks);
    auto find = [&all](const QString &identifier) -> PLMCodexChatBlockRef {
        for (qsizetype i = 0; i < all.size(); ++i) {
            // QUrl lower-cases the host, so an identifier with capitals would not match exactly.
            if (all.at(i)->identifier.compare(identifier, Qt::CaseInsensitive) == 0) {
                return all.at(i);
            }
        }
        return nullptr;
    };
    const int top = m_view->verticalScrollBar()->value();
    if (url.scheme() == QLatin1String("plm-codex-diff")) {
        const PLMCodexChatBlockRef block = find(url.host());
        bool ok = false;
        // The path is a slash and the file's index: "/2" gives 2. Text that is not a number, or an
        // index outside the block's files, does nothing.
        const qsizetype index = url.path().mid(1).toLongLong(&ok);
        if (block && ok && index >= 0 && index < block->diffFiles.size()) {
            block->diffFiles[index].expanded = !block->diffFiles[index].expanded;
            rebuild(all.indexOf(block));
            // Puts the scroll position back, so the view does not jump when a file opens or
            // closes.
            m_view->verticalScrollBar()->setValue(top);
        }
    } else if (url.scheme() == QLatin1String("plm-codex-prompt")) {
        if (const PLMCodexChatBlockRef block = find(url.host())) {
            block->expanded = !block->expanded;
            rebuild(all.indexOf(block));
            m_view->verticalScrollBar()->setValue(top);
        }
    } else {
        Q_EMIT linkActivated(url);
    }
}

QSet<QString> PLMCodexChatTranscript::missingPromptImages() const
{
    QSet<QString> paths;
    for (const QList<QUrl> &urls : std::as_const(m_promptImageURLsByText)) {
        for (const QUrl &url : urls) {
            if (!m_images.contains(url.toLocalFile())) {
                paths.insert(url.toLocalFile());
            }
        }
    }
    return paths;
}

void PLMCodexChatTranscript::addPromptImages(const QString &prompt, const QList<QUrl> &imageURLs)
{
    // Prompts with the same text share one entry, and the latest images replace the earlier ones.
    m_promptImageURLsByText.insert(prompt, imageURLs);
    QStringList paths;
    for (const QUrl &url : imageURLs) {
        if (!m_images.contains(url.toLocalFile())) {
            paths.append(url.toLocalFile());
        }
    }
    if (paths.isEmpty()) {
        return;
    }
    // Images are decoded on the load queue and shown by the next rebuild.
    auto decoded = m_lifetime.guard([this](const PLMCodexImageCache &images) {
        m_images.insert(images);
        requestRebuild(0);
    });
    m_imageQueue->async([paths, decoded = std::move(decoded)]() mutable {
        PLMCodexImageCache images;
        for (const QString &path : paths) {
            // Stored whatever the decoding gives, so a path counts as done and is not asked for
            // again.
            images.insert(path, PLMCodexDecodePromptImage(path));
        }
        // Back to the main loop, since m_images and the rebuild belong to the GUI thread.
        PLMDispatch::async([decoded = std::move(decoded), images = std::move(images)]() mutable { decoded(images); });
    });
}

bool PLMCodexChatTranscript::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        // After the view has laid out for its new width.
        QTimer::singleShot(0, this, [this] { widthChanged(); });
    }
    return QObject::eventFilter(watched, event);
}
