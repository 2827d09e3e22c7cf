// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDeviceProvider.h"

#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "providers/PLMDeviceMonitor.h"
#include "tests/providers/PLMDeviceFixtures.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Drives PLMDeviceProvider without hardware. Fixture kernel tables decide which devices are
// attached, and a fake library serves one test folder as the phone's contents, so transfers can be
// checked as plain files on both sides. The waiting helpers turn completions into return values,
// while the notices that providers post are gathered in `senders` and `removed`. Steps within a
// test build on the files and notices left by the steps before, so their order matters.
const QString kMTPRefusal = QStringLiteral("Pelmar does not browse Android phones and other MTP devices. Mount the "
                                           "device (for example with jmtpfs, or by opening it in the desktop's file "
                                           "manager) and open its folder.");
// Like the text above, compared in full with the provider's message, so a change of wording there
// has to be made here too.
const QString kCameraRefusal = QStringLiteral("Pelmar does not browse cameras over PTP. Mount the camera (for "
                                              "example with gphotofs, or by opening it in the desktop's file "
                                              "manager) and open its folder.");

// The build passes this folder in. It is the one place SetUp() lets the library be loaded from.
const QString fakeFolder = QStringLiteral(PLM_FAKE_DEVICE_DIR);
// The host of the phone from PLMFixtureIPhone(): "ios-" and its default serial, with a hyphen
// after the eighth character.
const QString phone = QStringLiteral("ios-00008030-001A2B3C4D5E6F70");

// `arrived` tells a completion with no URLs and no error from one that has not come yet.
struct URLListResult {
    bool arrived = false;
    QList<QUrl> urls;
    PLMOptionalError error;
};

