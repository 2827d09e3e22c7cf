// SPDX-License-Identifier: GPL-3.0-or-later
// The device provider's operations that change a device or carry files
// between a device and local folders.
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTreeRemoval.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/private/PLMDeviceProviderState.h"
#include "providers/private/PLMFolderReading.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kDownloadCancelled[] = "Device download cancelled.";
constexpr char kUploadCancelled[] = "Device upload cancelled.";
constexpr char kSourceDeletionCancelled[] = "Device move cancelled before source deletion completed.";
constexpr char kLocalDeletionCancelled[] = "Device move cancelled before local source deletion completed.";

// An empty check function means the work cannot be cancelled, which is what getURL and putFileURL
// rely on when they pass {}.
bool cancelled(const PLMCancelCheck &isCancelled)
{
    return isCancelled && isCancelled();
}

// "/DCIM/a.jpg" gives "a.jpg". Without a slash lastIndexOf returns -1, so mid(0) gives the whole
// text; a path that ends in a slash gives an empty name.
QString lastComponent(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The URLs by host in order of first appearance, each keeping its order;
// URLs without a host are left out.
QList<QPair<QString, QList<QUrl>>> groupByHost(const QList<QUrl> &urls)
{
    // A list rather than a map, so that devices are worked through in the order the caller gave
    // them: a1, b1, a2 becomes (a: a1, a2), (b: b1).
    QList<QPair<QString, QList<QUrl>>> groups;
    for (const QUrl &url : urls) {
        const QString host = url.host();
        // No host means no device to prepare. Callers get no error for such a URL: deleteURLs
        // passes over it and can still report success.
        if (host.isEmpty())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == host; });
        if (group == groups.end())
            groups.append({host, {url}});
        else
            group->second.append(url);
    }
    return groups;
}

// Removes what a download made, and nothing else: the exact paths the bridge
// reported writing.
void removeLocalCopies(const QList<QByteArray> &paths)
{
    // The results are dropped on purpose: the caller already has the error that led here, and one
    // copy that cannot be removed must not keep the others from being tried.
    for (const QByteArray &path : paths) {
        (void)PLMRemoveTree(path);
    }
}

PLMErrorValue moveRefusal(const QString &reason)
{
    return PLMError(PLMDeviceErrorMoveRefused, reason);
}

} // namespace

void PLMDeviceProvider::createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion)
{
    // The work holds the shared state and never `this`, because the provider may be gone when the
    // queue gets to it. The lambda is mutable so that the completion can be moved out to the
    // delivery. createFileNamed, renameURL and replaceFileAtURL follow the same pattern.
    m_queue->async([state = m_state, name, parent, completion = std::move(completion)]() mutable {
        auto bridge = state->prepare(parent.host());
        // When preparing failed there is no bridge to call, so its error goes to the completion in
        // place of the operation's own.
        PLMOptionalError error
            = bridge.ok() ? bridge.value()->createDirectory(name, parent).optionalError() : bridge.optionalError();
        PLMDeviceDeliver(std::move(completion), std::move(error));
    });
}

void PLMDeviceProvider::createFileNamed(const QString &name, const QUrl &folder, PLMErrorCompletion completion)
{
    m_queue->async([state = m_state, name, folder, completion = std::move(completion)]() mutable {
        auto bridge = state->prepare(folder.host());
        PLMOptionalError error
            = bridge.ok() ? bridge.value()->createFile(name, folder).optionalError() : bridge.optionalError();
        PLMDeviceDeliver(std::move(completion), std::move(error));
    });
}

void PLMDeviceProvider::renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion)
{
    m_queue->async([state = m_state, url, name, completion = std::move(completion)]() mutable {
        // The device is found by the host of the item's own URL; the new name plays no part in
        // choosing it.
        auto bridge = state->prepare(url.host());
        PLMOptionalError error
            = bridge.ok() ? bridge.value()->rename(url, name).optionalError() : bridge.optionalError();
        PLMDeviceDeliver(std::move(completion), std::move(error));
    });
}

