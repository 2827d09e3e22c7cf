// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/staging/PLMStagingChain.h"

#include "core/PLMErrors.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMSafeName.h"
#include "providers/PLMArchivePasswordError.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMFileDownloading.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <algorithm>
#include <atomic>

namespace {

// Turns a mixed list of URLs into local files by passing it through a space check, a device stage,
// a download stage, an archive stage and a final pass over the permissions. Each stage replaces
// the URLs it knows, keeps the others in place and hands the whole list to the next. Blocking work
// runs on worker queues, and its answer is posted back through a lifetime guard before it touches
// the chain. An empty list without an error means cancelled or declined, so callers test for both
// an error and an empty list.
QString itemCountTitle(const QString &format, qsizetype count)
{
    // The count fills %1 first and the suffix fills %2: 1 gives "1 device item", 3 gives "3 device
    // items".
    return format.arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

// The last component of a remote URL as its server spelled it, or "".
QString remoteName(const QUrl &url)
{
    // The path is split while still encoded, so an escaped slash stays part of the name:
    // "/a/b%2Fc" gives "b/c", not "c". The result may thus hold a slash and must be made safe
    // before it names a local file. A path ending in a slash gives "".
    const QByteArray path = url.path(QUrl::FullyEncoded).toUtf8();
    QByteArray last = path.mid(path.lastIndexOf('/') + 1);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(last));
}

// A staged item lies directly in its staging folder, under one safe name.
bool isDirectChild(const QUrl &url, const QString &folder)
{
    if (!url.isLocalFile()) {
        return false;
    }
    const QString path = QFile::decodeName(PLMCleanLocalPathBytes(url));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // The parent must equal the folder itself, not merely start with it: for folder "/s/u",
    // "/s/u/a.txt" passes while "/s/u/d/a.txt" and "/s/u/../a.txt" do not. A path directly below
    // "/" has its slash at 0 and is refused.
    return slash > 0 && QDir::cleanPath(path.left(slash)) == QDir::cleanPath(folder)
        && PLMIsSafeFileName(path.mid(slash + 1));
}

} // namespace

double PLMStagingDownloadProgress(double fraction, qint64 completedBytes, qint64 totalBytes)
{
    // A negative fraction means that it is unknown, and the byte counts decide instead. A fraction
    // of 1.2 is shown as 1.
    if (fraction >= 0) {
        return std::min(fraction, 1.0);
    }
    completedBytes = std::max<qint64>(completedBytes, 0);
    totalBytes = std::max<qint64>(totalBytes, 0);
    // This also keeps a zero total out of the division below. With both counts known, 50 of 200
    // bytes give 0.25; with total -1, raised to 0 above, the answer is 0.03.
    if (completedBytes < 1 || totalBytes < 1) {
        return 0.03;
    }
    return std::min(double(completedBytes) / double(totalBytes), 1.0);
}

bool PLMArchiveErrorLooksPasswordRelated(const PLMErrorValue &error)
{
    if (PLMListErrorAsksForArchivePassword(error)) {
        return true;
    }
    // Lower case makes the match ignore case, and "wrong pass" covers both "Wrong password" and
    // "Wrong passphrase".
    const QString words = error.localizedDescription().toLower();
    return words.contains(QLatin1String("wrong pass")) || words.contains(QLatin1String("authentication failed"));
}

PLMStagingChain::PLMStagingChain(PLMStagingHost &host) : m_host(host)
{
}

PLMStagingChain::~PLMStagingChain()
{
    // Guarded callbacks hold a plain pointer to this chain, so the lifetime is ended here, before
    // the members are destroyed.
    m_lifetime.end();
}

