// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferAnalytics.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/transfer/PLMTransferTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Stands where the client library would be loaded.
class RecordingClient final : public PLMAnalyticsClient, public PLMAnalyticsLibrary
{
public:
    void setup(const PLMAnalyticsClientConfiguration &) override { }
    void registerProperties(const QVariantMap &) override { }
    // Captures and reads take the same lock, since the analytics object may deliver an event while
    // a test looks at the list.
    void capture(const QString &event, const QVariantMap &properties) override
    {
        std::lock_guard lock(m_mutex);
        m_captures.append({event, properties});
    }
    void optOut() override { }
    void close() override { }
    void flush() override { }
    // Hands out the field the fixture points back at this very object, or null once the fixture
    // has reset it.
    std::shared_ptr<PLMAnalyticsClient> sharedClient() override { return client; }
    void purgePendingCrashReport() override { }
    QString storedDataPrefix() const override { return {}; }

    // Returns a copy made under the lock, so a later capture can't change the list a caller is
    // walking.
    QList<std::pair<QString, QVariantMap>> captures()
    {
        std::lock_guard lock(m_mutex);
        return m_captures;
    }

    std::shared_ptr<PLMAnalyticsClient> client;

private:
    std::mutex m_mutex;
    QList<std::pair<QString, QVariantMap>> m_captures;
};

// Wires a real analytics object to the recorder: the constructor turns sharing on, supplies bundle
// details and a library, then starts it, so a test only has to read captures().
struct Analytics {
    Analytics()
    {
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingShareAnonymousDiagnostics));
        // The client's lifetime is the library's; the aliasing pointer keeps
        // the one object alive through both roles.
        recorder->client = std::shared_ptr<PLMAnalyticsClient>(recorder, recorder.get());
        PLMAnalyticsEnvironment environment;
        environment.bundleInfo = [] {
            return PLMAnalyticsBundleInfo{true, QStringLiteral("token"), QString(), QStringLiteral("test")};
        };
        // Holds the recorder weakly, because the environment is moved into the analytics object
        // and should not prolong the recorder's life; lock() gives null once it has gone.
        environment.openLibrary = [library = std::weak_ptr<RecordingClient>(recorder)] {
            return std::shared_ptr<PLMAnalyticsLibrary>(library.lock());
        };
        analytics = std::make_unique<PLMAnalytics>(std::move(environment));
        analytics->start();
    }
    // The recorder owns itself through its client field, so this reset breaks the cycle that would
    // otherwise leak it. The body runs before the members go, then analytics is destroyed ahead of
    // recorder.
    ~Analytics() { recorder->client.reset(); }

    // Waits for pending work first; reading at once could miss an event still on its way.
    QList<std::pair<QString, QVariantMap>> captures()
    {
        analytics->waitUntilIdle();
        return recorder->captures();
    }

    // Declared before analytics so that it exists when the constructor body uses it and is
    // destroyed last.
    std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>();
    std::unique_ptr<PLMAnalytics> analytics;
};

} // namespace

// A copy through the real engine is reported once, when it has finished,
// however often the engine publishes it.
TEST(PLMTransferAnalytics, FinishedTasksOfTheEngineReachAnalyticsOnce)
{
    Analytics analytics;
    PLMTestTree tree;
    // 2 * 1048576 is 2097152 bytes, which must land in the "1_100mb" bucket expected below.
    tree.file(QStringLiteral("a"), QByteArray(2 * 1048576, 'x')).folder(QStringLiteral("dst"));
    PLMTransferTestEngine engine;
    // Attached before the enqueue, so no update of the task can pass unobserved.
    PLMTransferAnalyticsObserver observer(*analytics.analytics, &engine.engine());
    const auto tasks = engine->enqueueCopyURLs({QUrl::fromLocalFile(tree.path(QStringLiteral("a")))},
                                               QUrl::fromLocalFile(tree.path(QStringLiteral("dst"))));
    ASSERT_TRUE(engine.waitForAll(tasks));
    const PLMTransferTaskSnapshot finished = engine.last(tasks[0]);
    // Publishes the finished snapshot a second time by hand; the same identifier must not give a
    // second capture.
    Q_EMIT engine->taskDidUpdate(finished);

    const auto captures = analytics.captures();
    ASSERT_EQ(captures.size(), 1);
    EXPECT_EQ(captures[0].first, QLatin1String(PLMAnalyticsEventFileOperationFinished));
    EXPECT_EQ(captures[0].second,
              (QVariantMap{{"duration_bucket", "under_1s"},
                           {"operation", "copy"},
                           {"outcome", "completed"},
                           {"size_bucket", "1_100mb"},
                           {"transport", "local"}}));
}

TEST(PLMTransferAnalytics, OnlyFinishedSnapshotsBecomeRecords)
{
    PLMTransferTaskSnapshot task;
    task.identifier = QStringLiteral("T");
    task.operation = PLMTransferOperationDelete;
    task.sourceURL = QUrl::fromLocalFile(QStringLiteral("/tmp/x"));
    task.totalBytes = 7;
    // Unfinished states must give an empty optional, even with the other fields already filled in.
    for (PLMTransferStatus status : {PLMTransferStatusQueued, PLMTransferStatusRunning}) {
        task.status = status;
        EXPECT_FALSE(PLMAnalyticsTransferTaskFromSnapshot(task));
    }
    task.status = PLMTransferStatusFailed;
    const std::optional<PLMAnalyticsTransferTask> record = PLMAnalyticsTransferTaskFromSnapshot(task);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identifier, QStringLiteral("T"));
    // The record holds plain integers: delete is expected as 2 here, and the failed status as 3
    // below.
    EXPECT_EQ(record->operation, 2);
    EXPECT_EQ(record->status, 3);
    EXPECT_EQ(record->totalBytes, 7u);
    // The snapshot never got a destination, as with a real delete, and the record must still be
    // made, with an empty URL.
    EXPECT_TRUE(record->destinationURL.isEmpty());
}
