// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and Move by their keys against the loopback vsftpd and sshd: F5
// downloads a folder from the connection's pane into the local pane, F6
// uploads a local file back and removes it here, over the saved connection's
// real provider.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMFTPClient.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/connections/PLMConnectionManagerWindowController.h"
#include "pane/PLMPane.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestKeys.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

// The test parameter. SetUp turns it into a server, a pair of folder paths and a transfer type;
// the tests ask for it again just where the two protocols are expected to behave differently.
enum class PLMServerKind { FTP, SFTP };

// Each server is started by the first test that needs it and then kept for the rest, so a run
// filtered to one protocol does not start the other's server.
std::unique_ptr<PLMTestFTPServer> g_ftp;
std::unique_ptr<PLMTestSSHServer> g_ssh;
// A reason that is not empty also records that the start has failed: later tests of that protocol
// then skip at once and do not try again.
QString g_ftpSkipReason;
QString g_sshSkipReason;

// QFile::copy does not replace an existing file, so the target goes first. The result of remove is
// ignored because a target that was not there is fine; the copy decides what is returned.
bool copyInto(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// SetUp prepares the same folder for either protocol, with docs/a.txt and docs/b.txt in it, and
// saves the connection. A test then builds the window in the controller member, uses select to
// wait for an item and pick it, sets the active pane and sends the key with press. Results are
// read straight from the disk on both sides.
class PLMRemoteTransfersServerWindowTest : public ::testing::TestWithParam<PLMServerKind>
{
public:
    // Runs once after the tests of both parameters, so the servers outlive every single test.
    // Resetting a server that was not started does nothing.
    static void TearDownTestSuite()
    {
        g_ftp.reset();
        g_ssh.reset();
    }

protected:
    void SetUp() override
    {
        // Both protocols go through the same provider; transferType, set in the branches below, is
        // what tells them apart.
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
        m_connection.name = QStringLiteral("loopback");
        m_connection.host = QStringLiteral("127.0.0.1");
        if (GetParam() == PLMServerKind::FTP) {
            if (!g_ftp && g_ftpSkipReason.isEmpty()) {
                g_ftp = PLMTestFTPServer::start(&g_ftpSkipReason);
            }
            if (!g_ftp) {
                GTEST_SKIP() << g_ftpSkipReason.toStdString();
            }
            // One folder under two names. The FTP server shows its root as "/", so "/pub/xfer" on
            // the connection is that path below the root on the disk. The remote name ends in a
            // slash because the tests append to it and open it as a folder.
            m_serverFolder = g_ftp->root + QStringLiteral("/pub/xfer");
            m_remoteFolder = QStringLiteral("/pub/xfer/");
            m_connection.port = g_ftp->plainPort;
            m_connection.username = g_ftp->user;
            m_connection.transferType = QStringLiteral("ftp");
        } else {
            // Asked before sshd is started, as a server would be of no use without SFTP in the
            // linked library. GTEST_SKIP returns from SetUp, and the test body is then not run.
            if (!PLMConnectionRuntimeSupportsSFTP()) {
                GTEST_SKIP() << "the linked libcurl has no SFTP";
            }
            if (!g_ssh && g_sshSkipReason.isEmpty()) {
                g_ssh = PLMTestSSHServer::start(&g_sshSkipReason);
            }
            if (!g_ssh) {
                GTEST_SKIP() << g_sshSkipReason.toStdString();
            }
            // The window's connections trust what the home's ~/.ssh holds.
            const QString ssh = PLMTestEnvironment::home() + QStringLiteral("/.ssh");
            ASSERT_TRUE(QDir().mkpath(ssh));
            ASSERT_TRUE(copyInto(g_ssh->knownHosts, ssh + QStringLiteral("/known_hosts")));
            ASSERT_TRUE(copyInto(g_ssh->privateKey, ssh + QStringLiteral("/id_rsa")));
            m_serverFolder = g_ssh->root + QStringLiteral("/xfer");
            // SFTP shows the real file system, so the remote path is the whole local path with a
            // slash at its end, unlike the FTP branch where the root is cut off.
            m_remoteFolder = m_serverFolder + u'/';
            m_connection.port = g_ssh->port;
            m_connection.username = g_ssh->user;
            m_connection.transferType = QStringLiteral("sftp");
        }
        PLMKeymap::resetDefaultHotkeys();
        // mkpath creates the missing parents too, so this one call makes both the folder itself
        // and "docs" inside it.
        ASSERT_TRUE(QDir().mkpath(m_serverFolder + QStringLiteral("/docs")));
        // vsftpd writes as its own account.
        for (const QString &folder : QStringList{m_serverFolder, m_serverFolder + QStringLiteral("/docs")}) {
            // 0x7777 gives read, write and execute to owner, user, group and other. It is set for
            // both folders because the permissions of a folder do not pass to the one inside it.
            QFile::setPermissions(folder, QFile::Permissions(0x7777));
        }
        // One tiny file and one of 300,000 bytes. The large one does not fit in a single network
        // packet, so a transfer that is cut short shows up in the comparison of its content.
        for (const auto &[name, bytes] :
             {std::pair{"docs/a.txt", QByteArray("first")}, std::pair{"docs/b.txt", QByteArray(300'000, 'b')}}) {
            QFile file(m_serverFolder + u'/' + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }
        ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(m_connection, std::nullopt, std::nullopt).ok());
    }
    void TearDown() override
    {
        // The window goes first, while the saved connection and the server's folder that its panes
        // show still exist.
        controller.reset();
        PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
        // Empty when SetUp skipped before choosing a server. QDir would read the empty path as the
        // current directory and remove that.
        if (!m_serverFolder.isEmpty()) {
            QDir(m_serverFolder).removeRecursively();
        }
    }

    // Reloads first, since the tests change folders behind the pane's back. An ASSERT that fails
    // in here ends this helper and not the test that called it, so later checks of the test still
    // run.
    void select(PLMPane *pane, const QString &name)
    {
        pane->reload();
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                // Names are looked at when the listing has ended, so an item left from the listing
                // before the reload does not count.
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
        PLMTestSelectMatching(*pane, name);
        // Exactly one item has to be selected, because the messages checked later count the items
        // that were transferred.
        ASSERT_EQ(pane->selectedURLs().size(), 1);
    }

    // Hands the event straight to the window's key handler, so no keyboard focus is needed. The
    // return value says whether the key was taken. Which pane is the source depends on the active
    // pane, so setActivePane comes before it.
    bool press(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        return controller->commandWindow()->keyDown(&event);
    }

    PLMTestTree tree;
    PLMConnection m_connection;
    QString m_serverFolder; // the server's folder, as a local path
    QString m_remoteFolder; // the same on the connection
    // Kept in the fixture so that TearDown can destroy the window before it cleans up. As the last
    // member it would also be destroyed before the tree that its panes list.
    std::unique_ptr<PLMMainWindowController> controller;
};

TEST_P(PLMRemoteTransfersServerWindowTest, F5DownloadsAFolderAndF6UploadsBack)
{
    tree.folder("local");
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, m_remoteFolder));
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();

    select(controller->leftPane(), QStringLiteral("docs"));
    controller->setActivePane(controller->leftPane());
    EXPECT_TRUE(press(Qt::Key_F5));
    // The count includes the folder itself: "docs", "a.txt" and "b.txt" make 3. The message is
    // waited for before the files are read, so their content is complete by then.
    ASSERT_TRUE(
        PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Copied 3 remote item(s)"); }, 30s))
        << controller->statusMessage().toStdString();
    EXPECT_EQ(tree.read("local/docs/a.txt"), QByteArray("first"));
    EXPECT_EQ(tree.read("local/docs/b.txt"), QByteArray(300'000, 'b'));
    // Hidden entries are listed as well, so a partial file left beside the two would make this
    // fail.
    EXPECT_EQ(QDir(tree.path("local/docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.txt", "b.txt"}));

    tree.file("local/up.txt", "going up");
    // Sent to "local" again because the pane may have moved into the downloaded folder, and
    // "up.txt" would not be listed there.
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    select(controller->rightPane(), QStringLiteral("up.txt"));
    controller->setActivePane(controller->rightPane());
    EXPECT_TRUE(press(Qt::Key_F6));
    // A move removes its source last, so once the local file is gone the upload has ended and the
    // server's copy can be read.
    ASSERT_TRUE(PLMWaitFor([&] { return !tree.exists("local/up.txt"); }, 30s));
    QFile uploaded(m_serverFolder + QStringLiteral("/up.txt"));
    ASSERT_TRUE(uploaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(uploaded.readAll(), QByteArray("going up"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

// A name holding a line break and a forged entry after it, as any user of
// a shared server can plant. SFTP lists and copies it whole. FTP (vsftpd
// offers LIST only) leaves it out: the pane's line says so, and F5 of its
// folder copies the rest and ends with a message naming how many entries
// and where, never as a plain success.
TEST_P(PLMRemoteTransfersServerWindowTest, AFolderCopyThatLeftEntriesOutSaysSo)
{
    // Printed as a line of LIST, this one name looks like two entries: something ending in "sp",
    // then a whole line for a file "phantom.txt" of 5 bytes. A parser that trusts line breaks
    // would show a file that does not exist.
    const QString planted = QStringLiteral("sp\n-rw-r--r-- 1 root root 5 Jan 1 00:00 phantom.txt");
    {
        // The block closes the file, which writes its buffer out, before any pane lists the
        // folder.
        QFile file(m_serverFolder + QStringLiteral("/docs/") + planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("planted");
    }
    tree.folder("local");
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, m_remoteFolder + QStringLiteral("docs/")));
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();
    const bool ftp = GetParam() == PLMServerKind::FTP;
    // Looks through the labels of the left pane for part of a text, so the check does not depend
    // on which label shows it or on what stands around it.
    const auto statusLineSays = [&](const QString &text) {
        for (const QLabel *label : controller->leftPane()->view()->findChildren<QLabel *>()) {
            if (label->text().contains(text)) {
                return true;
            }
        }
        return false;
    };
    select(controller->leftPane(), QStringLiteral("a.txt"));
    // Compared with ftp and not just expected to be true: over SFTP the name arrives whole, so
    // there the sentence must be absent.
    EXPECT_EQ(statusLineSays(QStringLiteral("1 entry of “/pub/xfer/docs/” was left out")), ftp);

    // F5 of the folder, from its parent.
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, m_remoteFolder));
    select(controller->leftPane(), QStringLiteral("docs"));
    controller->setActivePane(controller->leftPane());
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return tree.exists("local/docs/b.txt"); }, 30s));
    if (ftp) {
        // An ASSERT, since the next line uses the alert's pointer. The wait is separate from the
        // one for "b.txt", which can arrive before the batch has ended and reported.
        ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() != nullptr; }, 30s))
            << controller->statusMessage().toStdString();
        const QString said = PLMVisibleAlert()->text() + u'\n' + PLMVisibleAlert()->informativeText();
        EXPECT_TRUE(said.contains(QStringLiteral("1 entry of the folder was not copied"))) << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("“/pub/xfer/docs”"))) << said.toStdString();
        PLMVisibleAlert()->close();
        // Neither half of the planted name may have been created: with FTP the copy holds exactly
        // the two honest files.
        EXPECT_EQ(QDir(tree.path("local/docs")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{"a.txt", "b.txt"}));
    } else {
        // One more than in the plain folder copy: "docs", "a.txt", "b.txt" and the planted file
        // make 4.
        ASSERT_TRUE(
            PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Copied 4 remote item(s)"); }, 30s))
            << controller->statusMessage().toStdString();
        EXPECT_EQ(tree.read("local/docs/" + planted), QByteArray("planted"));
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
    }
}

