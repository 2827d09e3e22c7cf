// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "jobs/remote/PLMRemoteTransferBatch.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMProvider.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class PLMRemoteTransferService;

class PLMJob;

// What a batch needs of its window: showing its job (status task and
// progress window), the one overwrite question and the error display.
class PLMRemoteTransferHost
{
public:
    virtual ~PLMRemoteTransferHost() = default;
    // Shows and starts the batch's job, titled `title`. The job reports at
    // most 30 times a second, the last report before its end always; a
    // cancel of the job stops the running transfer.
    virtual void showRemoteTransferJob(PLMJob *job, const QString &title) = 0;
    virtual void confirmRemoteOverwriteCount(quint64 count, const QString &action, std::function<void(bool)> answer)
        = 0;
    virtual void showRemoteTransferError(const PLMErrorValue &error) = 0;
};

struct PLMRemoteTransferResult {
    QList<QUrl> created;             // in the order made: folders and files
    quint64 skippedSpecialFiles = 0; // FIFOs, sockets and devices an upload left out
    // A download's remote originals whose copies arrived: the files, and the
    // folders made for them (each before what is in it).
    QList<QUrl> arrivedFiles;
    QList<QUrl> arrivedFolders;
};
// Main thread; cancellation comes as the -999 error, which callers never show.
// A folder copy or move whose listings left entries out: everything else
// arrived, the message says how many and where.
inline constexpr qint64 PLMRemoteTransferLeftOutError = 604;

using PLMRemoteTransferCompletion = std::function<void(const PLMRemoteTransferResult &result, PLMOptionalError error)>;

// Download and upload batches between local folders and a connection. One
// batch is one job, with its status task and progress window; remote steps (listings,
// folder creations, files, deletions) run strictly one after another, and
// local file-system work runs on a serial queue of the batch's own, never on
// the GUI thread. Main thread only.
class PLMRemoteTransfers final : public QObject
{
    Q_OBJECT

public:
    PLMRemoteTransfers(PLMRemoteTransferHost &host, PLMRemoteTransferService &service, QObject *parent = nullptr);
    ~PLMRemoteTransfers() override;

    // Remote items (files or folders, recursively) into a local folder.
    // `listed` gives the panes' items of the sources (name and kind); without
    // one a URL ending in "/" is a folder. Names from the server become single
    // safe components; two entries for one local path stop the plan before
    // anything is written. Files land under a hidden ".plm-<UUID>.part" name
    // and take their place only when whole, replacing only after the
    // question. A move deletes each original file once its copy took its
    // place, and then each folder that is left empty, deepest first: what
    // did not arrive (hidden from the listings, failed, or new) stays.
    void downloadToLocalFolder(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed, const QUrl &folder,
                               bool move, PLMRemoteTransferCompletion completion);
    // The same with a folder of its own for each source (`folders` in the
    // order of `sources`), so that same-named items never meet; no move.
    void downloadToSeparateFolders(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed,
                                   const QList<QUrl> &folders, PLMRemoteTransferCompletion completion);
    // The local name a source gets: its listed name, else its URL's last
    // component, else "remote-item", made one safe component.
    static QString localNameForSource(const QUrl &url, const PLMItemRef &item);
    // Local items into a connection folder; `verb` is "Copying", "Moving" or
    // another progressive verb. Nothing local is removed here.
    void uploadToConnectionFolder(const QList<QUrl> &localURLs, const QUrl &remoteFolder, const QString &verb,
                                  PLMRemoteTransferCompletion completion);

    // One local file to `remoteURL` with a status task and progress window
    // of its own ("Upload <UUID>"), titled `title` ("Uploading file" when
    // empty); for files made elsewhere and put in place on the server, such
    // as a new file. Without `allowOverwrite` an existing remote item ends
    // with the provider's error. The task ends "Transfer complete",
    // "Transfer cancelled" (the completion then gets -999) or "Transfer
    // failed".
    void uploadFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite, const QString &title,
                    std::function<void(PLMOptionalError)> completion);

    // Deletes the originals a download brought (its result's arrived items):
    // the files, then each folder only when nothing is left in it, deepest
    // first. What did not arrive stays, and a folder holding it too.
    void removeArrivedOriginals(const PLMRemoteTransferResult &downloaded, PLMErrorCompletion completion);

    // Planning gives up this many folders deep: a link loop on the server.
    static constexpr int kMaximumPlanDepth = 64;

private:
    struct Batch;
    struct Download;
    struct Upload;

    void update(const std::shared_ptr<Batch> &batch, const QString &currentItem, quint64 currentBytes,
                quint64 currentTotal, double fileProgress, bool active);
    void flush(const std::shared_ptr<Batch> &batch);
    void begin(const std::shared_ptr<Batch> &batch, const QString &type);
    void finish(const std::shared_ptr<Batch> &batch, const QString &title);
    void attachCancel(const std::shared_ptr<Batch> &batch, std::function<void()> cancel);
    void complete(const std::shared_ptr<Batch> &batch, const PLMRemoteTransferResult &result, PLMOptionalError error);
    bool isCancelled(const std::shared_ptr<Batch> &batch) const;
    void startFile(const std::shared_ptr<Batch> &batch, const QString &currentItem, quint64 knownSize,
                   quint64 firstTotal);
    std::function<void(double, qint64, qint64)> fileProgress(const std::shared_ptr<Batch> &batch,
                                                             const QString &currentItem);
    void fileArrived(const std::shared_ptr<Batch> &batch, const QString &currentItem, quint64 fallbackSize);

    void download(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed, const QList<QUrl> &folders,
                  bool move, PLMRemoteTransferCompletion completion);
    void planSources(const std::shared_ptr<Download> &job);
    void planItems(const std::shared_ptr<Download> &job);
    void plannedAll(const std::shared_ptr<Download> &job, PLMOptionalError error);
    void downloadNext(const std::shared_ptr<Download> &job);
    void deleteArrivedOriginal(const std::shared_ptr<Download> &job, const PLMConnectionDownloadEntry &entry);
    void deleteEmptyFolders(QList<QUrl> folders, PLMErrorCompletion completion);
    void endDownload(const std::shared_ptr<Download> &job, PLMOptionalError error);

    void countNext(const std::shared_ptr<Upload> &job);
    void uploadNext(const std::shared_ptr<Upload> &job);
    void endUpload(const std::shared_ptr<Upload> &job, PLMOptionalError error);

    PLMRemoteTransferHost &m_host;
    PLMRemoteTransferService &m_service;
    PLMLifetime m_lifetime; // last: guards the completions that come back
};
