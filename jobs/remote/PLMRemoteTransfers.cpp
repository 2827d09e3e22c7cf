// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/remote/PLMRemoteTransfers.h"

#include "core/PLMErrors.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMSafeName.h"
#include "providers/PLMListingOmissions.h"

#include <QPointer>
#include <QSet>
#include <QUuid>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries planned before the GUI thread gets its events again.
constexpr int kPlanSlice = 500;

// Empty sections are skipped, so a trailing slash does not matter: "/pub/docs/" gives "docs". The
// root path "/" gives an empty string, which localNameForSource replaces.
QString lastComponent(const QUrl &url)
{
    return url.path().section(u'/', -1, -1, QString::SectionSkipEmpty);
}

PLMItemRef itemNamed(const QString &name, const PLMItemList &items)
{
    for (const PLMItemRef &item : items) {
        if (item && item->kind != PLMItemKindParent && item->name == name) {
            return item;
        }
    }
    return nullptr;
}

// The key under which countNext keeps a folder's listing: "/pub/docs/" and "/pub/docs" on one
// server get the same key.
QString folderKey(const QUrl &url)
{
    return url.adjusted(QUrl::StripTrailingSlash).toString(QUrl::FullyEncoded);
}

bool isCancellationError(const PLMOptionalError &error)
{
    return error && PLMErrorIsCancellation(*error);
}

// A failure of one file of a batch names the file and its folder: the
// server's words alone do not say which of many it was.
PLMErrorValue itemFailure(const PLMErrorValue &error, const QString &name, const QUrl &remote)
{
    // A cancellation passes through untouched, so that endDownload still recognises it and does
    // not show it as a failure.
    if (PLMErrorIsCancellation(error)) {
        return error;
    }
    const QString path = remote.path(QUrl::FullyDecoded);
    // The path without its last part: "/pub/docs/a.txt" gives "pub/docs" and, with the slash put
    // back, "/pub/docs". For "/a.txt" nothing is left and the folder reads "/".
    QString folder = path.section(u'/', 0, -2, QString::SectionSkipEmpty);
    folder.prepend(u'/');
    PLMErrorValue named(
        error.domain(), error.code(),
        QStringLiteral("“%1” in “%2” could not be downloaded: %3").arg(name, folder, error.localizedDescription()));
    named.setUnderlyingError(error);
    return named;
}

// Where a file of a download is written until it is whole.
QByteArray partPathBeside(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    // The partial file lies in the target's own folder because rename() does not work across file
    // systems. For "/home/a.txt" the result is "/home/.plm-", a UUID and ".part"; the fresh UUID
    // gives a name that meets downloadURL's demand for a file that does not exist yet.
    return target.left(slash + 1) + ".plm-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + ".part";
}

// The folder an item of a batch goes into or leaves, recorded as the item
// starts: the batch's job names it however the batch ends.
void recordChangedFolder(PLMJob *job, const QUrl &folder)
{
    if (job != nullptr && !folder.isEmpty()) {
        job->addChangedFolders({folder});
    }
}

} // namespace

// What downloads, uploads and the single-file upload share. A batch lives in a shared_ptr that its
// pending callbacks hold, each step handing it to the next. Its life runs from begin through the
// updates to finish and complete; the counts and totals in the record feed the progress shown on
// the way.
struct PLMRemoteTransfers::Batch {
    // The last update asked for; what it shows is worked out only when the
    // throttle lets it through, not at every file.
    struct Waiting {
        QString currentItem;
        quint64 currentBytes = 0;
        quint64 currentTotal = 0;
        double fileProgress = 0;
        bool active = false;
    };
    PLMRemoteTransferBatch record;
    std::optional<Waiting> waiting;
    std::unique_ptr<PLMThrottle> throttle = std::make_unique<PLMThrottle>(30);
    PLMRemoteFileProgress file;
    // Serial, so local work runs in the order it was queued. downloadNext and endDownload rely on
    // that: a block queued last runs only after the renames and removals before it.
    PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.remote-transfer"));
    PLMRemoteTransferCompletion completion;
    // Set by finish. The functions that end a batch test it first, so that the first end wins and
    // later ones do nothing.
    bool ended = false;
    // Its status task, progress window and Cancel; gone after its end.
    QPointer<PLMDrivenJob> job;
    std::function<bool()> cancelled;
};

// A download has two phases. Planning walks the sources and their folders over the connection and
// turns them into the flat list of entries; then downloadNext works through that list one entry at
// a time. A folder is entered in the list before anything inside it, so it is made locally before
// its files arrive.
struct PLMRemoteTransfers::Download : Batch {
    // A listed folder whose items are being planned: index is the next item to look at, local the
    // folder its items go into. The frames form a stack, so nested folders need no recursive
    // calls.
    struct Frame {
        PLMItemList items;
        qsizetype index = 0;
        QUrl local;
        int depth = 0;
    };
    QList<QUrl> sources;
    // Items the caller already knows, by URL. A source missing here is planned from its URL alone,
    // with size 0, and counts as a folder when its path ends with a slash.
    QHash<QUrl, PLMItemRef> listed;
    QList<QUrl> folders; // one per source
    bool move = false;
    // False until the host's overwrite question is answered with yes; that one answer then holds
    // for the whole batch.
    bool allowOverwrite = false;
    QList<PLMConnectionDownloadEntry> entries;
    QSet<QByteArray> localPaths;
    QList<Frame> frames;
    // The next source to plan; index below is the next entry to download. Both are advanced before
    // the work on an element starts, so a callback can simply call the loop again.
    qsizetype sourceIndex = 0;
    qsizetype index = 0;
    QList<QUrl> downloaded;
    // The renames queued for the files have all run (none failed).
    bool placedAll = false;
    // The remote originals whose copies arrived.
    QList<QUrl> arrivedFiles;
    // In plan order, parents before their contents; deleteEmptyFolders takes them from the end and
    // depends on this.
    QList<QUrl> arrivedFolders;
    // Folders whose listing left entries out, and what it said.
    QList<QPair<QUrl, PLMListingOmission>> omissions;
};

