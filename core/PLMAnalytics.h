// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Anonymous usage events, sent through a product-analytics client library
// loaded at run time. Nothing happens unless the bundle information file
// beside the program switches analytics on, names a project token, and the
// library file is there; collection then follows the user's diagnostics
// setting. No such library is shipped for this platform, so in our builds the
// feature is inert.
//
// Every event passes two filters: the allow-list of event names, property
// names and values below (applied before anything is queued), and the
// redaction of paths, URLs, e-mail-like strings and sensitive keys, which the
// client runs on the properties of every event it sends.

inline constexpr char PLMAnalyticsEventAppLaunched[] = "app_launched";
inline constexpr char PLMAnalyticsEventDiagnosticsPreferenceChanged[] = "diagnostics_preference_changed";
inline constexpr char PLMAnalyticsEventFileOperationFinished[] = "file_operation_finished";
inline constexpr char PLMAnalyticsEventViewModeChanged[] = "view_mode_changed";

// Keys of the bundle information file.
inline constexpr char PLMAnalyticsBundleEnabledKey[] = "PLMPostHogEnabled";
inline constexpr char PLMAnalyticsBundleProjectTokenKey[] = "PLMPostHogProjectToken";
inline constexpr char PLMAnalyticsBundleHostKey[] = "PLMPostHogHost";
inline constexpr char PLMAnalyticsBundleIdentifierKey[] = "CFBundleIdentifier";

// The bundle information file, beside the program.
inline constexpr char PLMAnalyticsBundleInfoFileName[] = "PelmarFileManager.plist";
// The client library, in the private folder beside the program.
inline constexpr char PLMAnalyticsClientLibraryRelativePath[] = "private/libpelmar-analytics-client.so";
// The entry point the client library exports: `PLMAnalyticsLibrary *()`.
inline constexpr char PLMAnalyticsClientLibraryEntryPoint[] = "pelmar_analytics_client_library";
inline constexpr char PLMAnalyticsDefaultHost[] = "https://us.i.posthog.com";
inline constexpr char PLMAnalyticsReleaseChannel[] = "release";
inline constexpr char PLMAnalyticsTestChannel[] = "codex";

struct PLMAnalyticsBundleInfo {
    bool enabled = false;
    QString projectToken;
    QString host;
    QString bundleIdentifier;
};

// Reads the bundle information file (an XML or binary property list); a
// missing or unreadable file gives analytics off.
PLMAnalyticsBundleInfo PLMAnalyticsReadBundleInfo(const QString &path);

// What the client is set up with.
struct PLMAnalyticsClientConfiguration {
    QString projectToken;
    QString host;
    int flushAt = 10;
    std::chrono::seconds flushInterval{60};
    int maxQueueSize = 500;
    int maxBatchSize = 20;
    int maxUploadRetries = 2;
    int featureFlagRequestRetries = 0;
    bool sendFeatureFlagEvents = false;
    bool preloadFeatureFlags = false;
    bool captureApplicationLifecycleEvents = false;
    bool captureScreenViews = false;
    bool swizzling = false;
    bool capturePushNotifications = false;
    bool debug = false;
    bool optOut = false;
    int personProfiles = 0; // never
    bool setDefaultPersonProperties = false;
    std::function<QVariantMap(const QVariantMap &)> propertiesSanitizer;
    bool ephemeralSession = true;
    bool waitsForConnectivity = false;
    std::chrono::seconds requestTimeout{10};
    std::chrono::seconds resourceTimeout{15};
    bool errorTrackingAutocapture = true;
    bool errorTrackingExceptionSteps = false;
};

// The library's client. Used only on the analytics queue. setup() may throw
// (an unknown configuration key, say): the client is then dropped.
class PLMAnalyticsClient
{
public:
    virtual ~PLMAnalyticsClient() = default;
    virtual void setup(const PLMAnalyticsClientConfiguration &configuration) = 0;
    virtual void registerProperties(const QVariantMap &properties) = 0;
    virtual void capture(const QString &event, const QVariantMap &properties) = 0;
    virtual void optOut() = 0;
    virtual void close() = 0;
    virtual void flush() = 0;
};

