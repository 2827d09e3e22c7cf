// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

enum class PLMCopyMoveOperation;
class PLMDeviceProvider;
class PLMDeviceTransferJob;
class PLMStagingChain;

// The copy's carriers that the local engine cannot be: device transfers (by
// the window's own device provider) and the staging of archive, device and
// connection items into managed temporaries through the one staging chain.
// They make the jobs and stage; whoever shows the jobs starts them, and
// staged copies go when the step they were made for has ended. Main thread;
// completions come on the main thread and not after this is gone.
class PLMCopyCarriers
{
public:
    using URLsCompletion = std::function<void(const QList<QUrl> &urls, const std::optional<PLMErrorValue> &error)>;
    // Local files and what removes them once they have been placed; no files
    // when nothing was staged (`Failed` heard of an error first).
    using LocalSend = std::function<void(const QList<QUrl> &local, std::function<void()> cleanUp)>;
    using Failed = std::function<void(const PLMErrorValue &error)>;

    // `chain` outlives this.
    PLMCopyCarriers(PLMStagingChain &chain, std::unique_ptr<PLMDeviceProvider> deviceProvider);
    ~PLMCopyCarriers();

    PLMDeviceProvider &deviceProvider() const { return *m_deviceProvider; }

    // Device items into a local folder (`download`) or local files onto a
    // device folder, as a job to be started by whoever shows it.
    PLMDeviceTransferJob *deviceTransfer(const QList<QUrl> &urls, const QUrl &folder, bool download,
                                         PLMCopyMoveOperation operation) const;
    // `ended` gets the created URLs of `job`, or after a cancel none and
    // "Transfer cancelled." (-999). Called after the job was handed to its
    // tracker, so that what `ended` shows comes last.
    static void whenDeviceTransferEnds(PLMDeviceTransferJob *job, URLsCompletion ended);
    // What a device transfer that no window can show ends with.
    static PLMErrorValue transferCancelledError();

    // The same list with each device item replaced by a staged local copy,
    // which the caller hands to PLMCleanupManagedTemporaryURLs when done.
    // After a cancel: no URLs and no error.
    void resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion);
    // A staging answer passed on: an error to `failed`, then no files to
    // `send`; no files (a cancel or a declined question) to `send` alone;
    // else the files and what removes them.
    static URLsCompletion sendStaged(LocalSend send, Failed failed);
    // Every virtual item staged, then sent on; `failed` first hears of an
    // error. `send` runs once, unless this is gone first.
    void stageVirtualItemsThenSend(const QList<QUrl> &urls, const QString &action, LocalSend send, Failed failed);
    // The sources of an addition to an archive as local files: archive
    // entries among them are staged, local files pass. `send` gets them,
    // the entries a move deletes once the archive holds their copies, and
    // what removes the staged copies; no files after an error (`failed`
    // heard of it) or a cancel.
    using AdditionSend = std::function<void(const QList<QUrl> &local, const QList<QUrl> &entriesToDelete,
                                            std::function<void()> cleanUp)>;
    void stageForArchiveAddition(const QList<QUrl> &sources, PLMCopyMoveOperation operation, AdditionSend send,
                                 Failed failed);

private:
    PLMStagingChain &m_chain;
    std::unique_ptr<PLMDeviceProvider> m_deviceProvider;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