// An upload walks the scanned local tree twice with the same stack of frames: countNext compares
// it with the remote folders to count conflicts, then uploadNext sends it. The scan is taken on a
// background queue before the first walk.
struct PLMRemoteTransfers::Upload : Batch {
    struct Frame {
        // Points into the batch's own scan, which therefore must not be changed or replaced while
        // frames exist.
        const QList<PLMLocalUploadNode> *nodes = nullptr;
        qsizetype index = 0;
        QUrl remoteFolder;
    };
    QList<QUrl> localURLs;
    QUrl remoteFolder;
    QString action;
    bool allowOverwrite = false;
    PLMLocalUploadScan scan;
    QList<Frame> frames;
    QHash<QString, PLMItemList> listings; // lives for one conflict count
    quint64 conflicts = 0;
    QList<QUrl> uploaded;
};

PLMRemoteTransfers::PLMRemoteTransfers(PLMRemoteTransferHost &host, PLMRemoteTransferService &service, QObject *parent)
    : QObject(parent), m_host(host), m_service(service)
{
}

PLMRemoteTransfers::~PLMRemoteTransfers() = default;

bool PLMRemoteTransfers::isCancelled(const std::shared_ptr<Batch> &batch) const
{
    return batch->cancelled && batch->cancelled();
}

// Must come before the first update or attachCancel: it creates the job through which progress is
// shown and cancelling is noticed, and passes it to the host.
void PLMRemoteTransfers::begin(const std::shared_ptr<Batch> &batch, const QString &type)
{
    // Goes with these transfers when the batch never ends.
    auto *job = new PLMDrivenJob(type, batch->record.title, this);
    connect(job, &PLMJob::finished, job, &QObject::deleteLater);
    batch->record.identifier = job->identifier();
    batch->job = job;
    batch->cancelled = job->isCancelledCheck();
    m_host.showRemoteTransferJob(job, batch->record.title);
}

void PLMRemoteTransfers::attachCancel(const std::shared_ptr<Batch> &batch, std::function<void()> cancel)
{
    if (batch->job && !batch->ended) {
        batch->job->setCancelHandler(std::move(cancel));
    }
}

void PLMRemoteTransfers::update(const std::shared_ptr<Batch> &batch, const QString &currentItem, quint64 currentBytes,
                                quint64 currentTotal, double fileProgress, bool active)
{
    if (batch->ended || isCancelled(batch)) {
        return;
    }
    // Read before the new values replace the old. While an update is waiting and the throttle is
    // pending, newer values just take its place: three quick updates lead to one flush, which
    // shows the third.
    const bool scheduled = batch->waiting.has_value();
    batch->waiting = Batch::Waiting{currentItem, currentBytes, currentTotal, fileProgress, active};
    if (!scheduled || !batch->throttle->isPending()) {
        batch->throttle->schedule(m_lifetime.guard([this, batch] { flush(batch); }));
    }
}

void PLMRemoteTransfers::flush(const std::shared_ptr<Batch> &batch)
{
    if (!batch->waiting) {
        return;
    }
    // Taken out before it is shown, so that a stored update is shown once at most.
    const Batch::Waiting waiting = *std::exchange(batch->waiting, std::nullopt);
    if (!batch->ended && !isCancelled(batch)) {
        const PLMRemoteTransferProgress progress
            = PLMComputeRemoteTransferProgress(batch->record, waiting.currentBytes, waiting.currentTotal,
                                               waiting.fileProgress, waiting.active, QDateTime::currentDateTimeUtc());
        if (batch->job) {
            PLMJobProgress shown;
            shown.fraction = progress.progress;
            shown.items = batch->record.completedItems;
            shown.totalItems = batch->record.totalItems;
            shown.bytes = progress.bytesShown;
            shown.totalBytes = progress.byteTotal;
            shown.currentName = waiting.currentItem;
            shown.title = batch->record.title;
            shown.itemLine = PLMRemoteTransferItemLine(batch->record, waiting.active);
            shown.startedAt = batch->record.startedAt;
            batch->job->reportProgress(shown);
        }
    }
}

void PLMRemoteTransfers::finish(const std::shared_ptr<Batch> &batch, const QString &title)
{
    // The order matters: stop the throttle, show the last waiting update, and only then set ended,
    // because flush shows nothing for an ended batch. The job ends last, after its final progress.
    batch->throttle->cancel();
    flush(batch);
    batch->ended = true;
    if (batch->job) {
        batch->job->end(std::nullopt, title);
    }
}

void PLMRemoteTransfers::complete(const std::shared_ptr<Batch> &batch, const PLMRemoteTransferResult &result,
                                  PLMOptionalError error)
{
    // After the task's end has reached the status row, so that what the
    // caller shows next stays there.
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime,
                       [batch, result, error] { batch->completion(result, error); });
}

void PLMRemoteTransfers::startFile(const std::shared_ptr<Batch> &batch, const QString &currentItem, quint64 knownSize,
                                   quint64 firstTotal)
{
    batch->record.activeFile = true;
    batch->file = PLMRemoteFileProgress{0, knownSize};
    update(batch, currentItem, 0, firstTotal, 0, true);
}

std::function<void(double, qint64, qint64)> PLMRemoteTransfers::fileProgress(const std::shared_ptr<Batch> &batch,
                                                                             const QString &currentItem)
{
    return m_lifetime.guard([this, batch, currentItem](double fraction, qint64 completed, qint64 total) {
        const double shown = batch->file.report(fraction, completed, total);
        update(batch, currentItem, batch->file.lastBytes, batch->file.lastTotal, shown, true);
    });
}

void PLMRemoteTransfers::fileArrived(const std::shared_ptr<Batch> &batch, const QString &currentItem,
                                     quint64 fallbackSize)
{
    ++batch->record.completedItems;
    ++batch->record.completedFiles;
    // The file's bytes move into the batch's count here, so the update below carries 0 current
    // bytes instead of naming them a second time. fallbackSize is the size known from the listing
    // or the scan.
    batch->record.completedBytes += batch->file.finishedBytes(fallbackSize);
    update(batch, currentItem, 0, 0, 1.0, false);
}

// MARK: downloads

