// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "jobs/edit/PLMRemoteEditSeams.h"
#include "jobs/edit/PLMRemoteEditStateFile.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMResult.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

// Remote edit sessions: local copies of connection files and archive entries
// that an editor has open. Each save goes back to where the item came from.
//
// One registry per process (shared()): windows start sessions and show their
// messages, but the sessions, their watches and the state file belong here,
// so that two windows never upload one save twice nor drop each other's
// pending edits. A session reports to the window that started it, and once
// that window has gone to the frontmost one (setFrontmostHost).
//
// A session's states:
// - Watching: the copy's folder is watched with inotify; the copy's
//   signature ("mtime:size") is the one last uploaded.
// - Scheduled: a close-after-write, create or rename onto the copy's name
//   (also a delete or a rename away) started the one-second timer; each
//   further event starts it again.
// - Uploading: a save decided now only marks the session dirty, and the
//   upload's end decides again.
// - Pending: the last decision did not upload; pendingReason says why. The
//   next save, the next start or the next flush decides again.
// - Ended: the copy was still absent when the timer fired (error 1741); the
//   session is dropped.
// Editors that save by renaming a new file over the copy (sed -i, gedit,
// Kate) keep their session: the name is back when the timer fires.
//
// Before a connection file is overwritten, its signature as the server gives
// it now (FTP and SFTP: a stat of the file; the others: its folder's listing)
// is compared with the one taken when the copy was downloaded (or after the
// last upload); a difference is asked about, and so is a check that could
// not be made, saying what failed; while flushing either stays pending.
//
// The state file (a property-list array, one dictionary per session) is
// rewritten whole, atomically, whenever a session changes, and removed when
// there are none; by a writer of its own, never on the GUI thread, the
// newest state replacing one that still waits. A flush waits for it. Reading it is all or nothing: a file that is not a
// list of dictionaries with the right value types restores nothing and is kept.
//
// Flushing (close, quit, restart) decides every session with waiting, one
// after another, each at most waitLimit() (20 s): N stalled uploads take
// N × 20 s. The wait spins a local event loop; while it runs no session is
// released (ended sessions leave only after it), a nested flush returns at
// once, and windows defer their closing (isFlushing()).
//
// Main thread only.
class PLMRemoteEditRegistry final : public QObject
{
    Q_OBJECT

public:
    struct Session {
        QUrl remoteURL;
        QUrl localURL;
        QString signature;
        QString remoteSignature;
        QString pendingReason;
        bool uploadInFlight = false;
        bool dirtyDuringUpload = false;
        bool conflictAcknowledged = false;
        int watch = -1; // inotify watch descriptor of the copy's folder
        PLMRemoteEditClock::TimerID debounceTimer = 0;
        PLMRemoteEditHost *origin = nullptr;
        bool ended = false;
        // Restored at start and not yet saved again or edited: nothing is
        // sent (nor asked) for it until then, not even when quitting.
        bool awaitingUser = false;

        QString localPath() const;
    };
    using SessionRef = std::shared_ptr<Session>;

    enum class Wait { No, Yes };

    PLMRemoteEditRegistry(QString stateFilePath, std::unique_ptr<PLMRemoteEditClock> clock,
                          std::unique_ptr<PLMRemoteEditRemote> remote, QObject *parent = nullptr);
    ~PLMRemoteEditRegistry() override;

    // The process's registry: the event loop's clock, the providers, and
    // "RemoteEditSessions.plist" in the application support folder.
    static PLMRemoteEditRegistry &shared();

    // Replacing the seams; for tests.
    void setRemote(std::unique_ptr<PLMRemoteEditRemote> remote);
    void setClock(std::unique_ptr<PLMRemoteEditClock> clock);
    void setWaitLimit(std::chrono::milliseconds limit) { m_waitLimit = limit; }
    std::chrono::milliseconds waitLimit() const { return m_waitLimit; }
    const QString &stateFilePath() const { return m_stateFilePath; }

    // Windows attach while they live; a session whose window detached
    // reports to the frontmost host (`frontmost`, else the newest attached).
    void attachHost(PLMRemoteEditHost *host);
    void detachHost(PLMRemoteEditHost *host);
    void setFrontmostHost(std::function<PLMRemoteEditHost *()> frontmost) { m_frontmost = std::move(frontmost); }

    // Starts watching `localURL` (a file URL) for saves that go to
    // `remoteURL`. Nothing when the copy has a session already; error 1740
    // shown when no watch can be set.
    void startSession(const QUrl &remoteURL, const QUrl &localURL, const QString &remoteSignature,
                      PLMRemoteEditHost *host);
    // The sessions left by earlier runs, once per registry; later calls do
    // nothing. Copies untouched for 7 days with nothing pending end there.
    // Restored sessions wait for the user (awaitingUser): their pending
    // saves go up, with whatever must be asked first, when the copy is saved
    // again or the item edited again (resume()).
    void restoreOnce(PLMRemoteEditHost *host);
    // A restored session of `remoteURL` still waiting for the user; null
    // when none.
    SessionRef awaitingSessionForRemoteURL(const QUrl &remoteURL) const;
    // The user came back to a restored session: it reports to `host` and its
    // copy is decided now.
    void resume(const SessionRef &session, PLMRemoteEditHost *host);

