// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench remote-copy SOURCE DEST (--fake ROOT | --connection CONN.json
//                                       [--ca FILE] [--known-hosts FILE] [--key FILE])
//
// One download or upload batch of the window's remote transfers, headless:
// the side written "remote:/path" is a path of the connection (ending in "/"
// for a folder), the other a
// local path; a download takes the remote item into the local folder DEST,
// an upload the local item into the remote folder DEST. With --fake the
// connection is a local folder served through the same service interface
// (listings, folder creations and file copies on a worker, answers on the
// main thread), so that the figure is the batch layer's own cost; with
// --connection it is the saved-connection record of CONN.json over FTP, FTPS
// or SFTP (password on standard input). Every question is answered "go on".
//
// A 5 ms timer on the GUI thread notes the longest gap between its ticks.
// Prints "files: N", "longest stall: N ms", then "seconds: X" last.
#include "bench/PLMBench.h"
#include "connections/PLMFTPClient.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMErrors.h"
#include "jobs/PLMJob.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "jobs/remote/PLMRemoteTransfers.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMCopyFile.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// A path ending in "/" names a folder.
QUrl remoteURL(const QString &path)
{
    // The identifier is a fixed name, the same one EndpointService gives its endpoint, so URLs
    // made here and the service speak of one connection.
    QUrl url = PLMRemoteLocationURL(QStringLiteral("bench"), path);
    // The slash is put back if building the URL dropped it. Without it "/pub/" would be taken for
    // a file named "pub".
    if (path.endsWith(u'/') && !url.path().endsWith(u'/')) {
        url.setPath(url.path() + u'/');
    }
    return url;
}

// A local folder served as a connection.
class FolderService final : public PLMRemoteTransferService
{
public:
    explicit FolderService(QString root) : m_root(std::move(root)) { }

    bool canHandleURL(const QUrl &) const override { return true; }
    void listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion) override
    {
        // The local path is worked out before the work is queued, and the service itself is not
        // captured, so the worker touches no member of it.
        PLMDispatch::globalQueue()->async([url, path = local(url), completion]() mutable {
            PLMItemList items;
            // Hidden and system entries are included whatever the caller asked for. The dot
            // entries must stay out: a walk down the tree would otherwise visit the same folder
            // without end.
            const QFileInfoList entries
                = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                // isDir() follows links, so a link to a folder is listed as a folder.
                const bool folder = entry.isDir();
                items.append(PLMItem::itemWithName(
                    entry.fileName(),
                    PLMConnectionURLByAppendingName(url, entry.fileName(),
                                                    folder ? PLMItemIsDirectory::Yes : PLMItemIsDirectory::No),
                    folder ? PLMItemKindFolder : PLMItemKindFile, folder ? 0 : quint64(entry.size()), {}, {},
                    std::nullopt));
            }
            // The completion is called from a queued task, never from the worker that read the
            // folder.
            PLMDispatch::async([completion, items]() { completion(items, std::nullopt); });
        });
    }
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override
    {
        // The path may get a doubled slash when the parent already ends in one; the file system
        // treats it as a single one.
        const QString path = local(parent) + u'/' + name;
        // The folder is made right here, while the lambda's capture is set up; only the answer is
        // queued. mkdir() creates the last part alone and fails if the parent is missing or the
        // name exists.
        PLMDispatch::async([completion, made = QDir().mkdir(path)]() {
            completion(made ? PLMOptionalError() : PLMError(550, QStringLiteral("Could not create the folder.")));
        });
    }
    void deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion) override
    {
        // Even a refusal is queued, so the caller has its control back before the completion runs.
        PLMDispatch::async([completion]() { completion(PLMError(521, QStringLiteral("Not offered here."))); });
    }
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override
    {
        PLMDispatch::async([completion]() { completion(PLMError(522, QStringLiteral("Not offered here."))); });
    }
    QString displayName() const override { return QStringLiteral("Folder"); }
    QString scheme() const override { return QStringLiteral("plm-connection"); }

    PLMDownloadCancel downloadURL(const QUrl &remote, const QUrl &localFile, PLMDownloadProgress,
                                  PLMErrorCompletion completion) override
    {
        // The URL sides become plain byte paths and both directions share copy(). The empty return
        // value means that a running copy can't be cancelled, and no progress is reported.
        copy(QFile::encodeName(local(remote)), PLMCleanLocalPathBytes(localFile), std::move(completion));
        return {};
    }
    PLMDownloadCancel uploadFileURL(const QUrl &localFile, const QUrl &remote, bool, PLMDownloadProgress,
                                    PLMErrorCompletion completion) override
    {
        copy(PLMCleanLocalPathBytes(localFile), QFile::encodeName(local(remote)), std::move(completion));
        return {};
    }

