// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/edit/PLMRemoteEditRegistry.h"

#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionTransfer.h"
#include "core/PLMErrors.h"
#include "core/PLMFolderChangeNotice.h"
#include "jobs/PLMDrivenJob.h"
#include "jobs/edit/PLMRemoteEditStateFile.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTestAdjustable.h"
#include "platform/PLMTreeRemoval.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps local copies of remote files and archive entries in step with their origin. An inotify
// event for a copy starts a debounce timer; when it fires, the copy's signature decides whether to
// upload. Connection files are first compared with the signature remembered from the server, and a
// host may have to ask the user; archive entries are replaced directly. These steps share the
// sessions in m_sessions, keyed by local path, whose flags carry state between callbacks.
// persist() queues that state for the file restoreOnce() reads, and flush() settles pending edits
// while the caller waits.
constinit PLMTestAdjustable<std::chrono::milliseconds> debounce{std::chrono::milliseconds(1000)};

// A copy nobody touched for this long, with nothing pending, is let go.
constexpr qint64 kStaleCopySeconds = 7 * 24 * 60 * 60;
// How long waitFor() stays in its event loop before it looks at its flag again.
constexpr auto kWaitSlice = std::chrono::milliseconds(50);
// Saves arrive as a close after writing, a new file renamed over the copy, or
// the copy made anew; a delete or a rename away is checked after the
// debounce, when an editor that saves by rename has put the name back.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF
    | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

const QString kRemoteChanged = QStringLiteral("Remote file changed since edit began.");
// The remote signature when the file could not be read at the download or
// after an upload: the check stays on, and says it could not compare.
const QString kUnknownSignature = QStringLiteral("?");

QString uncheckedReason(const QString &detail)
{
    return QStringLiteral("Could not check the remote file: %1").arg(detail);
}

// Decoded for display: a last segment "a%20b.txt" is shown as "a b.txt".
QString fileNameOf(const QUrl &url)
{
    return url.fileName(QUrl::FullyDecoded);
}

bool sameRemoteItem(const QUrl &a, const QUrl &b)
{
    const auto form = [](const QUrl &url) {
        return url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    };
    return form(a) == form(b);
}

QByteArray pathBytes(const QUrl &url)
{
    return PLMCleanLocalPathBytes(url);
}

bool existsAt(const QUrl &url)
{
    struct stat info;
    // Looks at the name itself: a link in the copy's place counts as existing even when its target
    // is gone.
    return ::lstat(pathBytes(url).constData(), &info) == 0;
}

PLMErrorValue watchError()
{
    return PLMError(PLMRemoteEditWatchError, QStringLiteral("Could not watch the temporary edit file for changes."));
}

PLMErrorValue copyGoneError()
{
    return PLMError(PLMRemoteEditCopyGoneError,
                    QStringLiteral("The temporary edit file was deleted or renamed before it could be uploaded."));
}

double uploadFraction(double fraction, qint64 sent, qint64 total)
{
    // A negative fraction means the transfer gave none. Then 512 of 1024 bytes give 0.5, and with
    // nothing sent or no known total the bar shows a small fixed 0.03.
    if (fraction >= 0) {
        return std::min(fraction, 1.0);
    }
    if (sent > 0 && total > 0) {
        return std::min(double(sent) / double(total), 1.0);
    }
    return 0.03;
}

// The folder of a copy below `root`/<one folder>/, or none.
std::optional<QString> editCopyFolder(const QString &localPath, const QString &root)
{
    // With root "/r", "/r/A/x.txt" gives "/r/A", but "/r/x.txt" gives none, because the parent of
    // its folder is "/". restoreOnce() deletes the folder returned here, so the depth matters.
    const QString folder = QFileInfo(localPath).path();
    if (QFileInfo(folder).path() != root) {
        return std::nullopt;
    }
    return folder;
}

} // namespace

QString PLMRemoteEditRegistry::Session::localPath() const
{
    // This string is the key in m_sessions. A lookup must build it by the same conversion, as
    // restoreOnce() does.
    return QFile::decodeName(pathBytes(localURL));
}

PLMRemoteEditRegistry::PLMRemoteEditRegistry(QString stateFilePath, std::unique_ptr<PLMRemoteEditClock> clock,
                                             std::unique_ptr<PLMRemoteEditRemote> remote, QObject *parent)
    : QObject(parent)
    , m_stateFilePath(std::move(stateFilePath))
    , m_stateWriter(std::make_unique<PLMRemoteEditStateWriter>(m_stateFilePath))
    , m_clock(std::move(clock))
    , m_remote(std::move(remote))
{
}