void PLMStagingChain::resolveVirtualURLsToTemporaryFiles(const QList<QUrl> &urls, const QString &action,
                                                         PLMStagingCompletion completion)
{
    // The stages are nested because each needs the list the one before produced. The space check
    // comes first, so an item that is too large is reported before a folder is made or a question
    // asked.
    checkSpace(urls, [this, urls, action, completion](PLMOptionalError spaceError) {
        if (spaceError) {
            completion({}, spaceError);
            return;
        }
        resolveDeviceURLsToLocalFiles(urls, [this, action, completion](QList<QUrl> devices, PLMOptionalError error) {
            // A failed or cancelled device stage has already removed its own folder, so the answer
            // is passed on as it is.
            if (error || devices.isEmpty()) {
                completion(devices, error);
                return;
            }
            resolveConnectionURLsToTemporaryFiles(
                devices, action, [this, devices, completion](QList<QUrl> remote, PLMOptionalError error) {
                    // The device list may also hold the user's own files and remote URLs. Cleanup
                    // skips whatever lies outside the managed folders, so the whole list can be
                    // handed over unfiltered.
                    if (error || remote.isEmpty()) {
                        PLMCleanupManagedTemporaryURLs(devices);
                        completion(remote, error);
                        return;
                    }
                    resolveArchiveEntryURLsToTemporaryFiles(
                        remote, [this, remote, completion](QList<QUrl> archived, PLMOptionalError error) {
                            // By now the list holds device copies and downloads alike, so this one
                            // call covers both earlier stages.
                            if (error || archived.isEmpty()) {
                                PLMCleanupManagedTemporaryURLs(remote);
                                completion(archived, error);
                                return;
                            }
                            // A list without a staged copy needs no permission pass and is
                            // answered at once, without a trip through a worker queue.
                            const bool staged = std::any_of(archived.cbegin(), archived.cend(), [](const QUrl &url) {
                                return PLMManagedTemporaryRootForURL(url).has_value();
                            });
                            if (!staged) {
                                completion(archived, std::nullopt);
                                return;
                            }
                            seal(archived, completion);
                        });
                });
        });
    });
}

void PLMStagingChain::checkSpace(const QList<QUrl> &urls, std::function<void(PLMOptionalError)> next)
{
    QList<QUrl> virtualItems;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) {
            virtualItems.append(url);
        }
    }
    // The host is asked just when there is something virtual. Items missing from its answer have
    // no known size and go unchecked.
    const QHash<QUrl, quint64> known
        = virtualItems.isEmpty() ? QHash<QUrl, quint64>() : m_host.stagingSizesForURLs(virtualItems);
    QList<std::pair<QString, quint64>> sizes;
    for (const QUrl &url : virtualItems) {
        if (const auto size = known.constFind(url); size != known.cend()) {
            const QString name = remoteName(url);
            sizes.append({name.isEmpty() ? QStringLiteral("item") : name, *size});
        }
    }
    // With no size to compare, the next step runs inside this call, before it returns.
    if (sizes.isEmpty()) {
        next(std::nullopt);
        return;
    }
    auto answer = m_lifetime.guard(std::move(next));
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.staging-space"))
        ->async([sizes, answer = std::move(answer)]() mutable {
            PLMOptionalError error;
            // Each item is compared with the free space by itself; the sizes are not added up. The
            // first one that does not fit supplies the error, which names it.
            for (const auto &[name, bytes] : sizes) {
                const PLMResult<void> fits = PLMCheckStagingSpace(name, bytes);
                if (!fits) {
                    error = fits.error();
                    break;
                }
            }
            PLMDispatch::async([answer = std::move(answer), error]() mutable { answer(error); });
        });
}

// Runs after the last stage, so that device copies, downloads and extracted entries are all
// covered by one pass. It reports no error: the URLs come back unchanged whatever the pass could
// do.
void PLMStagingChain::seal(QList<QUrl> urls, PLMStagingCompletion completion)
{
    auto answer = m_lifetime.guard(std::move(completion));
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.staging-seal"))
        ->async([urls, answer = std::move(answer)]() mutable {
            PLMRemoveExecuteBitsFromStagedURLs(urls);
            PLMDispatch::async([answer = std::move(answer), urls]() mutable { answer(urls, std::nullopt); });
        });
}