void PLMRemoteTransfers::downloadToLocalFolder(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed,
                                               const QUrl &folder, bool move, PLMRemoteTransferCompletion completion)
{
    download(sources, listed, QList<QUrl>(sources.size(), folder), move, std::move(completion));
}

void PLMRemoteTransfers::downloadToSeparateFolders(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed,
                                                   const QList<QUrl> &folders, PLMRemoteTransferCompletion completion)
{
    // The originals stay, as move is false. The result names the remote files and folders that
    // arrived, and a caller can pass it to removeArrivedOriginals later.
    download(sources, listed, folders, false, std::move(completion));
}

QString PLMRemoteTransfers::localNameForSource(const QUrl &url, const PLMItemRef &item)
{
    // Three choices in turn: the listed name, the last part of the URL's path, and a fixed name
    // for a URL such as the server's root, whose path has no last part. Whichever is taken still
    // goes through PLMSafeFileName before it is used locally.
    QString name = item && !item->name.isEmpty() ? item->name : lastComponent(url);
    if (name.isEmpty()) {
        name = QStringLiteral("remote-item");
    }
    return PLMSafeFileName(name);
}

void PLMRemoteTransfers::download(const QList<QUrl> &sources, const QHash<QUrl, PLMItemRef> &listed,
                                  const QList<QUrl> &folders, bool move, PLMRemoteTransferCompletion completion)
{
    const QString verb = move ? QStringLiteral("Moving") : QStringLiteral("Copying");
    const QString type = PLMRemoteTransferTypeForOperationName(verb);
    auto job = std::make_shared<Download>();
    job->record.operationName = verb;
    job->record.startedAt = QDateTime::currentDateTimeUtc();
    // Provisional: until plannedAll counts the entries, each source stands for one item and one
    // file.
    job->record.topLevelItems = job->record.totalItems = job->record.totalFiles = quint64(sources.size());
    job->record.discoveryComplete = true;
    job->record.title = PLMRemoteTransferTitle(sources, verb, quint64(sources.size()), true);
    job->sources = sources;
    job->listed = listed;
    job->folders = folders;
    job->move = move;
    job->completion = std::move(completion);
    begin(job, type);
    update(job, QStringLiteral("Discovering files..."), 0, 0, -1, false);
    planSources(job);
}

namespace {

// Adds one plan entry; an error when its local path is taken already.
PLMOptionalError addDownloadEntry(QList<PLMConnectionDownloadEntry> &entries, QSet<QByteArray> &paths,
                                  const QUrl &remote, const QUrl &parentLocal, const QString &listedName,
                                  bool directory, quint64 size, QUrl *local)
{
    // The name is made fit for the local disk before the paths are compared, so names that differ
    // on the server but come out equal are caught too.
    const QString name = PLMSafeFileName(listedName);
    *local = PLMChildFileURL(parentLocal, name.toUtf8(), directory ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
    const QByteArray path = PLMCleanLocalPathBytes(*local);
    // Two sources called "a.txt" from different remote folders, going into one local folder, stop
    // the plan here. Otherwise the second would meet the first one's file at its rename.
    if (paths.contains(path)) {
        return PLMErrorValue(
            QLatin1String(PLMCocoaErrorDomain), PLMFileWriteFileExistsError,
            QStringLiteral("More than one selected item would be named “%1” in the destination.").arg(name));
    }
    paths.insert(path);
    entries.append({remote, *local, directory, directory ? 0 : size});
    return std::nullopt;
}

std::optional<QPair<QUrl, PLMListingOmission>> omissionOf(const QUrl &folder)
{
    const PLMListingOmission omission = PLMListingOmissionFor(folder);
    if (omission.count <= 0) {
        return std::nullopt;
    }
    return QPair<QUrl, PLMListingOmission>(folder, omission);
}

// Everything else arrived, but the copy is not whole: how many entries were
// left out, and of which folders.
PLMErrorValue leftOutError(const QList<QPair<QUrl, PLMListingOmission>> &omissions, bool move)
{
    QStringList lines;
    int count = 0;
    for (const auto &[folder, omission] : omissions) {
        count += omission.count;
        lines.append(PLMListingOmissionText(folder, omission));
    }
    // One entry left out of one folder reads "1 entry of the folder was not copied; everything
    // else was."; one entry from each of two folders gives "2 entries of the folders were not
    // copied". A line for each folder follows.
    const QString head = QStringLiteral("%1 %2 of %3 not %4; everything else was.")
                             .arg(count)
                             .arg(count == 1 ? QStringLiteral("entry") : QStringLiteral("entries"))
                             .arg(count == 1 && omissions.size() == 1 ? QStringLiteral("the folder was")
                                                                      : QStringLiteral("the folders were"))
                             .arg(move ? QStringLiteral("moved") : QStringLiteral("copied"));
    return PLMError(PLMRemoteTransferLeftOutError, head + u'\n' + lines.join(u'\n'));
}

PLMErrorValue planTooDeepError(const QUrl &remote)
{
    return PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), ELOOP,
                         QStringLiteral("“%1” lies more than %2 folders deep; a link on the server may lead in a loop.")
                             .arg(remote.path())
                             .arg(PLMRemoteTransfers::kMaximumPlanDepth));
}

} // namespace

// Plans the sources in order. Plain files are added within the loop; a folder needs a listing, so
// the method returns and goes on through the callback, planItems and, once the folder's tree is
// done, planSources again. The plan is handed to plannedAll when no source is left, or at the
// first error or cancellation.
void PLMRemoteTransfers::planSources(const std::shared_ptr<Download> &job)
{
    while (true) {
        if (isCancelled(job)) {
            plannedAll(job, PLMRemoteTransferCancelledError());
            return;
        }
        if (job->sourceIndex >= job->sources.size()) {
            plannedAll(job, std::nullopt);
            return;
        }
        const qsizetype index = job->sourceIndex++;
        const QUrl url = job->sources.at(index);
        const PLMItemRef item = job->listed.value(url);
        const QString name = localNameForSource(url, item);
        const bool directory = item ? item->isDirectory() : url.path().endsWith(u'/');
        QUrl local;
        if (PLMOptionalError error = addDownloadEntry(job->entries, job->localPaths, url, job->folders.value(index),
                                                      name, directory, item ? item->size : 0, &local)) {
            plannedAll(job, error);
            return;
        }
        if (directory) {
            m_service.listURL(
                url, PLMHiddenItems::Show,
                m_lifetime.guard([this, job, url, local](const PLMItemList &items, PLMOptionalError error) {
                    if (error) {
                        plannedAll(job, error);
                        return;
                    }
                    if (const auto omission = omissionOf(url)) {
                        job->omissions.append(*omission);
                    }
                    // Depth 1 is the source folder's own content. The stack is empty at this
                    // point, as planItems comes back to planSources only after emptying it.
                    job->frames.append({items, 0, local, 1});
                    planItems(job);
                }));
            return;
        }
    }
}

