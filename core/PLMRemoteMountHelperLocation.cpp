// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemoteMountHelperLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <mutex>
#include <unistd.h>

namespace {

// Finds the helper program by testing candidate paths derived from the running executable, or the
// override alone when one is set.
constexpr char kHelperName[] = "PLMRemoteMountHelper";

std::mutex g_overrideMutex;
std::optional<QString> g_override;

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

QString ownExecutableFolder()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the returned size must travel with the buffer.
    const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (size <= 0) {
        return {};
    }
    return QFileInfo(QFile::decodeName(QByteArray(buffer, size))).absolutePath();
}

} // namespace

std::optional<QString> PLMRemoteMountHelperExecutablePath()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_override) {
            // An override that is not an executable file means "missing"; the real lookup is not
            // tried after it.
            return isExecutableFile(*g_override) ? g_override : std::nullopt;
        }
    }
    const QString folder = ownExecutableFolder();
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const QString candidates[] = {
        folder + QLatin1Char('/') + QLatin1String(kHelperName),
        QDir::cleanPath(folder + QStringLiteral("/" PELMAR_HELPER_FROM_BINDIR "/") + QLatin1String(kHelperName)),
    };
    // The first match wins, so a helper beside the executable is preferred to an installed one.
    // Nothing is cached, so a helper that appears later is found by the next call.
    for (const QString &candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

void PLMSetRemoteMountHelperPathForTesting(std::optional<QString> path)
{
    std::lock_guard lock(g_overrideMutex);
    g_override = std::move(path);
}