// A provider over fixture kernel tables whose iOS devices all serve the
// "device" folder of a test tree through the stand-in library.
class PLMDeviceProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Searching only the given folder keeps a real library installed on the machine from being
        // loaded in place of the fake one.
        library = PLMIOSDeviceLoadLibrary({fakeFolder}, PLMLibrarySearch::GivenFoldersOnly);
        ASSERT_TRUE(library->isAvailable());
        files.folder(QStringLiteral("device")).folder(QStringLiteral("local"));
        // The fake library's controls are looked up by name in the loaded handle. The reset comes
        // before the provider is made, so the provider does not meet state or planted failures
        // that an earlier test may have left.
        auto reset = reinterpret_cast<void (*)(const char *)>(dlsym(library->handle, "plm_fake_reset"));
        reset(QFile::encodeName(files.path(QStringLiteral("device"))).constData());
        provider = makeProvider(library);
        // No sender is named, so notices of a second provider are heard as well, which the
        // hardware notice test needs. The sender is kept as a bare address for comparing and is
        // not used as an object.
        observer = PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMDevicesDidChangeNotification), nullptr,
            [this](const PLMNotification &notification) { senders << notification.object; });
        removals = PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMItemsDidRemoveNotification), nullptr, [this](const PLMNotification &notification) {
                // The URLs of several notices end up in one flat list, so its size counts removed
                // items and not notices.
                removed << notification.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>();
            });
    }
    void TearDown() override
    {
        // The order matters: the provider goes first, then the dispatch work is reset, and only
        // then are handles counted, since a provider still alive could rightly hold one open.
        provider.reset();
        EXPECT_TRUE(PLMDispatch::resetForTesting());
        // Any handle opened during the test and not released, on a failed or cancelled path as
        // much as on a good one, fails the test here.
        auto live = reinterpret_cast<int (*)()>(dlsym(library->handle, "plm_fake_live_handles"));
        EXPECT_EQ(live(), 0);
    }
    // Without watching, a provider made here looks at the tables when a test asks it to, so the
    // tests can count its notices exactly.
    std::unique_ptr<PLMDeviceProvider> makeProvider(PLMIOSDeviceLibraryRef withLibrary)
    {
        return std::make_unique<PLMDeviceProvider>(
            PLMDeviceProviderOptions{fixture.roots, std::move(withLibrary), PLMDeviceChangeWatching::None});
    }
    // Makes a later call of the named library function fail with error 8, the number that then
    // appears in messages as "(8)". `skip` is how many calls succeed first: with 1, the second
    // call fails.
    void fail(const char *function, int skip)
    {
        auto plant = reinterpret_cast<void (*)(const char *, int, int)>(dlsym(library->handle, "plm_fake_fail"));
        plant(function, skip, 8);
    }
    static QUrl on(const QString &host, const QString &path) { return PLMDeviceURL(host, path); }
    QString devicePath(const QString &name) const { return files.path(QStringLiteral("device/") + name); }
    // An empty name gives the folder itself with a slash at its end, which is how localNames() and
    // the download tests use it.
    QString localPath(const QString &name) const { return files.path(QStringLiteral("local/") + name); }
    // Hidden entries are included, so a leftover partial file whose name starts with a dot would
    // show up too.
    QStringList localNames() const
    {
        return QDir(localPath(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList deviceNames() const
    {
        return QDir(devicePath(QString()))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Starts an operation and blocks until its completion has come. The callback shares ownership
    // of the result, so a completion that arrives after the wait has given up still writes to live
    // memory.
    static URLListResult wait(const std::function<void(PLMURLListCompletion)> &start)
    {
        auto result = std::make_shared<URLListResult>();
        start([result](QList<QUrl> urls, PLMOptionalError error) {
            result->urls = std::move(urls);
            result->error = std::move(error);
            result->arrived = true;
        });
        // When the wait runs out, the failure is recorded here and the caller gets a result with
        // `arrived` false and no error.
        EXPECT_TRUE(PLMWaitFor([&] { return result->arrived; }));
        return *result;
    }
    // Lets the tests compare and print an optional error without reading through an empty one.
    static QString message(const PLMOptionalError &error)
    {
        return error ? error->localizedDescription() : QStringLiteral("no error");
    }

    PLMDeviceFixture fixture;
    PLMTestTree files;
    PLMIOSDeviceLibraryRef library;
    std::unique_ptr<PLMDeviceProvider> provider;
    // Holds one entry for each change notice, so its size is the number of notices so far.
    QList<const void *> senders;
    QList<QUrl> removed;
    // Both observers are declared after the lists their callbacks fill, and so are destroyed
    // before them.
    PLMNotificationObserver observer;
    PLMNotificationObserver removals;
};

} // namespace

// Follows one provider from no devices to two and back to none. The number of notices goes 0, 1,
// 1, 2, 3: it grows when the set of devices changed, not when they were merely looked at again.
TEST_F(PLMDeviceProviderTest, RootListsDevicesAndVolumesAndNoticesChanges)
{
    EXPECT_EQ(provider->displayNameForDeviceURL(PLMDeviceProvider::devicesRootURL()), QStringLiteral("Devices"));
    // Names come from the devices found last. Nothing has been looked up yet, so even a
    // well-formed phone URL has none.
    EXPECT_FALSE(provider->displayNameForDeviceURL(on(phone, QStringLiteral("/"))));
    EXPECT_FALSE(provider->displayNameForDeviceURL(QUrl::fromLocalFile(QStringLiteral("/tmp"))));

    PLMListingResult empty = PLMListAndWait(*provider, PLMDeviceProvider::devicesRootURL());
    // The listing fills an empty root with an information row. That row is for display only, so
    // the cached items checked below stay empty.
    ASSERT_EQ(empty.items.size(), 1);
    EXPECT_EQ(empty.items[0]->name, QStringLiteral("No devices found"));
    EXPECT_EQ(empty.items[0]->kind, PLMItemKindInfo);
    EXPECT_TRUE(provider->cachedConnectedDeviceResourceItems().isEmpty());
    // Finding nothing on the first look is not a change.
    EXPECT_TRUE(senders.isEmpty());

    fixture.add(PLMFixtureIPhone());
    fixture.add(PLMDeviceFixture::Disk{QStringLiteral("sdb"),
                                       QStringLiteral("8:16"),
                                       true,
                                       QStringLiteral("1"),
                                       QStringLiteral("100"),
                                       {{QStringLiteral("sdb1"), QStringLiteral("8:17")}}});
    fixture.setMounts({{"8:17", "/", "/media/u/STICK"}});
    PLMListingResult root = PLMListAndWait(*provider, PLMDeviceProvider::devicesRootURL());
    ASSERT_FALSE(root.error);
    EXPECT_EQ(root.names(), QStringList({"iPhone", "STICK"}));
    EXPECT_EQ(root.items[0]->url, QUrl(QStringLiteral("plm-device://ios-00008030-001A2B3C4D5E6F70/")));
    EXPECT_EQ(root.items[0]->localizedKind, QStringLiteral("iOS device detected over USB"));
    EXPECT_EQ(root.items[1]->url, QUrl::fromLocalFile(QStringLiteral("/media/u/STICK/")));
    EXPECT_EQ(root.items[1]->kind, PLMItemKindFolder);
    // Waited for, because the notice need not have been delivered by the time the listing
    // completes.
    EXPECT_TRUE(PLMWaitFor([&] { return senders.size() == 1; }));
    EXPECT_EQ(senders.value(0), provider.get());
    // The host decides, so a path inside the phone gets the phone's name as well.
    EXPECT_EQ(provider->displayNameForDeviceURL(on(phone, QStringLiteral("/DCIM"))), QStringLiteral("iPhone"));
    EXPECT_EQ(provider->cachedConnectedDeviceResourceItems().size(), 2);

    // The same devices again: no notice.
    PLMListAndWait(*provider, PLMDeviceProvider::devicesRootURL());
    bool refreshed = false;
    provider->refreshConnectedDeviceResourceItems([&](bool changed) {
        EXPECT_FALSE(changed);
        refreshed = true;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return refreshed; }));
    EXPECT_EQ(senders.size(), 1);

    // Unplugged: a refresh notices; one asked for meanwhile answers at once.
    fixture.unplugUSB(QStringLiteral("1-1"));
    // Optional, so that "not answered yet" differs from the answer false.
    std::optional<bool> first, second;
    provider->refreshConnectedDeviceResourceItems([&](bool changed) { first = changed; });
    provider->refreshConnectedDeviceResourceItems([&](bool changed) { second = changed; });
    ASSERT_TRUE(PLMWaitFor([&] { return first && second; }));
    EXPECT_TRUE(*first);
    // False although the phone is gone: the refresh that did the looking reports the change, and
    // the other does not report it again. That is why the number of notices grows by one, to 2,
    // and not by two.
    EXPECT_FALSE(*second);
    EXPECT_EQ(senders.size(), 2);
    EXPECT_FALSE(provider->displayNameForDeviceURL(on(phone, QStringLiteral("/"))));

    // The stick is unmounted and pulled.
    fixture.setMounts({});
    fixture.unplugDisk(QStringLiteral("sdb"));
    // Lowered again before it is reused, or the wait below would succeed at once on the value from
    // the earlier refresh.
    refreshed = false;
    provider->refreshConnectedDeviceResourceItems([&](bool changed) {
        EXPECT_TRUE(changed);
        refreshed = true;
    });
    ASSERT_TRUE(PLMWaitFor([&] { return refreshed; }));
    EXPECT_TRUE(provider->cachedConnectedDeviceResourceItems().isEmpty());
    EXPECT_EQ(senders.size(), 3);
}

// Checks which devices can be listed and which error the others give. A refusal has to be an error
// without items, not an empty folder.
TEST_F(PLMDeviceProviderTest, DeviceFoldersAndRefusals)
{
    fixture.add(PLMFixtureIPhone())
        .add({QStringLiteral("1-2"),
              QStringLiteral("18d1"),
              QStringLiteral("4ee1"),
              QStringLiteral("Pixel 7"),
              QStringLiteral("Google"),
              QStringLiteral("P7"),
              {QStringLiteral("MTP")},
              {QStringLiteral("ff")}})
        .add({QStringLiteral("1-3"),
              QStringLiteral("04a9"),
              QStringLiteral("32d2"),
              QStringLiteral("EOS R"),
              QStringLiteral("Canon"),
              QStringLiteral("C1"),
              {QString()},
              {QStringLiteral("06")}});
    files.folder(QStringLiteral("device/DCIM")).file(QStringLiteral("device/a.txt"), QByteArray("a"));
    PLMListingResult listing = PLMListAndWait(*provider, on(phone, QStringLiteral("/")));
    ASSERT_FALSE(listing.error) << message(listing.error).toStdString();
    // The device's top folder gets a ".." row too, ahead of its own items.
    EXPECT_EQ(listing.names(), QStringList({"..", "DCIM", "a.txt"}));

    PLMTestTree empty;
    // The empty folder is the only place searched, so the library is missing here on any machine,
    // even one that has it installed.
    const auto unavailable = PLMIOSDeviceLoadLibrary({empty.root()}, PLMLibrarySearch::GivenFoldersOnly);
    auto withoutLibrary = makeProvider(unavailable);
    // Code and text are both needed: the MTP and the camera refusal share one code and differ in
    // the text alone.
    struct Case {
        PLMDeviceProvider *provider;
        QUrl url;
        qint64 code;
        QString message;
    } cases[] = {
        {provider.get(), on(QStringLiteral("mtp-P7"), "/"), PLMDeviceErrorBrowsingNotEnabled, kMTPRefusal},
        {provider.get(), on(QStringLiteral("camera-C1"), "/DCIM"), PLMDeviceErrorBrowsingNotEnabled, kCameraRefusal},
        {provider.get(), on(QStringLiteral("usb-1"), "/"), PLMDeviceErrorNotFound, QStringLiteral("Device not found.")},
        // Not attached, but an iOS identifier is tried with its UDID.
        {provider.get(), on(QStringLiteral("ios-absent"), "/"), PLMIOSDeviceErrorConnect,
         QStringLiteral("Could not connect to iOS device (-3). Make sure it is unlocked and trusted.")},
        {withoutLibrary.get(), on(phone, "/"), PLMIOSDeviceErrorRuntimeUnavailable,
         QLatin1String(PLMIOSDeviceUnavailableText)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.url.toString().toStdString());
        PLMListingResult refused = PLMListAndWait(*test.provider, test.url);
        // The lines below read through the error, so the test has to stop here when there is none.
        ASSERT_TRUE(refused.error);
        EXPECT_TRUE(refused.items.isEmpty());
        EXPECT_TRUE(refused.error->is(PLMErrorDomain, test.code)) << message(refused.error).toStdString();
        EXPECT_EQ(refused.error->localizedDescription(), test.message);
    }
    // The call returns an error or nothing: a path on the phone has no local folder behind it,
    // while the Devices root raises no error.
    EXPECT_TRUE(provider->localURLForDeviceURL(on(phone, "/a.txt"))->is(PLMErrorDomain, PLMDeviceErrorNotMounted));
    EXPECT_FALSE(provider->localURLForDeviceURL(PLMDeviceProvider::devicesRootURL()));

    // Every operation on an MTP device is refused before anything moves.
    files.file(QStringLiteral("local/up.txt"), QByteArray("u"));
    // The sources are to be removed after the upload, so finding up.txt still there shows that the
    // refusal also kept the local file from being deleted.
    URLListResult upload = wait([&](PLMURLListCompletion done) {
        provider->uploadLocalFileURLs({QUrl::fromLocalFile(localPath(QStringLiteral("up.txt")))},
                                      on(QStringLiteral("mtp-P7"), "/"), PLMDeviceSources::Remove, {}, done);
    });
    EXPECT_EQ(message(upload.error), kMTPRefusal);
    EXPECT_TRUE(files.exists(QStringLiteral("local/up.txt")));
}

// Changes single items on the phone and then deletes several in one call. Each part uses what the
// one before left: the new folder receives empty.txt, and a.txt lives on as b.txt.
TEST_F(PLMDeviceProviderTest, CreateRenameDeleteAndReplace)
{
    fixture.add(PLMFixtureIPhone());
    files.file(QStringLiteral("device/a.txt"), QByteArray("a"))
        .file(QStringLiteral("device/D/in.txt"), QByteArray("i"));
    const QUrl root = on(phone, QStringLiteral("/"));
    EXPECT_FALSE(PLMWaitForError([&](PLMErrorCompletion done) { provider->createDirectoryNamed("New", root, done); }));
    EXPECT_FALSE(PLMWaitForError(
        [&](PLMErrorCompletion done) { provider->createFileNamed("empty.txt", on(phone, "/New"), done); }));
    EXPECT_FALSE(
        PLMWaitForError([&](PLMErrorCompletion done) { provider->renameURL(on(phone, "/a.txt"), "b.txt", done); }));
    // A name with a slash is refused as a name and not followed as a path, so b.txt has to be
    // where it was when the lines below read it.
    const PLMOptionalError badName
        = PLMWaitForError([&](PLMErrorCompletion done) { provider->renameURL(on(phone, "/b.txt"), "../x", done); });
    EXPECT_TRUE(badName && badName->is(PLMCocoaErrorDomain, 514));
    EXPECT_TRUE(files.exists(QStringLiteral("device/New/empty.txt")));
    EXPECT_EQ(files.read(QStringLiteral("device/b.txt")), QByteArray("a"));

    files.file(QStringLiteral("local/new.txt"), QByteArray("new"));
    EXPECT_FALSE(PLMWaitForError([&](PLMErrorCompletion done) {
        provider->replaceFileAtURL(on(phone, "/b.txt"), QUrl::fromLocalFile(localPath("new.txt")), done);
    }));
    // The file keeps its name and gets the new contents; replacing does not make a numbered copy.
    EXPECT_EQ(files.read(QStringLiteral("device/b.txt")), QByteArray("new"));

    // URLs without a host are left out; a device that is gone stops the
    // delete with 1800 after (or before) the other device's items.
    EXPECT_FALSE(PLMWaitForError(
        [&](PLMErrorCompletion done) { provider->deleteURLs({QUrl(QStringLiteral("plm-device:/x"))}, done); }));
    // A device row's URL is the device's root: never emptied by a delete.
    const PLMOptionalError wholeDevice = PLMWaitForError([&](PLMErrorCompletion done) {
        // The root is deliberately the second URL. b.txt has to survive, which holds only if the
        // whole list is checked before the first item is deleted.
        provider->deleteURLs({on(phone, "/b.txt"), on(phone, "/")}, done);
    });
    EXPECT_TRUE(wholeDevice && wholeDevice->is(PLMErrorDomain, PLMIOSDeviceErrorRootMove));
    EXPECT_TRUE(files.exists(QStringLiteral("device/b.txt")));
    const PLMOptionalError gone = PLMWaitForError([&](PLMErrorCompletion done) {
        // The unknown device stands between two items of the phone. /New has to go even though it
        // follows the failing URL, and the call still ends with the missing device's error.
        provider->deleteURLs({on(phone, "/D"), on("usb-1", "/x"), on(phone, "/New")}, done);
    });
    EXPECT_TRUE(gone && gone->is(PLMErrorDomain, PLMDeviceErrorNotFound));
    EXPECT_EQ(deviceNames(), QStringList({"b.txt"}));
    // The two items that were deleted are announced, in the order they were given. The refused
    // delete of b.txt and the root adds nothing.
    EXPECT_TRUE(PLMWaitFor([&] { return removed.size() == 2; }));
    EXPECT_EQ(removed, QList<QUrl>({on(phone, "/D"), on(phone, "/New")}));
}

TEST_F(PLMDeviceProviderTest, MoveCheckAndMove)
{
    fixture.add(PLMFixtureIPhone())
        .add({QStringLiteral("1-2"),
              QStringLiteral("18d1"),
              QStringLiteral("4ee1"),
              QStringLiteral("Pixel 7"),
              QStringLiteral("Google"),
              QStringLiteral("P7"),
              {QStringLiteral("MTP")},
              {QStringLiteral("ff")}});
    // Not attached to the fixture. The rows that use it still get the texts about staying on one
    // device, so the hosts are compared before a connection is looked for.
    const QString other = QStringLiteral("ios-ffff");
    // A `reason` without a value means that the move is allowed; otherwise the text is the one
    // expected for that row.
    struct Case {
        QList<QUrl> urls;
        QUrl destination;
        std::optional<QString> reason;
    } cases[] = {
        {{}, on(phone, "/D"), QStringLiteral("Select one or more device items.")},
        {{on(phone, "/a")},
         PLMDeviceProvider::devicesRootURL(),
         QStringLiteral("Open a folder on the same iOS device in the active pane.")},
        {{on(phone, "/a")},
         QUrl::fromLocalFile("/tmp"),
         QStringLiteral("Open a folder on the same iOS device in the active pane.")},
        {{on(other, "/a")},
         on(phone, "/D"),
         QStringLiteral("A device Move must stay on one device. Use Copy for transfers between devices.")},
        {{on(phone, "/a"), on(other, "/b")},
         on(phone, "/D"),
         QStringLiteral("A device Move must stay on one device. Move one device's items at a time.")},
        {{on(phone, "/")}, on(phone, "/D"), QStringLiteral("The device root cannot be moved.")},
        {{on(phone, "/a")}, on(phone, "/"), QStringLiteral("These items are already in the active device folder.")},
        {{on("usb-1", "/a")}, on("usb-1", "/D"), QStringLiteral("The device is no longer connected.")},
        {{on("mtp-P7", "/a")},
         on("mtp-P7", "/D"),
         QStringLiteral("Native Move is currently available for iOS AFC devices. Use Copy for this device.")},
        {{on(phone, "/a")}, on(phone, "/D"), std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.reason.value_or("can move").toStdString());
        // Judged from the URLs and the attached devices alone: neither /a nor /D exists on the
        // phone at this point, and the last row is still allowed.
        EXPECT_EQ(provider->nativeMoveUnavailableReason(test.urls, test.destination), test.reason);
    }

    // A refused move completes before it returns.
    bool refused = false;
    provider->moveURLs({}, on(phone, "/D"), [&](QList<QUrl> urls, PLMOptionalError error) {
        EXPECT_TRUE(urls.isEmpty());
        EXPECT_TRUE(error && error->is(PLMErrorDomain, PLMDeviceErrorMoveRefused));
        refused = true;
    });
    EXPECT_TRUE(refused);

    // The space has to survive the way from the URL to the path on the device and back into the
    // URL that is returned.
    files.file(QStringLiteral("device/a b.txt"), QByteArray("a")).folder(QStringLiteral("device/D"));
    URLListResult moved
        = wait([&](PLMURLListCompletion done) { provider->moveURLs({on(phone, "/a b.txt")}, on(phone, "/D"), done); });
    ASSERT_FALSE(moved.error) << message(moved.error).toStdString();
    // The URL returned names the item in its new place, not the source.
    EXPECT_EQ(moved.urls, QList<QUrl>({on(phone, "/D/a b.txt")}));
    EXPECT_EQ(files.read(QStringLiteral("device/D/a b.txt")), QByteArray("a"));
}

// Downloads to a local folder, first as copies and then as moves that fail or are cancelled at
// chosen points. Until the first deletion on the device a failure takes the new copies back; from
// then on they stay, since they may be the only ones left.
TEST_F(PLMDeviceProviderTest, DownloadsRollBackOnlyWhatTheyMade)
{
    fixture.add(PLMFixtureIPhone());
    // Both sides have a photo.jpg with different contents, so the download has to find a free name
    // and leave the local file alone.
    files.file(QStringLiteral("device/photo.jpg"), 200000)
        .file(QStringLiteral("device/b.txt"), QByteArray("b"))
        .file(QStringLiteral("device/DCIM/x.jpg"), QByteArray("x"))
        .file(QStringLiteral("local/photo.jpg"), QByteArray("mine"));
    const QUrl local = QUrl::fromLocalFile(localPath(QString()));

    URLListResult copied = wait([&](PLMURLListCompletion done) {
        provider->downloadURLs({on(phone, "/photo.jpg"), on(phone, "/DCIM")}, local, PLMDeviceSources::Keep, {}, done);
    });
    ASSERT_FALSE(copied.error) << message(copied.error).toStdString();
    // The URLs name what was really written: photo.jpg was taken, so the copy is "photo (1).jpg",
    // and the folder's URL ends with a slash.
    EXPECT_EQ(copied.urls,
              QList<QUrl>({QUrl::fromLocalFile(localPath("photo (1).jpg")),
                           QUrl::fromLocalFile(localPath("DCIM") + QLatin1Char('/'))}));
    EXPECT_EQ(files.read(QStringLiteral("local/photo (1).jpg")), files.read(QStringLiteral("device/photo.jpg")));
    EXPECT_EQ(files.read(QStringLiteral("local/photo.jpg")), QByteArray("mine"));

    // The second source fails: the first copy goes, nothing on the device is
    // touched, the files that were there stay.
    URLListResult failed = wait([&](PLMURLListCompletion done) {
        provider->downloadURLs({on(phone, "/b.txt"), on(phone, "/missing")}, local, PLMDeviceSources::Remove, {}, done);
    });
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(message(failed.error), QStringLiteral("Reading file info failed on iOS device (8)."));
    EXPECT_TRUE(failed.urls.isEmpty());
    // DCIM and "photo (1).jpg" are left from the download above. b.txt is missing because its
    // finished copy was taken back when the second source failed.
    EXPECT_EQ(localNames(), QStringList({"DCIM", "photo (1).jpg", "photo.jpg"}));
    EXPECT_TRUE(files.exists(QStringLiteral("device/b.txt")));

    // Cancelled once both copies exist, before the deletions begin.
    const QString bCopy = localPath(QStringLiteral("b.txt"));
    // The next line puts an x.jpg into the local folder, so the copy from the device will get this
    // name.
    const QString xCopy = localPath(QStringLiteral("x (1).jpg"));
    files.file(QStringLiteral("device/x.jpg"), QByteArray("x2")).file(QStringLiteral("local/x.jpg"), QByteArray("x"));
    URLListResult cancelled = wait([&](PLMURLListCompletion done) {
        // The callback looks at the disk instead of counting its calls, so the moment of
        // cancelling does not depend on how often the provider asks.
        provider->downloadURLs(
            {on(phone, "/b.txt"), on(phone, "/x.jpg")}, local, PLMDeviceSources::Remove,
            [=] { return QFile::exists(bCopy) && QFile::exists(xCopy); }, done);
    });
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error));
    EXPECT_EQ(message(cancelled.error), QStringLiteral("Device download cancelled."));
    EXPECT_FALSE(QFile::exists(bCopy));
    EXPECT_FALSE(QFile::exists(xCopy));
    EXPECT_TRUE(files.exists(QStringLiteral("device/b.txt")));
    EXPECT_TRUE(files.exists(QStringLiteral("device/x.jpg")));

    // Cancelled between the two deletions of a move: the copies stay.
    const QString bOnDevice = devicePath(QStringLiteral("b.txt"));
    URLListResult between = wait([&](PLMURLListCompletion done) {
        // The answer turns to true as soon as b.txt has left the device, which is after the first
        // deletion. Taking the copies back now would lose b.txt for good.
        provider->downloadURLs(
            {on(phone, "/b.txt"), on(phone, "/x.jpg")}, local, PLMDeviceSources::Remove,
            [=] { return !QFile::exists(bOnDevice); }, done);
    });
    EXPECT_EQ(message(between.error), QStringLiteral("Device move cancelled before source deletion completed."));
    EXPECT_TRUE(QFile::exists(bCopy));
    EXPECT_TRUE(QFile::exists(xCopy));
    EXPECT_FALSE(files.exists(QStringLiteral("device/b.txt")));
    EXPECT_TRUE(files.exists(QStringLiteral("device/x.jpg")));

    // A move off the device whose second deletion fails keeps both copies.
    files.file(QStringLiteral("device/c.txt"), QByteArray("c"));
    // One call is let through, which deletes c.txt, and the next one, for x.jpg, fails. The plain
    // removal function is made to fail as well, so that x.jpg cannot be deleted by that call
    // instead.
    fail("afc_remove_path_and_contents", 1);
    fail("afc_remove_path", 0);
    URLListResult deletion = wait([&](PLMURLListCompletion done) {
        provider->downloadURLs({on(phone, "/c.txt"), on(phone, "/x.jpg")}, local, PLMDeviceSources::Remove, {}, done);
    });
    EXPECT_EQ(message(deletion.error), QStringLiteral("Deleting failed on iOS device (8)."));
    EXPECT_TRUE(QFile::exists(localPath(QStringLiteral("c.txt"))));
    // x.jpg and "x (1).jpg" are both left from the steps before, so this copy gets the number 2.
    EXPECT_TRUE(QFile::exists(localPath(QStringLiteral("x (2).jpg"))));
    EXPECT_FALSE(files.exists(QStringLiteral("device/c.txt")));
    EXPECT_TRUE(files.exists(QStringLiteral("device/x.jpg")));
}

