// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMArchiveLibrary.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/private/PLMArchiveDiskWriter.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lets a unique_ptr own the reader, so an early return out of extraction, listing or rewriting
// still closes the archive file and frees it.
struct ReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
// Freeing a writer that was not closed may still push buffered output through its write callback,
// so whatever the callback uses has to outlive this pointer.
struct WriterDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};

// The password's bytes, zeroed when they are no longer needed.
class SecretBytes
{
public:
    explicit SecretBytes(const QString &text) : m_bytes(text.toUtf8()) { }
    ~SecretBytes()
    {
        // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
        // stores to memory about to be freed. With copying deleted, the buffer has one owner, so
        // data() does not detach and the zeros land on the real bytes.
        volatile char *p = m_bytes.data();
        for (qsizetype i = 0; i < m_bytes.size(); ++i) {
            p[i] = 0;
        }
    }
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    const char *data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
};

// libarchive's text may be null or empty when it recorded no error; both give `fallback`.
QString libraryMessage(archive *a, const QString &fallback)
{
    const char *text = archive_error_string(a);
    return text && *text ? QString::fromUtf8(text) : fallback;
}

// A guess from libarchive's English wording, needed where no entry is at hand to ask: a message
// such as "Passphrase required" matches in upper or lower case.
bool speaksOfPassword(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("passphrase")) || lower.contains(QLatin1String("password"))
        || lower.contains(QLatin1String("encrypt")) || lower.contains(QLatin1String("decrypt"));
}

QString displayName(const QString &archivePath)
{
    return QFileInfo(archivePath).fileName();
}

// Turns the reader's last error into one of three kinds, tried in this order: password, file
// error, damaged archive. `entry` may be null, as when opening failed; then the message alone
// tells of encryption.
PLMErrorValue readFailure(archive *reader, archive_entry *entry, const QString &archivePath)
{
    const QString text = libraryMessage(reader, QString());
    const bool encrypted = entry && archive_entry_is_encrypted(entry) > 0;
    // The password comes first because a wrong one often shows up as bad data or a failed check,
    // which would otherwise be told as a damaged archive.
    if (encrypted || speaksOfPassword(text)) {
        return PLMError(
            kPLMArchivePasswordError,
            QStringLiteral("“%1” is encrypted: the password is missing or wrong.").arg(displayName(archivePath)));
    }
    // archive_errno() mixes system errors with libarchive's own codes, so just these known file
    // errors are passed on as such; another code falls through to the damaged archive.
    const int code = archive_errno(reader);
    if (code == ENOENT || code == EACCES || code == EPERM || code == EISDIR || code == ENOTDIR || code == ELOOP
        || code == EIO) {
        return PLMErrorValue::fromFileErrno(code, archivePath, PLMFileAccess::Read);
    }
    return PLMError(kPLMArchiveToolFailedError,
                    QStringLiteral("“%1” is damaged or not an archive Pelmar can read.").arg(displayName(archivePath)));
}

PLMErrorValue writeFailure(archive *writer, const QString &path)
{
    const int code = archive_errno(writer);
    // libarchive can leave zero or a negative code of its own here, neither of which is an errno
    // value; EIO stands in for them.
    return PLMErrorValue::fromFileErrno(code > 0 ? code : EIO, path, PLMFileAccess::Write);
}

PLMErrorValue landsOutside(const QString &archivePath)
{
    return PLMError(
        kPLMArchiveUnsafePathError,
        QStringLiteral("“%1” holds an item that would land outside the destination.").arg(displayName(archivePath)));
}

} // namespace

