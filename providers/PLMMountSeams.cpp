// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMMountSeams.h"

#include "core/PLMMountDetection.h"
#include "core/PLMRemoteMountListing.h"

#include <QJsonArray>

#include <mutex>

namespace {

// Holds the one set of mount functions that providers use, and lets a caller swap them. defaults()
// wires them to mount detection and the helper client, PLMSetMountSeams replaces them, and
// PLMCurrentMountSeams hands out a copy. This mutex guards the shared set, so current() may be
// called only while it is held.
std::mutex g_mutex;

// The real answers: the cached mount table (never a statfs of a volume that
// may hang) and the helper program's listing client.
PLMMountSeams defaults()
{
    PLMMountSeams seams;
    seams.isOnNetworkMount = [](const QString &path) { return PLMURLIsOnRemoteFileSystem(QUrl::fromLocalFile(path)); };
    seams.mountedVolumePaths = [] {
        QStringList paths;
        for (const QUrl &volume : PLMNonBlockingMountedVolumeURLs()) {
            QString path = volume.toLocalFile();
            // "/mnt/nas/" becomes "/mnt/nas", while the root stays "/".
            if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
                path.chop(1);
            }
            paths.append(path);
        }
        return paths;
    };
    seams.listThroughHelper = [](const QUrl &url, PLMHiddenItems hidden, std::chrono::milliseconds timeout,
                                 PLMMountSeams::HelperListCompletion completion) {
        PLMListMountedRemoteURLIsolated(
            url, hidden == PLMHiddenItems::Show, std::chrono::duration<double>(timeout).count(),
            [completion = std::move(completion)](std::optional<QJsonArray> items, PLMOptionalError error) {
                // A missing array becomes an empty list, so the error tells failure from an empty
                // folder.
                completion(items ? items->toVariantList() : QVariantList(), std::move(error));
            });
    };
    return seams;
}

PLMMountSeams &current()
{
    static PLMMountSeams seams = defaults();
    return seams;
}

} // namespace

// An empty field returns to its default, not to its previous value.
void PLMSetMountSeams(PLMMountSeams seams)
{
    std::lock_guard lock(g_mutex);
    PLMMountSeams base = defaults();
    current().isOnNetworkMount = seams.isOnNetworkMount ? std::move(seams.isOnNetworkMount) : base.isOnNetworkMount;
    current().mountedVolumePaths
        = seams.mountedVolumePaths ? std::move(seams.mountedVolumePaths) : base.mountedVolumePaths;
    current().listThroughHelper = seams.listThroughHelper ? std::move(seams.listThroughHelper) : base.listThroughHelper;
}

// Callers run the copied functions without holding the lock.
PLMMountSeams PLMCurrentMountSeams()
{
    std::lock_guard lock(g_mutex);
    return current();
}
