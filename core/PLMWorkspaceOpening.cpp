// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMWorkspaceOpening.h"

#include "core/PLMErrors.h"
#include "core/PLMRemoteMountHelperLocation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMIsolatedProcess.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTestAdjustable.h"

#include <QFileInfo>

namespace {

// In seconds. runHelper reads it anew for each request, so a value set by a test counts for later
// runs, not for one already started.
constinit PLMTestAdjustable<double> openTimeoutSeconds{8.0};

// The helper's exit statuses (helper/main.cpp).
constexpr int kHelperFailed = 1;
constexpr int kHelperNoApplication = 3;
constexpr int kHelperTargetNotFound = 4;
constexpr int kHelperTargetLoop = 5;
constexpr int kHelperTargetNotPermitted = 6;
constexpr int kHelperApplicationNotFound = 7;
constexpr int kHelperUsage = 64;

// What a request is about, for its error messages: the one item or
// application it names, else nothing.
struct Subject {
    // Empty unless the request names exactly one URL; itemError then speaks of "An item".
    QString item;
    QString application;
};

// The reason must be a clause that fits between "because" and the full stop, as in "it no longer
// exists".
PLMOptionalError itemError(qint64 code, const QString &item, const QString &reason)
{
    // Item and reason go into one arg() call, which fills both places in a single pass. With
    // chained calls, a file named "a%2.txt" would have its own "%2" replaced by the reason.
    return PLMError(code,
                    item.isEmpty() ? QStringLiteral("An item could not be opened because %1.").arg(reason)
                                   : QStringLiteral("“%1” could not be opened because %2.").arg(item, reason));
}

// Turns a finished helper run into the caller's error, or none on success. The order of the tests
// matters: timeout, then failed start or success, then exit status.
PLMOptionalError errorFor(const PLMIsolatedProcessResult &result, const Subject &subject)
{
    // Tested first, so that a timeout is told as one whatever error or status the result also
    // carries.
    if (result.timedOut) {
        return PLMWorkspaceLaunchTimeoutError();
    }
    // A helper that could not start reports the launch call's own error.
    if (result.reason == PLMProcessTerminationReason::NotStarted || !result.error) {
        // Success leaves here too: a result without an error gives none, and the switch below sees
        // only failures.
        return result.error;
    }
    // The status counts only after a normal exit. After any other ending, a number such as 6 must
    // not be read as "not permitted", so 1 takes its place.
    const int status = result.reason == PLMProcessTerminationReason::Exit ? result.terminationStatus : kHelperFailed;
    switch (status) {
    case kHelperNoApplication:
        return PLMError(PLMWorkspaceNoApplicationError, QStringLiteral("No application is set to open this item."));
    case kHelperTargetNotFound:
        return itemError(PLMWorkspaceItemNotFoundError, subject.item, QStringLiteral("it no longer exists"));
    case kHelperTargetLoop:
        return itemError(PLMWorkspaceLinkLoopError, subject.item, QStringLiteral("its symbolic links lead in a loop"));
    case kHelperTargetNotPermitted:
        return itemError(PLMWorkspaceNotPermittedError, subject.item,
                         QStringLiteral("you don’t have permission to open it"));
    case kHelperApplicationNotFound:
        return PLMError(PLMWorkspaceApplicationNotFoundError,
                        subject.application.isEmpty()
                            ? QStringLiteral("The application could not be found.")
                            : QStringLiteral("The application “%1” could not be found.").arg(subject.application));
    case kHelperUsage:
        return PLMError(PLMWorkspaceUnusableRequestError, QLatin1String(kPLMHelperProcessFailedMessage));
    case kHelperFailed:
    // A status without a case of its own, such as 2, ends as the general failure.
    default:
        return PLMError(PLMWorkspaceOpenFailedError, QLatin1String(kPLMHelperProcessFailedMessage));
    }
}

// Hands the result over through PLMDispatch::async instead of calling back directly, so early
// returns and helper results reach the caller the same way. An empty completion is allowed and
// drops the result.
void complete(const PLMWorkspaceCompletion &completion, PLMOptionalError error)
{
    if (completion) {
        PLMDispatch::async([completion, error = std::move(error)] { completion(error); });
    }
}

// The helper takes an argument holding "://" as a URL.
QString argumentFor(const QUrl &url)
{
    return url.isLocalFile() ? PLMLocalPathArgument(url) : url.toString(QUrl::FullyEncoded);
}

QString displayName(const QUrl &url)
{
    // The last path component is empty for the root folder or a web address ending in a slash; the
    // whole path or address is shown then, without any password.
    const QString name = url.isLocalFile() ? QFileInfo(PLMCleanLocalPath(url)).fileName() : url.fileName();
    return name.isEmpty() ? url.toDisplayString(QUrl::PreferLocalFile) : name;
}

// With two URLs the item stays empty, because the helper's single status doesn't tell which one
// failed.
Subject subjectOf(const QList<QUrl> &urls, const QString &application = {})
{
    Subject subject;
    if (urls.size() == 1) {
        subject.item = displayName(urls.first());
    }
    if (!application.isEmpty()) {
        subject.application = QFileInfo(application).fileName();
    }
    return subject;
}

// Keeps the order of the URLs and leaves out those that give no argument.
QStringList nonEmptyArguments(const QList<QUrl> &urls)
{
    QStringList arguments;
    for (const QUrl &url : urls) {
        const QString argument = argumentFor(url);
        if (!argument.isEmpty()) {
            arguments.append(argument);
        }
    }
    return arguments;
}

void runHelper(const QStringList &arguments, const Subject &subject, PLMWorkspaceCompletion completion)
{
    const std::optional<QString> helper = PLMRemoteMountHelperExecutablePath();
    if (!helper) {
        complete(completion,
                 PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileNoSuchFileError,
                               QStringLiteral("Pelmar's launch helper is missing from this build.")));
        return;
    }
    // The callback runs after the caller has returned, so it owns the completion and a copy of the
    // subject.
    PLMRunIsolatedProcess(*helper, arguments, PLMWorkspaceOpenTimeoutSeconds(),
                          [completion = std::move(completion), subject](const PLMIsolatedProcessResult &result) {
                              complete(completion, errorFor(result, subject));
                          });
}

} // namespace

