// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexAgentRun.h"

#include "agents/PLMCodexStore.h"
#include "platform/PLMCommandOutputDecoder.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMLongRunningProcess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Standard error text waiting for the main thread is cut to its end beyond
// this: a flood of errors must not fill the memory or the transcript.
constexpr qsizetype kErrorTextCap = 256 * 1024;
// Events waiting for the main thread before reading pauses.
constexpr qsizetype kWaitingEventLimit = 4 * PLMCodexAgentRun::kEventsPerTurn;

// A non-empty "message" string wins. Otherwise the parts of the "content" array are joined with
// line feeds, taking "text" from each part before "content". For example, parts {"text":"a"} and
// {"content":"b"} give "a", a line feed and "b". Empty and non-string values are skipped, so the
// result may be empty.
QString assistantTextFromPayload(const QJsonValue &value)
{
    if (!value.isObject()) {
        return {};
    }
    const QJsonObject payload = value.toObject();
    const QJsonValue message = payload.value(QLatin1String("message"));
    if (message.isString() && !message.toString().isEmpty()) {
        return message.toString();
    }
    QStringList texts;
    // toArray() gives an empty array for a missing or non-array "content", so the loop then does
    // nothing.
    for (const QJsonValue &element : payload.value(QLatin1String("content")).toArray()) {
        if (!element.isObject()) {
            continue;
        }
        const QJsonObject part = element.toObject();
        const QJsonValue text = part.value(QLatin1String("text"));
        const QJsonValue content = part.value(QLatin1String("content"));
        if (text.isString() && !text.toString().isEmpty()) {
            texts.append(text.toString());
        } else if (content.isString() && !content.toString().isEmpty()) {
            texts.append(content.toString());
        }
    }
    return texts.join(u'\n');
}

