// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatView.h"

#include "agents/PLMCodexStore.h"
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatHeader.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMAppCatalog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// Loads an agent thread, keeps its transcript current and runs the agent on a prompt. A load or
// reload takes a new transcript generation, reads on m_loadQueue, and hands its result to a
// guarded closure on the GUI thread, which drops it if the generation or thread has changed since.
// Sending runs from sendPrompt through a worker lookup to launchPrompt, whose run reports back
// through agentEventsReceived and agentRunFinished; the latter forces a reload. Between runs, the
// poll timer compares the rollout file's time and size and reloads on a change. readThread is the
// default reader and skips the messages when the record lookup fails.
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
    // The messages may come with an error; the closures that receive this content test the error
    // first and then leave the messages unused.
    content.error = error;
    return content;
}

} // namespace

// The order of construction matters: the transcript takes the load queue, the live entries take
// the transcript, and updateActionButton needs the composer. The connections come last, when both
// ends exist.
PLMCodexChatView::PLMCodexChatView(QWidget *parent)
    : QWidget(parent)
    , m_loadQueue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.codex-chat-load")))
    , m_reader(readThread)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);

    m_header = new PLMCodexChatHeader(this);
    layout->addWidget(m_header);
    m_transcript = new PLMCodexChatTranscript(this, m_loadQueue);
    // The stretch of 1 gives the transcript the spare height; the other rows added here have none.
    layout->addWidget(m_transcript->textView(), 1);
    m_liveEntries = new PLMCodexChatLiveEntries(*m_transcript, this);
    m_processingLine = new PLMCodexProcessingLineView(this);
    layout->addWidget(m_processingLine);
    m_composer = new PLMCodexChatComposer(this, oppositePaneAttachmentProvider);
    m_composer->addRows(layout);
    m_links = new PLMCodexChatLinks(folderLinkOpener, this);
    updateActionButton();

    connect(m_composer, &PLMCodexChatComposer::actionPressed, this, [this] { chatActionButtonPressed(); });
    connect(m_composer, &PLMCodexChatComposer::sendRequested, this, [this] { sendPrompt(); });
    connect(m_composer, &PLMCodexChatComposer::statusMessage, this, &PLMCodexChatView::setStatusText);
    connect(m_links, &PLMCodexChatLinks::statusMessage, this, &PLMCodexChatView::setStatusText);
    connect(m_transcript, &PLMCodexChatTranscript::statusMessage, this, &PLMCodexChatView::setStatusText);
    connect(m_transcript, &PLMCodexChatTranscript::activityChanged, this, [this] { updateChatActivityIndicator(); });
    connect(m_transcript, &PLMCodexChatTranscript::linkActivated, m_links, &PLMCodexChatLinks::openLink);
    connect(m_transcript, &PLMCodexChatTranscript::batchRendered, this, &PLMCodexChatView::batchRendered);
    connect(m_transcript, &PLMCodexChatTranscript::rendered, this, &PLMCodexChatView::transcriptRendered);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(1000);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        // A tick does nothing while a run is active or a send is pending, as the run's end forces
        // its own reload. Otherwise it asks for a change test, and a changed file then replaces
        // the live entries (clearStream is true).
        if (!isChatRunning()) {
            reloadTranscriptFromProviderForce(false, true);
        }
    });

    // The model names come from the agent's files: read off the GUI thread.
    // The hand-back is guarded here, on the GUI thread: the queue's block
    // must not touch the view, which may be gone by then.
    auto fill = m_lifetime.guard([this](const QStringList &slugs) { m_header->setModels(slugs); });
    m_loadQueue->async([fill = std::move(fill)]() mutable {
        PLMDispatch::async(
            [fill = std::move(fill), slugs = PLMCodexProvider::availableModelSlugs()]() mutable { fill(slugs); });
    });
}

PLMCodexChatView::~PLMCodexChatView()
{
    // Work may still be queued with closures that capture this view, so the lifetime ends before
    // the members are destroyed.
    m_lifetime.end();
}

void PLMCodexChatView::setStatusText(const QString &text)
{
    m_header->setStatusText(text);
}