// Uses the URL error domain, which lets callers tell a timeout from the PLMErrorDomain errors made
// from exit statuses.
PLMErrorValue PLMWorkspaceLaunchTimeoutError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorTimedOut,
                         QStringLiteral("Opening took too long because the file or mounted drive stopped "
                                        "responding. Pelmar is still ready to use."));
}

double PLMWorkspaceOpenTimeoutSeconds()
{
    return openTimeoutSeconds.value();
}

void PLMSetWorkspaceOpenTimeoutForTesting(std::optional<double> seconds)
{
    openTimeoutSeconds.setForTesting(seconds);
}

// Compares domain and code, never the message text; errorFor makes this error from exit status 3.
bool PLMWorkspaceIsNoApplicationError(const PLMOptionalError &error)
{
    return error && error->is(PLMErrorDomain, PLMWorkspaceNoApplicationError);
}

void PLMWorkspaceOpenURLAsync(const QUrl &url, PLMWorkspaceCompletion completion)
{
    if (url.isEmpty()) {
        // Nothing to open counts as success: no helper starts, and the completion still gets its
        // call.
        complete(completion, std::nullopt);
        return;
    }
    runHelper({QStringLiteral("open-default"), argumentFor(url)}, subjectOf({url}), std::move(completion));
}

// One helper run opens the whole list, so all URLs share one time limit, one exit status and one
// completion.
void PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(const QList<QUrl> &urls, PLMWorkspaceCompletion completion)
{
    if (urls.isEmpty()) {
        complete(completion, std::nullopt);
        return;
    }
    runHelper(QStringList{QStringLiteral("open-default")} + nonEmptyArguments(urls), subjectOf(urls),
              std::move(completion));
}

void PLMWorkspaceOpenURLsWithApplicationAsync(const QList<QUrl> &urls, const QString &application,
                                              PLMWorkspaceCompletion completion)
{
    if (urls.isEmpty() || application.isEmpty()) {
        complete(completion, std::nullopt);
        return;
    }
    // The application must come directly after the command word, ahead of the items.
    runHelper(QStringList{QStringLiteral("open-with"), application} + nonEmptyArguments(urls),
              subjectOf(urls, application), std::move(completion));
}

void PLMWorkspaceOpenApplicationAsync(const QString &application, PLMWorkspaceCompletion completion)
{
    if (application.isEmpty()) {
        complete(completion, std::nullopt);
        return;
    }
    // With no URLs the subject holds only the application, which the "not found" message names.
    runHelper({QStringLiteral("launch-app"), application}, subjectOf({}, application), std::move(completion));
}
