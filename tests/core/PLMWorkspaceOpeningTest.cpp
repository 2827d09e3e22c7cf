// SPDX-License-Identifier: GPL-3.0-or-later
// Open requests go through the built helper to a desktop entry of a
// temporary XDG_DATA_HOME whose handler records the arguments it gets.
#include "core/PLMWorkspaceOpening.h"

#include "core/PLMErrors.h"
#include "core/PLMRemoteMountHelperLocation.h"
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// ASSERT_TRUE returns from this function only, so a failed open marks the test as failed while the
// caller carries on. Empty permissions leave the mode as the umask made it, which is enough for
// the desktop entries; the handler script has to ask for its execute bit.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    // Closing flushes the content and leaves no writer behind: Linux refuses to execute a file
    // that is still open for writing (ETXTBSY).
    file.close();
    if (permissions) {
        file.setPermissions(permissions);
    }
}

// Each launch of the handler writes its arguments, NUL-terminated, to a new
// file in the record folder.
class HandlerFixture
{
public:
    // Both XDG variables have to be set by now, because an empty one would turn the paths below
    // into paths under the file system root. The record folder is made before the script that
    // needs it, as mktemp creates the file but not its folder.
    HandlerFixture()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        m_records = m_tree.path(QStringLiteral("records"));
        QDir().mkpath(m_records);
        const QString handler = m_tree.path(QStringLiteral("handler.sh"));
        // mktemp gives each launch a file of its own, so handlers running side by side do not
        // overwrite one another. NUL is the one byte an argument cannot hold, while a newline
        // would be ambiguous with a name such as "new\nline.txt". A launch without arguments still
        // leaves an empty file, which counts as a launch.
        writeFile(handler,
                  "#!/bin/sh\nout=$(mktemp '" + QFile::encodeName(m_records)
                      + "/launch.XXXXXX')\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // %F hands over all files of a launch as separate arguments, so the records show both how
        // requests were grouped and where one argument ends. The entry claims text/plain alone,
        // which is why the files meant to open end in .txt.
        writeFile(data + QStringLiteral("/applications/plm-test-handler.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(handler)
                      + " %F\nMimeType=text/plain;\n");
        // GIO skips an entry whose program is missing: the scheme ends up
        // with no application at all.
        writeFile(data + QStringLiteral("/applications/plm-broken.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Broken\nExec=/nonexistent/program %U\n"
                  "MimeType=x-scheme-handler/plmbroken;\n");
        writeFile(config + QStringLiteral("/mimeapps.list"),
                  "[Default Applications]\ntext/plain=plm-test-handler.desktop\n"
                  "x-scheme-handler/plmbroken=plm-broken.desktop\n");
    }

    QString file(const QString &name)
    {
        m_tree.file(QStringLiteral("files/") + name, "x");
        return m_tree.path(QStringLiteral("files/") + name);
    }

    // The argument lists of all launches so far, sorted.
    QList<QStringList> launches() const
    {
        QList<QStringList> result;
        for (const QList<QByteArray> &launch : byteLaunches()) {
            QStringList arguments;
            for (const QByteArray &argument : launch) {
                // Bytes that are not UTF-8 decode to U+FFFD, so two different names can look the
                // same here. Tests about exact bytes use byteLaunches() instead.
                arguments.append(QString::fromUtf8(argument));
            }
            result.append(arguments);
        }
        // The byte lists came sorted, but QString compares UTF-16 code units, whose order can
        // differ from that of the UTF-8 bytes. Sorting again lets tests compare with lists they
        // sorted as strings.
        std::sort(result.begin(), result.end());
        return result;
    }

    // The same, each argument as the bytes the application got.
    QList<QList<QByteArray>> byteLaunches() const
    {
        QList<QList<QByteArray>> result;
        const QDir records(m_records);
        for (const QString &name : records.entryList(QDir::Files)) {
            QFile record(records.filePath(name));
            if (!record.open(QIODevice::ReadOnly)) {
                continue;
            }
            // A record of "a", NUL, "b", NUL splits into "a", "b" and an empty piece, and dropping
            // the last leaves the two arguments. An empty record splits into one empty piece and
            // so becomes an empty list, the launch without files.
            QList<QByteArray> arguments = record.readAll().split('\0');
            arguments.removeLast(); // after the last terminator
            result.append(arguments);
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    // A file named by bytes that need not be UTF-8.
    QByteArray byteFile(const QByteArray &name)
    {
        m_tree.folder(QStringLiteral("files"));
        // The name is joined as bytes, because a detour through QString would replace whatever is
        // not UTF-8 and create a different file.
        const QByteArray path = QFile::encodeName(m_tree.path(QStringLiteral("files"))) + '/' + name;
        // O_EXCL makes a name that already exists show up as a failure here instead of two test
        // files silently being one. O_CLOEXEC keeps the descriptor out of programs started
        // meanwhile.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The ASSERT macros work only in functions returning void, so a failed open is reported
        // here and the path is still returned.
        EXPECT_GE(fd, 0);
        ::close(fd);
        return path;
    }

    // A finished request does not prove that the handler has written its record, hence the
    // polling. More launches than asked for also satisfy the wait; the comparison of the full
    // lists that follows in the tests is what catches a surplus.
    bool waitForLaunches(qsizetype count) const
    {
        return PLMWaitFor([&] { return launches().size() >= count; }, 10s);
    }

private:
    PLMTestTree m_tree;
    QString m_records;
};

// Counter and error live behind shared pointers that the callback holds too. A late or second call
// therefore writes to live memory even when the test has left the scope of its Outcome, and copies
// or moves of an Outcome inside a vector keep pointing at the same results.
struct Outcome {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<PLMOptionalError> error = std::make_shared<PLMOptionalError>();

    PLMWorkspaceCompletion completion() const
    {
        // The pointers are captured by value; capturing this would tie the callback to the
        // lifetime of the Outcome. Nothing guards the counter, so the callback is expected on the
        // thread that waits.
        return [calls = calls, error = error](PLMOptionalError e) {
            ++*calls;
            *error = std::move(e);
        };
    }
    // The default of 15 seconds outlasts the watchdog's 8, so a helper that hangs reaches the test
    // as a timeout error instead of a failed wait. The ASSERT ends only this function, and the
    // caller goes on to its own checks.
    void wait(std::chrono::milliseconds timeout = 15s) const
    {
        ASSERT_TRUE(PLMWaitFor([&] { return *calls > 0; }, timeout));
        // A completion has to run exactly once. This wait is meant to run out: a second call
        // within 100 ms ends it early with true and fails the test.
        EXPECT_FALSE(PLMWaitFor([&] { return *calls > 1; }, 100ms));
    }
    // The same for requests that go on side by side.
    static void waitForEach(const std::vector<Outcome> &outcomes, std::chrono::milliseconds timeout = 15s)
    {
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return *o.calls > 0; });
            },
            timeout));
        // One window of 100 ms covers the whole group, where calling wait() on each would add it
        // once per request.
        EXPECT_FALSE(PLMWaitFor(
            [&] {
                return std::any_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return *o.calls > 1; });
            },
            100ms));
    }
};

