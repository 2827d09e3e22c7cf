// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/edit/PLMRemoteEditRegistry.h"

#include "connections/PLMConnectionTransfer.h"
#include "core/PLMErrors.h"
#include "jobs/PLMJob.h"
#include "jobs/edit/PLMRemoteEditStateFile.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMPropertyList.h"
#include "tests/support/PLMTestFuse.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <utime.h>

namespace {

using namespace std::chrono_literals;
using Registry = PLMRemoteEditRegistry;

// Timers that fire only when the test moves the time on.
class ManualClock final : public PLMRemoteEditClock
{
public:
    // `due` counts milliseconds on the clock's own scale, which starts at 0; it is not a date.
    struct Timer {
        qint64 due;
        std::function<void()> fire;
    };
    // Shared with the test, because the clock object itself goes to the registry as a unique_ptr.
    // The state also outlives each registry, so the time and the timer ids run on when
    // makeRegistry() builds another one.
    struct State {
        qint64 now = 0;
        // The id of the latest timer, which only grows. save() compares it before and after a
        // write, so it must not go back when a timer is cancelled or fires.
        TimerID next = 0;
        QMap<TimerID, Timer> timers;
        // Read once from the real clock; from then on now() moves only when advance() does.
        QDateTime epoch = QDateTime::currentDateTimeUtc();
    };

    explicit ManualClock(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    TimerID startTimer(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Counting up before use makes the first id 1, so 0 never names a timer.
        const TimerID id = ++m_state->next;
        // The due time is absolute: a delay of 1000 started at 600 is due at 1600.
        m_state->timers.insert(id, Timer{m_state->now + delay.count(), std::move(fire)});
        return id;
    }
    // Removing an id that is no longer in the map does nothing, so a timer that has fired already
    // can still be cancelled.
    void cancelTimer(TimerID id) override { m_state->timers.remove(id); }
    QDateTime now() const override { return m_state->epoch.addMSecs(m_state->now); }

private:
    std::shared_ptr<State> m_state;
};

// Moves the clock on, firing what falls due in order.
void advance(ManualClock::State &clock, qint64 ms)
{
    // Fixed before anything fires. A callback may start a timer of its own, and that one fires in
    // the same call if it is due by `end`: with advance(5000), a timer at 1000 that starts another
    // of 1000 leads to a second one at 2000.
    const qint64 end = clock.now + ms;
    for (;;) {
        auto earliest = clock.timers.end();
        for (auto it = clock.timers.begin(); it != clock.timers.end(); ++it) {
            // The map is walked in order of ids and the comparison is strict, so of two timers due
            // at the same time the one started first fires first.
            if (it->due <= end && (earliest == clock.timers.end() || it->due < earliest->due)) {
                earliest = it;
            }
        }
        if (earliest == clock.timers.end()) {
            break;
        }
        // The time is set before the call, so that a callback that reads now() or starts a timer
        // counts from its own due time and not from `end`.
        clock.now = earliest->due;
        // Taken out of the map before it runs: the callback may start or cancel timers, which
        // changes the map while `earliest` still points into it.
        std::function<void()> fire = std::move(earliest->fire);
        clock.timers.erase(earliest);
        fire();
    }
    // Covers the stretch after the last timer fired. With a timer due at 1000, advance(600) fires
    // nothing and leaves the time at 600.
    clock.now = end;
}

// A remote side that records what reaches it. Listings answer with what the
// test put into `listed` (or `listError`); uploads and archive replacements
// answer on the next turn of the event loop unless held.
struct RemoteState {
    QList<QByteArray> uploads; // the copy's content at each upload
    QList<QUrl> listings;
    QList<PLMItemRef> listed;
    PLMOptionalError listError;
    // Set: the remote answers stats (as FTP and SFTP do) with this item, none
    // for a missing one.
    std::optional<PLMItemRef> statItem;
    int stats = 0;
    // Given to uploads and archive replacements alike; unset means that they succeed.
    PLMOptionalError uploadError;
    bool holdUploads = false;
    // Completions of held uploads, oldest first. Nothing calls them by itself: a test ends an
    // upload by taking one out and calling it, with std::nullopt for success.
    QList<PLMErrorCompletion> held;
};

// The answers below capture the shared state and not `this`, so one still queued can run after the
// registry, and this object with it, has been replaced.
class RecordingRemote final : public PLMRemoteEditRemote
{
public:
    explicit RecordingRemote(std::shared_ptr<RemoteState> state) : m_state(std::move(state)) { }
    void listURL(const QUrl &folderURL, PLMListCompletion completion) override
    {
        // Noted at the call and not at the answer, so a test sees that a listing was asked for
        // even before it is answered.
        m_state->listings.append(folderURL);
        // `listed` and `listError` are read when the answer runs, so what counts is their value at
        // that moment and not at the request.
        PLMDispatch::async([state = m_state, completion] { completion(state->listed, state->listError); });
    }
    bool statURL(const QUrl &, std::function<void(PLMItemRef, PLMOptionalError)> completion) override
    {
        // False means that this remote offers no stat, and the completion is then not called. The
        // tests that leave `statItem` unset expect the folder to be listed instead.
        if (!m_state->statItem) {
            return false;
        }
        ++m_state->stats;
        // A stat fails with `listError` too; there is no separate error for it. The item is read
        // when the answer runs, so `statItem` must stay set until then.
        PLMDispatch::async([state = m_state, completion] { completion(*state->statItem, state->listError); });
        return true;
    }
    PLMConnectionTransferRef uploadFileURL(const QUrl &fileURL, const QUrl &, PLMTransferProgress,
                                           PLMErrorCompletion completion) override
    {
        // Recorded before the answer is arranged, so `uploads` grows when an upload begins, not
        // when it ends. Tests that need the end look at the session or the host.
        record(fileURL);
        answer(std::move(completion));
        return std::make_shared<PLMConnectionTransfer>();
    }
    void replaceArchiveEntryURL(const QUrl &, const QUrl &fileURL, PLMErrorCompletion completion) override
    {
        record(fileURL);
        answer(std::move(completion));
    }

private:
    void record(const QUrl &fileURL)
    {
        QFile file(fileURL.toLocalFile());
        // A copy that can't be opened still adds an entry, so the number of uploads stays right
        // and a comparison of the content shows what happened.
        m_state->uploads.append(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    void answer(PLMErrorCompletion completion)
    {
        // Decided when the upload begins: clearing `holdUploads` later affects new uploads only,
        // and those already in `held` still wait to be called.
        if (m_state->holdUploads) {
            m_state->held.append(std::move(completion));
            return;
        }
        PLMDispatch::async([state = m_state, completion] { completion(state->uploadError); });
    }
    std::shared_ptr<RemoteState> m_state;
};

// Can be assigned as a whole: `host = RecordingHost()` empties the lists while the address that
// the registry was given stays the same.
class RecordingHost final : public PLMRemoteEditHost
{
public:
    void showRemoteEditStatus(const QString &message) override { statuses.append(message); }
    void showRemoteEditError(const PLMErrorValue &error) override { errors.append(error.code()); }
    void confirmRemoteEditConflict(const QString &name, const QString &reason,
                                   std::function<void(bool)> answer) override
    {
        // Both lists get one entry per question, so the same index in `questions` and `unchecked`
        // belongs to the same question.
        questions.append(name);
        unchecked.append(reason);
        // Answered within the call, so the registry has its decision before
        // confirmRemoteEditConflict() returns.
        answer(uploadAnyway);
    }
    void showRemoteEditUpload(PLMJob *job, const QString &) override
    {
        tasks.append(job->identifier());
        // With the job as the context the connection ends when the job is destroyed. The lambda
        // uses this host, which therefore has to outlive the job's signals.
        QObject::connect(job, &PLMJob::finished, job,
                         [this](const PLMOptionalError &, const QString &title, bool) { finished.append(title); });
    }
    void followRemoteEditJob(PLMJob *job) override
    {
        // Connected before start(), so that folders reported early are not missed. Unlike
        // showRemoteEditUpload(), this method has to start the job itself.
        QObject::connect(job, &PLMJob::changedFoldersSettled, job,
                         [this](const QList<QUrl> &folders) { archiveReloads.append(folders); });
        job->start();
    }

    QStringList statuses;
    QList<qint64> errors;
    QStringList questions;
    QStringList unchecked; // what could not be checked, per question; empty for a change
    QStringList tasks;
    QStringList finished;
    QList<QUrl> archiveReloads; // the folders of the entries replaced, as their jobs tell them
    bool uploadAnyway = true;
};

const QUrl kRemote(QStringLiteral("plm-connection://fake/docs/note.txt"));
const QUrl kArchiveEntry(QStringLiteral("plm-archive:///data/a.zip#note.txt"));

class RemoteEditRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.folder(QStringLiteral("copy")).file(QStringLiteral("copy/note.txt"), "one\n");
        makeRegistry();
    }

