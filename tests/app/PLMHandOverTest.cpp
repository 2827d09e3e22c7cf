// SPDX-License-Identifier: GPL-3.0-or-later
// Two real processes: a second launch with a "pelmar://" URL hands it to the
// first over the session bus and ends; the first shows the folder in a pane.
#include "app/PLMDBusService.h"
#include "tests/support/PLMTestWait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A private session bus, and a HOME and XDG folders of the test's own, so
// that neither instance meets the user's settings or another instance.
class HandOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        m_bus.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_bus.start();
        ASSERT_TRUE(m_bus.waitForStarted());
        ASSERT_TRUE(PLMWaitFor(
            [this] {
                m_address += QString::fromUtf8(m_bus.readAllStandardOutput());
                return m_address.contains(u'\n');
            },
            20s));
        m_address = m_address.trimmed();

        m_environment = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_environment.insert(QStringLiteral("HOME"), home);
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        m_environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    void TearDown() override
    {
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
        if (!reply.isValid()) {
            return std::nullopt;
        }
        return reply.value();
    }

    QTemporaryDir m_home;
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
    ASSERT_TRUE(PLMWaitFor([&] { return (shown = panes(bus)).has_value() && shown->size() == 2; }, 60s))
        << "the first instance never answered on the bus";
    EXPECT_FALSE(shown->contains(folder));

    QUrl request(QStringLiteral("pelmar://open"));
    request.setQuery(QStringLiteral("path=") + QString::fromLatin1(QUrl::toPercentEncoding(folder)));
    QProcess second;
    startApp(second, {request.toString(QUrl::FullyEncoded)});
    ASSERT_TRUE(PLMWaitFor([&] { return second.state() == QProcess::NotRunning; }, 60s))
        << "the second launch did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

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

// Help and version are printed without a display or a window; an unknown
// option is refused. None of them reaches the session bus.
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
        {"--version", 0, "PelmarFileManager ", ""},
        {"--no-such-option", 2, "", "PelmarFileManager: unknown option '--no-such-option'"},
    };
    QProcessEnvironment bare = m_environment;
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    bare.remove(QStringLiteral("DISPLAY"));
    bare.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("options-test"));
    ASSERT_TRUE(bus.isConnected());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess run;
        run.setProgram(QStringLiteral(PELMAR_APP_BINARY));
        run.setArguments({QString::fromLatin1(c.argument)});
        // Refusing needs Qt's own options read, so the display is there.
        run.setProcessEnvironment(c.exitCode == 0 ? bare : m_environment);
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
