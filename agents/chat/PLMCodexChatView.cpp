// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatView.h"

#include "agents/chat/PLMCodexTranscriptTextView.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace {

PLMCodexThreadContent readThread(const QString &threadID)
{
    PLMCodexThreadContent content;
    PLMOptionalError error;
    content.record = PLMCodexProvider::threadRecordForThreadID(threadID, &error);
    if (error) {
        content.error = error;
        return content;
    }
    content.messages = PLMCodexProvider::transcriptMessagesForThreadID(threadID, &error);
    content.error = error;
    return content;
}

QString cleanedStatus(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace()) {
            kept += u' ';
        } else if (c.unicode() >= 32 && c.unicode() != 127) {
            kept += c;
        }
    }
    QString result = kept.simplified();
    if (result.size() > 120) {
        result = result.left(117) + QStringLiteral("...");
    }
    return result;
}

} // namespace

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

PLMCodexChatView::PLMCodexChatView(QWidget *parent)
    : QWidget(parent)
    , m_loadQueue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.codex-chat-load")))
    , m_reader(readThread)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 0);
    header->setSpacing(8);
    m_titleLabel = new QLabel(QStringLiteral("Codex Chat"), this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_runningSpinner = new QLabel(this);
    m_runningSpinner->setStyleSheet(QStringLiteral("color: #af52de; font-weight: 600;"));
    m_runningSpinner->hide();
    m_statusLabel = new QLabel(QStringLiteral("Ready"), this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setMaximumWidth(260);
    m_modelPopup = new QComboBox(this);
    m_modelPopup->setToolTip(QStringLiteral("Codex model"));
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_runningSpinner);
    header->addWidget(m_statusLabel);
    header->addWidget(m_modelPopup);
    layout->addLayout(header);

    m_transcriptView = new PLMCodexTranscriptTextView(this);
    m_transcriptView->setObjectName(QStringLiteral("codexTranscript"));
    layout->addWidget(m_transcriptView, 1);

    m_processingLine = new PLMCodexProcessingLineView(this);
    layout->addWidget(m_processingLine);

    m_promptView = new PLMCodexPromptTextView(this);
    m_promptView->setObjectName(QStringLiteral("codexPrompt"));
    m_promptView->setFixedHeight(86);
    QFont promptFont = m_promptView->font();
    promptFont.setPointSizeF(13);
    m_promptView->setFont(promptFont);
    QPalette promptColors = m_promptView->palette();
    promptColors.setColor(QPalette::Base, QColor(24, 24, 24));
    promptColors.setColor(QPalette::Text, Qt::white);
    m_promptView->setPalette(promptColors);
    auto *promptRow = new QHBoxLayout;
    promptRow->setContentsMargins(10, 0, 10, 0);
    promptRow->addWidget(m_promptView);
    layout->addLayout(promptRow);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(10, 0, 10, 0);
    bottom->setSpacing(8);
    bottom->addStretch(1);
    m_attachmentsLabel = new QLabel(QStringLiteral("No attachments"), this);
    m_attachmentsLabel->hide();
    auto *attach = new QPushButton(this);
    attach->setIcon(QIcon::fromTheme(QStringLiteral("mail-attachment")));
    if (attach->icon().isNull()) {
        attach->setText(QStringLiteral("Attach"));
    }
    attach->setAccessibleName(QStringLiteral("Attach"));
    attach->setToolTip(QStringLiteral("Attach files, opposite pane selection, or clipboard content"));
    m_attachButton = attach;
    m_sendButton = new QPushButton(QStringLiteral("Send"), this);
    m_sendButton->setObjectName(QStringLiteral("codexSend"));
    updateActionButton();
    connect(m_sendButton, &QPushButton::clicked, this, [this] { chatActionButtonPressed(); });
    connect(attach, &QPushButton::clicked, this, [this] { attachFiles(); });
    m_promptView->attachmentPasteHandler = [this](const QMimeData *data) { return attachFromMimeData(data); };
    m_promptView->installEventFilter(this);
    bottom->addWidget(m_attachmentsLabel);
    bottom->addWidget(attach);
    bottom->addWidget(m_sendButton);
    bottom->addSpacing(10);
    layout->addLayout(bottom);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(160);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        static const QString frames = QStringLiteral("◐◓◑◒");
        m_runningSpinner->setText(frames.at(qsizetype(m_spinnerFrame++ % quint64(frames.size()))));
    });

    m_toolActivityTimer = new QTimer(this);
    m_toolActivityTimer->setInterval(350);
    connect(m_toolActivityTimer, &QTimer::timeout, this, [this] { updateToolActivityAnimation(); });
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        if (!isChatRunning()) {
            reloadTranscriptFromProviderForce(false, true);
        }
    });

    connect(m_transcriptView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { transcriptScrolled(); });
    connect(m_transcriptView, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { linkClicked(url); });
    // A link's whole target as its tooltip: an agent's link text may say
    // anything.
    connect(m_transcriptView, &QTextBrowser::highlighted, this, [this](const QUrl &url) {
        m_transcriptView->setToolTip(url.isLocalFile()                                         ? url.toLocalFile()
                                         : url.scheme().startsWith(QLatin1String("plm-codex")) ? QString()
                                                                                               : url.toString());
    });
    m_transcriptView->viewport()->installEventFilter(this);

    // The model names come from the agent's files: read off the GUI thread.
    // The hand-back is guarded here, on the GUI thread: the queue's block
    // must not touch the view, which may be gone by then.
    auto fill = m_lifetime.guard([this](const QStringList &slugs) {
        const QString current = m_modelPopup->currentText();
        if (m_modelPopup->count() == 0) {
            m_modelPopup->addItems(slugs);
        }
        if (!current.isEmpty()) {
            m_modelPopup->setCurrentText(current);
        }
    });
    m_loadQueue->async([fill = std::move(fill)]() mutable {
        PLMDispatch::async(
            [fill = std::move(fill), slugs = PLMCodexProvider::availableModelSlugs()]() mutable { fill(slugs); });
    });
}