QString PLMCodexChatView::statusText() const
{
    return m_header->statusText();
}

QString PLMCodexChatView::titleText() const
{
    return m_header->titleText();
}

PLMCodexTranscriptTextView *PLMCodexChatView::transcriptView() const
{
    return m_transcript->textView();
}

PLMCodexPromptTextView *PLMCodexChatView::promptView() const
{
    return m_composer->promptView();
}

QPushButton *PLMCodexChatView::sendButton() const
{
    return m_composer->sendButton();
}

QComboBox *PLMCodexChatView::modelPopup() const
{
    return m_header->modelPopup();
}

void PLMCodexChatView::focusPrompt()
{
    promptView()->setFocus(Qt::OtherFocusReason);
}

void PLMCodexChatView::setTranscriptLoading(bool loading, const QString &status)
{
    m_transcript->setLoading(loading);
    setStatusText(status);
    // Comes after setLoading, because the indicator is worked out from the transcript's loading
    // flag.
    updateChatActivityIndicator();
}

void PLMCodexChatView::updateChatActivityIndicator()
{
    // Busy is worked out from all its sources at once, so one of them ending does not hide
    // another: a run that finishes while older messages load leaves the header busy.
    m_header->setBusy(m_transcript->isLoading() || m_transcript->isLoadingOlderMessages() || isChatRunning());
}

void PLMCodexChatView::loadThreadID(const QString &threadID)
{
    // Asking again for the thread already shown changes nothing. The generation test lets a first
    // call through even with an empty ID, which equals the initial m_threadID.
    if (threadID == m_threadID && m_transcript->generation() > 0) {
        return;
    }
    m_threadID = threadID;
    // Taken after m_threadID is set, and captured below with the ID. Any later load or reload
    // takes another number, which is how this one's late result is recognised as stale.
    const qint64 generation = m_transcript->startNewGeneration();
    m_rolloutPath.clear();
    setTranscriptLoading(true, QStringLiteral("Loading chat..."));
    // Stops the poll timer until the new thread is in place. m_pollInFlight is not touched: a test
    // still on the queue clears it when it comes back.
    resetLiveState();
    m_transcript->clear();
    m_composer->setThreadID(threadID);

    // Gathered here on the GUI thread, so the queue's block works from its own list and does not
    // reach into the transcript.
    const QSet<QString> imagePaths = m_transcript->missingPromptImages();
    auto deliver = m_lifetime.guard([this, threadID, generation](PLMCodexThreadContent &content,
                                                                 QList<PLMCodexLoadedMessage> &messages,
                                                                 PLMCodexImageCache &images) {
        if (generation != m_transcript->generation() || threadID != m_threadID) {
            return;
        }
        // Inserted before the messages are applied, so that the images are there when blocks are
        // made. They are kept even when the thread itself could not be read.
        m_transcript->insertImages(images);
        if (content.error) {
            setTranscriptLoading(false, content.error->localizedDescription());
            return;
        }
        // A thread can have neither a record nor an error. It then gets an empty title, and
        // m_rolloutPath stays empty, which the change test treats as a missing file.
        m_header->setTitle(content.record ? content.record->title : QString());
        if (content.record) {
            QString path = content.record->rolloutPath;
            // stat does not expand a tilde, so it is done here: "~/logs/a" loses its first
            // character and becomes the home path plus "/logs/a". A form such as "~name/a" is left
            // as it is.
            if (path == u"~" || path.startsWith(QLatin1String("~/"))) {
                path = QDir::homePath() + path.mid(1);
            }
            m_rolloutPath = path;
            m_header->selectModel(content.record->model);
        }
        setStatusText(QStringLiteral("Rendering chat..."));
        // The arguments mean: keep the stream, and scroll to the end. The completion tests
        // generation and thread again, since either may have changed since the hand-over; polling
        // starts from there, so it does not compete with the first load.
        m_transcript->applyMessages(std::move(messages), generation, false, true, [this, generation, threadID] {
            if (generation == m_transcript->generation() && threadID == m_threadID) {
                setTranscriptLoading(false, QStringLiteral("Ready"));
                startTranscriptPolling();
            }
        });
    });
    // The reader is copied at this moment, so a later setThreadReader affects later loads. The
    // queue is serial: reads are done one after another in the order they were asked for.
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

void PLMCodexChatView::chatActionButtonPressed()
{
    // Tests m_run and not isChatRunning(): during the lookup there is no process to stop yet, and
    // a press then ends in sendPrompt's own early return.
    if (m_run) {
        cancelStreaming();
    } else {
        sendPrompt();
    }
}

void PLMCodexChatView::sendPrompt()
{
    // isChatRunning() covers a pending lookup as well as a run, so a second call before the first
    // has launched is refused.
    if (promptView()->toPlainText().isEmpty() || m_threadID.isEmpty() || isChatRunning()) {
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
    // Runs on the GUI thread once the lookup is done. The pending flag falls in every branch, and
    // the two updates at the end restore the button and indicator when no run was started.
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
        // Without an executable the database is not asked and known is false; the missing tool is
        // reported first in that case.
        const bool known = executable && PLMCodexProvider::threadRecordForThreadID(threadID).has_value();
        const QStringList environment = PLMCommandExecutionEnvironment().toStringList();
        PLMDispatch::async([found = std::move(found), executable, known, environment]() mutable {
            found(executable, known, environment);
        });
    });
}

