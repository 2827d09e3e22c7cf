// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"
#include "core/PLMItem.h"
#include "platform/PLMErrorValue.h"
#include "providers/PLMProvider.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class PLMConnectionProvider;
class PLMJob;

// What the remote edit registry (PLMRemoteEditRegistry.h) needs from outside,
// each behind a small interface so that tests drive it with a manual clock
// and a recording remote side.

// One-shot timers on the main thread, and the time of day.
class PLMRemoteEditClock
{
public:
    using TimerID = quint64;
    virtual ~PLMRemoteEditClock() = default;
    // Runs `fire` once on the main thread after `delay` unless cancelled
    // first. Never 0.
    virtual TimerID startTimer(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancelTimer(TimerID id) = 0;
    virtual QDateTime now() const = 0;
};

// The clock of the event loop (QTimer).
std::unique_ptr<PLMRemoteEditClock> PLMMakeEventLoopClock();

// Where edits go back to. Completions come on the main thread, never before
// the call returns.
class PLMRemoteEditRemote
{
public:
    virtual ~PLMRemoteEditRemote() = default;
    // The children of a connection folder, hidden items included.
    virtual void listURL(const QUrl &folderURL, PLMListCompletion completion) = 0;
    // Asks the server for the one item's modification time and size where
    // the protocol can (FTP MDTM and SIZE, SFTP stat): the completion gets
    // the item as far as known (null when there is no such item) or why it
    // could not be asked. False, with nothing called, where it cannot: the
    // item is then found in its folder's listing.
    virtual bool statURL(const QUrl &url, std::function<void(PLMItemRef item, PLMOptionalError error)> completion)
    {
        (void)url;
        (void)completion;
        return false;
    }
    // Uploads `fileURL` over `remoteURL` (overwriting). The handle cancels it;
    // null after a refusal, whose completion has then run.
    virtual PLMConnectionTransferRef uploadFileURL(const QUrl &fileURL, const QUrl &remoteURL,
                                                   PLMTransferProgress progress, PLMErrorCompletion completion)
        = 0;
    // Puts `fileURL` into its archive in place of the entry.
    virtual void replaceArchiveEntryURL(const QUrl &entryURL, const QUrl &fileURL, PLMErrorCompletion completion) = 0;
};

// The saved connections' provider (`connections`, else one with the system's
// trust) and the archive provider, whose replacement runs on a worker.
std::unique_ptr<PLMRemoteEditRemote> PLMMakeProviderRemote(std::unique_ptr<PLMConnectionProvider> connections = {});

// The window a session reports to. Main thread only.
class PLMRemoteEditHost
{
public:
    virtual ~PLMRemoteEditHost() = default;
    // A status line message with the flash.
    virtual void showRemoteEditStatus(const QString &message) = 0;
    virtual void showRemoteEditError(const PLMErrorValue &error) = 0;
    // "Remote file changed" (`unchecked` empty), or that the remote file
    // could not be checked, saying why: true for Upload Anyway.
    virtual void confirmRemoteEditConflict(const QString &remoteName, const QString &unchecked,
                                           std::function<void(bool uploadAnyway)> answer)
        = 0;
    // Shows and starts an upload's job, titled `title`: a status task with a
    // foreground window, whose Cancel stops the upload.
    virtual void showRemoteEditUpload(PLMJob *job, const QString &title) = 0;
    // Follows and starts the job of an archive entry's replacement: it shows
    // no task, and its end tells every pane the entry's folder.
    virtual void followRemoteEditJob(PLMJob *job) = 0;
};