// Goes through the archive once, in its own order: each header is checked against cancellation,
// room and path rules, then handed to the disk writer, then its data is copied block by block.
// Refused entries are passed over and told at the end; other errors return at once and leave the
// entries already finished in place.
PLMResult<void> PLMExtractArchiveInProcess(const QByteArray &archiveBytes, const QString &destinationFolder,
                                           const std::optional<QString> &password,
                                           const PLMCancellationToken *cancellation, std::optional<quint64> room,
                                           QList<QByteArray> *writtenLinks)
{
    const QString archivePath = QFile::decodeName(archiveBytes);
    const QByteArray root = QFile::encodeName(destinationFolder);
    // The destination must exist already. This descriptor is the base for what the disk writer
    // makes, and the writer owns it from its construction on, so it is not closed here.
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) {
        return PLMErrorValue::fromFileErrno(errno, destinationFolder, PLMFileAccess::Write);
    }
    PLMArchiveDiskWriter disk(rootFd);
    const auto diskFailure = [&](int code, const QByteArray &path) {
        return PLMErrorValue::fromFileErrno(code > 0 ? code : EIO, QFile::decodeName(root + '/' + path),
                                            PLMFileAccess::Write);
    };

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) {
        return PLMErrorValue::fromErrno(ENOMEM);
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (password && !password->isEmpty()) {
        // The scope ends as soon as the passphrase is handed over, which wipes this copy before
        // the archive is opened.
        const SecretBytes secret(*password);
        if (archive_read_add_passphrase(reader.get(), secret.data()) != ARCHIVE_OK) {
            return PLMErrorValue::fromErrno(ENOMEM);
        }
    }

    const QByteArray &nativeArchive = archiveBytes;
    // Filters, formats and the passphrase have to be set before this call, since opening already
    // starts to detect the compression. The file is read in blocks of 64 KiB.
    if (archive_read_open_filename(reader.get(), nativeArchive.constData(), 1 << 16) != ARCHIVE_OK) {
        return readFailure(reader.get(), nullptr, archivePath);
    }

    // Keeps the first refusal while the loop goes on; it becomes the result only if nothing worse
    // ends the extraction.
    std::optional<PLMErrorValue> refusal;
    quint64 declared = 0;
    archive_entry *entry = nullptr;
    for (;;) {
        if (cancellation && cancellation->isCancelled()) {
            return PLMCancellationError(QStringLiteral("Archive extraction cancelled."));
        }
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) {
            break;
        }
        // Codes below ARCHIVE_WARN are failures that leave no usable entry. A warning on a header,
        // such as a name that could not be converted, still lets the entry through; warnings on
        // data are treated more strictly below.
        if (header < ARCHIVE_WARN) {
            return readFailure(reader.get(), entry, archivePath);
        }
        const bool sized = archive_entry_size_is_set(entry) != 0;
        // A negative size counts as zero; cast as it is, it would become a huge unsigned number
        // and use up the room at once.
        const quint64 entrySize = sized ? quint64(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
        declared += entrySize;
        // Checked before the entry is begun. With room for 100 bytes and entries of 60 and 50, the
        // first comes out and the second ends the extraction at 110. Entries without a declared
        // size add nothing to the sum.
        if (room && declared > *room) {
            return PLMErrorValue::fromFileErrno(ENOSPC, destinationFolder, PLMFileAccess::Write);
        }
        // Names are the archive's bytes; absolute ones are taken as
        // relative, ".." is refused and the others still come out.
        const char *name = archive_entry_pathname(entry);
        const char *hardlink = archive_entry_hardlink(entry);
        // `safe` starts false for a missing or empty name; cleanRelativePath() then clears it for
        // a ".." component.
        bool safe = name && *name;
        const QByteArray path = safe ? PLMArchiveDiskWriter::cleanRelativePath(name, &safe) : QByteArray();
        QByteArray linkTarget;
        if (safe && hardlink) {
            linkTarget = PLMArchiveDiskWriter::cleanRelativePath(hardlink, &safe);
            // A hard link whose target cleans to nothing (".", say) is refused here, because
            // beginEntry() takes an empty target to mean "not a hard link" and would make an
            // ordinary item instead.
            safe = safe && !linkTarget.isEmpty();
        }
        if (!safe) {
            if (!refusal) {
                refusal = landsOutside(archivePath);
            }
            continue;
        }
        // Failed ends the extraction and Refused passes on to the next entry; Written and Skipped
        // both go on to the data and finishEntry().
        const PLMArchiveDiskWriter::Status begun = disk.beginEntry(entry, path, linkTarget);
        if (begun == PLMArchiveDiskWriter::Status::Failed) {
            return diskFailure(disk.error(), path);
        }
        if (begun == PLMArchiveDiskWriter::Status::Refused) {
            // A link or a file on the way: the others still come out, and
            // the refusal is told.
            if (!refusal) {
                refusal = landsOutside(archivePath);
            }
            continue;
        }
        // A file whose data stops short, or fails its check, is taken away
        // again: it must not land over a file of the same name.
        const auto abandon = [&](PLMErrorValue error) {
            disk.discardEntry();
            return error;
        };
        // An entry declared as empty has no data to fetch. One without a declared size may have
        // some, so it is read until the end and the overflow check does not apply to it.
        if (!sized || entrySize > 0) {
            quint64 written = 0;
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                if (cancellation && cancellation->isCancelled()) {
                    return abandon(PLMCancellationError(QStringLiteral("Archive extraction cancelled.")));
                }
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                // A warning while reading data is a check that failed (a CRC,
                // an authentication code): what came out is not the entry's
                // content. A wrong password that passes the old zip
                // encryption's one-byte check ends here.
                if (read != ARCHIVE_OK) {
                    return abandon(readFailure(reader.get(), entry, archivePath));
                }
                // Counted before the block is written: with 10 bytes declared and blocks of 8 and
                // 4, the sum reaches 12 and the second block never gets to the disk.
                written += size;
                if (sized && written > entrySize) {
                    return abandon(PLMError(kPLMArchiveOverflowError,
                                            QStringLiteral("“%1” holds more data than it declares; the extraction was "
                                                           "stopped.")
                                                .arg(displayName(archivePath))));
                }
                // A short write (a full volume) fails the extraction: the
                // file would stay short.
                if (const int code = disk.writeData(block, size, offset); code != 0) {
                    return abandon(diskFailure(code, path));
                }
            }
        }
        // No discardEntry() is needed on this path: finishEntry() itself removes a file it cannot
        // complete.
        if (const int code = disk.finishEntry(); code != 0) {
            return diskFailure(code, path);
        }
    }
    // Folder times have to wait until the last entry is in, since making an item in a folder
    // changes that folder's time.
    disk.close();
    // Filled before the refusal is returned, so the caller can check the links in that case too.
    // After an earlier error return the list is left as the caller passed it.
    if (writtenLinks) {
        *writtenLinks = disk.links();
    }
    if (refusal) {
        return *refusal;
    }
    return PLMResult<void>::success();
}