void PLMCodexChatView::launchPrompt(const QString &threadID, const QString &executable, const QStringList &environment)
{
    // The prompt is read again here, so edits made during the lookup are what is sent. If the
    // thread was switched or the field emptied meanwhile, nothing is sent.
    const QString prompt = promptView()->toPlainText();
    if (threadID != m_threadID || prompt.isEmpty() || m_run) {
        return;
    }
    const std::optional<PLMCodexRunCommand> command
        = PLMCodexMakeRunCommand(prompt, modelPopup()->currentText(), m_composer->attachedFiles(), threadID);
    // Refused before anything is cleared, so the prompt text and the attachments remain for
    // another try.
    if (!command) {
        setStatusText(QStringLiteral("This chat cannot be continued."));
        return;
    }
    m_liveEntries->forgetLastAnswer();
    m_liveEntries->appendUserPrompt(command->prompt, command->imageURLs);
    promptView()->clear();
    m_composer->clearAttachments(threadID);

    auto *run = new PLMCodexAgentRun(this);
    // Set before setChatRunning and updateActionButton, which both read it through the run state.
    // The run is started last, after its signals are connected, so an early result is not missed.
    m_run = run;
    m_runThreadID = threadID;
    setStatusText(QStringLiteral("Running..."));
    setChatRunning(true);
    updateActionButton();
    connect(run, &PLMCodexAgentRun::eventsReceived, this,
            [this, threadID](const QList<PLMCodexAgentEvent> &events) { agentEventsReceived(threadID, events); });
    connect(run, &PLMCodexAgentRun::finished, this,
            [this, threadID](const PLMCodexAgentRun::Result &result) { agentRunFinished(threadID, result); });
    // The prompt travels as UTF-8 bytes beside the arguments. The preparer is made here, on the
    // GUI thread, because it captures the view's current fonts and colours.
    run->start({executable, command->arguments, environment, command->prompt.toUtf8(), eventPreparer()});
}