PLMCodexChatView::~PLMCodexChatView()
{
    m_transcriptView->viewport()->removeEventFilter(this);
    m_promptView->removeEventFilter(this);
    m_lifetime.end();
    // The images pasted here were only ever meant for this chat's prompts.
    if (!m_clipboardImageFiles.isEmpty()) {
        PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([files = m_clipboardImageFiles] {
            for (const QString &file : files) {
                QFile::remove(file);
            }
        });
    }
}

void PLMCodexChatView::setStatusText(const QString &text)
{
    m_statusLabel->setToolTip(text);
    const QString shown = cleanedStatus(text);
    m_statusLabel->setText(shown.isEmpty() ? QStringLiteral("Ready") : shown);
}

QString PLMCodexChatView::statusText() const
{
    return m_statusLabel->text();
}

QString PLMCodexChatView::titleText() const
{
    return m_titleLabel->text();
}

void PLMCodexChatView::focusPrompt()
{
    m_promptView->setFocus(Qt::OtherFocusReason);
}

void PLMCodexChatView::setTranscriptLoading(bool loading, const QString &status)
{
    m_transcriptLoading = loading;
    setStatusText(status);
    updateChatActivityIndicator();
}

void PLMCodexChatView::updateChatActivityIndicator()
{
    const bool busy = m_transcriptLoading || m_loadingOlder || isChatRunning();
    m_runningSpinner->setVisible(busy);
    if (busy && !m_spinnerTimer->isActive()) {
        m_spinnerTimer->start();
    } else if (!busy) {
        m_spinnerTimer->stop();
    }
}

qint64 PLMCodexChatView::startNewGeneration()
{
    // A newer load ends any paging step of the old one, so paging never
    // stays switched off.
    m_loadingOlder = false;
    updateChatActivityIndicator();
    return ++m_generation;
}