// A space breaks naive splitting, quotes unbalance a shell command, $(...) would run as a command,
// and a newline breaks line-based lists. All of them end in .txt so that their type leads to the
// recording handler.
const QStringList kAwkwardNames = {
    QStringLiteral("with space.txt"), QStringLiteral("quote'\"s.txt"), QStringLiteral("$(touch pwned).txt"),
    QStringLiteral("-dash.txt"),      QStringLiteral("new\nline.txt"),
};

class PLMWorkspaceOpening : public ::testing::Test
{
protected:
    // The helper path is a process-wide override, so one left behind would reach the next test.
    // nullopt removes the override, whereas an empty string is itself an override that says there
    // is no helper.
    void TearDown() override { PLMSetRemoteMountHelperPathForTesting(std::nullopt); }
};

} // namespace

TEST_F(PLMWorkspaceOpening, DefaultApplicationsGetEachNameAsOneArgument)
{
    HandlerFixture fixture;
    QList<QUrl> urls;
    QList<QStringList> expected;
    for (const QString &name : kAwkwardNames) {
        const QString path = fixture.file(name);
        urls.append(QUrl::fromLocalFile(path));
        // One launch with one argument is expected for each file, although the handler's %F could
        // take several at once.
        expected.append({path});
    }
    // The launches may finish in any order, so both sides are compared sorted.
    std::sort(expected.begin(), expected.end());
    Outcome outcome;
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(urls, outcome.completion());
    outcome.wait();
    // The streamed message is evaluated only when the expectation fails, so value() is not reached
    // on an empty error.
    EXPECT_FALSE(*outcome.error) << outcome.error->value().localizedDescription().toStdString();
    ASSERT_TRUE(fixture.waitForLaunches(expected.size()));
    EXPECT_EQ(fixture.launches(), expected);
    // A shell that expanded the awkward name would have run touch. The path is relative and thus
    // looked up in the working directory of the test.
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// The application gets the item's own bytes, not those of a name that only
// reads alike.
TEST_F(PLMWorkspaceOpening, ApplicationsGetTheBytesOfNamesThatAreNotUTF8)
{
    HandlerFixture fixture;
    const QByteArray invalid = fixture.byteFile("a\xff.txt");
    // These three bytes are the UTF-8 form of U+FFFD, which is also what the lone 0xff above
    // decodes to. With this neighbour present, a name that passed through a string would open a
    // real but wrong file instead of merely failing.
    const QByteArray replacement = fixture.byteFile("a\xef\xbf\xbd.txt");
    // 0xe9 alone is not valid UTF-8. The space and the # also have to survive the way through a
    // URL, where a bare # would begin the fragment and cut the name short.
    const QByteArray latin1 = fixture.byteFile("caf\xe9 #1.txt");
    const QList<QUrl> urls = {PLMFileURLFromBytes(invalid), PLMFileURLFromBytes(latin1)};
    Outcome outcome;
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(urls, outcome.completion());
    outcome.wait();
    EXPECT_FALSE(*outcome.error) << outcome.error->value().localizedDescription().toStdString();
    ASSERT_TRUE(fixture.waitForLaunches(2));
    // Both paths share their folder, so the sorted order is settled by "a" before "c".
    EXPECT_EQ(fixture.byteLaunches(), (QList<QList<QByteArray>>{{invalid}, {latin1}}));

    Outcome chosen;
    PLMWorkspaceOpenURLsWithApplicationAsync({PLMFileURLFromBytes(replacement), PLMFileURLFromBytes(invalid)},
                                             QStringLiteral("plm-test-handler.desktop"), chosen.completion());
    chosen.wait();
    EXPECT_FALSE(*chosen.error);
    // The records add up over the test: two launches from the first request and one from this one.
    // contains() is used because the new launch may sort anywhere among them.
    ASSERT_TRUE(fixture.waitForLaunches(3));
    EXPECT_TRUE(fixture.byteLaunches().contains(QList<QByteArray>{replacement, invalid}));
}

TEST_F(PLMWorkspaceOpening, ChosenApplicationGetsAllFilesInOneLaunch)
{
    HandlerFixture fixture;
    QList<QUrl> urls;
    QStringList paths;
    for (const QString &name : kAwkwardNames) {
        paths.append(fixture.file(name));
        urls.append(QUrl::fromLocalFile(paths.last()));
    }
    Outcome outcome;
    PLMWorkspaceOpenURLsWithApplicationAsync(urls, QStringLiteral("plm-test-handler.desktop"), outcome.completion());
    outcome.wait();
    EXPECT_FALSE(*outcome.error);
    ASSERT_TRUE(fixture.waitForLaunches(1));
    // Unlike the lists above, paths is left unsorted: within the single launch the arguments have
    // to keep the order of the request.
    EXPECT_EQ(fixture.launches(), QList<QStringList>{paths});

    Outcome launched;
    // The application is named without its .desktop suffix here and with it above; both forms have
    // to find the same entry.
    PLMWorkspaceOpenApplicationAsync(QStringLiteral("plm-test-handler"), launched.completion());
    launched.wait();
    EXPECT_FALSE(*launched.error);
    ASSERT_TRUE(fixture.waitForLaunches(2));
    // Without files %F expands to nothing, so this launch is an empty argument list.
    EXPECT_TRUE(fixture.launches().contains(QStringList{}));
}

TEST_F(PLMWorkspaceOpening, OneFailedTargetFailsTheCallAfterAllWereTried)
{
    HandlerFixture fixture;
    const QString first = fixture.file(QStringLiteral("first.txt"));
    const QString last = fixture.file(QStringLiteral("last.txt"));
    Outcome outcome;
    // The failing target stands in the middle, so a call that gave up at the first error would
    // leave last.txt unopened.
    PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(
        {QUrl::fromLocalFile(first), QUrl(QStringLiteral("plmbroken://host/x")), QUrl::fromLocalFile(last)},
        outcome.completion());
    outcome.wait();
    ASSERT_TRUE(*outcome.error);
    EXPECT_TRUE(PLMWorkspaceIsNoApplicationError(*outcome.error));
    ASSERT_TRUE(fixture.waitForLaunches(2));
    EXPECT_EQ(fixture.launches(), (QList<QStringList>{{first}, {last}}));
}

TEST_F(PLMWorkspaceOpening, AFileNoApplicationIsSetForSaysSo)
{
    HandlerFixture fixture;
    const QString text = fixture.file(QStringLiteral("notes.txt"));
    const QString unknown = fixture.file(QStringLiteral("data.plm-no-such-type"));
    const QUrl broken(QStringLiteral("plmbroken://host/x"));
    struct Case {
        const char *name;
        QList<QUrl> urls;
        // Each row sets a code, and the checks below dereference it without asking.
        std::optional<PLMWorkspaceErrorCode> expected;
    };
    const QList<Case> cases = {
        {"a type no application is set for", {QUrl::fromLocalFile(unknown)}, PLMWorkspaceNoApplicationError},
        {"the other targets still open",
         {QUrl::fromLocalFile(text), QUrl::fromLocalFile(unknown)},
         PLMWorkspaceNoApplicationError},
        {"a scheme whose entry is unusable", {broken}, PLMWorkspaceNoApplicationError},
    };
    // Sized in full before the first request, so each row has its own Outcome by index and the
    // requests can overlap.
    std::vector<Outcome> outcomes(cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        PLMWorkspaceOpenURLsWithDefaultApplicationsAsync(cases[i].urls, outcomes[size_t(i)].completion());
    }
    Outcome::waitForEach(outcomes);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case &row = cases[i];
        const Outcome &outcome = outcomes[size_t(i)];
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(*outcome.error);
        EXPECT_TRUE(outcome.error->value().is(PLMErrorDomain, *row.expected))
            << outcome.error->value().code() << " " << outcome.error->value().localizedDescription().toStdString();
        EXPECT_EQ(PLMWorkspaceIsNoApplicationError(*outcome.error), *row.expected == PLMWorkspaceNoApplicationError);
    }
    // Of the four targets in the three rows only notes.txt has a usable application, so exactly
    // one launch is expected.
    ASSERT_TRUE(fixture.waitForLaunches(1));
    EXPECT_EQ(fixture.launches(), QList<QStringList>{{text}});

    // With no desktop entries and no MIME database at all, not even plain
    // text has an application.
    PLMNoApplicationsEnvironment nothing;
    // The environment object above stays in force until the test ends. The same notes.txt that
    // opened a moment ago now has to fail, which shows that the lookup goes by the current
    // environment.
    Outcome outcome;
    PLMWorkspaceOpenURLAsync(QUrl::fromLocalFile(text), outcome.completion());
    outcome.wait();
    EXPECT_TRUE(PLMWorkspaceIsNoApplicationError(*outcome.error));
    EXPECT_EQ(outcome.error->value().localizedDescription(),
              QStringLiteral("No application is set to open this item."));
}

