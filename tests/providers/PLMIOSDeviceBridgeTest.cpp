// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMIOSDeviceBridge.h"

#include "core/PLMErrors.h"
#include "platform/PLMTemporaryJournal.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString fakeFolder = QStringLiteral(PLM_FAKE_DEVICE_DIR);
const QString fakeNoRemoveAllFolder = QStringLiteral(PLM_FAKE_DEVICE_NO_REMOVE_ALL_DIR);
const QString fakeNoCloseFolder = QStringLiteral(PLM_FAKE_DEVICE_NO_CLOSE_DIR);
// This is "ios-" followed by the udid that useLibrary connects with, so the two must change
// together.
const QString host = QStringLiteral("ios-00008030-001A2B3C4D5E6F70");

template<typename F>
F fakeFunction(const PLMIOSDeviceLibraryRef &library, const char *name)
{
    auto function = reinterpret_cast<F>(dlsym(library->handle, name));
    EXPECT_NE(function, nullptr) << name;
    return function;
}

QUrl deviceURL(const QString &path)
{
    return PLMIOSDeviceURLForHostPath(host, path);
}

// A device whose file service serves `device` of a test tree, reached through
// one of the stand-in libraries loaded by the real search.
class PLMIOSDeviceBridgeTest : public ::testing::Test
{
protected:
    // The order matters: the library must be loaded before its reset function can be found, and
    // the root folder must be set before the bridge uses the file service. The reset also clears
    // failures and log lines left in a library that is still loaded.
    void useLibrary(const QString &folder)
    {
        // GivenFoldersOnly keeps an installed libimobiledevice out of the search, so the test
        // cannot reach a real device.
        library = PLMIOSDeviceLoadLibrary({folder}, PLMLibrarySearch::GivenFoldersOnly);
        ASSERT_TRUE(library->isAvailable()) << library->statusMessage.toStdString();
        device.folder(QStringLiteral("device"));
        local.folder(QStringLiteral("local"));
        fakeFunction<void (*)(const char *)>(library, "plm_fake_reset")(
            QFile::encodeName(device.path(QStringLiteral("device"))).constData());
        auto connected = PLMIOSDeviceBridge::connect(QStringLiteral("00008030-001A2B3C4D5E6F70"), library);
        ASSERT_TRUE(connected.ok()) << connected.error().localizedDescription().toStdString();
        bridge = std::move(connected).value();
    }
    void SetUp() override { useLibrary(fakeFolder); }
    void TearDown() override
    {
        // The bridge has to go first, since it holds a device and a client while it lives. After
        // that, a count of zero shows that devices, clients and files were all given back, also on
        // the failure paths a test took.
        bridge.reset();
        // SetUp may have stopped before a library was loaded, and TearDown still runs then.
        if (library && library->isAvailable()) {
            EXPECT_EQ(fakeFunction<int (*)()>(library, "plm_fake_live_handles")(), 0);
        }
    }
    // The next `skip` calls of the function pass and the one after gives `status`, once. The
    // default 8 is the number the expected messages show in brackets.
    void fail(const char *function, int skip, int status = 8)
    {
        fakeFunction<void (*)(const char *, int, int)>(library, "plm_fake_fail")(function, skip, status);
    }
    QString callLog() const { return QString::fromUtf8(fakeFunction<const char *(*)()>(library, "plm_fake_log")()); }
    // Reads the disk directly rather than through the bridge, hidden names included, so a leftover
    // partial or backup file shows up in the comparison.
    QStringList deviceNames(const QString &folder = QString()) const
    {
        return QDir(device.path(QStringLiteral("device")) + folder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QString localPath(const QString &name) const { return local.path(QStringLiteral("local/") + name); }
    QByteArray localBytes(const QString &name) const { return QFile::encodeName(localPath(name)); }

    PLMTestTree device;
    PLMTestTree local;
    PLMIOSDeviceLibraryRef library;
    // Declared after the library, so it is destroyed before it and can still call into the library
    // while it closes.
    std::unique_ptr<PLMIOSDeviceBridge> bridge;
};

} // namespace

TEST(PLMIOSDeviceLibraryTest, DebianLibraryResolvesEverySymbolWeLookUp)
{
    // Needs libimobiledevice installed on the machine, because no folder is given and the system
    // search is allowed. No device is needed, as the test looks up symbols without connecting.
    const PLMIOSDeviceLibraryRef library = PLMIOSDeviceLoadLibrary({}, PLMLibrarySearch::AlsoSystem);
    ASSERT_TRUE(library->isAvailable()) << library->statusMessage.toStdString();
    EXPECT_EQ(library->statusMessage, QLatin1String(PLMIOSDeviceAvailableText));
    for (const PLMIOSDeviceSymbol &symbol : PLMIOSDeviceSymbols())
        EXPECT_NE(dlsym(library->handle, symbol.name), nullptr) << symbol.name;
    // Checked apart from isAvailable because a library without this function still counts as
    // available, as the next test shows.
    EXPECT_NE(library->entry.afcRemovePathAndContents, nullptr);
}

TEST(PLMIOSDeviceLibraryTest, StatusTextsOfTheSearch)
{
    PLMTestTree tree;
    // The name fits the search but the content is not a shared object, so the candidate is found
    // and then fails to load.
    tree.file(QStringLiteral("broken/libimobiledevice-1.0.so.6"), QByteArray("not a library"));
    tree.folder(QStringLiteral("empty"));
    const QString noClose = fakeNoCloseFolder + QStringLiteral("/libimobiledevice-1.0.so.6");
    const QString unavailable = QString::fromLatin1(PLMIOSDeviceUnavailableText);
    // Folders without a candidate give the plain text, while a candidate that was refused adds its
    // path and the reason. The fifth row puts a refused library before a good one: the search must
    // go on and end as available. The last row shows that a missing afc_remove_path_and_contents
    // does not refuse a library.
    struct Case {
        QStringList folders;
        bool available;
        QString status; // a prefix for the loader's own text
    } cases[] = {
        {{tree.path(QStringLiteral("empty"))}, false, unavailable},
        {{QStringLiteral("/nonexistent-folder")}, false, unavailable},
        {{fakeNoCloseFolder}, false, unavailable + " Last attempt: " + noClose + " missing symbols: afc_file_close"},
        {{tree.path(QStringLiteral("broken"))},
         false,
         unavailable + " Last attempt: " + tree.path(QStringLiteral("broken/libimobiledevice-1.0.so.6")) + ": "},
        {{fakeNoCloseFolder, fakeNoRemoveAllFolder}, true, QString::fromLatin1(PLMIOSDeviceAvailableText)},
        {{fakeNoRemoveAllFolder}, true, QString::fromLatin1(PLMIOSDeviceAvailableText)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.folders.join(QLatin1Char(',')).toStdString());
        const PLMIOSDeviceLibraryRef library
            = PLMIOSDeviceLoadLibrary(test.folders, PLMLibrarySearch::GivenFoldersOnly);
        EXPECT_EQ(library->isAvailable(), test.available);
        EXPECT_TRUE(library->statusMessage.startsWith(test.status)) << library->statusMessage.toStdString();
        if (!test.available) {
            // A refused library must not leave a handle behind. Connecting through it then fails
            // before any lookup, with the search's status as the error text, so the user reads the
            // same reason in both places.
            EXPECT_EQ(library->handle, nullptr);
            auto bridge = PLMIOSDeviceBridge::connect(QStringLiteral("udid"), library);
            ASSERT_FALSE(bridge.ok());
            EXPECT_TRUE(bridge.error().is(PLMErrorDomain, PLMIOSDeviceErrorRuntimeUnavailable));
            EXPECT_EQ(bridge.error().localizedDescription(), library->statusMessage);
        }
    }
}

TEST(PLMIOSDeviceLibraryTest, CandidatesAreFoundByPatternInNameOrder)
{
    PLMTestTree tree;
    // Empty files will do, since this function matches names and loads nothing. They are created
    // out of order to show the sorting, and libplist fits neither pattern.
    tree.file(QStringLiteral("libimobiledevice.so"), QByteArray())
        .file(QStringLiteral("libimobiledevice-1.0.so.6"), QByteArray())
        .file(QStringLiteral("libimobiledevice-1.0.so"), QByteArray())
        .file(QStringLiteral("libplist-2.0.so.3"), QByteArray());
    const QStringList found = PLMIOSDeviceLibraryPathsInDirectory(
        tree.root(), {QStringLiteral("libimobiledevice-1.0.so*"), QStringLiteral("libimobiledevice.so")});
    // In name order "-" comes before ".", so the versioned names precede libimobiledevice.so, and
    // the shorter of two names with the same beginning comes first.
    EXPECT_EQ(found,
              QStringList({tree.path(QStringLiteral("libimobiledevice-1.0.so")),
                           tree.path(QStringLiteral("libimobiledevice-1.0.so.6")),
                           tree.path(QStringLiteral("libimobiledevice.so"))}));
}

TEST(PLMIOSDeviceLibraryTest, PathsAndDates)
{
    // A URL without a path stands for the root of the file service.
    EXPECT_EQ(PLMIOSDeviceAFCPathForURL(QUrl(QStringLiteral("plm-device://ios-1"))), QStringLiteral("/"));
    // The percent code is decoded and the slashes at the end are dropped, because the device
    // expects a plain path.
    EXPECT_EQ(PLMIOSDeviceAFCPathForURL(QUrl(QStringLiteral("plm-device://ios-1/DCIM/a%20b//"))),
              QStringLiteral("/DCIM/a b"));
    // The way back adds the missing leading slash and encodes the space.
    EXPECT_EQ(PLMIOSDeviceURLForHostPath(QStringLiteral("ios-1"), QStringLiteral("a b")).toString(QUrl::FullyEncoded),
              QStringLiteral("plm-device://ios-1/a%20b"));
    // Joining to the root must not double the slash, and the parent of a top-level name is "/"
    // rather than an empty string.
    EXPECT_EQ(PLMIOSDeviceJoinPath(QStringLiteral("/"), QStringLiteral("x")), QStringLiteral("/x"));
    EXPECT_EQ(PLMIOSDeviceParentPath(QStringLiteral("/x")), QStringLiteral("/"));
    const QDateTime seconds = PLMIOSDeviceDateFromString(QStringLiteral("1700000000"));
    EXPECT_EQ(seconds.toSecsSinceEpoch(), 1700000000);
    // The same moment in nanoseconds: 1700000000000000000 divided by 1000000000 is 1700000000, so
    // both spellings must give equal dates.
    EXPECT_EQ(PLMIOSDeviceDateFromString(QStringLiteral("1700000000000000000")), seconds);
    // Zero and an empty text both mean that no date is known, not the start of 1970.
    EXPECT_FALSE(PLMIOSDeviceDateFromString(QStringLiteral("0")).isValid());
    EXPECT_FALSE(PLMIOSDeviceDateFromString(QString()).isValid());
    EXPECT_TRUE(PLMIOSDeviceInfoIsDirectory({{QStringLiteral("st_ifmt"), QStringLiteral("S_IFDIR")}}));
    // 40000 is the directory type in octal, as in st_mode, so the type is accepted as a number as
    // well as a name.
    EXPECT_TRUE(PLMIOSDeviceInfoIsDirectory({{QStringLiteral("st_ifmt"), QStringLiteral("40000")}}));
    EXPECT_FALSE(PLMIOSDeviceInfoIsDirectory({{QStringLiteral("st_ifmt"), QStringLiteral("S_IFREG")}}));
}

TEST_F(PLMIOSDeviceBridgeTest, ConnectionFailuresHoldNoHandles)
{
    // "absent" fails in idevice_new, before anything is held. "locked" fails one step later, when
    // a device exists already and must be freed.
    struct Case {
        const char *udid;
        qint64 code;
        const char *message;
    } cases[] = {
        {"absent", PLMIOSDeviceErrorConnect,
         "Could not connect to iOS device (-3). Make sure it is unlocked and trusted."},
        {"locked", PLMIOSDeviceErrorFileService,
         "Could not start iOS file service (-4). Unlock the device and confirm Trust if prompted."},
    };
    for (const Case &test : cases) {
        // Uses the fixture's library, so a handle lost here would still be counted in TearDown
        // after the fixture's own bridge is gone.
        auto connected = PLMIOSDeviceBridge::connect(QString::fromLatin1(test.udid), library);
        ASSERT_FALSE(connected.ok());
        EXPECT_TRUE(connected.error().is(PLMErrorDomain, test.code));
        EXPECT_EQ(connected.error().localizedDescription(), QLatin1String(test.message));
    }
}

TEST_F(PLMIOSDeviceBridgeTest, ListsFoldersFirstWithParentEntry)
{
    // The files are made in reverse order, so the sorted result cannot come from the order of
    // creation.
    device.folder(QStringLiteral("device/DCIM/100APPLE"))
        .file(QStringLiteral("device/b.txt"), QByteArray("12345"))
        .file(QStringLiteral("device/a.txt"), QByteArray("1"))
        .file(QStringLiteral("device/.hidden"), QByteArray());
    auto root = bridge->list(deviceURL(QStringLiteral("/")), PLMHiddenItems::Skip);
    ASSERT_TRUE(root.ok());
    QStringList names;
    for (const PLMItemRef &item : *root)
        names << item->name;
    EXPECT_EQ(names, QStringList({"..", "DCIM", "a.txt", "b.txt"}));
    // Above the root of a device lies the list of devices, so the parent entry leaves the device's
    // own host.
    EXPECT_EQ(root->at(0)->url, QUrl(QStringLiteral("plm-device://devices/")));
    EXPECT_EQ(root->at(0)->localizedKind, QStringLiteral("devices"));
    EXPECT_EQ(root->at(1)->kind, PLMItemKindFolder);
    EXPECT_EQ(root->at(1)->localizedKind, QStringLiteral("iOS folder"));
    EXPECT_EQ(root->at(3)->size, 5u);
    EXPECT_EQ(root->at(3)->url, deviceURL(QStringLiteral("/b.txt")));
    EXPECT_TRUE(root->at(3)->modifiedDate.isValid());

    auto shown = bridge->list(deviceURL(QStringLiteral("/")), PLMHiddenItems::Show);
    ASSERT_TRUE(shown.ok());
    // The fifth item is .hidden. It sorts among the files by name, after DCIM and before a.txt,
    // which puts it at index 2.
    ASSERT_EQ(shown->size(), 5);
    EXPECT_EQ(shown->at(2)->name, QStringLiteral(".hidden"));
    EXPECT_TRUE(shown->at(2)->hidden);

    auto dcim = bridge->list(deviceURL(QStringLiteral("/DCIM")), PLMHiddenItems::Skip);
    ASSERT_TRUE(dcim.ok());
    // Inside a folder the parent entry stays on the device and names an ordinary folder.
    EXPECT_EQ(dcim->at(0)->url, deviceURL(QStringLiteral("/")));
    EXPECT_EQ(dcim->at(0)->localizedKind, QStringLiteral("folder"));

    // With skip 0 the very next directory read fails, and the status must appear in the message.
    fail("afc_read_directory", 0);
    auto failed = bridge->list(deviceURL(QStringLiteral("/")), PLMHiddenItems::Skip);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), QStringLiteral("Reading directory failed on iOS device (8)."));
}

