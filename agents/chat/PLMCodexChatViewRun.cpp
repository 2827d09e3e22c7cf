// SPDX-License-Identifier: GPL-3.0-or-later
// The chat view's prompt sending, the agent run's live entries, attachments,
// the refresh from the rollout file and the transcript's links.
#include "agents/chat/PLMCodexChatView.h"

#include "agents/PLMCodexStore.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTimedWork.h"
#include "viewers/PLMInternalEditorWindowController.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// Turns a run's events into blocks shown after the loaded messages: handleAgentEvents passes each
// event to the append, show and hide methods, which edit m_streamBlocks and ask through
// updateStream for a rebuild from the first block changed. Disk reads, image coding and program
// lookups go to a queue or worker and return to the GUI thread through closures guarded by
// m_lifetime, or by a QPointer for clipboard images. Reloads carry the generation and thread ID
// they began with, and a result whose values are no longer current is dropped. Attachments are
// held per thread ID, so switching chats keeps each one's list apart.
const QColor kPurple(175, 82, 222);
const QColor kRed(255, 59, 48);
// One limit for the whole check in openLink, which may call stat twice: on the path as given and
// on the path without its position suffix.
constexpr auto kLinkCheckLimit = 2000ms;

// The message is left empty for the caller to fill in. The block is shared: the caller's member
// and m_streamBlocks hold the same object, so later edits in place reach the stream without a
// search or a copy.
PLMCodexChatBlockRef makeLiveBlock(const QString &identifier)
{
    auto block = std::make_shared<PLMCodexChatBlock>();
    block->identifier = identifier;
    block->roleColor = kPurple;
    return block;
}

// Used from two threads: by showReasoningText on the GUI thread and by the event preparer on the
// run's thread. It therefore takes its look from the context passed in, and falls back to the
// application's fonts where the context has none.
PLMCodexStyledText reasoningRendering(const QString &text, const PLMCodexRenderContext &context)
{
    QFont font = context.font ? *context.font : QGuiApplication::font();
    font.setPointSizeF(12);
    return PLMCodexAttributedMarkdownString(
        QStringLiteral("Thinking\n") + text, font, QColor::fromRgbF(1, 1, 1, 0.7f), context.accent,
        context.fixedFont ? *context.fixedFont : QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// The key of an attachment: its path bytes, so that one file reached by two
// spellings of its URL counts once.
QByteArray attachmentKey(const QUrl &url)
{
    // A URL that is not a local file gets an empty key, which addAttachmentURLs counts as skipped.
    return url.isLocalFile() ? PLMCleanLocalPathBytes(url) : QByteArray();
}

enum class LinkTarget { Missing, File, Folder };

// stat follows symbolic links, so a link is judged by its target: one to a folder is a Folder, and
// a dangling one is Missing.
LinkTarget linkTargetAt(const QByteArray &path)
{
    struct stat status {
    };
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0) {
        return LinkTarget::Missing;
    }
    if (S_ISDIR(status.st_mode)) {
        return LinkTarget::Folder;
    }
    // A device or a FIFO would hang or flood an editor.
    return S_ISREG(status.st_mode) ? LinkTarget::File : LinkTarget::Missing;
}

} // namespace

// ---- Sending

void PLMCodexChatView::chatActionButtonPressed()
{
    // A pending lookup has no run to stop, so a call made then goes to sendPrompt, which returns
    // at its isChatRunning() test.
    if (m_run) {
        cancelStreaming();
    } else {
        sendPrompt();
    }
}

void PLMCodexChatView::sendPrompt()
{
    // Text made of spaces passes this test, as only a wholly empty prompt is refused here.
    if (m_promptView->toPlainText().isEmpty() || m_threadID.isEmpty() || isChatRunning()) {
        return;
    }
    const QString threadID = m_threadID;
    if (!PLMCodexIsValidThreadID(threadID)) {
        setStatusText(QStringLiteral("This chat cannot be continued."));
        return;
    }
    // The tool is looked up on the search path and the thread in the
    // agent's database: both off the GUI thread.
    m_sendPending = true;
    updateActionButton();
    updateChatActivityIndicator();
    // The thread ID is captured, not read later, so that launchPrompt can tell whether the user
    // has moved to another chat during the lookup.
    auto found = m_lifetime.guard(
        [this, threadID](const std::optional<QString> &executable, bool known, const QStringList &environment) {
            m_sendPending = false;
            if (!executable) {
                setStatusText(QStringLiteral("Codex CLI not found"));
            } else if (!known) {
                setStatusText(QStringLiteral("This chat cannot be continued."));
            } else {
                launchPrompt(threadID, *executable, environment);
            }
            updateActionButton();
            updateChatActivityIndicator();
        });
    PLMDispatch::globalQueue()->async([threadID, found = std::move(found)]() mutable {
        const std::optional<QString> executable = PLMCodexProvider::codexExecutablePath();
        // The && order spares the database when there is no tool. A lookup that yields no record
        // makes the thread unknown, and the user is told that the chat cannot be continued.
        const bool known = executable && PLMCodexProvider::threadRecordForThreadID(threadID).has_value();
        const QStringList environment = PLMCommandExecutionEnvironment().toStringList();
        PLMDispatch::async([found = std::move(found), executable, known, environment]() mutable {
            found(executable, known, environment);
        });
    });
}