namespace {

// For entries made here with archive_entry_new(). Entries that come from
// archive_read_next_header() belong to the reader and must not be freed.
struct EntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

PLMErrorValue unreadable(archive *reader, const QString &archivePath)
{
    return readFailure(reader, nullptr, archivePath);
}

PLMErrorValue unwritable(archive *writer, const QString &outputPath)
{
    return writeFailure(writer, outputPath);
}

// Opens an archive without a passphrase, for listing, measuring and rewriting. Headers that are
// not encrypted can still be read this way; encrypted data fails when it is asked for.
PLMResult<std::unique_ptr<archive, ReaderDeleter>> openReader(const QByteArray &archiveBytes)
{
    const QString archivePath = QFile::decodeName(archiveBytes);
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) {
        return PLMErrorValue::fromErrno(ENOMEM);
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), archiveBytes.constData(), 1 << 16) != ARCHIVE_OK) {
        return unreadable(reader.get(), archivePath);
    }
    return reader;
}

// The form in which members are compared with the paths of a rewrite. An entry without a name
// gives the normalized form of an empty string instead of a null pointer.
QString memberPath(archive_entry *entry)
{
    const char *name = archive_entry_pathname(entry);
    return PLMArchiveProvider::normalizedEntryPath(QString::fromUtf8(name ? name : ""));
}