void PLMCodexChatView::loadThreadID(const QString &threadID)
{
    if (threadID == m_threadID && m_generation > 0) {
        return;
    }
    m_threadID = threadID;
    const qint64 generation = startNewGeneration();
    m_rolloutPath.clear();
    m_messages.clear();
    m_visibleStart = 0;
    setTranscriptLoading(true, QStringLiteral("Loading chat..."));
    resetLiveState();
    m_loadedBlocks.clear();
    m_streamBlocks.clear();
    m_streamShownFrom = 0;
    rebuildTranscriptView();
    updateAttachmentsLabel();

    QSet<QString> imagePaths;
    for (const QList<QUrl> &urls : std::as_const(m_promptImageURLsByText)) {
        for (const QUrl &url : urls) {
            if (!m_images.contains(url.toLocalFile())) {
                imagePaths.insert(url.toLocalFile());
            }
        }
    }
    auto deliver = m_lifetime.guard([this, threadID, generation](PLMCodexThreadContent &content,
                                                                 QList<PLMCodexLoadedMessage> &messages,
                                                                 PLMCodexImageCache &images) {
        if (generation != m_generation || threadID != m_threadID) {
            return;
        }
        m_images.insert(images);
        if (content.error) {
            setTranscriptLoading(false, content.error->localizedDescription());
            return;
        }
        const QString title = content.record ? content.record->title : QString();
        m_titleLabel->setText(title.isEmpty() ? QStringLiteral("Codex Chat") : title);
        if (content.record) {
            QString path = content.record->rolloutPath;
            if (path == u"~" || path.startsWith(QLatin1String("~/"))) {
                path = QDir::homePath() + path.mid(1);
            }
            m_rolloutPath = path;
            const int model = m_modelPopup->findText(content.record->model, Qt::MatchExactly);
            if (!content.record->model.isEmpty() && model >= 0) {
                m_modelPopup->setCurrentIndex(model);
            }
        }
        setStatusText(QStringLiteral("Rendering chat..."));
        applyTranscriptMessages(std::move(messages), generation, false, true, [this, generation, threadID] {
            if (generation == m_generation && threadID == m_threadID) {
                setTranscriptLoading(false, QStringLiteral("Ready"));
                startTranscriptPolling();
            }
        });
    });
    m_loadQueue->async([threadID, reader = m_reader, imagePaths, deliver = std::move(deliver)]() mutable {
        PLMCodexThreadContent content = reader(threadID);
        QList<PLMCodexLoadedMessage> messages = PLMCodexPrepareLoadedMessages(content.messages);
        PLMCodexImageCache images;
        for (const QString &path : std::as_const(imagePaths)) {
            images.insert(path, PLMCodexDecodePromptImage(path));
        }
        PLMDispatch::async([deliver = std::move(deliver), content = std::move(content), messages = std::move(messages),
                            images = std::move(images)]() mutable { deliver(content, messages, images); });
    });
}

void PLMCodexChatView::applyTranscriptMessages(QList<PLMCodexLoadedMessage> messages, qint64 generation,
                                               bool clearStream, bool scrollToBottom, Completion completion)
{
    if (generation != m_generation) {
        return;
    }
    m_messages = std::move(messages);
    const qsizetype count = m_messages.size();
    const qsizetype shown = std::min(count, kNewestShown);
    if (scrollToBottom || m_visibleStart >= count) {
        m_visibleStart = count - shown;
    }
    renderTranscriptMessages(m_visibleStart, 0, generation, clearStream,
                             [this, scrollToBottom, completion = std::move(completion)] {
                                 if (scrollToBottom) {
                                     scrollTranscriptToBottom();
                                 }
                                 if (completion) {
                                     completion();
                                 }
                             });
}

void PLMCodexChatView::renderTranscriptMessages(qsizetype first, qsizetype index, qint64 generation, bool clearStream,
                                                Completion completion)
{
    if (generation != m_generation) {
        return;
    }
    if (index == 0) {
        m_loadedBlocks.clear();
        if (clearStream) {
            m_streamBlocks.clear();
            m_streamShownFrom = 0;
        }
    }
    const qsizetype count = std::max<qsizetype>(m_messages.size() - first, 0);
    const qsizetype end = std::min(index + kBatchSize, count);
    for (qsizetype i = index; i < end; ++i) {
        if (PLMCodexChatBlockRef block = blockForMessage(m_messages.at(first + i))) {
            m_loadedBlocks.append(std::move(block));
        }
    }
    Q_EMIT batchRendered(m_loadedBlocks.size());
    if (end < count) {
        setStatusText(QStringLiteral("Rendering chat... %1/%2").arg(end).arg(count));
        PLMDispatch::async(m_lifetime.guard([this, first, end, generation, completion = std::move(completion)] {
            renderTranscriptMessages(first, end, generation, false, completion);
        }));
        return;
    }
    rebuildTranscriptView();
    if (completion) {
        completion();
    }
    Q_EMIT transcriptRendered();
}

PLMCodexRenderContext PLMCodexChatView::renderContext() const
{
    PLMCodexRenderContext context;
    context.contentWidth = transcriptContentWidth();
    context.images = &m_images;
    context.accent = QGuiApplication::palette().color(QPalette::Highlight);
    context.font = QGuiApplication::font();
    context.fixedFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return context;
}

