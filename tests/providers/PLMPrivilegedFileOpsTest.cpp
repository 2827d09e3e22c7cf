// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMPrivilegedFileOps.h"

#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/child-starter/PLMChildStarterRun.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers every question as told and keeps what it was asked.
class FakeConfirmation final : public PLMAdministratorConfirmation
{
public:
    explicit FakeConfirmation(bool answer) : m_answer(answer) { }
    // Answers before it returns, so the operation under test has its decision while still inside
    // confirm(). The request is stored first and can be inspected even when the answer is no.
    void confirm(const PLMAdministratorConfirmationRequest &request, std::function<void(bool)> answer) override
    {
        requests.append(request);
        answer(m_answer);
    }
    // Grows by one for each question, so its size also shows that a question was asked once or not
    // at all.
    QList<PLMAdministratorConfirmationRequest> requests;

private:
    bool m_answer;
};

// Records the command and answers with a prepared result.
class RecordingRunner final : public PLMElevationRunner
{
public:
    // Copies the result as it is at the time of the call, so a test may change it for the next
    // round. The completion goes through PLMDispatch::async instead of being called here, which
    // makes callers wait as they would for a real process.
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override
    {
        commands.append(command);
        PLMDispatch::async([completion, result = result] { completion(result); });
    }
    QList<QStringList> commands;
    // Starts out as a normal exit with status 0, so a test that prepares nothing sees the
    // operation succeed.
    PLMIsolatedProcessResult result = [] {
        PLMIsolatedProcessResult ok;
        ok.terminationStatus = 0;
        ok.reason = PLMProcessTerminationReason::Exit;
        return ok;
    }();
};

// Runs the command itself, as pkexec would after authentication.
class DirectRunner final : public PLMElevationRunner
{
public:
    // The first element is the program and the rest are its arguments, handed on as a list. No
    // shell command line is put together, so nothing in a path gets parsed on the way.
    void run(const QStringList &command, PLMIsolatedProcessCompletion completion) override
    {
        PLMRunIsolatedProcessCapturingOutput(command.first(), command.mid(1), 10, 0, std::move(completion));
    }
};

// Collects what a completion reports. The fields are shared pointers so that the completion holds
// its own references: a call that comes after the Outcome is gone still writes to live memory.
struct Outcome {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<PLMOptionalError> error = std::make_shared<PLMOptionalError>();
    std::shared_ptr<bool> onMain = std::make_shared<bool>(true);

    PLMPrivilegedFileOps::Completion completion() const
    {
        // Captures copies of the pointers and not the Outcome itself. The thread check is and-ed
        // into onMain, so one call off the main thread stays recorded even if a later one is on
        // it.
        return [calls = calls, error = error, onMain = onMain](PLMOptionalError e) {
            ++*calls;
            *onMain = *onMain && PLMDispatch::isMainThread();
            *error = std::move(e);
        };
    }
    void wait() const
    {
        // A timeout ends only this helper, as ASSERT_TRUE returns from the function it stands in;
        // the calling test carries on with the error still unset.
        ASSERT_TRUE(PLMWaitFor([&] { return *calls > 0; }));
        // The wait ends at the first call, so the exact count is checked separately to catch a
        // completion that was called twice by then.
        EXPECT_EQ(*calls, 1);
        EXPECT_TRUE(*onMain);
    }
};

// Holds both kinds of quote, a backslash, spaces and a command substitution. A shell would change
// or split each of these, so finding the name intact shows that it was passed as a plain argument.
const QString kAwkward = QStringLiteral("a'b\"c\\d e $(x)");

class PLMPrivilegedFileOpsTest : public ::testing::Test
{
protected:
    void SetUp() override { PLMPrivilegedFileOps::setElevationRunner(m_runner); }
    // Both settings are static and would carry over into the next test. The default confirmation
    // is also a plain pointer to an object local to a test, so it must not stay set.
    void TearDown() override
    {
        PLMPrivilegedFileOps::setElevationRunner(nullptr);
        PLMPrivilegedFileOps::setDefaultConfirmation(nullptr);
    }
    // GoogleTest builds a new fixture for each test, so the recorded commands and the prepared
    // result start fresh every time.
    std::shared_ptr<RecordingRunner> m_runner = std::make_shared<RecordingRunner>();
};

} // namespace

