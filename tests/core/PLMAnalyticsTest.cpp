// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMAnalytics.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMPropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace {

// Checks what the analytics code lets out, using a fake client and library that record the calls
// made to them. Fixture hands PLMAnalytics an environment of callbacks that supply the bundle
// settings, the fake library and a temporary data folder. Events pass from captureEvent or
// recordTransferTask through the filters to FakeClient, where the tests read them back as Capture
// records. Delivery may still be under way when a call returns, so tests wait for idle before
// reading, and the client's fields are guarded by its mutex. The stand-alone filters, buckets,
// client settings and bundle file reader are tested directly.
struct Capture {
    QString event;
    QVariantMap properties;
};

// Stands where the client library's shared client would be.
class FakeClient final : public PLMAnalyticsClient
{
public:
    void setup(const PLMAnalyticsClientConfiguration &configuration) override
    {
        std::lock_guard lock(mutex);
        // Throwing before the append leaves configurations empty after a refused setup, so its
        // size counts successful setups.
        if (failSetup) {
            throw std::runtime_error("unknown configuration key");
        }
        configurations.append(configuration);
    }
    void registerProperties(const QVariantMap &properties) override
    {
        std::lock_guard lock(mutex);
        // Replaces the earlier map instead of merging, so the tests see the latest registration
        // alone.
        registered = properties;
    }
    void capture(const QString &event, const QVariantMap &properties) override
    {
        std::lock_guard lock(mutex);
        captures.append({event, properties});
    }
    void optOut() override
    {
        std::lock_guard lock(mutex);
        ++optOuts;
    }
    void close() override
    {
        std::lock_guard lock(mutex);
        ++closes;
    }
    void flush() override
    {
        std::lock_guard lock(mutex);
        ++flushes;
    }

    // Not recursive: a test that holds it must release it before calling Fixture::captures() or
    // anything that waits for the client, or the two would block each other.
    std::mutex mutex;
    bool failSetup = false;
    QList<PLMAnalyticsClientConfiguration> configurations;
    QVariantMap registered;
    QList<Capture> captures;
    int optOuts = 0;
    int closes = 0;
    int flushes = 0;
};

class FakeLibrary final : public PLMAnalyticsLibrary
{
public:
    // With hasTypes false the library still opens but offers no client, which differs from a
    // library that is not there at all.
    std::shared_ptr<PLMAnalyticsClient> sharedClient() override { return hasTypes ? client : nullptr; }
    void purgePendingCrashReport() override { ++purges; }
    // Decides which files count as the client's stored data: "posthog.queue" starts with it,
    // "credentials.plm" does not.
    QString storedDataPrefix() const override { return QStringLiteral("posthog."); }

    bool hasTypes = true;
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    // Atomic because purgePendingCrashReport() counts without taking the client's mutex.
    std::atomic<int> purges{0};
};

struct Fixture {
    // The two flags choose the bundle switch and whether the library can be opened. An empty
    // identifier selects the ordinary release build.
    explicit Fixture(bool bundleEnabled, bool libraryPresent = true, QString identifier = {})
    {
        info.enabled = bundleEnabled;
        info.projectToken = QStringLiteral("token");
        info.bundleIdentifier = identifier.isEmpty() ? QStringLiteral("com.quillbay.pelmarfilemanager") : identifier;
        PLMAnalyticsEnvironment environment;
        // The callbacks capture this, so a Fixture has to stay at one address for as long as
        // analytics exists. info is read when the callback runs, not when it is set up.
        environment.bundleInfo = [this] { return info; };
        environment.openLibrary = [this, libraryPresent]() -> std::shared_ptr<PLMAnalyticsLibrary> {
            // Counted before the presence check, so failed attempts to open show up too.
            ++opens;
            return libraryPresent ? library : nullptr;
        };
        environment.storedDataFolder = [this] { return data.path(); };
        analytics = std::make_unique<PLMAnalytics>(std::move(environment));
        // Opening for writing creates the file even though nothing is written. One file belongs to
        // the client and the other does not, so a cleanup that removes too much is noticed.
        QFile stored(data.filePath(QStringLiteral("posthog.queue")));
        EXPECT_TRUE(stored.open(QIODevice::WriteOnly));
        QFile other(data.filePath(QStringLiteral("credentials.plm")));
        EXPECT_TRUE(other.open(QIODevice::WriteOnly));
    }

