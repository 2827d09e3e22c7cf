// SPDX-License-Identifier: GPL-3.0-or-later
// Find on a real SFTP root: the loopback sshd of tests/servers, searched by
// content through the connection provider; each file is downloaded to a
// private copy that goes once searched.
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "connections/PLMFTPClient.h"
#include "core/PLMCredentialStore.h"
#include "core/PLMSettingsStore.h"
#include "jobs/find/PLMFindSearch.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMTemporaryRoot.h"
#include "tests/connections/PLMTestServers.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Runs one content search over SFTP against a local test server and checks the hit, the count of
// scanned items and that the downloaded copies are gone. The key store here keeps its key in
// memory, which lets the credential store, the connection store and the provider be the real ones.
// The files are written straight into the server's root, the connection is saved before the
// provider is used, and the search runs on its own thread while the test thread waits.
class MemoryKeyStore final : public PLMCredentialKeyStore
{
public:
    PLMResult<std::optional<QByteArray>> readKey() override { return key; }
    PLMResult<void> storeKey(const QByteArray &newKey) override
    {
        key = newKey;
        return {};
    }
    std::optional<QByteArray> key;
};

// A failed ASSERT leaves only this helper; the calling test goes on and fails later on its
// results.
void write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives an empty list when there is no temporary root, so two calls can be compared either way.
QStringList findCopies()
{
    const auto root = PLMTemporaryRoot::path();
    return root ? QDir(root.value()).entryList({QStringLiteral("plm-find-*")}, QDir::Dirs) : QStringList();
}

TEST(PLMFindSFTPTest, ARemoteRootIsSearchedByContent)
{
    if (!PLMConnectionRuntimeSupportsSFTP()) {
        GTEST_SKIP() << "the linked libcurl has no SFTP";
    }
    QString skipReason;
    const std::unique_ptr<PLMTestSSHServer> server = PLMTestSSHServer::start(&skipReason);
    if (!server) {
        GTEST_SKIP() << skipReason.toStdString();
    }
    const QString remote = server->root + QStringLiteral("/find");
    write(remote + QStringLiteral("/notes/plan.txt"), "first line\nthe remote needle\n");
    write(remote + QStringLiteral("/other.txt"), "nothing here\n");
    write(remote + QStringLiteral("/.hidden.txt"), "a hidden needle\n");

    PLMTestTree tree;
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    PLMCredentialStore credentials(tree.path(QStringLiteral("credentials.plm")), std::make_shared<MemoryKeyStore>());
    PLMNotificationCenter center;
    PLMConnectionStore store(settings, credentials, center);
    PLMConnection connection = PLMConnection::connectionWithProvider(QLatin1String(PLMConnectionProviderFTP));
    connection.transferType = QStringLiteral("sftp");
    connection.name = QStringLiteral("loopback");
    connection.host = QStringLiteral("127.0.0.1");
    connection.port = server->port;
    connection.username = server->user;
    ASSERT_TRUE(store.saveConnection(connection, std::nullopt, std::nullopt).ok());
    auto provider = std::make_shared<PLMConnectionProvider>(
        store, PLMConnectionProvider::Trust{{}, server->knownHosts, server->privateKey});

    PLMFindSources sources;
    sources.connectionProvider = provider;
    // The lambda holds its own reference to the provider, which therefore lives as long as the
    // sources do.
    sources.download = [provider](const QUrl &url, const QUrl &local, PLMErrorCompletion completion) {
        (void)provider->downloadURL(url, local, {}, std::move(completion));
    };
    PLMFindParameters parameters;
    parameters.roots = {PLMConnectionURL(connection, remote)};
    parameters.textEnabled = true;
    parameters.textQuery = QStringLiteral("NEEDLE");
    // .hidden.txt also contains the word, so a second result would show that this rule was not
    // kept.
    parameters.includeHidden = false;
    // Taken before the search and compared afterwards, so folders left by other runs do not count
    // against this one.
    const QStringList copiesBefore = findCopies();

    auto state = std::make_shared<PLMFindSearchState>();
    PLMFindResults results;
    PLMFindSearchEvents events;
    std::mutex mutex;
    // Called from the search's side while the test thread waits, hence the lock around the shared
    // list.
    events.batch = [&](PLMFindResults batch) {
        const std::lock_guard lock(mutex);
        results += batch;
    };
    std::atomic<bool> done{false};
    std::thread thread([&] {
        PLMFindRunSearch(parameters, state, sources, events);
        done.store(true);
    });
    // EXPECT and not ASSERT: returning here would destroy a thread that is still joinable, which
    // ends the process.
    EXPECT_TRUE(PLMWaitFor([&] { return done.load(); }, std::chrono::seconds(60)));
    thread.join();
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.first().name, QStringLiteral("plan.txt"));
    EXPECT_EQ(results.first().match, QStringLiteral("the remote needle"));
    EXPECT_EQ(results.first().url.scheme(), QLatin1String(PLMConnectionURLScheme));
    // Without the hidden file three items remain: the folder notes, plan.txt in it and other.txt.
    EXPECT_EQ(state->scannedCount.load(), 3u);
    // Search-only copies are gone once searched.
    EXPECT_EQ(findCopies(), copiesBefore);
}

} // namespace