// ---- Devices

void PLMStagingChain::resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, PLMStagingCompletion completion)
{
    // The device items are gathered into one request, so they share one staging folder, one job
    // and one Cancel.
    QList<QUrl> deviceItems;
    for (const QUrl &url : urls) {
        if (PLMIsDeviceURL(url)) {
            deviceItems.append(url);
        }
    }
    if (deviceItems.isEmpty()) {
        completion(urls, std::nullopt);
        return;
    }
    // Runs once the worker has made the folder. The captured list is the full input, needed later
    // to put the local copies back in their places.
    auto madeFolder = m_lifetime.guard([this, urls, deviceItems, completion](PLMResult<QString> folder) {
        if (!folder) {
            completion({}, folder.error());
            return;
        }
        const QString title = itemCountTitle(QStringLiteral("Preparing %1 device item%2"), deviceItems.size());
        const QPointer<PLMDrivenJob> stage = beginStage(QStringLiteral("Device"), title, title);
        // The check is kept apart from the job: the host may ask it from another thread, and the
        // completion below asks it even when the job object is gone.
        const std::function<bool()> cancelled = stage->isCancelledCheck();
        const QString root = *folder;
        m_host.downloadDeviceURLs(deviceItems, QUrl::fromLocalFile(root), cancelled,
                                  m_lifetime.guard([urls, deviceItems, completion, stage, title, cancelled,
                                                    root](QList<QUrl> local, PLMOptionalError error) {
                                      // Cleanup gets the folder rather than the returned URLs, so
                                      // partial files that the host did not list are removed too.
                                      const QList<QUrl> rootList{QUrl::fromLocalFile(root + QStringLiteral("/"))};
                                      // A cancel is tested before anything else and wins even when
                                      // all files arrived: they are removed and the answer is
                                      // empty without an error.
                                      if (cancelled() || PLMErrorIsCancellation(error)) {
                                          PLMCleanupManagedTemporaryURLs(rootList);
                                          if (stage) {
                                              stage->end(std::nullopt, QStringLiteral("Device staging cancelled"));
                                          }
                                          completion({}, std::nullopt);
                                          return;
                                      }
                                      // A device names its items; a name that would lead out of the
                                      // staging folder counts as an item not staged.
                                      const bool allInside
                                          = std::all_of(local.cbegin(), local.cend(),
                                                        [&root](const QUrl &url) { return isDirectChild(url, root); });
                                      // An error from the host is kept; this one is set just when
                                      // the host reported success. The count must match because
                                      // the merge below takes one local URL for each device URL.
                                      if (!error && (local.size() != deviceItems.size() || !allInside)) {
                                          error = PLMError(PLMDeviceStagingIncompleteError,
                                                           QStringLiteral("Not every device item could be staged."));
                                      }
                                      if (error) {
                                          PLMCleanupManagedTemporaryURLs(rootList);
                                          if (stage) {
                                              stage->end(std::nullopt, QStringLiteral("Device staging failed"));
                                          }
                                          completion({}, error);
                                          return;
                                      }
                                      // Local copies take the places of their device URLs in
                                      // order: [A, dev1, B, dev2] with copies [x, y] becomes [A,
                                      // x, B, y]. The count check above keeps the index in range.
                                      QList<QUrl> result;
                                      qsizetype next = 0;
                                      for (const QUrl &url : urls) {
                                          result.append(PLMIsDeviceURL(url) ? local.at(next++) : url);
                                      }
                                      if (stage) {
                                          stage->reportProgress({.fraction = 1.0, .title = title});
                                          stage->end(std::nullopt, QStringLiteral("Device staging complete"));
                                      }
                                      completion(result, std::nullopt);
                                  }));
    });
    // Making the folder blocks on the file system, so it is done on a worker and the result is
    // posted back.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.staging-folder"))
        ->async([madeFolder = std::move(madeFolder)]() mutable {
            PLMResult<QString> folder = PLMMakeStagingFolder(PLMStagingArea::DeviceTemp);
            PLMDispatch::async([madeFolder = std::move(madeFolder), folder = std::move(folder)]() mutable {
                madeFolder(std::move(folder));
            });
        });
}

