// SPDX-License-Identifier: GPL-3.0-or-later
// Files of a saved FTP connection reached by their keys: F3 shows a copy
// downloaded from the loopback vsftpd, and a file that went away after the
// listing shows the server's error and leaves nothing staged; Ctrl+R turns a
// picture on the server, or leaves it when the server refuses the upload.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/images/PLMMainWindowImages.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "pane/PLMPane.h"
#include "platform/PLMStandardLocations.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/staging/PLMMainWindowStaging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Null until SetUpTestSuite has run, and null after it when the server did not start; g_skipReason
// then holds the text that SetUp skips each test with. The one server serves the whole suite, so
// what a test leaves in its folder would be met by the next.
std::unique_ptr<PLMTestFTPServer> g_server;
QString g_skipReason;

// Gives an empty name when nothing is selected, which matches no file name, so the stepping loop
// in windowOnRemoteFile simply goes on.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

QList<QUrl> viewerURLs(const PLMMainWindowController &controller)
{
    QList<QUrl> urls;
    for (const QPointer<PLMWindowController> &window : controller.utilityWindows()) {
        // A QPointer turns null once its window is destroyed, and qobject_cast gives null for null
        // as well as for another window class, so both are passed over.
        if (auto *viewer = qobject_cast<PLMInternalViewerWindowController *>(window.data()))
            urls.append(viewer->url());
    }
    return urls;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one. A comparison
    // with the expected bytes then fails and prints the reason.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Regular files below `folder`.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files are asked for too, so a partial download under a dot name would be counted.
    // Folders are walked but not returned, and a folder that does not exist gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// SetUp makes the server's folder on the local disk, reached there through the server's root, and
// saves a connection to it. Each test then opens its own window with windowOnRemoteFile, presses a
// key and compares the viewer, the alert, the staging folder and the server's files.
class PLMRemoteStagingWindowTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { g_server = PLMTestFTPServer::start(&g_skipReason); }
    static void TearDownTestSuite() { g_server.reset(); }

protected:
    void SetUp() override
    {
        if (!g_server)
            GTEST_SKIP() << g_skipReason.toStdString();
        PLMKeymap::resetDefaultHotkeys();
        m_serverFolder = g_server->root + QStringLiteral("/pub/staging");
        ASSERT_TRUE(QDir().mkpath(m_serverFolder));
        // Qt keeps one hexadecimal digit each for owner, user, group and other, so 0x7777 is read,
        // write and execute for all of them. mkpath alone follows the umask, which commonly denies
        // writing to the server's account.
        QFile::setPermissions(m_serverFolder, QFile::Permissions(0x7777));
        for (const auto &[name, bytes] : {std::pair{"a-note.txt", QByteArray("a remote note")},
                                          std::pair{"b-gone.txt", QByteArray("removed after the listing")}}) {
            QFile file(m_serverFolder + u'/' + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        settings().setLayoutValue(true, QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
        m_connection.name = QStringLiteral("loopback");
        m_connection.host = QStringLiteral("127.0.0.1");
        m_connection.port = g_server->plainPort;
        m_connection.username = g_server->user;
        m_connection.transferType = QStringLiteral("ftp");
        ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(m_connection, std::nullopt, std::nullopt).ok());
    }
    void TearDown() override
    {
        // The settings store is shared by the tests of this process, so what SetUp stored is
        // undone here: the layout value gets an invalid QVariant and the list of connections
        // becomes empty.
        settings().setLayoutValue(QVariant(), QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
        QDir(PLMStagingDirectory()).removeRecursively();
        // TearDown also runs after SetUp skipped, when the path is still empty. QDir takes an
        // empty path for the current directory, and removing that recursively would delete the
        // working folder.
        if (!m_serverFolder.isEmpty())
            QDir(m_serverFolder).removeRecursively();
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // A window whose left pane lists the server folder, with `name` selected.
    std::unique_ptr<PLMMainWindowController> windowOnRemoteFile(const QString &name)
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/pub/staging/")));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // The count matters as much as the flag: a pane whose listing has not begun is not in
        // progress either. Two is the number of files that SetUp wrote. These checks are EXPECT
        // because ASSERT returns without a value, which a function returning a pointer does not
        // allow.
        EXPECT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && pane->items().size() >= 2; }, 30s));
        // Stops at the wanted name, or after five presses when it is not reached; the check below
        // then reports the name that was selected instead of the loop running on.
        for (int step = 0; step < 5 && selectedName(pane) != name; ++step)
            PLMTestWindowKeyDown(*controller, Qt::Key_Down);
        EXPECT_EQ(selectedName(pane), name);
        return controller;
    }

    // The right pane shows the root of this tree. The controller is a local of each test, so the
    // window is gone before TearDown removes folders and before this member is destroyed.
    PLMTestTree tree;
    PLMConnection m_connection;
    QString m_serverFolder;
};