void PLMCodexChatView::launchPrompt(const QString &threadID, const QString &executable, const QStringList &environment)
{
    const QString prompt = m_promptView->toPlainText();
    // State is tested afresh, since the user could switch chats or empty the field while the
    // worker ran. Returning here leaves the text and attachments as they are.
    if (threadID != m_threadID || prompt.isEmpty() || m_run) {
        return;
    }
    const std::optional<PLMCodexRunCommand> command
        = PLMCodexMakeRunCommand(prompt, m_modelPopup->currentText(), attachedFiles(), threadID);
    if (!command) {
        setStatusText(QStringLiteral("This chat cannot be continued."));
        return;
    }
    // Forgotten for each new prompt, so that an answer worded like the previous turn's, such as
    // "Done.", is shown and not taken for its repeat.
    m_lastStreamedAnswer.clear();
    // The prompt's block goes into the stream before the run starts, so the answer blocks follow
    // it.
    appendUserPrompt(command->prompt, command->imageURLs);
    m_promptView->clear();
    m_attachedFiles.remove(threadID);
    updateAttachmentsLabel();

    // A child of the view, so it goes with the view if the chat is closed during the run.
    // Otherwise agentRunFinished releases it.
    auto *run = new PLMCodexAgentRun(this);
    m_run = run;
    m_runThreadID = threadID;
    setStatusText(QStringLiteral("Running..."));
    setChatRunning(true);
    updateActionButton();
    // Both connections capture the thread ID by value: m_threadID may name another chat by the
    // time events arrive.
    connect(run, &PLMCodexAgentRun::eventsReceived, this,
            [this, threadID](const QList<PLMCodexAgentEvent> &events) { agentEventsReceived(threadID, events); });
    connect(run, &PLMCodexAgentRun::finished, this,
            [this, threadID](const PLMCodexAgentRun::Result &result) { agentRunFinished(threadID, result); });
    run->start({executable, command->arguments, environment, command->prompt.toUtf8(), eventPreparer()});
}

void PLMCodexChatView::cancelStreaming()
{
    if (m_run) {
        // Requests the stop and leaves the rest to agentRunFinished, which clears m_run and puts
        // the button back.
        m_run->stop();
    }
}

void PLMCodexChatView::agentEventsReceived(const QString &threadID, const QList<PLMCodexAgentEvent> &events)
{
    // A run belongs to its thread: nothing of it shows in another.
    if (threadID != m_threadID) {
        return;
    }
    handleAgentEvents(events);
}

void PLMCodexChatView::handleAgentEvent(const PLMCodexAgentEvent &event)
{
    handleAgentEvents({event});
}

void PLMCodexChatView::handleAgentEvents(const QList<PLMCodexAgentEvent> &events)
{
    // Each event may overwrite this, and the last one to do so wins: a reasoning event followed by
    // a token count shows "Receiving..." and "Thinking..." is not painted at all.
    QString status;
    for (const PLMCodexAgentEvent &event : events) {
        applyAgentEvent(event, status);
    }
    if (!status.isEmpty()) {
        setStatusText(status);
    }
}

void PLMCodexChatView::applyAgentEvent(const PLMCodexAgentEvent &event, QString &status)
{
    using Kind = PLMCodexAgentEvent::Kind;
    // Null when nothing was prepared for the event, as with one passed straight to
    // handleAgentEvent; the block is then built on the GUI thread.
    const PLMCodexChatBlockRef preparedBlock = event.prepared ? event.prepared->block : nullptr;
    switch (event.kind) {
    case Kind::Answer:
        // An answer ends the tool entry even if some calls have not reported their end;
        // hideToolActivity sets the count to zero.
        hideToolActivity();
        appendAssistantMessage(event.text, Qt::white, preparedBlock);
        break;
    case Kind::AnswerItem:
        hideToolActivity();
        appendAssistantMessage(event.text, Qt::white, preparedBlock);
        status = QStringLiteral("Receiving...");
        break;
    case Kind::Reasoning:
        showReasoningText(event.text, event.prepared ? &event.prepared->reasoning : nullptr);
        status = QStringLiteral("Thinking...");
        break;
    case Kind::TokenCount:
        status = QStringLiteral("Receiving...");
        break;
    case Kind::ToolBegin:
        beginToolActivity();
        break;
    case Kind::ToolEnd:
        endToolActivity();
        break;
    case Kind::ErrorText:
        // Unlike an answer, an error leaves the tool entry in place and the status as it was. It
        // still removes the reasoning entry, inside appendAssistantMessage.
        appendAssistantMessage(event.text, kRed, preparedBlock);
        break;
    }
}