    // Loops over cases call this again for a registry without the sessions of the case before. The
    // old registry is destroyed in the assignment, once the new one exists; both use the same
    // state file path, clock state and remote state.
    void makeRegistry()
    {
        registry = std::make_unique<Registry>(tree.path(QStringLiteral("RemoteEditSessions.plist")),
                                              std::make_unique<ManualClock>(clock),
                                              std::make_unique<RecordingRemote>(remote));
        registry->attachHost(&host);
    }

    QString copyPath() const { return tree.path(QStringLiteral("copy/note.txt")); }
    QUrl copyURL() const { return QUrl::fromLocalFile(copyPath()); }

    // Writes the copy as an editor that writes in place does, and waits for
    // the watch to see it.
    void save(const QByteArray &content)
    {
        // Read before the write, so that a timer started because of this save is sure to count as
        // new.
        const auto before = clock->next;
        QFile file(copyPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // The file event arrives in real time, while the delay that it starts runs on the manual
        // clock. On return the upload is therefore scheduled but not begun; the test moves on with
        // advance() or flush(). A failure here leaves save() only, and the calling test goes on.
        ASSERT_TRUE(PLMWaitFor([&] { return clock->next > before; }, 5s)) << "no event for the save";
    }
    // A listing item for the remote file.
    static PLMItemRef remoteItem(qint64 msecs, quint64 size, const QString &name = QStringLiteral("note.txt"),
                                 const QUrl &url = kRemote)
    {
        return PLMItem::itemWithName(name, url, PLMItemKindFile, size, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC),
                                     {}, std::nullopt);
    }
    // Spins until what was queued has run.
    static void settle()
    {
        // The condition is never true, so this spins for the full 100 ms. It is meant for checks
        // that something did not happen, where there is nothing to wait for.
        PLMWaitFor([] { return false; }, 100ms);
    }