private:
    // Puts the remote path under the root: "/a/b" with the root "/srv" gives "/srv/a/b". The
    // remote path has to begin with a slash, since none is added.
    QString local(const QUrl &url) const { return m_root + PLMRemotePathOfURL(url); }

    void copy(const QByteArray &from, const QByteArray &to, PLMErrorCompletion completion)
    {
        // The queue is serial, so copies run one after another in the order they were asked for.
        // Everything is captured by value, because the caller's paths are gone by the time the
        // work runs.
        m_queue->async([from, to, completion]() mutable {
            PLMOptionalError error;
            const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
            // Not tried when the source failed to open. That keeps errno at the source's failure
            // and leaves no empty target behind. An existing target is emptied first; 0644 applies
            // to a new one, less the process's umask.
            const int out = in < 0 ? -1 : ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (in < 0 || out < 0) {
                // The same test on the source picks the path and the kind of access, so the
                // message names the file that actually failed.
                error = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(in < 0 ? from : to),
                                                     in < 0 ? PLMFileAccess::Read : PLMFileAccess::Write);
            } else {
                struct stat info;
                PLMCopyDataState state;
                // Asks the open descriptor, not the path, so the data describes the very file that
                // is copied even if the name has been given to another one.
                if (::fstat(in, &info) != 0) {
                    error = PLMErrorValue::fromFileErrno(errno, QFile::decodeName(from), PLMFileAccess::Read);
                } else if (PLMResult<void> copied = PLMCopyFileData(in, info, out, state, {}); !copied) {
                    error = copied.error();
                }
            }
            // Reached on success and on each failure above. A descriptor that was never opened is
            // -1 and is skipped.
            if (in >= 0) {
                ::close(in);
            }
            if (out >= 0) {
                ::close(out);
            }
            PLMDispatch::async([completion, error]() { completion(error); });
        });
    }

    QString m_root;
    PLMDispatchQueueRef m_queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.bench-folder"));
};

// A saved connection's endpoint.
class EndpointService final : public PLMRemoteTransferService
{
public:
    explicit EndpointService(PLMFTPEndpoint endpoint) : m_endpoint(std::move(endpoint))
    {
        // Replaces the record's own identifier with the name that remoteURL uses.
        m_endpoint.identifier = QStringLiteral("bench");
    }

    bool canHandleURL(const QUrl &) const override { return true; }
    void listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion) override
    {
        PLMFTPList(m_endpoint, PLMRemotePathOfURL(url), std::move(completion));
    }
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override
    {
        PLMFTPCreateDirectory(m_endpoint, PLMRemotePathOfURL(parent), name, std::move(completion));
    }
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override
    {
        // The client deletes by path, so the URLs are converted first and go out as a single
        // request.
        QStringList paths;
        for (const QUrl &url : urls) {
            paths.append(PLMRemotePathOfURL(url));
        }
        PLMFTPDelete(m_endpoint, paths, std::move(completion));
    }
    void renameURL(const QUrl &, const QString &, PLMErrorCompletion completion) override
    {
        // Answers before the call returns, unlike the folder service, which queues its refusal.
        completion(PLMError(522, QStringLiteral("Not offered here.")));
    }
    QString displayName() const override { return QStringLiteral("Connection"); }
    QString scheme() const override { return QStringLiteral("plm-connection"); }

    PLMDownloadCancel downloadURL(const QUrl &remote, const QUrl &localFile, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override
    {
        PLMFTPDownload(m_endpoint, PLMRemotePathOfURL(remote), PLMCleanLocalPathBytes(localFile), adapt(progress),
                       std::move(completion));
        return {};
    }
    PLMDownloadCancel uploadFileURL(const QUrl &localFile, const QUrl &remote, bool allowOverwrite,
                                    PLMDownloadProgress progress, PLMErrorCompletion completion) override
    {
        PLMFTPUpload(m_endpoint, PLMCleanLocalPathBytes(localFile), PLMRemotePathOfURL(remote), allowOverwrite,
                     adapt(progress), std::move(completion));
        return {};
    }

private:
    static PLMTransferProgress adapt(const PLMDownloadProgress &progress)
    {
        // The two callback types carry the same three values in a different order: 512 of 1024
        // bytes arrives as (512, 1024, 0.5) and is passed on as (0.5, 512, 1024). The callback is
        // copied into the lambda, because it is called after this function has returned.
        return [progress](qint64 completed, qint64 total, double fraction) { progress(fraction, completed, total); };
    }

    PLMFTPEndpoint m_endpoint;
};

class BenchHost final : public PLMRemoteTransferHost
{
public:
    void showRemoteTransferJob(PLMJob *job, const QString &) override
    {
        // Connected before start(), so that progress reported while starting is counted too. The
        // job is the context object, which ends the connection with the job; the host must outlive
        // it.
        QObject::connect(job, &PLMJob::progressed, job, [this] { ++updates; });
        job->start();
    }
    void confirmRemoteOverwriteCount(quint64, const QString &, std::function<void(bool)> answer) override
    {
        // Agrees at once, inside the call, so no question holds up the measured time.
        answer(true);
    }
    void showRemoteTransferError(const PLMErrorValue &error) override
    {
        // Only prints. The exit code comes from the error handed to the batch's own completion.
        std::fprintf(stderr, "pelmar-bench remote-copy: %s\n", qPrintable(error.localizedDescription()));
    }