PLMCodexAgentRun::EventPreparer PLMCodexChatView::eventPreparer() const
{
    // Taken while still on the GUI thread. The closure below captures this copy and not the view,
    // because it is run on the run's thread.
    PLMCodexRenderContext context = renderContext();
    // Only prompts show images, and the cache is the main thread's.
    context.images = nullptr;
    return [context](const PLMCodexAgentEvent &event) -> std::shared_ptr<const PLMCodexPreparedEvent> {
        using Kind = PLMCodexAgentEvent::Kind;
        auto prepared = std::make_shared<PLMCodexPreparedEvent>();
        switch (event.kind) {
        case Kind::Answer:
        case Kind::AnswerItem:
        case Kind::ErrorText:
            prepared->block
                = PLMCodexMakeChatBlock(QStringLiteral("assistant"), event.text,
                                        event.kind == Kind::ErrorText ? kRed : QColor(Qt::white), false, {}, context);
            // A null result is no failure: appendAssistantMessage then tries to build the block
            // itself.
            return prepared->block ? prepared : nullptr;
        case Kind::Reasoning:
            // showReasoningText ignores empty text, so rendering it would be wasted work.
            if (event.text.isEmpty()) {
                return nullptr;
            }
            prepared->reasoning = reasoningRendering(event.text, context);
            return prepared;
        default:
            return nullptr;
        }
    };
}

void PLMCodexChatView::agentRunFinished(const QString &threadID, const PLMCodexAgentRun::Result &result)
{
    if (m_run) {
        // The run is the sender of the signal being handled, so it cannot be deleted on the spot.
        // m_run is cleared first of all, as setChatRunning and updateActionButton read it.
        m_run->deleteLater();
        m_run = nullptr;
    }
    const bool shown = threadID == m_threadID;
    setChatRunning(false);
    updateActionButton();
    if (shown) {
        hideToolActivity();
        hideReasoning();
        // A launch error means that the agent did not run, so there is nothing new to read and the
        // error stays as the status.
        if (!result.launchError.isEmpty()) {
            setStatusText(result.launchError);
        } else {
            reloadTranscriptFromProviderForce(true, false);
            setStatusText(result.status != 0 ? QStringLiteral("Exited: %1").arg(result.status)
                                             : QStringLiteral("Ready"));
        }
    }
    // Emitted for each run's end, also when its thread is no longer the one shown.
    Q_EMIT runFinished();
}

void PLMCodexChatView::updateActionButton()
{
    // The label follows m_run alone; the lookup before a run shows as a disabled "Send", not as
    // "Stop".
    const bool running = m_run != nullptr;
    m_sendButton->setText(running ? QStringLiteral("Stop") : QStringLiteral("Send"));
    m_sendButton->setIcon(
        QIcon::fromTheme(running ? QStringLiteral("media-playback-stop") : QStringLiteral("media-playback-start")));
    m_sendButton->setAccessibleName(m_sendButton->text());
    // While the tool is looked up, a second press would send twice.
    m_sendButton->setEnabled(!m_sendPending);
    // An empty style sheet gives the button back its ordinary look after a run.
    m_sendButton->setStyleSheet(running ? QStringLiteral("QPushButton { background: rgb(199, 199, 199); color: rgb(41, "
                                                         "41, 41); border-radius: 5px; padding: 3px 10px; }")
                                        : QString());
}

void PLMCodexChatView::setChatRunning(bool running)
{
    if (running) {
        m_processingLine->startAnimating();
    } else {
        m_processingLine->stopAnimating();
    }
    updateChatActivityIndicator();
}

// ---- Live entries

void PLMCodexChatView::updateStream(qsizetype firstStreamBlock, bool scrollToBottom)
{
    // Turns a position in the stream into one in the whole transcript, where the loaded blocks
    // come first: with 120 loaded blocks, stream index 3 rebuilds from 123. An index of -1, from a
    // search that found nothing, counts as 0 and rebuilds the whole stream.
    requestRebuild(m_loadedBlocks.size() + std::max<qsizetype>(firstStreamBlock, 0));
    // Queued after the rebuild, so it scrolls to the new end.
    if (scrollToBottom && !m_scrollAfterStreamUpdate) {
        m_scrollAfterStreamUpdate = true;
        PLMDispatch::async(m_lifetime.guard([this] {
            m_scrollAfterStreamUpdate = false;
            scrollTranscriptToBottom();
        }));
    }
}

