// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMAnalytics.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMPropertyList.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTreeRemoval.h"
#include "platform/PLMUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dlfcn.h>

#include <exception>

namespace {

// Replaces a whole string value while its key stays, so the event still shows that the property
// was present. Values under sensitive keys are dropped together with the key.
const QString kRedacted = QStringLiteral("<redacted>");

// Built once, thread-safely (function-local statics), never changed.
const QHash<QString, QStringList> &allowedProperties()
{
    // An event without a row here is not sent at all. A row with an empty list, as for the launch
    // event, lets the event through but strips every property.
    static const QHash<QString, QStringList> table{
        {QLatin1String(PLMAnalyticsEventAppLaunched), {}},
        {QLatin1String(PLMAnalyticsEventDiagnosticsPreferenceChanged), {QStringLiteral("enabled")}},
        {QLatin1String(PLMAnalyticsEventFileOperationFinished),
         {QStringLiteral("duration_bucket"), QStringLiteral("operation"), QStringLiteral("outcome"),
          QStringLiteral("size_bucket"), QStringLiteral("transport")}},
        {QLatin1String(PLMAnalyticsEventViewModeChanged), {QStringLiteral("mode")}},
    };
    return table;
}

// The permitted texts of each string property. The bucket and transport functions and
// recordTransferTask must produce exactly these words: a word changed in one place only is dropped
// by PLMAnalyticsSanitizedProperties, and the event goes out without that property. "enabled" has
// no row because it is handled as a boolean.
const QHash<QString, QStringList> &allowedValues()
{
    static const QHash<QString, QStringList> table{
        {QStringLiteral("duration_bucket"),
         {QStringLiteral("under_1s"), QStringLiteral("1_5s"), QStringLiteral("5_30s"), QStringLiteral("30_120s"),
          QStringLiteral("2_10m"), QStringLiteral("10m_plus")}},
        {QStringLiteral("mode"),
         {QStringLiteral("list"), QStringLiteral("icons"), QStringLiteral("large_icons"), QStringLiteral("columns")}},
        {QStringLiteral("operation"), {QStringLiteral("copy"), QStringLiteral("move"), QStringLiteral("delete")}},
        {QStringLiteral("outcome"),
         {QStringLiteral("completed"), QStringLiteral("failed"), QStringLiteral("cancelled")}},
        {QStringLiteral("size_bucket"),
         {QStringLiteral("empty"), QStringLiteral("under_1mb"), QStringLiteral("1_100mb"), QStringLiteral("100mb_1gb"),
          QStringLiteral("1_10gb"), QStringLiteral("10gb_plus")}},
        {QStringLiteral("transport"), {QStringLiteral("local"), QStringLiteral("remote"), QStringLiteral("mixed")}},
    };
    return table;
}

// Numbers and booleans travel unredacted.
bool isNumberOrBool(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool || PLMStoredNumber(value);
}

// Matches a word anywhere in the key and in any letter case, so "sourcePath" is caught by "path".
// This also catches chance matches such as "ghost_count", which contains "host".
bool isSensitiveKey(const QString &key)
{
    static const char *const words[]
        = {"address", "command", "credential", "email",  "file_name",  "filename", "host",
           "message", "path",    "query",      "reason", "remote_url", "url",      "username"};
    const QString lower = key.toLower();
    for (const char *word : words) {
        if (lower.contains(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

bool revealsLocation(const QString &value)
{
    const QString home = QDir::homePath();
    // homePath() gives the root folder when no home is known; without the length test, any text
    // with a slash in it would then count as revealing.
    if (home.size() > 1 && value.contains(home)) {
        return true;
    }
    // The other platform's user and volume folders, and Linux's home and
    // mount folders.
    static const char *const prefixes[] = {"/Users/", "/Volumes/", "/home/", "/media/", "/mnt/", "/run/media/"};
    for (const char *prefix : prefixes) {
        if (value.contains(QLatin1String(prefix))) {
            return true;
        }
    }
    const QString lower = value.toLower();
    return lower.contains(QLatin1String("file://")) || lower.contains(QLatin1String("://"));
}

// The redacted value, or nothing when the value is of a kind that is dropped.
std::optional<QVariant> redactedValue(const QVariant &value)
{
    // This test has to precede the switch, whose default drops every kind it does not name,
    // numbers included.
    if (!value.isValid() || value.typeId() == QMetaType::Nullptr || isNumberOrBool(value)) {
        return value;
    }
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.isEmpty()) {
            return text;
        }
        if (revealsLocation(text)) {
            return kRedacted;
        }
        // The search starts at index 1, so a leading @ does not count, and something must follow
        // the sign. "a@b" has it at 1 with size 3, and 1 < 2 redacts it; "@team" gives -1 and
        // "user@" gives 4 against a limit of 4, so both are kept.
        const qsizetype at = text.indexOf(QLatin1Char('@'), 1);
        if (at > 0 && at < text.size() - 1) {
            return kRedacted;
        }
        return text;
    }
    case QMetaType::QVariantMap:
        // Nested maps go back through the same function, so sensitive keys are dropped at every
        // depth.
        return PLMAnalyticsRedactedPostHogProperties(value.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList result;
        // A dropped element leaves no gap, so the result can be shorter than the input and later
        // elements move up.
        for (const QVariant &element : value.toList()) {
            if (std::optional<QVariant> redacted = redactedValue(element)) {
                result.append(*redacted);
            }
        }
        return result;
    }
    default:
        // Nothing, unlike the redacted text, makes the caller leave out the key or list element
        // altogether.
        return std::nullopt;
    }
}

// Wraps the object returned by the library's entry point. Without one, there is no client, purging
// does nothing and the prefix is empty, which makes removeStoredClientData() delete nothing. The
// object is not deleted here.
class DynamicLibrary final : public PLMAnalyticsLibrary
{
public:
    DynamicLibrary(void *handle, PLMAnalyticsLibrary *entry) : m_handle(handle), m_entry(entry) { }
    // The handle stays open for the life of the process, as the library's
    // objects may be referenced until exit.

    std::shared_ptr<PLMAnalyticsClient> sharedClient() override { return m_entry ? m_entry->sharedClient() : nullptr; }
    void purgePendingCrashReport() override
    {
        if (m_entry) {
            m_entry->purgePendingCrashReport();
        }
    }
    QString storedDataPrefix() const override { return m_entry ? m_entry->storedDataPrefix() : QString(); }

private:
    [[maybe_unused]] void *m_handle; // never closed, see above
    PLMAnalyticsLibrary *m_entry;
};

// applicationDirPath() needs an application object. Without one the empty result makes the
// standard environment report no bundle file and no library.
QString programFolder()
{
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

// Every failure gives the default information, so a caller cannot tell an absent file from an
// unreadable or malformed one.
PLMAnalyticsBundleInfo PLMAnalyticsReadBundleInfo(const QString &path)
{
    PLMAnalyticsBundleInfo info;
    QFile file(path);
    if (path.isEmpty() || !QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return info;
    }
    // A bundle information file is small; a large one is not ours.
    const QByteArray data = file.read(1 << 20);
    PLMResult<QVariant> plist = PLMPropertyListFromData(data);
    if (!plist) {
        return info;
    }
    const QVariantMap map = plist->toMap();
    const QVariant enabled = map.value(QLatin1String(PLMAnalyticsBundleEnabledKey));
    // Only a real boolean counts: the text "true" or the number 1 leaves collection off.
    info.enabled = enabled.typeId() == QMetaType::Bool && enabled.toBool();
    const auto string = [&map](const char *key) {
        const QVariant value = map.value(QLatin1String(key));
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    info.projectToken = string(PLMAnalyticsBundleProjectTokenKey);
    info.host = string(PLMAnalyticsBundleHostKey);
    info.bundleIdentifier = string(PLMAnalyticsBundleIdentifierKey);
    return info;
}

PLMAnalyticsEnvironment PLMAnalyticsEnvironment::standard()
{
    PLMAnalyticsEnvironment environment;
    environment.bundleInfo = [] {
        const QString folder = programFolder();
        PLMAnalyticsBundleInfo info = folder.isEmpty()
            ? PLMAnalyticsBundleInfo{}
            : PLMAnalyticsReadBundleInfo(folder + QLatin1Char('/') + QLatin1String(PLMAnalyticsBundleInfoFileName));
        // Filled in even when the file could not be read, so setupClient() has an identifier from
        // which to choose the channel.
        if (info.bundleIdentifier.isEmpty()) {
            info.bundleIdentifier = QLatin1String(PLMBundleIdentifier);
        }
        return info;
    };
    environment.openLibrary = []() -> std::shared_ptr<PLMAnalyticsLibrary> {
        const QString folder = programFolder();
        if (folder.isEmpty()) {
            return nullptr;
        }
        const QString path = folder + QLatin1Char('/') + QLatin1String(PLMAnalyticsClientLibraryRelativePath);
        if (!QFileInfo(path).isFile()) {
            return nullptr;
        }
        void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return nullptr;
        }
        using Entry = PLMAnalyticsLibrary *(*)();
        // An absent entry point still yields a library object, with a null entry. loadLibrary()
        // then succeeds, and setupClient() stops when sharedClient() returns null.
        auto entry = reinterpret_cast<Entry>(dlsym(handle, PLMAnalyticsClientLibraryEntryPoint));
        return std::make_shared<DynamicLibrary>(handle, entry ? entry() : nullptr);
    };
    environment.storedDataFolder = [] { return PLMApplicationSupportDirectory(); };
    return environment;
}

// Nothing means the event must not be sent; an empty map means it may be sent without properties.
std::optional<QVariantMap> PLMAnalyticsSanitizedProperties(const QString &event, const QVariantMap &properties)
{
    const auto allowed = allowedProperties().constFind(event);
    if (allowed == allowedProperties().cend()) {
        return std::nullopt;
    }
    QVariantMap result;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (!allowed->contains(it.key())) {
            continue;
        }
        if (it.key() == QLatin1String("enabled")) {
            if (isNumberOrBool(it.value())) {
                // Numbers become booleans as well: 0 gives false and 2 gives true.
                result.insert(it.key(), it.value().toDouble() != 0);
            }
            continue;
        }
        // value() gives an empty list for a key without a row, so a string under such a key is
        // dropped.
        if (it.value().typeId() == QMetaType::QString
            && allowedValues().value(it.key()).contains(it.value().toString())) {
            result.insert(it.key(), it.value().toString());
        }
    }
    return result;
}

QVariantMap PLMAnalyticsRedactedPostHogProperties(const QVariantMap &properties)
{
    QVariantMap result;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (isSensitiveKey(it.key())) {
            continue;
        }
        if (std::optional<QVariant> value = redactedValue(it.value())) {
            result.insert(it.key(), *value);
        }
    }
    return result;
}

// Upper limits are exclusive: 1.0 falls in "1_5s", 119.9 in "30_120s" and 600 in "10m_plus".
// Negative values land in "under_1s".
QString PLMAnalyticsDurationBucket(double seconds)
{
    if (seconds < 1) {
        return QStringLiteral("under_1s");
    }
    if (seconds < 5) {
        return QStringLiteral("1_5s");
    }
    if (seconds < 30) {
        return QStringLiteral("5_30s");
    }
    if (seconds < 120) {
        return QStringLiteral("30_120s");
    }
    if (seconds < 600) {
        return QStringLiteral("2_10m");
    }
    return QStringLiteral("10m_plus");
}

// Units are binary although the labels say mb and gb: 104857600 bytes (100 MiB) is the first size
// in "100mb_1gb". A single byte is "under_1mb", as only 0 is "empty".
QString PLMAnalyticsSizeBucket(quint64 bytes)
{
    constexpr quint64 MiB = 1048576;
    if (bytes == 0) {
        return QStringLiteral("empty");
    }
    if (bytes < MiB) {
        return QStringLiteral("under_1mb");
    }
    if (bytes < 100 * MiB) {
        return QStringLiteral("1_100mb");
    }
    if (bytes < 1024 * MiB) {
        return QStringLiteral("100mb_1gb");
    }
    if (bytes < 10240 * MiB) {
        return QStringLiteral("1_10gb");
    }
    return QStringLiteral("10gb_plus");
}

QString PLMAnalyticsTransport(const QUrl &source, const QUrl &destination)
{
    const bool sourceLocal = source.isLocalFile();
    const bool destinationLocal = destination.isEmpty() || destination.isLocalFile();
    if (sourceLocal && destinationLocal) {
        return QStringLiteral("local");
    }
    // At least one side is remote here, so equal flags mean that both are.
    return sourceLocal != destinationLocal ? QStringLiteral("mixed") : QStringLiteral("remote");
}

PLMAnalyticsClientConfiguration PLMAnalyticsConfiguration(const QString &token, const QString &host,
                                                          const QString &channel)
{
    // The test channel sends after 1 event or 1 second, so events show up at once; otherwise the
    // thresholds are 10 events and 60 seconds.
    const bool testBuild = channel == QLatin1String(PLMAnalyticsTestChannel);
    PLMAnalyticsClientConfiguration configuration;
    configuration.projectToken = token;
    configuration.host = host.isEmpty() ? QLatin1String(PLMAnalyticsDefaultHost) : host;
    configuration.flushAt = testBuild ? 1 : 10;
    configuration.flushInterval = std::chrono::seconds(testBuild ? 1 : 60);
    configuration.debug = testBuild;
    configuration.propertiesSanitizer = PLMAnalyticsRedactedPostHogProperties;
    return configuration;
}

PLMAnalytics &PLMAnalytics::sharedAnalytics()
{
    static PLMAnalytics analytics(PLMAnalyticsEnvironment::standard());
    return analytics;
}

// The serial queue takes the place of a lock: the client, the library, the set-up and collection
// flags and the reported identifiers are touched only by work running on it.
PLMAnalytics::PLMAnalytics(PLMAnalyticsEnvironment environment)
    : m_environment(std::move(environment))
    , m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.analytics")))
{
}

PLMAnalytics::~PLMAnalytics()
{
    m_lifetime.end();
}

void PLMAnalytics::start()
{
    // Read on the caller's thread, so the queued work uses the setting as it was when start() was
    // called.
    const bool collect = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShareAnonymousDiagnostics));
    // Set before the queued work runs, so isStarted() is true at once, even if no library can be
    // loaded later.
    m_startRequested = true;
    PLMDispatch::async(m_queue, m_lifetime, [this, collect] {
        if (m_started) {
            return;
        }
        m_started = true;
        m_collectionEnabled = collect;
        if (!loadLibrary()) {
            return;
        }
        if (m_collectionEnabled) {
            setupClient();
        } else {
            // The library is loaded even with collection off, because it is what purges the crash
            // report and supplies the prefix of the stored files.
            purgePendingCrashReport();
            removeStoredClientData();
        }
    });
}