void PLMDeviceProvider::replaceFileAtURL(const QUrl &url, const QUrl &localFile, PLMErrorCompletion completion)
{
    m_queue->async([state = m_state, url, localFile, completion = std::move(completion)]() mutable {
        auto bridge = state->prepare(url.host());
        PLMOptionalError error = bridge.ok() ? bridge.value()->replaceFile(url, localFile.toLocalFile()).optionalError()
                                             : bridge.optionalError();
        PLMDeviceDeliver(std::move(completion), std::move(error));
    });
}

void PLMDeviceProvider::deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion)
{
    // A device's root is what a device row in the device list points to:
    // deleting it would empty the whole device.
    for (const QUrl &url : urls) {
        // Every URL is checked before any work is queued, so a list with one root among ordinary
        // items deletes nothing at all. This refusal calls the completion on the calling thread,
        // before deleteURLs returns.
        if (!url.host().isEmpty() && PLMIOSDeviceAFCPathForURL(url) == QLatin1String("/")) {
            completion(PLMError(PLMIOSDeviceErrorRootMove, QStringLiteral("The device root cannot be deleted.")));
            return;
        }
    }
    m_queue->async([state = m_state, urls, completion = std::move(completion)]() mutable {
        PLMOptionalError error;
        // One bridge serves all the items of a device. The first failure ends the whole run: with
        // devices a and b, an error on a leaves b untouched, while an error on b does not bring
        // back what was deleted on a.
        for (const auto &[host, group] : groupByHost(urls)) {
            auto bridge = state->prepare(host);
            if (!bridge.ok()) {
                error = bridge.optionalError();
                break;
            }
            // The bridge announces each removed URL.
            error = bridge.value()->deleteURLs(group).optionalError();
            if (error)
                break;
        }
        PLMDeviceDeliver(std::move(completion), std::move(error));
    });
}

// Checks go from cheap to costly: the URLs alone settle most refusals, and detection runs only
// when they all pass. The order also decides which sentence the user sees when several reasons
// apply.
std::optional<QString> PLMDeviceProvider::nativeMoveUnavailableReason(const QList<QUrl> &urls,
                                                                      const QUrl &destination) const
{
    if (urls.isEmpty())
        return QStringLiteral("Select one or more device items.");
    // The host "devices" is the device list, which has the right scheme but is no folder on a
    // device.
    if (!isDeviceURL(destination) || destination.host() == QLatin1String("devices"))
        return QStringLiteral("Open a folder on the same iOS device in the active pane.");
    // The first item's host stands for the whole selection; the loop below holds the other items
    // to it.
    const QString host = urls.first().host();
    if (host.isEmpty() || host != destination.host())
        return QStringLiteral("A device Move must stay on one device. Use Copy for transfers between devices.");
    const QString destinationPath = PLMIOSDeviceAFCPathForURL(destination);
    for (const QUrl &url : urls) {
        if (!isDeviceURL(url) || url.host() != host)
            return QStringLiteral("A device Move must stay on one device. Move one device's items at a time.");
        const QString path = PLMIOSDeviceAFCPathForURL(url);
        if (path == QLatin1String("/"))
            return QStringLiteral("The device root cannot be moved.");
        // One such item is enough to refuse the whole move: with destination /DCIM, the item
        // /DCIM/a.jpg stops it even if the others lie elsewhere.
        if (PLMIOSDeviceParentPath(path) == destinationPath)
            return QStringLiteral("These items are already in the active device folder.");
    }
    // Detection reads sysfs only, so it is safe on the calling thread.
    const std::optional<PLMDeviceDescriptor> descriptor = m_state->descriptorFor(host);
    if (!descriptor)
        return QStringLiteral("The device is no longer connected.");
    if (descriptor->kind != QLatin1String("ios"))
        return QStringLiteral("Native Move is currently available for iOS AFC devices. Use Copy for this device.");
    return std::nullopt;
}