// Walks the listed folders depth first with the frames as its stack. A subfolder's listing is
// pushed on top when it arrives, so its content is planned before the rest of its parent's.
void PLMRemoteTransfers::planItems(const std::shared_ptr<Download> &job)
{
    // A folder of thousands of entries is planned in slices, so that the
    // window keeps drawing between them.
    int sliceLeft = kPlanSlice;
    while (!job->frames.isEmpty()) {
        if (isCancelled(job)) {
            plannedAll(job, PLMRemoteTransferCancelledError());
            return;
        }
        // Each pass takes one from the slice, also a pass that only drops a finished frame. The
        // first 500 passes do work; the 501st brings the counter to -1 and posts the rest to the
        // main queue. A listing that arrives starts with a full slice again.
        if (--sliceLeft < 0) {
            PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this, job] { planItems(job); });
            return;
        }
        Download::Frame &frame = job->frames.last();
        if (frame.index >= frame.items.size()) {
            job->frames.removeLast();
            continue;
        }
        const PLMItemRef item = frame.items.at(frame.index++);
        if (!item || item->kind == PLMItemKindParent) {
            continue;
        }
        const QString name = item->name.isEmpty() ? lastComponent(item->url) : item->name;
        const bool directory = item->isDirectory();
        // An item directly inside a source folder gets depth 2, as its frame has 1. The callback
        // below takes this copy and not frame, a reference that must not be used once the list of
        // frames grows.
        const int depth = frame.depth + 1;
        QUrl local;
        if (PLMOptionalError error = addDownloadEntry(job->entries, job->localPaths, item->url, frame.local, name,
                                                      directory, item->size, &local)) {
            plannedAll(job, error);
            return;
        }
        if (!directory) {
            continue;
        }
        // Tested before the listing is asked for, which is what ends a link loop on the server:
        // each turn of the loop looks like one more folder.
        if (depth > kMaximumPlanDepth) {
            plannedAll(job, planTooDeepError(item->url));
            return;
        }
        m_service.listURL(item->url, PLMHiddenItems::Show,
                          m_lifetime.guard([this, job, folder = item->url, local, depth](const PLMItemList &items,
                                                                                         PLMOptionalError error) {
                              if (error) {
                                  plannedAll(job, error);
                                  return;
                              }
                              if (const auto omission = omissionOf(folder)) {
                                  job->omissions.append(*omission);
                              }
                              job->frames.append({items, 0, local, depth});
                              planItems(job);
                          }));
        return;
    }
    planSources(job);
}

void PLMRemoteTransfers::plannedAll(const std::shared_ptr<Download> &job, PLMOptionalError error)
{
    if (error) {
        endDownload(job, error);
        return;
    }
    PLMRemoteTransferBatch &record = job->record;
    // The provisional counts give way to those of the plan. A folder with two files of 10 and 20
    // bytes gives 2 files, 30 bytes and 3 items, since the folder itself is an item.
    record.totalFiles = 0;
    record.totalBytes = 0;
    for (const PLMConnectionDownloadEntry &entry : job->entries) {
        if (!entry.directory) {
            ++record.totalFiles;
            record.totalBytes += entry.size;
        }
    }
    record.totalItems = job->entries.isEmpty() ? quint64(job->sources.size()) : quint64(job->entries.size());
    record.title = PLMRemoteTransferTitle(job->sources, record.operationName, record.totalFiles, true);
    update(job, QStringLiteral("Starting transfer..."), 0, 0, -1, false);

    // Counting what exists locally reads the disk: the batch's queue.
    struct Count {
        quint64 conflicts = 0;
        PLMOptionalError error;
    };
    auto counted = m_lifetime.guard([this, job](const Count &count) {
        if (count.error) {
            endDownload(job, count.error);
            return;
        }
        // Without conflicts no question is asked and allowOverwrite stays false, so each file is
        // still put in place by the no-replace rename.
        if (count.conflicts == 0) {
            downloadNext(job);
            return;
        }
        m_host.confirmRemoteOverwriteCount(count.conflicts, job->move ? QStringLiteral("Move") : QStringLiteral("Copy"),
                                           m_lifetime.guard([this, job](bool proceed) {
                                               if (!proceed) {
                                                   endDownload(job, PLMRemoteTransferCancelledError());
                                                   return;
                                               }
                                               job->allowOverwrite = true;
                                               downloadNext(job);
                                           }));
    });
    job->queue->async([entries = job->entries, counted = std::move(counted)]() mutable {
        Count count;
        for (const PLMConnectionDownloadEntry &entry : entries) {
            const QByteArray path = PLMCleanLocalPathBytes(entry.localURL);
            struct stat info;
            // lstat looks at a link itself, so a link that leads nowhere still counts as existing.
            // A failure is taken to mean that nothing stands there.
            if (::lstat(path.constData(), &info) != 0) {
                continue;
            }
            if (!entry.directory) {
                // Whatever stands there, a link included, is replaced only
                // after the question, and a link is never followed.
                ++count.conflicts;
            } else if (!S_ISDIR(info.st_mode)) {
                // The plan needs a folder where a file or a link stands, so the batch ends without
                // asking anything. A real folder in that place is no conflict at all.
                count.error = PLMErrorValue::fromFileErrno(EEXIST, QFile::decodeName(path), PLMFileAccess::Write);
                break;
            }
        }
        PLMDispatch::async([counted = std::move(counted), count = std::move(count)]() mutable { counted(count); });
    });
}