void PLMCodexChatView::appendUserPrompt(const QString &prompt, const QList<QUrl> &imageURLs)
{
    m_promptImageURLsByText.insert(prompt, imageURLs);
    // No block may come of the prompt; the images are then still decoded below, since that step
    // does not depend on it.
    if (PLMCodexChatBlockRef block
        = PLMCodexMakeChatBlock(QStringLiteral("user"), prompt, Qt::white, true, imageURLs, renderContext())) {
        m_streamBlocks.append(block);
        updateStream(m_streamBlocks.size() - 1, true);
    }
    QStringList paths;
    for (const QUrl &url : imageURLs) {
        // Images already in the cache are left out, and if none remain no work is queued and no
        // second rebuild takes place.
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
        // Rebuilds from the first block, because a decoded image may belong to a prompt anywhere
        // in the transcript and not just to the newest.
        requestRebuild(0);
    });
    m_loadQueue->async([paths, decoded = std::move(decoded)]() mutable {
        PLMCodexImageCache images;
        for (const QString &path : paths) {
            images.insert(path, PLMCodexDecodePromptImage(path));
        }
        PLMDispatch::async([decoded = std::move(decoded), images = std::move(images)]() mutable { decoded(images); });
    });
}

void PLMCodexChatView::appendAssistantMessage(const QString &text, const QColor &color, PLMCodexChatBlockRef prepared)
{
    // Comes before the tests below, so that even an empty or repeated answer takes the reasoning
    // entry away.
    hideReasoning();
    // An answer comes both as an event and as an item: shown once.
    if (text.isEmpty() || text == m_lastStreamedAnswer) {
        return;
    }
    m_lastStreamedAnswer = text;
    // A prepared block brings its own colour; the colour argument matters only when the block is
    // made here.
    if (PLMCodexChatBlockRef block = prepared
            ? std::move(prepared)
            : PLMCodexMakeChatBlock(QStringLiteral("assistant"), text, color, false, {}, renderContext())) {
        m_streamBlocks.append(block);
        updateStream(m_streamBlocks.size() - 1, true);
    }
}

void PLMCodexChatView::removeStreamBlock(const PLMCodexChatBlockRef &block)
{
    // Live entries sit near the end of a stream that may hold thousands.
    const qsizetype index = m_streamBlocks.lastIndexOf(block);
    if (index < 0) {
        return;
    }
    m_streamBlocks.remove(index);
    // Blocks before m_streamShownFrom are not in the document, so the boundary moves instead of a
    // rebuild: shown from 10, removing index 4 makes it 9, and the same blocks remain visible.
    if (index < m_streamShownFrom) {
        // Not in the document.
        --m_streamShownFrom;
        return;
    }
    // The rebuild begins at the gap. The blocks behind it have moved up by one, and if the last
    // block was removed the index equals the new size, which just cuts the end off.
    updateStream(index, false);
}

void PLMCodexChatView::beginToolActivity()
{
    // Tools may overlap, so calls are counted and share one entry. Two begins and one end leave
    // the count at 1 and the entry in place.
    ++m_activeToolCalls;
    if (!m_toolActivityBlock) {
        m_toolActivityBlock = makeLiveBlock(QStringLiteral("tool-activity"));
        m_streamBlocks.append(m_toolActivityBlock);
        m_toolActivityTimer->start();
    }
    // Gives a new entry its first dots, as makeLiveBlock leaves the message empty, before the
    // update below asks for a scroll.
    updateToolActivityAnimation();
    updateStream(m_streamBlocks.lastIndexOf(m_toolActivityBlock), true);
}

void PLMCodexChatView::endToolActivity()
{
    // An end without a begin does not take the count below zero, so it cannot cancel a later
    // begin.
    if (m_activeToolCalls > 0) {
        --m_activeToolCalls;
    }
    if (m_activeToolCalls == 0) {
        hideToolActivity();
    }
}

void PLMCodexChatView::hideToolActivity()
{
    m_activeToolCalls = 0;
    m_toolActivityTimer->stop();
    // The member is emptied before the block is removed, so nothing can animate an entry that is
    // leaving the stream. With no entry shown this does nothing, which lets callers hide without
    // asking first.
    if (const PLMCodexChatBlockRef block = std::exchange(m_toolActivityBlock, nullptr)) {
        removeStreamBlock(block);
    }
}

void PLMCodexChatView::updateToolActivityAnimation()
{
    // There may be no entry to animate; without this test the lines below would follow a null
    // pointer.
    if (!m_toolActivityBlock) {
        return;
    }
    static const QStringList frames{QStringLiteral("."), QStringLiteral(".."), QStringLiteral("...")};
    QFont font = QGuiApplication::font();
    font.setPointSizeF(18);
    font.setBold(true);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(kPurple);
    // The counter runs on across calls and the remainder picks the frame: 0, 1, 2, 3 give one,
    // two, three and again one dot.
    m_toolActivityBlock->rawMessage = frames.at(qsizetype(m_toolActivityFrame++ % 3));
    m_toolActivityBlock->message = {PLMCodexRun{m_toolActivityBlock->rawMessage, format, std::nullopt}};
    // No scroll is asked for, so the animation does not pull a reader who has scrolled up back to
    // the end.
    updateStream(m_streamBlocks.lastIndexOf(m_toolActivityBlock), false);
}

