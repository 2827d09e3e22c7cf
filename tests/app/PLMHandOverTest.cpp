// SPDX-License-Identifier: GPL-3.0-or-later
// Two real processes: a second launch with a "pelmar://" URL hands it to the
// first over the session bus and ends; the first shows the folder in a pane.
#include "app/PLMDBusService.h"
#include "tests/support/PLMTestWait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A private session bus, and a HOME and XDG folders of the test's own, so
// that neither instance meets the user's settings or another instance.
class HandOverTest : public ::testing::Test
{
protected:
    // The bus comes first because its address goes into the environment that each launch gets. A
    // failed assertion here skips the test body, but GoogleTest still runs TearDown, which copes
    // with processes that never started.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        // Without forking, the daemon stays the direct child of m_bus, so TearDown can end it.
        // Descriptor 1 is its standard output, where the wait below reads the address.
        m_bus.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_bus.start();
        ASSERT_TRUE(m_bus.waitForStarted());
        // The output can arrive in pieces, so each poll appends what is there. The newline marks
        // the address as complete; stopping at the first bytes could leave a cut-off address.
        ASSERT_TRUE(PLMWaitFor(
            [this] {
                m_address += QString::fromUtf8(m_bus.readAllStandardOutput());
                return m_address.contains(u'\n');
            },
            20s));
        m_address = m_address.trimmed();

        // Starting from the test's own environment keeps search paths and the like; the inserts
        // below replace just what would lead to the user's settings, bus or display.
        m_environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // The XDG rules ask for a runtime folder that its owner alone can enter, mode 0700, which
        // mkpath does not ensure.
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    // The program is ended before the bus, so it can still use its connection while it shuts down.
    // Each process gets SIGTERM and ten seconds, then is killed. One that has already ended, or
    // never started, is passed over.
    void TearDown() override
    {
        if (m_watch >= 0) {
            ::close(m_watch);
        }
        for (QProcess *process : {&m_first, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
        }
    }

    // PELMAR_APP_BINARY is a string literal set at build time. The forwarded channels put the
    // program's messages into the test's output. A failed start returns from this helper alone, so
    // the caller goes on to its next check. The same QProcess may be started again once its last
    // run has ended.
    void startApp(QProcess &process, const QStringList &arguments)
    {
        process.setProgram(QStringLiteral(PELMAR_APP_BINARY));
        process.setArguments(arguments);
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(m_home.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
    }

    // The first instance's pane folders, or none while it is not on the bus.
    std::optional<QStringList> panes(QDBusConnection &bus)
    {
        QDBusMessage call
            = QDBusMessage::createMethodCall(QLatin1String(PLMDBusServiceName), QLatin1String(PLMDBusObjectPath),
                                             QLatin1String(PLMDBusServiceName), QStringLiteral("Panes"));
        const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, 5000);
        // An error reply, as when nobody owns the service name, becomes nullopt. That keeps "no
        // answer" apart from an answer with an empty list, and lets the callers poll while the
        // program starts.
        if (!reply.isValid()) {
            return std::nullopt;
        }
        return reply.value();
    }

    // The names of the files in `folder` some process has opened and closed
    // again (read) since the watch began; the first call starts it.
    QStringList readFiles(const QString &folder)
    {
        // The first folder given is the one watched; later calls reuse the descriptor and do not
        // look at `folder`. Non-blocking mode makes read() fail when no event waits, which ends
        // the loop below. IN_CLOSE_NOWRITE reports files that were opened for reading, so the
        // test's own writing does not count.
        if (m_watch < 0) {
            m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            EXPECT_GE(m_watch, 0);
            EXPECT_GE(::inotify_add_watch(m_watch, QFile::encodeName(folder).constData(), IN_CLOSE_NOWRITE), 0);
        }
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(m_watch, buffer, sizeof buffer)) > 0) {
            // One read can return several records of different size. Each is a fixed header
            // followed by `len` bytes of name with padding, so the step must add both; a step of
            // the header alone would land inside a name.
            for (char *at = buffer; at < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                // An event about the watched folder itself has no name and a length of 0.
                if (event->len > 0) {
                    m_read.append(QFile::decodeName(event->name));
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_read;
    }

    QTemporaryDir m_home;
    // A negative value means no watch yet: readFiles() then makes one, and TearDown has nothing to
    // close.
    int m_watch = -1;
    // Grows with each call of readFiles() until a test clears it, and may hold a name more than
    // once.
    QStringList m_read;
    QProcess m_bus;
    QString m_address;
    QProcessEnvironment m_environment;
    QProcess m_first;
};

} // namespace

TEST_F(HandOverTest, ASecondLaunchHandsItsURLToTheFirstAndEnds)
{
    const QString folder = m_home.path() + QStringLiteral("/Hand Over");
    ASSERT_TRUE(QDir().mkpath(folder));

    startApp(m_first, {});
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("hand-over-test"));
    ASSERT_TRUE(bus.isConnected());
    std::optional<QStringList> shown;
    // The assignment inside the condition keeps the last answer for the checks that follow. Two
    // folders mean that both panes are there, not merely the service.
    ASSERT_TRUE(PLMWaitFor([&] { return (shown = panes(bus)).has_value() && shown->size() == 2; }, 60s))
        << "the first instance never answered on the bus";
    EXPECT_FALSE(shown->contains(folder));

