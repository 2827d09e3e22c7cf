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
    QDBusConnection::disconnectFromBus(QStringLiteral("hand-over-test"));
}
