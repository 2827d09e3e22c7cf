// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "providers/PLMAdministratorConfirmation.h"
#include "providers/PLMElevationRunner.h"

#include <QUrl>

#include <functional>
#include <memory>

// One local file operation with administrator rights, offered when it failed
// for lack of permission: the user confirms in the window's question, then
// the operation's own program runs through the elevation runner with a fixed
// argument vector ("--" before the path, never a shell), so every path reaches
// it as one argument whatever it holds.
//
// The four operations are called on the main thread; each completion runs
// exactly once on the main thread: no error after success, PLMError 1902
// ("Administrator operation cancelled.") when the user declined (nothing ran),
// PLMError 1901 when the command could not run, failed, or the system's
// authentication was dismissed or refused, with the message the program or
// pkexec gave. Nothing here reloads panes or posts removal notices.
//
// `confirmation` stands for the window to ask on; null uses the default one
// (the application's free-standing alert), and with none set the operation is
// declined.

// The agent sessions use 1901 and 1902 too (PLMCodexDatabaseError,
// PLMCodexTranscriptOpenError): no caller tells errors apart by these numbers
// alone.
enum PLMPrivilegedFileOpsErrorCode : qint64 {
    PLMPrivilegedOperationFailedError = 1901,
    PLMPrivilegedOperationCancelledError = 1902,
};

class PLMPrivilegedFileOps
{
public:
    using Completion = std::function<void(PLMOptionalError error)>;

    // Cocoa 257, 513 and 768, POSIX 13 and 1; the error itself only, not its
    // underlying error. Any thread.
    static bool isPermissionError(const PLMErrorValue *error);
    static bool isPermissionError(const PLMOptionalError &error)
    {
        return isPermissionError(error ? &*error : nullptr);
    }

    static void createDirectoryAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                     Completion completion);
    static void createEmptyFileAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                     Completion completion);
    static void removeItemAtURL(const QUrl &url, PLMAdministratorConfirmation *confirmation, Completion completion);
    // Only the low twelve bits (permissions, set-id and sticky) are used.
    static void setPOSIXPermissions(quint16 permissions, const QUrl &url, PLMAdministratorConfirmation *confirmation,
                                    Completion completion);

    // The shared step: confirm `description` (the path of `url` decides the
    // note on system folders), then run `command`.
    static void runCommand(const QStringList &command, const QString &description, const QUrl &url,
                           PLMAdministratorConfirmation *confirmation, Completion completion);

    // The note added for paths that belong to the operating system, or "".
    static QString protectionNote(const QString &path);

    // Non-owning; the application's object outlives every operation.
    static void setDefaultConfirmation(PLMAdministratorConfirmation *confirmation);
    // Null restores pkexec.
    static void setElevationRunner(std::shared_ptr<PLMElevationRunner> runner);
};