PLMCodexChatBlockRef PLMCodexChatView::blockForMessage(const PLMCodexLoadedMessage &loaded)
{
    const PLMCodexTranscriptMessage &message = loaded.message;
    if (message.text.isEmpty()) {
        return nullptr;
    }
    const QColor white(Qt::white);
    if (message.role == QLatin1String("user")) {
        return PLMCodexMakeChatBlock(QStringLiteral("user"), message.text, white, true,
                                     m_promptImageURLsByText.value(message.text), renderContext());
    }
    if (message.role == QLatin1String("changes")) {
        return PLMCodexMakeDiffBlock(message.text, loaded.diffFiles);
    }
    return PLMCodexMakeChatBlock(QStringLiteral("assistant"), message.text, white, false, {}, renderContext());
}

qreal PLMCodexChatView::transcriptContentWidth() const
{
    return PLMCodexTranscriptContentWidth(m_transcriptView->viewport()->width());
}

void PLMCodexChatView::requestRebuild(qsizetype firstChangedBlock)
{
    const bool queued = m_pendingRebuildFrom >= 0;
    m_pendingRebuildFrom = queued ? std::min(m_pendingRebuildFrom, firstChangedBlock) : firstChangedBlock;
    if (queued) {
        return;
    }
    PLMDispatch::async(m_lifetime.guard([this] {
        const qsizetype from = m_pendingRebuildFrom;
        m_pendingRebuildFrom = -1;
        if (from >= 0) {
            rebuildTranscriptView(from);
        }
    }));
}

void PLMCodexChatView::rebuildTranscriptView(qsizetype firstChangedBlock)
{
    // While the view follows a long run's end, only its newest entries are
    // laid out: a run of thousands of answers would otherwise lay out every
    // one of them, most never seen.
    const bool trim = m_streamBlocks.size() - m_streamShownFrom > 2 * kStreamShown && isTranscriptNearBottom();
    if (!trim) {
        renderShownBlocks(firstChangedBlock);
        return;
    }
    m_streamShownFrom = m_streamBlocks.size() - kStreamShown;
    renderShownBlocks(0);
    // Entries too short to scroll past the paging distance would page the
    // rest back at once, or never when they do not scroll at all: older
    // ones come back until the text scrolls far enough.
    while (m_streamShownFrom > 0 && m_transcriptView->verticalScrollBar()->maximum() <= kPagingDistance) {
        m_streamShownFrom = m_streamShownFrom > kPageSize ? m_streamShownFrom - kPageSize : 0;
        renderShownBlocks(0);
    }
}

void PLMCodexChatView::renderShownBlocks(qsizetype firstChangedBlock)
{
    // `firstChangedBlock` counts the loaded blocks and every live one; the
    // document holds the loaded ones only while no live one is left out.
    static const QList<PLMCodexChatBlockRef> none;
    const bool cut = m_streamShownFrom > 0;
    const qsizetype first = cut ? std::max<qsizetype>(firstChangedBlock - m_loadedBlocks.size() - m_streamShownFrom, 0)
                                : firstChangedBlock;
    // Moved, not copied: a stream event only cuts and extends the tail.
    QList<PLMCodexBoxRange> boxes = m_transcriptView->takeBoxes();
    PLMCodexRenderTranscript(*m_transcriptView->document(),
                             PLMCodexBlockSequence(cut ? none : m_loadedBlocks, m_streamBlocks, m_streamShownFrom),
                             first, m_blockStarts, boxes, renderContext());
    m_transcriptView->setBoxes(std::move(boxes));
}

void PLMCodexChatView::showOlderStreamBlocks()
{
    const int visible = m_transcriptView->visibleCharacterRange().first;
    const int oldLength = m_transcriptView->document()->characterCount();
    m_streamShownFrom = m_streamShownFrom > kPageSize ? m_streamShownFrom - kPageSize : 0;
    renderShownBlocks(0);
    const int newLength = m_transcriptView->document()->characterCount();
    if (visible >= 0 && oldLength < newLength) {
        scrollToCharacter(std::min(visible + (newLength - oldLength), newLength));
    }
}

