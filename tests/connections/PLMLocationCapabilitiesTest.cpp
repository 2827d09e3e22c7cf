// SPDX-License-Identifier: GPL-3.0-or-later
// What each kind of location says it can do, and the get/put pair of the
// locations whose items live on this machine.
#include "connections/PLMLocationCapabilities.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMErrors.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMItemMoving.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMTrashProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Turns the callback form of a put into a plain call: the callback stores the outcome and raises
// the flag that the wait polls. An empty result means the put succeeded, so tests check success
// with EXPECT_FALSE.
PLMOptionalError put(PLMProvider &provider, const QUrl &file, const QUrl &folder, PLMPutExisting existing)
{
    bool done = false;
    PLMOptionalError result;
    // The callback writes to local variables by reference, so it has to run before this function
    // returns.
    provider.putFileURL(file, folder, existing, [&](PLMOptionalError error) {
        result = std::move(error);
        done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done; }));
    return result;
}

// The same waiting for a get. The pair holds the URL of the local copy and the error, which is
// empty on success.
std::pair<QUrl, PLMOptionalError> get(PLMProvider &provider, const QUrl &url, const QUrl &folder)
{
    bool done = false;
    std::pair<QUrl, PLMOptionalError> result;
    provider.getURL(url, folder, [&](QUrl local, PLMOptionalError error) {
        result = {std::move(local), std::move(error)};
        done = true;
    });
    EXPECT_TRUE(PLMWaitFor([&] { return done; }));
    return result;
}

QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path + u'/');
}

// Gives each test its own file tree. Saved connections live in a shared store instead, which
// outlasts a single test and so has to be emptied by hand.
class PLMLocationCapabilitiesTest : public testing::Test
{
protected:
    // Clears the stored list of connections, so that those added through saved() do not show up in
    // a later test of the same process.
    void TearDown() override
    {
        PLMSettingsStore::sharedStore().setArray({}, QString::fromLatin1(PLMSettingConnectionsItems));
    }

    // Stores a connection and returns it for building URLs. Saving matters because the capability
    // lookup is handed only a URL, not the connection itself.
    PLMConnection saved(const char *provider)
    {
        PLMConnection connection = PLMConnection::connectionWithProvider(QString::fromLatin1(provider));
        connection.name = QString::fromLatin1(provider);
        connection.host = QStringLiteral("127.0.0.1");
        EXPECT_TRUE(PLMConnectionStore::sharedStore().saveConnection(connection, std::nullopt, std::nullopt).ok());
        return connection;
    }

    PLMTestTree tree;
};

TEST_F(PLMLocationCapabilitiesTest, EachKindOfLocationAnswers)
{
    const PLMConnection ftp = saved(PLMConnectionProviderFTP);
    const PLMConnection webDAV = saved(PLMConnectionProviderWebDAV);
    // The folder on disk that holds trashed files, as opposed to the Trash's own location, which
    // is a separate case below.
    const QString trashFiles = PLMTrashProvider::homeTrashURL().toLocalFile();
    // Nothing creates a.zip in this test, so the answer for an archive has to come without its
    // contents.
    const QUrl archive
        = PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(tree.path("a.zip")), QStringLiteral("docs"));
    using C = PLMProviderCapabilities;
    // Flags that are not named keep the defaults of the struct, so each case lists only what the
    // location can do, and {} is a location with nothing beyond those defaults.
    const C local{.writable = true, .nativeCopy = true, .nativeMove = true, .trash = true};
    // Local folders copy and move by themselves, while archives, devices and connections need
    // staging. Devices and WebDAV can still move natively, though not copy. A folder inside the
    // Trash differs from a plain local one only in the trash flag.
    const struct Case {
        const char *name;
        QUrl url;
        C expected;
    } cases[] = {
        {"local folder", folderURL(tree.root()), local},
        {"inside the Trash's folder: not trashed again",
         folderURL(trashFiles + QStringLiteral("/old")),
         {.writable = true, .nativeCopy = true, .nativeMove = true}},
        {"the Trash", PLMTrashProvider::trashURL(), {}},
        {"Applications", PLMApplicationsProvider::applicationsURL(), {}},
        {"processes", PLMProcessProvider::processesURL(), {}},
        {"archive folder", archive, {.writable = true, .needsStaging = true}},
        {"device folder",
         PLMDeviceURL(QStringLiteral("ios-1"), QStringLiteral("/DCIM")),
         {.writable = true, .nativeMove = true, .needsStaging = true}},
        {"the list of devices", PLMDeviceProvider::devicesRootURL(), {}},
        {"FTP connection", PLMConnectionURL(ftp, QStringLiteral("/pub/")), {.writable = true, .needsStaging = true}},
        {"WebDAV connection moves by itself",
         PLMConnectionURL(webDAV, QStringLiteral("/")),
         {.writable = true, .nativeMove = true, .needsStaging = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const C answer = PLMCapabilitiesForURL(c.url);
        // Compared flag by flag so that a failure names the one that differs. A flag added to the
        // struct needs its own line here, or it goes unchecked.
        EXPECT_EQ(answer.writable, c.expected.writable);
        EXPECT_EQ(answer.nativeCopy, c.expected.nativeCopy);
        EXPECT_EQ(answer.nativeMove, c.expected.nativeMove);
        EXPECT_EQ(answer.trash, c.expected.trash);
        EXPECT_EQ(answer.needsStaging, c.expected.needsStaging);
    }
}

// A local put never leaves a half-made item under the final name and keeps
// what is there unless told to replace it.
TEST_F(PLMLocationCapabilitiesTest, LocalPutKeepsOrReplacesWhatIsThere)
{
    // The name a.txt exists on both sides with different text, which shows whose contents survive.
    // The nested folder checks that a put goes deeper than one level.
    tree.file("src/a.txt", "new").file("src/tree/inner/b.txt", "b").file("dst/a.txt", "old");
    PLMLocalProvider provider;
    const QUrl dst = folderURL(tree.path("dst"));

    // With Keep, a taken name is an error and not a silent skip: the caller gets EEXIST and the
    // old text stays.
    const PLMOptionalError kept = put(provider, QUrl::fromLocalFile(tree.path("src/a.txt")), dst, PLMPutExisting::Keep);
    ASSERT_TRUE(kept);
    EXPECT_EQ(PLMPOSIXCodeOfError(*kept), EEXIST) << kept->localizedDescription().toStdString();
    EXPECT_EQ(tree.read("dst/a.txt"), "old");

    EXPECT_FALSE(put(provider, QUrl::fromLocalFile(tree.path("src/a.txt")), dst, PLMPutExisting::Replace));
    EXPECT_EQ(tree.read("dst/a.txt"), "new");

    // The folder arrives under its own name, as dst/tree, even though its URL ends in a slash; its
    // contents are not spilled into dst.
    EXPECT_FALSE(put(provider, folderURL(tree.path("src/tree")), dst, PLMPutExisting::Keep));
    EXPECT_EQ(tree.read("dst/tree/inner/b.txt"), "b");
    // Hidden entries are listed too, so a temporary item left behind under a dotted name would
    // make this fail.
    EXPECT_EQ(QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"a.txt", "tree"}));

    // The item is local already: get hands it over as it is.
    const auto [local, error] = get(provider, QUrl::fromLocalFile(tree.path("src/a.txt")), dst);
    EXPECT_FALSE(error);
    EXPECT_EQ(local, QUrl::fromLocalFile(tree.path("src/a.txt")));
}