TEST_F(PLMDeviceProviderTest, DownloadsIntoTheFolderItsNameBytesName)
{
    // "caf\xe9" is not UTF-8; as text it reads as its look-alike beside it,
    // which already holds a photo.jpg of its own.
    fixture.add(PLMFixtureIPhone());
    files.file(QStringLiteral("device/photo.jpg"), QByteArray("photo"))
        .file(QStringLiteral("device/DCIM/x.jpg"), QByteArray("x"))
        .file(QStringLiteral("local/caf\uFFFD/photo.jpg"), QByteArray("mine"));
    // Built from bytes, since a QString cannot carry the lone byte. cleanPath() drops the slash at
    // the end of the folder's path, so only one stands before the name.
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(localPath(QString()))) + "/caf\xe9";
    ASSERT_EQ(PLMMakeFolder(folder, 0755), 0);

    URLListResult copied = wait([&](PLMURLListCompletion done) {
        provider->downloadURLs({on(phone, "/photo.jpg"), on(phone, "/DCIM")},
                               PLMFileURLFromBytes(folder, PLMLocalURLKind::Folder), PLMDeviceSources::Keep, {}, done);
    });
    ASSERT_FALSE(copied.error) << message(copied.error).toStdString();
    // The copy keeps the plain name photo.jpg. A "photo (1).jpg" would mean that the free name had
    // been looked for in the look-alike folder, where that name is taken.
    EXPECT_EQ(copied.urls,
              QList<QUrl>({PLMFileURLFromBytes(folder + "/photo.jpg"),
                           PLMFileURLFromBytes(folder + "/DCIM", PLMLocalURLKind::Folder)}));
    EXPECT_EQ(PLMReadFileBytes(folder + "/photo.jpg"), QByteArray("photo"));
    EXPECT_EQ(PLMReadFileBytes(folder + "/DCIM/x.jpg"), QByteArray("x"));
    // The look-alike folder still has its one file, so no part of the download landed there, the
    // DCIM folder included.
    EXPECT_EQ(QDir(localPath(QStringLiteral("caf\uFFFD")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"photo.jpg"}));
    EXPECT_EQ(files.read(QStringLiteral("local/caf\uFFFD/photo.jpg")), QByteArray("mine"));
}