void PLMCodexChatView::showReasoningText(const QString &text, const PLMCodexStyledText *prepared)
{
    if (text.isEmpty()) {
        return;
    }
    if (!m_reasoningBlock) {
        m_reasoningBlock = makeLiveBlock(QStringLiteral("reasoning"));
        m_streamBlocks.append(m_reasoningBlock);
    }
    // New reasoning replaces the old text in the same block, so a run shows one reasoning entry at
    // a time however many events arrive.
    m_reasoningBlock->rawMessage = QStringLiteral("Thinking\n") + text;
    m_reasoningBlock->message = prepared ? *prepared : reasoningRendering(text, renderContext());
    updateStream(m_streamBlocks.lastIndexOf(m_reasoningBlock), true);
}

void PLMCodexChatView::hideReasoning()
{
    if (const PLMCodexChatBlockRef block = std::exchange(m_reasoningBlock, nullptr)) {
        removeStreamBlock(block);
    }
}

void PLMCodexChatView::resetLiveState()
{
    // Stopped before the block is let go, so the timer does not go on firing for an entry that is
    // gone.
    m_toolActivityTimer->stop();
    // The pointers are dropped without removeStreamBlock: m_streamBlocks is left as it is, and no
    // rebuild is asked for from here.
    m_toolActivityBlock = nullptr;
    m_reasoningBlock = nullptr;
    m_activeToolCalls = 0;
    m_lastStreamedAnswer.clear();
    m_pollTimer->stop();
    // Having no state is different from having the state of a missing file: the next change test
    // then counts as a change whatever it finds.
    m_rolloutState.reset();
    m_lastPollError.clear();
}

// ---- Attachments

QMenu *PLMCodexChatView::attachFiles(bool show)
{
    auto *menu = new QMenu(QStringLiteral("Attach"), this);
    // The menu deletes itself on closing, so a caller must not keep the returned pointer beyond
    // that. With show false it comes back without having been popped up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Choose Files..."), this, [this] { chooseAttachmentFiles(); });
    menu->addAction(QStringLiteral("Choose Folder..."), this, [this] { chooseAttachmentFolder(); });
    QAction *opposite = menu->addAction(QStringLiteral("Attach Selected from Opposite Pane"), this,
                                        [this] { attachOppositePaneSelection(); });
    opposite->setEnabled(bool(oppositePaneAttachmentProvider));
    QAction *clipboard
        = menu->addAction(QStringLiteral("Attach from Clipboard"), this, [this] { attachFromClipboard(); });
    // Decided when the menu is made. The clipboard may change while it is open, and
    // attachFromClipboard then reports that it found nothing.
    clipboard->setEnabled(mimeDataHasAttachableContent(QGuiApplication::clipboard()->mimeData()));
    if (show) {
        menu->popup(m_attachButton->mapToGlobal(QPoint(0, m_attachButton->height() + 2)));
    }
    return menu;
}

void PLMCodexChatView::chooseAttachmentFiles()
{
    chooseAttachments(false);
}

void PLMCodexChatView::chooseAttachmentFolder()
{
    chooseAttachments(true);
}

// One dialog cannot choose files and folders at once: two menu items.
void PLMCodexChatView::chooseAttachments(bool folder)
{
    auto *dialog = new QFileDialog(this, folder ? QStringLiteral("Choose Folder") : QStringLiteral("Choose Files"),
                                   QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Folder mode picks a single directory, while file mode allows several files at once; both
    // arrive through urlsSelected.
    dialog->setFileMode(folder ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    dialog->setOption(QFileDialog::ShowDirsOnly, folder);
    connect(dialog, &QFileDialog::urlsSelected, this,
            [this](const QList<QUrl> &urls) { addAttachmentURLs(urls, QStringLiteral("file picker")); });
    // open() returns at once instead of blocking, so the choice comes later through the signal. If
    // the user cancels, no signal comes and the attachments stay unchanged.
    dialog->open();
}

void PLMCodexChatView::attachOppositePaneSelection()
{
    // Without a provider the list is empty, and addAttachmentURLs then changes neither the
    // attachments nor the status.
    addAttachmentURLs(oppositePaneAttachmentProvider ? oppositePaneAttachmentProvider() : QList<QUrl>(),
                      QStringLiteral("opposite pane"));
}

void PLMCodexChatView::attachFromClipboard()
{
    if (!attachFromMimeData(QGuiApplication::clipboard()->mimeData())) {
        setStatusText(QStringLiteral("Clipboard has no file or image attachment."));
    }
}

bool PLMCodexChatView::mimeDataHasAttachableContent(const QMimeData *data)
{
    if (data == nullptr) {
        return false;
    }
    const QList<QUrl> urls = data->urls();
    // Asks for the presence of an image without decoding it. It can thus be true for data whose
    // image later turns out null, which attachFromMimeData then refuses.
    return std::any_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); }) || data->hasImage();
}

