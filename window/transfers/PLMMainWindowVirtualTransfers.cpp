// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/transfers/PLMMainWindowVirtualTransfers.h"

#include "core/PLMErrors.h"
#include "pane/PLMPane.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "platform/PLMTemporaryRoot.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QFile>
#include <QSet>

#include <dirent.h>

namespace {

QString plural(qsizetype count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

bool isMove(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move;
}

// The names in a local folder, as bytes; empty when it cannot be read.
QSet<QByteArray> entryNames(const QByteArray &folder)
{
    QSet<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.insert(name);
        }
    }
    ::closedir(dir);
    return names;
}

// What an extraction made in `folder`: the names that were not there before,
// in entry order where the entry kept its name, the rest after them.
QList<QUrl> createdItems(const QUrl &folder, const QSet<QByteArray> &before, const QList<QUrl> &entries)
{
    const QByteArray path = PLMCleanLocalPathBytes(folder);
    QSet<QByteArray> made = entryNames(path) - before;
    QList<QUrl> result;
    for (const QUrl &entry : entries) {
        const QByteArray name
            = PLMSafeFileName(PLMArchiveProvider::entryPathForArchiveURL(entry).section(u'/', -1)).toUtf8();
        if (made.remove(name)) {
            result.append(PLMChildFileURL(folder, name));
        }
    }
    QList<QByteArray> rest(made.begin(), made.end());
    std::sort(rest.begin(), rest.end());
    for (const QByteArray &name : rest) {
        result.append(PLMChildFileURL(folder, name));
    }
    return result;
}

void removeItems(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        (void)PLMRemoveTree(PLMCleanLocalPathBytes(url));
    }
}

PLMErrorValue transferCancelledError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, QStringLiteral("Transfer cancelled."));
}

// One new folder for one device staging run; it and everything in it go as
// a whole when the run fails or its caller is done.
PLMResult<QUrl> makeDeviceStagingFolder()
{
    PLMResult<QString> folder = PLMTemporaryRoot::makeUniqueFolder(QString(), QStringLiteral("DeviceTemp"));
    if (!folder) {
        return folder.error();
    }
    return PLMFileURLFromBytes(QFile::encodeName(*folder), PLMLocalURLKind::Folder);
}

struct ArchiveOutcome {
    std::optional<PLMErrorValue> error;
    QList<QUrl> created;
    bool cancelled = false;
};

} // namespace

void PLMRemoveManagedStagingURLs(const QList<QUrl> &urls)
{
    const PLMResult<QString> root = PLMTemporaryRoot::path();
    if (!root) {
        return;
    }
    const QByteArray base = QFile::encodeName(*root) + "/DeviceTemp/";
    QSet<QByteArray> folders;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            continue;
        }
        const QByteArray path = PLMCleanLocalPathBytes(url);
        if (!path.startsWith(base)) {
            continue;
        }
        const QByteArray name = path.mid(base.size()).split('/').value(0);
        if (!name.isEmpty() && name != "." && name != "..") {
            folders.insert(base + name);
        }
    }
    if (folders.isEmpty()) {
        return;
    }
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([folders] {
        for (const QByteArray &folder : folders) {
            (void)PLMRemoveTree(folder);
        }
    });
}

PLMMainWindowVirtualTransfers::PLMMainWindowVirtualTransfers(
    const PLMMainWindowTargets &targets, PLMStatusTaskCenter &center, PLMProgressWindows &progressWindows,
    PLMTransferFollowUp &followUp, std::unique_ptr<PLMDeviceProvider> deviceProvider, QObject *parent)
    : QObject(parent)
    , m_targets(targets)
    , m_center(center)
    , m_progressWindows(progressWindows)
    , m_followUp(followUp)
    , m_deviceProvider(std::move(deviceProvider))
{
}

PLMMainWindowVirtualTransfers::~PLMMainWindowVirtualTransfers() = default;

QString PLMMainWindowVirtualTransfers::beginTask(const QString &identifier, const QString &type, const QString &title)
{
    m_center.taskWithIdentifier(identifier, type, title);
    m_center.updateTask(identifier, 0.05, title);
    return identifier;
}

void PLMMainWindowVirtualTransfers::finishTask(const QString &identifier, double progress, const QString &runningTitle,
                                               const QString &finalTitle)
{
    if (!m_center.isCancelled(identifier)) {
        m_center.updateTask(identifier, progress, runningTitle);
    }
    m_center.finishTask(identifier, finalTitle);
}

void PLMMainWindowVirtualTransfers::reloadBothPanes()
{
    for (PLMPane *pane : {m_targets.leftPane(), m_targets.rightPane()}) {
        if (pane != nullptr) {
            pane->reload();
        }
    }
}