void PLMCodexChatView::cancelStreaming()
{
    if (m_run) {
        // m_run stays set until agentRunFinished, so the chat still counts as running while the
        // process ends.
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
    // An empty result means that no event of the batch had a status to show, and the present text
    // stays.
    if (const QString status = m_liveEntries->applyEvents(events); !status.isEmpty()) {
        setStatusText(status);
    }
}

PLMCodexAgentRun::EventPreparer PLMCodexChatView::eventPreparer() const
{
    return m_liveEntries->eventPreparer();
}

void PLMCodexChatView::agentRunFinished(const QString &threadID, const PLMCodexAgentRun::Result &result)
{
    if (m_run) {
        // This is called from the run's own finished signal, so the object must outlive the call;
        // deleteLater destroys it once control is back in the event loop.
        m_run->deleteLater();
        m_run = nullptr;
    }
    const bool shown = threadID == m_threadID;
    setChatRunning(false);
    updateActionButton();
    // When another thread is on screen by now, only the run state is reset. The finished thread's
    // messages are read when it is loaded again.
    if (shown) {
        m_liveEntries->hideToolActivity();
        m_liveEntries->hideReasoning();
        if (!result.launchError.isEmpty()) {
            setStatusText(result.launchError);
        } else {
            reloadTranscriptFromProviderForce(true, false);
            setStatusText(result.status != 0 ? QStringLiteral("Exited: %1").arg(result.status)
                                             : QStringLiteral("Ready"));
        }
    }
    Q_EMIT runFinished();
}

void PLMCodexChatView::updateActionButton()
{
    m_composer->setActionState(m_run != nullptr, m_sendPending);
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

void PLMCodexChatView::resetLiveState()
{
    m_liveEntries->reset();
    m_pollTimer->stop();
    // With no state to compare, the first change test after this counts as a change and reloads
    // once.
    m_rolloutState.reset();
    m_lastPollError.clear();
}

void PLMCodexChatView::startTranscriptPolling()
{
    m_pollTimer->start();
}

void PLMCodexChatView::reloadTranscriptFromProviderForce(bool force, bool clearStream)
{
    if (m_threadID.isEmpty()) {
        return;
    }
    // A forced reload skips the change test and is not held back by one in flight.
    if (force) {
        reloadTranscript(true, clearStream);
        return;
    }
    // At one tick a second, a slow disk would otherwise pile up tests on the load queue.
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
        // Stored before the reload and whatever its outcome, so a file that cannot be parsed is
        // not read again each second, but when it next changes.
        m_rolloutState = state;
        if (changed) {
            reloadTranscript(false, clearStream);
        }
    });
    m_loadQueue->async([path = QFile::encodeName(m_rolloutPath), tested = std::move(tested)]() mutable {
        RolloutState state;
        struct stat status {
        };
        if (!path.isEmpty() && ::stat(path.constData(), &status) == 0) {
            // Time in milliseconds: 1700 s and 250000000 ns give 1700250. The size is compared
            // too, so an append within the same millisecond is still noticed.
            state.modifiedMs = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
            state.size = qint64(status.st_size);
        }
        PLMDispatch::async([tested = std::move(tested), state]() mutable { tested(state); });
    });
}

void PLMCodexChatView::reloadTranscript(bool force, bool clearStream)
{
    const QString threadID = m_threadID;
    const qint64 generation = m_transcript->startNewGeneration();
    // Measured before the new text changes the height. A polled reload follows the end if the
    // reader was near it and otherwise leaves the position alone; a forced one scrolls to the end.
    const bool scroll = force || m_transcript->isNearBottom();
    if (force) {
        setTranscriptLoading(true, QStringLiteral("Loading chat..."));
    }
    auto deliver = m_lifetime.guard([this, threadID, generation, force, clearStream,
                                     scroll](PLMCodexThreadContent &content, QList<PLMCodexLoadedMessage> &messages) {
        if (generation != m_transcript->generation() || threadID != m_threadID) {
            return;
        }
        if (content.error) {
            const QString description = content.error->localizedDescription();
            // A forced reload must end the loading state it began. A poll began none, and reports
            // an error once until its text changes or a read succeeds.
            if (force) {
                setTranscriptLoading(false, description);
            } else if (description != m_lastPollError) {
                setStatusText(description);
            }
            m_lastPollError = description;
            return;
        }
        m_lastPollError.clear();
        // Cleared once the read has succeeded, so a failed read leaves the live entries on screen.
        if (clearStream) {
            m_liveEntries->reset();
        }
        m_transcript->applyMessages(std::move(messages), generation, clearStream, scroll,
                                    [this, generation, threadID, force] {
                                        if (generation != m_transcript->generation() || threadID != m_threadID) {
                                            return;
                                        }
                                        if (force) {
                                            setTranscriptLoading(false, QStringLiteral("Ready"));
                                        }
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
