// SPDX-License-Identifier: GPL-3.0-or-later
// The transcript reader: a thread's rollout log, a JSON object a line, made
// into the prompts, answers and applied patches the chat shows.
#include "agents/PLMCodexProvider.h"
#include "agents/PLMCodexStore.h"
#include "agents/private/PLMCodexLineReader.h"

#include "core/PLMErrors.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

// Turns a thread's rollout log into the messages a chat shows. transcriptMessagesForThreadID finds
// the thread's record, opens the log it names and walks it once, parsing only the lines mayMatter
// lets through. Event records give prompts and answers; response items give patches, picked out by
// patchOfToolCall, and assistant texts that are held back. Those texts are used only when the log
// has no answer events, so an answer recorded in both forms is not shown twice. If nothing at all
// was found, the record's preview stands in.
bool holdsPatch(const QString &text)
{
    return text.contains(QLatin1String("*** Begin Patch")) || text.contains(QLatin1String("diff --git"));
}

// A missing key and a value that is not a string both give "", so callers need only test for empty
// text.
QString stringOf(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Looks for the patch in three places, in this order: the raw "input", then "patch" or "input"
// inside the JSON object held as text in "arguments", then "arguments" itself. Any other tool's
// call gives "".
QString patchOfToolCall(const QJsonObject &payload)
{
    if (stringOf(payload, "name") != QLatin1String("apply_patch")) {
        return {};
    }
    const QString input = stringOf(payload, "input");
    if (holdsPatch(input)) {
        return input;
    }
    const QString arguments = stringOf(payload, "arguments");
    QString text;
    const QJsonDocument parsed = QJsonDocument::fromJson(arguments.toUtf8());
    if (parsed.isObject()) {
        text = stringOf(parsed.object(), "patch");
        if (text.isEmpty()) {
            text = stringOf(parsed.object(), "input");
        }
    }
    // Empty here means that the arguments were no JSON object, or an object with neither key; the
    // patch may still be there as bare text.
    if (text.isEmpty()) {
        text = arguments;
    }
    // The marker test applies to whichever text was chosen, so arguments without a patch never
    // become a "changes" message.
    return holdsPatch(text) ? text : QString();
}

// Joins the non-empty "text" values of the content array: parts "a", "" and "b" give "a\nb". A
// part that is no object reads as empty and is skipped.
QString assistantText(const QJsonObject &payload)
{
    const QJsonValue content = payload.value(QLatin1String("content"));
    if (!content.isArray()) {
        return {};
    }
    QStringList parts;
    for (const QJsonValue part : content.toArray()) {
        const QString text = part.toObject().value(QLatin1String("text")).toString();
        if (!text.isEmpty()) {
            parts.append(text);
        }
    }
    return parts.join(u'\n');
}

// Only these records matter; any other line is left unparsed.
bool mayMatter(const QByteArray &line)
{
    // A plain byte search, much cheaper than parsing. It may let through a line that merely quotes
    // one of these words, so the type is compared again after parsing.
    return line.contains("event_msg") || line.contains("response_item");
}

} // namespace

QList<PLMCodexTranscriptMessage> PLMCodexProvider::transcriptMessagesForThreadID(const QString &threadID,
                                                                                 PLMOptionalError *error)
{
    QList<PLMCodexTranscriptMessage> messages;
    const std::optional<PLMCodexThreadRecord> record = threadRecordForThreadID(threadID, error);
    // With no record, `error` is as the lookup left it; a record without a log path gives an empty
    // list and sets no error here.
    if (!record || record->rolloutPath.isEmpty()) {
        return messages;
    }
    QString path = record->rolloutPath;
    // Only the user's own home is expanded: "~/a" becomes the home path plus "/a", while "~name/a"
    // stays as it is.
    if (path == u"~" || path.startsWith(QLatin1String("~/"))) {
        path = QDir::homePath() + path.mid(1);
    }
    PLMCodexLineReader reader(kPLMCodexRolloutLineCap);
    if (!reader.open(path)) {
        if (error) {
            *error = PLMError(PLMCodexTranscriptOpenError, QStringLiteral("Could not open Codex transcript."));
        }
        return messages;
    }
    const QString cwd = record->cwd;
    // Stays the thread's own folder when no saved root holds it.
    QString projectCWD = cwd;
    if (!cwd.isEmpty()) {
        if (const std::optional<QString> root = PLMCodexBestProjectRootForCWD(cwd, PLMCodexSavedProjectRoots())) {
            projectCWD = *root;
        }
    }

    bool hasAnswerEvents = false;
    QStringList fallbackAnswers;
    QByteArray line;
    while (reader.nextLine(line)) {
        if (!mayMatter(line)) {
            continue;
        }
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            continue;
        }
        const QJsonObject object = document.object();
        const QJsonValue payloadValue = object.value(QLatin1String("payload"));
        if (!payloadValue.isObject()) {
            continue;
        }
        const QJsonObject payload = payloadValue.toObject();
        const QString type = stringOf(object, "type");
        const QString payloadType = stringOf(payload, "type");
        if (type == QLatin1String("event_msg")) {
            if (payloadType == QLatin1String("user_message")) {
                const QString text = stringOf(payload, "message");
                if (!text.isEmpty()) {
                    messages.append({QStringLiteral("user"), text, {}, {}});
                }
            } else if (payloadType == QLatin1String("agent_message")) {
                // Set before the text is tested, so even an empty answer event rules out the
                // fallback.
                hasAnswerEvents = true;
                const QString text = stringOf(payload, "message");
                if (!text.isEmpty()) {
                    messages.append({QStringLiteral("assistant"), text, {}, {}});
                }
            }
        } else if (type == QLatin1String("response_item")) {
            if (payloadType == QLatin1String("function_call") || payloadType == QLatin1String("custom_tool_call")) {
                const QString patch = patchOfToolCall(payload);
                if (!patch.isEmpty()) {
                    messages.append({QStringLiteral("changes"), patch, cwd, projectCWD});
                }
            } else if (payloadType == QLatin1String("message")
                       && stringOf(payload, "role") == QLatin1String("assistant")) {
                const QString text = assistantText(payload);
                if (!text.isEmpty()) {
                    fallbackAnswers.append(text);
                }
            }
        }
    }
    // Can be decided only after the last line, since an answer event may come anywhere in the log.
    if (!hasAnswerEvents) {
        for (const QString &answer : std::as_const(fallbackAnswers)) {
            messages.append({QStringLiteral("assistant"), answer, {}, {}});
        }
    }
    if (messages.isEmpty() && !record->preview.isEmpty()) {
        messages.append({QStringLiteral("assistant"), record->preview, {}, {}});
    }
    return messages;
}
