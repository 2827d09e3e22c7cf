// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMMainWindowVirtualTransfers.h"
#include "core/PLMCommands.h"
#include "core/PLMKeymap.h"
#include "features/copymove/PLMCopyMove.h"
#include "features/images/PLMMainWindowImages.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneProviders.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMDeviceProvider.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/providers/PLMDeviceFixtures.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "ui/PLMClipboardWriter.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace std::chrono_literals;

namespace {

using Controller = PLMMainWindowController;

const QString phone = QStringLiteral("ios-00008030-001A2B3C4D5E6F70");

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList buttonTitles(const QMessageBox *alert)
{
    QStringList titles;
    for (const QAbstractButton *button : PLMAlertButtons(alert)) {
        titles.append(button->text().remove(u'&'));
    }
    return titles;
}

void answerAlert(const QString &title)
{
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    QMessageBox *alert = PLMVisibleAlert();
    const QStringList titles = buttonTitles(alert);
    ASSERT_TRUE(titles.contains(title)) << titles.join(u',').toStdString();
    PLMAlertButtons(alert).at(titles.indexOf(title))->click();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
}

// Entries of a staging folder ("DeviceTemp", "RemoteFiles") still on disk.
QStringList stagedFolders(const QString &kind)
{
    return QDir(PLMStagingDirectory() + u'/' + kind).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
}

QStringList stagedDeviceFolders()
{
    return stagedFolders(QStringLiteral("DeviceTemp"));
}

// Hidden names the device's replace and upload steps use.
QStringList deviceLeftovers(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".plm-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Two panes over local folders, zip archives and the "device" folder of the
// tree, which an iPhone of fixture kernel tables serves through the stand-in
// device library.
class PLMMainWindowVirtualTransfersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        library = PLMIOSDeviceLoadLibrary({QStringLiteral(PLM_FAKE_DEVICE_DIR)}, PLMLibrarySearch::GivenFoldersOnly);
        ASSERT_TRUE(library->isAvailable());
        tree.folder("local").folder("device").folder("zips").folder("server/pub");
        auto reset = reinterpret_cast<void (*)(const char *)>(dlsym(library->handle, "plm_fake_reset"));
        reset(QFile::encodeName(tree.path("device")).constData());
        fixture.add(PLMFixtureIPhone());
        PLMMainWindowController::setProviderFactory([this](PLMProviderKind kind) -> std::unique_ptr<PLMProvider> {
            if (kind == PLMProviderKind::Device) {
                return std::make_unique<PLMDeviceProvider>(
                    PLMDeviceProviderOptions{fixture.roots, library, PLMDeviceChangeWatching::None});
            }
            if (kind == PLMProviderKind::Connection) {
                return std::make_unique<PLMTestFakeRemote>(tree.path("server"));
            }
            return PLMMakeRealPaneProvider(kind);
        });
    }

    void TearDown() override
    {
        controller.reset();
        PLMMainWindowController::setProviderFactory({});
    }

    void makeWindow(const QUrl &left, const QUrl &right)
    {
        controller = std::make_unique<Controller>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(left);
        controller->rightPane()->goToURL(right);
        controller->showWindow();
        ASSERT_TRUE(PLMWaitFor([&] {
            return controller->leftPane()->currentURL() == left && controller->rightPane()->currentURL() == right
                && !controller->leftPane()->isListingInProgress() && !controller->rightPane()->isListingInProgress();
        }));
        controller->setActivePane(controller->leftPane());
    }

