// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDeviceProvider.h"

#include "core/PLMErrors.h"
#include "platform/PLMNameOrder.h"
#include "providers/PLMDeviceMonitor.h"
#include "providers/private/PLMDeviceProviderState.h"
#include "providers/private/PLMFolderReading.h"

namespace {

// Answers device URLs: the "devices" host lists attached devices and removable volumes, and other
// hosts name one device, whose folders are read through a bridge if it is an iOS device. The slow
// work runs on a serial queue and holds the shared State, so it can outlive the provider. The
// State's mutex guards the cached rows and the refreshing flag. Listing the devices and refreshing
// them both replace the cache, and a change notification is posted only if the rows differ from
// the cached ones. With system watching on, hardware notifications start a refresh.
constexpr char kDevicesHost[] = "devices";
constexpr char kNoDevicesName[] = "No devices found";
constexpr char kNoDevicesKind[] = "Connect and trust an iPhone, Android/MTP device, camera, GoPro, or e-reader.";
constexpr char kRemovableVolumeKind[] = "Removable volume";

PLMItemRef deviceRow(const QString &name, const QUrl &url, const QString &kind)
{
    return PLMItem::itemWithName(name, url, PLMItemKindFolder, 0, {}, {}, kind);
}

// The made-up descriptor of a location whose device detection misses.
std::optional<PLMDeviceDescriptor> descriptorFromIdentifier(const QString &identifier)
{
    const struct {
        const char *prefix;
        const char *kind;
        const char *name;
        const char *detail;
    } table[] = {
        {"ios-", "ios", "iOS Device", "iOS device"},
        {"mtp-", "mtp", "MTP Device", "Android / MTP device"},
        {"camera-", "camera", "Camera", "Camera / GoPro"},
    };
    for (const auto &row : table) {
        const QLatin1String prefix(row.prefix);
        if (identifier.startsWith(prefix)) {
            // "ios-ABC" gives kind "ios" and argument "ABC". The argument is the host-safe text,
            // so a serial with replaced characters does not come back; a UDID of letters, digits
            // and hyphens does.
            return PLMDeviceDescriptor{identifier, QLatin1String(row.kind), QLatin1String(row.name),
                                       QLatin1String(row.detail), identifier.mid(prefix.size())};
        }
    }
    return std::nullopt;
}

// A kind other than "camera" gets the MTP text, so the caller has to deal with "ios" first, as
// prepare does.
PLMErrorValue browsingRefusal(const QString &kind)
{
    return PLMError(PLMDeviceErrorBrowsingNotEnabled,
                    kind == QLatin1String("camera")
                        ? QStringLiteral("Pelmar does not browse cameras over PTP. Mount the camera (for example "
                                         "with gphotofs, or by opening it in the desktop's file manager) and open "
                                         "its folder.")
                        : QStringLiteral("Pelmar does not browse Android phones and other MTP devices. Mount the "
                                         "device (for example with jmtpfs, or by opening it in the desktop's file "
                                         "manager) and open its folder."));
}

} // namespace

QUrl PLMDeviceURL(const QString &identifier, const QString &path)
{
    return PLMIOSDeviceURLForHostPath(identifier, path);
}

PLMItemList PLMDeviceResourceItemsForDescriptors(const QList<PLMDeviceDescriptor> &descriptors,
                                                 const QList<PLMRemovableVolume> &volumes)
{
    PLMItemList rows;
    for (const PLMDeviceDescriptor &descriptor : descriptors)
        rows << deviceRow(descriptor.name, PLMDeviceProvider::deviceRootURLWithIdentifier(descriptor.identifier),
                          descriptor.detail);
    for (const PLMRemovableVolume &volume : volumes)
        rows << deviceRow(volume.name, PLMFileURL(volume.mountPath, PLMFileURLKind::Folder),
                          QLatin1String(kRemovableVolumeKind));
    // The sort is stable, so rows with equal names keep their order, devices before volumes.
    std::stable_sort(rows.begin(), rows.end(), [](const PLMItemRef &a, const PLMItemRef &b) {
        return PLMLocalizedStandardLessThan(a->name, b->name);
    });
    return rows;
}

// Compares in order, and only the name, address and kind text; a difference in another field does
// not count as a change.
bool PLMDeviceResourceItemArraysEqual(const PLMItemList &a, const PLMItemList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i]->name != b[i]->name || a[i]->url.toString(QUrl::FullyEncoded) != b[i]->url.toString(QUrl::FullyEncoded)
            || a[i]->localizedKind != b[i]->localizedKind)
            return false;
    }
    return true;
}

