// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/info/PLMInfoFacts.h"

#include "platform/PLMLocalPath.h"

#include <QFile>
#include <QLocale>
#include <QMimeDatabase>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Gathers the facts of one local item from a single statx call that does not follow links, then
// adds what needs further lookups: account names, the MIME kind and the link's target.
// PLMReadInfoFacts drives this and fills the path fields first, so they are present even when the
// item cannot be read. PLMResolvedLinkTarget and PLMInfoModeOfPath do parts of that work for one
// path on their own, and PLMInfoFormattedDate turns a stored UTC date into local text.
QDateTime dateOf(const struct statx_timestamp &stamp)
{
    // Nanoseconds are cut to whole milliseconds: 2 s and 345678901 ns give 2345. They count
    // forward from the second, so times before 1970 work too: -1 s and 500000000 ns give -500.
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000, Qt::UTC);
}

// getpwuid_r and getgrgid_r want a buffer large enough; grow it on ERANGE.
template<typename Entry, typename Lookup>
QString accountName(Lookup lookup, unsigned id)
{
    // sysconf answers -1 when there is no fixed limit, and the buffer then starts at 1024 bytes.
    // Eight tries with doubling reach 131072 bytes before the name is given up as empty.
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? size_t(hint) : 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        Entry entry{};
        Entry *found = nullptr;
        const int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An id without an account is no error to these lookups: they return 0 and leave `found`
        // null.
        if (error != 0 || found == nullptr) {
            return {};
        }
        // The entry's strings point into `buffer`, so the name must be turned into a QString
        // before the buffer goes.
        if constexpr (std::is_same_v<Entry, struct passwd>) {
            return QString::fromLocal8Bit(found->pw_name);
        } else {
            return QString::fromLocal8Bit(found->gr_name);
        }
    }
    return {};
}

// Works on the text alone and never looks at the disk: "/a/./b/../c" gives "/a/c". A ".." at the
// root is dropped, and the result starts with a slash even when no part is left.
QByteArray standardized(const QByteArray &path)
{
    QList<QByteArray> parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.isEmpty()) {
                parts.removeLast();
            }
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

QString kindOf(const QByteArray &path, const struct statx &status)
{
    static const QMimeDatabase database;
    const mode_t type = status.stx_mode & S_IFMT;
    if (type == S_IFDIR) {
        return database.mimeTypeForName(QStringLiteral("inode/directory")).comment();
    }
    // Must come before the lookup by file, which would go through the link and give the kind of
    // its target.
    if (type == S_IFLNK) {
        return database.mimeTypeForName(QStringLiteral("inode/symlink")).comment();
    }
    if (type != S_IFREG) {
        // FIFOs, sockets and devices are named, never read.
        const char *name = type == S_IFIFO ? "inode/fifo"
            : type == S_IFSOCK             ? "inode/socket"
            : type == S_IFCHR              ? "inode/chardevice"
                                           : "inode/blockdevice";
        return database.mimeTypeForName(QLatin1String(name)).comment();
    }
    return database.mimeTypeForFile(QFile::decodeName(path)).comment();
}

} // namespace

QByteArray PLMResolvedLinkTarget(const QByteArray &linkPath)
{
    QByteArray target(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(linkPath.constData(), target.data(), target.size());
    // readlink fails with -1 for anything that is not a link, so ordinary files end here as well.
    if (length <= 0) {
        return {};
    }
    // readlink writes no terminating zero; the returned length alone marks the end of the target.
    target.truncate(length);
    if (target.startsWith('/')) {
        return target;
    }
    const qsizetype slash = linkPath.lastIndexOf('/');
    // A link directly under the root has its slash at 0, and left(0) would lose the root. For
    // "/home/a/link" pointing to "../b", the joined "/home/a/../b" becomes "/home/b".
    const QByteArray folder = slash <= 0 ? QByteArray("/") : linkPath.left(slash);
    return standardized(folder + '/' + target);
}

std::optional<quint32> PLMInfoModeOfPath(const QByteArray &path, bool *isSymbolicLink)
{
    struct statx status {
    };
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE, &status)
        != 0) {
        return std::nullopt;
    }
    // Written only after a successful statx; on failure the caller's variable keeps its old value.
    if (isSymbolicLink) {
        *isSymbolicLink = S_ISLNK(status.stx_mode);
    }
    // Drops the file type bits: 0100644 becomes 0644.
    return status.stx_mode & 07777;
}

PLMInfoFacts PLMReadInfoFacts(const QUrl &url)
{
    PLMInfoFacts facts;
    facts.path = PLMCleanLocalPathBytes(url);
    const qsizetype slash = facts.path.lastIndexOf('/');
    facts.name = QFile::decodeName(facts.path.mid(slash + 1));
    // "/home/a.txt" splits into "/home" and "a.txt". An item directly under the root gets "/" as
    // its parent.
    facts.parentPath = QFile::decodeName(slash <= 0 ? QByteArray("/") : facts.path.left(slash));
    struct statx status {
    };
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // On failure `exists` stays false and only the path, name and parent are set.
    if (::statx(AT_FDCWD, facts.path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) != 0) {
        return facts;
    }
    facts.exists = true;
    facts.isFolder = S_ISDIR(status.stx_mode);
    facts.isSymbolicLink = S_ISLNK(status.stx_mode);
    facts.isRegularFile = S_ISREG(status.stx_mode);
    facts.size = status.stx_size;
    facts.mode = status.stx_mode & 07777;
    // stx_mask tells which fields the file system really filled in. Without this check a missing
    // birth time would show as a false date.
    if (status.stx_mask & STATX_BTIME) {
        facts.created = dateOf(status.stx_btime);
    }
    if (status.stx_mask & STATX_MTIME) {
        facts.modified = dateOf(status.stx_mtime);
    }
    facts.owner = accountName<struct passwd>(::getpwuid_r, status.stx_uid);
    facts.group = accountName<struct group>(::getgrgid_r, status.stx_gid);
    facts.kind = kindOf(facts.path, status);
    if (facts.isSymbolicLink) {
        facts.linkTarget = PLMResolvedLinkTarget(facts.path);
    }
    return facts;
}

QString PLMInfoFormattedDate(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid()) {
        return QStringLiteral("-");
    }
    const QLocale locale;
    const QDateTime local = date->toLocalTime();
    // The long time format less its zone ("t"): seconds, as a medium time.
    return QStringLiteral("%1 %2").arg(
        locale.toString(local.date(), QLocale::ShortFormat),
        locale.toString(local.time(), locale.timeFormat(QLocale::LongFormat).remove(QLatin1Char('t')).trimmed()));
}