void PLMDeviceProvider::moveURLs(const QList<QUrl> &urls, const QUrl &destination, PLMURLListCompletion completion)
{
    // Runs on the calling thread, so a refused move never waits behind a long transfer on the
    // queue. The device can still be unplugged before the queued part runs; preparing it then
    // reports that.
    if (const std::optional<QString> reason = nativeMoveUnavailableReason(urls, destination)) {
        completion({}, moveRefusal(*reason));
        return;
    }
    m_queue->async([state = m_state, urls, destination, completion = std::move(completion)]() mutable {
        // The destination's host serves for the sources too, since the check above refused every
        // selection with another host.
        auto bridge = state->prepare(destination.host());
        PLMOptionalError error
            = bridge.ok() ? bridge.value()->move(urls, destination).optionalError() : bridge.optionalError();
        QList<QUrl> moved;
        if (!error) {
            const QString folder = PLMIOSDeviceAFCPathForURL(destination);
            for (const QUrl &url : urls) {
                // The new URLs are worked out here, in the order of the sources: /A/x.txt moved to
                // /B becomes /B/x.txt on the same host.
                moved << PLMDeviceURL(destination.host(),
                                      PLMIOSDeviceJoinPath(folder, lastComponent(PLMIOSDeviceAFCPathForURL(url))));
            }
        }
        PLMDeviceDeliver(std::move(completion), std::move(moved), std::move(error));
    });
}

// Runs in phases: copy every item, then for a move delete the sources, then either undo the copies
// or turn them into URLs. No source is touched before all items have arrived, so up to that point
// a failure or cancel can be undone completely.
void PLMDeviceProvider::downloadURLs(const QList<QUrl> &urls, const QUrl &localFolder, PLMDeviceSources sources,
                                     PLMCancelCheck isCancelled, PLMURLListCompletion completion)
{
    m_queue->async([state = m_state, urls, localFolder, sources, isCancelled = std::move(isCancelled),
                    completion = std::move(completion)]() mutable {
        // By the URL's bytes: a folder whose name is not UTF-8 stays itself.
        const QByteArray folder = PLMCleanLocalPathBytes(localFolder);
        // Kept as raw path bytes, for the same reason as the folder: both the clean-up and the
        // resulting URLs must name exactly what was written.
        QList<QByteArray> copies;
        QList<QUrl> downloaded; // sources, in order, for the deletion of a move
        PLMOptionalError error;
        for (const QUrl &url : urls) {
            if (cancelled(isCancelled)) {
                error = PLMCancellationError(QLatin1String(kDownloadCancelled));
                break;
            }
            // Prepared anew for each item, so the sources may lie on different devices, and a
            // device that goes away is noticed at the next item.
            auto bridge = state->prepare(url.host());
            if (!bridge.ok()) {
                error = bridge.optionalError();
                break;
            }
            // The cancel check goes along, so that a cancel can also end the copy of a single
            // large item and not just the loop between items.
            auto copy = bridge.value()->downloadURL(url, folder, isCancelled);
            if (!copy.ok()) {
                error = copy.optionalError();
                break;
            }
            // Recorded only after a successful copy. The clean-up below therefore knows of
            // finished items only, not of the one that failed.
            copies << *copy;
            downloaded << url;
        }
        // Catches a cancel that came during or after the last copy. It is the last point at which
        // the whole download can still be undone.
        if (!error && cancelled(isCancelled))
            error = PLMCancellationError(QLatin1String(kDownloadCancelled));
        bool deletionAttempted = false;
        if (!error && sources == PLMDeviceSources::Remove) {
            for (const auto &[host, group] : groupByHost(downloaded)) {
                auto bridge = state->prepare(host);
                if (!bridge.ok()) {
                    error = bridge.optionalError();
                    break;
                }
                // Deleted one by one rather than as a group, so that a cancel can take effect
                // between two items.
                for (const QUrl &url : group) {
                    if (cancelled(isCancelled)) {
                        error = PLMCancellationError(QLatin1String(kSourceDeletionCancelled));
                        break;
                    }
                    // Set before the call, because a deletion that reports an error may already
                    // have removed part of the item. If the second of three deletions fails, the
                    // first source is gone, so all three copies stay and the completion gets the
                    // error with an empty list.
                    deletionAttempted = true;
                    error = bridge.value()->deleteURLs({url}).optionalError();
                    if (error)
                        break;
                }
                if (error)
                    break;
            }
        }
        // Once a source on the device may be gone, its copy is all there is.
        if (error && !deletionAttempted)
            removeLocalCopies(copies);
        QList<QUrl> result;
        // After an error the list stays empty, even when copies were kept. Links are not followed
        // when the kind of URL is chosen, so a copied link to a folder is not taken for a folder.
        if (!error) {
            for (const QByteArray &copy : copies)
                result << PLMFileURL(copy, PLMFileURLKindFor(PLMPathIsFolder(copy, PLMLinks::DoNotFollow)));
        }
        PLMDeviceDeliver(std::move(completion), std::move(result), std::move(error));
    });
}