    QUrl request(QStringLiteral("pelmar://open"));
    // The path is encoded on its own, so a space or an ampersand in it cannot break the query:
    // "/Hand Over" becomes "%2FHand%20Over".
    request.setQuery(QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(folder)));
    QProcess second;
    startApp(second, {request.toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(PLMWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60s))
        << "the second launch did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    // The second process may end before the first has changed its pane, so the folder is polled
    // for instead of checked once.
    EXPECT_TRUE(PLMWaitFor([&] { return (shown = panes(bus)).has_value() && shown->contains(folder); }, 30s))
        << "panes: " << (shown ? shown->join(u'|').toStdString() : std::string("no answer"));
    EXPECT_EQ(m_first.state(), QProcess::Running);

    // Two folders on a command line fill the two panes, left then right.
    const QString other = m_home.path() + QStringLiteral("/Other");
    ASSERT_TRUE(QDir().mkpath(other));
    QProcess third;
    startApp(third, {other, folder});
    ASSERT_TRUE(PLMWaitFor([&] { return third.state() == QProcess::NotRunning; }, 60s));
    EXPECT_EQ(third.exitCode(), 0);
    // cleanPath drops a trailing slash, so "/x/Other/" equals "/x/Other" and the comparison is
    // about the folders and their order.
    const auto cleaned = [](const QStringList &paths) {
        QStringList result;
        for (const QString &path : paths) {
            result.append(QDir::cleanPath(path));
        }
        return result;
    };
    EXPECT_TRUE(PLMWaitFor(
        [&] {
            return (shown = panes(bus)).has_value() && cleaned(*shown) == QStringList({other, folder});
        },
        30s))
        << "panes: " << (shown ? shown->join(u'|').toStdString() : std::string("no answer"));
    QDBusConnection::disconnectFromBus(QStringLiteral("hand-over-test"));
}

// Ctrl+C in the terminal or the session's end: with viewers open, one from
// the command line and one handed over by a second start, the program still
// saves and ends with 0, its windows gone before the application object.
TEST_F(HandOverTest, ASignalWithViewersOpenEndsTheProgramCleanly)
{
    const QString documents = m_home.path() + QStringLiteral("/documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    for (const char *name : {"first.txt", "handed.txt"}) {
        QFile file(documents + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("a line of text\n");
    }
    // Starts the watch before any program runs, so that no read can be missed. The files are
    // written and closed by now.
    readFiles(documents);
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        // Reads by the previous program are not this one's.
        readFiles(documents);
        // The call above has to come first: it moves waiting events into m_read, and this drops
        // them. Otherwise a late "first.txt" from the SIGTERM round would satisfy the SIGINT
        // round's wait at once.
        m_read.clear();
        startApp(m_first, {documents + QStringLiteral("/first.txt")});
        ASSERT_TRUE(PLMWaitFor([&] { return readFiles(documents).contains(QStringLiteral("first.txt")); }, 60s))
            << "the viewer never read its file";
        QProcess second;
        startApp(second, {documents + QStringLiteral("/handed.txt")});
        ASSERT_TRUE(PLMWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60s));
        EXPECT_EQ(second.exitCode(), 0);
        ASSERT_TRUE(PLMWaitFor([&] { return readFiles(documents).contains(QStringLiteral("handed.txt")); }, 30s))
            << "the handed-over file was never opened";

        // QProcess::terminate() could send just SIGTERM, so both signals go through kill().
        ASSERT_EQ(::kill(static_cast<pid_t>(m_first.processId()), signalNumber), 0);
        ASSERT_TRUE(m_first.waitForFinished(30000)) << "the program did not end";
        // A process that a signal kills counts as CrashExit. NormalExit therefore shows that the
        // program caught the signal and left by itself.
        EXPECT_EQ(m_first.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_first.exitCode(), 0);
    }
}

// Help and version are printed and an unknown option refused without a
// display or a window. None of them reaches the session bus.
TEST_F(HandOverTest, HelpVersionAndUnknownOptionsAnswerOnTheCommandLine)
{
    const struct {
        const char *argument;
        int exitCode;
        const char *output;
        const char *error;
    } cases[] = {
        {"--help", 0, "Usage: PelmarFileManager [OPTION]...", ""},
        {"-h", 0, "Usage: PelmarFileManager [OPTION]...", ""},
        {"--version", 0, "PelmarFileManager " PELMAR_VERSION "\n", ""},
        {"--no-such-option", 2, "", "PelmarFileManager: unknown option '--no-such-option'"},
    };
    QProcessEnvironment bare = m_environment;
    // The offscreen platform goes as well as the two display variables, so a run that tried to
    // open a window would have nothing to open it on.
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bare.remove(QStringLiteral("DISPLAY"));
    bare.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("options-test"));
    ASSERT_TRUE(bus.isConnected());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess run;
        // startApp() is not used here because it forwards the channels, and this test has to read
        // both outputs apart.
        run.setProgram(QStringLiteral(PELMAR_APP_BINARY));
        run.setArguments({QString::fromLatin1(c.argument)});
        run.setProcessEnvironment(bare);
        run.start();
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), c.exitCode);
        const QString output = QString::fromLocal8Bit(run.readAllStandardOutput());
        const QString error = QString::fromLocal8Bit(run.readAllStandardError());
        // Only what is asked for: an empty expectation wants nothing there.
        EXPECT_EQ(output.isEmpty(), *c.output == 0) << output.toStdString();
        EXPECT_TRUE(output.startsWith(QLatin1String(c.output)) || *c.output == 0) << output.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        EXPECT_FALSE(panes(bus).has_value());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("options-test"));
}