// A loaded client library, kept for the life of the process.
class PLMAnalyticsLibrary
{
public:
    virtual ~PLMAnalyticsLibrary() = default;
    // The library's shared client; null when the library lacks its types.
    virtual std::shared_ptr<PLMAnalyticsClient> sharedClient() = 0;
    // Purges a pending crash report when the library has a crash reporter.
    virtual void purgePendingCrashReport() = 0;
    // The file-name prefix of the library's stored queue and settings; empty
    // when unknown (then nothing is removed).
    virtual QString storedDataPrefix() const = 0;
};

// Where analytics finds its neighbours; tests give their own.
struct PLMAnalyticsEnvironment {
    std::function<PLMAnalyticsBundleInfo()> bundleInfo;
    // Opens the client library; null when its file is missing or does not
    // open (tried again at the next call).
    std::function<std::shared_ptr<PLMAnalyticsLibrary>()> openLibrary;
    // The folder holding the library's stored data.
    std::function<QString()> storedDataFolder;

    // The bundle file and library beside the program, data in the
    // application support folder.
    static PLMAnalyticsEnvironment standard();
};

// A finished transfer as the transfer observer hands it over.
struct PLMAnalyticsTransferTask {
    QString identifier;
    int operation = 0; // 0 copy, 1 move, 2 delete
    int status = 0;    // 2 completed, 3 failed, 4 cancelled; others ignored
    QUrl sourceURL;
    QUrl destinationURL; // empty for a delete
    quint64 totalBytes = 0;
    std::optional<QDateTime> startedAt;
    QDateTime updatedAt;
};

// The allow-list: the filtered properties, or nothing for an event that is
// not on the list. Thread-safe.
std::optional<QVariantMap> PLMAnalyticsSanitizedProperties(const QString &event, const QVariantMap &properties);
// Redaction of paths, URLs, e-mail-like strings and sensitive keys, applied
// recursively. Thread-safe.
QVariantMap PLMAnalyticsRedactedPostHogProperties(const QVariantMap &properties);
// The bucket words of a finished transfer.
QString PLMAnalyticsDurationBucket(double seconds);
QString PLMAnalyticsSizeBucket(quint64 bytes);
QString PLMAnalyticsTransport(const QUrl &source, const QUrl &destination);
// The client settings for a build on `channel`.
PLMAnalyticsClientConfiguration PLMAnalyticsConfiguration(const QString &token, const QString &host,
                                                          const QString &channel);

class PLMAnalytics
{
public:
    static PLMAnalytics &sharedAnalytics();

    explicit PLMAnalytics(PLMAnalyticsEnvironment environment);
    ~PLMAnalytics();
    PLMAnalytics(const PLMAnalytics &) = delete;
    PLMAnalytics &operator=(const PLMAnalytics &) = delete;

    // At launch, on the main thread: reads the diagnostics setting, loads the
    // library and sets the client up when collection is on.
    void start();
    bool isStarted() const;
    // The user's diagnostics choice (the settings window).
    void setCollectionEnabled(bool enabled);
    // Any thread.
    void captureEvent(const QString &event, const QVariantMap &properties = {});
    // The transfer observer, on the main thread.
    void recordTransferTask(const PLMAnalyticsTransferTask &task);
    // Asks the client to send what it holds; returns at once.
    void flush();

    // Tests: waits until the queue has run what was queued before.
    void waitUntilIdle();

    static constexpr int kMaximumReportedTransfers = 2048;

private:
    bool loadLibrary();
    void setupClient();
    void captureOnQueue(const QString &event, const QVariantMap &properties);
    void purgePendingCrashReport();
    void removeStoredClientData();

    const PLMAnalyticsEnvironment m_environment;
    const PLMDispatchQueueRef m_queue;
    // Read and written only on m_queue.
    std::shared_ptr<PLMAnalyticsLibrary> m_library;
    std::shared_ptr<PLMAnalyticsClient> m_client;
    bool m_setup = false;
    bool m_started = false;
    bool m_collectionEnabled = false;
    QSet<QString> m_reportedTransferIdentifiers;
    std::atomic<bool> m_startRequested{false};

    PLMLifetime m_lifetime; // the last member
};