// Uploads every item first and removes local sources only when all of them arrived. Unlike a
// download, nothing is undone on failure: items that reached the device stay there, and the
// completion gets the error with an empty list.
void PLMDeviceProvider::uploadLocalFileURLs(const QList<QUrl> &localURLs, const QUrl &deviceFolder,
                                            PLMDeviceSources sources, PLMCancelCheck isCancelled,
                                            PLMURLListCompletion completion)
{
    m_queue->async([state = m_state, localURLs, deviceFolder, sources, isCancelled = std::move(isCancelled),
                    completion = std::move(completion)]() mutable {
        QList<QUrl> uploaded;
        PLMOptionalError error;
        // There is a single destination, so one bridge carries all the uploads.
        auto bridge = state->prepare(deviceFolder.host());
        if (!bridge.ok()) {
            PLMDeviceDeliver(std::move(completion), QList<QUrl>(), bridge.optionalError());
            return;
        }
        const QString folder = PLMIOSDeviceAFCPathForURL(deviceFolder);
        for (const QUrl &url : localURLs) {
            if (cancelled(isCancelled)) {
                error = PLMCancellationError(QLatin1String(kUploadCancelled));
                break;
            }
            // A folder URL's trailing "/" would leave the item without a name.
            const QString path = PLMCleanLocalPath(url);
            error
                = bridge.value()->uploadFileURL(PLMCleanLocalPathBytes(url), deviceFolder, isCancelled).optionalError();
            if (error)
                break;
            // The item keeps its local name: /home/u/a.txt sent to /DCIM is reported as
            // /DCIM/a.txt on that device.
            uploaded << PLMDeviceURL(deviceFolder.host(), PLMIOSDeviceJoinPath(folder, QFileInfo(path).fileName()));
        }
        // Lets go of the device before local sources are removed, since that part may take long
        // and no longer needs the connection.
        bridge.value().reset();
        // A cancel noticed here, after the last upload, still leaves every local source in place.
        if (!error && cancelled(isCancelled))
            error = PLMCancellationError(QLatin1String(kUploadCancelled));
        if (!error && sources == PLMDeviceSources::Remove) {
            for (const QUrl &url : localURLs) {
                if (cancelled(isCancelled)) {
                    error = PLMCancellationError(QLatin1String(kLocalDeletionCancelled));
                    break;
                }
                // A failure stops the loop; sources removed before it stay removed, and their
                // uploaded copies are then the remaining ones.
                error = PLMRemoveTree(PLMCleanLocalPathBytes(url)).optionalError();
                if (error)
                    break;
                // Announced item by item, right after each removal, so that a later failure or
                // cancel does not hide the removals that did happen.
                PLMNotifyRemovedURLs({url});
            }
        }
        PLMDeviceDeliver(std::move(completion), error ? QList<QUrl>() : uploaded, std::move(error));
    });
}

PLMProviderCapabilities PLMDeviceProvider::capabilitiesForURL(const QUrl &url)
{
    // The device list and URLs of other schemes get the default capabilities.
    if (!isDeviceFolderURL(url)) {
        return {};
    }
    return {.writable = true, .nativeMove = true, .needsStaging = true};
}

void PLMDeviceProvider::getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion)
{
    // The empty cancel check means this download runs until it ends or fails.
    downloadURLs({url}, localFolder, PLMDeviceSources::Keep, {},
                 [completion = std::move(completion)](QList<QUrl> copies, PLMOptionalError error) {
                     // The check for an empty list guards first(), which must not be called on
                     // one. On error the caller gets an empty URL together with the error.
                     completion(error || copies.isEmpty() ? QUrl() : copies.first(), error);
                 });
}

void PLMDeviceProvider::putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting,
                                   PLMErrorCompletion completion)
{
    // Delegates with one item and no cancel check; the list of device URLs is dropped because this
    // completion carries only an error.
    uploadLocalFileURLs(
        {fileURL}, folder, PLMDeviceSources::Keep, {},
        [completion = std::move(completion)](QList<QUrl>, PLMOptionalError error) { completion(error); });
}