bool PLMAnalytics::isStarted() const
{
    return m_startRequested;
}

void PLMAnalytics::setCollectionEnabled(bool enabled)
{
    PLMDispatch::async(m_queue, m_lifetime, [this, enabled] {
        m_collectionEnabled = enabled;
        if (!loadLibrary()) {
            return;
        }
        if (enabled) {
            // Must come before the capture, since captureOnQueue() discards events while no client
            // is set up.
            setupClient();
            captureOnQueue(QLatin1String(PLMAnalyticsEventDiagnosticsPreferenceChanged),
                           {{QStringLiteral("enabled"), true}});
            return;
        }
        // The client is opted out, closed and released before its files are deleted, so that it is
        // not still using them. Clearing m_setup lets a later switch-on set up a client again.
        if (m_setup && m_client) {
            m_client->optOut();
            m_client->close();
        }
        m_setup = false;
        m_client.reset();
        purgePendingCrashReport();
        removeStoredClientData();
        m_reportedTransferIdentifiers.clear();
    });
}

void PLMAnalytics::captureEvent(const QString &event, const QVariantMap &properties)
{
    // Filtering on the caller's thread keeps unlisted properties out of the queue.
    // captureOnQueue() filters again because other methods call it directly.
    std::optional<QVariantMap> allowed = PLMAnalyticsSanitizedProperties(event, properties);
    if (!allowed) {
        return;
    }
    PLMDispatch::async(m_queue, m_lifetime,
                       [this, event, allowed = std::move(*allowed)] { captureOnQueue(event, allowed); });
}