    QList<Capture> captures()
    {
        // The wait has to come before the lock. With the mutex held, a pending capture could not
        // finish and the wait would not end.
        analytics->waitUntilIdle();
        std::lock_guard lock(library->client->mutex);
        // Returns a copy, so callers can compare it after the lock is gone.
        return library->client->captures;
    }
    bool storedDataRemains() const { return QFile::exists(data.filePath(QStringLiteral("posthog.queue"))); }

    QTemporaryDir data;
    PLMAnalyticsBundleInfo info;
    std::shared_ptr<FakeLibrary> library = std::make_shared<FakeLibrary>();
    std::atomic<int> opens{0};
    // Declared last and therefore destroyed first, while the folder, library and counter that its
    // callbacks use still exist.
    std::unique_ptr<PLMAnalytics> analytics;
};

void setDiagnostics(bool on)
{
    // The store is shared by the whole process, so the value carries over into later tests. Tests
    // that depend on it set it before they build their Fixture.
    PLMSettingsStore::sharedStore().setBool(on, QLatin1String(PLMSettingShareAnonymousDiagnostics));
}

// Builds a task that should be reported as a completed local copy. It starts 500 ms before it
// ends, which falls into "under_1s", and operation keeps its default value, which is reported as
// "copy".
PLMAnalyticsTransferTask finishedCopy(const QString &identifier, quint64 bytes = 0)
{
    PLMAnalyticsTransferTask task;
    task.identifier = identifier;
    task.status = 2;
    task.sourceURL = QUrl::fromLocalFile(QStringLiteral("/tmp/a"));
    task.destinationURL = QUrl::fromLocalFile(QStringLiteral("/tmp/b"));
    task.totalBytes = bytes;
    task.updatedAt = QDateTime::currentDateTimeUtc();
    task.startedAt = task.updatedAt.addMSecs(-500);
    return task;
}

} // namespace

TEST(PLMAnalytics, AllowListKeepsOnlyKnownEventsPropertiesAndValues)
{
    struct Case {
        const char *event;
        QVariantMap given;
        // nullopt means that the event itself is refused. An empty map means that the event is
        // known but none of its properties passed.
        std::optional<QVariantMap> expected;
    };
    // A key, its value and the value's type all matter. "gallery" is not a known mode, "yes" is
    // not taken as a boolean, while the numbers 0 and 2.5 become false and true. In the file
    // operation row, "done" and the numeric size bucket are dropped and the rest is kept.
    const Case cases[] = {
        {"view_mode_changed", {{"mode", "icons"}, {"path", "/home/u/secret"}}, QVariantMap{{"mode", "icons"}}},
        {"view_mode_changed", {{"mode", "gallery"}}, QVariantMap{}},
        {"app_launched", {{"mode", "list"}, {"extra", 1}}, QVariantMap{}},
        {"diagnostics_preference_changed", {{"enabled", "yes"}}, QVariantMap{}},
        {"diagnostics_preference_changed", {{"enabled", 0}}, QVariantMap{{"enabled", false}}},
        {"diagnostics_preference_changed", {{"enabled", 2.5}}, QVariantMap{{"enabled", true}}},
        {"file_operation_finished",
         {{"operation", "copy"}, {"outcome", "done"}, {"transport", "local"}, {"size_bucket", 5}},
         QVariantMap{{"operation", "copy"}, {"transport", "local"}}},
        {"window_opened", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMAnalyticsSanitizedProperties(QLatin1String(c.event), c.given), c.expected) << c.event;
    }
}