    // A zip in "zips" holding the given files of a scratch folder.
    QString zip(const QString &name, const QMap<QString, QByteArray> &files)
    {
        for (auto it = files.begin(); it != files.end(); ++it) {
            tree.file(QStringLiteral("scratch/") + it.key(), it.value());
        }
        const QString archive = tree.path(QStringLiteral("zips/") + name);
        QProcess process;
        process.setWorkingDirectory(tree.path("scratch"));
        process.start(QStringLiteral("zip"), QStringList{QStringLiteral("-qr"), archive} + files.keys());
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0);
        return archive;
    }

    static QStringList zipMembers(const QString &archive)
    {
        QProcess process;
        process.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    static QByteArray zipMember(const QString &archive, const QString &member)
    {
        QProcess process;
        process.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, member});
        process.waitForFinished(20000);
        return process.readAllStandardOutput();
    }

    static QUrl zipFolder(const QString &archive)
    {
        return PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(archive));
    }
    QUrl localFolder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    static QUrl deviceFolder() { return PLMDeviceURL(phone, QStringLiteral("/")); }

    void select(PLMPane *pane, const QString &pattern)
    {
        ASSERT_TRUE(PLMWaitFor([&] { return !pane->items().isEmpty(); }));
        PLMTestSelectMatching(*pane, pattern);
        ASSERT_FALSE(pane->selectedURLs().isEmpty()) << pattern.toStdString();
    }

    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        return PLMTestWindowKeyDown(*controller, key, modifiers);
    }

    void setWriteLimit(quint32 limit)
    {
        auto set = reinterpret_cast<void (*)(quint32)>(dlsym(library->handle, "plm_fake_set_write_limit"));
        set(limit);
    }

    void failDeviceCall(const char *function, int skip)
    {
        auto plant = reinterpret_cast<void (*)(const char *, int, int)>(dlsym(library->handle, "plm_fake_fail"));
        plant(function, skip, 8);
    }

    static bool flashing(PLMPane *pane) { return pane->reloadTriggers().createdItemFeedbackCount() > 0; }

    PLMTestTree tree;
    PLMDeviceFixture fixture;
    PLMIOSDeviceLibraryRef library;
    std::unique_ptr<Controller> controller;
};

} // namespace

// Out of a zip folder into a local folder: F5 copies the entry (under the
// next free name when the folder has one of its own), F6 also takes it out
// of the archive; what arrived is highlighted in the target pane.
TEST_F(PLMMainWindowVirtualTransfersTest, F5AndF6OutOfAZipFolderExtractAndFlash)
{
    struct Case {
        const char *name;
        int key;
        QByteArray existing; // a local "notes.txt" before the transfer; empty: none
        const char *arrives;
        bool entryStays;
    };
    const Case cases[] = {
        {"copy", Qt::Key_F5, {}, "notes.txt", true},
        {"copy beside a file of the same name", Qt::Key_F5, "mine", "notes 2.txt", true},
        {"move", Qt::Key_F6, {}, "notes.txt", false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("local%1").arg(++round);
        tree.folder(folder);
        if (!c.existing.isEmpty()) {
            tree.file(folder + QStringLiteral("/notes.txt"), c.existing);
        }
        const QString archive
            = zip(QStringLiteral("out%1.zip").arg(round), {{"notes.txt", "inside"}, {"other.txt", "other"}});
        makeWindow(zipFolder(archive), localFolder(folder));
        select(controller->leftPane(), QStringLiteral("notes.txt"));
        EXPECT_TRUE(press(c.key));
        ASSERT_TRUE(
            PLMWaitFor([&] { return contents(tree.path(folder + u'/' + QLatin1String(c.arrives))) == "inside"; }));
        EXPECT_TRUE(PLMWaitFor([&] { return flashing(controller->rightPane()); }));
        if (!c.existing.isEmpty()) {
            EXPECT_EQ(contents(tree.path(folder + QStringLiteral("/notes.txt"))), c.existing);
        }
        EXPECT_TRUE(
            PLMWaitFor([&] { return zipMembers(archive).contains(QStringLiteral("notes.txt")) == c.entryStays; }));
        EXPECT_TRUE(zipMembers(archive).contains(QStringLiteral("other.txt")));
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
    }
}

// Local files into a zip folder: a new name goes in without a question; a
// name the archive holds asks first, and only Continue replaces it. F6 takes
// the local file away once the archive holds it.
TEST_F(PLMMainWindowVirtualTransfersTest, F5AndF6IntoAZipFolderAskBeforeReplacing)
{
    struct Case {
        const char *name;
        int key;
        const char *file;
        const char *answer; // the overwrite question's button; none: no question
        QByteArray inArchive;
        bool localStays;
    };
    const Case cases[] = {
        {"new name", Qt::Key_F5, "fresh.txt", nullptr, "local", true},
        {"same name, Continue", Qt::Key_F5, "notes.txt", "Continue", "local", true},
        {"same name, Cancel", Qt::Key_F5, "notes.txt", "Cancel", "inside", true},
        {"move of a new name", Qt::Key_F6, "fresh.txt", nullptr, "local", false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = QStringLiteral("local%1").arg(++round);
        tree.file(folder + u'/' + QLatin1String(c.file), "local");
        const QString archive = zip(QStringLiteral("in%1.zip").arg(round), {{"notes.txt", "inside"}});
        makeWindow(localFolder(folder), zipFolder(archive));
        select(controller->leftPane(), QLatin1String(c.file));
        EXPECT_TRUE(press(c.key));
        if (c.answer != nullptr) {
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
            EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Items already exist at the destination"));
            answerAlert(QLatin1String(c.answer));
        }
        ASSERT_TRUE(PLMWaitFor([&] { return zipMember(archive, QLatin1String(c.file)) == c.inArchive; }));
        EXPECT_TRUE(PLMWaitFor(
            [&] { return QFile::exists(tree.path(folder + u'/' + QLatin1String(c.file))) == c.localStays; }));
        EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
    }
}

// Between a device folder and a local folder both ways: what arrives is
// highlighted and a move leaves nothing at its source.
TEST_F(PLMMainWindowVirtualTransfersTest, F5AndF6BetweenADeviceAndALocalFolder)
{
    struct Case {
        const char *name;
        bool fromDevice;
        int key;
        const char *message;
    };
    const Case cases[] = {
        {"device copy", true, Qt::Key_F5, "Copied 1 device item(s)"},
        {"device move", true, Qt::Key_F6, "Moved 1 device item(s)"},
        {"upload copy", false, Qt::Key_F5, "Copied 1 item(s) to device"},
        {"upload move", false, Qt::Key_F6, "Moved 1 item(s) to device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = c.fromDevice ? QStringLiteral("device/photo.jpg") : QStringLiteral("local/photo.jpg");
        const QString to = c.fromDevice ? QStringLiteral("local/photo.jpg") : QStringLiteral("device/photo.jpg");
        QFile::remove(tree.path(to));
        tree.file(from, "pixels");
        if (c.fromDevice) {
            makeWindow(deviceFolder(), localFolder("local"));
        } else {
            makeWindow(localFolder("local"), deviceFolder());
        }
        select(controller->leftPane(), QStringLiteral("photo.jpg"));
        EXPECT_TRUE(press(c.key));
        ASSERT_TRUE(PLMWaitFor([&] { return contents(tree.path(to)) == "pixels"; }));
        EXPECT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QLatin1String(c.message); }))
            << controller->statusMessage().toStdString();
        if (c.fromDevice) {
            EXPECT_TRUE(PLMWaitFor([&] { return flashing(controller->rightPane()); }));
        }
        EXPECT_EQ(QFile::exists(tree.path(from)), c.key == Qt::Key_F5);
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
        QFile::remove(tree.path(from));
    }
}