TEST_F(PLMWorkspaceOpening, ArgumentsHandedToTheHelper)
{
    // A stand-in helper that records its own arguments.
    PLMTestTree tree;
    const QString record = tree.path(QStringLiteral("record"));
    // The script truncates the one record file on each run, so requests have to go one at a time,
    // each waited for and read before the next starts.
    tree.file(QStringLiteral("helper"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(record) + "'\n",
              {0700, std::nullopt});
    PLMSetRemoteMountHelperPathForTesting(tree.path(QStringLiteral("helper")));
    auto recorded = [&] {
        QFile file(record);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList arguments = QString::fromUtf8(file.readAll()).split(QChar(0));
        arguments.removeLast();
        // Removing the record makes its presence mean that the helper ran since the last look,
        // which the final check of this test depends on.
        QFile::remove(record);
        return arguments;
    };

    Outcome web;
    // A web address has to arrive still encoded: decoding %20 would put a bare space into it.
    PLMWorkspaceOpenURLAsync(QUrl(QStringLiteral("https://example.org/a%20b?q=1")), web.completion());
    web.wait();
    EXPECT_EQ(recorded(),
              (QStringList{QStringLiteral("open-default"), QStringLiteral("https://example.org/a%20b?q=1")}));

    Outcome files;
    // A local file arrives as a plain path with the space decoded, and the empty URL is dropped
    // from the list instead of becoming an empty argument. The paths need not exist, as this
    // helper only records them.
    PLMWorkspaceOpenURLsWithApplicationAsync({QUrl::fromLocalFile(QStringLiteral("/tmp/a b")), QUrl()},
                                             QStringLiteral("/usr/share/applications/x.desktop"), files.completion());
    files.wait();
    EXPECT_EQ(recorded(),
              (QStringList{QStringLiteral("open-with"), QStringLiteral("/usr/share/applications/x.desktop"),
                           QStringLiteral("/tmp/a b")}));

    // Requests with nothing to do start nothing and succeed.
    std::vector<Outcome> nothing;
    // In turn: an empty URL, no targets, no targets for a named application, a target with an
    // empty application name, and an empty application name to launch.
    for (auto start : std::initializer_list<std::function<void(PLMWorkspaceCompletion)>>{
             [](auto c) { PLMWorkspaceOpenURLAsync(QUrl(), c); },
             [](auto c) { PLMWorkspaceOpenURLsWithDefaultApplicationsAsync({}, c); },
             [](auto c) { PLMWorkspaceOpenURLsWithApplicationAsync({}, QStringLiteral("x.desktop"), c); },
             [](auto c) {
                 PLMWorkspaceOpenURLsWithApplicationAsync({QUrl::fromLocalFile(QStringLiteral("/a"))}, {}, c);
             },
             [](auto c) { PLMWorkspaceOpenApplicationAsync({}, c); }}) {
        nothing.emplace_back();
        start(nothing.back().completion());
        // Even with nothing to do, the completion must not run inside the call itself, so a caller
        // can finish its own set-up before the result arrives.
        EXPECT_EQ(*nothing.back().calls, 0);
    }
    Outcome::waitForEach(nothing);
    for (const Outcome &outcome : nothing) {
        EXPECT_FALSE(*outcome.error);
    }
    // recorded() deleted the file after the last real request, so its absence shows that none of
    // these calls started the helper.
    EXPECT_FALSE(QFile::exists(record));
}

TEST_F(PLMWorkspaceOpening, TheHelpersExitStatusIsNeverReadAsAnErrno)
{
    // Stand-in helpers that end as the real one may; 1 read as an errno
    // would say "Operation not permitted".
    const struct {
        const char *name;
        QByteArray script;
        PLMWorkspaceErrorCode expected;
    } cases[] = {
        {"an open failed", "#!/bin/sh\nexit 1\n", PLMWorkspaceOpenFailedError},
        {"no application", "#!/bin/sh\nexit 3\n", PLMWorkspaceNoApplicationError},
        {"unusable request", "#!/bin/sh\nexit 64\n", PLMWorkspaceUnusableRequestError},
        {"killed by a signal", "#!/bin/sh\nkill -HUP $$\n", PLMWorkspaceOpenFailedError},
    };
    // Exit status 1 stands for a failed open, 3 for no application and 64 for an unusable request.
    // In the last row the shell signals its own process ID, so there is no exit status at all, and
    // that counts as a failed open too.
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The folder belongs to one row and goes away with it, so the request has to be waited for
        // before the row ends.
        PLMTestTree tree;
        tree.file(QStringLiteral("helper"), row.script, {0700, std::nullopt});
        PLMSetRemoteMountHelperPathForTesting(tree.path(QStringLiteral("helper")));
        Outcome outcome;
        PLMWorkspaceOpenURLAsync(QUrl::fromLocalFile(QStringLiteral("/notes.txt")), outcome.completion());
        outcome.wait();
        ASSERT_TRUE(*outcome.error);
        EXPECT_TRUE(outcome.error->value().is(PLMErrorDomain, row.expected)) << outcome.error->value().code();
        EXPECT_EQ(PLMWorkspaceIsNoApplicationError(*outcome.error), row.expected == PLMWorkspaceNoApplicationError);
    }
}