PLMRemoteEditRegistry::~PLMRemoteEditRegistry()
{
    // Ends the guarded callbacks first, as they hold `this`. The notifier goes before the
    // descriptor it listens on is closed.
    m_lifetime.end();
    for (const SessionRef &session : std::as_const(m_sessions)) {
        cancelTimer(*session);
    }
    delete m_notifier;
    if (m_inotify >= 0) {
        ::close(m_inotify);
    }
}

PLMRemoteEditRegistry &PLMRemoteEditRegistry::shared()
{
    // Created at the first call and not deleted, so its destructor does not run at exit; flush()
    // is what settles pending edits.
    static PLMRemoteEditRegistry *registry
        = new PLMRemoteEditRegistry(PLMApplicationSupportDirectory() + QStringLiteral("/RemoteEditSessions.plist"),
                                    PLMMakeEventLoopClock(), PLMMakeProviderRemote());
    return *registry;
}

void PLMRemoteEditRegistry::setRemote(std::unique_ptr<PLMRemoteEditRemote> remote)
{
    m_remote = std::move(remote);
}

void PLMRemoteEditRegistry::setClock(std::unique_ptr<PLMRemoteEditClock> clock)
{
    // Timer numbers belong to the clock that gave them, so they are cancelled while that clock is
    // still here.
    for (const SessionRef &session : std::as_const(m_sessions)) {
        cancelTimer(*session);
    }
    m_clock = std::move(clock);
}

// ---- Hosts

void PLMRemoteEditRegistry::attachHost(PLMRemoteEditHost *host)
{
    if (host && !m_hosts.contains(host)) {
        m_hosts.append(host);
    }
}

void PLMRemoteEditRegistry::detachHost(PLMRemoteEditHost *host)
{
    m_hosts.removeAll(host);
    // Sessions hold a plain pointer to their host; clearing it here keeps hostFor() from returning
    // one that has gone.
    for (const SessionRef &session : std::as_const(m_sessions)) {
        if (session->origin == host) {
            session->origin = nullptr;
        }
    }
}

PLMRemoteEditHost *PLMRemoteEditRegistry::hostFor(const Session &session) const
{
    // The window the edit began in comes first, then the frontmost one if it is attached, then the
    // last attached. With no host the result is null, which callers must expect.
    if (session.origin) {
        return session.origin;
    }
    if (m_frontmost) {
        if (PLMRemoteEditHost *host = m_frontmost(); host && m_hosts.contains(host)) {
            return host;
        }
    }
    return m_hosts.isEmpty() ? nullptr : m_hosts.last();
}

// ---- Signatures

std::optional<QString> PLMRemoteEditRegistry::signatureForFileURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return std::nullopt;
    }
    // Follows links, unlike existsAt(), so the signature describes the file whose bytes would be
    // read.
    struct stat info;
    if (::stat(pathBytes(url).constData(), &info) != 0) {
        return std::nullopt;
    }
    // Modification time and size together: 42 bytes changed at 1700000000.25 give
    // "1700000000.250000:42". An edit is noticed when either part differs.
    const double seconds = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    return QString::asprintf("%.6f:%lld", seconds, static_cast<long long>(info.st_size));
}

QString PLMRemoteEditRegistry::signatureForItem(const PLMItemRef &item)
{
    // Without a valid date there is nothing to compare, and the empty result says so.
    if (!item || !item->modifiedDate.isValid()) {
        return QString();
    }
    // Dates from the server are used to the millisecond: 1700000000250 ms and 42 bytes give
    // "1700000000.250000:42". The result is compared with the session's remoteSignature, not with
    // the signature of the local copy.
    const double seconds = double(item->modifiedDate.toMSecsSinceEpoch()) / 1000.0;
    return QString::asprintf("%.6f:%llu", seconds, static_cast<unsigned long long>(item->size));
}

// ---- Starting, watching, ending

QString PLMRemoteEditRegistry::watchingMessage(const QUrl &localURL)
{
    return QStringLiteral("Watching %1 for remote save uploads").arg(fileNameOf(localURL));
}

bool PLMRemoteEditRegistry::ensureWatcher()
{
    // One inotify descriptor serves all sessions and is made when the first needs it. A failure
    // leaves the member negative, so the next session tries again.
    if (m_inotify >= 0) {
        return true;
    }
    // Must not block: readEvents() reads until nothing is left and would otherwise hang on its
    // last read.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        return false;
    }
    m_notifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