    // The remote item's signature as its server gives it now: FTP and SFTP
    // by a stat of the item, the others from its folder's listing; "" when
    // the server has no such item.
    void remoteSignature(const QUrl &remoteURL,
                         std::function<void(QString signature, PLMOptionalError error)> completion);
    // The remote signature a session starts with, from what remoteSignature()
    // answered when the copy was downloaded: one that could not be read keeps
    // the check on, as a value that never matches.
    static QString signatureAtDownload(const QString &signature, const PLMOptionalError &error);
    // Uploads what is pending, each session waiting at most waitLimit().
    void flush();
    bool isFlushing() const { return m_flushing; }
    // Runs `block` once no flush runs (at once when none does).
    void afterFlush(std::function<void()> block);

    // Decides whether the copy goes up now (the upload decision); returns the
    // result, which is success unless a waited-for decision failed.
    bool uploadIfNeeded(const SessionRef &session, Wait wait);

    SessionRef sessionForLocalPath(const QString &path) const { return m_sessions.value(path); }
    QList<SessionRef> sessions() const { return m_sessions.values(); }
    bool isScheduled(const QString &localPath) const;

    // Queues the writing of the state file, or its removal when no session
    // is left.
    void persist();
    // Blocks until what persist() queued is written, at most `limit`; false
    // when the time ran out.
    bool waitUntilStateWritten(std::chrono::milliseconds limit = std::chrono::seconds(5));

    // "%.6f:%size" of a local file's modification time and size; none when
    // it cannot be read.
    static std::optional<QString> signatureForFileURL(const QUrl &url);
    // The listing signature: "%.6f:%llu" of the item's modification date and
    // size; "" for no item or no date.
    static QString signatureForItem(const PLMItemRef &item);

    // "Watching <copy's name> for remote save uploads".
    static QString watchingMessage(const QUrl &localURL);

    // Where the edit command keeps copies: RemoteEdits in the application
    // support folder, our own 0700 folder.
    static QString editCopiesRoot();
    // Moves a staged copy into a new RemoteEdits/<UUID>/ folder (0700, made
    // and checked without following links) and answers with its new URL.
    // Blocking: off the GUI thread.
    static PLMResult<QUrl> moveIntoEditCopies(const QUrl &stagedURL, const QString &root = editCopiesRoot());

Q_SIGNALS:
    // An upload decision reached the remote side (for tests and the log).
    void uploadStarted(const QUrl &remoteURL);

private:
    enum class Ask { Yes, No };
    using Done = std::function<void(bool)>;

    void decide(const SessionRef &session, Wait wait, Done done);
    void checkRemoteThenUpload(const SessionRef &session, Wait wait, Done done);
    void uploadConnection(const SessionRef &session, Wait wait, Done done);
    void uploadArchive(const SessionRef &session, Done done);
    void finishUpload(const SessionRef &session, Done done, bool ok);
    void currentRemoteSignature(const SessionRef &session,
                                std::function<void(QString signature, PLMOptionalError error)> completion);
    void schedule(const SessionRef &session);
    void timerFired(const std::weak_ptr<Session> &weak);
    void endSession(const SessionRef &session);
    void cancelTimer(Session &session);
    bool waitFor(const std::shared_ptr<bool> &finished);

    bool ensureWatcher();
    void readEvents();
    void removeWatch(Session &session);
    PLMRemoteEditHost *hostFor(const Session &session) const;

    QString m_stateFilePath;
    std::unique_ptr<PLMRemoteEditStateWriter> m_stateWriter;
    std::unique_ptr<PLMRemoteEditClock> m_clock;
    std::unique_ptr<PLMRemoteEditRemote> m_remote;
    std::chrono::milliseconds m_waitLimit{20000};
    QHash<QString, SessionRef> m_sessions;
    QList<PLMRemoteEditHost *> m_hosts;
    std::function<PLMRemoteEditHost *()> m_frontmost;
    bool m_restored = false;
    bool m_flushing = false;
    QList<std::function<void()>> m_afterFlush;
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
    PLMLifetime m_lifetime; // last
};

// Codes of PLMErrorDomain.
inline constexpr qint64 PLMRemoteEditWatchError = 1740;
inline constexpr qint64 PLMRemoteEditCopyGoneError = 1741;

// How long a session stays scheduled after its last save event before the
// upload decision: one second unless a test of the uploads set another
// (std::nullopt restores it). Each event starts its timer with the value of
// the moment.
std::chrono::milliseconds PLMRemoteEditDebounce();
void PLMSetRemoteEditDebounceForTesting(std::optional<std::chrono::milliseconds> delay);