// The slash test keeps neighbours apart: "docs/a" is below "docs", "docs2" is not. at() stays in
// range because a path that starts with `top` and differs from it is longer.
bool isAtOrBelow(const QString &path, const QString &top)
{
    return path == top || (path.startsWith(top) && path.at(top.size()) == QLatin1Char('/'));
}

// The writer takes the format of the archive being changed, so untouched
// members come out as they went in.
bool setWriterFormat(archive *writer, int readFormat, const char *fallbackFormat)
{
    // The base mask drops the variant, so ustar, pax and GNU tar share one family while
    // `readFormat` still tells them apart.
    const int family = readFormat & ARCHIVE_FORMAT_BASE_MASK;
    if (family == ARCHIVE_FORMAT_TAR) {
        // GNU archives stay GNU; anything else is written as ustar headers
        // with pax records only where a member needs them.
        return (readFormat == ARCHIVE_FORMAT_TAR_GNUTAR ? archive_write_set_format_gnutar(writer)
                                                        : archive_write_set_format_pax_restricted(writer))
            == ARCHIVE_OK;
    }
    // These families take the exact variant that was read. If libarchive cannot write that
    // variant, control falls through to the fallback name.
    if ((family == ARCHIVE_FORMAT_ZIP || family == ARCHIVE_FORMAT_CPIO || family == ARCHIVE_FORMAT_AR)
        && archive_write_set_format(writer, readFormat) == ARCHIVE_OK) {
        return true;
    }
    // Reached by formats outside the families above too, including the empty one. False tells the
    // caller that the format cannot be written.
    return archive_write_set_format_by_name(writer, fallbackFormat) == ARCHIVE_OK;
}

// Just ARCHIVE_OK counts as success. libarchive gives a warning when it would have to run an
// outside program for the compression, and that is a failure here.
bool addFilter(archive *writer, PLMArchiveFilter filter)
{
    switch (filter) {
    case PLMArchiveFilter::None:
        return true;
    case PLMArchiveFilter::Gzip:
        return archive_write_add_filter_gzip(writer) == ARCHIVE_OK;
    case PLMArchiveFilter::Bzip2:
        return archive_write_add_filter_bzip2(writer) == ARCHIVE_OK;
    case PLMArchiveFilter::Xz:
        return archive_write_add_filter_xz(writer) == ARCHIVE_OK;
    case PLMArchiveFilter::Lzma:
        return archive_write_add_filter_lzma(writer) == ARCHIVE_OK;
    case PLMArchiveFilter::Compress:
        return archive_write_add_filter_compress(writer) == ARCHIVE_OK;
    }
    return false;
}

// The output file as libarchive writes it. A failed write is kept here and
// never told to libarchive: a writer that failed frees its compressor's
// state no more, and the failure is reported from here anyway.
struct OutputSink {
    int fd = -1;
    // The first errno of a failed write; zero while the output is good. Once set it stays, so code
    // that uses the writer must look here besides libarchive's own result.
    int error = 0;

    // Takes short writes and interrupted calls in its stride: of 100 bytes, a write of 60 is
    // followed by one for the remaining 40.
    static la_ssize_t write(archive *, void *data, const void *buffer, size_t length)
    {
        auto *sink = static_cast<OutputSink *>(data);
        const char *bytes = static_cast<const char *>(buffer);
        // After an error the loop body no longer runs, so later blocks are dropped and nothing is
        // written behind the gap.
        for (size_t done = 0; sink->error == 0 && done < length;) {
            const ssize_t n = ::write(sink->fd, bytes + done, length - done);
            if (n < 0 && errno != EINTR) {
                sink->error = errno;
            } else if (n > 0) {
                done += size_t(n);
            }
        }
        // Reports the full length even after a failure, which is why libarchive's success alone
        // proves nothing about the file.
        return la_ssize_t(length);
    }
};