TEST(PLMAnalytics, RedactionHidesPathsUrlsAddressesAndSensitiveKeys)
{
    // The real home folder is used for "q", since it may lie outside the fixed prefixes tried in
    // the other rows, as /root does.
    const QString home = QDir::homePath();
    // Strings are judged by content, keys by name. An at sign counts as an address only with text
    // on both sides, so "@start" and "end@" survive. "remote_url" and "File_Name" go by their keys
    // whatever they hold, and so does the nested "username".
    const QVariantMap given{
        {"a", "/Users/ann/Documents"},
        {"b", "/Volumes/Backup"},
        {"c", "HTTPS://example.org"},
        {"d", "ann@example.org"},
        {"e", "@start"},
        {"f", "end@"},
        {"g", "/home/ann/x"},
        {"h", "/media/usb"},
        {"i", "/mnt/share"},
        {"j", "/run/media/ann/disk"},
        {"k", ""},
        {"l", 42},
        {"m", QVariant()},
        {"n", QVariantList{"fine", "/mnt/x", QDateTime::currentDateTimeUtc(), 3}},
        {"o", QVariantMap{{"inner", "sftp://host"}, {"username", "ann"}, {"ok", "list"}}},
        {"p", QDateTime::currentDateTimeUtc()},
        {"remote_url", "anything"},
        {"File_Name", "x"},
        {"q", QString(home + QStringLiteral("/notes"))},
        {"r", "plain words"},
    };
    // Dates are removed, not masked: "p" is absent, and the four-item list under "n" shrinks to
    // three. Empty strings, numbers and null values pass through.
    const QVariantMap expected{
        {"a", "<redacted>"},
        {"b", "<redacted>"},
        {"c", "<redacted>"},
        {"d", "<redacted>"},
        {"e", "@start"},
        {"f", "end@"},
        {"g", "<redacted>"},
        {"h", "<redacted>"},
        {"i", "<redacted>"},
        {"j", "<redacted>"},
        {"k", ""},
        {"l", 42},
        {"m", QVariant()},
        {"n", QVariantList{"fine", "<redacted>", 3}},
        {"o", QVariantMap{{"inner", "<redacted>"}, {"ok", "list"}}},
        {"q", "<redacted>"},
        {"r", "plain words"},
    };
    const QVariantMap redacted = PLMAnalyticsRedactedPostHogProperties(given);
    // The loop below visits expected keys only, so a leftover key would slip past it. A missing
    // "m" would too, as value() returns an invalid QVariant for it. Comparing the key lists
    // catches both.
    EXPECT_EQ(redacted.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        EXPECT_EQ(redacted.value(it.key()), it.value()) << qPrintable(it.key());
    }
}

TEST(PLMAnalytics, BucketsAndTransport)
{
    // A bucket includes its lower bound and excludes its upper one: 1 second is already "1_5s",
    // 29.9 is still "5_30s" and 30 moves on to "30_120s".
    EXPECT_EQ(PLMAnalyticsDurationBucket(0.5), "under_1s");
    EXPECT_EQ(PLMAnalyticsDurationBucket(1), "1_5s");
    EXPECT_EQ(PLMAnalyticsDurationBucket(29.9), "5_30s");
    EXPECT_EQ(PLMAnalyticsDurationBucket(30), "30_120s");
    EXPECT_EQ(PLMAnalyticsDurationBucket(599), "2_10m");
    EXPECT_EQ(PLMAnalyticsDurationBucket(600), "10m_plus");
    EXPECT_EQ(PLMAnalyticsSizeBucket(0), "empty");
    // Sizes use binary units. 1048576 is 1024 x 1024, so one byte less is still "under_1mb", and
    // 104857600 is exactly 100 times that, the start of the next bucket.
    EXPECT_EQ(PLMAnalyticsSizeBucket(1048575), "under_1mb");
    EXPECT_EQ(PLMAnalyticsSizeBucket(1048576), "1_100mb");
    EXPECT_EQ(PLMAnalyticsSizeBucket(104857600), "100mb_1gb");
    EXPECT_EQ(PLMAnalyticsSizeBucket(1073741824), "1_10gb");
    EXPECT_EQ(PLMAnalyticsSizeBucket(10737418240ULL), "10gb_plus");

    const QUrl local = QUrl::fromLocalFile(QStringLiteral("/tmp/x"));
    const QUrl remote(QStringLiteral("sftp://host/x"));
    // An empty destination, as for a delete, counts as not remote. A local source therefore stays
    // "local", while the remote source in the last check becomes "mixed".
    EXPECT_EQ(PLMAnalyticsTransport(local, QUrl()), "local");
    EXPECT_EQ(PLMAnalyticsTransport(local, local), "local");
    EXPECT_EQ(PLMAnalyticsTransport(local, remote), "mixed");
    EXPECT_EQ(PLMAnalyticsTransport(remote, local), "mixed");
    EXPECT_EQ(PLMAnalyticsTransport(remote, remote), "remote");
    EXPECT_EQ(PLMAnalyticsTransport(remote, QUrl()), "mixed");
}

