// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMPartialDownload.h"

#include "platform/PLMTemporaryJournal.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes a download into a temporary file in the destination's folder and renames it into place at
// the end. open() creates missing parents, outermost first, then the file and its journal record;
// write() or curlWrite() appends bytes, and commit() closes and renames. discard(), which the
// destructor also calls, cleans up an unfinished download. The descriptor, the partial name and
// the journal number say what is left to clean, and each is reset once its resource is given up.
int makeFolders(const QByteArray &path)
{
    if (path.isEmpty() || path == "/")
        return 0;
    struct stat info {
    };
    if (::stat(path.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0) {
        if (const int error = makeFolders(path.left(slash)))
            return error;
    }
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

// Read, not set and restored: umask() would change it for every thread
// for a moment.
mode_t processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
        }
    }
    // Used when the status file or a readable "Umask:" line is not there; a new file then gets
    // 0666 & ~022, which is 0644.
    return 022;
}

} // namespace

PLMPartialDownload::PLMPartialDownload(QByteArray destination) : m_destination(std::move(destination))
{
}

PLMPartialDownload::~PLMPartialDownload()
{
    discard();
}

QByteArray PLMPartialDownload::folder() const
{
    const qsizetype slash = m_destination.lastIndexOf('/');
    return slash > 0 ? m_destination.left(slash) : QByteArray("/");
}

PLMPartialDownload::Failure PLMPartialDownload::open()
{
    const QByteArray parent = folder();
    if ((m_error = makeFolders(parent)) != 0)
        return Failure::Folder;
    // A ".plm-" name the journal records: a run killed part way leaves no
    // half file for good; the next start removes it.
    m_partial = parent + "/.plm-download-XXXXXX";
    // mkostemp writes the chosen name over the X's, so m_partial holds the real path only after
    // this call, and the journal entry must come later.
    m_fd = ::mkostemp(m_partial.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        // Forgets the unused template name, so that discard() does not try to unlink it.
        m_partial.clear();
        return Failure::File;
    }
    m_journal = PLMTemporaryJournal::recordPath(m_partial);
    // mkstemp makes the file 0600; a download gets the mode any new file gets.
    ::fchmod(m_fd, 0666 & ~processUmask());
    return Failure::None;
}

bool PLMPartialDownload::write(const char *data, size_t length)
{
    size_t written = 0;
    while (written < length) {
        // A write may take only part of the bytes; the loop continues behind them and repeats a
        // call that a signal interrupted.
        const ssize_t result = ::write(m_fd, data + written, length - written);
        if (result < 0) {
            if (errno == EINTR)
                continue;
            m_error = errno;
            return false;
        }
        written += size_t(result);
    }
    return true;
}

// libcurl treats a return value other than the byte count it passed as a write error and ends the
// transfer, so 0 stops it.
size_t PLMPartialDownload::curlWrite(char *data, size_t size, size_t count, void *download)
{
    auto *self = static_cast<PLMPartialDownload *>(download);
    return self->write(data, size * count) ? size * count : 0;
}

int PLMPartialDownload::commit()
{
    if (m_fd < 0)
        return EBADF;
    // Takes the descriptor out before closing: it is gone even if close() fails, and discard()
    // must not close that number again.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) {
        m_error = errno;
        discard();
        return m_error;
    }
    if (::rename(m_partial.constData(), m_destination.constData()) != 0) {
        m_error = errno;
        discard();
        return m_error;
    }
    // The hidden name no longer exists after the rename. Clearing it keeps the destructor from
    // unlinking anything.
    m_partial.clear();
    PLMTemporaryJournal::done(std::exchange(m_journal, 0));
    return 0;
}

// May be called repeatedly. The file is unlinked before its journal entry ends, so a run stopped
// in between still has the record.
void PLMPartialDownload::discard()
{
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
    if (!m_partial.isEmpty())
        ::unlink(m_partial.constData());
    m_partial.clear();
    if (m_journal != 0)
        PLMTemporaryJournal::done(std::exchange(m_journal, 0));
}
