// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QPixmap;

// Which mounted volume a path lies on and whether that volume is local, from
// the kernel's mount table alone: /proc/self/mountinfo is read (never
// statfs, which waits on a dead server), at most once every two seconds
// however many threads ask, and paths are matched as strings. Nothing here
// touches a mounted volume. All functions but the icon may be called from any
// thread.
//
// Local or not is decided by the file system type: network file systems
// (nfs, cifs, sshfs, rclone, davfs, 9p, ceph, …) are remote, and so is every
// FUSE file system not known to keep its data locally (plain "fuse" too:
// its daemon may hang like a server); everything else is local. Volumes offered to the user leave out pseudo file
// systems (proc, sysfs, cgroup2, devpts, squashfs, autofs, tmpfs, …) and whatever is mounted at or below /proc, /sys,
// /dev, /run (but /run/media is kept), /boot, /snap and /etc (bind-mounted files in containers). A tmpfs below /mnt,
// /media or the home folder ($HOME when the table is read) is the user's own and is offered.

struct PLMMountSnapshotEntry {
    QString path; // the mount point, cleaned
    QString type; // file system type, with its FUSE subtype ("fuse.sshfs")
    QString source;
    QString device; // "major:minor" of the mounted device
    QString root;   // the folder of the file system mounted here ("/" for all of it)
    bool isLocal = true;
    bool isBrowsable = true;
};

// The entries of a mountinfo text: mount points unescaped (\040 and the
// like), an over-mounted point given by its last mount, sorted longest mount
// point first, equal lengths in plain string order. Malformed lines are
// skipped.
QList<PLMMountSnapshotEntry> PLMParseMountInfo(QByteArrayView text);

bool PLMFileSystemTypeIsNetwork(QStringView type);
bool PLMFileSystemTypeIsPseudo(QStringView type);

// The cached table (refreshed when older than two seconds or empty). A
// failed read keeps the previous table and tries again on the next call.
QList<PLMMountSnapshotEntry> PLMMountSnapshot();

// Whether `path` lies on the mount point `mountPath`: /a/b is on /a, /ab is
// not. Both are cleaned first; an empty one gives false.
bool PLMPathIsInsideMountPath(QStringView path, QStringView mountPath);

// A file URL with a path whose mount (the longest mount point holding it) is
// a network file system. False for other URLs and unknown paths.
bool PLMURLIsOnRemoteFileSystem(const QUrl &url);

// The browsable volumes as folder URLs: "/" first, the others by display name
// in the user's name order.
QList<QUrl> PLMNonBlockingMountedVolumeURLs();

// "/" is kPLMRootVolumeName; another volume its last path component, or its
// whole path when that is empty.
inline constexpr char kPLMRootVolumeName[] = "File System";
QString PLMNonBlockingVolumeDisplayName(const QUrl &volumeURL);

// The icon of an item from its name alone (MIME type by name, icon theme), at
// `size` in both directions. Main thread.
QPixmap PLMIconForURLWithoutFileAccess(const QUrl &url, bool isDirectory, double size);

// Test seam: where the table comes from and what time it is (seconds). A
// source returning nothing is a failed read. Setting or clearing it empties
// the cache.
struct PLMMountTableSource {
    std::function<std::optional<QByteArray>()> read;
    std::function<double()> now;
};
void PLMSetMountTableSourceForTesting(std::optional<PLMMountTableSource> source);