TEST(PLMAnalytics, ClientSettingsForOrdinaryAndTestBuilds)
{
    // An empty host selects the default one; the test build below shows that a given host is used
    // as it stands.
    const PLMAnalyticsClientConfiguration ordinary
        = PLMAnalyticsConfiguration(QStringLiteral("t"), QString(), QLatin1String(PLMAnalyticsReleaseChannel));
    EXPECT_EQ(ordinary.host, QLatin1String(PLMAnalyticsDefaultHost));
    EXPECT_EQ(ordinary.flushAt, 10);
    EXPECT_EQ(ordinary.flushInterval, std::chrono::seconds(60));
    EXPECT_FALSE(ordinary.debug);
    EXPECT_EQ(ordinary.maxQueueSize, 500);
    EXPECT_EQ(ordinary.maxBatchSize, 20);
    EXPECT_EQ(ordinary.maxUploadRetries, 2);
    EXPECT_EQ(ordinary.featureFlagRequestRetries, 0);
    EXPECT_EQ(ordinary.requestTimeout, std::chrono::seconds(10));
    EXPECT_EQ(ordinary.resourceTimeout, std::chrono::seconds(15));
    // Has to stop the test on failure, because calling an empty std::function on the next line
    // would throw.
    ASSERT_TRUE(ordinary.propertiesSanitizer);
    EXPECT_EQ(ordinary.propertiesSanitizer({{"path", "/x"}, {"mode", "list"}}), (QVariantMap{{"mode", "list"}}));

    // The test channel sends after a single event or one second, where the release channel waits
    // for 10 events or 60 seconds.
    const PLMAnalyticsClientConfiguration test = PLMAnalyticsConfiguration(
        QStringLiteral("t"), QStringLiteral("https://eu.example"), QLatin1String(PLMAnalyticsTestChannel));
    EXPECT_EQ(test.host, QStringLiteral("https://eu.example"));
    EXPECT_EQ(test.flushAt, 1);
    EXPECT_EQ(test.flushInterval, std::chrono::seconds(1));
    EXPECT_TRUE(test.debug);
}

TEST(PLMAnalytics, NothingReachesTheClientWhenEitherSwitchIsOff)
{
    // Bundle off, diagnostics on: the library is never even opened, and
    // switching collection off leaves stored files alone.
    setDiagnostics(true);
    {
        Fixture fixture(false);
        fixture.analytics->start();
        fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
        // Switching collection on at run time does not override a bundle that has analytics off.
        fixture.analytics->setCollectionEnabled(true);
        fixture.analytics->recordTransferTask(finishedCopy(QStringLiteral("A")));
        fixture.analytics->setCollectionEnabled(false);
        EXPECT_TRUE(fixture.captures().isEmpty());
        EXPECT_EQ(fixture.opens, 0);
        EXPECT_TRUE(fixture.storedDataRemains());
        EXPECT_EQ(fixture.library->purges, 0);
    }
    // Bundle on, diagnostics off: no setup, stored client data removed (and
    // only that), and events dropped.
    setDiagnostics(false);
    {
        Fixture fixture(true);
        fixture.analytics->start();
        fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
        fixture.analytics->recordTransferTask(finishedCopy(QStringLiteral("A")));
        fixture.analytics->flush();
        EXPECT_TRUE(fixture.captures().isEmpty());
        // The library is opened here for clean-up alone: the purge count below is 1 although no
        // client was set up.
        EXPECT_TRUE(fixture.library->client->configurations.isEmpty());
        EXPECT_EQ(fixture.library->client->flushes, 0);
        EXPECT_FALSE(fixture.storedDataRemains());
        EXPECT_TRUE(QFile::exists(fixture.data.filePath(QStringLiteral("credentials.plm"))));
        EXPECT_EQ(fixture.library->purges, 1);
    }
    // The library file is missing: inert.
    setDiagnostics(true);
    {
        // Diagnostics are on here, but no library can be opened. Stored data stays in place,
        // unlike in the block above.
        Fixture fixture(true, false);
        fixture.analytics->start();
        fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
        EXPECT_TRUE(fixture.captures().isEmpty());
        EXPECT_TRUE(fixture.storedDataRemains());
    }
    // Leaves the shared setting on for tests that run later in the same process.
    setDiagnostics(true);
}