// Puts entries into an open writer and checks libarchive's result together with the sink's error
// after each step. It borrows both, so they must outlive it; the writer has to be opened before
// the first header.
class Rewriter
{
public:
    Rewriter(archive *writer, const OutputSink &sink, const QString &outputPath)
        : m_writer(writer), m_sink(sink), m_outputPath(outputPath)
    {
    }

    PLMErrorValue failure() const
    {
        // The sink's error goes first: libarchive was told that the write succeeded and has no
        // cause of its own to report.
        return m_sink.error != 0 ? PLMErrorValue::fromFileErrno(m_sink.error, m_outputPath, PLMFileAccess::Write)
                                 : unwritable(m_writer, m_outputPath);
    }

    PLMResult<void> header(archive_entry *entry)
    {
        // A warning is accepted, as the header has still been written.
        if (archive_write_header(m_writer, entry) < ARCHIVE_WARN || m_sink.error != 0) {
            return failure();
        }
        return PLMResult<void>::success();
    }

    PLMResult<void> data(const char *bytes, size_t size)
    {
        // libarchive may take less than it is offered, so the rest is offered again. Zero is
        // treated as a failure, since the loop would otherwise never end.
        while (size > 0) {
            const la_ssize_t written = archive_write_data(m_writer, bytes, size);
            if (written <= 0 || m_sink.error != 0) {
                return failure();
            }
            bytes += written;
            size -= size_t(written);
        }
        return PLMResult<void>::success();
    }

    // A local file or tree under `entryPath`: folders, regular files and
    // links as links; other kinds are left out, set-id bits are not stored.
    PLMResult<void> addTree(const QByteArray &source, const QByteArray &entryPath)
    {
        struct stat st;
        // lstat() describes a link itself, so a link to a folder is stored as a link and its
        // target is not walked.
        if (::lstat(source.constData(), &st) != 0) {
            return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(source), PLMFileAccess::Read);
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            return PLMResult<void>::success();
        }
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        PLMFileDescriptor fd;
        if (S_ISREG(st.st_mode)) {
            // The path may have changed since lstat(). O_NOFOLLOW rejects a link put there
            // meanwhile, and the second stat, taken from the descriptor, makes the header's size
            // and mode those of the file that is then read.
            fd = PLMFileDescriptor(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            // Reads as: errno if opening or fstat() failed, zero for a regular file, EINVAL if
            // something else has taken its place.
            const int failure = !fd.isValid() || ::fstat(fd.get(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
            if (failure != 0) {
                return PLMErrorValue::fromFileErrno(failure, QFile::decodeName(source), PLMFileAccess::Read);
            }
        }
        // Has to come before the stat is copied into the entry, or the bits would be stored.
        st.st_mode &= ~mode_t(S_ISUID | S_ISGID);
        archive_entry_copy_stat(entry.get(), &st);
        archive_entry_copy_pathname(entry.get(), entryPath.constData());
        if (S_ISLNK(st.st_mode)) {
            // readlink() adds no terminator. One byte is held back and the result is cut to the
            // length returned, so constData() ends where the target does.
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = ::readlink(source.constData(), target.data(), target.size() - 1);
            if (n < 0) {
                return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(source), PLMFileAccess::Read);
            }
            target.truncate(n);
            archive_entry_copy_symlink(entry.get(), target.constData());
            // st_size of a link is the length of its target. No data follows the header, so a size
            // left there would announce bytes that never come.
            archive_entry_set_size(entry.get(), 0);
        } else if (S_ISDIR(st.st_mode)) {
            // Folders have a size on disk too, often 4096, with no data to go with it.
            archive_entry_set_size(entry.get(), 0);
        }
        // The header must precede the data, and a folder's header also precedes its children, so a
        // reader meets the folder first.
        if (PLMResult<void> written = header(entry.get()); !written) {
            return written;
        }
        if (S_ISREG(st.st_mode)) {
            char buffer[1 << 16];
            for (;;) {
                const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(source), PLMFileAccess::Read);
                }
                if (n == 0) {
                    break;
                }
                if (PLMResult<void> copied = data(buffer, size_t(n)); !copied) {
                    return copied;
                }
            }
        } else if (S_ISDIR(st.st_mode)) {
            // The names are gathered and the folder closed before going down, so a deep tree does
            // not hold one open descriptor per level.
            QList<QByteArray> names;
            if (DIR *dir = ::opendir(source.constData())) {
                while (const dirent *d = ::readdir(dir)) {
                    const QByteArray name(d->d_name);
                    if (name != "." && name != "..") {
                        names.append(name);
                    }
                }
                ::closedir(dir);
            } else {
                return PLMErrorValue::fromFileErrno(errno, QFile::decodeName(source), PLMFileAccess::Read);
            }
            // readdir() gives no fixed order; sorting by bytes makes the same tree come out in the
            // same order each time.
            std::sort(names.begin(), names.end());
            for (const QByteArray &name : names) {
                // Both paths grow by the same name: "/tmp/src" added as "docs" gives "docs", then
                // "docs/a" from "/tmp/src/a". The first failure ends the whole walk.
                if (PLMResult<void> added = addTree(source + '/' + name, entryPath + '/' + name); !added) {
                    return added;
                }
            }
        }
        return PLMResult<void>::success();
    }

    // For a new folder with no local counterpart, so mode, owner and time are made up as if the
    // user had just created it.
    PLMResult<void> addFolder(const QByteArray &entryPath)
    {
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_copy_pathname(entry.get(), entryPath.constData());
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        // umask() can be read only by setting it, so it is set to zero and put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With the usual mask of 022 this gives 0755.
        archive_entry_set_perm(entry.get(), 0777 & ~mask);
        archive_entry_set_uid(entry.get(), ::getuid());
        archive_entry_set_gid(entry.get(), ::getgid());
        archive_entry_set_mtime(entry.get(), ::time(nullptr), 0);
        archive_entry_set_size(entry.get(), 0);
        return header(entry.get());
    }