TEST(PLMPrivilegedFileOps, PermissionErrors)
{
    struct Case {
        const char *domain;
        qint64 code;
        bool permission;
    };
    // A code counts only together with its domain: 13 is a permission error under POSIX but not
    // under PLMErrorDomain, and 4 is not one under Cocoa.
    const Case cases[] = {
        {PLMCocoaErrorDomain, 257, true}, {PLMCocoaErrorDomain, 513, true}, {PLMCocoaErrorDomain, 768, true},
        {PLMCocoaErrorDomain, 4, false},  {PLMPOSIXErrorDomain, 13, true},  {PLMPOSIXErrorDomain, 1, true},
        {PLMPOSIXErrorDomain, 2, false},  {PLMErrorDomain, 13, false},
    };
    for (const Case &c : cases) {
        const PLMErrorValue error(QLatin1String(c.domain), c.code);
        EXPECT_EQ(PLMPrivilegedFileOps::isPermissionError(&error), c.permission) << c.domain << " " << c.code;
    }
    EXPECT_FALSE(PLMPrivilegedFileOps::isPermissionError(nullptr));
    // Only the outer error decides. Here the POSIX 13 inside would qualify by itself, but the
    // Cocoa 4 around it does not, so the answer is false.
    PLMErrorValue wrapped(QLatin1String(PLMCocoaErrorDomain), 4);
    wrapped.setUnderlyingError(PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), 13));
    EXPECT_FALSE(PLMPrivilegedFileOps::isPermissionError(&wrapped));
}

TEST(PLMPrivilegedFileOps, ProtectionNoteOnSystemPaths)
{
    // The last path has to be resolved before it is compared: /usr/share/../bin/x is really
    // /usr/bin/x.
    for (const char *path : {"/usr/bin/x", "/bin", "/sbin/x", "/lib/x", "/boot/vmlinuz", "/usr/share/../bin/x"}) {
        EXPECT_FALSE(PLMPrivilegedFileOps::protectionNote(QString::fromUtf8(path)).isEmpty()) << path;
    }
    // Matching goes by whole path components, so /binary is not below /bin. /usr itself and
    // /usr/local/bin get no note either, although they lie close to protected folders.
    for (const char *path : {"/usr/local/bin/x", "/usr", "/Library/x", "/home/anna", "/binary"}) {
        EXPECT_TRUE(PLMPrivilegedFileOps::protectionNote(QString::fromUtf8(path)).isEmpty()) << path;
    }
}

TEST_F(PLMPrivilegedFileOpsTest, FixedArgumentVectorsAfterConfirmation)
{
    FakeConfirmation yes(true);
    const QString path = QStringLiteral("/srv/") + kAwkward;
    const QUrl url = QUrl::fromLocalFile(path);
    struct Case {
        std::function<void(PLMPrivilegedFileOps::Completion)> start;
        QStringList command;
        QString description;
    };
    // Each command is compared element by element, with -- before the path so that a name can't be
    // read as an option. Modes become four octal digits without the file type: 0100644 gives 0644,
    // while 04755 keeps its set-user-ID bit and gives 4755.
    const Case cases[] = {
        {[&](auto c) { PLMPrivilegedFileOps::createDirectoryAtURL(url, &yes, c); },
         {QStringLiteral("/bin/mkdir"), QStringLiteral("--"), path},
         QStringLiteral("Create folder:\n") + path},
        {[&](auto c) { PLMPrivilegedFileOps::createEmptyFileAtURL(url, &yes, c); },
         {QStringLiteral("/usr/bin/touch"), QStringLiteral("--"), path},
         QStringLiteral("Create file:\n") + path},
        {[&](auto c) { PLMPrivilegedFileOps::removeItemAtURL(url, &yes, c); },
         {QStringLiteral("/bin/rm"), QStringLiteral("-rf"), QStringLiteral("--"), path},
         QStringLiteral("Delete permanently:\n") + path},
        {[&](auto c) { PLMPrivilegedFileOps::setPOSIXPermissions(0100644, url, &yes, c); },
         {QStringLiteral("/bin/chmod"), QStringLiteral("0644"), QStringLiteral("--"), path},
         QStringLiteral("Change permissions for:\n") + path},
        {[&](auto c) { PLMPrivilegedFileOps::setPOSIXPermissions(04755, url, &yes, c); },
         {QStringLiteral("/bin/chmod"), QStringLiteral("4755"), QStringLiteral("--"), path},
         QStringLiteral("Change permissions for:\n") + path},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.join(QLatin1Char(' ')).toStdString());
        // The runner and the confirmation are shared by all rounds, so both are emptied here;
        // otherwise the checks for exactly one command and one request would fail from the second
        // round on.
        m_runner->commands.clear();
        yes.requests.clear();
        Outcome outcome;
        c.start(outcome.completion());
        outcome.wait();
        EXPECT_FALSE(*outcome.error);
        EXPECT_EQ(m_runner->commands, QList<QStringList>{c.command});
        // Has to stop the test on a mismatch, because first() below needs a list that is not
        // empty.
        ASSERT_EQ(yes.requests.size(), 1);
        EXPECT_EQ(yes.requests.first().messageText, QStringLiteral("Administrator privileges required"));
        EXPECT_EQ(yes.requests.first().buttonTitles,
                  (QStringList{QStringLiteral("Continue"), QStringLiteral("Cancel")}));
        // Fixes only the start of the text, the description and a blank line. What follows may
        // change without breaking this test.
        EXPECT_TRUE(yes.requests.first().informativeText.startsWith(c.description + QStringLiteral("\n\n")));
    }
}

