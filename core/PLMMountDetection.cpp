// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMMountDetection.h"

#include "core/PLMFileTypeByName.h"

#include "platform/PLMNameOrder.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMimeDatabase>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

// Turns mount table text into entries and answers path, volume and icon questions without touching
// a mount. Text flows from the kernel's file, or a test source, through PLMParseMountInfo and
// parseLine, which classify each line once, into one process-wide Snapshot guarded by its mutex.
// PLMMountSnapshot returns the list by value, so callers walk it without holding the lock. The
// longest-first order made while parsing is what lets the remote check stop at its first matching
// entry.
constexpr double kSnapshotLifetimeSeconds = 2.0;
constexpr qint64 kMountInfoLimit = 16 * 1024 * 1024;

const QStringList kNetworkTypes = {
    QStringLiteral("nfs"),
    QStringLiteral("nfs4"),
    QStringLiteral("cifs"),
    QStringLiteral("smb3"),
    QStringLiteral("smbfs"),
    QStringLiteral("sshfs"),
    QStringLiteral("fuse.sshfs"),
    QStringLiteral("fuse.rclone"),
    QStringLiteral("davfs"),
    QStringLiteral("fuse.davfs2"),
    QStringLiteral("9p"),
    QStringLiteral("afs"),
    QStringLiteral("ceph"),
    QStringLiteral("fuse.ceph"),
    QStringLiteral("glusterfs"),
    QStringLiteral("fuse.glusterfs"),
    QStringLiteral("lustre"),
    QStringLiteral("gpfs"),
    QStringLiteral("ncpfs"),
    QStringLiteral("coda"),
    QStringLiteral("fuse.s3fs"),
    QStringLiteral("fuse.gcsfuse"),
    QStringLiteral("fuse.curlftpfs"),
    QStringLiteral("fuse.gvfsd-fuse"),
    QStringLiteral("fuse.smbnetfs"),
    QStringLiteral("fuse.goofys"),
};

// FUSE file systems that keep their data on a local disk or in memory. Any
// other FUSE file system (plain "fuse" too) may wait on a server or a daemon
// that stopped answering, so it counts as remote.
const QStringList kLocalFuseTypes = {
    QStringLiteral("fuseblk"),         QStringLiteral("fuse.ntfs-3g"),
    QStringLiteral("fuse.exfat"),      QStringLiteral("fuse.fuse-overlayfs"),
    QStringLiteral("fuse.bindfs"),     QStringLiteral("fuse.mergerfs"),
    QStringLiteral("fuse.squashfuse"), QStringLiteral("fuse.lxcfs"),
    QStringLiteral("fuse.gocryptfs"),  QStringLiteral("fuse.encfs"),
    QStringLiteral("fuse.cryfs"),      QStringLiteral("fuse.AppImage"),
};

bool isFuseType(QStringView type)
{
    // The dots matter: "fuse." does not match "fuseblk.ntfs", so the block form needs a prefix
    // test of its own.
    return type == u"fuse" || type == u"fuseblk" || type.startsWith(u"fuse.") || type.startsWith(u"fuseblk.");
}

// Types kept out of the offered volumes. "tmpfs" is listed too; parseLine lets the user's own back
// in through isUserTmpfs.
const QStringList kPseudoTypes = {
    QStringLiteral("proc"),      QStringLiteral("sysfs"),       QStringLiteral("cgroup"),
    QStringLiteral("cgroup2"),   QStringLiteral("devpts"),      QStringLiteral("devtmpfs"),
    QStringLiteral("tmpfs"),     QStringLiteral("ramfs"),       QStringLiteral("squashfs"),
    QStringLiteral("autofs"),    QStringLiteral("securityfs"),  QStringLiteral("debugfs"),
    QStringLiteral("tracefs"),   QStringLiteral("configfs"),    QStringLiteral("fusectl"),
    QStringLiteral("pstore"),    QStringLiteral("bpf"),         QStringLiteral("mqueue"),
    QStringLiteral("hugetlbfs"), QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
    QStringLiteral("nsfs"),      QStringLiteral("rpc_pipefs"),  QStringLiteral("nfsd"),
    QStringLiteral("selinuxfs"), QStringLiteral("overlay"),     QStringLiteral("shm"),
};