private:
    archive *m_writer;
    const OutputSink &m_sink;
    QString m_outputPath;
};

} // namespace

// One record per header, in archive order and with duplicates kept. An error part way drops the
// records gathered so far.
PLMResult<QList<PLMArchiveMember>> PLMReadArchiveMembers(const QByteArray &archiveBytes)
{
    const QString archivePath = QFile::decodeName(archiveBytes);
    auto reader = openReader(archiveBytes);
    if (!reader) {
        return reader.error();
    }
    QList<PLMArchiveMember> members;
    archive_entry *entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(reader->get(), &entry);
        if (header == ARCHIVE_EOF) {
            return members;
        }
        if (header < ARCHIVE_WARN) {
            return readFailure(reader->get(), entry, archivePath);
        }
        const mode_t type = archive_entry_filetype(entry);
        const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
        const char *hardlink = archive_entry_hardlink(entry);
        // A size is kept for regular files only; other types and undeclared sizes give zero. The
        // hard link target is normalized like the path, so the two can be compared directly.
        members.append({memberPath(entry), type == AE_IFDIR, type == AE_IFLNK,
                        type == AE_IFREG && size > 0 ? quint64(size) : 0,
                        hardlink ? PLMArchiveProvider::normalizedEntryPath(QString::fromUtf8(hardlink)) : QString()});
    }
}