TEST_F(PLMPrivilegedFileOpsTest, DecliningRunsNothing)
{
    FakeConfirmation no(false);
    Outcome outcome;
    PLMPrivilegedFileOps::removeItemAtURL(QUrl::fromLocalFile(QStringLiteral("/srv/x")), &no, outcome.completion());
    outcome.wait();
    ASSERT_TRUE(*outcome.error);
    // Declining has its own code, different from the one for a command that ran and failed, so
    // callers can tell the two apart.
    EXPECT_TRUE(outcome.error->value().is(PLMErrorDomain, PLMPrivilegedOperationCancelledError));
    EXPECT_EQ(outcome.error->value().localizedDescription(), QStringLiteral("Administrator operation cancelled."));
    // An empty list shows that the question comes before the command, not beside it.
    EXPECT_TRUE(m_runner->commands.isEmpty());

    // No window and no application-wide question: nothing can be confirmed.
    Outcome unasked;
    PLMPrivilegedFileOps::removeItemAtURL(QUrl::fromLocalFile(QStringLiteral("/srv/x")), nullptr, unasked.completion());
    unasked.wait();
    EXPECT_TRUE(unasked.error->value().is(PLMErrorDomain, PLMPrivilegedOperationCancelledError));

    // The default question stands in for a missing window.
    FakeConfirmation yes(true);
    PLMPrivilegedFileOps::setDefaultConfirmation(&yes);
    Outcome asked;
    PLMPrivilegedFileOps::removeItemAtURL(QUrl::fromLocalFile(QStringLiteral("/srv/x")), nullptr, asked.completion());
    asked.wait();
    EXPECT_FALSE(*asked.error);
    EXPECT_EQ(yes.requests.size(), 1);
}

TEST_F(PLMPrivilegedFileOpsTest, ElevationFailuresCarryTheirMessage)
{
    struct Case {
        int status;
        QByteArray standardError;
        PLMProcessTerminationReason reason;
        QString message;
    };
    // pkexec exits with 126 when its dialog is dismissed and with 127 when authorisation fails.
    // Its message is passed on without the final newline; when standard error is empty, as in the
    // last case, a general sentence takes its place.
    const Case cases[] = {
        {126, "Error executing command as another user: Request dismissed\n", PLMProcessTerminationReason::Exit,
         QStringLiteral("Error executing command as another user: Request dismissed")},
        {127, "Error executing command as another user: Not authorized\n", PLMProcessTerminationReason::Exit,
         QStringLiteral("Error executing command as another user: Not authorized")},
        {1, "", PLMProcessTerminationReason::Exit,
         QStringLiteral("The administrator operation was cancelled or failed.")},
    };
    FakeConfirmation yes(true);
    for (const Case &c : cases) {
        // Each round overwrites every field it depends on, since the runner and its result are
        // shared. The runner copies the result only when it is called, so these lines must come
        // before the operation starts.
        m_runner->result.terminationStatus = c.status;
        m_runner->result.reason = c.reason;
        m_runner->result.standardError = c.standardError;
        m_runner->result.error = PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), c.status);
        Outcome outcome;
        PLMPrivilegedFileOps::createDirectoryAtURL(QUrl::fromLocalFile(QStringLiteral("/srv/x")), &yes,
                                                   outcome.completion());
        outcome.wait();
        ASSERT_TRUE(*outcome.error);
        EXPECT_TRUE(outcome.error->value().is(PLMErrorDomain, PLMPrivilegedOperationFailedError));
        EXPECT_EQ(outcome.error->value().localizedDescription(), c.message);
    }
}