// Uploads the same two sources three times: as copies, cancelled on the way, and as a move. The
// sources have to be complete until the last step.
TEST_F(PLMDeviceProviderTest, UploadsAndMovesOntoTheDevice)
{
    fixture.add(PLMFixtureIPhone());
    // The x.jpg already on the device differs from the local one, which shows below whether it is
    // replaced or kept.
    files.folder(QStringLiteral("device/Up"))
        .file(QStringLiteral("local/x.jpg"), 300000)
        .file(QStringLiteral("local/Photos/p.jpg"), QByteArray("p"))
        .file(QStringLiteral("device/Up/x.jpg"), QByteArray("old"));
    const QList<QUrl> sources = {QUrl::fromLocalFile(localPath(QStringLiteral("x.jpg"))),
                                 QUrl::fromLocalFile(localPath(QStringLiteral("Photos")) + QLatin1Char('/'))};
    URLListResult uploaded = wait([&](PLMURLListCompletion done) {
        provider->uploadLocalFileURLs(sources, on(phone, "/Up"), PLMDeviceSources::Keep, {}, done);
    });
    ASSERT_FALSE(uploaded.error) << message(uploaded.error).toStdString();
    // Unlike a download, an upload replaces a file of the same name, so x.jpg gets no number. The
    // URL of a folder on the device has no slash at its end.
    EXPECT_EQ(uploaded.urls, QList<QUrl>({on(phone, "/Up/x.jpg"), on(phone, "/Up/Photos")}));
    EXPECT_EQ(files.read(QStringLiteral("device/Up/x.jpg")), files.read(QStringLiteral("local/x.jpg")));
    EXPECT_EQ(files.read(QStringLiteral("device/Up/Photos/p.jpg")), QByteArray("p"));
    // The upload went into /Up, so anything else at the top of the device would be something it
    // left behind.
    EXPECT_EQ(deviceNames(), QStringList({"Up"}));

    // The first question is answered with no and later ones with yes, so the upload gets under way
    // before it is cancelled. The local files were to be removed and must still be there.
    int asked = 0;
    URLListResult cancelled = wait([&](PLMURLListCompletion done) {
        provider->uploadLocalFileURLs(
            sources, on(phone, "/"), PLMDeviceSources::Remove, [&asked] { return ++asked > 1; }, done);
    });
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error));
    EXPECT_EQ(localNames(), QStringList({"Photos", "x.jpg"}));

    URLListResult moved = wait([&](PLMURLListCompletion done) {
        provider->uploadLocalFileURLs(sources, on(phone, "/"), PLMDeviceSources::Remove, {}, done);
    });
    ASSERT_FALSE(moved.error) << message(moved.error).toStdString();
    EXPECT_TRUE(localNames().isEmpty());
    EXPECT_EQ(files.read(QStringLiteral("device/Photos/p.jpg")), QByteArray("p"));
    // Only the move announces removed items. Had the copy or the cancelled upload done so as well,
    // the list would not match the two sources.
    EXPECT_TRUE(PLMWaitFor([&] { return removed.size() == 2; }));
    EXPECT_EQ(removed, sources);
}

// Two providers share the same tables and library and differ in whether they watch for changes.
// Just the watching one may react to the hardware notice.
TEST_F(PLMDeviceProviderTest, HardwareNoticesRefreshWatchingProviders)
{
    // Local to the test, so it is destroyed before TearDown() counts the handles still open.
    auto watching = std::make_unique<PLMDeviceProvider>(
        PLMDeviceProviderOptions{fixture.roots, library, PLMDeviceChangeWatching::System});
    // The table is changed before the notice is posted, because the notice carries no device and
    // only makes the provider look again. It is posted by hand, as the kernel sends no event for a
    // test folder.
    fixture.add(PLMFixtureIPhone());
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMDeviceHardwareDidChangeNotification));
    ASSERT_TRUE(PLMWaitFor([&] { return senders.contains(watching.get()); }));
    EXPECT_EQ(watching->cachedConnectedDeviceResourceItems().size(), 1);
    // The provider that does not watch stays as it was.
    EXPECT_FALSE(senders.contains(provider.get()));
    // The phone is already in the shared table, but this provider has not been asked to look, so
    // its cache is still empty.
    EXPECT_TRUE(provider->cachedConnectedDeviceResourceItems().isEmpty());
}