void PLMRemoteEditRegistry::startSession(const QUrl &remoteURL, const QUrl &localURL, const QString &remoteSignature,
                                         PLMRemoteEditHost *host)
{
    auto session = std::make_shared<Session>();
    session->localURL = localURL;
    const QString path = session->localPath();
    // A path that is already watched keeps its session with its signatures and flags; starting it
    // again changes nothing.
    if (m_sessions.contains(path)) {
        return;
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    // The folder is watched, not the file: an editor that saves by rename puts a new file under
    // the name, and a watch on the old one would miss it. Adding the same folder twice gives the
    // same number, so sessions can share a watch.
    const int watch = ensureWatcher() ? ::inotify_add_watch(m_inotify, folder.constData(), kWatchMask) : -1;
    if (watch < 0) {
        if (PLMRemoteEditHost *shown = host ? host : hostFor(*session)) {
            shown->showRemoteEditError(watchError());
        }
        return;
    }
    session->remoteURL = remoteURL;
    session->watch = watch;
    session->origin = host;
    // The baseline for decide(): the copy as it is now counts as already sent, and only a
    // different signature leads to an upload.
    session->signature = signatureForFileURL(localURL).value_or(QString());
    session->remoteSignature = remoteSignature;
    m_sessions.insert(path, session);
    persist();
    if (PLMRemoteEditHost *shown = hostFor(*session)) {
        shown->showRemoteEditStatus(watchingMessage(localURL));
    }
}

void PLMRemoteEditRegistry::readEvents()
{
    // Aligned because the bytes are read in place as inotify_event structures.
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
        // Nothing left to read arrives here as -1, like an error; either way the notifier calls
        // again when there is more.
        if (length <= 0) {
            return;
        }
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Events vary in length: the name after the fixed part is padded to `len` bytes, so
            // the next one starts only after both.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            // These events concern the watched folder itself and carry no usable file name, so
            // they go to every session on that watch.
            const bool folderGone = event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF);
            for (const SessionRef &session : m_sessions.values()) {
                if (session->watch != event->wd || session->ended) {
                    continue;
                }
                if (folderGone) {
                    if (event->mask & IN_IGNORED) {
                        // The kernel has already dropped this watch. Forgetting the number keeps
                        // removeWatch() from removing it again.
                        session->watch = -1;
                    }
                    schedule(session);
                    continue;
                }
                const QByteArray local = pathBytes(session->localURL);
                // Other files in the folder, such as an editor's temporary ones, are ignored: for
                // "/r/A/x.txt" only "x.txt" matches.
                if (name == local.mid(local.lastIndexOf('/') + 1)) {
                    schedule(session);
                }
            }
        }
    }
}

void PLMRemoteEditRegistry::removeWatch(Session &session)
{
    if (session.watch < 0) {
        return;
    }
    // Cleared first so that the loop does not find this session itself; the kernel watch is
    // removed only when no other session shares it.
    const int watch = std::exchange(session.watch, -1);
    for (const SessionRef &other : std::as_const(m_sessions)) {
        if (other->watch == watch) {
            return;
        }
    }
    ::inotify_rm_watch(m_inotify, watch);
}

void PLMRemoteEditRegistry::cancelTimer(Session &session)
{
    if (session.debounceTimer && m_clock) {
        m_clock->cancelTimer(session.debounceTimer);
    }
    // Zero stands for no timer running, which isScheduled() relies on.
    session.debounceTimer = 0;
}

bool PLMRemoteEditRegistry::isScheduled(const QString &localPath) const
{
    const SessionRef session = m_sessions.value(localPath);
    return session && session->debounceTimer != 0;
}

void PLMRemoteEditRegistry::schedule(const SessionRef &session)
{
    // A change to the copy means the user is back, so a restored edit may be sent from here on.
    session->awaitingUser = false;
    // Each event starts the wait anew: with the default delay, saves at 0 and 600 ms lead to one
    // check at 1600 ms.
    cancelTimer(*session);
    // The timer holds the session weakly, so a pending check does not keep an ended one alive.
    const std::weak_ptr<Session> weak = session;
    session->debounceTimer
        = m_clock->startTimer(PLMRemoteEditDebounce(), m_lifetime.guard([this, weak] { timerFired(weak); }));
    persist();
}

void PLMRemoteEditRegistry::timerFired(const std::weak_ptr<Session> &weak)
{
    const SessionRef session = weak.lock();
    if (!session || session->ended) {
        return;
    }
    // The timer has fired, so its number must not be cancelled later.
    session->debounceTimer = 0;
    if (!existsAt(session->localURL)) {
        endSession(session);
        return;
    }
    uploadIfNeeded(session, Wait::No);
}