TEST_F(PLMPrivilegedFileOpsTest, AwkwardPathReachesTheProgramAsOneArgument)
{
    // Replaces the recording runner of the fixture, so from here on the commands really run, with
    // the rights of the test itself. TearDown removes this runner too.
    PLMPrivilegedFileOps::setElevationRunner(std::make_shared<DirectRunner>());
    PLMTestTree tree;
    // The awkward folder has a folder inside, so removing it must be recursive. The file a is a
    // bystander that must survive, and it serves later as the obstacle for creating a folder.
    tree.file(QStringLiteral("a"), "keep").folder(kAwkward + QStringLiteral("/inside"));
    FakeConfirmation yes(true);

    Outcome removed;
    PLMPrivilegedFileOps::removeItemAtURL(QUrl::fromLocalFile(tree.path(kAwkward)), &yes, removed.completion());
    removed.wait();
    EXPECT_FALSE(*removed.error);
    EXPECT_FALSE(tree.exists(kAwkward));
    EXPECT_TRUE(tree.exists(QStringLiteral("a")));

    const QString dashed = tree.path(QStringLiteral("-rf"));
    Outcome created;
    PLMPrivilegedFileOps::createEmptyFileAtURL(QUrl::fromLocalFile(dashed), &yes, created.completion());
    created.wait();
    EXPECT_FALSE(*created.error);
    EXPECT_TRUE(QFileInfo(dashed).isFile());

    Outcome changed;
    // An unusual mode, so that the check below can't pass by accident: with a umask of 022, touch
    // would have left the file at 0644.
    PLMPrivilegedFileOps::setPOSIXPermissions(0100604, QUrl::fromLocalFile(dashed), &yes, changed.completion());
    changed.wait();
    EXPECT_FALSE(*changed.error);
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(dashed).constData(), &info), 0);
    // st_mode also carries the file type, so the mask keeps just the permission and special bits:
    // 0100604 becomes 0604.
    EXPECT_EQ(info.st_mode & 07777, 0604u);

    // A failing command gives its own message.
    Outcome failed;
    // mkdir fails because a file already has this name. Its wording depends on the system, so the
    // test only requires that it is not the general sentence.
    PLMPrivilegedFileOps::createDirectoryAtURL(QUrl::fromLocalFile(tree.path(QStringLiteral("a"))), &yes,
                                               failed.completion());
    failed.wait();
    ASSERT_TRUE(*failed.error);
    EXPECT_TRUE(failed.error->value().is(PLMErrorDomain, PLMPrivilegedOperationFailedError));
    EXPECT_NE(failed.error->value().localizedDescription(),
              QStringLiteral("The administrator operation was cancelled or failed."));
}

namespace {

// pkexec as our signals meet it once the user is authorised: the command in
// a session of its own, without the parent-death signal (which the real
// pkexec loses in its set-user-ID exec), so neither the kernel nor our
// exit-time group kill ends it.
class FakePkexec
{
public:
    // The script needs its execute bit to be started. exec puts setsid in place of the shell, and
    // -w makes setsid wait for the command and return its status, which the watcher tests rely on.
    FakePkexec() { m_tree.file(QStringLiteral("pkexec"), "#!/bin/sh\nexec setsid -w \"$@\"\n", {.mode = 0755}); }
    QString path() const { return m_tree.path(QStringLiteral("pkexec")); }

private:
    // Owns the script on disk, so a FakePkexec has to live as long as its path() is in use.
    PLMTestTree m_tree;
};

PLMIsolatedProcessResult runElevated(const QString &pkexec, const QStringList &command)
{
    std::optional<PLMIsolatedProcessResult> result;
    // The runner is a temporary that is gone after this statement, before the wait begins. The
    // command and its completion must therefore not depend on the runner object staying alive.
    PLMPkexecElevationRunner(pkexec).run(command, [&result](const PLMIsolatedProcessResult &r) { result = r; });
    EXPECT_TRUE(PLMWaitFor([&] { return result.has_value(); }, std::chrono::seconds(20)));
    // After a timeout the optional is still empty; a default result is returned then, so that the
    // caller's checks fail in the ordinary way.
    return result.value_or(PLMIsolatedProcessResult{});
}

// Whether the process has ended (a zombie waits only for its reaper).
bool processEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No entry under /proc means that the process has ended and has already been reaped.
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The name stands in parentheses and may itself contain spaces or a closing one, so the search
    // runs from the end. In "12 (a) b) Z 1" the last parenthesis is followed by a space and then
    // the state, Z.
    const QByteArray state = line.mid(line.lastIndexOf(')') + 2, 1);
    return state == "Z" || state == "X";
}

} // namespace