// Starts one step and returns; the step's callback calls it again, so the files come one after
// another. After the last entry it makes one round through the queue, then either ends a copy or
// starts to delete a move's remote folders.
void PLMRemoteTransfers::downloadNext(const std::shared_ptr<Download> &job)
{
    if (isCancelled(job)) {
        endDownload(job, PLMRemoteTransferCancelledError());
        return;
    }
    if (job->index >= job->entries.size()) {
        if (!job->placedAll) {
            // Renames still queued fail before this comes back.
            job->placedAll = true;
            auto placed = m_lifetime.guard([this, job] {
                if (!job->ended) {
                    downloadNext(job);
                }
            });
            // Passes through the serial queue and then the main queue, behind the errors that
            // earlier renames post there. If one of them has ended the batch, placed sees that and
            // does not go on.
            job->queue->async([placed = std::move(placed)]() mutable { PLMDispatch::async(std::move(placed)); });
            return;
        }
        if (!job->move) {
            endDownload(job, std::nullopt);
            return;
        }
        // The files went one by one as they arrived; the folders go deepest
        // first, each only when nothing is left in it.
        update(job, QStringLiteral("Deleting remote originals..."), 0, 0, 1.0, false);
        for (const QUrl &folder : std::as_const(job->arrivedFolders)) {
            recordChangedFolder(job->job, PLMParentURL(folder));
        }
        deleteEmptyFolders(job->arrivedFolders,
                           m_lifetime.guard([this, job](PLMOptionalError error) { endDownload(job, error); }));
        return;
    }
    const PLMConnectionDownloadEntry entry = job->entries.at(job->index++);
    recordChangedFolder(job->job, PLMParentURL(entry.localURL));
    QString name = QString::fromUtf8(PLMLocalFileNameBytes(entry.localURL));
    if (name.isEmpty()) {
        name = QStringLiteral("remote item");
    }
    const QByteArray path = PLMCleanLocalPathBytes(entry.localURL);
    const QString verb = job->record.operationName;

    if (entry.directory) {
        const QString current = QStringLiteral("%1 folder %2").arg(verb, name);
        job->record.activeFile = false;
        update(job, current, 0, 0, -1, true);
        auto made = m_lifetime.guard([this, job, entry, current](PLMOptionalError error) {
            if (error) {
                endDownload(job, error);
                return;
            }
            // A folder that was already there counts like a new one. Its remote original is noted
            // here, and a move deletes it only at the very end, once its files are gone.
            ++job->record.completedItems;
            job->downloaded.append(entry.localURL);
            job->arrivedFolders.append(entry.remoteURL);
            update(job, current, 0, 0, 1.0, false);
            downloadNext(job);
        });
        job->queue->async([path, made = std::move(made)]() mutable {
            PLMOptionalError error;
            // Folders merge; anything else standing there (a link above all)
            // is never entered.
            struct stat info;
            // A link to a folder is refused: lstat reports the link, S_ISDIR is false, and the
            // batch ends with an error instead of writing through the link.
            if (::mkdir(path.constData(), 0777) != 0
                && !(errno == EEXIST && ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))) {
                error = PLMErrorValue::fromFileErrno(errno == 0 ? EEXIST : errno, QFile::decodeName(path),
                                                     PLMFileAccess::Write);
            }
            PLMDispatch::async([made = std::move(made), error = std::move(error)]() mutable { made(error); });
        });
        return;
    }

    const QString current = QStringLiteral("%1 %2").arg(verb, name);
    const bool allowOverwrite = job->allowOverwrite;
    // No look before the download: a name taken after the count fails the
    // no-replace rename below, so nothing is replaced without the question.
    // The rename goes to the batch's queue while the next download starts,
    // and only a failed one comes back: downloads stay one after another,
    // and a file costs one trip to the disk's queue that nothing waits for.
    // The file counts as arrived when its download ends; the batch's end
    // waits for the queue (see endDownload), so no caller sees a file that
    // is not in place yet.
    const QByteArray part = partPathBeside(path);
    startFile(job, current, entry.size, 0);
    auto arrived = m_lifetime.guard([this, job, entry, name, current, path, part,
                                     allowOverwrite](PLMOptionalError error) {
        // A download that failed, or one that finishes after the batch has ended, must not be put
        // in place; the queue then removes its partial file.
        const bool place = !error && !job->ended;
        auto failed
            = m_lifetime.guard([this, job](const PLMErrorValue &renameError) { endDownload(job, renameError); });
        // A move deletes the original once its copy stands under its name,
        // before the next file starts.
        std::function<void()> placed;
        // Only a move has this step, and it is what leads to the next file: a copy goes on at once
        // at the end of this callback.
        if (job->move) {
            placed = m_lifetime.guard([this, job, entry] { deleteArrivedOriginal(job, entry); });
        }
        // Queued before endDownload is called below, so that the removal of a failed file's part
        // is ahead of the block with which endDownload waits for the queue.
        job->queue->async([place, path, part, allowOverwrite, failed = std::move(failed),
                           placed = std::move(placed)]() mutable {
            PLMOptionalError renameError;
            if (!place) {
                ::unlink(part.constData());
                return;
            }
            if (allowOverwrite) {
                // rename() replaces a link itself, never what it points to.
                if (::rename(part.constData(), path.constData()) != 0) {
                    renameError = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(path), PLMFileAccess::Write);
                }
            } else if (PLMResult<void> renamed = PLMRenameNoReplace(part, path); !renamed) {
                renameError = renamed.error();
            }
            if (renameError) {
                ::unlink(part.constData());
                PLMDispatch::async([failed = std::move(failed), value = *renameError]() mutable { failed(value); });
            } else if (placed) {
                PLMDispatch::async(std::move(placed));
            }
        });
        if (job->ended) {
            return;
        }
        if (error) {
            endDownload(job, itemFailure(*error, name, entry.remoteURL));
            return;
        }
        fileArrived(job, current, entry.size);
        job->downloaded.append(entry.localURL);
        job->arrivedFiles.append(entry.remoteURL);
        if (!job->move) {
            downloadNext(job);
        }
    });
    const PLMDownloadCancel cancel = m_service.downloadURL(entry.remoteURL, PLMFileURLFromBytes(part),
                                                           fileProgress(job, current), std::move(arrived));
    if (cancel && !job->ended) {
        attachCancel(job, cancel);
    }
}

