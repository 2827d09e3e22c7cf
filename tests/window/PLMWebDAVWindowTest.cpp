// SPDX-License-Identifier: GPL-3.0-or-later
// A saved WebDAV connection on the loopback Apache, reached by its keys:
// the pane lists it after the one question about the unencrypted password,
// Enter opens a folder, F3 shows a downloaded copy, F7 makes a folder on
// the server and F8 deletes it there; Copy Share Link puts the items'
// addresses on the clipboard and F6 into another folder of the same
// server moves there by the server's own request, as does the Collect
// Shelf's Move Here.
#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "pane/PLMPane.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMBreadcrumbButton.h"
#include "platform/PLMStandardLocations.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/staging/PLMMainWindowStaging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The tests drive a real main window with key presses and button clicks, then check both what the
// panes show and what lies on disk under the server's root. One server serves the whole suite
// through g_server, while SetUp rebuilds the docs folder, the settings and the saved connection
// before each test and TearDown clears them. The password consent is reset too, so a test has to
// answer that alert before it can wait for a listing. Network work finishes later than the key
// that starts it, so the steps wait for a visible result before the next key goes out.
std::unique_ptr<PLMTestWebDAVServer> g_server;
// Handed to start() by the suite setup and shown as the skip message when g_server is null.
QString g_skipReason;

// With nothing selected this gives an empty string, so the loop in select() can compare names
// without testing for null.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// Keeps the order of the pane's items. The waits mostly ask whether one name is in it, and failed
// assertions print the joined list.
QStringList names(const PLMPane *pane)
{
    QStringList result;
    for (const PLMItemRef &item : pane->items())
        result.append(item->name);
    return result;
}

// Gathers the open viewers among the utility windows. A QPointer whose window is gone holds null,
// and qobject_cast turns null and other window types into null, so both are passed over.
QList<QUrl> viewerURLs(const PLMMainWindowController &controller)
{
    QList<QUrl> urls;
    for (const QPointer<PLMWindowController> &window : controller.utilityWindows()) {
        if (auto *viewer = qobject_cast<PLMInternalViewerWindowController *>(window.data()))
            urls.append(viewer->url());
    }
    return urls;
}

// Presses the alert's button whose title is `button`; returns the alert's text.
QString answerAlert(const QString &button)
{
    // On a timeout the caller gets an empty string: a comparison with the expected text then
    // fails, and a caller that ignores the result goes on to its own wait for the listing.
    if (!PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s))
        return {};
    QMessageBox *alert = PLMVisibleAlert();
    // Read before the click, because the click may close the alert and end its life.
    const QString text = alert->text();
    for (QAbstractButton *candidate : PLMAlertButtons(alert)) {
        if (candidate->text() == button) {
            candidate->click();
            break;
        }
    }
    // The alert must be gone before the caller goes on, or the next look for a visible alert could
    // find this same one. If no button had the title, this wait simply runs out.
    PLMWaitFor([] { return PLMVisibleAlert() == nullptr; });
    return text;
}

