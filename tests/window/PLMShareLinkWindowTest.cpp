// SPDX-License-Identifier: GPL-3.0-or-later
// Copy Share Link by its keys on the selection of a saved S3 connection (the
// loopback s3rver of tests/servers/s3.sh, over plain HTTP) and of an FTP one
// (tests/servers/ftp.sh): the S3 links reach the clipboard in the order of
// the selection; FTP has no links and says so.
#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Reads the pane's items in their current order at each call, so calling it again while a listing
// is still arriving shows the progress; it also supplies the text of a failed wait.
QStringList names(const PLMPane *pane)
{
    QStringList result;
    for (const PLMItemRef &item : pane->items())
        result.append(item->name);
    return result;
}

// Sends Ctrl+Alt+Shift+S through the window's key handling, so the tests cover the key binding as
// well as the command. True is expected even where the command can only refuse.
bool pressCopyShareLink(PLMMainWindowController &controller)
{
    return PLMTestWindowKeyDown(controller, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
}

// The saved connections live in settings shared by the whole process, so the list is emptied
// before and after each test. Each test starts its own server, saves one connection to it and
// opens that in a window.
class PLMShareLinkWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests press a fixed key combination, so a binding changed elsewhere in the process
        // would make them miss the command.
        PLMKeymap::resetDefaultHotkeys();
        settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
    }
    void TearDown() override { settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems)); }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // A window whose left pane shows `folder` with everything selected.
    std::unique_ptr<PLMMainWindowController> windowSelectingAllOf(const QUrl &folder, const QStringList &shown)
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        // The right pane stays on a local folder, so the left pane is the one that lists the
        // server.
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->leftPane()->goToURL(folder);
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // Extra entries in the listing are accepted; only the names in `shown` must be there. A
        // timeout is recorded without ending the test, because gtest's ASSERT macros cannot be
        // used in a function that returns a value. The callers therefore check the selection
        // themselves.
        EXPECT_TRUE(PLMWaitFor(
            [&] {
                const QStringList listed = names(pane);
                return std::all_of(shown.begin(), shown.end(), [&](const QString &n) { return listed.contains(n); });
            },
            30s))
            << names(pane).join(u',').toStdString();
        // Must come after the wait: a selection made earlier could miss files that were not listed
        // yet.
        PLMTestSelectAll(*pane);
        return controller;
    }

    PLMTestTree tree;
};

// The files are uploaded as b, a, c but expected as a, b, c, so links given in upload order would
// fail. The space in one name checks the percent-encoding.
TEST_F(PLMShareLinkWindowTest, S3LinksReachTheClipboardInSelectionOrder)
{
    QString skipReason;
    const std::unique_ptr<PLMTestS3Server> server = PLMTestS3Server::start(&skipReason);
    if (!server)
        GTEST_SKIP() << skipReason.toStdString();
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("amazon-s3"));
    connection.name = QStringLiteral("loopback S3");
    connection.bucket = QStringLiteral("photos");
    connection.accessKey = server->accessKey;
    connection.endpoint = QStringLiteral("127.0.0.1:%1").arg(server->upstreamPort);
    connection.secure = false;
    connection.pathStyle = true;
    ASSERT_TRUE(PLMConnectionStore::sharedStore().saveConnection(connection, std::nullopt, server->secret).ok());
    // Plain HTTP asks before the first signed request; the user agrees.
    PLMSetCleartextPasswordQuestion([](const PLMConnection &, PLMCleartextPasswordAnswer answer) { answer(true); });
    // A guard rather than a last statement, since a failed ASSERT returns early and the agreement
    // would otherwise reach later tests.
    const auto forget = qScopeGuard([] { PLMResetCleartextPasswordConsent(); });

    const QString local = tree.path(QStringLiteral("photo.jpg"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a photo");
    // Closing flushes the bytes to disk before the uploads read the file by its path.
    file.close();
    PLMConnectionProvider provider;
    for (const char *name : {"b photo.jpg", "a.jpg", "c.jpg"}) {
        bool done = false;
        PLMOptionalError error;
        provider.uploadFileURL(QUrl::fromLocalFile(local),
                               PLMConnectionURL(connection, QLatin1Char('/') + QString::fromLatin1(name)), true,
                               nullptr, [&](PLMOptionalError failure) {
                                   // The error is stored before `done` is set, so once the wait
                                   // sees `done` the result is complete. Waiting inside the loop
                                   // also makes the uploads run one after another.
                                   error = failure;
                                   done = true;
                               });
        ASSERT_TRUE(PLMWaitFor([&] { return done; }, 30s));
        // The message is evaluated only when the check fails, so an empty error is not
        // dereferenced.
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }

    auto controller = windowSelectingAllOf(connection.rootURL(), {"a.jpg", "b photo.jpg", "c.jpg"});
    // Exactly three, because the wait for the listing would have let further entries pass.
    ASSERT_EQ(controller->leftPane()->selectedURLs().size(), 3);
    // A known text, so links left on the clipboard by something else cannot pass for the result.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(pressCopyShareLink(*controller));
    const QString base = QStringLiteral("http://127.0.0.1:%1/photos/").arg(server->upstreamPort);
    // Read without waiting: the links must be there when the key press returns. Lines are joined
    // by a newline with none after the last.
    EXPECT_EQ(QApplication::clipboard()->text(),
              base + QStringLiteral("a.jpg\n") + base + QStringLiteral("b%20photo.jpg\n") + base
                  + QStringLiteral("c.jpg"));
}

TEST_F(PLMShareLinkWindowTest, FTPSelectionsAreRefused)
{
    QString skipReason;
    const std::unique_ptr<PLMTestFTPServer> server = PLMTestFTPServer::start(&skipReason);
    if (!server)
        GTEST_SKIP() << skipReason.toStdString();
    // Written straight into the server's folder on disk, so the test needs no upload; over FTP the
    // file appears as /pub/shared.txt.
    QFile file(server->root + QStringLiteral("/pub/shared.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    PLMConnection connection = PLMConnection::connectionWithProvider(QStringLiteral("ftp"));
    connection.name = QStringLiteral("loopback FTP");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = server->plainPort;
    connection.username = server->user;
    connection.transferType = QStringLiteral("ftp");
    ASSERT_TRUE(PLMConnectionStore::sharedStore()
                    .saveConnection(connection, QStringLiteral("plm-secret-7f3a9c1e"), std::nullopt)
                    .ok());

    auto controller = windowSelectingAllOf(PLMConnectionURL(connection, QStringLiteral("/pub/")), {"shared.txt"});
    ASSERT_FALSE(controller->leftPane()->selectedURLs().isEmpty());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // The key still counts as handled; the refusal shows in the alert, not in this result.
    EXPECT_TRUE(pressCopyShareLink(*controller));
    // Fatal on purpose, since the next lines use the alert without checking for null.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 10s));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Share links are not supported for this connection type."));
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    // A refusal must leave the user's clipboard as it was.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

} // namespace
