// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMMountSeams.h"

#include <QStorageInfo>

#include <mutex>

namespace {

std::mutex g_mutex;

PLMMountSeams defaults()
{
    PLMMountSeams seams;
    seams.isOnNetworkMount = [](const QString &) { return false; };
    seams.mountedVolumePaths = [] {
        QStringList paths{QStringLiteral("/")};
        for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
            if (volume.isValid() && volume.rootPath() != QLatin1String("/")) {
                paths.append(volume.rootPath());
            }
        }
        return paths;
    };
    return seams;
}

PLMMountSeams &current()
{
    static PLMMountSeams seams = defaults();
    return seams;
}

} // namespace

void PLMSetMountSeams(PLMMountSeams seams)
{
    std::lock_guard lock(g_mutex);
    PLMMountSeams base = defaults();
    current().isOnNetworkMount = seams.isOnNetworkMount ? std::move(seams.isOnNetworkMount) : base.isOnNetworkMount;
    current().mountedVolumePaths
        = seams.mountedVolumePaths ? std::move(seams.mountedVolumePaths) : base.mountedVolumePaths;
    current().listThroughHelper = std::move(seams.listThroughHelper);
}

PLMMountSeams PLMCurrentMountSeams()
{
    std::lock_guard lock(g_mutex);
    return current();
}
