// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <archive_entry.h>

#include <sys/types.h>
#include <time.h>

// Writes archive entries below one folder through descriptors relative to
// it, never by absolute paths: no component on the way may be a link (or
// anything but a folder), the last one is never followed, and the folders
// already reached stay open, so a file in a known folder costs one open.
// Owners, set-id and sticky bits, devices and pipes are never made; folders
// stay ours to fill and remove (u+rwx), files ours to read and replace
// (u+rw); times are kept.
class PLMArchiveDiskWriter
{
public:
    enum class Status {
        Written,
        Skipped, // a kind that is never made here (device, pipe, socket)
        Refused, // a link or a file in the way, or a hard link to nothing
        Failed,  // the file system failed (no space, an I/O error): error()
    };

    explicit PLMArchiveDiskWriter(int rootFd); // takes the descriptor
    ~PLMArchiveDiskWriter();
    PLMArchiveDiskWriter(const PLMArchiveDiskWriter &) = delete;
    PLMArchiveDiskWriter &operator=(const PLMArchiveDiskWriter &) = delete;

    // Splits an entry's path into its names and joins them with single
    // slashes, without "." and empty ones; empty when a component is "..".
    static QByteArray cleanRelativePath(const QByteArray &path, bool *safe);

    // Makes the item for `entry` at the clean relative `path`; a hard link
    // to the clean relative `hardlinkTarget` when that is not empty. A
    // regular file stays open for writeData() until finishEntry().
    Status beginEntry(archive_entry *entry, const QByteArray &path, const QByteArray &hardlinkTarget);
    // Both return 0 or an errno value; a short write is an error. A file
    // that finishEntry() cannot complete is removed.
    int writeData(const void *block, size_t size, qint64 offset);
    int finishEntry();
    // Closes and removes the file begun last, whose data could not be read or
    // written in full: a file short of its data, or holding what a failed
    // check rejected, never comes out.
    void discardEntry();
    // Gives folders their times and closes what is open.
    void close();

    int error() const { return m_error; }
    // The clean relative paths of links written (hard links to links too),
    // for the caller to check where they lead.
    const QList<QByteArray> &links() const { return m_links; }

private:
    struct FolderTimes {
        QByteArray path;
        timespec times[2];
    };

    int folderAt(const QByteArray &path, bool create);
    Status failure(int code);
    bool replaceable(int parentFd, const QByteArray &name);
    void closeFolders();
    void removeFile();

    int m_root = -1;
    QHash<QByteArray, int> m_folders;
    mode_t m_umask = 022;
    int m_error = 0;
    int m_file = -1;
    QByteArray m_filePath; // of m_file, clean and relative
    qint64 m_fileSize = -1;
    qint64 m_fileEnd = 0;
    bool m_fileHasTimes = false;
    timespec m_fileTimes[2] = {};
    QList<FolderTimes> m_folderTimes;
    QList<QByteArray> m_links;
};
