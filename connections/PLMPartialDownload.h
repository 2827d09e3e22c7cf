// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <cstddef>

// A download's bytes go to a hidden file beside the destination, which is
// renamed over the destination only once the download is complete: an
// existing file is never truncated first and a cancelled or failed download
// leaves nothing under the final name. Every protocol's download uses this.
//
// Not thread-safe: one download's file is used by one thread at a time.
class PLMPartialDownload
{
public:
    enum class Failure { None, Folder, File };

    explicit PLMPartialDownload(QByteArray destination);
    PLMPartialDownload(const PLMPartialDownload &) = delete;
    PLMPartialDownload &operator=(const PLMPartialDownload &) = delete;
    // Removes the hidden file when the download never finished.
    ~PLMPartialDownload();

    // Makes the destination's missing parent folders and the hidden file
    // (mode as any new file gets). On failure, which step failed and errno.
    [[nodiscard]] Failure open();
    int openError() const { return m_error; }
    const QByteArray &destination() const { return m_destination; }
    QByteArray folder() const;

    // Appends bytes; false after a write error (kept in writeError()).
    bool write(const char *data, size_t length);
    int writeError() const { return m_error; }
    // A libcurl write callback whose user data is the PLMPartialDownload.
    static size_t curlWrite(char *data, size_t size, size_t count, void *download);

    // Closes the file and renames it over the destination; 0 or errno.
    [[nodiscard]] int commit();
    // Closes and removes the hidden file.
    void discard();

private:
    QByteArray m_destination;
    QByteArray m_partial;
    quint64 m_journal = 0; // PLMTemporaryJournal
    int m_fd = -1;
    int m_error = 0;
};