// The word may stand anywhere in the type, in either case: "exec_command_end" ends a call,
// "exec_command_begin" does not. PLMCodexParseAgentEventLine asks this only for types that start
// with "exec_command".
bool endsToolCall(const QString &type)
{
    for (const char *word : {"end", "done", "complete", "output"}) {
        if (type.contains(QLatin1String(word), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only the name counts; the file is not opened. The suffix is what follows the last dot, in lower
// case, so "scan.final.PNG" is tested as "png".
bool PLMCodexIsImageAttachment(const QUrl &url)
{
    static const QStringList extensions{QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("heic"),
                                        QStringLiteral("tiff"), QStringLiteral("bmp")};
    return extensions.contains(QFileInfo(PLMCleanLocalPath(url)).suffix().toLower());
}

QString PLMCodexEscapedPromptPath(const QString &path)
{
    QString escaped;
    escaped.reserve(path.size());
    for (const QChar c : path) {
        const char16_t unit = c.unicode();
        // The backslash is doubled so that a name holding a backslash and an "n" stays distinct
        // from a name holding a real line feed.
        if (unit == u'\\') {
            escaped += QStringLiteral("\\\\");
        } else if (unit == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (unit == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (unit == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (unit < 0x20 || unit == 0x7f || (unit >= 0x80 && unit < 0xa0) || unit == 0x2028 || unit == 0x2029) {
            escaped += QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0'));
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// Builds the arguments in the order the tool gets them: subcommand and flags, model, images, then
// the thread id and "-". Images travel as arguments, while other files are only named in the
// prompt text.
std::optional<PLMCodexRunCommand> PLMCodexMakeRunCommand(const QString &prompt, const QString &model,
                                                         const QList<QUrl> &attachments, const QString &threadID)
{
    // The id becomes a bare argument below, so it is checked before anything is built.
    if (!PLMCodexIsValidThreadID(threadID)) {
        return std::nullopt;
    }
    PLMCodexRunCommand command;
    command.arguments = {"exec", "resume", "--all", "--skip-git-repo-check", "--json"};
    if (!model.isEmpty() && PLMCodexIsValidModelSlug(model)) {
        command.arguments << "-m" << model.toUtf8();
    }
    QStringList noted;
    for (const QUrl &url : attachments) {
        const QByteArray path = PLMCleanLocalPathBytes(url);
        if (!url.isLocalFile() || path.isEmpty()) {
            continue;
        }
        if (PLMCodexIsImageAttachment(url)) {
            // Attachment paths are absolute: none can pass for an option.
            command.arguments << "-i" << path;
            command.imageURLs.append(url);
        } else {
            // The path goes into the prompt in its escaped form, so each file takes exactly one
            // line of the list.
            noted.append(PLMCodexEscapedPromptPath(PLMCleanLocalPath(url)));
        }
    }
    command.prompt = prompt;
    if (!noted.isEmpty()) {
        // The list is appended to the prompt itself, so what is shown and what the tool reads
        // agree. Two files add a blank line, "Attached files:", "- /a/x.txt" and "- /a/y.txt".
        command.prompt += QStringLiteral("\n\nAttached files:\n- ") + noted.join(QStringLiteral("\n- "));
    }
    // The positional arguments come last: the thread to resume, then "-" for a prompt read from
    // standard input.
    command.arguments << threadID.toUtf8() << "-";
    return command;
}

// Two envelopes matter, "event_msg" and "response_item", and the payload's own type picks the
// event within each. Missing or wrongly typed fields read as empty strings or objects, so they
// match no case and end as no event.
std::optional<PLMCodexAgentEvent> PLMCodexParseAgentEventLine(QByteArrayView line)
{
    using Kind = PLMCodexAgentEvent::Kind;
    if (line.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Text that does not parse gives a null document, which is not an object either.
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QString type = object.value(QLatin1String("type")).toString();
    const QJsonValue payloadValue = object.value(QLatin1String("payload"));
    const QJsonObject payload = payloadValue.toObject();
    const QString payloadType = payload.value(QLatin1String("type")).toString();
    if (type == QLatin1String("event_msg")) {
        if (payloadType == QLatin1String("agent_message")) {
            return PLMCodexAgentEvent{Kind::Answer, assistantTextFromPayload(payloadValue)};
        }
        if (payloadType == QLatin1String("agent_reasoning")) {
            return PLMCodexAgentEvent{Kind::Reasoning, payload.value(QLatin1String("text")).toString()};
        }
        if (payloadType == QLatin1String("token_count")) {
            return PLMCodexAgentEvent{Kind::TokenCount, {}};
        }
        // Any other "exec_command" type counts as a beginning when endsToolCall() finds none of
        // its words.
        if (payloadType.startsWith(QLatin1String("exec_command"))) {
            return PLMCodexAgentEvent{endsToolCall(payloadType) ? Kind::ToolEnd : Kind::ToolBegin, {}};
        }
        return std::nullopt;
    }
    if (type != QLatin1String("response_item")) {
        return std::nullopt;
    }
    if (payloadType == QLatin1String("reasoning")) {
        QStringList texts;
        for (const QJsonValue &element : payload.value(QLatin1String("summary")).toArray()) {
            const QJsonValue text = element.toObject().value(QLatin1String("text"));
            if (text.isString() && !text.toString().isEmpty()) {
                texts.append(text.toString());
            }
        }
        // A reasoning item without summary text gives no event, whereas "agent_reasoning" above is
        // reported even when its text is empty.
        if (texts.isEmpty()) {
            return std::nullopt;
        }
        return PLMCodexAgentEvent{Kind::Reasoning, texts.join(u'\n')};
    }
    if (payloadType == QLatin1String("function_call") || payloadType == QLatin1String("custom_tool_call")) {
        return PLMCodexAgentEvent{Kind::ToolBegin, {}};
    }
    if (payloadType == QLatin1String("function_call_output")
        || payloadType == QLatin1String("custom_tool_call_output")) {
        return PLMCodexAgentEvent{Kind::ToolEnd, {}};
    }
    // Messages of other roles give no event.
    if (payloadType == QLatin1String("message") && payload.value(QLatin1String("role")).toString() == u"assistant") {
        return PLMCodexAgentEvent{Kind::AnswerItem, assistantTextFromPayload(payloadValue)};
    }
    return std::nullopt;
}

// The unfinished line is carried between calls in m_partial. Appending "ab\ncd" returns "ab" and
// holds "cd"; appending "e\n" next returns "cde".
QList<QByteArray> PLMCodexLineSplitter::append(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        if (!m_skipping) {
            // The size is tested before the bytes are added, so m_partial never grows past the
            // cap; a line of exactly kLineCap bytes is still kept.
            if (m_partial.size() + piece.size() > kLineCap) {
                m_partial.clear();
                m_partial.squeeze();
                m_skipping = true;
            } else {
                m_partial.append(piece);
            }
        }
        // No line feed is left: the piece is already held, or being skipped, until the next call.
        if (end < 0) {
            break;
        }
        if (!m_skipping) {
            // The exchange also empties m_partial for the next line. An empty line is returned as
            // an empty array, which the parser ignores.
            lines.append(std::exchange(m_partial, QByteArray()));
        }
        // The line feed ends the overlong line, so the next line is collected normally.
        m_skipping = false;
        bytes = bytes.sliced(end + 1);
    }
    return lines;
}

// Resets both fields, so the splitter could start on new output. The tail of an overlong line is
// dropped here too.
std::optional<QByteArray> PLMCodexLineSplitter::finish()
{
    const bool skipped = std::exchange(m_skipping, false);
    QByteArray last = std::exchange(m_partial, QByteArray());
    if (skipped || last.isEmpty()) {
        return std::nullopt;
    }
    return last;
}

// ---- The run

struct PLMCodexAgentRun::Shared {
    // Guards the fields below, which the run's thread and the main thread share once the run has
    // started.
    std::mutex lock;
    // post() waits on this; deliver() and the destructor notify it.
    std::condition_variable drained;
    QList<PLMCodexAgentEvent> waiting;
    // Set at the end of the run, and taken by deliver() only when no event is waiting.
    std::optional<Result> result;
    // At most one hand-over is pending; deliver() clears this before it takes events.
    bool deliveryQueued = false;
    bool abandoned = false; // the run object is gone: output is dropped
    bool stopRequested = false;
    // Set only while the tool runs, so that stop() has something to terminate.
    std::shared_ptr<PLMLongRunningProcess> process;
    QPointer<PLMCodexAgentRun> owner;

    // Queues the hand-over to the main thread once; called with `lock` held.
    void queueDelivery()
    {
        if (deliveryQueued || abandoned) {
            return;
        }
        deliveryQueued = true;
        PLMDispatch::async([owner = owner] {
            // The run object may be destroyed between queueing and this call, so the pointer is
            // tested again here.
            if (owner) {
                owner->deliver();
            }
        });
    }

    // Called on the run's thread, which may block here. An empty batch returns at once without
    // waiting.
    void post(QList<PLMCodexAgentEvent> events)
    {
        std::unique_lock guard(lock);
        if (abandoned || events.isEmpty()) {
            return;
        }
        waiting.append(std::move(events));
        queueDelivery();
        // The whole batch is queued first, so the limit of 8192 can be exceeded by one batch. With
        // 8500 events waiting, one delivery of 2048 leaves 6452 and the thread goes on. The wait
        // releases the lock, without which deliver() could not take events; `abandoned` ends the
        // wait when the run object goes.
        drained.wait(guard, [this] { return abandoned || waiting.size() < kWaitingEventLimit; });
    }

    void finish(Result ended)
    {
        std::lock_guard guard(lock);
        result = std::move(ended);
        process.reset();
        // Needed even when no event is waiting, or the result would never be delivered. A
        // hand-over already queued picks the result up instead.
        queueDelivery();
    }
};

namespace {

// The cap counts UTF-16 units and applies to each piece of text on its own. A longer piece keeps
// its last kErrorTextCap units behind an ellipsis, as the newest errors stand at the end.
void appendErrorText(QList<PLMCodexAgentEvent> &events, QString text)
{
    if (text.isEmpty()) {
        return;
    }
    if (text.size() > kErrorTextCap) {
        text = QStringLiteral("…") + text.right(kErrorTextCap);
    }
    events.append({PLMCodexAgentEvent::Kind::ErrorText, std::move(text)});
}

void appendLines(QList<PLMCodexAgentEvent> &events, const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (std::optional<PLMCodexAgentEvent> event = PLMCodexParseAgentEventLine(line)) {
            events.append(std::move(*event));
        }
    }
}

// Runs before post() takes the lock, so a slow preparer does not hold up stop() or deliver().
void prepareEvents(QList<PLMCodexAgentEvent> &events, const PLMCodexAgentRun::Request &request)
{
    if (!request.prepare) {
        return;
    }
    for (PLMCodexAgentEvent &event : events) {
        event.prepared = request.prepare(event);
    }
}

} // namespace

// The body of the run's thread. It is static and works through Shared alone, so it can outlive the
// run object. Each round collects output, turns it into events, prepares them and posts them;
// finish() comes after the last post.
void PLMCodexAgentRun::run(const std::shared_ptr<Shared> &shared, const Request &request)
{
    PLMLongRunningProcess::Request launch;
    launch.executablePath = request.executablePath;
    launch.byteArguments = request.arguments;
    launch.environment = request.environment;
    launch.standardInput = request.input;
    // Keeps free error text out of the stream that is split into JSON lines.
    launch.separateErrorOutput = true;
    launch.killDelaySeconds = kKillDelaySeconds;
    PLMOptionalError error;
    std::shared_ptr<PLMLongRunningProcess> process = PLMLongRunningProcess::start(launch, &error);
    if (!process) {
        shared->finish({-1, error ? error->localizedDescription() : QStringLiteral("The agent could not be started.")});
        return;
    }
    {
        std::lock_guard guard(shared->lock);
        shared->process = process;
        // stop() may have come before there was a process to terminate, leaving only its flag.
        // Storing the process and testing the flag under one lock means that either stop() sees
        // the process or this line sees the request.
        if (shared->stopRequested) {
            process->terminate();
        }
    }
    PLMCodexLineSplitter lines;
    PLMCommandOutputDecoder errors;
    QByteArray output;
    bool ended = false;
    while (!ended) {
        // The exit is tested before the output is taken, so the round that sees the end still
        // collects what arrived since the previous one.
        ended = process->waitForExit(0.1);
        process->takeOutput(output);
        const QByteArray errorBytes = process->takeErrorOutput();
        QList<PLMCodexAgentEvent> events;
        // Within a round, events from standard output go before the error text, whichever was
        // written first.
        appendLines(events, lines.append(output));
        appendErrorText(events, errors.decode(errorBytes));
        // Only now is it certain that no line feed will follow, so a held last line counts as
        // complete.
        if (ended) {
            if (std::optional<QByteArray> last = lines.finish()) {
                appendLines(events, {*last});
            }
            appendErrorText(events, errors.finish());
        }
        prepareEvents(events, request);
        shared->post(std::move(events));
    }
    // A tool ended by SIGTERM (15) reports 143, one ended by SIGKILL (9) reports 137.
    const int status = process->signalled() ? 128 + process->terminationStatus() : process->terminationStatus();
    shared->finish({status, {}});
}

PLMCodexAgentRun::PLMCodexAgentRun(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
    // Set before start() can create the thread that reads it.
    m_shared->owner = this;
}

// Shared stays alive through the pointer the thread holds. Setting `abandoned` makes later posts
// drop their events, and the notification frees a thread that is waiting in post().
PLMCodexAgentRun::~PLMCodexAgentRun()
{
    std::lock_guard guard(m_shared->lock);
    m_shared->abandoned = true;
    m_shared->waiting.clear();
    m_shared->drained.notify_all();
}

// The thread gets its own copy of the request and a share of the state, never `this`, so it can be
// detached. Call this once per object: there is one result slot, and m_finished is never reset.
void PLMCodexAgentRun::start(const Request &request)
{
    std::thread([shared = m_shared, request] { run(shared, request); }).detach();
}

// Before the launch only the flag is set, and run() acts on it; after the end `process` is null
// and nothing happens.
void PLMCodexAgentRun::stop()
{
    std::lock_guard guard(m_shared->lock);
    m_shared->stopRequested = true;
    if (m_shared->process) {
        m_shared->process->terminate();
    }
}

void PLMCodexAgentRun::deliver()
{
    QList<PLMCodexAgentEvent> events;
    std::optional<Result> result;
    {
        std::lock_guard guard(m_shared->lock);
        // Cleared first, so that queueDelivery() below and later posts can queue the next turn.
        m_shared->deliveryQueued = false;
        const qsizetype count = std::min(m_shared->waiting.size(), kEventsPerTurn);
        events = m_shared->waiting.first(count);
        m_shared->waiting.remove(0, count);
        // The result is taken only with the last events. With 5000 waiting, the turns hand over
        // 2048, 2048 and 904, and the third also takes the result if the run has ended by then.
        if (m_shared->waiting.isEmpty()) {
            result = std::exchange(m_shared->result, std::nullopt);
        } else {
            m_shared->queueDelivery();
        }
        m_shared->drained.notify_all();
    }
    // A slot of eventsReceived() may delete this object; `self` is then null and no member may be
    // touched. The signals are sent after the lock is released, because a slot that calls stop()
    // or deletes the run takes the same lock.
    const QPointer<PLMCodexAgentRun> self(this);
    if (!events.isEmpty()) {
        Q_EMIT eventsReceived(events);
    }
    if (self && result && !m_finished) {
        // Set before the signal, so slots already see isFinished() as true.
        m_finished = true;
        Q_EMIT finished(*result);
    }
}
