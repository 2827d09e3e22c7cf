// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class QProcess;

// A FUSE mount of tests/support/fuse/plm-test-fuse over a backing folder, for
// tests of file systems that stall or lack what ext4 has. Unmounted (lazily,
// after releasing any stall) when the object goes.
//
//     QString whyNot;
//     auto fuse = PLMTestFuseMount::mount(backing, mountPoint, {.noLinks = true}, &whyNot);
//     if (!fuse)
//         GTEST_SKIP() << whyNot.toStdString();
//
// The mount's type is "fuse.plmtest": a FUSE type not known to be local.
class PLMTestFuseMount
{
public:
    struct Options {
        bool noLinks = false;     // link() fails with EPERM
        bool noNoReplace = false; // rename with RENAME_NOREPLACE/EXCHANGE fails with EINVAL
        bool foldCase = false;    // names found without regard to ASCII case, as on FAT or SMB
        // Listing a folder of this name ("/" for the root) gives its first
        // entry, then fails with EIO; empty for none.
        QString failListingName;
        // Lookups, listings and opens of this name (or inside it) block until
        // releaseStall(); empty for none.
        QString stallName;
        // Reads of files of this name past their first chunk block until
        // releaseStall(): a copy stops in the middle of the file's data.
        QString stallReadsName;
    };

    // nullptr, with the reason in *whyNot, where this machine cannot mount
    // FUSE (no /dev/fuse, no permission, the fixture not built).
    static std::unique_ptr<PLMTestFuseMount> mount(const QString &backing, const QString &mountPoint,
                                                   const Options &options, QString *whyNot);
    ~PLMTestFuseMount();
    PLMTestFuseMount(const PLMTestFuseMount &) = delete;
    PLMTestFuseMount &operator=(const PLMTestFuseMount &) = delete;

    const QString &mountPoint() const { return m_mountPoint; }
    // Lets every stalled call, and every later one, go on.
    void releaseStall();
    // Whether a read has stalled (stallReadsName) since the mount.
    bool stallReached() const;
    // Whether a call on `path` (inside the mount, with a leading "/") has
    // stalled (stallName) since the mount: a test waits for the code it
    // checks to reach the dead mount instead of sleeping.
    bool stalledOn(const QString &path) const;

    // Whether `path` is a mount point now, read from /proc/self/mountinfo.
    static bool isMountPoint(const QString &path);

private:
    PLMTestFuseMount() = default;

    QString m_mountPoint;
    QString m_releasePath;
    std::unique_ptr<QProcess> m_process;
};