TEST_F(PLMWorkspaceOpening, MissingAndHungHelpers)
{
    // An empty path means there is no helper, unlike nullopt, which returns to the normal lookup.
    PLMSetRemoteMountHelperPathForTesting(QString());
    Outcome missing;
    PLMWorkspaceOpenApplicationAsync(QStringLiteral("x.desktop"), missing.completion());
    missing.wait();
    ASSERT_TRUE(*missing.error);
    EXPECT_TRUE(missing.error->value().is(PLMCocoaErrorDomain, PLMFileNoSuchFileError));
    EXPECT_EQ(missing.error->value().localizedDescription(),
              QStringLiteral("Pelmar's launch helper is missing from this build."));

    PLMTestTree tree;
    // exec turns the shell into sleep, so ending the helper's process ends the sleep itself and
    // leaves no child running for the rest of the minute.
    tree.file(QStringLiteral("helper"), "#!/bin/sh\nexec sleep 60\n", {0700, std::nullopt});
    PLMSetRemoteMountHelperPathForTesting(tree.path(QStringLiteral("helper")));
    // The watchdog allows 8 seconds; a shorter limit shows the same end
    // without waiting them out.
    EXPECT_EQ(PLMWorkspaceOpenTimeoutSeconds(), 8.0);
    PLMSetWorkspaceOpenTimeoutForTesting(0.5);
    Outcome hung;
    PLMWorkspaceOpenURLAsync(QUrl::fromLocalFile(QStringLiteral("/x")), hung.completion());
    // The limit is put back while the request is still running, so the request has to take its
    // limit when it starts. Reading it later would bring back the 8 seconds and fail the wait
    // below.
    PLMSetWorkspaceOpenTimeoutForTesting(std::nullopt);
    // Five seconds is longer than the shortened limit but below both the normal 8 seconds and the
    // 60 of the sleep, so only the shortened limit can satisfy it.
    hung.wait(5s);
    ASSERT_TRUE(*hung.error);
    EXPECT_TRUE(hung.error->value().is(PLMURLErrorDomain, PLMURLErrorTimedOut));
    EXPECT_TRUE(hung.error->value().localizedDescription().startsWith(QLatin1String("Opening took too long")));
}