TEST_F(PLMIOSDeviceBridgeTest, DownloadsUnderFreeNamesAndLeavesNothingOnFailure)
{
    device.file(QStringLiteral("device/a.txt"), 300000)
        .file(QStringLiteral("device/DCIM/x.jpg"), QByteArray("x"))
        .file(QStringLiteral("device/DCIM/sub/y.jpg"), QByteArray("y"));
    // Both a.txt and a (1).txt are taken, so the first free name is a (2).txt. For the folder just
    // DCIM is taken, which leads to DCIM (1).
    local.file(QStringLiteral("local/a.txt"), QByteArray("old")).file(QStringLiteral("local/a (1).txt"), QByteArray());
    local.folder(QStringLiteral("local/DCIM"));

    auto file = bridge->downloadURL(deviceURL(QStringLiteral("/a.txt")), localBytes(QString()), {});
    ASSERT_TRUE(file.ok()) << file.error().localizedDescription().toStdString();
    EXPECT_EQ(*file, localBytes(QStringLiteral("a (2).txt")));
    EXPECT_EQ(local.read(QStringLiteral("local/a (2).txt")), device.read(QStringLiteral("device/a.txt")));
    // The file that had the name first keeps its content.
    EXPECT_EQ(local.read(QStringLiteral("local/a.txt")), QByteArray("old"));

    auto folder = bridge->downloadURL(deviceURL(QStringLiteral("/DCIM")), localBytes(QString()), {});
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, localBytes(QStringLiteral("DCIM (1)")));
    EXPECT_EQ(local.read(QStringLiteral("local/DCIM (1)/sub/y.jpg")), QByteArray("y"));

    // A cancel seen midway, and a read that fails, leave no local item.
    int asked = 0;
    // The first four questions are answered with false and the fifth with true, so the cancel does
    // not come at the very start.
    auto cancelled = bridge->downloadURL(deviceURL(QStringLiteral("/DCIM")), localBytes(QString()),
                                         [&asked] { return ++asked > 4; });
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error()));
    EXPECT_EQ(cancelled.error().localizedDescription(), QStringLiteral("Device download cancelled."));
    // The first read succeeds and the second gives 8, so part of the file has already arrived when
    // the download stops.
    fail("afc_file_read", 1);
    auto failed = bridge->downloadURL(deviceURL(QStringLiteral("/a.txt")), localBytes(QString()), {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), QStringLiteral("Downloading file failed on iOS device (8)."));
    // These are the two given files, the given folder and the two successful downloads. Hidden
    // names are listed too, so a forgotten temporary file would break the comparison.
    EXPECT_EQ(QDir(localPath(QString())).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({"DCIM", "DCIM (1)", "a (1).txt", "a (2).txt", "a.txt"}));

    // A name that is not a single component never reaches a local path.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("")}) {
        // downloadPath takes the local name apart from the device path, so a bad name can be
        // paired with a source that does exist.
        auto refused = bridge->downloadPath(QStringLiteral("/a.txt"), name, localBytes(QString()), {});
        ASSERT_FALSE(refused.ok());
        EXPECT_TRUE(refused.error().is(PLMCocoaErrorDomain, PLMFileWriteInvalidFileNameError));
    }
}