void PLMCodexChatView::scrollTranscriptToBottom()
{
    QScrollBar *bar = m_transcriptView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

bool PLMCodexChatView::isTranscriptNearBottom() const
{
    if (m_transcriptView->document()->isEmpty()) {
        return true;
    }
    const QScrollBar *bar = m_transcriptView->verticalScrollBar();
    return bar->value() >= bar->maximum() - 80;
}

void PLMCodexChatView::scrollToCharacter(int position)
{
    QTextCursor cursor(m_transcriptView->document());
    cursor.setPosition(std::clamp(position, 0, m_transcriptView->document()->characterCount() - 1));
    QScrollBar *bar = m_transcriptView->verticalScrollBar();
    bar->setValue(bar->value() + m_transcriptView->cursorRect(cursor).top());
}

void PLMCodexChatView::loadOlderTranscriptMessagesPreservingScrollPosition()
{
    if (m_visibleStart == 0 || m_messages.isEmpty() || m_loadingOlder) {
        return;
    }
    m_loadingOlder = true;
    setStatusText(QStringLiteral("Loading older chat..."));
    updateChatActivityIndicator();
    const int visible = m_transcriptView->visibleCharacterRange().first;
    const int oldLength = m_transcriptView->document()->characterCount();
    m_visibleStart = m_visibleStart > kPageSize ? m_visibleStart - kPageSize : 0;
    const qint64 generation = m_generation;
    renderTranscriptMessages(m_visibleStart, 0, generation, false, [this, generation, visible, oldLength] {
        if (generation != m_generation) {
            return;
        }
        m_loadingOlder = false;
        const int newLength = m_transcriptView->document()->characterCount();
        if (visible >= 0 && oldLength < newLength) {
            scrollToCharacter(std::min(visible + (newLength - oldLength), newLength));
        }
        setStatusText(QStringLiteral("Ready"));
        updateChatActivityIndicator();
    });
}

void PLMCodexChatView::transcriptScrolled()
{
    if (m_streamShownFrom > 0 && !m_transcriptLoading
        && m_transcriptView->verticalScrollBar()->value() <= kPagingDistance) {
        showOlderStreamBlocks();
        return;
    }
    if (m_transcriptLoading || m_loadingOlder || m_visibleStart == 0 || m_messages.isEmpty()) {
        return;
    }
    if (m_transcriptView->verticalScrollBar()->value() <= kPagingDistance) {
        loadOlderTranscriptMessagesPreservingScrollPosition();
    }
}

void PLMCodexChatView::transcriptWidthChanged()
{
    const qreal width = transcriptContentWidth();
    if (std::abs(width - m_lastLayoutWidth) < 1) {
        return;
    }
    m_lastLayoutWidth = width;
    if (m_transcriptView->document()->isEmpty() || m_loadedBlocks.isEmpty()) {
        return;
    }
    const bool nearBottom = isTranscriptNearBottom();
    const int visible = m_transcriptView->visibleCharacterRange().first;
    rebuildTranscriptView();
    if (nearBottom) {
        scrollTranscriptToBottom();
    } else if (visible >= 0 && visible <= m_transcriptView->document()->characterCount()) {
        scrollToCharacter(visible);
    }
}

void PLMCodexChatView::linkClicked(const QUrl &url)
{
    const PLMCodexBlockSequence all(m_loadedBlocks, m_streamBlocks);
    auto find = [&all](const QString &identifier) -> PLMCodexChatBlockRef {
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i)->identifier.compare(identifier, Qt::CaseInsensitive) == 0) {
                return all.at(i);
            }
        }
        return nullptr;
    };
    const int top = m_transcriptView->verticalScrollBar()->value();
    if (url.scheme() == QLatin1String("plm-codex-diff")) {
        const PLMCodexChatBlockRef block = find(url.host());
        bool ok = false;
        const qsizetype index = url.path().mid(1).toLongLong(&ok);
        if (block && ok && index >= 0 && index < block->diffFiles.size()) {
            block->diffFiles[index].expanded = !block->diffFiles[index].expanded;
            rebuildTranscriptView(all.indexOf(block));
            m_transcriptView->verticalScrollBar()->setValue(top);
        }
    } else if (url.scheme() == QLatin1String("plm-codex-prompt")) {
        if (const PLMCodexChatBlockRef block = find(url.host())) {
            block->expanded = !block->expanded;
            rebuildTranscriptView(all.indexOf(block));
            m_transcriptView->verticalScrollBar()->setValue(top);
        }
    } else {
        openLink(url);
    }
}

bool PLMCodexChatView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_promptView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool lineEnd = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Shift or Alt breaks the line, for a prompt of several lines; Ctrl
        // and Super still send.
        if (lineEnd && (key->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            m_promptView->textCursor().insertText(QStringLiteral("\n"));
            return true;
        }
        if (lineEnd) {
            sendPrompt();
            return true;
        }
    }
    if (watched == m_transcriptView->viewport() && event->type() == QEvent::Resize) {
        // After the view has laid out for its new width.
        QTimer::singleShot(0, this, [this] { transcriptWidthChanged(); });
    }
    return QWidget::eventFilter(watched, event);
}
