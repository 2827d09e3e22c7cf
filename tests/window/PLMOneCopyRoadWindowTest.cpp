// SPDX-License-Identifier: GPL-3.0-or-later
// One copy between any two kinds of location, by F5 and by a drop onto the
// other pane: local files into a zip and out of one, onto the loopback sshd
// and back, off a stand-in device, and the Trash refused as a target (F5
// says why, its list takes no drop); each checked on disk. Panes of a second
// window hear of a Trash restore made in the first. A kind of location with
// no carrier of its own, registered here, is reached by F5 and F6 through its
// provider.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMFTPClient.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/location/PLMPaneProviders.h"
#include "platform/PLMTrash.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/providers/PLMDeviceFixtures.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestLocationProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace std::chrono_literals;

namespace {

const QString phone = QStringLiteral("ios-00008030-001A2B3C4D5E6F70");

// One server serves the whole suite: the first startServer call that needs it starts it, and
// TearDownTestSuite stops it.
std::unique_ptr<PLMTestSSHServer> g_ssh;
// Doubles as a record of failure: once it holds a text, startServer does not try to start the
// server again and the test is skipped with that text.
QString g_sshSkipReason;

// The switches over this type in the fixture have no default branch, so a new value needs its own
// case in folderOf, place and arrived.
enum class Place { Local, Archive, Connection, Device, Trash };
enum class Way { F5, Drop };

// One direction of copying. runRoads takes each road twice, once for every Way, and puts the name
// into the failure trace.
struct Road {
    const char *name;
    Place from;
    Place to;
};

// The marker tells a missing file from an empty one. It also lets callers poll: a file that has
// not arrived yet just compares unequal.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QFile::copy refuses to overwrite, so an old copy is removed first. The result of remove is
// ignored because there may be nothing to remove.
bool copyInto(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Sets up one source and one target per round and judges a copy by what is on disk. place() puts
// the bytes at the source, folderOf() gives the URL a pane shows for a kind of place, makeWindow()
// opens both panes, copy() starts the transfer and arrived() reads the result past the panes.
class PLMOneCopyRoadWindowTest : public ::testing::Test
{
public:
    static void TearDownTestSuite() { g_ssh.reset(); }

protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        // Loads the device library from the given test folder alone, so one installed on the
        // machine is not picked up.
        library = PLMIOSDeviceLoadLibrary({QStringLiteral(PLM_FAKE_DEVICE_DIR)}, PLMLibrarySearch::GivenFoldersOnly);
        ASSERT_TRUE(library->isAvailable());
        tree.folder("local").folder("device").folder("zips").folder("scratch");
        // The reset hook is looked up in the same loaded library that the provider will use. It is
        // handed the tree's device folder, which is where place() writes the files a device pane
        // should show.
        auto reset = reinterpret_cast<void (*)(const char *)>(dlsym(library->handle, "plm_fake_reset"));
        reset(QFile::encodeName(tree.path("device")).constData());
        fixture.add(PLMFixtureIPhone());
        // Replaces the provider for devices alone and leaves the other kinds to the real ones. The
        // lambda captures this fixture, so TearDown has to clear the factory before the fixture is
        // gone.
        PLMMainWindowController::setProviderFactory([this](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
            if (kind == PLMProviderKind::Device) {
                return std::make_unique<PLMDeviceProvider>(
                    PLMDeviceProviderOptions{fixture.roots, library, PLMDeviceChangeWatching::None});
            }
            return PLMMakeRealPaneProvider(kind);
        });
        // Needs the zips and scratch folders made above. The archive starts with one member so
        // that a copy into it has an existing zip to add to.
        m_archive = zip(QStringLiteral("target.zip"), {{"keep.txt", "keep"}});
    }

    void TearDown() override
    {
        // The window goes first, while the factory and the fixture its panes were built with still
        // exist.
        controller.reset();
        PLMMainWindowController::setProviderFactory({});
        // The folder is set just when startServer got as far as a running server, so tests without
        // a connection leave the saved connections alone.
        if (!m_serverFolder.isEmpty()) {
            PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
            QDir(m_serverFolder).removeRecursively();
        }
    }

    // The loopback sshd as a saved connection, trusted through the home's
    // ~/.ssh as the window's connections trust it.
    bool startServer()
    {
        // Three outcomes are told apart: no SFTP support, a first start, and a server that runs
        // already or has failed before, for which nothing is started.
        if (!PLMConnectionRuntimeSupportsSFTP()) {
            g_sshSkipReason = QStringLiteral("the linked libcurl has no SFTP");
        } else if (!g_ssh && g_sshSkipReason.isEmpty()) {
            g_ssh = PLMTestSSHServer::start(&g_sshSkipReason);
        }
        if (!g_ssh) {
            return false;
        }
        const QString ssh = PLMTestEnvironment::home() + QStringLiteral("/.ssh");
        EXPECT_TRUE(QDir().mkpath(ssh));
        EXPECT_TRUE(copyInto(g_ssh->knownHosts, ssh + QStringLiteral("/known_hosts")));
        EXPECT_TRUE(copyInto(g_ssh->privateKey, ssh + QStringLiteral("/id_rsa")));
        // The server runs on this machine, so the same path serves as the remote folder in the
        // connection's URL and as a local folder that place() and arrived() can open directly.
        m_serverFolder = g_ssh->root + QStringLiteral("/road");
        EXPECT_TRUE(QDir().mkpath(m_serverFolder));
        m_connection = PLMConnection::connectionWithProvider(QString::fromLatin1(PLMConnectionProviderFTP));
        m_connection.name = QStringLiteral("loopback");
        m_connection.host = QStringLiteral("127.0.0.1");
        m_connection.port = g_ssh->port;
        m_connection.username = g_ssh->user;
        m_connection.transferType = QStringLiteral("sftp");
        EXPECT_TRUE(PLMConnectionStore::sharedStore().saveConnection(m_connection, std::nullopt, std::nullopt).ok());
        return true;
    }

    // Builds an archive with the zip tool from files written to scratch and returns its path. An
    // existing archive of that name would be added to, not replaced, so callers pass a name of
    // their own.
    QString zip(const QString &name, const QMap<QString, QByteArray> &files)
    {
        for (auto it = files.begin(); it != files.end(); ++it) {
            tree.file(QStringLiteral("scratch/") + it.key(), it.value());
        }
        const QString archive = tree.path(QStringLiteral("zips/") + name);
        QProcess process;
        // Running inside scratch keeps the member names bare: the member is stored as keep.txt,
        // without the path of the tree.
        process.setWorkingDirectory(tree.path("scratch"));
        process.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), archive} + files.keys());
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0);
        return archive;
    }

    // With -p unzip writes the member's bytes to standard output. A non-zero exit, as for a member
    // that is not there, gives the marker, so a copy into an archive can be polled until the
    // member shows up.
    static QByteArray zipMember(const QString &archive, const QString &member)
    {
        QProcess process;
        process.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
        process.waitForFinished(20000);
        return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray("<missing>");
    }

    // The `archive` argument matters for Place::Archive alone; the other kinds ignore it, and
    // callers may pass an empty string.
    QUrl folderOf(Place place, const QString &archive) const
    {
        switch (place) {
        case Place::Local:
            return QUrl::fromLocalFile(tree.path("local") + u'/');
        case Place::Archive:
            return PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(archive));
        case Place::Connection:
            return PLMConnectionURL(m_connection, m_serverFolder + u'/');
        case Place::Device:
            return PLMDeviceURL(phone, QStringLiteral("/"));
        case Place::Trash:
            return PLMTrashProvider::trashURL();
        }
        return {};
    }

    // Puts `name` holding `bytes` where `place` keeps its items; the archive
    // of a source is a zip of its own.
    QString place(Place place, const QString &name, const QByteArray &bytes)
    {
        // The return value is the path of a new zip for an archive and empty otherwise. runRoads
        // keeps it to open the source pane and to check the source afterwards.
        switch (place) {
        case Place::Local:
            tree.file(QStringLiteral("local/") + name, bytes);
            return {};
        case Place::Archive:
            return zip(name + QStringLiteral(".zip"), {{name, bytes}});
        case Place::Connection: {
            QFile file(m_serverFolder + u'/' + name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            return {};
        }
        case Place::Device:
            tree.file(QStringLiteral("device/") + name, bytes);
            return {};
        // No road starts from the Trash, so nothing is placed there.
        case Place::Trash:
            break;
        }
        return {};
    }

    // Reads the place itself and not the pane, so a row that appears without its bytes does not
    // count. For an archive it looks into m_archive, the target; a source archive has to be
    // checked through zipMember.
    QByteArray arrived(Place place, const QString &name) const
    {
        switch (place) {
        case Place::Local:
            return contents(tree.path(QStringLiteral("local/") + name));
        case Place::Archive:
            return zipMember(m_archive, name);
        case Place::Connection:
            return contents(m_serverFolder + u'/' + name);
        case Place::Device:
            return contents(tree.path(QStringLiteral("device/") + name));
        case Place::Trash:
            // The pane shows the Trash under its own URL, but the check goes to the home Trash
            // folder on disk.
            return contents(PLMTrashProvider::homeTrashURL().toLocalFile() + u'/' + name);
        }
        return {};
    }

    void makeWindow(const QUrl &left, const QUrl &right)
    {
        controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(left);
        controller->rightPane()->goToURL(right);
        controller->showWindow();
        // goToURL may finish later, so the wait asks for the right URL and an ended listing in
        // both panes. The 30 seconds leave room for slow places such as the connection.
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                return controller->leftPane()->currentURL() == left && controller->rightPane()->currentURL() == right
                    && !controller->leftPane()->isListingInProgress()
                    && !controller->rightPane()->isListingInProgress();
            },
            30s));
        // F5 copies from the active pane to the other one, so the source side must be the active
        // one.
        controller->setActivePane(controller->leftPane());
    }

    // Copies the left pane's `name` into the right pane, by F5 or by a
    // drop of the left pane's drag onto the right pane's background; false
    // when the right pane's list refuses the drop.
    bool copy(Way way, const QString &name)
    {
        PLMPane *source = controller->leftPane();
        // The pane may have reached its URL with no items yet, and selecting then would match
        // nothing.
        EXPECT_TRUE(PLMWaitFor([&] { return !source->items().isEmpty(); }, 30s));
        PLMTestSelectMatching(*source, name);
        EXPECT_EQ(source->selectedURLs().size(), 1) << name.toStdString();
        if (way == Way::F5) {
            return PLMTestWindowKeyDown(*controller, Qt::Key_F5);
        }
        // Builds the drag from the same selection F5 would use, so both ways carry the same item.
        const std::unique_ptr<QMimeData> drag = PLMPaneDragMimeData(source->selectedURLs());
        auto *target = qobject_cast<PLMFilePaneViewController *>(controller->rightPane());
        if (drag == nullptr || target == nullptr) {
            ADD_FAILURE() << "no drag or no pane";
            return false;
        }
        // Row -1 stands for the pane's background, and the Ctrl modifier asks for a copy. runRoads
        // relies on that when it checks that the source is still there.
        return target->dragDrop()->acceptDrop(*drag,
                                              {-1, PLMDragOrigin::ThisProgram, false,
                                               PLMPaneDragSourceActions(PLMDragTarget::ThisProgram),
                                               Qt::ControlModifier});
    }

    // Every combination of road and way gets a window and a file name of its own. The target
    // folders are not emptied between rounds, so a reused name would let the file from the F5
    // round satisfy the check for the drop.
    void runRoads(std::initializer_list<Road> roads)
    {
        int round = 0;
        for (const Road &road : roads) {
            for (const Way way : {Way::F5, Way::Drop}) {
                SCOPED_TRACE(std::string(road.name) + (way == Way::F5 ? " by F5" : " by a drop"));
                // The number goes up before it is used: the first road makes road1.txt by F5 and
                // road2.txt by a drop, the second starts at road3.txt.
                const QString name = QStringLiteral("road%1.txt").arg(++round);
                const QByteArray bytes = QStringLiteral("carried on road %1").arg(round).toUtf8();
                // The file is in place before the window opens, so the pane's first listing
                // already contains it.
                const QString sourceArchive = place(road.from, name, bytes);
                makeWindow(folderOf(road.from, sourceArchive), folderOf(road.to, m_archive));
                const bool taken = copy(way, name);
                if (road.to == Place::Trash && way == Way::Drop) {
                    // The Trash's list takes no drops at all.
                    EXPECT_FALSE(taken);
                    EXPECT_EQ(PLMVisibleAlert(), nullptr);
                    EXPECT_EQ(arrived(Place::Trash, name), "<missing>");
                } else if (road.to == Place::Trash) {
                    // F5 says why.
                    EXPECT_TRUE(taken);
                    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
                    EXPECT_EQ(PLMVisibleAlert()->text(),
                              QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash."));
                    PLMAlertButtons(PLMVisibleAlert()).first()->click();
                    EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
                    EXPECT_EQ(arrived(Place::Trash, name), "<missing>");
                } else {
                    EXPECT_TRUE(taken);
                    // The bytes are polled first and the status tasks after them, because the file
                    // can be complete while its task is still running. Once no task is left, a
                    // missing alert means that the copy ended without a question or an error.
                    EXPECT_TRUE(PLMWaitFor([&] { return arrived(road.to, name) == bytes; }, 30s))
                        << arrived(road.to, name).toStdString();
                    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
                    EXPECT_EQ(PLMVisibleAlert(), nullptr);
                }
                // A copy leaves its source.
                if (road.from == Place::Archive) {
                    // The source zip is a different file from m_archive, so arrived() would look
                    // in the wrong archive here.
                    EXPECT_EQ(zipMember(sourceArchive, name), bytes);
                } else {
                    EXPECT_EQ(arrived(road.from, name), bytes);
                }
                // Closes this round's window before the next round places its file and opens
                // another.
                controller.reset();
            }
        }
    }

    PLMTestTree tree;
    PLMDeviceFixture fixture;
    PLMIOSDeviceLibraryRef library;
    QString m_archive; // the zip the archive target shows
    PLMConnection m_connection;
    QString m_serverFolder; // the connection's folder, as a local path
    std::unique_ptr<PLMMainWindowController> controller;
};