// ---- Remote files

struct PLMStagingChain::Download {
    // The input of one call. The record is shared by the callbacks of its downloads and lives
    // until the last of them lets it go.
    QList<QUrl> urls;
    // Holds one URL for each input URL before index, so its size equals index between steps and
    // the input order is kept.
    QList<QUrl> result;
    // The next input URL to handle; it moves on after a pass-through or a finished download, not
    // after a failure.
    qsizetype index = 0;
    PLMStagingCompletion completion;
};

void PLMStagingChain::resolveConnectionURLsToTemporaryFiles(const QList<QUrl> &urls, const QString &action,
                                                            PLMStagingCompletion completion)
{
    // The question is asked once for the whole list, and not at all when there is nothing to
    // download.
    if (!PLMURLsContainConnectionURL(urls)) {
        completion(urls, std::nullopt);
        return;
    }
    m_host.confirmTemporaryRemoteDownload(action, m_lifetime.guard([this, urls, completion](bool proceed) {
        // Declining gives the same answer as a cancel: no URLs and no error.
        if (!proceed) {
            completion({}, std::nullopt);
            return;
        }
        auto download = std::make_shared<Download>();
        download->urls = urls;
        download->completion = completion;
        downloadNext(download);
    }));
}

void PLMStagingChain::downloadNext(std::shared_ptr<Download> download)
{
    // Copies URLs that need no download until a remote one or the end is reached. For [L1, R1, L2]
    // the first call passes L1 and fetches R1, the second passes L2 and completes with three URLs.
    while (download->index < download->urls.size() && !PLMIsConnectionURL(download->urls.at(download->index))) {
        download->result.append(download->urls.at(download->index++));
    }
    if (download->index == download->urls.size()) {
        download->completion(download->result, std::nullopt);
        return;
    }
    const QUrl remote = download->urls.at(download->index);
    // Each remote file gets a staging folder of its own, so two files with the same name on
    // different servers do not overwrite each other.
    auto madeFolder = m_lifetime.guard([this, download, remote](PLMResult<QString> folder) {
        // Stops the whole call: copies made for earlier URLs are removed, and the completion gets
        // no partial list.
        auto fail = [download](const PLMErrorValue &error) {
            PLMCleanupManagedTemporaryURLs(download->result);
            download->completion({}, error);
        };
        if (!folder) {
            fail(folder.error());
            return;
        }
        PLMFileDownloading &downloads = m_host.connectionDownloads();
        // An empty name, as from a URL ending in a slash, is replaced twice below: by a readable
        // text for the title and by "remote-file" for the local file.
        const QString name = remoteName(remote);
        const QString shownName = name.isEmpty() ? QStringLiteral("remote file") : name;
        // The server's name becomes one safe component of the new folder.
        const QUrl local = QUrl::fromLocalFile(
            *PLMSafeJoin(*folder, name.isEmpty() ? QStringLiteral("remote-file") : PLMSafeFileName(name)));
        const QString title = QStringLiteral("Downloading %1").arg(shownName);
        m_host.showStagingStatus(QStringLiteral("Downloading %1...").arg(shownName));
        const QPointer<PLMDrivenJob> stage = beginStage(QStringLiteral("Download"), title, title);
        const PLMDownloadCancel cancel = downloads.downloadURL(
            remote, local, m_lifetime.guard([stage, title](double fraction, qint64 completed, qint64 total) {
                if (stage) {
                    // The counts are raised to 0 before the cast, since -1 as an unsigned 64-bit
                    // number would be a huge size.
                    stage->reportProgress({.fraction = PLMStagingDownloadProgress(fraction, completed, total),
                                           .bytes = quint64(std::max<qint64>(completed, 0)),
                                           .totalBytes = quint64(std::max<qint64>(total, 0)),
                                           .title = title});
                }
            }),
            m_lifetime.guard([this, download, local, stage, title](PLMOptionalError error) {
                if (!error) {
                    if (stage) {
                        stage->reportProgress({.fraction = 1.0, .title = title});
                        stage->end(std::nullopt, QStringLiteral("Download complete"));
                    }
                    // The local file must be recorded and the index moved before the next call,
                    // which would otherwise fetch the same URL again. Downloads thus run one after
                    // another.
                    download->result.append(local);
                    ++download->index;
                    downloadNext(download);
                    return;
                }
                // The partial file goes with its folder, and so does what
                // this call staged before it.
                PLMCleanupManagedTemporaryURLs(download->result + QList<QUrl>{local});
                const bool cancelled = PLMErrorIsCancellation(error);
                if (stage) {
                    stage->end(std::nullopt,
                               cancelled ? QStringLiteral("Download cancelled") : QStringLiteral("Download failed"));
                }
                // A cancel is turned into an answer without an error, so it is not shown as a
                // failure.
                download->completion({}, cancelled ? PLMOptionalError() : error);
            }));
        // The cancel function is what downloadURL returns, so it can be attached only after the
        // download was started. Both it and the job are tested because either may be missing by
        // then.
        if (cancel && stage) {
            stage->setCancelHandler(cancel);
        }
    });
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.staging-folder"))
        ->async([madeFolder = std::move(madeFolder)]() mutable {
            PLMResult<QString> folder = PLMMakeStagingFolder(PLMStagingArea::RemoteFiles);
            PLMDispatch::async([madeFolder = std::move(madeFolder), folder = std::move(folder)]() mutable {
                madeFolder(std::move(folder));
            });
        });
}