QList<PLMDeviceDescriptor> PLMDeviceProvider::State::detect() const
{
    return PLMDetectDevices(options.roots);
}

PLMItemList PLMDeviceProvider::State::detectRows() const
{
    return PLMDeviceResourceItemsForDescriptors(detect(), PLMDetectRemovableVolumes(options.roots));
}

bool PLMDeviceProvider::State::storeRows(const PLMItemList &rows)
{
    std::lock_guard lock(mutex);
    // A cache that was never filled counts as an empty list, so a first detection that finds
    // nothing is no change. The mutex is taken in here, so the caller must not hold it.
    const bool changed = !PLMDeviceResourceItemArraysEqual(cache.value_or(PLMItemList()), rows);
    cache = rows;
    return changed;
}

std::optional<PLMDeviceDescriptor> PLMDeviceProvider::State::descriptorFor(const QString &identifier) const
{
    if (identifier.isEmpty())
        return std::nullopt;
    // Each lookup runs a full USB detection. An attached device is preferred because its
    // descriptor has the real name and argument.
    for (const PLMDeviceDescriptor &descriptor : detect()) {
        if (descriptor.identifier == identifier)
            return descriptor;
    }
    return descriptorFromIdentifier(identifier);
}

PLMResult<std::unique_ptr<PLMIOSDeviceBridge>>
PLMDeviceProvider::State::bridgeFor(const PLMDeviceDescriptor &descriptor) const
{
    // The descriptor's argument is passed, not its identifier: for an iOS device that is the UDID
    // without the "ios-" prefix.
    return PLMIOSDeviceBridge::connect(descriptor.argument, options.library);
}

// Picks the outcome for a host: not found, refused by kind, or a connection attempt. A well-formed
// "ios-" host that detection misses still gets a made-up descriptor, so it is the connection that
// decides whether the device can be reached.
PLMResult<std::unique_ptr<PLMIOSDeviceBridge>> PLMDeviceProvider::State::prepare(const QString &host) const
{
    const std::optional<PLMDeviceDescriptor> descriptor = descriptorFor(host);
    if (!descriptor)
        return PLMError(PLMDeviceErrorNotFound, QStringLiteral("Device not found."));
    if (descriptor->kind != QLatin1String("ios"))
        return browsingRefusal(descriptor->kind);
    return bridgeFor(*descriptor);
}

PLMDeviceProvider::PLMDeviceProvider(PLMDeviceProviderOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
    , m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.device-provider")))
{
    if (m_state->options.watching == PLMDeviceChangeWatching::System) {
        // Holding the shared monitor keeps its thread running for as long as this provider exists.
        // The notification is posted from that thread, so the observer asks for the main queue.
        m_monitor = PLMDeviceMonitor::shared();
        // Removing the observer (when the provider goes) guarantees that no
        // queued call reaches it afterwards.
        m_hardwareObserver = PLMNotificationCenter::defaultCenter().addObserver(
            QLatin1String(PLMDeviceHardwareDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
            [this](const PLMNotification &) { refreshConnectedDeviceResourceItems(); });
    }
}

PLMDeviceProvider::~PLMDeviceProvider()
{
    // The handler captures this, so the observer goes first, while the members it uses still
    // exist.
    m_hardwareObserver.remove();
}

QUrl PLMDeviceProvider::devicesRootURL()
{
    return QUrl(QStringLiteral("%1://%2/").arg(QLatin1String(PLMDeviceURLScheme), QLatin1String(kDevicesHost)));
}

QUrl PLMDeviceProvider::deviceRootURLWithIdentifier(const QString &identifier)
{
    return PLMDeviceURL(identifier, QStringLiteral("/"));
}

bool PLMDeviceProvider::isDeviceURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMDeviceURLScheme);
}

QList<PLMDeviceDescriptor> PLMDeviceProvider::detectDevices() const
{
    return m_state->detect();
}

// Any host but "devices" counts, whether or not such a device is attached.
bool PLMDeviceProvider::isDeviceFolderURL(const QUrl &url)
{
    return isDeviceURL(url) && url.host() != QLatin1String(kDevicesHost);
}

std::optional<PLMDeviceDescriptor> PLMDeviceProvider::descriptorForIdentifier(const QString &identifier) const
{
    return m_state->descriptorFor(identifier);
}