// Walks the headers without asking for data. Unlike the running sum during extraction, it counts
// regular files only.
PLMResult<quint64> PLMDeclaredArchiveDataSize(const QByteArray &archiveBytes, const std::atomic<bool> *stop)
{
    const QString archivePath = QFile::decodeName(archiveBytes);
    auto reader = openReader(archiveBytes);
    if (!reader) {
        return reader.error();
    }
    quint64 total = 0;
    archive_entry *entry = nullptr;
    // The flag is looked at once per header, and a null `stop` means the walk cannot be cancelled.
    // Relaxed order is enough because no other data is handed over with the flag. The loop
    // condition turns false only on a stop, hence the error after it.
    while (!stop || !stop->load(std::memory_order_relaxed)) {
        const int header = archive_read_next_header(reader->get(), &entry);
        if (header == ARCHIVE_EOF) {
            return total;
        }
        if (header < ARCHIVE_WARN) {
            return readFailure(reader->get(), entry, archivePath);
        }
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size_is_set(entry)) {
            total += quint64(std::max<la_int64_t>(archive_entry_size(entry), 0));
        }
    }
    return PLMCancellationError(QStringLiteral("Archive extraction cancelled."));
}

// Has to run before PLMRewriteArchive(), which only looks the promotions up. A hard link carries
// no data of its own in formats such as tar, so removing its target would leave the link pointing
// at nothing.
void PLMKeepHardLinkedData(const QList<PLMArchiveMember> &members, PLMArchiveRewrite &rewrite)
{
    const auto isRemoved = [&](const QString &path) {
        return std::any_of(rewrite.removed.begin(), rewrite.removed.end(),
                           [&](const QString &top) { return isAtOrBelow(path, top); });
    };
    for (const PLMArchiveMember &member : members) {
        // The first kept link in archive order takes the data: with "a" removed and "b" and "c"
        // linked to it, the result is a → b. A link that is removed as well does not count, so if
        // both go, "a" is dropped for good.
        if (!member.hardlinkTarget.isEmpty() && !rewrite.promoted.contains(member.hardlinkTarget)
            && isRemoved(member.hardlinkTarget) && !isRemoved(member.path)) {
            rewrite.promoted.insert(member.hardlinkTarget, member.path);
        }
    }
}