class PLMWebDAVWindowTest : public ::testing::Test
{
public:
    // Starting a server once for the suite means that files on it outlive a single test, so the
    // tests have to tidy up under its root themselves.
    static void SetUpTestSuite() { g_server = PLMTestWebDAVServer::start(&g_skipReason); }
    static void TearDownTestSuite() { g_server.reset(); }

protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and the test body is not run, but TearDown still is, which is
        // why that one tests g_server again.
        if (!g_server)
            GTEST_SKIP() << g_skipReason.toStdString();
        PLMKeymap::resetDefaultHotkeys();
        // A consent given in one test is remembered, as the F8 step of the first test shows.
        // Without this reset, later tests would get no question to answer.
        PLMResetCleartextPasswordConsent();
        // An invalid QVariant clears the stored shelf. The shelf test counts exactly two URLs
        // after adding two, so nothing may be left over.
        settings().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
        const QString docs = g_server->root + QStringLiteral("/docs");
        ASSERT_TRUE(QDir().mkpath(docs));
        QFile note(docs + QStringLiteral("/note.txt"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
        note.write("a note over WebDAV");
        // Closing flushes the text to disk, so the server reads the full note and not an empty
        // file.
        note.close();
        // The server's account writes there.
        struct stat data {
        };
        // The owner of the server's root serves as the model for whatever the test creates. Giving
        // files to another user needs privileges, so without them the chown below fails the setup
        // when the owners differ.
        ASSERT_EQ(::stat(QFile::encodeName(g_server->root).constData(), &data), 0);
        for (const QString &path : {docs, note.fileName()})
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), data.st_uid, data.st_gid), 0);
        // F3 then opens the viewer type that viewerURLs() looks for, rather than some outside
        // program.
        settings().setString(QStringLiteral("Internal"), QLatin1String(PLMSettingViewFilesWith));
        // The F3 step waits straight for a viewer and has no code to answer a warning about the
        // temporary download.
        settings().setLayoutValue(true, QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderWebDAV));
        m_connection.name = QStringLiteral("loopback DAV");
        // The host field carries a path as well. The pane's paths start below it: /docs/ in the
        // pane is /dav/docs/ in the address that the server sees.
        m_connection.host = QStringLiteral("127.0.0.1/dav/");
        m_connection.port = g_server->httpPort;
        m_connection.username = g_server->user;
        m_connection.transferType = QStringLiteral("webdav-http");
        // Plain HTTP together with a password is what brings up the question that each test
        // answers first.
        m_connection.secure = false;
        ASSERT_TRUE(
            PLMConnectionStore::sharedStore().saveConnection(m_connection, g_server->password, std::nullopt).ok());
    }
    // The settings store is shared by the whole process, so whatever SetUp wrote there has to be
    // taken out again, along with the staged downloads.
    void TearDown() override
    {
        settings().setLayoutValue(QVariant(), QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        settings().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
        settings().setLayoutValue(QVariant(), QLatin1String(PLMCollectShelfURLsKey));
        QDir(PLMStagingDirectory()).removeRecursively();
        // Only docs is removed here. A test that creates the folder "into" beside it removes that
        // one itself.
        if (g_server)
            QDir(g_server->root + QStringLiteral("/docs")).removeRecursively();
        PLMResetCleartextPasswordConsent();
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // Moves the cursor by Down alone, at most ten times, so the wanted row should lie at or below
    // the current one. That is why callers press Home first when the cursor may be further down. A
    // miss is recorded without ending the test.
    static void select(PLMMainWindowController &controller, const QString &name)
    {
        PLMPane *pane = controller.leftPane();
        for (int step = 0; step < 10 && selectedName(pane) != name; ++step)
            PLMTestWindowKeyDown(controller, Qt::Key_Down);
        EXPECT_EQ(selectedName(pane), name);
    }

    // Server files the Apache account can move.
    static void serverFiles(const QStringList &relativePaths)
    {
        struct stat data {
        };
        ASSERT_EQ(::stat(QFile::encodeName(g_server->root).constData(), &data), 0);
        for (const QString &relative : relativePaths) {
            const QString path = g_server->root + u'/' + relative;
            // A trailing slash asks for a folder: "into/" becomes a directory, while "docs/a
            // first.txt" becomes a file that holds its own relative path as text. The parent
            // folder must exist already, as docs does after SetUp.
            if (relative.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(path));
            } else {
                // Local to this branch, so the file is closed and written out before its owner
                // changes below.
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(relative.toUtf8());
            }
            ASSERT_EQ(::chown(QFile::encodeName(path).constData(), data.st_uid, data.st_gid), 0);
        }
    }

    // Local folders for the right pane of the first test, where only the left pane is meant to
    // talk to the server.
    PLMTestTree tree;
    PLMConnection m_connection;
};

