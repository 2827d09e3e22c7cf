// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

enum class PLMCopyMoveOperation;
class PLMCopyCarriers;
class PLMDeviceProvider;
class PLMWindowJobs;
class PLMWindowHost;
class PLMPane;
class PLMStagingChain;

// The window's side of copies and moves that the local engine cannot do
// alone: out of and into archives and between devices and local folders. The
// jobs and the staging are PLMCopyCarriers'; here they are started in the
// window's tracker (each one status task whose Cancel stops the work between
// items and takes back what it had made) and their ends shown: messages,
// highlights, the selection near moved items and the change notice.
//
// Archive work blocks on the archive file, so it runs on a serial queue of
// its own per operation; device work runs on the provider's queue. Every
// completion comes back on the main thread and does nothing once the window
// is gone. Main thread only.
class PLMMainWindowVirtualTransfers final : public QObject
{
    Q_OBJECT

public:
    using URLsCompletion = std::function<void(const QList<QUrl> &urls, const std::optional<PLMErrorValue> &error)>;

    // `chain` outlives this.
    PLMMainWindowVirtualTransfers(const PLMWindowHost &window, PLMStagingChain &chain,
                                  std::unique_ptr<PLMDeviceProvider> deviceProvider, QObject *parent = nullptr);
    ~PLMMainWindowVirtualTransfers() override;

    PLMDeviceProvider &deviceProvider() const;
    // Shows the jobs started here (archive additions); outlives this.
    void setJobTracker(PLMWindowJobs *tracker) { m_tracker = tracker; }

    // Archive entries (of one archive) into a local folder: copied under
    // their own or the next free names; a move then deletes the entries.
    void extractArchiveEntries(const QList<QUrl> &entries, const QUrl &folder, PLMCopyMoveOperation operation,
                               PLMPane *sourcePane);
    // Local files into an archive folder. Same-name entries are counted
    // first and replaced only after the overwrite question.
    // Archive entries among the sources are staged first; a move deletes
    // them once the target archive holds them.
    void addToArchive(const QList<QUrl> &sources, const QUrl &archiveFolder, PLMCopyMoveOperation operation,
                      PLMPane *sourcePane, std::function<void()> finished = {});
    // A paste's addition of local files: the same road in the paste's words
    // (its question, a task named after the archive that starts once the
    // question is answered, "Archive paste complete"); a count that fails
    // asks about nothing. `ended` tells whether the archive took the files.
    void pasteIntoArchive(const QList<QUrl> &files, const QUrl &archiveFolder, PLMCopyMoveOperation operation,
                          std::function<void(bool added)> ended);

    // Device items into a local folder, and local files onto a device; the
    // completion gets the created URLs, or the error ("Transfer cancelled."
    // with -999 after Cancel).
    void downloadDeviceURLsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                                         URLsCompletion completion);
    void uploadLocalURLsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder, PLMCopyMoveOperation operation,
                                 URLsCompletion completion);
    // The same list with each device item replaced by a staged local copy,
    // which the caller hands to PLMCleanupManagedTemporaryURLs when done.
    // After Cancel: no URLs and no error.
    void resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion);
    // Every virtual item staged (the chain), then sent on by the target's
    // kind through `send`; the staged copies go when that path ends. `send`
    // runs once, with no items when nothing was staged (an error was shown,
    // a cancel or a declined question), unless this is gone first.
    using LocalSend = std::function<void(const QList<QUrl> &local, std::function<void()> finished)>;
    void stageVirtualItemsThenSend(const QList<QUrl> &urls, const QString &action, LocalSend send);

    // The copy and move routes with device sources or a device target, and
    // their messages, highlights and reloads.
    void copyDeviceItemsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder, PLMCopyMoveOperation operation,
                                      PLMPane *sourcePane);
    void copyLocalItemsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder, PLMCopyMoveOperation operation,
                                PLMPane *sourcePane, std::function<void()> finished = {});

Q_SIGNALS:
    void errorOccurred(const PLMErrorValue &error);
    void statusMessageRequested(const QString &message);

private:
    // The addition as a job the window's tracker shows; `ended` tells
    // whether the archive took the files.
    void startArchiveAddition(const QList<QUrl> &localURLs, const QList<QUrl> &entriesToDelete,
                              const QUrl &archiveFolder, PLMCopyMoveOperation operation, bool paste,
                              PLMPane *sourcePane, std::function<void(bool added)> ended);
    // A device download or upload as a job the window's tracker shows; the
    // completion gets the created URLs, or after Cancel none and the
    // cancellation error.
    void startDeviceTransfer(const QList<QUrl> &urls, const QUrl &folder, bool download, PLMCopyMoveOperation operation,
                             URLsCompletion completion);
    void flashCreated(const QList<QUrl> &urls);

    const PLMWindowHost &m_window;
    // What is not windows or showing: the jobs, the staging, the provider.
    std::unique_ptr<PLMCopyCarriers> m_carriers;
    PLMWindowJobs *m_tracker = nullptr;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
