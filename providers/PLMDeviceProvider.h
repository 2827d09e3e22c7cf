// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMResult.h"
#include "providers/PLMDeviceDetection.h"
#include "providers/PLMIOSDeviceBridge.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QUrl>

#include <memory>
#include <optional>

// The "plm-device" locations: the device list root plm-device://devices/,
// which shows every attached device as a folder, and the folders on each
// device (plm-device://<identifier>/<path>).
//
// Devices come from PLMDeviceDetection (sysfs and the mount table). iOS
// devices are browsed and changed through their file service, one new
// PLMIOSDeviceBridge per listing or operation, released when it ends.
// Android/MTP players and cameras are listed but refuse to open (1801).
// Removable volumes are listed as rows whose URLs are their mount points:
// they are local folders and the local provider serves them.
//
// Threads: every instance owns a serial queue; detection and all device work
// run there, one piece at a time, and completions and
// PLMDevicesDidChangeNotification come on the main thread. Work on a device
// can take as long as the device does: nothing on the main thread waits for
// it, a cancel check ends transfers between chunks, and a caller may drop
// interest in a completion (queued work keeps only shared state alive and
// still completes when the provider is gone). The cache of device rows is
// read and written under the instance's lock, never while detecting.
//
// Codes (PLMErrorDomain): 1800 no such device, 1801 MTP or camera device,
// 1804 no local copy of a device place, 1825 deleting a device's root, 1826 a
// move the move check refuses; the bridge's codes (1820 to 1831) pass through.

inline constexpr char PLMDevicesDidChangeNotification[] = "PLMDevicesDidChangeNotification";

enum PLMDeviceErrorCode : qint64 {
    PLMDeviceErrorNotFound = 1800,
    PLMDeviceErrorBrowsingNotEnabled = 1801,
    PLMDeviceErrorNotMounted = 1804,
    PLMDeviceErrorMoveRefused = 1826,
};

// Whether a transfer leaves its sources or removes them once all arrived (a
// move onto or off the device).
enum class PLMDeviceSources { Keep, Remove };

// Whether the instance refreshes by itself when the shared monitor notices
// devices or mounts changing.
enum class PLMDeviceChangeWatching { System, None };

struct PLMDeviceProviderOptions {
    PLMDeviceSystemRoots roots;
    PLMIOSDeviceLibraryRef library; // none: the process's shared library
    PLMDeviceChangeWatching watching = PLMDeviceChangeWatching::System;
};

using PLMURLListCompletion = std::function<void(QList<QUrl> urls, PLMOptionalError error)>;
using PLMDeviceRefreshCompletion = std::function<void(bool changed)>;

// A place on a device: "plm-device://<identifier><encoded path>".
QUrl PLMDeviceURL(const QString &identifier, const QString &path);

// The device rows of descriptors and volumes, by name in the user's order.
PLMItemList PLMDeviceResourceItemsForDescriptors(const QList<PLMDeviceDescriptor> &descriptors,
                                                 const QList<PLMRemovableVolume> &volumes = {});
// Same count and, row by row, equal names, URL texts and kinds.
bool PLMDeviceResourceItemArraysEqual(const PLMItemList &a, const PLMItemList &b);

class PLMDeviceProvider final : public PLMProvider
{
public:
    explicit PLMDeviceProvider(PLMDeviceProviderOptions options = {});
    ~PLMDeviceProvider() override;

    static QUrl devicesRootURL(); // plm-device://devices/
    static QUrl deviceRootURLWithIdentifier(const QString &identifier);
    static bool isDeviceURL(const QUrl &url);
    // A folder on one device, not the list of devices.
    static bool isDeviceFolderURL(const QUrl &url);

    bool canHandleURL(const QUrl &url) const override { return isDeviceURL(url); }
    // Never completes before it returns.
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    // A device's root is refused at once (1825), before anything is removed.
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Devices"); }
    QString scheme() const override { return QLatin1String(PLMDeviceURLScheme); }
    // A folder on a device is writable and moves within its device; the
    // list of devices is not a place for items.
    static PLMProviderCapabilities capabilitiesForURL(const QUrl &url);
    PLMProviderCapabilities capabilities(const QUrl &url) const override { return capabilitiesForURL(url); }
    // downloadURLs of one item, keeping it on the device.
    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override;
    // uploadLocalFileURLs of one item, keeping it here. A device upload
    // replaces an item of the same name whatever `existing` says: the
    // question comes before.
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;

    // Main thread, cheap, never detects.
    PLMItemList cachedConnectedDeviceResourceItems() const;
    void refreshConnectedDeviceResourceItems(PLMDeviceRefreshCompletion completion = {});
    std::optional<QString> displayNameForDeviceURL(const QUrl &url) const;
    // There is never a local URL for a device place: 1804 for a URL on a
    // device, no error for the device list root or another scheme.
    PLMOptionalError localURLForDeviceURL(const QUrl &url) const;

    // Fresh detection on the calling thread (sysfs only: no device is asked).
    QList<PLMDeviceDescriptor> detectDevices() const;
    std::optional<PLMDeviceDescriptor> descriptorForIdentifier(const QString &identifier) const;

    // Device file operations. Each prepares its device afresh (detection and
    // a new connection) and completes on the main thread. `isCancelled` is
    // asked on the provider's queue between items and chunks.
    void createFileNamed(const QString &name, const QUrl &folder, PLMErrorCompletion completion);
    // A sentence saying why the items cannot move to `destination`, or none.
    // Synchronous.
    std::optional<QString> nativeMoveUnavailableReason(const QList<QUrl> &urls, const QUrl &destination) const;
    // A refused move completes at once on the calling thread (1826).
    void moveURLs(const QList<QUrl> &urls, const QUrl &destination, PLMURLListCompletion completion);
    // The local copies' exact URLs on success. A failure or cancel before any
    // source was deleted removes the copies this download made.
    void downloadURLs(const QList<QUrl> &urls, const QUrl &localFolder, PLMDeviceSources sources,
                      PLMCancelCheck isCancelled, PLMURLListCompletion completion);
    // The uploaded items' device URLs on success. What was uploaded stays.
    void uploadLocalFileURLs(const QList<QUrl> &localURLs, const QUrl &deviceFolder, PLMDeviceSources sources,
                             PLMCancelCheck isCancelled, PLMURLListCompletion completion);
    void replaceFileAtURL(const QUrl &url, const QUrl &localFile, PLMErrorCompletion completion);

    struct State; // shared with queued work

private:
    std::shared_ptr<State> m_state;
    PLMDispatchQueueRef m_queue;
    std::shared_ptr<class PLMDeviceMonitor> m_monitor;
    PLMNotificationObserver m_hardwareObserver;
};