// Copies the archive member by member into a new one, applying removals, promotions and renames to
// the headers on the way, then appends the additions. After an error the output holds an
// incomplete archive, and discarding it is left to the caller.
PLMResult<void> PLMRewriteArchive(const QByteArray &archiveBytes, int outputFd, const QString &outputPath,
                                  const char *fallbackFormat, PLMArchiveFilter filter, const PLMArchiveRewrite &rewrite)
{
    const QString archivePath = QFile::decodeName(archiveBytes);
    auto reader = openReader(archiveBytes);
    if (!reader) {
        return reader.error();
    }
    OutputSink sink{outputFd, 0}; // outlives the writer, which flushes into it when freed
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    if (!writer || !addFilter(writer.get(), filter)) {
        return PLMErrorValue::fromErrno(ENOMEM);
    }
    Rewriter out(writer.get(), sink, outputPath);
    bool opened = false;
    // Opening the writer waits for the first header, because archive_format() knows the format
    // only once a header has been read.
    auto open = [&](int readFormat) -> PLMResult<void> {
        if (!setWriterFormat(writer.get(), readFormat, fallbackFormat)) {
            return PLMError(kPLMArchiveReadOnlyError, QStringLiteral("This archive format is read-only in Pelmar."));
        }
        // One byte means that the last block is not padded out to the full block size.
        archive_write_set_bytes_in_last_block(writer.get(), 1);
        // The sink is passed as the callback's data. No close callback is given, so the descriptor
        // stays open for fsync() below and for the caller.
        if (archive_write_open2(writer.get(), &sink, nullptr, &OutputSink::write, nullptr, nullptr) != ARCHIVE_OK) {
            return out.failure();
        }
        opened = true;
        return PLMResult<void>::success();
    };
    archive_entry *entry = nullptr;
    for (;;) {
        const int header = archive_read_next_header(reader->get(), &entry);
        if (header == ARCHIVE_EOF) {
            break;
        }
        if (header < ARCHIVE_WARN) {
            return unreadable(reader->get(), archivePath);
        }
        // Done before removals are looked at, so an archive that loses all its members still keeps
        // its format.
        if (!opened) {
            if (PLMResult<void> ready = open(archive_format(reader->get())); !ready) {
                return ready;
            }
        }
        // The name as read. Removals, promotions and renames are matched against it, not against
        // the name the member is about to get.
        const QString path = memberPath(entry);
        // With "a" renamed to "b", "a/x" becomes "b/x" and "ab" stays as it is. An empty
        // `renamedFrom` means no rename.
        const auto renamed = [&](const QString &original) {
            return !rewrite.renamedFrom.isEmpty() && isAtOrBelow(original, rewrite.renamedFrom)
                ? rewrite.renamedTo + original.mid(rewrite.renamedFrom.size())
                : original;
        };
        if (std::any_of(rewrite.removed.begin(), rewrite.removed.end(),
                        [&](const QString &top) { return isAtOrBelow(path, top); })) {
            const auto promoted = rewrite.promoted.constFind(path);
            if (promoted == rewrite.promoted.constEnd()) {
                // The next header call skips the data that was not read.
                continue;
            }
            // The removed member lives on under the link's name, itself renamed if the rename
            // covers it.
            archive_entry_copy_pathname(entry, renamed(*promoted).toUtf8().constData());
        } else if (renamed(path) != path) {
            // Set only when the name changes, so an untouched member keeps its name exactly as
            // stored, even one that normalizing would alter.
            archive_entry_copy_pathname(entry, renamed(path).toUtf8().constData());
        }
        if (const char *hardlink = archive_entry_hardlink(entry)) {
            const QString target = PLMArchiveProvider::normalizedEntryPath(QString::fromUtf8(hardlink));
            // With a → b promoted, the data of "a" already went out as "b". The link "b" is
            // therefore left out, or it would point at itself, and a further link "c" is turned
            // from "a" to "b".
            const auto promoted = rewrite.promoted.constFind(target);
            if (promoted != rewrite.promoted.constEnd() && *promoted == path) {
                continue; // its data was written under its name already
            }
            // A promoted target is replaced first and renamed second, so links follow both changes
            // and match the name the data was written under.
            const QString linked = renamed(promoted == rewrite.promoted.constEnd() ? target : *promoted);
            if (linked != target) {
                archive_entry_copy_hardlink(entry, linked.toUtf8().constData());
            }
        }
        if (PLMResult<void> written = out.header(entry); !written) {
            return written;
        }
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(reader->get(), buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            // Encrypted members end here as well, since this reader has no passphrase.
            if (n < 0) {
                return unreadable(reader->get(), archivePath);
            }
            if (PLMResult<void> copied = out.data(buffer, size_t(n)); !copied) {
                return copied;
            }
        }
    }
    // No header was read, so the archive is empty and has no format to keep; ARCHIVE_FORMAT_EMPTY
    // belongs to none of the families and leads to the fallback.
    if (!opened) {
        if (PLMResult<void> ready = open(ARCHIVE_FORMAT_EMPTY); !ready) {
            return ready;
        }
    }
    // Additions go behind the copied members and are not compared with them: replacing a member
    // means listing it in `removed` too.
    for (const PLMArchiveAddition &addition : rewrite.additions) {
        const QByteArray entryPath = addition.entryPath.toUtf8();
        PLMResult<void> added
            = addition.sourcePath.isEmpty() ? out.addFolder(entryPath) : out.addTree(addition.sourcePath, entryPath);
        if (!added) {
            return added;
        }
    }
    // Closing writes the end of the archive and what the compressor still holds, so a full disk
    // may show up only now. The sink is asked as well because libarchive does not hear of its
    // errors.
    if (archive_write_close(writer.get()) != ARCHIVE_OK || sink.error != 0) {
        return out.failure();
    }
    // EINVAL means that the descriptor cannot be synced, as with a pipe, and is not an error of
    // the data.
    if (::fsync(outputFd) != 0 && errno != EINVAL) {
        return PLMErrorValue::fromFileErrno(errno, outputPath, PLMFileAccess::Write);
    }
    return PLMResult<void>::success();
}