// A run killed in the middle of a download leaves a hidden half file that
// the next start removes.
TEST_F(PLMIOSDeviceBridgeTest, ADownloadKilledPartWayIsSweptAtTheNextStart)
{
    // Large enough to need several reads, which gives the callback a chance to end the process
    // between them.
    device.file(QStringLiteral("device/a.txt"), 300000);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int asked = 0;
        (void)bridge->downloadURL(deviceURL(QStringLiteral("/a.txt")), localBytes(QString()), [&asked] {
            // The third question ends the process. SIGKILL cannot be caught, so no destructor or
            // handler in the child gets to remove the file.
            if (++asked > 2) {
                ::kill(::getpid(), SIGKILL);
            }
            return false;
        });
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that got through the download would leave by _exit(3), which is no signal, and the
    // test would then prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the download ended before it was killed";
    const QDir folder(localPath(QString()));
    const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    ASSERT_EQ(folder.entryList(all).size(), 1) << "the half file is there";

    // Runs after waitpid, so the process that made the half file is gone by now. The lower bound
    // tolerates further entries in the journal; the empty folder below is the real proof.
    EXPECT_GE(PLMTemporaryJournal::sweep(), 1);
    EXPECT_TRUE(folder.entryList(all).isEmpty()) << qPrintable(folder.entryList(all).join(u' '));
}

