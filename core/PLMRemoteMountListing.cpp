// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemoteMountListing.h"

#include "core/PLMRemoteMountHelperLocation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileReading.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTemporaryRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

// A listing of a huge folder is large, but not unbounded.
constexpr qint64 kAnswerLimit = 512 * 1024 * 1024;
// Stands in for the description when the helper reports an error without a text one.
constexpr char kUnreadableMessage[] = "The mounted folder could not be read.";

PLMErrorValue invalidData()
{
    return PLMRemoteMountHelperError(PLMRemoteMountHelperInvalidDataError,
                                     QStringLiteral("Pelmar's remote helper returned invalid data."));
}

// A key that is absent reads as undefined, which is neither a number nor null, so it fails this
// test: the helper must write null explicitly.
bool isNumberOrNull(const QJsonValue &value)
{
    return value.isDouble() || value.isNull();
}

// Checks that one entry has each expected key with the expected type. Unknown extra keys are not
// rejected, and the values themselves are not judged, only their types.
bool isWellFormedEntry(const QJsonValue &value)
{
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject entry = value.toObject();
    auto at = [&](const char *key) { return entry.value(QLatin1String(key)); };
    const QJsonValue tags = at("tags");
    if (!tags.isArray()) {
        return false;
    }
    for (const QJsonValue &tag : tags.toArray()) {
        if (!tag.isString()) {
            return false;
        }
    }
    return at("name").isString() && at("directory").isBool() && at("symbolicLink").isBool() && at("size").isDouble()
        && isNumberOrNull(at("modified")) && isNumberOrNull(at("created")) && isNumberOrNull(at("accessed"))
        && at("localizedKind").isString() && at("hidden").isBool() && isNumberOrNull(at("permissions"))
        && (at("resolvedFolderPath").isString() || at("resolvedFolderPath").isNull());
}

// Each field falls back on its own, so a report with only a code still becomes a usable error: our
// domain, that code and the general message. A missing code becomes 0.
PLMErrorValue helperReportedError(const QJsonObject &error)
{
    const QJsonValue domain = error.value(QStringLiteral("domain"));
    const QJsonValue description = error.value(QStringLiteral("description"));
    return PLMErrorValue(domain.isString() ? domain.toString() : QLatin1String(PLMRemoteMountHelperErrorDomain),
                         error.value(QStringLiteral("code")).toInteger(0),
                         description.isString() ? description.toString() : QLatin1String(kUnreadableMessage));
}

// Posts the completion instead of calling it, so even an early failure reaches the caller after
// PLMListMountedRemoteURLIsolated has had its chance to return. The result is moved into the
// block, which owns it until then.
void complete(PLMRemoteListingCompletion completion, PLMRemoteListingResult result)
{
    PLMDispatch::async(
        [completion = std::move(completion), result = std::move(result)] { completion(result.items, result.error); });
}

} // namespace

PLMErrorValue PLMRemoteMountHelperError(qint64 code, const QString &message)
{
    return PLMErrorValue(QLatin1String(PLMRemoteMountHelperErrorDomain), code, message);
}

// Decides in order of trustworthiness: a timeout first, then a missing answer, unreadable JSON, an
// error the helper wrote, and last the listing itself. Each step relies on the earlier ones having
// returned.
PLMRemoteListingResult PLMParseRemoteListingAnswer(const std::optional<QByteArray> &answer,
                                                   const PLMIsolatedProcessResult &run)
{
    // Tested before the bytes, because a helper stopped by the timeout may have left a
    // half-written file.
    if (run.timedOut) {
        return {std::nullopt, run.error};
    }
    if (!answer || answer->isEmpty()) {
        // The run's own error says more about why nothing was written, so invalid data is reported
        // only when the run ended without one.
        return {std::nullopt, run.error ? run.error : invalidData()};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*answer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return {std::nullopt, invalidData()};
    }
    const QJsonObject object = document.object();
    const QJsonValue error = object.value(QStringLiteral("error"));
    // The helper's own account of a failure takes precedence over the run's error, which would
    // only say how the process ended.
    if (error.isObject()) {
        const QJsonValue items = object.value(QStringLiteral("items"));
        return {items.isArray() ? std::optional(items.toArray()) : std::nullopt, helperReportedError(error.toObject())};
    }
    // A listing is shown only when it is whole: an answer without a proper
    // array of proper entries is invalid, not an empty folder.
    const QJsonValue items = object.value(QStringLiteral("items"));
    if (!items.isArray()) {
        return {std::nullopt, invalidData()};
    }
    const QJsonArray entries = items.toArray();
    // One bad entry rejects the whole answer: with 500 entries and a name missing in the last, the
    // caller gets an error and no items.
    for (const QJsonValue &entry : entries) {
        if (!isWellFormedEntry(entry)) {
            return {std::nullopt, invalidData()};
        }
    }
    // The run's error goes along with the whole listing, so a helper that wrote everything and
    // then failed still yields its entries. An empty array is a valid, empty folder.
    return {entries, run.error};
}

// Finds the helper, picks a path for the answer, runs the process, then reads and judges the file
// on a separate queue. Each way out goes through complete once.
void PLMListMountedRemoteURLIsolated(const QUrl &folderURL, bool showHidden, double timeoutSeconds,
                                     PLMRemoteListingCompletion completion)
{
    const std::optional<QString> helper = PLMRemoteMountHelperExecutablePath();
    if (!helper) {
        complete(std::move(completion),
                 {std::nullopt,
                  PLMRemoteMountHelperError(PLMRemoteMountHelperMissingError,
                                            QStringLiteral("Pelmar's remote helper is missing from "
                                                           "this build."))});
        return;
    }
    const PLMResult<QString> root = PLMTemporaryRoot::path();
    if (!root) {
        complete(std::move(completion), {std::nullopt, root.error()});
        return;
    }
    // A fresh UUID in each name keeps listings that run at the same time from reading or deleting
    // one another's answers.
    const QString answerPath = *root + QStringLiteral("/plm-remote-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
    // The helper takes these by position: command, folder, "1" or "0" for hidden items, and the
    // file to write.
    const QStringList arguments = {QStringLiteral("list"), PLMLocalPathArgument(folderURL),
                                   showHidden ? QStringLiteral("1") : QStringLiteral("0"), answerPath};
    PLMRunIsolatedProcess(
        *helper, arguments, timeoutSeconds,
        [answerPath, completion = std::move(completion)](const PLMIsolatedProcessResult &run) mutable {
            // A queue of its own: the global queue may be full of calls stuck
            // on the very mount whose listing timed out here.
            PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.remote-listing-answer"))
                ->async([answerPath, run, completion = std::move(completion)]() mutable {
                    std::optional<QByteArray> answer;
                    if (!run.timedOut) {
                        // A file that cannot be read, or was never written, leaves the answer
                        // unset, and the parser turns that into an error.
                        PLMResult<QByteArray> bytes = PLMReadRegularFile(answerPath, kAnswerLimit);
                        if (bytes) {
                            answer = std::move(bytes).value();
                        }
                    }
                    // Runs after a timeout and after a failed read as well, and before the
                    // completion is posted, so the file is already dealt with when the caller
                    // hears of the result.
                    QFile::remove(answerPath);
                    complete(std::move(completion), PLMParseRemoteListingAnswer(answer, run));
                });
        });
}
