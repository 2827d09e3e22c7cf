// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and Move by their keys against the loopback vsftpd: F5 downloads a
// folder from the FTP pane into the local pane, F6 uploads a local file back
// and removes it here, over the saved connection's real provider.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

std::unique_ptr<PLMTestFTPServer> g_ftp;
QString g_skipReason;

class PLMRemoteTransfersServerWindowTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { g_ftp = PLMTestFTPServer::start(&g_skipReason); }
    static void TearDownTestSuite() { g_ftp.reset(); }

protected:
    void SetUp() override
    {
        if (!g_ftp) {
            GTEST_SKIP() << g_skipReason.toStdString();
        }
        PLMKeymap::resetDefaultHotkeys();
        m_serverFolder = g_ftp->root + QStringLiteral("/pub/xfer");
        ASSERT_TRUE(QDir().mkpath(m_serverFolder + QStringLiteral("/docs")));
        for (const QString &folder : QStringList{m_serverFolder, m_serverFolder + QStringLiteral("/docs")}) {
            QFile::setPermissions(folder, QFile::Permissions(0x7777));
        }
        for (const auto &[name, bytes] :
             {std::pair{"docs/a.txt", QByteArray("first")}, std::pair{"docs/b.txt", QByteArray(300'000, 'b')}}) {
            QFile file(m_serverFolder + u'/' + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
        m_connection.name = QStringLiteral("loopback");
        m_connection.host = QStringLiteral("127.0.0.1");
        m_connection.port = g_ftp->plainPort;
        m_connection.username = g_ftp->user;
        m_connection.transferType = QStringLiteral("ftp");
        ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(m_connection, std::nullopt, std::nullopt).ok());
    }
    void TearDown() override
    {
        controller.reset();
        PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
        if (!m_serverFolder.isEmpty()) {
            QDir(m_serverFolder).removeRecursively();
        }
    }

    void select(PLMPane *pane, const QString &name)
    {
        pane->reload();
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                if (pane->isListingInProgress()) {
                    return false;
                }
                for (const PLMItemRef &item : pane->items()) {
                    if (item->name == name) {
                        return true;
                    }
                }
                return false;
            },
            30s));
        pane->selection().selectItemsMatchingPattern(name);
        ASSERT_EQ(pane->selection().selectedURLs().size(), 1);
    }

    bool press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return controller->commandWindow()->keyDown(&event);
    }

    PLMTestTree tree;
    PLMConnection m_connection;
    QString m_serverFolder;
    std::unique_ptr<PLMMainWindowController> controller;
};

TEST_F(PLMRemoteTransfersServerWindowTest, F5DownloadsAFolderAndF6UploadsBack)
{
    tree.folder("local");
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/pub/xfer/")));
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();

    select(controller->leftPane(), QStringLiteral("docs"));
    controller->setActivePane(controller->leftPane());
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(
        PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Copied 3 remote item(s)"); }, 30s))
        << controller->statusMessage().toStdString();
    EXPECT_EQ(tree.read("local/docs/a.txt"), QByteArray("first"));
    EXPECT_EQ(tree.read("local/docs/b.txt"), QByteArray(300'000, 'b'));
    EXPECT_EQ(QDir(tree.path("local/docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.txt", "b.txt"}));

    tree.file("local/up.txt", "going up");
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    select(controller->rightPane(), QStringLiteral("up.txt"));
    controller->setActivePane(controller->rightPane());
    EXPECT_TRUE(press(Qt::Key_F6));
    ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("local/up.txt"); }, 30s));
    QFile uploaded(m_serverFolder + QStringLiteral("/up.txt"));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), QByteArray("going up"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

} // namespace