// Called on the main thread after the rename succeeded. If the batch has ended meanwhile, the
// original is left on the server and the file exists on both sides.
void PLMRemoteTransfers::deleteArrivedOriginal(const std::shared_ptr<Download> &job,
                                               const PLMConnectionDownloadEntry &entry)
{
    if (job->ended) {
        return;
    }
    recordChangedFolder(job->job, PLMParentURL(entry.remoteURL));
    // A failed deletion ends the move with its error, though the local copy stays in place.
    // Success starts the next file.
    m_service.deleteURLs({entry.remoteURL}, m_lifetime.guard([this, job](PLMOptionalError error) {
        if (error) {
            endDownload(job, error);
            return;
        }
        downloadNext(job);
    }));
}

void PLMRemoteTransfers::deleteEmptyFolders(QList<QUrl> folders, PLMErrorCompletion completion)
{
    if (folders.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    // The last folder goes first. With "/a", "/a/b" and "/a/b/c" the order is c, b, a, so each has
    // lost its subfolders before its turn. The first error stops the chain, and the folders not
    // yet reached stay.
    const QUrl folder = folders.takeLast();
    m_service.deleteEmptyFolderURL(
        folder, m_lifetime.guard([this, folders = std::move(folders), completion](PLMOptionalError error) mutable {
            if (error) {
                completion(error);
                return;
            }
            deleteEmptyFolders(std::move(folders), std::move(completion));
        }));
}

// Does a move's deletions afterwards, for a copy whose result the caller has kept. The files go in
// one call, and only when that succeeds come the folders, which are not empty before.
void PLMRemoteTransfers::removeArrivedOriginals(const PLMRemoteTransferResult &downloaded,
                                                PLMErrorCompletion completion)
{
    auto thenFolders = [this, folders = downloaded.arrivedFolders, completion](PLMOptionalError error) mutable {
        if (error) {
            completion(error);
            return;
        }
        deleteEmptyFolders(std::move(folders), std::move(completion));
    };
    // A copy of nothing but empty folders has no files to delete and goes straight on to the
    // folders.
    if (downloaded.arrivedFiles.isEmpty()) {
        thenFolders(std::nullopt);
        return;
    }
    m_service.deleteURLs(downloaded.arrivedFiles, m_lifetime.guard(std::move(thenFolders)));
}

void PLMRemoteTransfers::endDownload(const std::shared_ptr<Download> &job, PLMOptionalError error)
{
    if (job->ended) {
        return;
    }
    // After Cancel a broken-off request can report some other error, so an error in a cancelled
    // batch is told as a cancellation. Without an error the batch counts as complete, even if
    // Cancel came at the last moment.
    const bool cancelled = isCancellationError(error) || (error && isCancelled(job));
    // A copy reports the left-out entries only when nothing else went wrong. They are told as an
    // error, but unlike the errors below this one comes with the lists of what arrived.
    if (!cancelled && !job->omissions.isEmpty() && (!error || job->move)) {
        // Not a plain success: say what the listings left out. A move's
        // folders that still hold those entries stay on the server.
        update(job, QString(), 0, 0, 1.0, false);
        finish(job, job->move ? QStringLiteral("Move incomplete") : QStringLiteral("Copy incomplete"));
        complete(job, {job->downloaded, 0, job->arrivedFiles, job->arrivedFolders},
                 leftOutError(job->omissions, job->move));
        return;
    }
    if (error) {
        finish(job,
               cancelled       ? QStringLiteral("Transfer cancelled")
                   : job->move ? QStringLiteral("Move failed")
                               : QStringLiteral("Copy failed"));
        // Renames and removals of partial files still queued end before the
        // caller hears of the end.
        auto deliver = m_lifetime.guard(
            [this, job, error = cancelled ? PLMRemoteTransferCancelledError() : *error] { complete(job, {}, error); });
        // The caller gets an empty result with the error, even if some files are already in place.
        // The status was ended above at once; only the completion waits for the queue.
        job->queue->async([deliver = std::move(deliver)]() mutable { PLMDispatch::async(std::move(deliver)); });
        return;
    }
    update(job, QString(), 0, 0, 1.0, false);
    finish(job, job->move ? QStringLiteral("Move complete") : QStringLiteral("Copy complete"));
    complete(job, {job->downloaded, 0, job->arrivedFiles, job->arrivedFolders}, std::nullopt);
}

// MARK: uploads

void PLMRemoteTransfers::uploadToConnectionFolder(const QList<QUrl> &localURLs, const QUrl &remoteFolder,
                                                  const QString &verb, PLMRemoteTransferCompletion completion)
{
    // Nothing to do: the completion is called directly, with an empty result, and no job is made.
    if (localURLs.isEmpty()) {
        completion({}, std::nullopt);
        return;
    }
    const QString shownVerb = verb.isEmpty() ? QStringLiteral("Copying") : verb;
    const QString type = PLMRemoteTransferTypeForOperationName(shownVerb);
    auto job = std::make_shared<Upload>();
    job->record.operationName = shownVerb;
    job->record.startedAt = QDateTime::currentDateTimeUtc();
    job->record.topLevelItems = job->record.totalItems = quint64(localURLs.size());
    job->record.title = PLMRemoteTransferTitle(localURLs, shownVerb, 0, false);
    job->localURLs = localURLs;
    job->remoteFolder = remoteFolder;
    // Serves only as wording for the overwrite question. The upload itself deletes no local
    // originals, also when the verb begins with "Moving".
    job->action = shownVerb.startsWith(QLatin1String("Moving")) ? QStringLiteral("Move") : QStringLiteral("Copy");
    job->completion = std::move(completion);
    begin(job, type);
    update(job, QStringLiteral("Discovering files..."), 0, 0, -1, false);

    auto scanned = m_lifetime.guard([this, job](const PLMLocalUploadScan &scan) {
        job->scan = scan;
        PLMRemoteTransferBatch &record = job->record;
        record.totalItems = scan.items == 0 ? quint64(job->localURLs.size()) : scan.items;
        record.totalFiles = scan.files;
        record.totalBytes = scan.bytes;
        record.discoveryComplete = true;
        record.title = PLMRemoteTransferTitle(job->localURLs, record.operationName, record.totalFiles, true);
        update(job, QStringLiteral("Starting transfer..."), 0, 0, -1, false);
        if (isCancelled(job)) {
            endUpload(job, PLMRemoteTransferCancelledError());
            return;
        }
        // Two items of one name would meet in the remote folder (same-named
        // remote items staged apart, or files of two local folders).
        QSet<QByteArray> names;
        // Comparing the roots is enough: names inside one local folder are distinct already, and
        // two roots of one name are refused here.
        for (const PLMLocalUploadNode &node : job->scan.roots) {
            if (names.contains(node.name)) {
                endUpload(job,
                          PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMFileWriteFileExistsError,
                                        QStringLiteral("More than one selected item would be named “%1” in "
                                                       "the destination.")
                                            .arg(QString::fromUtf8(node.name))));
                return;
            }
            names.insert(node.name);
        }
        update(job, QStringLiteral("Checking destination..."), 0, 0, -1, false);
        // The walk starts with the roots against the chosen remote folder. The frame points into
        // job->scan, so the scan has to be stored first.
        job->frames = {{&job->scan.roots, 0, job->remoteFolder}};
        countNext(job);
    });
    PLMDispatch::globalQueue()->async([urls = localURLs, scanned = std::move(scanned)]() mutable {
        PLMLocalUploadScan scan = PLMScanLocalUploadItems(urls);
        PLMDispatch::async([scanned = std::move(scanned), scan = std::move(scan)]() mutable { scanned(scan); });
    });
}