void PLMMainWindowVirtualTransfers::flashCreated(const QList<QUrl> &urls)
{
    PLMFlashCreatedURLsInPanes(urls, {m_targets.leftPane(), m_targets.rightPane()});
}

void PLMMainWindowVirtualTransfers::extractArchiveEntries(const QList<QUrl> &entries, const QUrl &folder,
                                                          PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    const bool move = isMove(operation);
    const QString title = move
        ? QStringLiteral("Moving archive items")
        : QStringLiteral("Extracting %1 archive item%2").arg(entries.size()).arg(plural(entries.size()));
    const QString identifier
        = beginTask(PLMStatusTaskIdentifier(QStringLiteral("Extract")), QStringLiteral("Extract"), title);
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);

    // The extraction keeps the command's target pane.
    const QPointer<PLMPane> target(m_targets.targetPane());
    const QPointer<PLMPane> source(sourcePane);
    auto done = m_lifetime.guard([this, identifier, title, move, target, source, entries](ArchiveOutcome outcome) {
        const bool failed = outcome.error.has_value() || outcome.cancelled;
        const QString finalTitle = outcome.cancelled ? QStringLiteral("Archive transfer cancelled")
            : move ? (failed ? QStringLiteral("Archive move failed") : QStringLiteral("Archive move complete"))
                   : (failed ? QStringLiteral("Archive copy failed") : QStringLiteral("Archive copy complete"));
        finishTask(identifier, failed ? 0.0 : 1.0, title, finalTitle);
        if (outcome.error && !outcome.cancelled) {
            Q_EMIT errorOccurred(*outcome.error);
        }
        if (!failed) {
            Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 archive item(s)")
                                              .arg(move ? QStringLiteral("Moved") : QStringLiteral("Extracted"))
                                              .arg(outcome.created.size()));
            if (move && source) {
                source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(entries);
            }
            flashCreated(outcome.created);
        }
        if (move) {
            reloadBothPanes();
        } else if (target) {
            target->reload();
        }
    });
    const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"));
    queue->async([entries, folder, move, token, done = std::move(done)]() mutable {
        ArchiveOutcome outcome;
        const QSet<QByteArray> before = entryNames(PLMCleanLocalPathBytes(folder));
        const PLMResult<void> extracted = PLMArchiveProvider::extractArchiveEntryURLs(entries, folder, &token);
        outcome.created = createdItems(folder, before, entries);
        outcome.cancelled = token.isCancelled() || (!extracted && PLMErrorIsCancellation(extracted.error()));
        if (!extracted || outcome.cancelled) {
            // Nothing half-made stays behind; the entries were not touched.
            removeItems(outcome.created);
            outcome.created.clear();
            if (!extracted) {
                outcome.error = extracted.error();
            }
        } else if (move) {
            if (PLMResult<void> deleted = PLMArchiveProvider::deleteEntries(entries); !deleted) {
                outcome.error = deleted.error();
            }
        }
        PLMDispatch::async([done = std::move(done), outcome = std::move(outcome)]() mutable { done(outcome); });
    });
}