// Cancel on a device upload's status task stops it: the window says the
// transfer was cancelled and the device keeps no part of the file.
TEST_F(PLMMainWindowVirtualTransfersTest, CancellingADeviceUploadLeavesNothingOnTheDevice)
{
    tree.file("local/big.bin", qint64(2 * 1024 * 1024));
    setWriteLimit(16);
    makeWindow(localFolder("local"), deviceFolder());
    select(controller->leftPane(), QStringLiteral("big.bin"));
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 1; }));
    controller->statusTaskCenter()->cancelTask(controller->statusTasks().activeIdentifiers().first());
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
    EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Operation cancelled"));
    EXPECT_EQ(PLMVisibleAlert()->informativeText(), QStringLiteral("Transfer cancelled."));
    EXPECT_FALSE(QFile::exists(tree.path("device/big.bin")));
    EXPECT_EQ(QDir(tree.path("device")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// Paste onto a device folder uploads what the clipboard holds, under the
// window's device task; after a cut the local files are gone and the
// clipboard is empty.
TEST_F(PLMMainWindowVirtualTransfersTest, PasteOntoADeviceFolderUploadsTheClipboard)
{
    struct Case {
        const char *name;
        PLMClipboardWriter::Transfer transfer;
        bool localStays;
    };
    const Case cases[] = {
        {"after a copy", PLMClipboardWriter::Transfer::Copy, true},
        {"after a cut", PLMClipboardWriter::Transfer::Cut, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("pasted%1.txt").arg(++round);
        tree.file(QStringLiteral("local/") + name, "pasted");
        makeWindow(localFolder("local"), deviceFolder());
        PLMClipboardWriter::shared().writeFileURLs({QUrl::fromLocalFile(tree.path(QStringLiteral("local/") + name))},
                                                   c.transfer);
        controller->setActivePane(controller->rightPane());
        controller->handleCommand(PLMCommand::PasteFromClipboard);
        ASSERT_TRUE(PLMWaitFor([&] { return contents(tree.path(QStringLiteral("device/") + name)) == "pasted"; }, 30s));
        EXPECT_TRUE(
            PLMWaitFor([&] { return controller->statusMessage() == QLatin1String("Pasted 1 item(s) to device"); }));
        EXPECT_EQ(QFile::exists(tree.path(QStringLiteral("local/") + name)), c.localStays);
        EXPECT_EQ(PLMClipboardWriter::shared().fileURLs().isEmpty(), !c.localStays);
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
    }
}

// Device items into a zip folder go through a staging folder, which is gone
// afterwards whether the staging worked or failed half-way.
TEST_F(PLMMainWindowVirtualTransfersTest, DeviceItemsIntoAZipAreStagedAndTheStagingFolderGoes)
{
    struct Case {
        const char *name;
        bool failSecondRead;
        QStringList members;
    };
    const Case cases[] = {
        {"staged and added", false, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("keep.txt")}},
        {"second item fails", true, {QStringLiteral("keep.txt")}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.file("device/a.txt", "a").file("device/b.txt", "b");
        const QString archive = zip(QStringLiteral("staged%1.zip").arg(++round), {{"keep.txt", "k"}});
        const QStringList before = stagedDeviceFolders();
        makeWindow(deviceFolder(), zipFolder(archive));
        if (c.failSecondRead) {
            failDeviceCall("afc_file_open", 1);
        }
        select(controller->leftPane(), QStringLiteral("*.txt"));
        EXPECT_TRUE(press(Qt::Key_F5));
        if (c.failSecondRead) {
            ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
            PLMVisibleAlert()->close();
        }
        EXPECT_TRUE(PLMWaitFor([&] {
            QStringList members = zipMembers(archive);
            members.sort();
            return members == c.members;
        }));
        EXPECT_TRUE(PLMWaitFor([&] { return stagedDeviceFolders() == before; }));
        controller.reset();
    }
}

// Device staging hands back the list in its own order, each device item
// replaced by a local copy; other URLs (the device list itself too) pass
// through untouched, and a list without device items comes back at once.
TEST_F(PLMMainWindowVirtualTransfersTest, DeviceStagingKeepsTheOrderAndPassesOtherURLsThrough)
{
    tree.file("local/first.txt", "first").file("device/photo.jpg", "pixels").file("device/Album/one.jpg", "one");
    const QStringList before = stagedDeviceFolders();
    makeWindow(localFolder("local"), localFolder("zips"));
    const QUrl local = QUrl::fromLocalFile(tree.path("local/first.txt"));
    const QUrl deviceList = PLMDeviceProvider::devicesRootURL();
    struct Case {
        const char *name;
        QList<QUrl> urls;
        bool immediate;
        QList<QByteArray> staged; // per URL: the staged file's contents; empty: passed through
    };
    const Case cases[] = {
        {"local only", {local, local}, true, {{}, {}}},
        {"device list root", {deviceList, local}, true, {{}, {}}},
        {"mixed",
         {local, PLMDeviceURL(phone, QStringLiteral("/photo.jpg")), PLMDeviceURL(phone, QStringLiteral("/Album"))},
         false,
         {{}, "pixels", "folder"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool arrived = false;
        QList<QUrl> result;
        PLMOptionalError error;
        PLMCopyMove::of(*controller)
            ->virtualTransfers()
            .resolveDeviceURLsToLocalFiles(c.urls, [&](const QList<QUrl> &urls, const PLMOptionalError &failure) {
                arrived = true;
                result = urls;
                error = failure;
            });
        EXPECT_EQ(arrived, c.immediate);
        ASSERT_TRUE(PLMWaitFor([&] { return arrived; }, 30s));
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
        ASSERT_EQ(result.size(), c.urls.size());
        for (qsizetype i = 0; i < result.size(); ++i) {
            if (c.staged[i].isEmpty()) {
                EXPECT_EQ(result[i], c.urls[i]);
            } else if (c.staged[i] == "folder") {
                ASSERT_TRUE(result[i].isLocalFile());
                EXPECT_EQ(contents(result[i].toLocalFile() + QStringLiteral("/one.jpg")), "one");
            } else {
                ASSERT_TRUE(result[i].isLocalFile());
                EXPECT_EQ(contents(result[i].toLocalFile()), c.staged[i]);
                EXPECT_FALSE(QFileInfo(result[i].toLocalFile()).isExecutable());
            }
        }
        PLMCleanupManagedTemporaryURLsNow(result);
    }
    EXPECT_TRUE(PLMWaitFor([&] { return stagedDeviceFolders() == before; }));
}

// Cancel on an extraction's status task takes back what it had copied out:
// the folder is as it was and the archive keeps its entry.
TEST_F(PLMMainWindowVirtualTransfersTest, CancellingAnExtractionLeavesTheFolderAsItWas)
{
    QFile random(QStringLiteral("/dev/urandom"));
    ASSERT_TRUE(random.open(QIODevice::ReadOnly));
    const QString archive = zip(QStringLiteral("big.zip"), {{"big.bin", random.read(48 * 1024 * 1024)}});
    tree.file("local/mine.txt", "mine");
    makeWindow(zipFolder(archive), localFolder("local"));
    select(controller->leftPane(), QStringLiteral("big.bin"));
    EXPECT_TRUE(press(Qt::Key_F5));
    ASSERT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 1; }));
    controller->statusTaskCenter()->cancelTask(controller->statusTasks().activeIdentifiers().first());
    EXPECT_TRUE(
        PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Archive transfer cancelled"); }, 60s))
        << controller->statusMessage().toStdString();
    EXPECT_EQ(QDir(tree.path("local")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("mine.txt")});
    EXPECT_TRUE(zipMembers(archive).contains(QStringLiteral("big.bin")));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

// Entries of one zip go into a folder of another after staging: F5 copies
// them, F6 also takes them out of the first; the staged copies go.
TEST_F(PLMMainWindowVirtualTransfersTest, F5AndF6FromOneZipIntoAnother)
{
    struct Case {
        const char *name;
        int key;
        bool entryStays;
    };
    const Case cases[] = {
        {"copy", Qt::Key_F5, true},
        {"move", Qt::Key_F6, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString from = zip(QStringLiteral("from%1.zip").arg(round), {{"notes.txt", "inside"}, {"x.txt", "x"}});
        const QString to = zip(QStringLiteral("to%1.zip").arg(round), {{"keep.txt", "k"}});
        makeWindow(zipFolder(from), zipFolder(to));
        select(controller->leftPane(), QStringLiteral("notes.txt"));
        EXPECT_TRUE(press(c.key));
        ASSERT_TRUE(PLMWaitFor([&] { return zipMember(to, QStringLiteral("notes.txt")) == "inside"; }, 30s));
        EXPECT_TRUE(
            PLMWaitFor([&] { return zipMembers(from).contains(QStringLiteral("notes.txt")) == c.entryStays; }, 30s));
        EXPECT_TRUE(zipMembers(from).contains(QStringLiteral("x.txt")));
        EXPECT_TRUE(PLMWaitFor([] {
            return QDir(PLMStagingDirectory())
                .entryList({QStringLiteral("plm-archive-open-*")}, QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty();
        }));
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
    }
}

// An entry of an encrypted zip bound for a device asks for the password
// once: the right one stages and uploads it, Cancel ends with 1716's words.
TEST_F(PLMMainWindowVirtualTransfersTest, AnEncryptedEntryForADeviceAsksForThePasswordOnce)
{
    struct Case {
        const char *name;
        const char *password; // none: the question is cancelled
        bool arrives;
    };
    const Case cases[] = {
        {"right password", "pw", true},
        {"question cancelled", nullptr, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        tree.file(QStringLiteral("secret/secret%1.txt").arg(round), "hidden");
        const QString archive = tree.path(QStringLiteral("zips/locked%1.zip").arg(round));
        QProcess process;
        process.setWorkingDirectory(tree.path("secret"));
        process.start(QStringLiteral("zip"),
                      {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"), archive,
                       QStringLiteral("secret%1.txt").arg(round)});
        ASSERT_TRUE(process.waitForFinished(20000));
        makeWindow(zipFolder(archive), deviceFolder());
        select(controller->leftPane(), QStringLiteral("secret*"));
        EXPECT_TRUE(press(Qt::Key_F5));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
        EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Archive password"));
        const QPointer<QMessageBox> question = PLMVisibleAlert();
        auto *field = question->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        field->setText(QLatin1String(c.password != nullptr ? c.password : "typed, then cancelled"));
        // The failure's alert may follow at once: click without waiting for
        // no alert.
        const QStringList titles = buttonTitles(question);
        PLMAlertButtons(question)
            .at(titles.indexOf(c.password != nullptr ? QStringLiteral("Unlock") : QStringLiteral("Cancel")))
            ->click();
        ASSERT_TRUE(PLMWaitFor([&] { return !question || !question->isVisible(); }));
        const QString arrived = tree.path(QStringLiteral("device/secret%1.txt").arg(round));
        if (c.arrives) {
            EXPECT_TRUE(PLMWaitFor([&] { return contents(arrived) == "hidden"; }, 30s));
            EXPECT_EQ(PLMVisibleAlert(), nullptr);
        } else {
            ASSERT_TRUE(PLMWaitFor([] {
                return PLMVisibleAlert() != nullptr
                    && PLMVisibleAlert()->text() == QStringLiteral("Archive password required.");
            }));
            PLMVisibleAlert()->close();
            EXPECT_FALSE(QFile::exists(arrived));
        }
        controller.reset();
    }
}

// Files of a connection copied onto a device folder are staged through the
// window's one chain: the download question comes first, Continue brings the
// file to the device, Cancel leaves the device as it was; no staged copy
// stays behind either way.
TEST_F(PLMMainWindowVirtualTransfersTest, F5FromAConnectionOntoADeviceStagesTheDownloadFirst)
{
    struct Case {
        const char *name;
        const char *answer;
        bool arrives;
    };
    const Case cases[] = {
        {"download continued", "Continue", true},
        {"download declined", "Cancel", false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("remote%1.txt").arg(++round);
        tree.file(QStringLiteral("server/pub/") + name, "from the server");
        const QStringList before = stagedFolders(QStringLiteral("RemoteFiles"));
        makeWindow(PLMTestFakeRemote::url("/pub/"), deviceFolder());
        select(controller->leftPane(), name);
        EXPECT_TRUE(press(Qt::Key_F5));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 30s));
        EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Download temporary local file?"));
        answerAlert(QLatin1String(c.answer));
        const QString arrived = tree.path(QStringLiteral("device/") + name);
        if (c.arrives) {
            EXPECT_TRUE(PLMWaitFor([&] { return contents(arrived) == "from the server"; }, 30s));
            EXPECT_TRUE(PLMWaitFor(
                [&] { return controller->statusMessage() == QStringLiteral("Copied 1 item(s) to device"); }));
        } else {
            EXPECT_TRUE(PLMWaitFor([&] { return controller->statusTasks().activeCount() == 0; }));
            EXPECT_FALSE(QFile::exists(arrived));
        }
        EXPECT_TRUE(PLMWaitFor([&] { return stagedFolders(QStringLiteral("RemoteFiles")) == before; }));
        EXPECT_EQ(tree.read(QStringLiteral("server/pub/") + name), "from the server");
        EXPECT_EQ(PLMVisibleAlert(), nullptr);
        controller.reset();
    }
}

// Ctrl+R on a picture of the device turns the staged copy and puts it back
// over the device file; a refused upload or a refused swap counts the item
// failed and leaves the device file byte for byte as it was, with none of
// the replace step's hidden files.
TEST_F(PLMMainWindowVirtualTransfersTest, CtrlROnADevicePictureWritesItBackOrLeavesIt)
{
    struct Case {
        const char *name;
        const char *failing; // a device call that fails once; none: all work
        int skip;            // its successful calls before the failure
        const char *title;
    };
    const Case cases[] = {
        {"written back", nullptr, 0, "Image task complete"},
        // The first open reads the picture for staging; the second writes.
        {"upload refused", "afc_file_open", 1, "Image task complete. 1 failed"},
        // Renames: the upload's own commit, the original aside, the swap.
        {"swap refused", "afc_rename_path", 2, "Image task complete. 1 failed"},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("device/picture%1.png").arg(++round);
        QImage picture(3, 2, QImage::Format_RGB32);
        picture.fill(Qt::red);
        picture.setPixelColor(0, 0, Qt::blue);
        ASSERT_TRUE(picture.save(tree.path(name)));
        const QByteArray before = tree.read(name);
        const QStringList staged = stagedDeviceFolders();
        makeWindow(deviceFolder(), localFolder("local"));
        select(controller->leftPane(), QFileInfo(name).fileName());
        if (c.failing != nullptr) {
            failDeviceCall(c.failing, c.skip);
        }
        QString finalTitle;
        QObject::connect(&PLMMainWindowImages::forWindow(*controller), &PLMMainWindowImages::batchFinished,
                         [&finalTitle](const QString &, const QString &title) { finalTitle = title; });
        EXPECT_TRUE(press(Qt::Key_R, Qt::ControlModifier));
        ASSERT_TRUE(PLMWaitFor([&] { return !finalTitle.isEmpty(); }, 30s));
        EXPECT_EQ(finalTitle, QLatin1String(c.title));
        if (c.failing == nullptr) {
            const QImage turned(tree.path(name));
            EXPECT_EQ(turned.size(), QSize(2, 3));
            // Clockwise: the top left corner goes to the top right.
            EXPECT_EQ(turned.pixelColor(1, 0), QColor(Qt::blue));
        } else {
            EXPECT_EQ(tree.read(name), before);
        }
        EXPECT_EQ(deviceLeftovers(tree.path("device")), QStringList());
        EXPECT_TRUE(PLMWaitFor([&] { return stagedDeviceFolders() == staged; }));
        controller.reset();
    }
}

// A second window showing the archive folder or the connection folder that
// F5 in the first changed lists it again: the folder-change notice reaches
// every pane of every window, not only the acting window's.
TEST_F(PLMMainWindowVirtualTransfersTest, PanesOfASecondWindowListArchiveAndConnectionChanges)
{
    const auto shows = [](PLMPane *pane, const QString &name) {
        const PLMItemList &items = pane->items();
        return std::any_of(items.begin(), items.end(), [&](const PLMItemRef &item) {
            return item->url.adjusted(QUrl::StripTrailingSlash).fileName() == name;
        });
    };
    struct Case {
        const char *name;
        QUrl destination;
        const char *file;
        std::function<bool()> arrived;
    };
    const QString archive = zip(QStringLiteral("shared.zip"), {{"notes.txt", "inside"}});
    const Case cases[] = {
        {"into a zip folder", zipFolder(archive), "added.txt",
         [&] { return zipMember(archive, QStringLiteral("added.txt")) == "local"; }},
        {"onto a connection", PLMTestFakeRemote::url("/pub/"), "uploaded.txt",
         [&] { return tree.read("server/pub/uploaded.txt") == "local"; }},
    };
    // Neither folder is empty, so that a listing can be waited for.
    tree.file("server/pub/there.txt", "there");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.file(QStringLiteral("local/") + QLatin1String(c.file), "local");
        auto second = std::make_unique<Controller>();
        second->setFrameAutosaveName(QString());
        second->leftPane()->goToURL(c.destination);
        // Set both panes: an unset one restores the last stored location,
        // which may be an earlier test's removed folder.
        second->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        second->showWindow();
        ASSERT_TRUE(PLMWaitFor(
            [&] {
                return second->leftPane()->currentURL() == c.destination && !second->leftPane()->isListingInProgress()
                    && !second->leftPane()->items().isEmpty();
            },
            30s));
        EXPECT_FALSE(shows(second->leftPane(), QLatin1String(c.file)));

        makeWindow(localFolder("local"), c.destination);
        select(controller->leftPane(), QLatin1String(c.file));
        EXPECT_TRUE(press(Qt::Key_F5));
        ASSERT_TRUE(PLMWaitFor(c.arrived, 30s));
        EXPECT_TRUE(PLMWaitFor([&] { return shows(controller->rightPane(), QLatin1String(c.file)); }, 30s));
        EXPECT_TRUE(PLMWaitFor([&] { return shows(second->leftPane(), QLatin1String(c.file)); }, 30s));
        EXPECT_EQ(PLMVisibleAlert(), nullptr)
            << (PLMVisibleAlert()
                    ? QString(PLMVisibleAlert()->text() + u' ' + PLMVisibleAlert()->informativeText()).toStdString()
                    : std::string());
        controller.reset();
        second.reset();
    }
}