// The command, not the watcher around it, answers: its status, its message,
// its arguments as they were, and no standard input.
TEST(PLMPkexecElevationRunner, TheCommandAnswersThroughTheWatcher)
{
    const FakePkexec pkexec;
    struct Case {
        const char *name;
        QStringList command;
        int status;
        QByteArray output;
        QString message;
    };
    // In the third case sh becomes $0, so "$@" holds only the two arguments after it, and printf
    // repeats its format for each, giving the awkward name, a bar, -rf and a bar. In the last case
    // cat must meet the end of its input at once, or the run would last until the wait gives up.
    const Case cases[] = {
        {"success", {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("printf ok")}, 0, "ok", {}},
        {"failure with its message",
         {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("echo 'not allowed' >&2; exit 3")},
         3,
         {},
         QStringLiteral("not allowed")},
        {"one awkward argument",
         {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$@\""), QStringLiteral("sh"),
          kAwkward, QStringLiteral("-rf")},
         0,
         kAwkward.toUtf8() + "|-rf|",
         {}},
        {"nothing to read",
         {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("cat; printf end")},
         0,
         "end",
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PLMIsolatedProcessResult result = runElevated(pkexec.path(), c.command);
        EXPECT_EQ(result.reason, PLMProcessTerminationReason::Exit);
        EXPECT_EQ(result.terminationStatus, c.status);
        EXPECT_EQ(result.standardOutput, c.output);
        if (c.status == 0) {
            EXPECT_FALSE(result.error);
        } else {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->localizedDescription(), c.message);
        }
    }
}

// Elevated commands never outlive the program, whether it is killed or
// returns from main.
TEST(PLMPkexecElevationRunner, TheCommandEndsWithTheProgram)
{
    const FakePkexec pkexec;
    for (const char *ending : {"killed", "exits"}) {
        SCOPED_TRACE(ending);
        // A new tree for each round, so the second can't read the process number left by the
        // first.
        PLMTestTree tree;
        const QString pidFile = tree.path(QStringLiteral("pid"));
        QProcess program;
        const pid_t command = PLMStartChildStarter(
            program, {QStringLiteral("elevated"), QString::fromLatin1(ending), pidFile, pkexec.path()}, pidFile);
        // Must stop the test here: kill() takes 0 or a negative number to mean a group of
        // processes, not a single one.
        ASSERT_GT(command, 0);
        // The command has to be alive at this point, or finding it ended later would prove
        // nothing.
        ASSERT_FALSE(processEnded(command));

        // SIGKILL can't be caught, so the program gets no chance to clean up after itself. In the
        // other case closing its standard input is the cue to finish normally.
        if (QLatin1String(ending) == QLatin1String("killed")) {
            ::kill(pid_t(program.processId()), SIGKILL);
        } else {
            program.closeWriteChannel();
        }
        ASSERT_TRUE(program.waitForFinished(10000));
        // The command is not a child of this test and can't be waited for directly, so its state
        // is polled through /proc.
        EXPECT_TRUE(PLMWaitFor([&] { return processEnded(command); }));
        // Reached when the expectation above has failed; it keeps the surviving command from
        // lingering after the test.
        if (!processEnded(command)) {
            ::kill(command, SIGKILL);
        }
    }
}

// A name that is not UTF-8 cannot reach the elevated program as text: it is
// refused, and its look-alike (U+FFFD in its place) is left alone.
TEST_F(PLMPrivilegedFileOpsTest, NamesThatAreNotTextAreRefused)
{
    // Commands really run here, so if the refusal failed, one of the two files would actually be
    // deleted and the checks at the end would notice.
    PLMPrivilegedFileOps::setElevationRunner(std::make_shared<DirectRunner>());
    PLMTestTree tree;
    const PLMLookalikeFiles files = PLMMakeLookalikeFiles(tree.root(), "mine", "other");
    FakeConfirmation yes(true);
    Outcome removed;
    PLMPrivilegedFileOps::removeItemAtURL(PLMFileURLFromBytes(files.notUTF8), &yes, removed.completion());
    removed.wait();
    ASSERT_TRUE(*removed.error);
    EXPECT_TRUE(removed.error->value().is(PLMErrorDomain, PLMPrivilegedOperationFailedError));
    // The refusal comes before the question, so the user is never asked to approve an operation
    // that can't be carried out.
    EXPECT_TRUE(yes.requests.isEmpty());
    // The different contents show that each file is still the one it was, not merely that both
    // names exist.
    EXPECT_EQ(PLMReadFileBytes(files.notUTF8), "mine");
    EXPECT_EQ(PLMReadFileBytes(files.lookalike), "other");
}