bool PLMCodexChatView::attachFromMimeData(const QMimeData *data)
{
    if (data == nullptr) {
        return false;
    }
    QList<QUrl> files;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            files.append(url);
        }
    }
    // Files win over an image: data that offers both attaches the files and leaves the image
    // alone.
    if (!files.isEmpty()) {
        addAttachmentURLs(files, QStringLiteral("clipboard"));
        return true;
    }
    if (!data->hasImage()) {
        return false;
    }
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) {
        return false;
    }
    // True means that the data was accepted. The writing goes on in the background, and a failure
    // there is reported in the status.
    attachClipboardImages({image});
    return true;
}

void PLMCodexChatView::attachClipboardImages(const QList<QImage> &images)
{
    // Remembers the chat the image was pasted into, as the user may have switched by the time it
    // is encoded.
    const QString threadID = m_threadID;
    // The worker carries this pointer along but does not look through it; it is tested back on the
    // GUI thread, where the view is destroyed.
    const QPointer<PLMCodexChatView> view(this);
    // Encoding a large image takes seconds: on a worker, into the private
    // temporary root, never the shared temporary folder.
    PLMDispatch::globalQueue()->async([view, threadID, images] {
        QStringList paths;
        QString error;
        for (const QImage &image : images) {
            PLMResult<PLMTemporaryFile> file = PLMTemporaryRoot::makeUniqueFile(
                QStringLiteral("clipboard-"), QStringLiteral(".png"), QStringLiteral("ChatAttachments"));
            if (!file) {
                error = file.error().localizedDescription();
                // One failure does not stop the rest: the other images are still tried, and error
                // keeps the last message.
                continue;
            }
            QFile out;
            // Writes through the descriptor that came with the new file. The file object still
            // owns that descriptor, so DontCloseHandle keeps QFile from closing it as well.
            if (!out.open(file->fd.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
                || !image.save(&out, "PNG")) {
                error = QStringLiteral("The clipboard image could not be written.");
                out.close();
                // A half-written image would be of no use as an attachment, so the file is removed
                // and its path is not passed on.
                QFile::remove(file->path);
                continue;
            }
            out.close();
            paths.append(file->path);
        }
        PLMDispatch::async([view, threadID, paths, error] {
            // With the view gone, no one is left to use these files, so they are deleted, again
            // away from the GUI thread.
            if (!view) {
                PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([paths] {
                    for (const QString &path : paths) {
                        QFile::remove(path);
                    }
                });
                return;
            }
            // Recorded before the thread test, so the files are noted whichever chat they end up
            // in.
            view->m_clipboardImageFiles.append(paths);
            if (!error.isEmpty()) {
                view->setStatusText(error);
            }
            QList<QUrl> urls;
            for (const QString &path : paths) {
                urls.append(QUrl::fromLocalFile(path));
            }
            // addAttachmentURLs works on the chat now shown, so images for another chat are added
            // to that chat's list directly. The label needs no update then, and the new unique
            // paths cannot repeat older ones.
            if (threadID == view->m_threadID) {
                view->addAttachmentURLs(urls, QStringLiteral("clipboard image"));
            } else {
                view->m_attachedFiles[threadID].append(urls);
            }
        });
    });
}

void PLMCodexChatView::addAttachmentURLs(const QList<QUrl> &urls, const QString &source)
{
    // The lookup creates an entry if the thread has none, and the reference points into it. An
    // entry still empty at the end is removed below, after which the reference must not be used.
    QList<QUrl> &attached = m_attachedFiles[m_threadID];
    QSet<QByteArray> keys;
    for (const QUrl &url : std::as_const(attached)) {
        keys.insert(attachmentKey(url));
    }
    qsizetype added = 0;
    qsizetype skipped = 0;
    for (const QUrl &url : urls) {
        const QByteArray key = attachmentKey(url);
        // With /a/x given twice and one web address, the first is added and the other two are
        // skipped. Adding each key to the set at once catches repeats within the same call.
        if (key.isEmpty() || keys.contains(key)) {
            ++skipped;
            continue;
        }
        keys.insert(key);
        attached.append(url);
        ++added;
    }
    if (attached.isEmpty()) {
        m_attachedFiles.remove(m_threadID);
    }
    updateAttachmentsLabel();
    if (added > 0) {
        setStatusText(QStringLiteral("Attached %1 item(s) from %2.")
                          .arg(added)
                          .arg(source.isEmpty() ? QStringLiteral("selection") : source));
    } else if (skipped > 0) {
        // Skipped items are mentioned only when nothing at all was added.
        setStatusText(QStringLiteral("No new local files to attach."));
    }
}

void PLMCodexChatView::updateAttachmentsLabel()
{
    // Counts the chat now shown, so the label must be refreshed whenever this chat's list changes.
    const qsizetype count = attachedFiles().size();
    m_attachmentsLabel->setText(count == 0 ? QStringLiteral("No attachments")
                                           : QStringLiteral("%1 attached").arg(count));
    m_attachmentsLabel->setVisible(count > 0);
}

// ---- Refresh

void PLMCodexChatView::startTranscriptPolling()
{
    m_pollTimer->start();
}

void PLMCodexChatView::reloadTranscriptFromProviderForce(bool force, bool clearStream)
{
    if (m_threadID.isEmpty()) {
        return;
    }
    // Taken when a run ends: the caller already knows that there is something to read, so the
    // file's time and size are not consulted.
    if (force) {
        reloadTranscript(true, clearStream);
        return;
    }
    // One test at a time: the flag is raised here and lowered in the closure below, before any of
    // its early returns, so polling resumes whatever the answer.
    if (m_pollInFlight) {
        return;
    }
    // The change test reads the disk: on the load queue.
    m_pollInFlight = true;
    const QString threadID = m_threadID;
    auto tested = m_lifetime.guard([this, threadID, clearStream](const RolloutState &state) {
        m_pollInFlight = false;
        // A run that started meanwhile reloads at its end; the state is
        // compared again after it.
        if (threadID != m_threadID || isChatRunning()) {
            return;
        }
        // A missing or unreadable file is one state like any other: it
        // reloads once when it goes missing, not on every tick.
        const bool changed = !m_rolloutState || *m_rolloutState != state;
        // Comparing and storing happen in one step on the GUI thread. A reload that then fails is
        // not repeated until the file changes again.
        m_rolloutState = state;
        if (changed) {
            reloadTranscript(false, clearStream);
        }
    });
    // The path is encoded before the hand-over, and an empty one skips stat, leaving the state of
    // a missing file: no time and size 0.
    m_loadQueue->async([path = QFile::encodeName(m_rolloutPath), tested = std::move(tested)]() mutable {
        RolloutState state;
        struct stat status {
        };
        if (!path.isEmpty() && ::stat(path.constData(), &status) == 0) {
            state.modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
            state.size = qint64(status.st_size);
        }
        PLMDispatch::async([tested = std::move(tested), state]() mutable { tested(state); });
    });
}

void PLMCodexChatView::reloadTranscript(bool force, bool clearStream)
{
    const QString threadID = m_threadID;
    // Outdates every load and reload still under way; their closures compare their captured number
    // with the current one and return.
    const qint64 generation = startNewGeneration();
    // Must be asked before new text moves the end: afterwards, a reader who was at the bottom
    // would seem to have scrolled up.
    const bool scroll = force || isTranscriptNearBottom();
    if (force) {
        setTranscriptLoading(true, QStringLiteral("Loading chat..."));
    }
    auto deliver = m_lifetime.guard([this, threadID, generation, force, clearStream,
                                     scroll](PLMCodexThreadContent &content, QList<PLMCodexLoadedMessage> &messages) {
        if (generation != m_generation || threadID != m_threadID) {
            return;
        }
        if (content.error) {
            const QString description = content.error->localizedDescription();
            // Only a forced reload showed the loading state and has to end it. During polling, a
            // lasting error would otherwise overwrite the status at every reload.
            if (force) {
                setTranscriptLoading(false, description);
            } else if (description != m_lastPollError) {
                setStatusText(description);
            }
            m_lastPollError = description;
            return;
        }
        m_lastPollError.clear();
        // Waits for a successful read, so an error leaves what is on screen. The pointers are
        // dropped so that later events start new entries instead of editing old blocks.
        if (clearStream) {
            m_toolActivityBlock = nullptr;
            m_reasoningBlock = nullptr;
            m_lastStreamedAnswer.clear();
        }
        applyTranscriptMessages(std::move(messages), generation, clearStream, scroll,
                                [this, generation, threadID, force] {
                                    if (generation != m_generation || threadID != m_threadID) {
                                        return;
                                    }
                                    if (force) {
                                        setTranscriptLoading(false, QStringLiteral("Ready"));
                                    }
                                    // Reached only by a reload that is still current and had no
                                    // error, so a listener can take it that the file's messages
                                    // have been applied.
                                    Q_EMIT transcriptReloaded();
                                });
    });
    m_loadQueue->async([threadID, reader = m_reader, deliver = std::move(deliver)]() mutable {
        PLMCodexThreadContent content = reader(threadID);
        QList<PLMCodexLoadedMessage> messages = PLMCodexPrepareLoadedMessages(content.messages);
        PLMDispatch::async([deliver = std::move(deliver), content = std::move(content),
                            messages = std::move(messages)]() mutable { deliver(content, messages); });
    });
}

// ---- Links

void PLMCodexChatView::openLink(const QUrl &url)
{
    // Web addresses go to the desktop. Of the rest only local files go on; a link with another
    // scheme, such as mailto, does nothing.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        PLMWorkspaceOpenURLAsync(url, m_lifetime.guard([this](PLMOptionalError error) {
            if (error) {
                setStatusText(error->localizedDescription());
            }
        }));
        return;
    }
    if (!url.isLocalFile()) {
        return;
    }
    // Whether it exists, and what it is, is asked on a worker under a time
    // limit: the link may point into a mount that no longer answers.
    const QByteArray path = PLMCleanLocalPathBytes(url);
    auto opened = m_lifetime.guard([this](const QByteArray &found, LinkTarget target) {
        if (target == LinkTarget::Missing) {
            setStatusText(QStringLiteral("Linked file was not found."));
            return;
        }
        openFileLink(QFile::decodeName(found), target == LinkTarget::Folder);
    });
    auto notFound = m_lifetime.guard([this] { setStatusText(QStringLiteral("Linked file was not found.")); });
    // The work returns a closure with its findings in place of acting on them, since opened
    // touches the view and belongs on the GUI thread.
    PLMRunTimedWork(
        kLinkCheckLimit,
        [path, opened]() mutable -> PLMBlock {
            // The path is tried as written first, so a file whose real name ends in ":12" is
            // opened itself and not cut short.
            QByteArray found = path;
            LinkTarget target = linkTargetAt(found);
            if (target == LinkTarget::Missing) {
                // "file.cpp:12" or "file.cpp:12:5": the file, at a line.
                static const QRegularExpression position(QStringLiteral(":\\d+(:\\d+)?$"));
                // Latin-1 makes one character of each byte, so the match position is also a byte
                // offset into path. In "/a/é.cpp:12" the suffix starts at byte 9, while decoding
                // as UTF-8 would say 8 and cut a byte too many.
                const QRegularExpressionMatch match = position.match(QString::fromLatin1(path));
                if (match.hasMatch()) {
                    found = path.left(match.capturedStart());
                    target = linkTargetAt(found);
                }
            }
            return [opened, found, target]() mutable { opened(found, target); };
        },
        notFound);
}