TEST_F(PLMWebDAVWindowTest, ListOpenViewMakeAndDeleteByKeys)
{
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
    controller->leftPane()->goToURL(m_connection.rootURL());
    controller->showWindow();
    PLMPane *pane = controller->leftPane();

    // Plain HTTP with a login: asked once before anything is sent.
    const QString question = answerAlert(QStringLiteral("Continue"));
    EXPECT_TRUE(question.endsWith(QStringLiteral("sends your password unencrypted. Continue?")))
        << question.toStdString();
    // An idle pane alone would not do, since it is idle before the listing starts as well. The
    // name shows that the answer really came in.
    ASSERT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && names(pane).contains("docs"); }, 30s))
        << names(pane).join(u',').toStdString();

    select(*controller, QStringLiteral("docs"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Return));
    // note.txt exists in docs and not in the root, so seeing it proves that the new folder's
    // listing has arrived.
    ASSERT_TRUE(PLMWaitFor([&] { return names(pane).contains(QStringLiteral("note.txt")); }, 30s))
        << names(pane).join(u',').toStdString();
    EXPECT_TRUE(pane->currentURL().path().startsWith(QStringLiteral("/docs")));
    // The breadcrumbs name the connection, not its raw URL.
    const auto crumbs = [&] {
        // The window can hold more than one breadcrumb bar, and the right pane shows a local
        // folder. The bar with a "docs" segment is the one wanted; an empty list means that none
        // had it.
        for (PLMBreadcrumbBar *bar : controller->window()->findChildren<PLMBreadcrumbBar *>()) {
            QStringList titles;
            for (qsizetype index = 0; index < bar->segmentCount(); ++index)
                titles.append(bar->segmentAt(index)->text());
            if (titles.contains(QStringLiteral("docs")))
                return titles;
        }
        return QStringList();
    };
    EXPECT_EQ(crumbs(), QStringList({QStringLiteral("loopback DAV"), QStringLiteral("docs")}))
        << crumbs().join(u'|').toStdString();

    select(*controller, QStringLiteral("note.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F3));
    ASSERT_TRUE(PLMWaitFor([&] { return !viewerURLs(*controller).isEmpty(); }, 30s));
    // toLocalFile() gives an empty string for a remote address, so opening the file also proves
    // that the viewer was handed a downloaded copy.
    QFile shown(viewerURLs(*controller).first().toLocalFile());
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll(), QByteArray("a note over WebDAV"));

    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F7));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    auto *field = PLMVisibleAlert()->findChild<QLineEdit *>(QStringLiteral("newItemNameField"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("made here"));
    // Sent straight to the field so that Return confirms the sheet. sendEvent() delivers at once
    // and does not take ownership, so the event can live on the stack.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(field, &enter);
    const QString made = g_server->root + QStringLiteral("/docs/made here");
    // The disk is checked before the pane: first the server has made the folder, then the pane has
    // to pick it up by itself.
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo(made).isDir(); }, 30s));
    ASSERT_TRUE(PLMWaitFor([&] { return names(pane).contains(QStringLiteral("made here")); }, 30s));

    select(*controller, QStringLiteral("made here"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F8));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 10s));
    QMessageBox *confirmation = PLMVisibleAlert();
    // The confirmation's first button goes on; no second password question.
    EXPECT_FALSE(confirmation->text().contains(QStringLiteral("unencrypted")));
    PLMAlertButtons(confirmation).first()->click();
    ASSERT_TRUE(PLMWaitFor([&] { return !QFileInfo::exists(made); }, 30s));
    // Deleting the new folder must leave its neighbour alone.
    EXPECT_TRUE(QFileInfo::exists(g_server->root + QStringLiteral("/docs/note.txt")));
}