// Counts what the upload would collide with, without changing anything. When a folder's listing is
// missing, the method asks for it and returns; the callback stores it and starts the loop again,
// which then finds it under the key.
void PLMRemoteTransfers::countNext(const std::shared_ptr<Upload> &job)
{
    while (!job->frames.isEmpty()) {
        Upload::Frame &frame = job->frames.last();
        const QString key = folderKey(frame.remoteFolder);
        const auto listing = job->listings.constFind(key);
        if (listing == job->listings.constEnd()) {
            // Each remote folder is listed once per count.
            m_service.listURL(frame.remoteFolder, PLMHiddenItems::Show,
                              m_lifetime.guard([this, job, key](const PLMItemList &items, PLMOptionalError error) {
                                  if (error) {
                                      job->listings.clear();
                                      m_host.showRemoteTransferError(*error);
                                      // The host has been given the real error already, so the
                                      // batch ends as cancelled and its completion receives the
                                      // cancellation error, not this one.
                                      endUpload(job, PLMRemoteTransferCancelledError());
                                      return;
                                  }
                                  job->listings.insert(key, items);
                                  countNext(job);
                              }));
            return;
        }
        if (frame.index >= frame.nodes->size()) {
            job->frames.removeLast();
            continue;
        }
        const PLMLocalUploadNode &node = frame.nodes->at(frame.index++);
        if (node.kind == PLMLocalUploadNode::Kind::Special) {
            continue;
        }
        const QString name = QString::fromUtf8(node.name);
        const PLMItemRef item = itemNamed(name, *listing);
        // A name that is free on the server can have no conflict below it either, so a local
        // folder's children are not walked.
        if (!item) {
            continue;
        }
        if (node.kind == PLMLocalUploadNode::Kind::Folder && item->isDirectory()) {
            // Folders merge: their contents are what may collide.
            const QUrl inside = PLMConnectionURLByAppendingName(frame.remoteFolder, name, PLMItemIsDirectory::Yes);
            job->frames.append({&node.children, 0, inside});
            continue;
        }
        // File on file, file on folder and folder on file each count as one. If the server has
        // "docs" with "a.txt", a local "docs" with "a.txt" and "b.txt" gives 1: the folders merge
        // and only "a.txt" collides.
        ++job->conflicts;
    }
    job->listings.clear();
    // The host is called with a count of 0 too, and the upload starts only from its answer.
    m_host.confirmRemoteOverwriteCount(job->conflicts, job->action, m_lifetime.guard([this, job](bool proceed) {
        if (!proceed) {
            endUpload(job, PLMRemoteTransferCancelledError());
            return;
        }
        // With no conflicts overwriting stays off, so an item that appears on the server after the
        // count ends the upload with an error and is not replaced.
        job->allowOverwrite = job->conflicts > 0;
        job->frames = {{&job->scan.roots, 0, job->remoteFolder}};
        uploadNext(job);
    }));
}