void PLMAnalytics::recordTransferTask(const PLMAnalyticsTransferTask &task)
{
    // Only statuses 2 to 4 are reported, which also keeps the index status - 2 inside the three
    // outcomes: 4 gives index 2, "cancelled".
    if (task.identifier.isEmpty() || task.status < 2 || task.status > 4) {
        return;
    }
    double seconds = 0;
    if (task.startedAt && task.startedAt->isValid() && task.updatedAt.isValid()) {
        // A clock set back during the transfer would give a negative time, so it is held at 0. A
        // span of 1500 ms gives 1.5 and the bucket "1_5s"; without a start time the value stays 0.
        seconds = std::max(0.0, double(task.startedAt->msecsTo(task.updatedAt)) / 1000.0);
    }
    static const char *const outcomes[] = {"completed", "failed", "cancelled"};
    const QString operation = task.operation == 2 ? QStringLiteral("delete")
        : task.operation == 1                     ? QStringLiteral("move")
                                                  : QStringLiteral("copy");
    QVariantMap properties{
        {QStringLiteral("duration_bucket"), PLMAnalyticsDurationBucket(seconds)},
        {QStringLiteral("operation"), operation},
        {QStringLiteral("outcome"), QLatin1String(outcomes[task.status - 2])},
        {QStringLiteral("size_bucket"), PLMAnalyticsSizeBucket(task.totalBytes)},
        {QStringLiteral("transport"), PLMAnalyticsTransport(task.sourceURL, task.destinationURL)},
    };
    // Only the identifier and the coarse values enter the queue, not the task with its URLs.
    PLMDispatch::async(m_queue, m_lifetime, [this, identifier = task.identifier, properties = std::move(properties)] {
        if (m_reportedTransferIdentifiers.contains(identifier)) {
            return;
        }
        // Recorded whether or not the event can be sent, so a transfer seen while collection is
        // off is not reported when it is seen again after a switch-on.
        m_reportedTransferIdentifiers.insert(identifier);
        // A bound on memory; an old task could then be reported again.
        if (m_reportedTransferIdentifiers.size() > kMaximumReportedTransfers) {
            m_reportedTransferIdentifiers.clear();
        }
        captureOnQueue(QLatin1String(PLMAnalyticsEventFileOperationFinished), properties);
    });
}

