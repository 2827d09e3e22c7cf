// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PLMDrivenJob;
class PLMFileDownloading;
class PLMJob;

// Staging: actions that need real local files (open, view, preview, copy
// between two locations that cannot talk to each other) get items of
// devices, remote connections and archives as copies in the staging root
// (PLMManagedTemporaryRoots.h). The chain stages device items, then remote
// files, then archive entries, and answers with the URLs in their input
// order, every local URL passed through unchanged. When a stage fails, is
// cancelled or declined, what earlier stages made is removed.
//
// An answer is (URLs, error): URLs without an error on success; (empty, none)
// for a cancelled or declined staging, which is never shown; (empty, error)
// for a failure. The caller owns staged copies and hands them back to
// PLMCleanupManagedTemporaryURLs when its action ends.
//
// Staged copies lose their execute bits, and every staged path is checked to
// lie inside its staging folder.
//
// Main thread only; completions come on the main thread, never before the
// call returns unless nothing had to be staged.

using PLMStagingCompletion = std::function<void(QList<QUrl> urls, PLMOptionalError error)>;

// What the chain needs of its window.
class PLMStagingHost
{
public:
    virtual ~PLMStagingHost() = default;

    // Shows and starts the job of one stage: a status task with its
    // foreground progress window, titled `title` and showing `detail` first.
    // Its Cancel (the window's, the task list's) cancels the job.
    virtual void showStagingJob(PLMJob *job, const QString &title, const QString &detail) = 0;
    virtual void showStagingStatus(const QString &message) = 0;

    // Questions, answered on the main thread.
    virtual void confirmTemporaryRemoteDownload(const QString &action, std::function<void(bool proceed)> answer) = 0;
    // True when a password was stored for the archive.
    virtual void promptForArchivePassword(const QUrl &archiveFileURL, std::function<void(bool stored)> answer) = 0;

    // Remote files: where connection items are downloaded from.
    virtual PLMFileDownloading &connectionDownloads() = 0;
    // Device items into a local folder (never moving them); the local URLs
    // in the order of `urls`. `isCancelled` may be asked on any thread.
    virtual void downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &localFolder, std::function<bool()> isCancelled,
                                    std::function<void(QList<QUrl> urls, PLMOptionalError error)> completion)
        = 0;
    // The sizes of listed items, where known: an item larger than the
    // staging root holds fails before anything is staged.
    virtual QHash<QUrl, quint64> stagingSizesForURLs(const QList<QUrl> &) const { return {}; }
};

// The progress a download shows: the fraction (capped at 1) when it is 0 or
// more; else 0.03 while either count is below 1; else completed / total,
// capped at 1. Negative counts count as 0.
double PLMStagingDownloadProgress(double fraction, qint64 completedBytes, qint64 totalBytes);

// Whether an archive error asks for a password: code 1717 of the archive
// provider, else (foreign errors) its words.
bool PLMArchiveErrorLooksPasswordRelated(const PLMErrorValue &error);

// Codes of PLMErrorDomain.
inline constexpr qint64 PLMArchivePasswordRequiredError = 1716;
inline constexpr qint64 PLMDeviceStagingIncompleteError = 1831;

class PLMStagingChain
{
public:
    // `host` outlives the chain.
    explicit PLMStagingChain(PLMStagingHost &host);
    ~PLMStagingChain();

    // The whole chain. `action` ("open", "view") is shown in the remote
    // download question.
    void resolveVirtualURLsToTemporaryFiles(const QList<QUrl> &urls, const QString &action,
                                            PLMStagingCompletion completion);
    // The stages alone; each passes other URLs through in their order.
    void resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, PLMStagingCompletion completion);
    void resolveConnectionURLsToTemporaryFiles(const QList<QUrl> &urls, const QString &action,
                                               PLMStagingCompletion completion);
    void resolveArchiveEntryURLsToTemporaryFiles(const QList<QUrl> &urls, PLMStagingCompletion completion);

private:
    struct Download;
    void checkSpace(const QList<QUrl> &urls, std::function<void(PLMOptionalError)> next);
    void downloadNext(std::shared_ptr<Download> download);
    void runArchiveWorker(const QList<QUrl> &urls, PLMDrivenJob *stage, bool allowPasswordPrompt,
                          PLMStagingCompletion completion);
    void seal(QList<QUrl> urls, PLMStagingCompletion completion);
    // A stage's job, shown by the host.
    PLMDrivenJob *beginStage(const QString &type, const QString &title, const QString &detail);

    PLMStagingHost &m_host;
    PLMLifetime m_lifetime; // last: guards answers from workers and providers
};