// Takes the next node, starts one request and returns; the callback calls it again. The loop
// itself turns only for finished frames and skipped items, which need no request.
void PLMRemoteTransfers::uploadNext(const std::shared_ptr<Upload> &job)
{
    while (true) {
        if (isCancelled(job)) {
            endUpload(job, PLMRemoteTransferCancelledError());
            return;
        }
        if (job->frames.isEmpty()) {
            endUpload(job, std::nullopt);
            return;
        }
        Upload::Frame &frame = job->frames.last();
        if (frame.index >= frame.nodes->size()) {
            job->frames.removeLast();
            continue;
        }
        const PLMLocalUploadNode &node = frame.nodes->at(frame.index++);
        const QUrl parent = frame.remoteFolder;
        const QString verb = job->record.operationName;
        if (node.kind == PLMLocalUploadNode::Kind::Special) {
            // Reading a FIFO or a device could block or never end.
            ++job->record.skippedItems;
            // Counted as done as well as skipped, so that the item count moves past it; endUpload
            // puts the skipped number into its title and result.
            ++job->record.completedItems;
            continue;
        }
        recordChangedFolder(job->job, parent);
        if (node.kind == PLMLocalUploadNode::Kind::Folder) {
            const QString name = node.name.isEmpty() ? QStringLiteral("Folder") : QString::fromUtf8(node.name);
            const QUrl remote = PLMConnectionURLByAppendingName(parent, name, PLMItemIsDirectory::Yes);
            const QString current = QStringLiteral("%1 folder %2").arg(verb, name);
            job->record.activeFile = false;
            update(job, current, 0, 0, -1, true);
            // Shared by both ways in, a folder just created and one already there. Its children
            // become the top frame, so they are uploaded before the folder's remaining siblings.
            // The pointer to them stays valid because it leads into job->scan, and job is captured
            // with it.
            auto entered = [this, job, remote, current, children = &node.children] {
                job->uploaded.append(remote);
                ++job->record.completedItems;
                update(job, current, 0, 0, 1.0, false);
                job->frames.append({children, 0, remote});
                uploadNext(job);
            };
            m_service.createDirectoryNamed(
                name, parent, m_lifetime.guard([this, job, name, parent, entered](PLMOptionalError error) {
                    if (!error) {
                        entered();
                        return;
                    }
                    // "Exists" only when the folder is really there: a
                    // refusal can read the same (FTP's 550).
                    m_service.listURL(parent, PLMHiddenItems::Show,
                                      m_lifetime.guard([this, job, name, error, entered](const PLMItemList &items,
                                                                                         PLMOptionalError listError) {
                                          // A failed listing counts as not found. In both cases
                                          // the error told in the end is the one from creating the
                                          // folder, not the one from this listing.
                                          const PLMItemRef item = listError ? nullptr : itemNamed(name, items);
                                          if (item && item->isDirectory()) {
                                              entered();
                                          } else {
                                              endUpload(job, error);
                                          }
                                      }));
                }));
            return;
        }
        const QString name = QString::fromUtf8(node.name);
        const QUrl remote = PLMConnectionURLByAppendingName(parent, name, PLMItemIsDirectory::No);
        const QString current = QStringLiteral("%1 %2").arg(verb, name.isEmpty() ? QStringLiteral("file") : name);
        startFile(job, current, node.size, node.size);
        const quint64 size = node.size;
        const PLMDownloadCancel cancel
            = m_service.uploadFileURL(node.url, remote, job->allowOverwrite, fileProgress(job, current),
                                      m_lifetime.guard([this, job, remote, current, size](PLMOptionalError error) {
                                          if (error) {
                                              endUpload(job, error);
                                              return;
                                          }
                                          // The file is counted before going on, since uploadNext
                                          // ends the batch after the last one and its final
                                          // progress has to include this file.
                                          fileArrived(job, current, size);
                                          job->uploaded.append(remote);
                                          uploadNext(job);
                                      }));
        if (cancel && !job->ended) {
            attachCancel(job, cancel);
        }
        return;
    }
}

void PLMRemoteTransfers::endUpload(const std::shared_ptr<Upload> &job, PLMOptionalError error)
{
    if (job->ended) {
        return;
    }
    const bool cancelled = isCancellationError(error) || (error && isCancelled(job));
    // A failed or cancelled upload gives an empty result, though items sent earlier stay on the
    // server.
    if (error) {
        finish(job, cancelled ? QStringLiteral("Transfer cancelled") : QStringLiteral("Transfer failed"));
        complete(job, {}, cancelled ? PLMRemoteTransferCancelledError() : *error);
        return;
    }
    update(job, QString(), 0, 0, 1.0, false);
    const quint64 skipped = job->record.skippedItems;
    finish(job,
           skipped == 0 ? QStringLiteral("Transfer complete")
                        : QStringLiteral("Transfer complete, %1 special file(s) skipped").arg(skipped));
    complete(job, {job->uploaded, skipped}, std::nullopt);
}

// MARK: one file

void PLMRemoteTransfers::uploadFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite,
                                    const QString &title, std::function<void(PLMOptionalError)> completion)
{
    // A batch of one, without planning, conflict count or frames: only the size is read before the
    // upload starts. Overwriting is the caller's decision, and the host is not asked about it.
    const QString shown = title.isEmpty() ? QStringLiteral("Uploading file") : title;
    auto job = std::make_shared<Batch>();
    job->record.operationName = shown;
    job->record.title = shown;
    job->record.startedAt = QDateTime::currentDateTimeUtc();
    job->record.topLevelItems = job->record.totalItems = job->record.totalFiles = 1;
    job->record.discoveryComplete = true;
    job->completion = [completion = std::move(completion)](const PLMRemoteTransferResult &, PLMOptionalError error) {
        completion(std::move(error));
    };
    begin(job, PLMSingleUploadTypeForTitle(shown));

    // Captured by copy in the callbacks below, so it can run after this method has returned. As
    // with the other batches, an error after Cancel is told as the cancellation.
    const auto end = [this, job](PLMOptionalError error) {
        if (job->ended) {
            return;
        }
        const bool cancelled = isCancellationError(error) || (error && isCancelled(job));
        if (!error) {
            update(job, QString(), 0, 0, 1.0, false);
        }
        finish(job,
               !error          ? QStringLiteral("Transfer complete")
                   : cancelled ? QStringLiteral("Transfer cancelled")
                               : QStringLiteral("Transfer failed"));
        complete(job, {}, cancelled ? PLMOptionalError(PLMRemoteTransferCancelledError()) : std::move(error));
    };
    // The size is the total until the provider reports one; reading it
    // touches the disk.
    auto sized = m_lifetime.guard([this, job, localFile, remoteURL, allowOverwrite, shown, end](quint64 size) {
        // Cancel may have been pressed while the size was read, before there was a transfer to
        // stop.
        if (isCancelled(job)) {
            end(PLMRemoteTransferCancelledError());
            return;
        }
        job->record.totalBytes = size;
        startFile(job, shown, size, size);
        const PLMDownloadCancel cancel
            = m_service.uploadFileURL(localFile, remoteURL, allowOverwrite, fileProgress(job, shown),
                                      m_lifetime.guard([this, job, shown, size, end](PLMOptionalError error) {
                                          // The file is counted first, because end finishes the
                                          // batch and updates after that are ignored.
                                          if (!error) {
                                              fileArrived(job, shown, size);
                                          }
                                          end(std::move(error));
                                      }));
        if (cancel && !job->ended) {
            attachCancel(job, cancel);
        }
    });
    job->queue->async([localFile, sized = std::move(sized)]() mutable {
        const quint64 size = PLMTransferFileSizeForURL(localFile);
        PLMDispatch::async([sized = std::move(sized), size]() mutable { sized(size); });
    });
}
