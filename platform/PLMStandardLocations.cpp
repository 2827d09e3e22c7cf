// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMStandardLocations.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace {

// Works out the program's folders from QStandardPaths on each call, with no state kept between
// calls. The data and configuration folders pass through madeFolder(), which has
// PLMMakePrivateFolder() create what is missing and returns the path whatever the outcome. The
// staging and recovery functions only compute a cleaned path and touch nothing on disk.
QString madeFolder(const QString &path)
{
    // The error surfaces at the first file operation inside the folder.
    (void)PLMMakePrivateFolder(path);
    return path;
}

} // namespace

PLMResult<void> PLMMakePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    // Walks down from the root so that every folder made gets 0700, parents
    // included (mkdir -p would give them the umask's mode).
    qsizetype end = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    // Each round handles one prefix. For "/a/b", end starts at 1, stops at the slash at 2 ("/a"),
    // goes on from 3, finds no further slash and takes the whole text ("/a/b"); end is then 5,
    // past the size of 4, and the loop ends. An empty path or "/" makes nothing and succeeds.
    while (end <= clean.size()) {
        end = clean.indexOf(QLatin1Char('/'), end);
        if (end < 0) {
            end = clean.size();
        }
        const QString prefix = clean.left(end);
        ++end;
        if (prefix.isEmpty() || prefix == QLatin1String("/")) {
            continue;
        }
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0700) == 0) {
            // mkdir applied the umask.
            if (::chmod(native.constData(), 0700) != 0) {
                return PLMErrorValue::fromFileErrno(errno, prefix, PLMFileAccess::Write);
            }
            continue;
        }
        // stat() below may overwrite errno, and the error to report is the one that stopped mkdir.
        const int mkdirError = errno;
        struct stat info;
        // stat follows links: a linked ~/.config is a folder for our purpose.
        if (::stat(native.constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) {
                continue;
            }
            PLMErrorValue error = PLMErrorValue::fromErrno(
                ENOTDIR, QStringLiteral("“%1” is not a folder.").arg(QDir::toNativeSeparators(prefix)));
            error.setUserInfoValue(QLatin1String(PLMFilePathErrorKey), prefix);
            return error;
        }
        return PLMErrorValue::fromFileErrno(mkdirError, prefix, PLMFileAccess::Write);
    }
    return {};
}

QString PLMApplicationSupportDirectory()
{
    return madeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                      + QLatin1String(PLMApplicationName));
}

QString PLMStagingDirectory()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QLatin1Char('/')
                           + QLatin1String(PLMApplicationName) + QStringLiteral("/Staging"));
}

QString PLMRecoveryDirectory()
{
    return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                           + QLatin1String(PLMApplicationName) + QStringLiteral("/Recovered"));
}

QString PLMConfigurationDirectory()
{
    return madeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
                      + QLatin1String(PLMApplicationName));
}

QString PLMUserDefaultsFilePath()
{
    // Asking for this path also makes the configuration folder, though not the file itself.
    return PLMConfigurationDirectory() + QLatin1Char('/') + QLatin1String(PLMBundleIdentifier)
        + QStringLiteral(".plist");
}
