// SPDX-License-Identifier: GPL-3.0-or-later
// A saved Google Drive connection on the cloud mock, reached by its keys:
// the pane lists the mock's files by name (ids stay in the locations), Enter
// opens a folder, F5 copies a file down into the local pane and a local file
// up into the Drive folder.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMRemotePaths.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneProviders.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestCloudMock.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QByteArray kToken = "ya29.window-token-K8";

std::unique_ptr<PLMTestCloudMock> g_mock;
QString g_skipReason;

QStringList names(const PLMPane *pane)
{
    QStringList result;
    for (const PLMItemRef &item : pane->items())
        result.append(item->name);
    return result;
}

class PLMGoogleDriveWindowTest : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        QString reason;
        g_mock = PLMTestCloudMock::start(kToken, &reason);
        g_skipReason = reason;
    }
    static void TearDownTestSuite() { g_mock.reset(); }

protected:
    void SetUp() override
    {
        if (!g_mock)
            GTEST_SKIP() << g_skipReason.toStdString();
        PLMKeymap::resetDefaultHotkeys();
        g_mock->reset();
        g_mock->addDriveFiles(
            {QJsonObject{{"id", "fold1"},
                         {"name", "Projects"},
                         {"mimeType", "application/vnd.google-apps.folder"},
                         {"parents", QJsonArray{"root"}}},
             QJsonObject{{"id", "note1"}, {"name", "note.txt"}, {"parents", QJsonArray{"root"}}, {"content", "a note"}},
             QJsonObject{{"id", "plan1"},
                         {"name", "plan 1/2.txt"},
                         {"parents", QJsonArray{"fold1"}},
                         {"content", "half a plan"}}});
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderGoogleDrive));
        m_connection.name = QStringLiteral("My Drive");
        ASSERT_TRUE(PLMConnectionStore::sharedStore()
                        .saveConnection(m_connection, QString::fromUtf8(kToken), std::nullopt)
                        .ok());
        const PLMConnectionProvider::Trust trust{.trustAnchorsFile = g_mock->trustAnchors,
                                                 .googleDriveAPIBase = g_mock->baseURL()};
        PLMMainWindowController::setProviderFactory([trust](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
            if (kind == PLMProviderKind::Connection)
                return PLMMakeConnectionTransferService(
                    std::make_unique<PLMConnectionProvider>(PLMConnectionStore::sharedStore(), trust));
            return PLMMakeRealPaneProvider(kind);
        });
        tree.folder("local");
        // Made before the window opens: a file made later brings the pane's
        // watcher reload, which may drop a selection made meanwhile.
        tree.file("local/up.txt", "going up");
    }
    void TearDown() override
    {
        controller.reset();
        PLMMainWindowController::setProviderFactory({});
        PLMConnectionStore::sharedStore().deleteConnection(m_connection);
        PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
    }

    bool press(int key) { return PLMTestWindowKeyDown(*controller, key); }

    void select(PLMPane *pane, const QString &name)
    {
        ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && names(pane).contains(name); }, 30s))
            << names(pane).join(u',').toStdString();
        PLMTestDeselectAll(*pane);
        PLMTestSelectMatching(*pane, name);
        ASSERT_EQ(pane->selectedURLs().size(), 1);
    }

    PLMTestTree tree;
    PLMConnection m_connection;
    std::unique_ptr<PLMMainWindowController> controller;
};

TEST_F(PLMGoogleDriveWindowTest, ListOpenAndCopyBothWaysByKeys)
{
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(m_connection.rootURL());
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();
    PLMPane *drive = controller->leftPane();

    ASSERT_TRUE(PLMWaitFor([&] { return !drive->isListingInProgress() && names(drive).size() == 2; }, 30s))
        << names(drive).join(u',').toStdString();
    EXPECT_TRUE(names(drive).contains(QStringLiteral("Projects")));
    EXPECT_TRUE(names(drive).contains(QStringLiteral("note.txt")));

    // F5 from the Drive pane copies the file down under its name.
    controller->setActivePane(drive);
    select(drive, QStringLiteral("note.txt"));
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("local/note.txt"); }, 30s))
        << controller->statusMessage().toStdString();
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read("local/note.txt") == "a note"; }, 10s));

    // Enter opens the folder; its location is the chain of ids. (The copy
    // revealed its result in the local pane, which took the focus.)
    PLMPane *local = controller->rightPane();
    ASSERT_TRUE(PLMWaitFor(
        [&] { return !local->isListingInProgress() && names(local).contains(QStringLiteral("note.txt")); }, 30s));
    controller->setActivePane(drive);
    select(drive, QStringLiteral("Projects"));
    EXPECT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(PLMWaitFor([&] { return names(drive).contains(QStringLiteral("plan 1\u22152.txt")); }, 30s))
        << names(drive).join(u',').toStdString();
    EXPECT_EQ(PLMRemotePathOfURL(drive->currentURL()), u"/fold1");
    EXPECT_EQ(names(drive).first(), u"..");

    // A name holding "/" is shown and staged with U+2215.
    controller->setActivePane(drive);
    select(drive, QStringLiteral("plan 1\u22152.txt"));
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return tree.read("local/plan 1\u22152.txt") == "half a plan"; }, 30s))
        << controller->statusMessage().toStdString() << " "
        << QDir(tree.path("local")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u',').toStdString();

    // F5 from the local pane uploads into the open Drive folder, once the
    // local pane shows the copy (its reload would drop a selection made
    // before).
    ASSERT_TRUE(PLMWaitFor(
        [&] { return !local->isListingInProgress() && names(local).contains(QStringLiteral("plan 1\u22152.txt")); },
        30s));
    controller->setActivePane(controller->rightPane());
    select(controller->rightPane(), QStringLiteral("up.txt"));
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            for (const QJsonObject &file : g_mock->driveFiles()) {
                if (file.value(u"name").toString() == u"up.txt")
                    return file.value(u"content").toString() == u"going up"
                        && file.value(u"parents").toArray() == QJsonArray{QStringLiteral("fold1")};
            }
            return false;
        },
        30s))
        <<
        [] {
            QStringList files;
            for (const QJsonObject &file : g_mock->driveFiles())
                files.append(QString::fromUtf8(QJsonDocument(file).toJson(QJsonDocument::Compact)));
            return files.join(u'\n').toStdString();
        }()
        << controller->statusMessage().toStdString();
    // The upload has ended once the Drive pane shows it.
    ASSERT_TRUE(PLMWaitFor(
        [&] { return !drive->isListingInProgress() && names(drive).contains(QStringLiteral("up.txt")); }, 30s))
        << names(drive).join(u',').toStdString();
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

} // namespace