void PLMDeviceProvider::listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion)
{
    // Only the address is kept, to mark who posted. The job may run after the provider is gone, so
    // it works through the shared state and does not use this pointer to reach the object.
    const void *sender = this;
    if (url.host() == QLatin1String(kDevicesHost)) {
        m_queue->async([state = m_state, sender, completion = std::move(completion)]() mutable {
            PLMItemList rows = state->detectRows();
            // Stored before the placeholder row is added, so the cache holds real devices only and
            // an empty result still compares equal to an empty cache.
            const bool changed = state->storeRows(rows);
            if (rows.isEmpty()) {
                rows << PLMItem::itemWithName(QLatin1String(kNoDevicesName), devicesRootURL(), PLMItemKindInfo, 0, {},
                                              {}, QLatin1String(kNoDevicesKind));
            }
            // The completion runs before the notification, so the caller has its rows by the time
            // observers hear of the change.
            PLMDispatch::async([rows = std::move(rows), changed, sender, completion = std::move(completion)] {
                completion(rows, std::nullopt);
                if (changed)
                    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMDevicesDidChangeNotification), sender);
            });
        });
        return;
    }
    m_queue->async([state = m_state, url, hidden, completion = std::move(completion)]() mutable {
        // Detection and connection both happen on the queue, so a slow device delays later jobs
        // but not the caller.
        auto bridge = state->prepare(url.host());
        if (!bridge.ok()) {
            PLMDeviceDeliver(std::move(completion), PLMItemList(), bridge.optionalError());
            return;
        }
        auto items = bridge.value()->list(url, hidden);
        bridge.value().reset(); // the connection ends with the listing
        // A failed listing delivers an empty list together with its error.
        PLMDeviceDeliver(std::move(completion), items.ok() ? *items : PLMItemList(), items.optionalError());
    });
}

PLMItemList PLMDeviceProvider::cachedConnectedDeviceResourceItems() const
{
    // Returns a copy taken under the lock, and an empty list before the first detection has
    // finished.
    std::lock_guard lock(m_state->mutex);
    return m_state->cache.value_or(PLMItemList());
}

void PLMDeviceProvider::refreshConnectedDeviceResourceItems(PLMDeviceRefreshCompletion completion)
{
    {
        std::lock_guard lock(m_state->mutex);
        // A refresh already queued or running absorbs this one. Its completion gets false, which
        // says only that this call found no change; the other may still find one.
        if (m_state->refreshing) {
            if (completion)
                PLMDeviceDeliver(std::move(completion), false);
            return;
        }
        m_state->refreshing = true;
    }
    const void *sender = this;
    m_queue->async([state = m_state, sender, completion = std::move(completion)]() mutable {
        const PLMItemList rows = state->detectRows();
        bool changed = false;
        {
            // The rows and the flag change under one lock. If the flag were cleared first, a new
            // refresh could be queued while the cache was still old. storeRows takes this mutex
            // itself, so its steps are repeated here.
            std::lock_guard lock(state->mutex);
            changed = !PLMDeviceResourceItemArraysEqual(state->cache.value_or(PLMItemList()), rows);
            state->cache = rows;
            state->refreshing = false;
        }
        // Here the notification goes out before the completion, the reverse of the order in
        // listURL.
        PLMDispatch::async([changed, sender, completion = std::move(completion)] {
            if (changed)
                PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMDevicesDidChangeNotification), sender);
            if (completion)
                completion(changed);
        });
    });
}

std::optional<QString> PLMDeviceProvider::displayNameForDeviceURL(const QUrl &url) const
{
    if (!isDeviceURL(url))
        return std::nullopt;
    if (url.host() == QLatin1String(kDevicesHost))
        return QStringLiteral("Devices");
    // Answers from the cache alone and starts no detection, so a device has no name here until a
    // listing or refresh has stored it.
    std::lock_guard lock(m_state->mutex);
    for (const PLMItemRef &row : m_state->cache.value_or(PLMItemList())) {
        // Volume rows lead to local folders, so they are passed over before hosts are compared.
        if (isDeviceURL(row->url) && row->url.host() == url.host())
            return row->name;
    }
    return std::nullopt;
}

PLMOptionalError PLMDeviceProvider::localURLForDeviceURL(const QUrl &url) const
{
    // No error is returned for an address of another scheme or for the device list itself; folders
    // on a device get the refusal below.
    if (!isDeviceURL(url) || url.host() == QLatin1String(kDevicesHost))
        return std::nullopt;
    return PLMError(PLMDeviceErrorNotMounted,
                    QStringLiteral("Device resources are accessed directly and are not mounted as local folders."));
}