TEST(PLMAnalytics, EventsFlowWhenBothSwitchesAreOnAndStopWhenTheUserSwitchesOff)
{
    setDiagnostics(true);
    Fixture fixture(true);
    fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched)); // before start: dropped
    fixture.analytics->start();
    // "mode" is a known property, but not one of this event, so the capture arrives with an empty
    // map.
    fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched), {{"mode", "list"}});
    fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventViewModeChanged),
                                    {{"mode", "icons"}, {"path", "/home/u"}});
    fixture.analytics->captureEvent(QStringLiteral("unknown_event"));
    fixture.analytics->flush();
    QList<Capture> captures = fixture.captures();
    // Five captureEvent calls would be too many to expect from here: the early one and the unknown
    // one are dropped, leaving two. The assertion also protects the indexing below.
    ASSERT_EQ(captures.size(), 2);
    EXPECT_EQ(captures[0].event, "app_launched");
    EXPECT_TRUE(captures[0].properties.isEmpty());
    EXPECT_EQ(captures[1].properties, (QVariantMap{{"mode", "icons"}}));
    {
        // The extra block frees the mutex before the later calls, which end up in client methods
        // that take it.
        std::lock_guard lock(fixture.library->client->mutex);
        ASSERT_EQ(fixture.library->client->configurations.size(), 1);
        EXPECT_EQ(fixture.library->client->configurations[0].flushAt, 10);
        EXPECT_EQ(fixture.library->client->registered.value("app_channel"), "release");
        EXPECT_EQ(fixture.library->client->registered.value("is_test"), false);
        EXPECT_EQ(fixture.library->client->registered.value("$geoip_disable"), true);
        EXPECT_EQ(fixture.library->client->flushes, 1);
    }

    fixture.analytics->setCollectionEnabled(false);
    fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
    // captures() waits for idle first, so the counters and the folder checked next reflect the
    // finished switch-off. The count stays at 2 because the event sent after it was dropped.
    EXPECT_EQ(fixture.captures().size(), 2);
    EXPECT_EQ(fixture.library->client->optOuts, 1);
    EXPECT_EQ(fixture.library->client->closes, 1);
    EXPECT_FALSE(fixture.storedDataRemains());

    // Switching on again reports itself, which accounts for the third capture. Switching off adds
    // none.
    fixture.analytics->setCollectionEnabled(true);
    captures = fixture.captures();
    ASSERT_EQ(captures.size(), 3);
    EXPECT_EQ(captures[2].event, "diagnostics_preference_changed");
    EXPECT_EQ(captures[2].properties, (QVariantMap{{"enabled", true}}));
}

TEST(PLMAnalytics, TestBuildsAndFailedSetupsAndMissingTypes)
{
    setDiagnostics(true);
    {
        // The identifier alone makes this a test build, even in mixed case: the channel becomes
        // "codex" and the client flushes after one event.
        Fixture fixture(true, true, QStringLiteral("com.quillbay.Pelmar.CODEX"));
        fixture.analytics->start();
        // Called directly because captures() would take the mutex, which is needed next for
        // reading the other fields.
        fixture.analytics->waitUntilIdle();
        std::lock_guard lock(fixture.library->client->mutex);
        ASSERT_EQ(fixture.library->client->configurations.size(), 1);
        EXPECT_EQ(fixture.library->client->configurations[0].flushAt, 1);
        EXPECT_TRUE(fixture.library->client->configurations[0].debug);
        EXPECT_EQ(fixture.library->client->registered.value("app_channel"), "codex");
        EXPECT_EQ(fixture.library->client->registered.value("is_test"), true);
    }
    {
        // The library refuses its configuration: the client is dropped, and
        // the next switch-on tries again.
        Fixture fixture(true);
        fixture.library->client->failSetup = true;
        fixture.analytics->start();
        fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
        EXPECT_TRUE(fixture.captures().isEmpty());
        {
            // Held just for this change. setCollectionEnabled leads to another setup, which needs
            // the same mutex.
            std::lock_guard lock(fixture.library->client->mutex);
            fixture.library->client->failSetup = false;
        }
        fixture.analytics->setCollectionEnabled(true);
        // One capture and not two: the launch event sent while setup had failed is not kept for
        // later.
        EXPECT_EQ(fixture.captures().size(), 1);
    }
    {
        // The library lacks its types: nothing is set up, but switching off
        // still clears stored data.
        Fixture fixture(true);
        fixture.library->hasTypes = false;
        fixture.analytics->start();
        fixture.analytics->captureEvent(QLatin1String(PLMAnalyticsEventAppLaunched));
        fixture.analytics->setCollectionEnabled(false);
        EXPECT_TRUE(fixture.captures().isEmpty());
        EXPECT_FALSE(fixture.storedDataRemains());
    }
}