// ---- Archive entries

void PLMStagingChain::resolveArchiveEntryURLsToTemporaryFiles(const QList<QUrl> &urls, PLMStagingCompletion completion)
{
    // Counted for the title, and to answer at once when the list holds no archive entry.
    const qsizetype count = std::count_if(urls.cbegin(), urls.cend(), PLMIsArchiveEntryURL);
    if (count == 0) {
        completion(urls, std::nullopt);
        return;
    }
    const QString title = itemCountTitle(QStringLiteral("Preparing %1 archive item%2"), count);
    runArchiveWorker(urls, beginStage(QStringLiteral("Archive"), title, title), true, std::move(completion));
}

// Makes the job and hands it to the host, which shows and starts it. The chain does not delete it;
// callers that outlast this call keep a QPointer and test it before each use.
PLMDrivenJob *PLMStagingChain::beginStage(const QString &type, const QString &title, const QString &detail)
{
    auto *stage = new PLMDrivenJob(type, title);
    m_host.showStagingJob(stage, title, detail);
    return stage;
}

void PLMStagingChain::runArchiveWorker(const QList<QUrl> &urls, PLMDrivenJob *job, bool allowPasswordPrompt,
                                       PLMStagingCompletion completion)
{
    // Copies of this token go to the job's cancel handler, the worker and the final decision, so a
    // cancel reaches the worker without going through the job object.
    PLMCancellationToken token;
    const QPointer<PLMDrivenJob> stage(job);
    job->setCancelHandler([token]() mutable { token.cancel(); });
    // Progress comes back from the worker later, when the job may be gone; the pointer is tested
    // at each report.
    auto report = m_lifetime.guard([stage](double progress, QString title) {
        if (stage) {
            stage->reportProgress({.fraction = progress, .title = title});
        }
    });
    const auto end = [stage](const QString &title) {
        if (stage) {
            stage->end(std::nullopt, title);
        }
    };
    // Receives the worker's outcome and picks one of four endings: complete, cancelled, password
    // question or failed. The job is ended before the completion or the question, so no progress
    // window stays up behind it.
    auto decide = m_lifetime.guard([this, urls, end, allowPasswordPrompt, completion, token](QList<QUrl> result,
                                                                                             PLMOptionalError error) {
        // The token is asked as well as the error, because a cancel after the last entry leaves
        // the worker with a full result and no error.
        const bool cancelled = token.isCancelled() || PLMErrorIsCancellation(error);
        if (!cancelled && !error) {
            end(QStringLiteral("Archive staging complete"));
            completion(result, std::nullopt);
            return;
        }
        PLMCleanupManagedTemporaryURLs(result);
        // A cancel wins over a password question.
        if (cancelled) {
            end(QStringLiteral("Archive staging cancelled"));
            completion({}, std::nullopt);
            return;
        }
        // Neither success nor cancel holds here, so the error is set and can be read.
        if (allowPasswordPrompt && PLMArchiveErrorLooksPasswordRelated(*error)) {
            end(QStringLiteral("Archive password required"));
            std::optional<QUrl> archive;
            for (const QUrl &url : urls) {
                if (PLMIsArchiveEntryURL(url)) {
                    archive = PLMArchiveProvider::fileURLForArchiveURL(url);
                    break;
                }
            }
            if (!archive) {
                completion({}, PLMError(PLMArchivePasswordRequiredError, QStringLiteral("Archive password required.")));
                return;
            }
            // The question is answered later, so its callback is guarded like a worker's answer.
            // Without a stored password the staging ends with an error, not as a silent cancel.
            m_host.promptForArchivePassword(*archive, m_lifetime.guard([this, urls, completion](bool stored) {
                if (!stored) {
                    completion({},
                               PLMError(PLMArchivePasswordRequiredError, QStringLiteral("Archive password required.")));
                    return;
                }
                // The second run gets its own job and token, and false stops it from asking again:
                // a second password error ends as a plain failure.
                runArchiveWorker(urls,
                                 beginStage(QStringLiteral("Archive"), QStringLiteral("Preparing archive items"),
                                            QStringLiteral("Retrying with password")),
                                 false, completion);
            }));
            return;
        }
        end(QStringLiteral("Archive staging failed"));
        completion({}, error);
    });
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.archive-staging"))
        ->async([urls, token, report = std::move(report), decide = std::move(decide)]() mutable {
            QList<QUrl> result;
            PLMOptionalError error;
            qsizetype prepared = 0;
            for (const QUrl &url : urls) {
                // Checked between entries; the same token is passed to the extraction below, so a
                // cancel can also be noticed during a long one.
                if (token.isCancelled()) {
                    error = PLMCancellationError(QStringLiteral("Archive staging cancelled."));
                    break;
                }
                // URLs of other kinds are appended in turn, which keeps the result in input order.
                if (!PLMIsArchiveEntryURL(url)) {
                    result.append(url);
                    continue;
                }
                PLMResult<QUrl> extracted = PLMArchiveProvider::extractArchiveEntryURLToTemporaryFile(url, &token);
                // The first failure ends the loop. Entries already extracted stay in the result,
                // so that the decision step can hand them to cleanup.
                if (!extracted) {
                    error = extracted.error();
                    break;
                }
                result.append(*extracted);
                ++prepared;
                const QString name = url.fileName();
                const double progress = std::min(1.0, double(prepared) / double(urls.size()));
                // The job is not touched on this worker; the report is posted back with its values
                // copied.
                PLMDispatch::async([report, progress, name]() mutable {
                    report(progress,
                           QStringLiteral("Prepared %1").arg(name.isEmpty() ? QStringLiteral("archive item") : name));
                });
            }
            PLMDispatch::async([decide = std::move(decide), result, error]() mutable { decide(result, error); });
        });
}