    PLMTestTree tree;
    std::shared_ptr<ManualClock::State> clock = std::make_shared<ManualClock::State>();
    std::shared_ptr<RemoteState> remote = std::make_shared<RemoteState>();
    RecordingHost host;
    // Declared last and so destroyed first, while the host, the shared states and the folder that
    // it works with still exist.
    std::unique_ptr<Registry> registry;
};

TEST_F(RemoteEditRegistryTest, TwoSavesWithinASecondUploadOnceASecondAfterTheSecond)
{
    registry->startSession(kRemote, copyURL(), QString(), &host);
    EXPECT_EQ(host.statuses.value(0), QStringLiteral("Watching note.txt for remote save uploads"));
    save("two\n");
    // The first save is due at 1000 and the second, made at 600, at 1600. Stopping at 1599 shows
    // that the second save replaced the first timer; otherwise an upload would have begun at 1000.
    advance(*clock, 600);
    save("three\n");
    advance(*clock, 999);
    // Gives an upload begun too early the chance to show up before the list is checked.
    settle();
    EXPECT_TRUE(remote->uploads.isEmpty());
    advance(*clock, 1);
    ASSERT_TRUE(PLMWaitFor([&] { return host.finished.size() == 1; }));
    // One entry with the latest content: the copy is read when the upload begins, so "two\n" never
    // reaches the remote.
    EXPECT_EQ(remote->uploads, QList<QByteArray>{"three\n"});
    EXPECT_EQ(host.finished.value(0), QStringLiteral("Upload complete"));
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Uploaded note.txt")));
}

TEST_F(RemoteEditRegistryTest, SaveDuringAnUploadIsDecidedAgainWhenItEnds)
{
    registry->startSession(kRemote, copyURL(), QString(), &host);
    remote->holdUploads = true;
    save("two\n");
    advance(*clock, 1000);
    // Checked without waiting: with an empty remote signature the timer leads to the upload call
    // within advance().
    ASSERT_EQ(remote->uploads.size(), 1);
    save("three\n");
    // The second timer fires while the first upload is still held. It only marks the session, so
    // two uploads of one copy never overlap here.
    advance(*clock, 1000);
    const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->dirtyDuringUpload);
    EXPECT_EQ(remote->uploads.size(), 1);
    // Cleared before the first upload is ended, because that end sets off the second upload, which
    // should be answered and not held.
    remote->holdUploads = false;
    // The clock is not moved after this, so the second upload can't come from a timer; it follows
    // from the end of the first.
    remote->held.takeFirst()(std::nullopt);
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 2; }));
    EXPECT_EQ(remote->uploads.value(1), "three\n");
    EXPECT_FALSE(session->dirtyDuringUpload);
}