TEST_F(PLMRemoteStagingWindowTest, ViewShowsADownloadedCopy)
{
    auto controller = windowOnRemoteFile(QStringLiteral("a-note.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F3));
    // Must be an ASSERT: first() on an empty list is undefined, so the test has to end here when
    // no viewer opened.
    ASSERT_TRUE(PLMWaitFor([&] { return !viewerURLs(*controller).isEmpty(); }, 30s));
    const QUrl shown = viewerURLs(*controller).first();
    EXPECT_EQ(shown.fileName(), QStringLiteral("a-note.txt"));
    // The viewer must have been given the staged file and not the connection's URL. For a URL that
    // is not a local file, toLocalFile is empty and the next check would see the marker of
    // contentOf.
    EXPECT_TRUE(PLMManagedTemporaryRootForURL(shown));
    EXPECT_EQ(contentOf(shown.toLocalFile()), QByteArray("a remote note"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

TEST_F(PLMRemoteStagingWindowTest, AFailedDownloadShowsTheErrorAndStagesNothing)
{
    auto controller = windowOnRemoteFile(QStringLiteral("b-gone.txt"));
    // Deleted through the local disk, after windowOnRemoteFile has waited for the listing. The
    // pane still shows the item, so F3 acts on a name that the server no longer has.
    ASSERT_TRUE(QFile::remove(m_serverFolder + QStringLiteral("/b-gone.txt")));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F3));
    ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() != nullptr; }, 30s));
    // The server's answer, not a refusal made before any request.
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("The file does not exist"));
    EXPECT_TRUE(viewerURLs(*controller).isEmpty());
    EXPECT_EQ(filesBelow(PLMStagingDirectory()), QStringList());
}

// Ctrl+R on a picture of the server: the edited copy is uploaded over the
// original; when the server refuses the upload (a folder and file its
// account cannot write), the item counts failed and the server keeps the
// original byte for byte.
TEST_F(PLMRemoteStagingWindowTest, CtrlRWritesAPictureBackOrLeavesIt)
{
    const QString picturePath = m_serverFolder + QStringLiteral("/c-picture.png");
    // The accepted round comes first and the refused one second, each with a new picture and a new
    // window, so neither depends on the result of the other.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "upload refused" : "upload accepted");
        // The round before may have left a turned picture with another owner. Deleting it takes
        // write permission on the folder, not on the file, and the folder is open again by then.
        QFile::remove(picturePath);
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        // One blue corner in a red picture of 3 by 2 shows both that it was turned and in which
        // direction. PNG is lossless, so the colours can be compared exactly.
        picture.setPixelColor(0, 0, Qt::blue);
        ASSERT_TRUE(picture.save(picturePath));
        // The server writes as its own account.
        QFile::setPermissions(picturePath, QFile::Permissions(0x6666));
        const QByteArray before = contentOf(picturePath);
        auto controller = windowOnRemoteFile(QStringLiteral("c-picture.png"));
        // Taken away after the listing, so the pane is already on the picture. The file without
        // write permission cannot be overwritten in place, and the folder without it takes no new
        // file and no rename. Reading stays allowed, so the download still works and it is the
        // upload that fails.
        if (refused) {
            QFile::setPermissions(picturePath, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            QFile::setPermissions(m_serverFolder,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                      | QFile::ReadOther | QFile::ExeOther);
        }
        QString finalTitle;
        // Connected before the key is pressed, so a batch that ends quickly is not missed. The
        // title stays empty until then, which is what the wait below looks at.
        QObject::connect(&PLMMainWindowImages::forWindow(*controller), &PLMMainWindowImages::batchFinished,
                         [&finalTitle](const QString &, const QString &title) { finalTitle = title; });
        EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_R, Qt::ControlModifier));
        // Kept in a variable and checked after the permissions are back. An ASSERT here would
        // return at once and leave a folder that TearDown cannot empty.
        const bool ended = PLMWaitFor([&] { return !finalTitle.isEmpty(); }, 60s);
        QFile::setPermissions(m_serverFolder, QFile::Permissions(0x7777));
        QFile::setPermissions(picturePath, QFile::Permissions(0x6666));
        ASSERT_TRUE(ended);
        if (refused) {
            EXPECT_EQ(finalTitle, QStringLiteral("Image task complete. 1 failed"));
            EXPECT_EQ(contentOf(picturePath), before);
        } else {
            EXPECT_EQ(finalTitle, QStringLiteral("Image task complete")) << controller->statusMessage().toStdString();
            const QImage turned(picturePath);
            EXPECT_EQ(turned.size(), QSize(2, 3));
            // Clockwise: the top left corner goes to the top right.
            EXPECT_EQ(turned.pixelColor(1, 0), QColor(Qt::blue));
        }
        // Nothing half-written stays beside it.
        QStringList names = QDir(m_serverFolder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        EXPECT_EQ(
            names,
            (QStringList{QStringLiteral("a-note.txt"), QStringLiteral("b-gone.txt"), QStringLiteral("c-picture.png")}));
        // Waited for and not checked once, as the staged copy may be removed a little after
        // batchFinished was sent.
        EXPECT_TRUE(PLMWaitFor([] { return filesBelow(PLMStagingDirectory()).isEmpty(); }));
    }
}

} // namespace