void PLMCodexChatView::openFileLink(const QString &path, bool folder)
{
    // Folders go to the pane and not to an editor; if no opener is set, the click has no effect.
    if (folder) {
        if (folderLinkOpener) {
            folderLinkOpener(QUrl::fromLocalFile(path));
        }
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const QString editor = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingEditFilesWith));
    const auto internal = [this, url] { keepEditorWindow(new PLMInternalEditorWindowController(url)); };
    // When the setting names no application, the internal editor opens directly, without a lookup.
    if (!PLMAppCatalog::namesEditorApplication(editor)) {
        internal();
        return;
    }
    // A file the agent named never goes to the default application: the
    // configured editor when it resolves to one, else the internal editor.
    auto resolved = m_lifetime.guard([this, url, internal](const std::optional<QUrl> &application) {
        if (!application) {
            internal();
            return;
        }
        // The application may be given as a local file or as some other URL; the first is passed
        // as a plain path, the second as its text.
        PLMWorkspaceOpenURLsWithApplicationAsync(
            {url}, application->isLocalFile() ? application->toLocalFile() : application->toString(),
            m_lifetime.guard([this](PLMOptionalError error) {
                if (error) {
                    setStatusText(error->localizedDescription());
                }
            }));
    });
    // The stored value is resolved on a worker, so the click returns at once; the answer comes
    // back to the guarded closure above.
    PLMDispatch::globalQueue()->async([editor, resolved = std::move(resolved)]() mutable {
        const std::optional<QUrl> application = PLMAppCatalog::editorApplicationForStoredValue(editor);
        PLMDispatch::async([resolved = std::move(resolved), application]() mutable { resolved(application); });
    });
}

void PLMCodexChatView::keepEditorWindow(QObject *object)
{
    auto *controller = qobject_cast<PLMWindowController *>(object);
    // This method takes over the object: anything that is no window controller, or has no window,
    // is deleted here, so the caller must not use it afterwards.
    if (controller == nullptr || controller->window() == nullptr) {
        delete object;
        return;
    }
    // The window lives until it closes, whatever happens to the chat.
    const QPointer<PLMWindowController> kept(controller);
    // A weak pointer: the list keeps track of the window without owning it, and the entry turns
    // null when the controller is deleted.
    m_editorWindows.append(QPointer<QObject>(controller));
    // Set up before the window is shown, so that no close is missed. The watcher is a child of the
    // controller and goes with it; deleteLater is used because the controller should not vanish
    // while its window is still handling the close.
    new PLMWindowCloseWatcher(
        controller->window(),
        [kept] {
            if (kept) {
                kept->deleteLater();
            }
        },
        controller);
    controller->showWindow();
    controller->center();
}