void PLMMainWindowVirtualTransfers::addToArchive(const QList<QUrl> &localURLs, const QUrl &archiveFolder,
                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane,
                                                 std::function<void()> finished)
{
    const bool move = isMove(operation);
    const QString action = PLMTransferActionWord(operation);
    const QString title
        = move ? QStringLiteral("Moving items into archive") : QStringLiteral("Copying items into archive");
    const QString identifier
        = beginTask(PLMStatusTaskIdentifier(QStringLiteral("Archive")), QStringLiteral("Archive"), title);
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);
    const QPointer<PLMPane> source(sourcePane);

    auto finish = [this, identifier, title, move, source, localURLs, finished](const ArchiveOutcome &outcome) {
        if (finished) {
            finished();
        }
        const bool failed = outcome.error.has_value() || outcome.cancelled;
        const QString finalTitle = outcome.cancelled ? QStringLiteral("Archive transfer cancelled")
            : move ? (failed ? QStringLiteral("Archive move failed") : QStringLiteral("Archive move complete"))
                   : (failed ? QStringLiteral("Archive copy failed") : QStringLiteral("Archive copy complete"));
        finishTask(identifier, failed ? 0.0 : 1.0, title, finalTitle);
        if (outcome.error && !outcome.cancelled) {
            Q_EMIT errorOccurred(*outcome.error);
        }
        if (!failed && move && source) {
            source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(localURLs);
        }
        reloadBothPanes();
    };

    // Counting same-name entries reads the archive: a worker's job.
    auto counted
        = m_lifetime.guard([this, action, localURLs, archiveFolder, move, token, finish](PLMResult<quint64> count) {
              if (!count) {
                  finish({count.error(), {}, false});
                  return;
              }
              m_followUp.confirmOverwriteCount(
                  *count, action, m_lifetime.guard([localURLs, archiveFolder, move, token, finish, this](bool proceed) {
                      if (!proceed || token.isCancelled()) {
                          finish({std::nullopt, {}, true});
                          return;
                      }
                      auto added = m_lifetime.guard(finish);
                      const PLMDispatchQueueRef queue
                          = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"));
                      queue->async([localURLs, archiveFolder, move, token, added = std::move(added)]() mutable {
                          ArchiveOutcome outcome;
                          // The archive is rewritten aside and renamed into place in
                          // one step, so a Cancel that comes in time adds nothing.
                          if (token.isCancelled()) {
                              outcome.cancelled = true;
                          } else if (PLMResult<void> result
                                     = PLMArchiveProvider::addFileURLs(localURLs, archiveFolder, move, true);
                                     !result) {
                              outcome.error = result.error();
                          }
                          PLMDispatch::async(
                              [added = std::move(added), outcome = std::move(outcome)]() mutable { added(outcome); });
                      });
                  }));
          });
    const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-transfer"));
    queue->async([localURLs, archiveFolder, counted = std::move(counted)]() mutable {
        PLMResult<PLMItemList> listing = PLMArchiveProvider::listFolder(archiveFolder, PLMHiddenItems::Show);
        PLMResult<quint64> count = quint64(0);
        if (!listing) {
            count = listing.error();
        } else {
            QSet<QString> names;
            for (const PLMItemRef &item : *listing) {
                names.insert(item->name);
            }
            quint64 taken = 0;
            for (const QUrl &url : localURLs) {
                taken += names.contains(QString::fromUtf8(PLMLocalFileNameBytes(url))) ? 1 : 0;
            }
            count = taken;
        }
        PLMDispatch::async([counted = std::move(counted), count = std::move(count)]() mutable { counted(count); });
    });
}

void PLMMainWindowVirtualTransfers::downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &folder,
                                                       PLMCopyMoveOperation operation, URLsCompletion completion)
{
    const bool move = isMove(operation);
    const QString title = QStringLiteral("%1 %2 device item%3")
                              .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                              .arg(urls.size())
                              .arg(plural(urls.size()));
    const QString identifier = beginTask(PLMStatusTaskIdentifier(QStringLiteral("Device")),
                                         move ? QStringLiteral("Move") : QStringLiteral("Copy"), title);
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);
    auto done = m_lifetime.guard([this, identifier, title, move, token,
                                  completion = std::move(completion)](QList<QUrl> created, PLMOptionalError error) {
        const bool cancelled = token.isCancelled() || (error && PLMErrorIsCancellation(*error));
        const QString word = move ? QStringLiteral("move") : QStringLiteral("copy");
        const QString finalTitle = cancelled ? QStringLiteral("Device transfer cancelled")
            : error                          ? QStringLiteral("Device %1 failed").arg(word)
                                             : QStringLiteral("Device %1 complete").arg(word);
        finishTask(identifier, error || cancelled ? 0.0 : 1.0, title, finalTitle);
        if (cancelled) {
            completion({}, transferCancelledError());
        } else {
            completion(created, error);
        }
    });
    m_deviceProvider->downloadURLs(
        urls, folder, move ? PLMDeviceSources::Remove : PLMDeviceSources::Keep, [token] { return token.isCancelled(); },
        std::move(done));
}

void PLMMainWindowVirtualTransfers::uploadLocalURLsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder,
                                                            PLMCopyMoveOperation operation, URLsCompletion completion)
{
    const bool move = isMove(operation);
    const QString title = QStringLiteral("%1 %2 item%3 to device")
                              .arg(move ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                              .arg(urls.size())
                              .arg(plural(urls.size()));
    const QString identifier = beginTask(PLMStatusTaskIdentifier(QStringLiteral("Device")),
                                         move ? QStringLiteral("Move") : QStringLiteral("Copy"), title);
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);
    auto done = m_lifetime.guard([this, identifier, title, move, token,
                                  completion = std::move(completion)](QList<QUrl> created, PLMOptionalError error) {
        const bool cancelled = token.isCancelled() || (error && PLMErrorIsCancellation(*error));
        const QString word = move ? QStringLiteral("move") : QStringLiteral("copy");
        const QString finalTitle = cancelled ? QStringLiteral("Device transfer cancelled")
            : error                          ? QStringLiteral("Device %1 failed").arg(word)
                                             : QStringLiteral("Device %1 complete").arg(word);
        finishTask(identifier, error || cancelled ? 0.0 : 1.0, title, finalTitle);
        if (cancelled) {
            completion({}, transferCancelledError());
        } else {
            completion(created, error);
        }
    });
    m_deviceProvider->uploadLocalFileURLs(
        urls, deviceFolder, move ? PLMDeviceSources::Remove : PLMDeviceSources::Keep,
        [token] { return token.isCancelled(); }, std::move(done));
}