// F5 of a local file over a private file of the server (stock OpenSSH),
// replacing it after the question: the server's file has the new bytes and
// stays private.
TEST_P(PLMRemoteTransfersServerWindowTest, F5OverAPrivateFileKeepsItPrivate)
{
    if (GetParam() == PLMServerKind::FTP) {
        // As shipped, vsftpd's anonymous account replaces no file; ProFTPD's
        // replacing is in the connection and edit tests.
        GTEST_SKIP() << "vsftpd's anonymous account may not replace files";
    }
    const QString serverFile = m_serverFolder + QStringLiteral("/docs/a.txt");
    // Owner read and write, nothing for others. A replacement that was created as a new file would
    // usually get wider permissions from the umask, which is what the check at the end would
    // notice.
    ASSERT_EQ(::chmod(QFile::encodeName(serverFile).constData(), 0600), 0);
    tree.folder("local");
    tree.file("local/a.txt", "replaced from here");
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, m_remoteFolder + QStringLiteral("docs/")));
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();
    // Selecting here is also a wait: it makes sure that the pane on the server lists "a.txt"
    // before a file of the same name is copied over it.
    select(controller->leftPane(), QStringLiteral("a.txt"));
    select(controller->rightPane(), QStringLiteral("a.txt"));
    controller->setActivePane(controller->rightPane());
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
    bool answered = false;
    for (QAbstractButton *button : PLMAlertButtons(PLMVisibleAlert())) {
        // Qt marks a button's shortcut letter with "&", so the sign is taken out before comparing.
        // text() returns a copy, so the button itself keeps it.
        if (button->text().remove(u'&') == QStringLiteral("Continue")) {
            button->click();
            answered = true;
            // The click can close the alert and delete its buttons, so the list is not used any
            // further.
            break;
        }
    }
    ASSERT_TRUE(answered) << PLMVisibleAlert()->text().toStdString();
    // Opens the file anew for each poll. While it is missing or half written the bytes differ from
    // the expected ones and the wait goes on.
    const auto serverHas = [&] {
        QFile file(serverFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(PLMWaitFor([&] { return serverHas() == "replaced from here"; }, 30s))
        << controller->statusMessage().toStdString();
    // The bytes can be in place before the job has finished with the file, so the permissions are
    // read once no task is active.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(serverFile).constData(), &info), 0);
    // st_mode also holds the file type; a private regular file has 0100600. The mask 07777 drops
    // the type and leaves 0600, with any setuid, setgid or sticky bit still showing.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

TEST_P(PLMRemoteTransfersServerWindowTest, ConnectFromTheManagerListsTheServerFolder)
{
    // A second connection, shown first, that Connect must not use.
    PLMConnection other = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
    other.name = QStringLiteral("elsewhere");
    // From a range reserved for documentation, where no real server is expected to answer.
    // Connecting to this entry by mistake would not show "docs".
    other.host = QStringLiteral("192.0.2.1");
    QList<PLMConnection> saved{other, m_connection};
    // SetUp has already saved m_connection. The list is emptied so that the two can be saved in
    // the order of this test, with the other one first.
    PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
    // The bucket takes the folder without its last slash, so "/pub/xfer/" becomes "/pub/xfer".
    // rootURL is compared with the pane's address further down, after this is set.
    m_connection.bucket = m_remoteFolder.chopped(1);
    for (PLMConnection &connection : saved) {
        if (connection.identifier == m_connection.identifier) {
            // The copy in the list was made before the bucket was set, so it is replaced by the
            // current one before saving.
            connection = m_connection;
        }
        ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(connection, std::nullopt, std::nullopt).ok());
    }
    tree.folder("local");
    controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("local") + u'/'));
    controller->showWindow();
    // Connect is expected to open in the active pane. The other pane's address is compared at the
    // end to show that it did not move.
    controller->setActivePane(controller->rightPane());

    const std::unique_ptr<QKeyEvent> ctrlK = PLMTestKeyEvent(QStringLiteral("Cmd+K"));
    controller->commandWindow()->keyDown(ctrlK.get());
    ASSERT_FALSE(controller->utilityWindows().isEmpty());
    // Takes the last of the utility windows; the cast gives null if that is some other kind of
    // window.
    auto *manager = qobject_cast<PLMConnectionManagerWindowController *>(controller->utilityWindows().last().data());
    ASSERT_NE(manager, nullptr);
    // Proves the starting point: the other connection is selected, so the Down key below really
    // changes the choice.
    ASSERT_EQ(manager->selectedConnection()->identifier, other.identifier);
    manager->tableView()->setFocus();
    QTest::keyClick(manager->tableView(), Qt::Key_Down);
    ASSERT_EQ(manager->selectedConnection()->identifier, m_connection.identifier);
    // Return goes to the name field and not to the table, so this covers connecting from inside
    // the editor while the second entry is selected.
    QTest::keyClick(manager->editor().nameField, Qt::Key_Return);

    const QUrl root = m_connection.rootURL();
    ASSERT_TRUE(PLMWaitFor(
        [&] {
            // The address alone is not enough, as it can change before the listing has ended.
            // "docs", which SetUp made, shows that the items come from the right folder.
            if (controller->rightPane()->currentURL() != root || controller->rightPane()->isListingInProgress()) {
                return false;
            }
            for (const PLMItemRef &item : controller->rightPane()->items()) {
                if (item->name == QStringLiteral("docs")) {
                    return true;
                }
            }
            return false;
        },
        30s))
        << controller->rightPane()->currentURL().toString().toStdString();
    EXPECT_EQ(controller->leftPane()->currentURL(), QUrl::fromLocalFile(tree.root() + u'/'));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    manager->window()->close();
}

INSTANTIATE_TEST_SUITE_P(Servers, PLMRemoteTransfersServerWindowTest,
                         testing::Values(PLMServerKind::FTP, PLMServerKind::SFTP),
                         [](const testing::TestParamInfo<PLMServerKind> &info) {
                             // Gives the tests readable endings, "/FTP" and "/SFTP", in place of
                             // index numbers. GoogleTest requires these names to be unique and
                             // made of letters, digits and underscores.
                             return info.param == PLMServerKind::FTP ? std::string("FTP") : std::string("SFTP");
                         });

} // namespace