TEST(PLMAnalytics, FinishedTransfersAreRecordedOnceWithTheirBuckets)
{
    setDiagnostics(true);
    Fixture fixture(true);
    fixture.analytics->start();

    // Neither a task that is still running nor one without an identifier is reported, so these two
    // calls add nothing.
    PLMAnalyticsTransferTask running = finishedCopy(QStringLiteral("R"));
    running.status = 1;
    fixture.analytics->recordTransferTask(running);
    fixture.analytics->recordTransferTask(finishedCopy(QString()));

    fixture.analytics->recordTransferTask(finishedCopy(QStringLiteral("A"), 1048576));
    // The same identifier a second time is ignored, even though the task is otherwise complete.
    fixture.analytics->recordTransferTask(finishedCopy(QStringLiteral("A"), 1048576));
    PLMAnalyticsTransferTask remove = finishedCopy(QStringLiteral("D"));
    remove.operation = 2;
    remove.status = 4;
    remove.destinationURL = QUrl();
    // Exactly 600 seconds, the lower bound of "10m_plus".
    remove.startedAt = remove.updatedAt.addSecs(-600);
    fixture.analytics->recordTransferTask(remove);
    PLMAnalyticsTransferTask clockWentBack = finishedCopy(QStringLiteral("B"));
    clockWentBack.operation = 1;
    clockWentBack.status = 3;
    // The start lies 60 seconds after the end, so the duration is negative. It is expected in the
    // shortest bucket, and the event is not dropped.
    clockWentBack.startedAt = clockWentBack.updatedAt.addSecs(60);
    fixture.analytics->recordTransferTask(clockWentBack);

    const QList<Capture> captures = fixture.captures();
    // Six tasks were handed in; the running one, the one without an identifier and the repeated
    // "A" are left out.
    ASSERT_EQ(captures.size(), 3);
    EXPECT_EQ(captures[0].event, "file_operation_finished");
    EXPECT_EQ(captures[0].properties,
              (QVariantMap{{"duration_bucket", "under_1s"},
                           {"operation", "copy"},
                           {"outcome", "completed"},
                           {"size_bucket", "1_100mb"},
                           {"transport", "local"}}));
    EXPECT_EQ(captures[1].properties.value("operation"), "delete");
    EXPECT_EQ(captures[1].properties.value("outcome"), "cancelled");
    EXPECT_EQ(captures[1].properties.value("duration_bucket"), "10m_plus");
    EXPECT_EQ(captures[1].properties.value("transport"), "local");
    EXPECT_EQ(captures[2].properties.value("operation"), "move");
    EXPECT_EQ(captures[2].properties.value("outcome"), "failed");
    EXPECT_EQ(captures[2].properties.value("duration_bucket"), "under_1s");
}

TEST(PLMAnalytics, TheReportedSetStartsAgainPastItsBound)
{
    setDiagnostics(true);
    Fixture fixture(true);
    fixture.analytics->start();
    // The bound is included, so this records one more distinct identifier than the set may hold.
    for (int i = 0; i <= PLMAnalytics::kMaximumReportedTransfers; ++i) {
        fixture.analytics->recordTransferTask(finishedCopy(QString::number(i)));
    }
    fixture.analytics->recordTransferTask(finishedCopy(QStringLiteral("0")));
    // The loop adds the maximum plus one, and "0" counts once more because the set was emptied on
    // the way. Had it still been remembered, the total would be one lower.
    EXPECT_EQ(fixture.captures().size(), PLMAnalytics::kMaximumReportedTransfers + 2);
}

TEST(PLMAnalytics, BundleInformationFile)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QLatin1String(PLMAnalyticsBundleInfoFileName));
    // The file does not exist yet, and a missing file reads as disabled.
    EXPECT_FALSE(PLMAnalyticsReadBundleInfo(path).enabled);

    // ASSERT_TRUE needs a function without a return value, which this lambda is. The file closes
    // when the lambda ends, so the data is on disk before the reader opens it.
    const auto write = [&path](const QVariantMap &map) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*PLMPropertyListXMLData(map));
    };
    write({{"PLMPostHogEnabled", true}, {"PLMPostHogProjectToken", "tok"}, {"PLMPostHogHost", "https://h"}});
    const PLMAnalyticsBundleInfo on = PLMAnalyticsReadBundleInfo(path);
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.projectToken, "tok");
    EXPECT_EQ(on.host, "https://h");
    // A string is not accepted in place of a boolean, so "YES" leaves analytics disabled.
    write({{"PLMPostHogEnabled", "YES"}});
    EXPECT_FALSE(PLMAnalyticsReadBundleInfo(path).enabled);
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly | QIODevice::Truncate));
    garbage.write("not a property list");
    // This QFile stays in scope, so without the close its buffered bytes might not have reached
    // the disk when the reader looks.
    garbage.close();
    EXPECT_FALSE(PLMAnalyticsReadBundleInfo(path).enabled);
}
