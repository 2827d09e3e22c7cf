// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMPrivilegedFileOps.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <mutex>

namespace {

// Runs a single file command with administrator rights after the user agrees. The public
// operations build an argument list and a description and pass them to runCommand, which checks
// the path, asks for confirmation and hands the command to the elevation runner. Whatever the
// outcome, the answer travels through complete() to the main thread. The default confirmation and
// the runner are shared state behind one mutex, and that lock is not held while the user is asked
// or the command runs.
constexpr char kFailedMessage[] = "The administrator operation was cancelled or failed.";

std::mutex g_mutex;
PLMAdministratorConfirmation *g_defaultConfirmation = nullptr;
std::shared_ptr<PLMElevationRunner> g_runner;

// Creates the pkexec runner on first use, or again after the runner was set to null. The returned
// shared pointer keeps the runner alive during the call even if another one is installed
// meanwhile.
std::shared_ptr<PLMElevationRunner> elevationRunner()
{
    std::lock_guard lock(g_mutex);
    if (!g_runner) {
        g_runner = std::make_shared<PLMPkexecElevationRunner>();
    }
    return g_runner;
}

void complete(const PLMPrivilegedFileOps::Completion &completion, PLMOptionalError error)
{
    if (completion) {
        PLMDispatch::runOnMain([completion, error = std::move(error)] { completion(error); });
    }
}

// The program's (or pkexec's) own words when it gave any.
PLMErrorValue failureOf(const PLMIsolatedProcessResult &result)
{
    // A program that never started has written nothing, so the reason comes from the launch error.
    // In other cases its standard error is used, or the fixed message when that is blank.
    if (result.reason == PLMProcessTerminationReason::NotStarted && !result.timedOut && result.error) {
        return PLMError(PLMPrivilegedOperationFailedError,
                        QStringLiteral("Administrator rights could not be asked for: %1")
                            .arg(result.error->localizedDescription()));
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString message = QString(decoder.decode(result.standardError)).trimmed();
    return PLMError(PLMPrivilegedOperationFailedError, message.isEmpty() ? QLatin1String(kFailedMessage) : message);
}

void runElevated(const QStringList &command, PLMPrivilegedFileOps::Completion completion)
{
    elevationRunner()->run(command, [completion = std::move(completion)](const PLMIsolatedProcessResult &result) {
        // result.error alone decides between success and failure; text on standard error without
        // it is ignored.
        complete(completion, result.error ? PLMOptionalError(failureOf(result)) : std::nullopt);
    });
}

QString pathOf(const QUrl &url)
{
    return PLMCleanLocalPath(url);
}

// The elevated programs get their paths as text: a name that is not UTF-8
// would reach them as another name (its look-alike with U+FFFD).
bool isTextPath(const QUrl &url)
{
    // A stray byte 0xFF decodes to U+FFFD, which encodes to three other bytes, so the two forms
    // differ and the path is refused.
    return QFile::encodeName(PLMCleanLocalPath(url)) == PLMCleanLocalPathBytes(url);
}

} // namespace

bool PLMPrivilegedFileOps::isPermissionError(const PLMErrorValue *error)
{
    if (!error) {
        return false;
    }
    if (error->domain() == QLatin1String(PLMCocoaErrorDomain)) {
        return error->code() == PLMFileReadNoPermissionError || error->code() == PLMFileWriteNoPermissionError
            || error->code() == PLMFileManagerUnmountUnknownError;
    }
    if (error->domain() == QLatin1String(PLMPOSIXErrorDomain)) {
        return error->code() == EACCES || error->code() == EPERM;
    }
    return false;
}

QString PLMPrivilegedFileOps::protectionNote(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // The added slash keeps "/bin" from matching "/binary".
    auto isAtOrBelow
        = [&](const QString &folder) { return clean == folder || clean.startsWith(folder + QLatin1Char('/')); };
    const bool system = isAtOrBelow(QStringLiteral("/bin")) || isAtOrBelow(QStringLiteral("/sbin"))
        || isAtOrBelow(QStringLiteral("/lib")) || isAtOrBelow(QStringLiteral("/lib64"))
        || isAtOrBelow(QStringLiteral("/boot"))
        || (clean.startsWith(QLatin1String("/usr/")) && !isAtOrBelow(QStringLiteral("/usr/local")));
    return system ? QStringLiteral("\n\nThis path belongs to the operating system; changing it, even as "
                                   "administrator, may be refused or leave the system unusable.")
                  : QString();
}

// Checks run from cheapest to last: an unusable name is refused before the user is asked anything,
// and nothing is elevated until the answer is yes.
void PLMPrivilegedFileOps::runCommand(const QStringList &command, const QString &description, const QUrl &url,
                                      PLMAdministratorConfirmation *confirmation, Completion completion)
{
    if (!isTextPath(url)) {
        complete(completion,
                 PLMError(PLMPrivilegedOperationFailedError,
                          QStringLiteral("“%1” can’t be changed as administrator because its name is "
                                         "not valid UTF-8 text.")
                              .arg(QFileInfo(pathOf(url)).fileName())));
        return;
    }
    // The pointer is copied inside this block so that the lock is released before confirm() runs.
    if (!confirmation) {
        std::lock_guard lock(g_mutex);
        confirmation = g_defaultConfirmation;
    }
    const auto declined = [completion] {
        complete(completion,
                 PLMError(PLMPrivilegedOperationCancelledError, QStringLiteral("Administrator operation cancelled.")));
    };
    if (!confirmation) {
        declined();
        return;
    }
    PLMAdministratorConfirmationRequest request;
    request.messageText = QStringLiteral("Administrator privileges required");
    request.informativeText
        = QStringLiteral("%1\n\nPelmar will ask the system to run only this operation as administrator.%2")
              .arg(description, protectionNote(pathOf(url)));
    request.buttonTitles = {QStringLiteral("Continue"), QStringLiteral("Cancel")};
    confirmation->confirm(request, [command, declined, completion](bool confirmed) {
        if (!confirmed) {
            declined();
            return;
        }
        runElevated(command, completion);
    });
}

void PLMPrivilegedFileOps::createDirectoryAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                                Completion completion)
{
    // Without -p, mkdir fails when the folder exists or its parent is missing.
    runCommand({QStringLiteral("/bin/mkdir"), QStringLiteral("--"), pathOf(url)},
               QStringLiteral("Create folder:\n") + pathOf(url), url, confirmation, std::move(completion));
}