void PLMMainWindowVirtualTransfers::resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion)
{
    QList<QUrl> deviceURLs;
    for (const QUrl &url : urls) {
        if (PLMIsDeviceURL(url)) {
            deviceURLs.append(url);
        }
    }
    if (deviceURLs.isEmpty()) {
        completion(urls, std::nullopt);
        return;
    }
    PLMResult<QUrl> root = makeDeviceStagingFolder();
    if (!root) {
        completion({}, root.error());
        return;
    }
    const QUrl folder = *root;
    const QString title
        = QStringLiteral("Preparing %1 device item%2").arg(deviceURLs.size()).arg(plural(deviceURLs.size()));
    const QString identifier = PLMStatusTaskIdentifier(QStringLiteral("Device"));
    m_progressWindows.beginForegroundTransferWithTaskID(identifier, QStringLiteral("Device"), title, title);
    PLMCancellationToken token;
    m_progressWindows.attachConnectionTransfer([token]() mutable { token.cancel(); }, identifier);
    const qsizetype expected = deviceURLs.size();
    auto done = m_lifetime.guard([this, identifier, title, token, folder, urls, expected,
                                  completion = std::move(completion)](QList<QUrl> staged, PLMOptionalError error) {
        const bool cancelled = token.isCancelled() || (error && PLMErrorIsCancellation(*error));
        if (!cancelled && !error && staged.size() != expected) {
            error = PLMError(1831, QStringLiteral("Not every device item could be staged."));
        }
        if (cancelled || error) {
            removeItems({folder});
            m_center.finishTask(identifier,
                                cancelled ? QStringLiteral("Device staging cancelled")
                                          : QStringLiteral("Device staging failed"));
            completion({}, cancelled ? PLMOptionalError() : error);
            return;
        }
        QList<QUrl> result;
        qsizetype next = 0;
        for (const QUrl &url : urls) {
            result.append(PLMIsDeviceURL(url) ? staged.at(next++) : url);
        }
        m_center.updateTask(identifier, 1.0, title);
        m_center.finishTask(identifier, QStringLiteral("Device staging complete"));
        completion(result, std::nullopt);
    });
    m_deviceProvider->downloadURLs(
        deviceURLs, folder, PLMDeviceSources::Keep, [token] { return token.isCancelled(); }, std::move(done));
}

void PLMMainWindowVirtualTransfers::copyDeviceItemsToLocalFolder(const QList<QUrl> &urls, const QUrl &folder,
                                                                 PLMCopyMoveOperation operation, PLMPane *sourcePane)
{
    const bool move = isMove(operation);
    const QPointer<PLMPane> source(sourcePane);
    downloadDeviceURLs(
        urls, folder, operation,
        m_lifetime.guard(
            [this, move, source, urls](const QList<QUrl> &created, const std::optional<PLMErrorValue> &error) {
                if (error) {
                    Q_EMIT errorOccurred(*error);
                    return;
                }
                Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 device item(s)")
                                                  .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                                  .arg(created.size()));
                flashCreated(created);
                if (move && source) {
                    source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
                }
                reloadBothPanes();
            }));
}

void PLMMainWindowVirtualTransfers::copyLocalItemsToDevice(const QList<QUrl> &urls, const QUrl &deviceFolder,
                                                           PLMCopyMoveOperation operation, PLMPane *sourcePane,
                                                           std::function<void()> finished)
{
    const bool move = isMove(operation);
    const QPointer<PLMPane> source(sourcePane);
    uploadLocalURLsToDevice(
        urls, deviceFolder, operation,
        m_lifetime.guard([this, move, source, urls, finished](const QList<QUrl> &created,
                                                              const std::optional<PLMErrorValue> &error) {
            if (finished) {
                finished();
            }
            if (error) {
                Q_EMIT errorOccurred(*error);
                return;
            }
            Q_EMIT statusMessageRequested(QStringLiteral("%1 %2 item(s) to device")
                                              .arg(move ? QStringLiteral("Moved") : QStringLiteral("Copied"))
                                              .arg(created.size()));
            flashCreated(created);
            if (move && source) {
                source->reloadTriggers().restoreSelectionNearRemovedURLsAfterNextReload(urls);
            }
            reloadBothPanes();
        }));
}