TEST_F(PLMWebDAVWindowTest, ShareLinksAndMovesWithinTheServerByKeys)
{
    const QString docs = g_server->root + QStringLiteral("/docs");
    struct stat data {
    };
    ASSERT_EQ(::stat(QFile::encodeName(g_server->root).constData(), &data), 0);
    // With SetUp's note.txt these make three files whose names sort before and after it. Their
    // spaces show whether the links are percent-encoded.
    for (const char *name : {"a first.txt", "z last.txt"}) {
        QFile file(docs + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(file.fileName()).constData(), data.st_uid, data.st_gid), 0);
    }
    ASSERT_TRUE(QDir().mkpath(g_server->root + QStringLiteral("/into")));
    ASSERT_EQ(
        ::chown(QFile::encodeName(g_server->root + QStringLiteral("/into")).constData(), data.st_uid, data.st_gid), 0);

    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/docs/")));
    controller->rightPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/into/")));
    controller->showWindow();
    // Both panes open the same connection, and this one answer serves them both.
    answerAlert(QStringLiteral("Continue"));
    PLMPane *pane = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([&] { return names(pane).contains(QStringLiteral("z last.txt")); }, 30s))
        << names(pane).join(u',').toStdString();
    // The right pane is the target of F6 later, so it has to have finished loading before the keys
    // start.
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->rightPane()->isListingInProgress(); }, 30s));

    PLMTestSelectAll(*pane);
    ASSERT_EQ(pane->selectedURLs().size(), 3);
    // A known text, so that the comparison below cannot pass on something left on the clipboard
    // earlier.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_TRUE(
        PLMTestWindowKeyDown(*controller, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    const QString base = QStringLiteral("http://127.0.0.1:%1/dav/docs/").arg(g_server->httpPort);
    const QString expected = base + QStringLiteral("a%20first.txt\n") + base + QStringLiteral("note.txt\n") + base
        + QStringLiteral("z%20last.txt");
    // Links of a WebDAV selection need no request: there at once, in order,
    // never with the login.
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(g_server->user));

    // Moves the cursor to the top, since select() only goes down. The check for one selected URL
    // then makes sure that F6 does not take all three files.
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Home));
    select(*controller, QStringLiteral("note.txt"));
    ASSERT_EQ(pane->selectedURLs().size(), 1);
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F6));
    ASSERT_TRUE(PLMWaitFor([&] { return QFileInfo::exists(g_server->root + QStringLiteral("/into/note.txt")); }, 30s));
    // Present in the one folder and gone from the other: together the two checks tell a move from
    // a copy.
    EXPECT_FALSE(QFileInfo::exists(docs + QStringLiteral("/note.txt")));
    ASSERT_TRUE(PLMWaitFor([&] { return names(controller->rightPane()).contains(QStringLiteral("note.txt")); }, 30s));
    EXPECT_TRUE(PLMWaitFor([&] { return !names(pane).contains(QStringLiteral("note.txt")); }, 30s));

    // Moving it back where it already is: refused before any request.
    controller->rightPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/docs/")));
    // "a first.txt" was not moved into the other folder, so its name shows that the right pane has
    // really changed to docs.
    ASSERT_TRUE(
        PLMWaitFor([&] { return names(controller->rightPane()).contains(QStringLiteral("a first.txt")); }, 30s));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Home));
    select(*controller, QStringLiteral("a first.txt"));
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F6));
    EXPECT_EQ(answerAlert(QStringLiteral("OK")),
              QStringLiteral("These items are already in the active remote folder."));
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("/a first.txt")));
    // TearDown does not know this folder, and the server lives on for the next test.
    QDir(g_server->root + QStringLiteral("/into")).removeRecursively();
}