TEST_F(PLMIOSDeviceBridgeTest, StagedUploadProtectsTheExistingFile)
{
    local.file(QStringLiteral("local/x.jpg"), 400000).file(QStringLiteral("local/Photos/p.jpg"), QByteArray("p"));
    device.file(QStringLiteral("device/x.jpg"), QByteArray("old")).folder(QStringLiteral("device/Photos"));
    // At most 70000 bytes go through per write, so the 400000 byte file takes at least six, and
    // the bridge must carry on from the count it gets back. The limit stays set for the rest of
    // this test.
    fakeFunction<void (*)(uint32_t)>(library, "plm_fake_set_write_limit")(70000);

    auto uploaded = bridge->uploadFileURL(localPath(QStringLiteral("x.jpg")), deviceURL(QStringLiteral("/")), {});
    ASSERT_TRUE(uploaded.ok()) << uploaded.error().localizedDescription().toStdString();
    EXPECT_EQ(device.read(QStringLiteral("device/x.jpg")), local.read(QStringLiteral("local/x.jpg")));
    // The log shows the order that protects the old file: it is moved aside as a backup first, and
    // then the finished partial file takes its name.
    const QStringList renames = callLog().split(QLatin1Char('\n')).filter(QStringLiteral("rename"));
    ASSERT_EQ(renames.size(), 2);
    EXPECT_TRUE(renames[0].startsWith(QStringLiteral("rename /x.jpg /.plm-upload-backup-")));
    EXPECT_TRUE(renames[1].startsWith(QStringLiteral("rename /.plm-upload-")));
    EXPECT_TRUE(renames[1].endsWith(QStringLiteral(".partial /x.jpg")));
    // Neither the backup nor the partial file may remain after a success.
    EXPECT_EQ(deviceNames(), QStringList({"Photos", "x.jpg"}));

    // Folders merge into an existing device folder. A local name that is not
    // UTF-8 is read by its bytes and arrives under the name it shows.
    const QByteArray odd = QFile::encodeName(local.path(QStringLiteral("local/Photos"))) + "/q\xff.jpg";
    // Created with the raw bytes through open, because a byte such as 0xFF does not survive the
    // way through a QString.
    const int oddFd = ::open(odd.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(oddFd, 0);
    ASSERT_EQ(::write(oddFd, "q", 1), 1);
    ::close(oddFd);
    ASSERT_TRUE(bridge->uploadFileURL(localPath(QStringLiteral("Photos")), deviceURL(QStringLiteral("/")), {}).ok());
    EXPECT_EQ(device.read(QStringLiteral("device/Photos/p.jpg")), QByteArray("p"));
    // The byte that is not valid UTF-8 shows as U+FFFD, and that is the name the device gets.
    EXPECT_EQ(device.read(QStringLiteral("device/Photos/q\uFFFD.jpg")), QByteArray("q"));
    ::unlink(odd.constData());

    // An upload over an existing file renames twice, first the backup and then the commit, so skip
    // 0 hits the backup and skip 1 the commit. With skip 2 the third write fails, when a part of
    // the file is already on the device.
    struct Case {
        const char *what;
        const char *failing;
        int skip;
        QString upload;
        QString message;
    } cases[] = {
        {"commit fails", "afc_rename_path", 1, QStringLiteral("x.jpg"),
         QStringLiteral("Committing the device upload failed on iOS device (8).")},
        {"backup fails", "afc_rename_path", 0, QStringLiteral("x.jpg"),
         QStringLiteral("Protecting the existing device file failed on iOS device (8).")},
        {"write fails", "afc_file_write", 2, QStringLiteral("x.jpg"),
         QStringLiteral("Uploading file failed on iOS device (8).")},
    };
    // The successful upload above replaced the content, so the old one is put back. Each failing
    // case must leave it unchanged, which also prepares the next case.
    device.file(QStringLiteral("device/x.jpg"), QByteArray("old"));
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // The failure is used up by the one call it hits. When the commit fails, the rename that
        // brings the backup home can therefore succeed.
        fail(test.failing, test.skip);
        auto failed = bridge->uploadFileURL(localPath(test.upload), deviceURL(QStringLiteral("/")), {});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error().localizedDescription(), test.message);
        EXPECT_EQ(device.read(QStringLiteral("device/x.jpg")), QByteArray("old"));
        EXPECT_EQ(deviceNames(), QStringList({"Photos", "x.jpg"}));
    }

    int asked = 0;
    // Cancelled at the fourth question. The old file and the folder listing must look just as they
    // do after a failed call.
    auto cancelled = bridge->uploadFileURL(localPath(QStringLiteral("x.jpg")), deviceURL(QStringLiteral("/")),
                                           [&asked] { return ++asked > 3; });
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.optionalError()));
    EXPECT_EQ(device.read(QStringLiteral("device/x.jpg")), QByteArray("old"));
    EXPECT_EQ(deviceNames(), QStringList({"Photos", "x.jpg"}));

    // A file onto a folder's name, and a folder onto a file's name.
    local.file(QStringLiteral("other/Photos"), QByteArray("f")).folder(QStringLiteral("other/x.jpg"));
    // Photos is a folder on the device and a file here. The upload must be refused, not put in the
    // folder's place.
    auto ontoFolder = bridge->uploadFileURL(local.path(QStringLiteral("other/Photos")), deviceURL("/"), {});
    EXPECT_TRUE(ontoFolder.error().is(PLMErrorDomain, PLMIOSDeviceErrorFolderHasName));
    // The reverse case: x.jpg is a file on the device, so making a folder of that name fails with
    // 8.
    auto ontoFile = bridge->uploadFileURL(local.path(QStringLiteral("other/x.jpg")), deviceURL("/"), {});
    EXPECT_EQ(ontoFile.error().localizedDescription(),
              QStringLiteral("Creating upload folder failed on iOS device (8)."));
    EXPECT_EQ(deviceNames(), QStringList({"Photos", "x.jpg"}));

    // A FIFO is refused at once instead of waiting for a writer.
    const QString fifo = local.path(QStringLiteral("other/pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    auto special = bridge->uploadFileURL(fifo, deviceURL("/"), {});
    ASSERT_FALSE(special.ok());
    EXPECT_TRUE(special.error().is(PLMCocoaErrorDomain, PLMFileReadUnknownError));
    // The refusal leaves no staged file on the device.
    EXPECT_EQ(deviceNames(), QStringList({"Photos", "x.jpg"}));
}

TEST_F(PLMIOSDeviceBridgeTest, ReplaceKeepsTheOldFileWhenItFails)
{
    device.file(QStringLiteral("device/p.png"), QByteArray("old"));
    local.file(QStringLiteral("local/new.png"), QByteArray("new"));
    // The staged upload renames once (the partial into place); then the
    // backup, then the replacement.
    fail("afc_rename_path", 2);
    // With skip 2 the staged file gets its place and the old file its backup name, and the third
    // rename gives 8. By then p.png is missing under its own name, so the bridge has to move the
    // backup back.
    auto failed = bridge->replaceFile(deviceURL(QStringLiteral("/p.png")), localPath(QStringLiteral("new.png")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), QStringLiteral("Replacing file failed on iOS device (8)."));
    EXPECT_EQ(device.read(QStringLiteral("device/p.png")), QByteArray("old"));
    // The staged copy of the new picture must be gone too, not just the backup.
    EXPECT_EQ(deviceNames(), QStringList({"p.png"}));

    // The same call succeeds now, because the planted failure is spent.
    ASSERT_TRUE(bridge->replaceFile(deviceURL(QStringLiteral("/p.png")), localPath(QStringLiteral("new.png"))).ok());
    EXPECT_EQ(device.read(QStringLiteral("device/p.png")), QByteArray("new"));
    EXPECT_EQ(deviceNames(), QStringList({"p.png"}));
}

TEST_F(PLMIOSDeviceBridgeTest, CreateRenameMoveAndDelete)
{
    device.file(QStringLiteral("device/a.txt"), QByteArray("a")).file(QStringLiteral("device/D/in.txt"), QByteArray());
    ASSERT_TRUE(bridge->createDirectory(QStringLiteral("New"), deviceURL(QStringLiteral("/"))).ok());
    ASSERT_TRUE(bridge->createFile(QStringLiteral("empty.txt"), deviceURL(QStringLiteral("/New"))).ok());
    EXPECT_TRUE(device.exists(QStringLiteral("device/New/empty.txt")));
    EXPECT_EQ(bridge->createDirectory(QStringLiteral("New"), deviceURL("/")).error().localizedDescription(),
              QStringLiteral("Creating folder failed on iOS device (8)."));
    for (const QString &name : {QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        // 514 is Cocoa's code for an invalid file name. A slash, ".." or an empty name would point
        // to another place than a new entry in this folder.
        EXPECT_TRUE(bridge->rename(deviceURL("/a.txt"), name).error().is(PLMCocoaErrorDomain, 514));
        EXPECT_TRUE(bridge->createDirectory(name, deviceURL("/")).error().is(PLMCocoaErrorDomain, 514));
    }
    ASSERT_TRUE(bridge->rename(deviceURL(QStringLiteral("/a.txt")), QStringLiteral("b.txt")).ok());

    // Taken names are refused, never emptied or replaced.
    device.file(QStringLiteral("device/.kept"), QByteArray("k"))
        .file(QStringLiteral("device/D/b.txt"), QByteArray("d"));
    EXPECT_TRUE(bridge->createFile(QStringLiteral(".kept"), deviceURL("/")).error().is(PLMCocoaErrorDomain, 516));
    EXPECT_TRUE(bridge->rename(deviceURL("/b.txt"), QStringLiteral(".kept")).error().is(PLMCocoaErrorDomain, 516));
    EXPECT_TRUE(bridge->move({deviceURL("/b.txt")}, deviceURL("/D")).error().is(PLMCocoaErrorDomain, 516));
    EXPECT_EQ(device.read(QStringLiteral("device/.kept")), QByteArray("k"));
    EXPECT_EQ(device.read(QStringLiteral("device/D/b.txt")), QByteArray("d"));
    // Frees the name b.txt in D, which the move below needs.
    ASSERT_TRUE(bridge->deleteURLs({deviceURL("/.kept"), deviceURL("/D/b.txt")}).ok());

    EXPECT_TRUE(bridge->move({deviceURL("/")}, deviceURL("/D")).error().is(PLMErrorDomain, PLMIOSDeviceErrorRootMove));
    // Moving an item into the folder it is already in counts as done. The unchanged log shows that
    // no rename was sent, and the taken name is not reported as an error.
    const QString before = callLog();
    ASSERT_TRUE(bridge->move({deviceURL("/b.txt")}, deviceURL("/")).ok());
    EXPECT_EQ(callLog(), before);
    ASSERT_TRUE(bridge->move({deviceURL("/b.txt")}, deviceURL("/D")).ok());
    // The content "a" shows that this is the first a.txt, after one rename and one move.
    EXPECT_EQ(device.read(QStringLiteral("device/D/b.txt")), QByteArray("a"));

    // Both folders still have entries, so the deletion must take their contents along.
    ASSERT_TRUE(bridge->deleteURLs({deviceURL("/D"), deviceURL("/New")}).ok());
    EXPECT_EQ(deviceNames(), QStringList());
}

TEST_F(PLMIOSDeviceBridgeTest, DeleteFallsBackToRecursiveRemoval)
{
    // The handles of the first bridge belong to the first library and must be freed there, before
    // useLibrary replaces both. TearDown then checks the count of the second library.
    bridge.reset();
    useLibrary(fakeNoRemoveAllFolder);
    EXPECT_EQ(library->entry.afcRemovePathAndContents, nullptr);
    // In this variant rmdir refuses a folder with entries, so the fallback must work from the
    // inside out: f.txt before E, and E and g.txt before D.
    device.file(QStringLiteral("device/D/E/f.txt"), QByteArray()).file(QStringLiteral("device/D/g.txt"), QByteArray());
    ASSERT_TRUE(bridge->deleteURLs({deviceURL("/D")}).ok());
    EXPECT_EQ(deviceNames(), QStringList());
    device.file(QStringLiteral("device/H/i.txt"), QByteArray());
    // The first removal the fallback sends fails, and that error must reach the caller instead of
    // being lost in the recursion.
    fail("afc_remove_path", 0);
    EXPECT_EQ(bridge->deleteURLs({deviceURL("/H")}).error().localizedDescription(),
              QStringLiteral("Deleting failed on iOS device (8)."));
}