TEST_F(RemoteEditRegistryTest, RemoteCheckBeforeAnUpload)
{
    // The remote file as it was when the edit began: 1'000'000 ms and 4 bytes give
    // "1000.000000:4". The changed item in the cases gives "2000.000000:9".
    const QString began = Registry::signatureForItem(remoteItem(1'000'000, 4));
    // `questions` and `uploads` are the expected numbers, `pending` the reason left on the
    // session; empty means that none is left.
    struct Case {
        const char *name;
        QList<PLMItemRef> listed;
        bool listFails;
        bool uploadAnyway;
        int questions;
        int uploads;
        QString pending;
    };
    const Case cases[] = {
        {"unchanged", {remoteItem(1'000'000, 4)}, false, false, 0, 1, {}},
        {"no longer listed: recreated", {}, false, false, 0, 1, {}},
        {"changed, upload anyway", {remoteItem(2'000'000, 9)}, false, true, 1, 1, {}},
        // The item is known by its URL: a name shown apart from it (Drive's
        // ids, WebDAV's display names) still finds it, and a same-named
        // item at another URL is not it.
        {"changed, listed under another name",
         {remoteItem(2'000'000, 9, QStringLiteral("Note (shown name)"))},
         false,
         true,
         1,
         1,
         {}},
        {"unchanged, beside a changed item of the same name elsewhere",
         {remoteItem(2'000'000, 9, QStringLiteral("note.txt"), QUrl(QStringLiteral("plm-connection://fake/docs/id-2"))),
          remoteItem(1'000'000, 4, QStringLiteral("other"))},
         false,
         false,
         0,
         1,
         {}},
        {"changed, keep pending",
         {remoteItem(2'000'000, 9)},
         false,
         false,
         1,
         0,
         QStringLiteral("Remote file changed since edit began.")},
        // A check that could not be made is asked about as such, saying why.
        {"listing error, keep pending",
         {},
         true,
         false,
         1,
         0,
         QStringLiteral("Could not check the remote file: listing failed")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *remote = RemoteState();
        // Replaced in place, since the registry keeps using the address of this object.
        host = RecordingHost();
        host.uploadAnyway = c.uploadAnyway;
        remote->listed = c.listed;
        if (c.listFails) {
            remote->listError = PLMError(550, QStringLiteral("listing failed"));
        }
        makeRegistry();
        registry->startSession(kRemote, copyURL(), began, &host);
        // The case's name serves as the new content, so that the copy differs from what the case
        // before left in it.
        save(QByteArray(c.name));
        advance(*clock, 1000);
        // A fixed spin and not a wait for an upload, because some cases expect none.
        settle();
        EXPECT_EQ(host.questions.size(), c.questions);
        EXPECT_EQ(host.unchecked.value(0), c.listFails ? QStringLiteral("listing failed") : QString());
        EXPECT_EQ(remote->uploads.size(), c.uploads);
        // Expected in every case, also where nothing is listed or the listing fails: the parent
        // folder is asked before the decision falls.
        EXPECT_EQ(remote->listings.value(0), QUrl(QStringLiteral("plm-connection://fake/docs")));
        const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
        ASSERT_TRUE(session);
        EXPECT_EQ(session->pendingReason, c.pending);
        if (c.uploads == 0) {
            EXPECT_TRUE(host.statuses.contains(QStringLiteral("Kept note.txt pending due to remote change")));
        } else {
            // The upload's end comes through the event loop, later on a busy machine.
            EXPECT_TRUE(PLMWaitFor([&] { return !session->conflictAcknowledged; })) << "cleared by the upload";
        }
    }
}

TEST_F(RemoteEditRegistryTest, RemoteSignatureAfterAnUploadIsTheFileListedAgain)
{
    registry->startSession(kRemote, copyURL(), QString(), &host);
    // The session began with an empty signature, so there is nothing to compare this item with and
    // the first save goes up without a question.
    remote->listed = {remoteItem(5'000'000, 4)};
    save("two\n");
    advance(*clock, 1000);
    const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
    // Both parts are needed. `uploads` fills as soon as the upload begins, and the flag is down
    // before an upload as well as after it; together they mean that it has ended and the new
    // signature is in.
    ASSERT_TRUE(PLMWaitFor([&] { return !session->uploadInFlight && !remote->uploads.isEmpty(); }));
    // The date in seconds with six decimals, a colon and the size: 5'000'000 ms and 4 bytes.
    EXPECT_EQ(session->remoteSignature, QStringLiteral("5000.000000:4"));
    EXPECT_EQ(session->signature, Registry::signatureForFileURL(copyURL()).value_or(QString()));

    // The listing fails: asked about (uploaded anyway), and the listing after
    // that upload fails too. The check stays on: the next save asks again,
    // saying it could not compare, even once the server answers again.
    remote->listError = PLMError(550, QStringLiteral("gone"));
    save("three\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return !session->uploadInFlight && remote->uploads.size() == 2; }));
    EXPECT_EQ(host.questions.size(), 1);
    // An empty signature would turn the comparison off, as at the start of this session, and a
    // later change on the remote would be overwritten without a question. So something else has to
    // stand here after a failed listing.
    EXPECT_FALSE(session->remoteSignature.isEmpty());
    remote->listError.reset();
    save("four\n");
    advance(*clock, 1000);
    // The listing works again, but there is no known state to compare it with, so this save still
    // leads to a question, the second.
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 3; }));
    ASSERT_EQ(host.questions.size(), 2);
    EXPECT_TRUE(host.unchecked.value(1).contains(QStringLiteral("could not be read")))
        << host.unchecked.value(1).toStdString();
    // That upload's listing worked: the next save compares again, silently.
    ASSERT_TRUE(PLMWaitFor([&] { return !session->uploadInFlight; }));
    EXPECT_EQ(session->remoteSignature, QStringLiteral("5000.000000:4"));
    save("five\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 4; }));
    EXPECT_EQ(host.questions.size(), 2);
}