    int updates = 0;
};

} // namespace

int PLMBenchRemoteCopy(const QStringList &args)
{
    QStringList arguments = args;
    const QString usage = QStringLiteral("usage: pelmar-bench remote-copy SOURCE DEST (--fake ROOT | --connection "
                                         "CONN.json [--ca FILE] [--known-hosts FILE] [--key FILE])");
    std::unique_ptr<PLMRemoteTransferService> service;
    if (const std::optional<QString> root = PLMBenchOptionValue(arguments, QStringLiteral("--fake"))) {
        service = std::make_unique<FolderService>(QFileInfo(*root).absoluteFilePath());
        // The option was found with a value, so exactly two entries go and SOURCE and DEST remain,
        // wherever --fake stood.
        arguments.remove(arguments.indexOf(QStringLiteral("--fake")), 2);
    } else if (const qsizetype at = arguments.indexOf(QStringLiteral("--connection"));
               at >= 0 && at + 1 < arguments.size()) {
        // The list is split at the option: "a remote:/b/ --connection c.json --ca x" leaves the
        // two paths in front and c.json, --ca, x for the parser. SOURCE and DEST must therefore
        // come before --connection. The bound checked above guarantees the parser its first entry.
        QStringList endpointArguments = arguments.mid(at + 1);
        arguments = arguments.mid(0, at);
        std::optional<PLMFTPEndpoint> endpoint = PLMBenchEndpointFromArguments(endpointArguments);
        // The parser has already reported the reason.
        if (!endpoint) {
            return 2;
        }
        service = std::make_unique<EndpointService>(*endpoint);
    } else {
        return PLMBenchUsageError(usage);
    }
    if (arguments.size() != 2) {
        return PLMBenchUsageError(usage);
    }
    const QString prefix = QStringLiteral("remote:");
    const bool download = arguments.at(0).startsWith(prefix);
    // Equal answers mean that both sides are remote or neither is; one test covers both mistakes.
    if (download == arguments.at(1).startsWith(prefix)) {
        return PLMBenchUsageError(QStringLiteral("exactly one of SOURCE and DEST is \"remote:/path\""));
    }

    // The host and the service are declared before the transfers object that refers to them, so
    // they are destroyed after it.
    BenchHost host;
    PLMRemoteTransfers transfers(host, *service);
    bool done = false;
    PLMRemoteTransferResult result;
    PLMOptionalError failure;
    const auto finished = [&](const PLMRemoteTransferResult &made, PLMOptionalError error) {
        result = made;
        failure = std::move(error);
        done = true;
    };

    Clock::duration longestStall{};
    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    // A tick can't be delivered while the GUI thread is busy, so work of 80 ms shows as a gap of
    // about 80 ms. An idle loop still shows the timer's own 5 ms, so the figure does not reach 0.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    ticker.start(5);

    const Clock::time_point start = Clock::now();
    // Set again, so that the set-up does not count as a stall. The part of the batch that runs
    // inside the call below does count, as the first tick comes only once the loop runs.
    lastTick = start;
    if (download) {
        // The seven characters of "remote:" are cut off, so "remote:/pub/" becomes "/pub/".
        const QUrl source = remoteURL(arguments.at(0).mid(prefix.size()));
        transfers.downloadToLocalFolder(
            {source}, {}, QUrl::fromLocalFile(QFileInfo(arguments.at(1)).absoluteFilePath() + u'/'), false, finished);
    } else {
        QString folder = arguments.at(1).mid(prefix.size());
        // The target of an upload is always a folder, so the slash is added when it was left out;
        // remoteURL then keeps it.
        if (!folder.endsWith(u'/')) {
            folder += u'/';
        }
        transfers.uploadToConnectionFolder({QUrl::fromLocalFile(QFileInfo(arguments.at(0)).absoluteFilePath())},
                                           remoteURL(folder), QStringLiteral("Copying"), finished);
    }
    QEventLoop loop;
    QTimer poll;
    // The completion sets a flag instead of quitting the loop, since it may run inside the call
    // above, where a quit() would be lost before exec(). The price is a delay of about a
    // millisecond in the measured time.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done) {
            loop.quit();
        }
    });
    poll.start(1);
    loop.exec();
    const Clock::duration elapsed = Clock::now() - start;
    if (failure) {
        std::fprintf(stderr, "pelmar-bench remote-copy: %s\n", qPrintable(failure->localizedDescription()));
        return 1;
    }
    PLMBenchPrint(QStringLiteral("files: %1").arg(result.created.size()));
    PLMBenchPrint(QStringLiteral("window updates: %1").arg(host.updates));
    // The cast drops the fraction, so a gap of 7.9 ms prints as 7.
    PLMBenchPrint(QStringLiteral("longest stall: %1 ms")
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longestStall).count()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