// Shelf items of one connection moved into a folder of the same connection:
// the server moves them (MOVE requests), and the shelf holds them at their new
// places, where a second Move Here is refused before any request.
TEST_F(PLMWebDAVWindowTest, ShelfMoveHereWithinTheServerMovesThere)
{
    serverFiles({QStringLiteral("docs/a first.txt"), QStringLiteral("docs/z last.txt"), QStringLiteral("into/")});
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/docs/")));
    controller->rightPane()->goToURL(PLMConnectionURL(m_connection, QStringLiteral("/into/")));
    controller->showWindow();
    answerAlert(QStringLiteral("Continue"));
    PLMPane *pane = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([&] { return names(pane).contains(QStringLiteral("z last.txt")); }, 30s))
        << names(pane).join(u',').toStdString();
    ASSERT_TRUE(PLMWaitFor([&] { return !controller->rightPane()->isListingInProgress(); }, 30s));

    // The pattern wants a space in the name, so it takes "a first.txt" and "z last.txt" but leaves
    // out note.txt.
    PLMTestSelectMatching(*pane, QStringLiteral("* *.txt"));
    ASSERT_EQ(pane->selectedURLs().size(), 2);
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier));
    PLMCollectShelfViewController *panel = PLMMainWindowCollectShelf::of(*controller)->panel();
    ASSERT_TRUE(controller->bars()->isVisible(PLMMainWindowBars::Bar::CollectShelf));
    ASSERT_EQ(panel->URLs().size(), 2);

    // The other folder of the server becomes the active pane.
    controller->rightPane()->focus();
    // Move Here works on the active pane, so the click has to wait until the focus change has been
    // taken up.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->activePane() == controller->rightPane(); }));
    // Finds the button by its title and returns false when there is none, so a missing button
    // fails the test at once instead of as a timeout later.
    const auto moveHere = [&] {
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            if (button->text() == QStringLiteral("Move Here")) {
                button->click();
                return true;
            }
        }
        return false;
    };
    // A move by the server keeps each file's inode; a copy would not.
    const QString root = g_server->root;
    const auto inode = [](const QString &path) {
        struct stat data {
        };
        return ::stat(QFile::encodeName(path).constData(), &data) == 0 ? data.st_ino : ino_t(0);
    };
    // Both numbers are taken before the move, while the files still lie at their old paths.
    const ino_t first = inode(root + QStringLiteral("/docs/a first.txt"));
    const ino_t last = inode(root + QStringLiteral("/docs/z last.txt"));
    ASSERT_TRUE(moveHere());
    // The message counts both files, so the checks on disk below start only when the whole batch
    // is done.
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Moved 2 remote items"); }, 30s))
        << controller->statusMessage().toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/docs/a first.txt")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/docs/z last.txt")));
    EXPECT_EQ(inode(root + QStringLiteral("/into/a first.txt")), first);
    EXPECT_EQ(inode(root + QStringLiteral("/into/z last.txt")), last);
    // path() decodes the percent signs, so the expected values contain plain spaces. The shelf
    // keeps its order while /docs/a first.txt turns into /into/a first.txt.
    QStringList shelved;
    for (const QUrl &url : panel->URLs()) {
        shelved.append(url.path());
    }
    EXPECT_EQ(shelved, QStringList({QStringLiteral("/into/a first.txt"), QStringLiteral("/into/z last.txt")}));
    ASSERT_TRUE(PLMWaitFor([&] { return names(controller->rightPane()).contains(QStringLiteral("z last.txt")); }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);

    // Where they are now, the shelf says why before anything is sent.
    ASSERT_TRUE(moveHere());
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // Read before answerAlert() closes the alert. The shelf puts the reason in the informative
    // text under a headline, whereas F6 in the test above shows the same sentence as the main
    // text.
    EXPECT_EQ(PLMVisibleAlert()->informativeText(),
              QStringLiteral("These items are already in the active remote folder."));
    EXPECT_EQ(answerAlert(QStringLiteral("OK")), QStringLiteral("Move unavailable for this Shelf set"));
    EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/into/a first.txt")));
    QDir(root + QStringLiteral("/into")).removeRecursively();
}

} // namespace