// FTP and SFTP list no exact dates: the one file is asked for (a stat), at
// the download and before each upload; a failed stat is said as such.
TEST_F(RemoteEditRegistryTest, StatsCheckFilesWhoseListingsHaveNoDates)
{
    remote->statItem = remoteItem(7'000'000, 4);
    std::optional<QString> began;
    registry->remoteSignature(kRemote, [&](QString signature, PLMOptionalError error) {
        // The error is passed on with the signature, so that a check that failed at the download
        // can be told from a remote that has no signature to give.
        began = Registry::signatureAtDownload(signature, error);
    });
    ASSERT_TRUE(PLMWaitFor([&] { return began.has_value(); }));
    EXPECT_EQ(*began, QStringLiteral("7000.000000:4"));
    registry->startSession(kRemote, copyURL(), *began, &host);
    save("two\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 1; }));
    EXPECT_TRUE(host.questions.isEmpty());
    // The stat takes the place of the folder listing; the two are not both made.
    EXPECT_TRUE(remote->listings.isEmpty());

    const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
    // The upload ends with a fresh stat. Changing `statItem` before that is in would make the new
    // date the session's own signature, and the change would go unnoticed.
    ASSERT_TRUE(PLMWaitFor([&] { return !session->uploadInFlight; }));
    // Only the date differs, 8000 against 7000 seconds, while the size stays 4: a change that
    // keeps the size still counts.
    remote->statItem = remoteItem(8'000'000, 4);
    host.uploadAnyway = false;
    save("three\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return host.questions.size() == 1; }));
    // An empty reason marks a change that was really seen; a check that failed gives its error
    // text, as below.
    EXPECT_EQ(host.unchecked.value(0), QString());
    EXPECT_EQ(remote->uploads.size(), 1);

    // Also the error for stats. The server's text has to reach both the question and the pending
    // reason.
    remote->listError = PLMError(421, QStringLiteral("Service not available"));
    save("four\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return host.questions.size() == 2; }));
    EXPECT_EQ(host.unchecked.value(1), QStringLiteral("Service not available"));
    EXPECT_EQ(session->pendingReason, QStringLiteral("Could not check the remote file: Service not available"));
    EXPECT_TRUE(remote->listings.isEmpty());
}

TEST_F(RemoteEditRegistryTest, FailuresBecomeThePendingReason)
{
    // An error that brings a text keeps it as the pending reason; one without gets a general text,
    // which differs for archives and connections.
    struct Case {
        const char *name;
        QUrl remoteURL;
        QString message;
        QString pending;
    };
    const Case cases[] = {
        {"archive with text", kArchiveEntry, QStringLiteral("The archive is read-only."),
         QStringLiteral("The archive is read-only.")},
        {"archive without text", kArchiveEntry, QString(), QStringLiteral("Archive item upload failed.")},
        {"connection with text", kRemote, QStringLiteral("550 Permission denied"),
         QStringLiteral("550 Permission denied")},
        {"connection without text", kRemote, QString(), QStringLiteral("Remote upload failed.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        *remote = RemoteState();
        host = RecordingHost();
        remote->uploadError = PLMError(77, c.message);
        makeRegistry();
        registry->startSession(c.remoteURL, copyURL(), QString(), &host);
        save(QByteArray(c.name));
        advance(*clock, 1000);
        // The session is found again after the failure because a failed upload keeps it, with the
        // reason, for another try.
        const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
        ASSERT_TRUE(PLMWaitFor([&] { return !host.errors.isEmpty(); }));
        EXPECT_EQ(session->pendingReason, c.pending);
        EXPECT_FALSE(session->uploadInFlight);
        // The state file is written in the background, so reading it without this wait could give
        // an earlier state.
        ASSERT_TRUE(registry->waitUntilStateWritten());
        const PLMRemoteEditState state = PLMReadRemoteEditState(registry->stateFilePath());
        ASSERT_EQ(state.records.size(), 1);
        EXPECT_EQ(state.records.value(0).pendingReason, c.pending);
    }
}

TEST_F(RemoteEditRegistryTest, ArchiveUpdateIsShownAndReloadsThePane)
{
    registry->startSession(kArchiveEntry, copyURL(), QString(), &host);
    save("two\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return host.archiveReloads.size() == 1; }));
    // The folder that holds the entry is what has to be reloaded, not the entry itself.
    EXPECT_EQ(host.archiveReloads.first(), PLMParentURL(kArchiveEntry));
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Updated archive item note.txt")));
    // An archive entry is replaced without asking the remote for a listing, either before or
    // after.
    EXPECT_TRUE(remote->listings.isEmpty());
    EXPECT_TRUE(host.tasks.isEmpty()) << "an archive update shows no task";
}

TEST_F(RemoteEditRegistryTest, SavesByRenameKeepTheSessionAndDeletionEndsIt)
{
    registry->startSession(kRemote, copyURL(), QString(), &host);
    // As sed -i and many editors do: a new file renamed over the copy.
    tree.file(QStringLiteral("copy/.note.txt.new"), "renamed\n");
    const auto before = clock->next;
    // The system call replaces an existing target in one step, whereas QFile::rename() refuses
    // when the target exists. The copy is then a different file under the same path, and the watch
    // has to go on with that one.
    ASSERT_EQ(::rename(QFile::encodeName(tree.path(QStringLiteral("copy/.note.txt.new"))).constData(),
                       QFile::encodeName(copyPath()).constData()),
              0);
    ASSERT_TRUE(PLMWaitFor([&] { return clock->next > before; }));
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 1; }));
    EXPECT_EQ(remote->uploads.value(0), "renamed\n");
    EXPECT_TRUE(host.errors.isEmpty());

    const auto beforeDelete = clock->next;
    ASSERT_TRUE(QFile::remove(copyPath()));
    ASSERT_TRUE(PLMWaitFor([&] { return clock->next > beforeDelete; }));
    // A deletion goes through the same delay as a save; only when the timer fires is the copy
    // found missing and the session ended.
    advance(*clock, 1000);
    EXPECT_EQ(host.errors, QList<qint64>{PLMRemoteEditCopyGoneError});
    EXPECT_FALSE(registry->sessionForLocalPath(copyPath()));
    ASSERT_TRUE(registry->waitUntilStateWritten());
    // With the last session gone the file is removed, not left behind with an empty list.
    EXPECT_FALSE(QFile::exists(registry->stateFilePath()));
}

TEST_F(RemoteEditRegistryTest, NoWatchGivesError1740)
{
    // The folder `missing` does not exist, so there is nothing to watch. The error comes within
    // the call, and no session is left behind.
    registry->startSession(kRemote, QUrl::fromLocalFile(tree.path(QStringLiteral("missing/note.txt"))), QString(),
                           &host);
    EXPECT_EQ(host.errors, QList<qint64>{PLMRemoteEditWatchError});
    EXPECT_TRUE(registry->sessions().isEmpty());
}

TEST_F(RemoteEditRegistryTest, FlushUploadsAtOnceAndLeavesConflictsPendingWithoutAsking)
{
    registry->startSession(kRemote, copyURL(), Registry::signatureForItem(remoteItem(1'000'000, 4)), &host);
    remote->listed = {remoteItem(1'000'000, 4)};
    save("two\n");
    // The manual clock is not moved, so the upload can't come from the timer. flush() sends it
    // itself and returns when it has ended.
    registry->flush();
    EXPECT_EQ(remote->uploads, QList<QByteArray>{"two\n"});
    EXPECT_TRUE(clock->timers.isEmpty()) << "the scheduled upload was cancelled";

    // The flush before left 1'000'000 ms as the known date, so this item counts as changed.
    remote->listed = {remoteItem(9'000'000, 4)};
    save("three\n");
    registry->flush();
    EXPECT_EQ(remote->uploads.size(), 1);
    EXPECT_TRUE(host.questions.isEmpty());
    // Read without waitUntilStateWritten(): flush() returns only when the state is on disk.
    const PLMRemoteEditState state = PLMReadRemoteEditState(registry->stateFilePath());
    ASSERT_EQ(state.records.size(), 1);
    EXPECT_EQ(state.records.value(0).pendingReason, QStringLiteral("Remote file changed since edit began."));
}

TEST_F(RemoteEditRegistryTest, FlushGivesUpOnAStalledUploadAfterTheLimit)
{
    // Measured in real time, not on the manual clock.
    registry->setWaitLimit(300ms);
    registry->startSession(kRemote, copyURL(), QString(), &host);
    // The completion is never called, so only the limit can end the flush.
    remote->holdUploads = true;
    save("two\n");
    QElapsedTimer elapsed;
    elapsed.start();
    registry->flush();
    EXPECT_GE(elapsed.elapsed(), 300);
    EXPECT_LT(elapsed.elapsed(), 3000);
    // Still pending for the next start: the saved signature is the old one.
    const PLMRemoteEditState state = PLMReadRemoteEditState(registry->stateFilePath());
    ASSERT_EQ(state.records.size(), 1);
    // The signature on disk must not match the copy as it is now; if it did, the next start would
    // take the copy as uploaded and the edit would be lost.
    EXPECT_NE(state.records.value(0).signature, Registry::signatureForFileURL(copyURL()).value_or(QString()));
}

TEST_F(RemoteEditRegistryTest, NestedFlushReturnsAtOnceAndEndedSessionsLeaveAfterIt)
{
    registry->startSession(kRemote, copyURL(), QString(), &host);
    remote->holdUploads = true;
    save("two\n");
    bool nestedReturned = false;
    bool deferredRan = false;
    // Queued now, but run by the event loop that the outer flush() spins while it waits for the
    // held upload.
    PLMDispatch::async([&] {
        // If this one waited as well, neither could end: the upload that both wait for is released
        // only further down in this block.
        registry->flush();
        nestedReturned = true;
        // Runs when the outer flush is over, hence the check right after it that it has not run
        // yet.
        registry->afterFlush([&] { deferredRan = true; });
        EXPECT_FALSE(deferredRan);
        // The outer flush began the upload before it spun the loop, so `held` has its one entry by
        // now. Calling it lets that flush end.
        remote->held.takeFirst()(std::nullopt);
    });
    registry->flush();
    EXPECT_TRUE(nestedReturned);
    EXPECT_TRUE(deferredRan);
    EXPECT_FALSE(registry->isFlushing());
}

// The state file lives on a disk that may stall: a change of the sessions
// never waits for it on the GUI thread, and the flush before the program
// ends leaves the last state on disk.
TEST_F(RemoteEditRegistryTest, TheStateFileIsWrittenOffTheGUIThreadAndByTheLastFlush)
{
    // `backing/held` shows up as `mount/held` once mounted, and access to that name is what
    // stalls.
    tree.folder(QStringLiteral("backing/held")).folder(QStringLiteral("mount"));
    tree.file(QStringLiteral("copy/other.txt"), "other\n");
    QString whyNot;
    auto fuse = PLMTestFuseMount::mount(tree.path(QStringLiteral("backing")), tree.path(QStringLiteral("mount")),
                                        {.stallName = QStringLiteral("held")}, &whyNot);
    // Whether such a mount is possible depends on the machine, so the test is skipped there and
    // not failed.
    if (!fuse) {
        GTEST_SKIP() << whyNot.toStdString();
    }
    registry
        = std::make_unique<Registry>(tree.path(QStringLiteral("mount/held/RemoteEditSessions.plist")),
                                     std::make_unique<ManualClock>(clock), std::make_unique<RecordingRemote>(remote));
    registry->attachHost(&host);
    // Should a change wait for the disk, the stall ends after a while and
    // the test fails instead of hanging.
    std::atomic<bool> releasedByWatchdog = false;
    std::promise<void> testDone;
    // Runs on its own thread, because the GUI thread is the one that might hang. The future is
    // moved in, and the promise ends the wait early once the test is through.
    std::thread watchdog([&, done = testDone.get_future()] {
        if (done.wait_for(10s) == std::future_status::timeout) {
            releasedByWatchdog = true;
            fuse->releaseStall();
        }
    });
    registry->startSession(kRemote, copyURL(), QString(), &host);
    EXPECT_FALSE(releasedByWatchdog) << "the session's start waited for the state file";
    // Shows that a write was really begun and is stuck; without this the checks on the watchdog
    // would prove nothing.
    EXPECT_TRUE(PLMWaitFor([&] { return fuse->stalledOn(QStringLiteral("/held")); }, 5s));
    registry->startSession(QUrl(QStringLiteral("plm-connection://fake/docs/other.txt")),
                           QUrl::fromLocalFile(tree.path(QStringLiteral("copy/other.txt"))), QString(), &host);
    EXPECT_FALSE(releasedByWatchdog) << "a second change waited for the first write";

    // The program's last flush: the disk answers while it waits.
    QObject answering;
    // A timer fires only while the event loop runs, so this also requires that flush() keeps the
    // loop going while it waits for the disk. `answering` is its context: no call comes once that
    // is destroyed.
    QTimer::singleShot(200ms, &answering, [&] { fuse->releaseStall(); });
    registry->flush();
    const PLMRemoteEditState state = PLMReadRemoteEditState(registry->stateFilePath());
    EXPECT_EQ(state.read, PLMRemoteEditStateRead::Read);
    EXPECT_EQ(state.records.size(), 2);
    // Before join(), which would otherwise wait out the rest of the ten seconds.
    testDone.set_value();
    watchdog.join();
    // The registry belongs to the fixture and would outlive the local mount. Ending it here keeps
    // its last access to the state file before the unmount.
    registry.reset();
}

// ---- Restoring
// ---- Restoring

class RemoteEditRestoreTest : public RemoteEditRegistryTest
{
protected:
    // Writes to the path the registry reads from, so it has to come before restoreOnce().
    void writeState(const QList<PLMRemoteEditRecord> &records)
    {
        ASSERT_TRUE(PLMWriteRemoteEditState(registry->stateFilePath(), records).ok());
    }
    PLMRemoteEditRecord recordFor(const QString &path) const
    {
        // The signature is that of the copy as it is on disk, so a restored session takes it as
        // unchanged. A missing copy gets an empty one.
        return {kRemote.toString(), path,  Registry::signatureForFileURL(QUrl::fromLocalFile(path)).value_or(QString()),
                QString(),          false, QString()};
    }
};

// A copy changed while the program was closed waits for the user: nothing
// is sent or asked (keyring, consent, conflict) at the start, nor when the
// program quits again; the next save of the copy (or editing the item
// again, resume()) sends it, with its check.
TEST_F(RemoteEditRestoreTest, CopyChangedWhileClosedWaitsForTheUser)
{
    PLMRemoteEditRecord record = recordFor(copyPath());
    // Stands for a copy of 1 byte dated one second after the epoch. The real one holds 4 bytes, so
    // it counts as changed since the last upload.
    record.signature = QStringLiteral("1.000000:1");
    record.remoteSignature = Registry::signatureForItem(remoteItem(1'000'000, 4));
    writeState({record});
    // The remote differs from the record too, so a check at the start would be sure to ask. That
    // no question comes shows that no check was made.
    remote->listed = {remoteItem(2'000'000, 9)};
    registry->restoreOnce(&host);
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Restored 1 pending remote edit(s)")));
    advance(*clock, 5000);
    settle();
    registry->flush();
    settle();
    EXPECT_TRUE(remote->uploads.isEmpty());
    EXPECT_TRUE(remote->listings.isEmpty());
    EXPECT_TRUE(host.questions.isEmpty());
    const Registry::SessionRef session = registry->sessionForLocalPath(copyPath());
    ASSERT_TRUE(session);
    EXPECT_EQ(registry->awaitingSessionForRemoteURL(kRemote), session);
    // The old signature stays on disk, so the next start again sees the copy as changed and not as
    // uploaded.
    EXPECT_EQ(PLMReadRemoteEditState(registry->stateFilePath()).records.value(0).signature,
              QStringLiteral("1.000000:1"));

    // The user saves the copy: now its check runs and asks.
    save("edited again\n");
    advance(*clock, 1000);
    ASSERT_TRUE(PLMWaitFor([&] { return host.questions.size() == 1; }));
    ASSERT_TRUE(PLMWaitFor([&] { return remote->uploads.size() == 1; }));
    EXPECT_FALSE(registry->awaitingSessionForRemoteURL(kRemote));

    // Once per process: a second window restores nothing more.
    RecordingHost second;
    registry->restoreOnce(&second);
    EXPECT_TRUE(second.statuses.isEmpty());
    EXPECT_EQ(registry->sessions().size(), 1);
}

TEST_F(RemoteEditRestoreTest, OnlyVanishedCopiesRemoveTheFile)
{
    // Two ways to be gone: the first copy's folder is missing, the second copy is missing from a
    // folder that exists.
    writeState({recordFor(tree.path(QStringLiteral("gone/a.txt"))), recordFor(tree.path(QStringLiteral("b.txt")))});
    registry->restoreOnce(&host);
    EXPECT_TRUE(registry->sessions().isEmpty());
    ASSERT_TRUE(registry->waitUntilStateWritten());
    EXPECT_FALSE(QFile::exists(registry->stateFilePath()));
}

TEST_F(RemoteEditRestoreTest, DamagedFilesRestoreNothingAndAreKept)
{
    // 600 lists, each inside the one before, in valid XML: only the depth is wrong with this case.
    QByteArray deep;
    for (int i = 0; i < 600; ++i) {
        deep += "<array>";
    }
    for (int i = 0; i < 600; ++i) {
        deep += "</array>";
    }
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    const QString path = copyPath();
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"not a list", header + "<dict><key>a</key><string>b</string></dict></plist>"},
        {"entry not a dictionary", header + "<array><string>x</string></array></plist>"},
        {"path not a string",
         header
             + "<array><dict><key>remoteURL</key><string>plm-connection://fake/a</string>"
               "<key>localPath</key><integer>3</integer></dict></array></plist>"},
        {"acknowledged not a boolean",
         header
             + "<array><dict><key>remoteURL</key><string>plm-connection://fake/a</string><key>localPath</key>"
               "<string>"
             + path.toUtf8()
             + "</string><key>conflictAcknowledged</key><string>yes</string>"
               "</dict></array></plist>"},
        {"deep nesting", header + deep + "</plist>"},
        {"not a property list", "garbage"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        host = RecordingHost();
        // A new registry for each case, since one that has restored does nothing on a second call.
        // It is made before the file is written, so that the end of the old one does not come
        // after the damaged content is in place.
        makeRegistry();
        ASSERT_TRUE(PLMWriteFileAtomically(QFile::encodeName(registry->stateFilePath()), c.content).ok());
        registry->restoreOnce(&host);
        EXPECT_TRUE(registry->sessions().isEmpty());
        QFile kept(registry->stateFilePath());
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compared byte by byte. Having restored no session must not lead to the file being
        // removed or rewritten, as it is when all its copies have vanished.
        EXPECT_EQ(kept.readAll(), c.content);
    }
}

TEST_F(RemoteEditRestoreTest, StaleUntouchedCopiesEndAndPendingOnesStay)
{
    const QString root = Registry::editCopiesRoot();
    const QDateTime eightDaysAgo = QDateTime::currentDateTimeUtc().addDays(-8);
    // Puts a file into the edit copies as a real edit would and returns its new path. The date is
    // set before the move, so the test relies on the move keeping it.
    const auto copyIn = [&](const char *name, std::optional<QDateTime> modified) {
        const QString staged = QStringLiteral("staged/") + QString::fromLatin1(name);
        tree.file(staged, "x", {std::nullopt, modified});
        const PLMResult<QUrl> moved = Registry::moveIntoEditCopies(QUrl::fromLocalFile(tree.path(staged)), root);
        EXPECT_TRUE(moved.ok());
        return moved.ok() ? moved->toLocalFile() : QString();
    };
    const QString stale = copyIn("stale.txt", eightDaysAgo);
    const QString pending = copyIn("pending.txt", eightDaysAgo);
    const QString recent = copyIn("recent.txt", std::nullopt);
    PLMRemoteEditRecord pendingRecord = recordFor(pending);
    // The only thing that sets this copy apart from the stale one, which is just as old: it was
    // never uploaded, so ending its session would lose the edit.
    pendingRecord.pendingReason = QStringLiteral("Remote upload failed.");
    writeState({recordFor(stale), pendingRecord, recordFor(recent)});
    registry->restoreOnce(&host);
    // Each copy lies in a folder of its own, so the whole folder goes and no other copy is
    // touched.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(stale).path())) << "its folder is removed";
    EXPECT_FALSE(registry->sessionForLocalPath(stale));
    EXPECT_TRUE(registry->sessionForLocalPath(pending));
    EXPECT_TRUE(registry->sessionForLocalPath(recent));
    EXPECT_TRUE(host.statuses.contains(QStringLiteral("Restored 2 pending remote edit(s)")));
}

TEST(RemoteEditCopies, MoveIntoAPrivateFolderOfItsOwn)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("staged/a b.txt"), "content");
    const QString root = tree.path(QStringLiteral("RemoteEdits"));
    const PLMResult<QUrl> first
        = Registry::moveIntoEditCopies(QUrl::fromLocalFile(tree.path(QStringLiteral("staged/a b.txt"))), root);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(QFileInfo(first->toLocalFile()).fileName(), QStringLiteral("a b.txt"));
    // Exactly one folder lies between the root and the copy, which lets copies of the same name
    // exist side by side.
    EXPECT_EQ(QFileInfo(QFileInfo(first->toLocalFile()).path()).path(), root);
    EXPECT_FALSE(QFile::exists(tree.path(QStringLiteral("staged/a b.txt"))));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(first->toLocalFile()).path()).constData(), &info), 0);
    // The mask keeps the set-id and sticky bits as well, so the mode must be exactly 0700: access
    // for the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A link where the root should be is refused.
    const QString linked = tree.path(QStringLiteral("linked"));
    // The link points to a folder that exists, so the move below fails because of the link and not
    // for want of a folder.
    ASSERT_EQ(::symlink(QFile::encodeName(tree.path(QStringLiteral("staged"))).constData(),
                        QFile::encodeName(linked).constData()),
              0);
    tree.file(QStringLiteral("staged/b.txt"), "b");
    EXPECT_FALSE(
        Registry::moveIntoEditCopies(QUrl::fromLocalFile(tree.path(QStringLiteral("staged/b.txt"))), linked).ok());
}

} // namespace