// Two kinds of source go to the Trash, a local folder and a device, to show that the refusal does
// not depend on where the item comes from.
TEST_F(PLMOneCopyRoadWindowTest, ArchivesDevicesAndTheTrash)
{
    runRoads({
        {"local into an archive", Place::Local, Place::Archive},
        {"archive to local", Place::Archive, Place::Local},
        {"device to local", Place::Device, Place::Local},
        {"local into the Trash is refused", Place::Local, Place::Trash},
        {"device into the Trash is refused", Place::Device, Place::Trash},
    });
}

// A second window showing the Trash lists it again when the first restores
// an item from it: no folder watcher reports the Trash, the change notice does.
TEST_F(PLMOneCopyRoadWindowTest, ASecondWindowSeesATrashRestore)
{
    const QString name = QStringLiteral("restored-on-the-road.txt");
    tree.file(QStringLiteral("local/") + name, "back again");
    // The item is in the Trash before either window opens, so both list it from the start.
    ASSERT_TRUE(PLMTrashItemAtURL(QUrl::fromLocalFile(tree.path(QStringLiteral("local/") + name))));
    // Searches by name instead of counting rows, as the Trash may hold other items.
    const auto shows = [&name](PLMPane *pane) {
        const PLMItemList &items = pane->items();
        return std::any_of(items.begin(), items.end(), [&](const PLMItemRef &item) { return item->name == name; });
    };
    const QUrl trash = PLMTrashProvider::trashURL();
    const QUrl local = folderOf(Place::Local, {});
    // Built by hand because makeWindow() fills the fixture's one controller, which the restoring
    // window needs.
    auto second = std::make_unique<PLMMainWindowController>();
    second->setFrameAutosaveName(QString());
    second->leftPane()->goToURL(trash);
    second->rightPane()->goToURL(local);
    second->showWindow();
    ASSERT_TRUE(PLMWaitFor([&] { return second->leftPane()->isTrashResource() && shows(second->leftPane()); }, 30s));

    makeWindow(trash, local);
    PLMPane *left = controller->leftPane();
    ASSERT_TRUE(PLMWaitFor([&] { return shows(left); }, 30s));
    PLMTestSelectMatching(*left, name);
    ASSERT_EQ(left->selectedURLs().size(), 1);
    EXPECT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_Backspace, Qt::ControlModifier));
    ASSERT_TRUE(PLMWaitFor([&] { return arrived(Place::Local, name) == "back again"; }, 30s));
    // Both conditions are needed: while the pane is listing again its items could lack the name
    // for a moment without the new listing being done.
    EXPECT_TRUE(
        PLMWaitFor([&] { return !shows(second->leftPane()) && !second->leftPane()->isListingInProgress(); }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    controller.reset();
    second.reset();
}

TEST_F(PLMOneCopyRoadWindowTest, ToAConnectionAndBack)
{
    // GTEST_SKIP returns from the test, so a machine without a usable server reports the reason
    // instead of a failure.
    if (!startServer()) {
        GTEST_SKIP() << g_sshSkipReason.toStdString();
    }
    runRoads({
        {"local onto a connection", Place::Local, Place::Connection},
        {"connection to local", Place::Connection, Place::Local},
    });
}

// A pane shows a location registered by its scheme; F5 puts into it, F6
// moves out of it, a drop onto its pane puts into it, and a copy onto taken
// names asks once (Replace All).
TEST_F(PLMOneCopyRoadWindowTest, IntoAndOutOfARegisteredLocation)
{
    tree.folder("place/in");
    // The provider is rooted at the tree's place folder, so its URL path /in/ is place/in on disk
    // and the results can be read there directly.
    auto provider = std::make_shared<PLMTestLocationProvider>(tree.path("place"));
    PLMRegisterProvider(provider);
    // A scope guard: a shared_ptr runs its deleter even for a null pointer, where a unique_ptr
    // would not. The scheme is thus unregistered on every way out, including a failed ASSERT.
    const std::shared_ptr<void> unregister(
        nullptr, [](void *) { PLMUnregisterProvider(QString::fromLatin1(PLMTestPlaceScheme)); });
    const QString in = tree.path("place/in");
    tree.file("local/one.txt", "one").file("local/two.txt", "two");
    tree.file("place/in/back.txt", "coming back");
    makeWindow(folderOf(Place::Local, {}), PLMTestLocationProvider::url(QStringLiteral("/in/")));
    PLMPane *left = controller->leftPane();
    PLMPane *right = controller->rightPane();
    // One item, back.txt, which waits there for the F6 step at the end.
    ASSERT_TRUE(PLMWaitFor([&] { return right->items().size() == 1; }, 30s));

    // F5: the left pane's file into the location.
    PLMTestSelectMatching(*left, QStringLiteral("one.txt"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    EXPECT_TRUE(PLMWaitFor([&] { return contents(in + QStringLiteral("/one.txt")) == "one"; }, 30s));
    // Waiting for the task to end keeps the F5 copy from overlapping the drop that follows.
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    // The tracker's notice lists the location again.
    EXPECT_TRUE(PLMWaitFor([&] { return right->items().size() == 2; }, 30s));

    // A drop of the left pane's file onto the location's pane.
    tree.file("local/dropped.txt", "dropped");
    const auto shows = [](PLMPane *pane, const QString &name) {
        const PLMItemList &items = pane->items();
        return std::any_of(items.begin(), items.end(), [&](const PLMItemRef &item) { return item->name == name; });
    };
    // The file was written while the window was open, so the left pane has to notice it before it
    // can be selected.
    ASSERT_TRUE(PLMWaitFor([&] { return shows(left, QStringLiteral("dropped.txt")); }, 30s));
    // one.txt may still be selected from the F5 step, and copy() expects exactly one selected
    // item.
    PLMTestDeselectAll(*left);
    EXPECT_TRUE(copy(Way::Drop, QStringLiteral("dropped.txt")));
    EXPECT_TRUE(PLMWaitFor([&] { return contents(in + QStringLiteral("/dropped.txt")) == "dropped"; }, 30s));
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    // Removed again so that selecting everything in the next step takes just one.txt and two.txt.
    QFile::remove(tree.path("local/dropped.txt"));
    ASSERT_TRUE(PLMWaitFor([&] { return !shows(left, QStringLiteral("dropped.txt")); }, 30s));

    // F5 of two files, one name taken and changed meanwhile: one question.
    tree.file("local/one.txt", "one, newer");
    PLMTestSelectAll(*left);
    // one.txt exists at the target and two.txt does not, so a single question has to cover a mixed
    // set.
    ASSERT_EQ(left->selectedURLs().size(), 2);
    ASSERT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Items already exist at the destination"));
    const QList<QAbstractButton *> buttons = PLMAlertButtons(PLMVisibleAlert());
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.first()->text(), QStringLiteral("Replace All"));
    buttons.first()->click();
    EXPECT_TRUE(PLMWaitFor([&] { return contents(in + QStringLiteral("/one.txt")) == "one, newer"; }, 30s));
    // The file without a clash must arrive as well; the answer about one.txt does not hold it
    // back.
    EXPECT_TRUE(PLMWaitFor([&] { return contents(in + QStringLiteral("/two.txt")) == "two"; }, 30s));
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);

    // F6 from the location's pane: the item arrives in the local folder and
    // leaves the location.
    controller->setActivePane(right);
    // The four items are back.txt, one.txt, dropped.txt and two.txt. The wait makes sure that the
    // pane has caught up before it becomes the source.
    ASSERT_TRUE(PLMWaitFor([&] { return right->items().size() == 4; }, 30s));
    PLMTestSelectMatching(*right, QStringLiteral("back.txt"));
    ASSERT_EQ(right->selectedURLs().size(), 1);
    ASSERT_TRUE(PLMTestWindowKeyDown(*controller, Qt::Key_F6));
    EXPECT_TRUE(PLMWaitFor([&] { return arrived(Place::Local, QStringLiteral("back.txt")) == "coming back"; }, 30s));
    // Checked apart from the arrival, since a move out of the location can write the local file
    // first and remove the source afterwards.
    EXPECT_TRUE(PLMWaitFor([&] { return !QFile::exists(in + QStringLiteral("/back.txt")); }, 30s));
    EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }, 30s));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    // The window is closed here, ahead of the guard, so that no pane still shows the location when
    // its provider is unregistered.
    controller.reset();
}

} // namespace