void PLMPrivilegedFileOps::createEmptyFileAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                                Completion completion)
{
    // If the file already exists, touch keeps its content, updates its times and reports success.
    runCommand({QStringLiteral("/usr/bin/touch"), QStringLiteral("--"), pathOf(url)},
               QStringLiteral("Create file:\n") + pathOf(url), url, confirmation, std::move(completion));
}

void PLMPrivilegedFileOps::removeItemAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                           Completion completion)
{
    // Removes a folder with everything in it; because of -f, a path that is already gone counts as
    // success.
    runCommand({QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--"), pathOf(url)},
               QStringLiteral("Delete permanently:\n") + pathOf(url), url, confirmation, std::move(completion));
}

void PLMPrivilegedFileOps::setPOSIXPermissions(quint16 permissions, const QUrl &url,
                                               PLMAdministratorConfirmation *confirmation, Completion completion)
{
    // chmod expects octal text: 0100644 is masked to 0644 and written as "0644", padded to four
    // digits.
    const QString mode = QStringLiteral("%1").arg(permissions & 07777, 4, 8, QLatin1Char('0'));
    runCommand({QStringLiteral("/bin/chmod"), mode, QStringLiteral("--"), pathOf(url)},
               QStringLiteral("Change permissions for:\n") + pathOf(url), url, confirmation, std::move(completion));
}

void PLMPrivilegedFileOps::setDefaultConfirmation(PLMAdministratorConfirmation *confirmation)
{
    std::lock_guard lock(g_mutex);
    g_defaultConfirmation = confirmation;
}

void PLMPrivilegedFileOps::setElevationRunner(std::shared_ptr<PLMElevationRunner> runner)
{
    std::lock_guard lock(g_mutex);
    g_runner = std::move(runner);
}