const QStringList kSystemMountPoints = {
    QStringLiteral("/proc"), QStringLiteral("/sys"),  QStringLiteral("/dev"), QStringLiteral("/run"),
    QStringLiteral("/boot"), QStringLiteral("/snap"), QStringLiteral("/etc"),
};

// Works on the text alone and resolves no symbolic links. "/mnt/usb/" becomes "/mnt/usb", so
// callers can test for a path below it by adding one slash; "/" is the exception that keeps its
// slash.
QString cleanPath(QStringView path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(path.toString());
}

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
QString unescape(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three more bytes must follow the backslash; an escape that ends exactly at the end of
        // the field still passes. A backslash without them is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.sliced(i + 1, 3).toByteArray().toInt(&ok, 8);
            // "\040" is octal for 32, a blank. "\777" would be 511, which fits no byte, so its
            // characters are copied literally.
            if (ok && value < 256) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(field[i]);
    }
    // Decoded only after all bytes are restored, because a UTF-8 character may span several of
    // them.
    return QString::fromUtf8(bytes);
}

bool isBelowSystemMountPoint(const QString &path)
{
    // Must come before the list test, since "/run" in the list would otherwise take removable
    // media with it.
    if (path == QLatin1String("/run/media") || path.startsWith(QLatin1String("/run/media/"))) {
        return false;
    }
    // The added slash keeps "/devices" from counting as below "/dev".
    return std::any_of(kSystemMountPoints.begin(), kSystemMountPoints.end(), [&](const QString &system) {
        return path == system || path.startsWith(system + QLatin1Char('/'));
    });
}

