// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench agent-stream N: a stand-in agent (cat of a written stream)
// prints N event lines (answers, reasoning, tool begins and ends) into a
// chat view; prints the longest GUI event and the time until the last event
// shows. Offscreen. --write-stream FILE writes the stream there, for the jq
// anchor of bench/agent-stream-vs-jq.
#include "agents/PLMCodexAgentRun.h"
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexChatView.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "platform/PLMTemporaryRoot.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>

namespace {

using Clock = std::chrono::steady_clock;

// Gives one event as a single line: the outer type stands beside the payload and the payload type
// inside it, so eventLine("event_msg", {}, "token_count") yields
// {"payload":{"type":"token_count"},"type":"event_msg"} and a newline. The compact form matters,
// because indented JSON would spread one event over several lines.
QByteArray eventLine(const char *type, QJsonObject payload, const char *payloadType)
{
    // The payload was taken by value, so this leaves the caller's object alone; a "type" already
    // in it would be replaced.
    payload.insert(QStringLiteral("type"), QLatin1String(payloadType));
    return QJsonDocument(
               QJsonObject{{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("payload"), payload}})
               .toJson(QJsonDocument::Compact)
        + '\n';
}

QByteArray streamLine(int i, int count)
{
    // Tested before the switch, so the closing answer is there for any count; with count = 1 it is
    // the whole stream.
    if (i == count - 1) {
        return eventLine("event_msg", {{"message", QStringLiteral("last answer %1").arg(count)}}, "agent_message");
    }
    // One arg() call fills both places of %1, so the text and its link carry the same step number.
    const QString answer = QStringLiteral("Step %1: the change keeps **the order** of `items`; see "
                                          "https://example.org/run/%1.")
                               .arg(i);
    // Kinds 4 and 5 both carry an answer, first as an event_msg and then as a response_item with a
    // content array. Kinds 1 to 3 have no payload beyond their type.
    switch (i % 8) {
    case 0:
        return eventLine("event_msg", {{"text", QStringLiteral("Looking at step %1").arg(i)}}, "agent_reasoning");
    case 1:
        return eventLine("event_msg", {}, "exec_command_begin");
    case 2:
        return eventLine("event_msg", {}, "exec_command_output_delta");
    case 3:
        return eventLine("event_msg", {}, "token_count");
    case 4:
        return eventLine("event_msg", {{"message", answer}}, "agent_message");
    case 5:
        return eventLine(
            "response_item",
            {{"role", "assistant"}, {"content", QJsonArray{QJsonObject{{"type", "output_text"}, {"text", answer}}}}},
            "message");
    case 6:
        return eventLine("response_item", {{"name", "shell"}}, "function_call");
    default:
        return eventLine("response_item", {{"output", "ok"}}, "function_call_output");
    }
}

} // namespace

// Writes the whole stream to a file first, then has cat print it, so that making the lines costs
// nothing within the measured time. The clock runs from just before the start of the run until the
// run has finished and the last answer stands in the view.
int PLMBenchAgentStream(const QStringList &arguments)
{
    bool ok = false;
    // value(0) is an empty string when no argument was given, and toInt() refuses it, so a missing
    // N, "abc" and 0 all end in the usage message.
    const int count = arguments.value(0).toInt(&ok);
    if (!ok || count < 1) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench agent-stream N [--write-stream FILE]"));
    }
    QString path;
    if (const std::optional<QString> file = PLMBenchOptionValue(arguments, QStringLiteral("--write-stream"))) {
        path = *file;
    } else {
        PLMResult<PLMTemporaryFile> made
            = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("agent-stream-"), QStringLiteral(".jsonl"));
        if (!made) {
            return PLMBenchUsageError(made.error().localizedDescription());
        }
        path = made->path;
    }
    {
        // The braces around this end the life of the file object before the run starts: closing it
        // flushes what is still buffered, and cat would otherwise read a short stream.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return PLMBenchUsageError(QStringLiteral("cannot write %1").arg(path));
        }
        QByteArray lines;
        for (int i = 0; i < count; ++i) {
            lines += streamLine(i, count);
        }
        out.write(lines);
    }

    PLMCodexChatView view;
    view.resize(900, 700);
    view.show();
    PLMCodexAgentRun run;
    // Set from the finished signal and read by the wait below; both refer to this local, which
    // outlasts the wait.
    bool ended = false;
    QObject::connect(&run, &PLMCodexAgentRun::eventsReceived, &view,
                     [&view](const QList<PLMCodexAgentEvent> &events) { view.handleAgentEvents(events); });
    QObject::connect(&run, &PLMCodexAgentRun::finished, &view, [&ended] { ended = true; });
    // Has to keep the wording of the last line in streamLine. The other answers begin with "Step",
    // so none of them can be taken for it.
    const QString last = QStringLiteral("last answer %1").arg(count);
    PLMBenchApplication *application = PLMBenchApplication::instance();
    PLMBenchApplication::processEventsUntil([] { return true; });
    // Drops the events of showing the empty view, so that the longest event and the busy time
    // belong to the stream alone.
    application->resetEventTimes();
    const Clock::time_point start = Clock::now();
    run.start({QStringLiteral("/bin/cat"), {QFile::encodeName(path)}, {}, {}, view.eventPreparer()});
    // Both halves are needed: the process may end while the view still has events to show, and the
    // text alone would not tell that the run is over. If either stays away, the wait gives up at
    // its default limit of five minutes and answers false.
    const bool shown = PLMBenchApplication::processEventsUntil(
        [&] { return ended && view.transcriptView()->document()->lastBlock().text().contains(last); });
    // Read before the file is removed and the figures are printed, so neither counts.
    const Clock::duration elapsed = Clock::now() - start;
    if (!arguments.contains(QStringLiteral("--write-stream"))) {
        QFile::remove(path);
    }
    // Checked only after the clean-up above, so a failed run goes through it too.
    if (!shown) {
        return PLMBenchUsageError(QStringLiteral("agent-stream: the last event did not show"));
    }
    const auto milliseconds
        = [](Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    PLMBenchPrint(QStringLiteral("events: %1").arg(count));
    PLMBenchPrint(QStringLiteral("stream blocks: %1").arg(view.transcript().streamBlocks().size()));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms").arg(milliseconds(application->longestEvent()), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("longest event was: %1").arg(application->longestEventDescription()));
    PLMBenchPrint(QStringLiteral("GUI thread busy: %1 ms").arg(milliseconds(application->busyTime()), 0, 'f', 0));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