void PLMAnalytics::flush()
{
    PLMDispatch::async(m_queue, m_lifetime, [this] {
        if (m_setup && m_client) {
            m_client->flush();
        }
    });
}

void PLMAnalytics::waitUntilIdle()
{
    // The queue is serial, so this empty block runs after the work queued before it.
    m_queue->sync([] {});
}

bool PLMAnalytics::loadLibrary()
{
    if (m_library) {
        return true;
    }
    if (!m_environment.bundleInfo || !m_environment.bundleInfo().enabled || !m_environment.openLibrary) {
        return false;
    }
    // A null result is not remembered as a failure: the next call reads the bundle information and
    // tries to open the library again.
    m_library = m_environment.openLibrary();
    return m_library != nullptr;
}

void PLMAnalytics::setupClient()
{
    if (m_setup || !m_collectionEnabled || !m_library) {
        return;
    }
    const PLMAnalyticsBundleInfo info = m_environment.bundleInfo();
    if (info.projectToken.isEmpty()) {
        return;
    }
    std::shared_ptr<PLMAnalyticsClient> client = m_library->sharedClient();
    if (!client) {
        return;
    }
    const bool testBuild = info.bundleIdentifier.toLower().endsWith(QLatin1String(".codex"));
    const QString channel = QLatin1String(testBuild ? PLMAnalyticsTestChannel : PLMAnalyticsReleaseChannel);
    try {
        client->setup(PLMAnalyticsConfiguration(info.projectToken, info.host, channel));
        client->registerProperties({{QStringLiteral("$geoip_disable"), true},
                                    {QStringLiteral("app_channel"), channel},
                                    {QStringLiteral("is_test"), testBuild}});
    } catch (...) {
        // A library that refuses its configuration is left alone until the
        // next switch-on.
        m_client.reset();
        m_setup = false;
        return;
    }
    // Assigned only after both calls above succeeded, so captureOnQueue() does not meet a
    // half-configured client.
    m_client = std::move(client);
    m_setup = true;
}

void PLMAnalytics::captureOnQueue(const QString &event, const QVariantMap &properties)
{
    // Events that arrive before set-up are discarded, not held back for later.
    if (!m_collectionEnabled || !m_setup || !m_client) {
        return;
    }
    std::optional<QVariantMap> allowed = PLMAnalyticsSanitizedProperties(event, properties);
    if (allowed) {
        m_client->capture(event, *allowed);
    }
}

void PLMAnalytics::purgePendingCrashReport()
{
    if (m_library) {
        m_library->purgePendingCrashReport();
    }
}

void PLMAnalytics::removeStoredClientData()
{
    if (!m_library || !m_environment.storedDataFolder) {
        return;
    }
    const QString prefix = m_library->storedDataPrefix();
    // An empty prefix would match every file of the folder.
    if (prefix.isEmpty()) {
        return;
    }
    QDir folder(m_environment.storedDataFolder());
    // QDir::System adds entries such as dangling links, which would otherwise be left out. The
    // list is complete before the first removal, so deleting does not disturb the loop.
    const QStringList names = folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        if (!name.startsWith(prefix)) {
            continue;
        }
        (void)PLMRemoveTree(QFile::encodeName(folder.filePath(name)));
    }
}