// A tmpfs the user mounted for their own use (a RAM disk under /mnt, /media
// or the home folder) is a volume like any other; the system's own (/run,
// /dev/shm, /tmp) stay out.
bool isUserTmpfs(const PLMMountSnapshotEntry &entry)
{
    if (entry.type != QLatin1String("tmpfs")) {
        return false;
    }
    const QString home = QDir::cleanPath(QDir::homePath());
    for (const QString &folder : {QStringLiteral("/mnt"), QStringLiteral("/media"), home}) {
        // Only mounts strictly below a folder qualify, so a tmpfs at "/mnt" itself does not. A
        // home of "/" is skipped, as it marks nothing as the user's own.
        if (folder != QLatin1String("/") && entry.path.startsWith(folder + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

// Parses one mountinfo line, or returns nothing when it is malformed. The optional fields vary in
// number, so everything after them is found relative to the "-" separator. In "41 28 8:17 /
// /mnt/usb rw shared:5 - ext4 /dev/sdb1 rw" the separator is field 7, the type field 8 and the
// source field 9.
std::optional<PLMMountSnapshotEntry> parseLine(QByteArrayView line)
{
    // id parent major:minor root mount-point options [optional…] - type source super-options
    const QList<QByteArray> fields = line.toByteArray().split(' ');
    // Six fixed fields come first, so the search starts at 6 and an earlier field that is just "-"
    // cannot be taken for the separator.
    const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
    // Ten is the shortest form: six fixed fields, the separator and three after it. The empty
    // piece after the text's last newline is dropped here too.
    if (fields.size() < 10 || separator < 6 || separator + 2 >= fields.size()) {
        return std::nullopt;
    }
    PLMMountSnapshotEntry entry;
    entry.path = cleanPath(unescape(fields[4]));
    entry.type = unescape(fields[separator + 1]);
    entry.source = unescape(fields[separator + 2]);
    entry.device = QString::fromLatin1(fields[2]);
    entry.root = unescape(fields[3]);
    if (entry.path.isEmpty() || !entry.path.startsWith(QLatin1Char('/'))) {
        return std::nullopt;
    }
    entry.isLocal = !PLMFileSystemTypeIsNetwork(entry.type);
    // The root is offered whatever its type, so a container's "overlay" root still appears. Path
    // and type must be filled in before this, because isUserTmpfs reads both.
    entry.isBrowsable = entry.path == QLatin1String("/")
        || ((!PLMFileSystemTypeIsPseudo(entry.type) || isUserTmpfs(entry)) && !isBelowSystemMountPoint(entry.path));
    return entry;
}

// The cached table with what is needed to refresh it. The mutex guards every other field, the test
// source included.
struct Snapshot {
    std::mutex mutex;
    QList<PLMMountSnapshotEntry> entries;
    double refreshTime = 0;
    std::optional<PLMMountTableSource> source;
};

Snapshot &snapshot()
{
    // Never deleted, so a thread still asking while the process exits finds a live mutex.
    static Snapshot *instance = new Snapshot;
    return *instance;
}

std::optional<QByteArray> readMountInfo()
{
    // procfs reports size 0: read in a loop up to a cap, never stat a mount.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(kMountInfoLimit);
    // An empty read counts as a failure, which makes PLMMountSnapshot keep the table it has.
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

// The steady clock does not jump when the wall clock is set, so the age of the cache stays
// meaningful.
double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

bool PLMFileSystemTypeIsNetwork(QStringView type)
{
    if (isFuseType(type)) {
        // An unlisted subtype such as "fuse.example" is therefore remote, while "fuseblk" with any
        // subtype is local.
        return !kLocalFuseTypes.contains(type) && !type.startsWith(u"fuseblk.");
    }
    return kNetworkTypes.contains(type);
}

bool PLMFileSystemTypeIsPseudo(QStringView type)
{
    return kPseudoTypes.contains(type);
}

QList<PLMMountSnapshotEntry> PLMParseMountInfo(QByteArrayView text)
{
    QList<PLMMountSnapshotEntry> entries;
    for (const QByteArray &line : text.toByteArray().split('\n')) {
        if (std::optional<PLMMountSnapshotEntry> entry = parseLine(line)) {
            // A later mount on the same point hides the earlier one.
            entries.removeIf([&](const PLMMountSnapshotEntry &e) { return e.path == entry->path; });
            entries.append(std::move(*entry));
        }
    }
    // Paths are unique by now, so length and then text give one definite order. "/mnt/nas/photos"
    // comes before "/mnt/nas", and "/" comes last.
    std::sort(entries.begin(), entries.end(), [](const PLMMountSnapshotEntry &a, const PLMMountSnapshotEntry &b) {
        if (a.path.size() != b.path.size()) {
            return a.path.size() > b.path.size();
        }
        return a.path < b.path;
    });
    return entries;
}

QList<PLMMountSnapshotEntry> PLMMountSnapshot()
{
    Snapshot &state = snapshot();
    std::lock_guard lock(state.mutex);
    const double now = state.source && state.source->now ? state.source->now() : secondsNow();
    // A table read at 10.0 is served until just before 12.0. An empty one is never fresh, which is
    // how a cleared cache forces a read.
    if (!state.entries.isEmpty() && now - state.refreshTime < kSnapshotLifetimeSeconds) {
        return state.entries;
    }
    // Read with the lock held, so threads arriving together wait for one read and share it. A test
    // source must not call back into this function or the setter: the mutex is not recursive and
    // would deadlock.
    const std::optional<QByteArray> text = state.source ? state.source->read() : readMountInfo();
    if (!text) {
        return state.entries;
    }
    QList<PLMMountSnapshotEntry> entries = PLMParseMountInfo(*text);
    // Text without a single valid line is treated like a failed read. The refresh time stays as it
    // was, so the next call tries again.
    if (entries.isEmpty()) {
        return state.entries;
    }
    state.entries = std::move(entries);
    state.refreshTime = now;
    return state.entries;
}

void PLMSetMountTableSourceForTesting(std::optional<PLMMountTableSource> source)
{
    Snapshot &state = snapshot();
    std::lock_guard lock(state.mutex);
    state.source = std::move(source);
    state.entries.clear();
    // The new source may bring its own clock, and times from two clocks cannot be compared.
    state.refreshTime = 0;
}

bool PLMPathIsInsideMountPath(QStringView path, QStringView mountPath)
{
    const QString cleanedPath = cleanPath(path);
    const QString cleanedMount = cleanPath(mountPath);
    if (cleanedPath.isEmpty() || cleanedMount.isEmpty()) {
        return false;
    }
    // Adding a slash to "/" would give "//", which no cleaned path starts with, so the root needs
    // its own test.
    if (cleanedMount == QLatin1String("/")) {
        return cleanedPath.startsWith(QLatin1Char('/'));
    }
    return cleanedPath == cleanedMount || cleanedPath.startsWith(cleanedMount + QLatin1Char('/'));
}

bool PLMURLIsOnRemoteFileSystem(const QUrl &url)
{
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) {
        return false;
    }
    const QString path = url.toLocalFile();
    // Entries come longest first, so the first match is the innermost mount: a local disk mounted
    // inside a network folder is judged by its own type.
    for (const PLMMountSnapshotEntry &entry : PLMMountSnapshot()) {
        if (PLMPathIsInsideMountPath(path, entry.path)) {
            return !entry.isLocal;
        }
    }
    return false;
}

QList<QUrl> PLMNonBlockingMountedVolumeURLs()
{
    QList<QUrl> volumes;
    bool hasRoot = false;
    for (const PLMMountSnapshotEntry &entry : PLMMountSnapshot()) {
        if (!entry.isBrowsable) {
            continue;
        }
        // The root is held back from the sort and put in front afterwards, whatever its display
        // name.
        if (entry.path == QLatin1String("/")) {
            hasRoot = true;
            continue;
        }
        volumes.append(QUrl::fromLocalFile(entry.path + QLatin1Char('/')));
    }
    std::sort(volumes.begin(), volumes.end(), [](const QUrl &a, const QUrl &b) {
        return PLMLocalizedStandardLessThan(PLMNonBlockingVolumeDisplayName(a), PLMNonBlockingVolumeDisplayName(b));
    });
    if (hasRoot) {
        volumes.prepend(QUrl::fromLocalFile(QStringLiteral("/")));
    }
    return volumes;
}

QString PLMNonBlockingVolumeDisplayName(const QUrl &volumeURL)
{
    // Cleaning removes the slash that folder URLs end with; otherwise the last component of
    // "/media/disk/" would be empty instead of "disk".
    const QString path = cleanPath(volumeURL.path());
    if (path == QLatin1String("/")) {
        return QLatin1String(kPLMRootVolumeName);
    }
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? path : last;
}

QPixmap PLMIconForURLWithoutFileAccess(const QUrl &url, bool isDirectory, double size)
{
    static const QMimeDatabase database;
    const QMimeType type = isDirectory ? database.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : database.mimeTypeForName(PLMFileTypeNameForFileName(url.fileName()));
    // Tries the type's own icon, then its generic one, then a fixed name, since a theme may lack
    // any of them.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) {
        icon = QIcon::fromTheme(type.genericIconName());
    }
    if (icon.isNull()) {
        icon = QIcon::fromTheme(isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic"));
    }
    // Rounds to the nearest pixel and stays at 1 or more: 47.6 gives 48, and 0.3 gives 1.
    const int pixels = std::max(1, int(size + 0.5));
    QPixmap pixmap = icon.pixmap(QSize(pixels, pixels));
    if (pixmap.isNull()) {
        // Without a usable icon the caller gets a transparent square rather than a null pixmap.
        pixmap = QPixmap(pixels, pixels);
        pixmap.fill(Qt::transparent);
    } else if (pixmap.size() != QSize(pixels, pixels)) {
        // The proportions are kept: a 32 by 16 picture asked for at 64 comes out as 64 by 32.
        pixmap = pixmap.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return pixmap;
}