void PLMRemoteEditRegistry::endSession(const SessionRef &session)
{
    PLMRemoteEditHost *host = hostFor(*session);
    // Callbacks still under way hold a reference to the session; this flag tells them to leave it
    // alone after it has left the map.
    session->ended = true;
    cancelTimer(*session);
    m_sessions.remove(session->localPath());
    removeWatch(*session);
    persist();
    if (host) {
        host->showRemoteEditError(copyGoneError());
    }
}

// ---- Deciding and uploading

bool PLMRemoteEditRegistry::waitFor(const std::shared_ptr<bool> &finished)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Runs a nested event loop because the awaited callbacks need one to arrive. Other events are
    // handled meanwhile too, so sessions and hosts can change before this returns.
    QEventLoop loop;
    while (!*finished && elapsed.elapsed() < m_waitLimit.count()) {
        // Wakes the loop even when no event comes, so the flag and the time limit are looked at
        // about every 50 ms.
        QTimer::singleShot(kWaitSlice, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *finished;
}

bool PLMRemoteEditRegistry::uploadIfNeeded(const SessionRef &session, Wait wait)
{
    if (wait == Wait::No) {
        // Returns true at once; how the upload went is told through the session's pending reason
        // and its host.
        decide(session, Wait::No, nullptr);
        return true;
    }
    // Held by shared pointers because the answer may come after waitFor() has given up and this
    // call has returned.
    auto finished = std::make_shared<bool>(false);
    auto ok = std::make_shared<bool>(true);
    decide(session, Wait::Yes, [finished, ok](bool success) {
        *ok = success;
        *finished = true;
    });
    waitFor(finished);
    return *ok;
}

void PLMRemoteEditRegistry::decide(const SessionRef &session, Wait wait, Done done)
{
    auto finish = [done](bool ok) {
        if (done) {
            done(ok);
        }
    };
    // A copy that cannot be read or has not changed since the last upload needs no upload, which
    // counts as success.
    const std::optional<QString> current = signatureForFileURL(session->localURL);
    if (!current || *current == session->signature) {
        finish(true);
        return;
    }
    // One upload per session at a time. The later save is only marked, and finishUpload() decides
    // again when the running one ends.
    if (session->uploadInFlight) {
        session->dirtyDuringUpload = true;
        persist();
        finish(true);
        return;
    }
    if (PLMIsArchiveEntryURL(session->remoteURL)) {
        uploadArchive(session, std::move(finish));
        return;
    }
    // An empty remote signature means there is nothing to compare with, and an acknowledged
    // conflict has already been answered; both go straight to the upload.
    if (!session->remoteSignature.isEmpty() && !session->conflictAcknowledged) {
        checkRemoteThenUpload(session, wait, std::move(finish));
        return;
    }
    uploadConnection(session, wait, std::move(finish));
}

void PLMRemoteEditRegistry::checkRemoteThenUpload(const SessionRef &session, Wait wait, Done done)
{
    currentRemoteSignature(session, [this, session, wait, done](QString signature, PLMOptionalError error) {
        // The mark for an unknown version matches no signature from the server, so a remote file
        // that still exists cannot pass as unchanged.
        const bool known = session->remoteSignature != kUnknownSignature;
        // Not listed any more counts as unchanged: the upload makes it anew.
        if (!error && (signature.isEmpty() || (known && signature == session->remoteSignature))) {
            uploadConnection(session, wait, done);
            return;
        }
        // A changed file, or one that could not be compared: say which.
        QString unchecked;
        if (error) {
            unchecked = error->localizedDescription();
            if (unchecked.isEmpty()) {
                unchecked = QStringLiteral("the server could not be asked.");
            }
        } else if (!known) {
            unchecked = QStringLiteral("it could not be read when the edit began or after the last upload, so a "
                                       "change since then cannot be ruled out.");
        }
        const QString reason = unchecked.isEmpty() ? kRemoteChanged : uncheckedReason(unchecked);
        // Nobody is asked while the program is closing.
        PLMRemoteEditHost *host = hostFor(*session);
        if (wait == Wait::Yes || m_flushing || !host) {
            // The copy stays and the reason is saved with it, so the edit is still known as
            // pending at the next start.
            session->pendingReason = reason;
            persist();
            done(false);
            return;
        }
        host->confirmRemoteEditConflict(
            fileNameOf(session->remoteURL), unchecked, m_lifetime.guard([this, session, reason](bool uploadAnyway) {
                // The copy may have vanished while the question was open.
                if (session->ended) {
                    return;
                }
                if (uploadAnyway) {
                    // Stays set, also in the state file, until an upload succeeds, so a retry
                    // after a failed upload does not ask again.
                    session->conflictAcknowledged = true;
                    persist();
                    uploadConnection(session, Wait::No, nullptr);
                    return;
                }
                session->pendingReason = reason;
                if (PLMRemoteEditHost *shown = hostFor(*session)) {
                    shown->showRemoteEditStatus(
                        QStringLiteral("Kept %1 pending due to remote change").arg(fileNameOf(session->localURL)));
                }
                persist();
            }));
        // Reports as soon as the question is put; the answer comes later and starts its own upload
        // without this callback.
        done(true);
    });
}

void PLMRemoteEditRegistry::remoteSignature(const QUrl &remoteURL,
                                            std::function<void(QString signature, PLMOptionalError error)> completion)
{
    // FTP and SFTP list no exact dates: their server is asked for the one item.
    const bool asked
        = m_remote->statURL(remoteURL, m_lifetime.guard([completion](PLMItemRef item, PLMOptionalError error) {
              completion(error ? QString() : signatureForItem(item), std::move(error));
          }));
    // True means that statURL() took the request and will call `completion` itself; going on would
    // answer twice.
    if (asked) {
        return;
    }
    const QUrl parent = PLMParentURL(remoteURL);
    // An item without a parent listing gives an empty signature and no error, which
    // checkRemoteThenUpload() takes as unchanged.
    if (!PLMIsConnectionURL(remoteURL) || parent == remoteURL || parent.isEmpty()) {
        completion(QString(), std::nullopt);
        return;
    }
    // The item is found by the provider's own identity of it, the URL it is
    // listed under: Drive's end in an id, Dropbox's hold the lower-cased
    // path, and WebDAV shows display names, so names alone miss it.
    m_remote->listURL(parent, m_lifetime.guard([remoteURL, completion](PLMItemList items, PLMOptionalError error) {
        if (error) {
            completion(QString(), error);
            return;
        }
        for (const PLMItemRef &item : items) {
            // The row for the parent folder is not an item of this listing and is passed over.
            if (item && item->kind != PLMItemKindParent && sameRemoteItem(item->url, remoteURL)) {
                completion(signatureForItem(item), std::nullopt);
                return;
            }
        }
        // Not found is no error: the empty signature alone tells the caller that the item is not
        // listed.
        completion(QString(), std::nullopt);
    }));
}

QString PLMRemoteEditRegistry::signatureAtDownload(const QString &signature, const PLMOptionalError &error)
{
    // Stores the unknown mark instead of an empty string, because decide() would take an empty one
    // as no check wanted.
    return error || signature.isEmpty() ? kUnknownSignature : signature;
}

void PLMRemoteEditRegistry::currentRemoteSignature(
    const SessionRef &session, std::function<void(QString signature, PLMOptionalError error)> completion)
{
    remoteSignature(session->remoteURL, std::move(completion));
}

void PLMRemoteEditRegistry::uploadConnection(const SessionRef &session, Wait wait, Done done)
{
    // Set before the transfer starts, so a save from here on is marked as dirty instead of
    // starting a second upload.
    session->uploadInFlight = true;
    // The version that goes up: a save made while it does is decided again
    // afterwards and must still differ from it.
    const QString uploading = signatureForFileURL(session->localURL).value_or(QString());
    const QString name = fileNameOf(session->localURL);
    const QString title = QStringLiteral("Uploading %1").arg(name);
    struct stat info;
    const quint64 size
        = ::stat(pathBytes(session->localURL).constData(), &info) == 0 ? quint64(std::max<off_t>(info.st_size, 0)) : 0;
    // The task stays with the window that shows it.
    PLMRemoteEditHost *taskHost = wait == Wait::No ? hostFor(*session) : nullptr;
    // The pointer is looked up among the attached hosts before each use, since the window can go
    // while the upload runs.
    auto showTask = [this, taskHost] { return taskHost && m_hosts.contains(taskHost) ? taskHost : nullptr; };
    // Shown once the upload runs; it ends with the upload whether or not
    // its window is still there, and goes with the registry when the upload
    // never ends.
    QPointer<PLMDrivenJob> job;
    // A waiting caller has no task host, so an upload made by flush() shows no job.
    if (showTask()) {
        job = new PLMDrivenJob(QStringLiteral("Upload"), title, this);
        connect(job, &PLMJob::finished, job, &QObject::deleteLater);
    }

    auto progress = m_lifetime.guard([job, title, size](qint64 sent, qint64 total, double fraction) {
        if (!job) {
            return;
        }
        sent = std::max<qint64>(sent, 0);
        // Falls back on the size measured before the start when the transfer gives no total;
        // `size` is 0 if the copy could not be read.
        if (total <= 0) {
            total = qint64(size);
        }
        job->reportProgress({.fraction = uploadFraction(fraction, sent, total),
                             .bytes = quint64(sent),
                             .totalBytes = quint64(total),
                             .title = title});
    });
    auto completion = m_lifetime.guard([this, session, job, title, name, uploading, done](PLMOptionalError error) {
        if (job) {
            if (error) {
                // The job ends without the error, because the host shows it below.
                job->end(std::nullopt, QStringLiteral("Upload failed"));
            } else {
                job->reportProgress({.fraction = 1.0, .title = title});
                job->end(std::nullopt, QStringLiteral("Upload complete"));
            }
        }
        if (error) {
            session->uploadInFlight = false;
            const QString text = error->localizedDescription();
            session->pendingReason = text.isEmpty() ? QStringLiteral("Remote upload failed.") : text;
            // A cancel shows no error, but the pending reason is kept and the copy still differs
            // from its signature, so a later save tries again.
            if (PLMRemoteEditHost *host = hostFor(*session); host && !PLMErrorIsCancellation(*error)) {
                host->showRemoteEditError(*error);
            }
            finishUpload(session, done, false);
            return;
        }
        // Records the version read before the transfer, not the file as it is now. A save made
        // meanwhile then differs from it and goes up in the next round.
        session->signature = uploading;
        session->pendingReason.clear();
        // The user's consent covered one overwrite; a later remote change has to be asked about
        // again.
        session->conflictAcknowledged = false;
        if (PLMRemoteEditHost *host = hostFor(*session)) {
            host->showRemoteEditStatus(QStringLiteral("Uploaded %1").arg(name));
        }
        // The next check compares the server's word with the server's word:
        // the file as it is now. When that cannot be read the check stays on
        // and says it could not compare.
        currentRemoteSignature(session, [this, session, done](QString signature, PLMOptionalError listError) {
            session->remoteSignature = signatureAtDownload(signature, listError);
            // Cleared only once the new remote signature is stored. A save decided earlier would
            // compare the server's file with the old signature and report our own upload as a
            // conflict.
            session->uploadInFlight = false;
            finishUpload(session, done, true);
        });
    });
    Q_EMIT uploadStarted(session->remoteURL);
    PLMConnectionTransferRef transfer
        = m_remote->uploadFileURL(session->localURL, session->remoteURL, std::move(progress), std::move(completion));
    if (job) {
        // Held weakly so that the job does not keep a finished transfer alive; cancelling then
        // does nothing.
        const std::weak_ptr<PLMConnectionTransfer> weakTransfer = transfer;
        job->setCancelHandler([weakTransfer] {
            if (const PLMConnectionTransferRef running = weakTransfer.lock()) {
                running->cancel();
            }
        });
        // The job is shown after its cancel handler is set, so the window gets one that can be
        // cancelled.
        if (PLMRemoteEditHost *host = showTask()) {
            host->showRemoteEditUpload(job, title);
        }
    }
}

void PLMRemoteEditRegistry::uploadArchive(const SessionRef &session, Done done)
{
    // Archive entries skip the remote check, but share this flag and finishUpload() with the other
    // uploads.
    session->uploadInFlight = true;
    const QString uploading = signatureForFileURL(session->localURL).value_or(QString());
    Q_EMIT uploadStarted(session->remoteURL);
    // The archive is rewritten: a job, whose end tells every pane the
    // entry's folder, also after a failure.
    const QPointer<PLMDrivenJob> job(new PLMDrivenJob(QStringLiteral("Update"), fileNameOf(session->localURL)));
    job->addChangedFolders({PLMParentURL(session->remoteURL)});
    if (PLMRemoteEditHost *host = hostFor(*session)) {
        // A host takes over the job. Without one the job is started here and its changed folders
        // are passed on directly.
        host->followRemoteEditJob(job);
    } else {
        connect(job, &PLMJob::changedFoldersSettled, &PLMNotifyChangedFolders);
        job->start();
    }
    m_remote->replaceArchiveEntryURL(
        session->remoteURL, session->localURL,
        m_lifetime.guard([this, session, uploading, done, job](PLMOptionalError error) {
            session->uploadInFlight = false;
            if (job) {
                job->end(error, QString());
            }
            PLMRemoteEditHost *host = hostFor(*session);
            if (error) {
                const QString text = error->localizedDescription();
                session->pendingReason = text.isEmpty() ? QStringLiteral("Archive item upload failed.") : text;
                if (host) {
                    host->showRemoteEditError(*error);
                }
                finishUpload(session, done, false);
                return;
            }
            // As for connections, this is the version read before the replacement, so a save made
            // during it is still noticed.
            session->signature = uploading;
            session->pendingReason.clear();
            if (host) {
                host->showRemoteEditStatus(
                    QStringLiteral("Updated archive item %1").arg(fileNameOf(session->localURL)));
            }
            finishUpload(session, done, true);
        }));
}

void PLMRemoteEditRegistry::finishUpload(const SessionRef &session, Done done, bool ok)
{
    // The mark is cleared before deciding, as the new round may start an upload that sets it
    // again. This also happens after a failure, and `done` still gets the result of the upload
    // that ended.
    if (session->dirtyDuringUpload && !session->ended) {
        session->dirtyDuringUpload = false;
        persist();
        decide(session, Wait::No, nullptr);
    }
    persist();
    if (done) {
        done(ok);
    }
}

// ---- Flushing

void PLMRemoteEditRegistry::flush()
{
    // The waits below run an event loop, from which flush() can be called again; the inner call
    // leaves the work to the outer one.
    if (m_flushing) {
        return;
    }
    m_flushing = true;
    // A snapshot: sessions that end meanwhile stay alive until it is done.
    const QList<SessionRef> sessions = m_sessions.values();
    for (const SessionRef &session : sessions) {
        if (session->ended) {
            continue;
        }
        // The decision is made right here, so the debounce must not bring a second one.
        cancelTimer(*session);
        // A restored edit the user has not come back to stays pending for
        // the next run: going up now would ask before anything was done.
        if (!existsAt(session->localURL) || session->awaitingUser) {
            continue;
        }
        uploadIfNeeded(session, Wait::Yes);
    }
    persist();
    // What the next start restores is on disk before the window or the
    // program goes.
    auto written = std::make_shared<bool>(false);
    m_stateWriter->whenWritten([written] { *written = true; });
    waitFor(written);
    // Cleared before the blocks run, so a block that calls afterFlush() runs its own at once
    // instead of queueing it.
    m_flushing = false;
    // The list is taken out first, so blocks may add to the member while these run.
    const QList<std::function<void()>> after = std::exchange(m_afterFlush, {});
    for (const auto &block : after) {
        block();
    }
}

void PLMRemoteEditRegistry::afterFlush(std::function<void()> block)
{
    // Outside a flush there is nothing to wait for, and the block runs before this returns.
    if (!m_flushing) {
        block();
        return;
    }
    m_afterFlush.append(std::move(block));
}

// ---- The state file

void PLMRemoteEditRegistry::persist()
{
    QList<PLMRemoteEditRecord> records;
    for (const SessionRef &session : std::as_const(m_sessions)) {
        const QString remote = session->remoteURL.toString(QUrl::FullyEncoded);
        const QString local = session->localPath();
        // A record without both ends could not be restored, so it is not written.
        if (remote.isEmpty() || local.isEmpty()) {
            continue;
        }
        records.append({remote, local, session->signature, session->remoteSignature, session->conflictAcknowledged,
                        session->pendingReason});
    }
    // One order, so that equal states write equal files.
    std::sort(records.begin(), records.end(),
              [](const PLMRemoteEditRecord &a, const PLMRemoteEditRecord &b) { return a.localPath < b.localPath; });
    m_stateWriter->write(std::move(records));
}

bool PLMRemoteEditRegistry::waitUntilStateWritten(std::chrono::milliseconds limit)
{
    return m_stateWriter->waitUntilWritten(limit);
}

void PLMRemoteEditRegistry::restoreOnce(PLMRemoteEditHost *host)
{
    if (m_restored) {
        return;
    }
    // Set before reading: a first call that finds no readable state still uses up the one attempt.
    m_restored = true;
    const PLMRemoteEditState state = PLMReadRemoteEditState(m_stateFilePath);
    // Returns without writing, so a state file that could not be read is left as it is here.
    if (state.read != PLMRemoteEditStateRead::Read) {
        return;
    }
    const QString root = editCopiesRoot();
    qulonglong restored = 0;
    for (const PLMRemoteEditRecord &record : state.records) {
        const QUrl remoteURL(record.remoteURL, QUrl::StrictMode);
        if (!remoteURL.isValid() || remoteURL.scheme().isEmpty() || record.localPath.isEmpty()) {
            continue;
        }
        const QUrl localURL = PLMFileURLFromBytes(QFile::encodeName(record.localPath));
        struct stat info;
        // A copy that is gone or is not a regular file has nothing to send, so its record is
        // dropped.
        if (::stat(QFile::encodeName(record.localPath).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        // Compared with the saved signature, this also finds edits made while the program was not
        // running.
        const bool changed = signatureForFileURL(localURL) != record.signature;
        const qint64 age = m_clock->now().toSecsSinceEpoch() - qint64(info.st_mtim.tv_sec);
        // All three must hold before a copy is deleted. An unchanged copy without a pending reason
        // last written 8 days ago is 691200 seconds old, over the limit of 604800, and goes; at 6
        // days it is restored.
        if (!changed && record.pendingReason.isEmpty() && age > kStaleCopySeconds) {
            if (const std::optional<QString> folder = editCopyFolder(record.localPath, root)) {
                (void)PLMRemoveTree(QFile::encodeName(*folder));
            }
            continue;
        }
        startSession(remoteURL, localURL, record.remoteSignature, host);
        // Null when the folder could not be watched; startSession() has then already told the
        // host.
        const SessionRef session = m_sessions.value(QFile::decodeName(pathBytes(localURL)));
        if (!session) {
            continue;
        }
        // startSession() took the copy's present signature as its baseline. The saved one must go
        // back, or an edit not yet sent would look uploaded.
        session->signature = record.signature;
        session->conflictAcknowledged = record.conflictAcknowledged;
        session->pendingReason = record.pendingReason;
        // Nothing is sent, and so nothing asked (keyring, consent, conflict),
        // until the user saves the copy again or edits the item.
        session->awaitingUser = true;
        ++restored;
    }
    if (restored == 0) {
        // Writes an empty list, so the records passed over above are not read again at the next
        // start.
        m_stateWriter->write({});
        return;
    }
    if (host) {
        host->showRemoteEditStatus(QStringLiteral("Restored %1 pending remote edit(s)").arg(restored));
    }
    // Written again because startSession() saved each session before its old signature and reason
    // were put back.
    persist();
}

PLMRemoteEditRegistry::SessionRef PLMRemoteEditRegistry::awaitingSessionForRemoteURL(const QUrl &remoteURL) const
{
    for (const SessionRef &session : m_sessions) {
        // Finds a restored edit of the same item, so that resume() can go on with its copy.
        if (session->awaitingUser && !session->ended && sameRemoteItem(session->remoteURL, remoteURL)) {
            return session;
        }
    }
    return nullptr;
}

void PLMRemoteEditRegistry::resume(const SessionRef &session, PLMRemoteEditHost *host)
{
    // Cleared even when nothing needs sending, because flush() passes over sessions that wait for
    // the user.
    session->awaitingUser = false;
    if (host) {
        session->origin = host;
    }
    uploadIfNeeded(session, Wait::No);
}

// ---- Where copies live

QString PLMRemoteEditRegistry::editCopiesRoot()
{
    return PLMApplicationSupportDirectory() + QStringLiteral("/RemoteEdits");
}

PLMResult<QUrl> PLMRemoteEditRegistry::moveIntoEditCopies(const QUrl &stagedURL, const QString &root)
{
    if (PLMResult<void> made = PLMMakePrivateFolder(root); !made) {
        return made.error();
    }
    const QByteArray nativeRoot = QFile::encodeName(root);
    PLMFileDescriptor rootFd(::open(nativeRoot.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    // Refuses a link in the root's place, and the checks and changes that follow use this
    // descriptor, so they concern the folder opened here.
    if (!rootFd.isValid() || ::fstat(rootFd.get(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno == ELOOP ? EACCES : errno, root, PLMFileAccess::Write);
    }
    // Our own real folder, closed to others, as the staging root is.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        return PLMErrorValue::fromFileErrno(EACCES, root, PLMFileAccess::Write);
    }
    // A root that exists with wider access is narrowed to its owner before a copy is put into it.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(rootFd.get(), 0700) != 0) {
        return PLMErrorValue::fromFileErrno(errno, root, PLMFileAccess::Write);
    }
    // A folder of its own for each copy lets files of the same name live side by side, and gives
    // the depth below the root that editCopyFolder() looks for.
    const QByteArray folder = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    if (::mkdirat(rootFd.get(), folder.constData(), 0700) != 0) {
        return PLMErrorValue::fromFileErrno(errno, root, PLMFileAccess::Write);
    }
    const QByteArray from = pathBytes(stagedURL);
    const QByteArray name = from.mid(from.lastIndexOf('/') + 1);
    const QByteArray to = nativeRoot + '/' + folder + '/' + name;
    // When the move fails, the new folder is still empty and is taken away again, so no stray
    // folder stays behind.
    if (PLMResult<void> moved = PLMMoveItemNoReplace(from, to); !moved) {
        ::unlinkat(rootFd.get(), folder.constData(), AT_REMOVEDIR);
        return moved.error();
    }
    return PLMFileURLFromBytes(to);
}

std::chrono::milliseconds PLMRemoteEditDebounce()
{
    return debounce.value();
}

void PLMSetRemoteEditDebounceForTesting(std::optional<std::chrono::milliseconds> delay)
{
    debounce.setForTesting(delay);
}