TEST_F(PLMLocationCapabilitiesTest, AnArchivePutThenGetRoundTrips)
{
    // The tool builds the starting archive, so without it the test is skipped rather than failed.
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) {
        GTEST_SKIP() << "zip is not installed";
    }
    tree.file("scratch/keep.txt", "keep").file("up.txt", "placed").folder("out");
    QProcess zip;
    // Running inside scratch with a relative name stores the entry as plain keep.txt at the top of
    // the archive, without the folders that lead to it.
    zip.setWorkingDirectory(tree.path("scratch"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("a.zip"), QStringLiteral("keep.txt")});
    // The archive has to be complete on disk before the provider opens it.
    ASSERT_TRUE(zip.waitForFinished(20000));
    const QUrl root = PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("a.zip")));
    PLMArchiveProvider provider;

    EXPECT_FALSE(put(provider, QUrl::fromLocalFile(tree.path("up.txt")), root, PLMPutExisting::Keep));
    // The entry is named by its path inside the archive, and the copy is to land in the out
    // folder.
    const auto [local, error] = get(
        provider,
        PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(tree.path("a.zip")), QStringLiteral("up.txt")),
        folderURL(tree.path("out")));
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    // Unlike the get of a local item, which hands back the source URL, this one returns a new file
    // in the folder that was passed in.
    EXPECT_EQ(local, QUrl::fromLocalFile(tree.path("out/up.txt")));
    EXPECT_EQ(tree.read("out/up.txt"), "placed");
    // The same put worked a moment ago; it fails now because Keep finds the entry that the first
    // one added.
    EXPECT_TRUE(put(provider, QUrl::fromLocalFile(tree.path("up.txt")), root, PLMPutExisting::Keep))
        << "the archive holds that name now";
}

// Places that take no items refuse a put at once with their own words.
TEST_F(PLMLocationCapabilitiesTest, ReadOnlyLocationsRefuse)
{
    // A real file, so that a refusal comes from the location and not from a missing source.
    tree.file("a.txt", "a");
    const QUrl file = QUrl::fromLocalFile(tree.path("a.txt"));
    PLMTrashProvider trash;
    PLMApplicationsProvider applications;
    PLMProcessProvider processes;
    const struct Case {
        const char *name;
        PLMProvider *provider;
        QUrl folder;
        qint64 code;
    } cases[] = {
        {"Trash", &trash, PLMTrashProvider::trashURL(), 1842},
        {"Applications", &applications, PLMApplicationsProvider::applicationsURL(), PLMApplicationsErrorReadOnly},
        {"processes", &processes, PLMProcessProvider::processesURL(), PLMFeatureUnsupportedError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is read right after the call, without the waiting helper put(), because that
        // would also accept an answer that comes later.
        bool answered = false;
        c.provider->putFileURL(file, c.folder, PLMPutExisting::Keep, [&](PLMOptionalError error) {
            answered = true;
            // A fatal check in here leaves only the callback, not the test. The flag is raised
            // before it, so "answered" and "answered with an error" are checked apart.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), c.code);
        });
        EXPECT_TRUE(answered) << "a refusal answers before the call returns";
    }
    bool answered = false;
    // A process has no file to hand over, so the get side refuses in the same way: an empty URL
    // together with an error, before the call returns.
    processes.getURL(PLMProcessProvider::URLForProcess(1), folderURL(tree.root()),
                     [&](QUrl local, PLMOptionalError error) {
                         answered = true;
                         EXPECT_TRUE(local.isEmpty());
                         EXPECT_TRUE(error);
                     });
    EXPECT_TRUE(answered);
    // The refused puts must leave their source where it was.
    EXPECT_TRUE(tree.exists("a.txt"));
}

} // namespace
