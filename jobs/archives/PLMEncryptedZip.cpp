// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/archives/PLMEncryptedZip.h"

#include "core/PLMErrors.h"
#include "jobs/archives/PLMArchiveCommandLine.h"
#include "platform/PLMFileDescriptor.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Streams files from disk into a password-protected zip with two libarchive handles: a disk reader
// that walks each name and a writer that hands its bytes to writeOutput. The walk supplies only
// the entries; file contents are read here in blocks, which gives room for progress and
// cancellation. Write errors do not travel through libarchive but wait in Output::error, so the
// main function checks that after headers, data and close. The deleters free the handles on each
// early return.
struct WriterDeleter {
    void operator()(archive *a) const { archive_write_free(a); }
};
struct ReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry *e) const { archive_entry_free(e); }
};

// The archive's file, written by us rather than by libarchive: a failed
// write is kept here and the rest swallowed, because libarchive, once a write
// fails, never ends the entry's deflate stream and leaks it. Callers look at
// `error` after every write call.
struct Output {
    // Set to -1 by closeOutput, so that the destructor closes the file only if libarchive did not
    // get that far.
    int fd = -1;
    int error = 0;
    ~Output()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

la_ssize_t writeOutput(archive *, void *data, const void *bytes, size_t length)
{
    auto *output = static_cast<Output *>(data);
    const char *next = static_cast<const char *>(bytes);
    size_t left = length;
    // write may take fewer bytes than asked, so the rest is offered again. After an error the loop
    // is skipped and later blocks are dropped.
    while (output->error == 0 && output->fd >= 0 && left > 0) {
        const ssize_t count = ::write(output->fd, next, left);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            output->error = errno;
            break;
        }
        next += count;
        left -= size_t(count);
    }
    // Claims the full length even after an error; the caller learns of it from output->error.
    return la_ssize_t(length);
}

int closeOutput(archive *, void *data)
{
    auto *output = static_cast<Output *>(data);
    // close can report a late write error. It is kept only if there is no earlier one, which is
    // nearer to the cause.
    if (output->fd >= 0 && ::close(output->fd) != 0 && output->error == 0) {
        output->error = errno;
    }
    output->fd = -1;
    return ARCHIVE_OK;
}

PLMErrorValue archiveError(archive *a)
{
    const char *message = archive_error_string(a);
    return PLMError(kPLMArchiveToolFailedError,
                    message ? QString::fromUtf8(message) : QStringLiteral("The archive could not be written."));
}

PLMErrorValue cancelled()
{
    return PLMErrorValue(QLatin1String(PLMCocoaErrorDomain), PLMUserCancelledError,
                         QStringLiteral("Operation cancelled."));
}

} // namespace

PLMOptionalError PLMWriteEncryptedZip(const QString &archivePath, const QByteArray &folder,
                                      const QList<QByteArray> &names, int level, const QString &password,
                                      const std::function<bool()> &isCancelled,
                                      const std::function<void(quint64 bytesRead)> &progress)
{
    const QByteArray path = QFile::encodeName(archivePath);
    Output output;
    // O_EXCL makes an existing file, or a link of that name, an error and not something to
    // overwrite. Later failures leave the partly written file in place, so removing it is up to
    // the caller.
    output.fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (output.fd < 0) {
        return PLMErrorValue::fromFileErrno(errno, archivePath, PLMFileAccess::Write);
    }
    const auto writeFailed = [&]() -> PLMOptionalError {
        if (output.error == 0) {
            return std::nullopt;
        }
        return PLMErrorValue::fromFileErrno(output.error, archivePath, PLMFileAccess::Write);
    };
    // Declared after the output: freed first, while it can still write.
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    // Level 5 gives "zip:compression-level=5". The "zip:" prefix addresses the options to the zip
    // format, which is why the format is set first below.
    const QByteArray options = "zip:encryption=zipcrypt,zip:compression-level=" + QByteArray::number(level);
    const QByteArray passphrase = password.toUtf8();
    // The order counts: format, then options and passphrase, then open. Zero bytes per block turns
    // off libarchive's output blocking, so data reaches writeOutput without waiting for a block to
    // fill.
    if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_options(writer.get(), options.constData()) != ARCHIVE_OK
        || archive_write_set_passphrase(writer.get(), passphrase.constData()) != ARCHIVE_OK
        || archive_write_set_bytes_per_block(writer.get(), 0) != ARCHIVE_OK
        || archive_write_open(writer.get(), &output, nullptr, writeOutput, closeOutput) != ARCHIVE_OK) {
        return archiveError(writer.get());
    }

    quint64 bytesRead = 0;
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    std::vector<char> buffer(1 << 20);
    // Ends in exactly the slash that has to be cut off the stored names, whether or not `folder`
    // came with one.
    const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
    for (const QByteArray &name : names) {
        // A new reader for each name makes that name the top of its own walk, which the link rule
        // below depends on.
        std::unique_ptr<archive, ReaderDeleter> disk(archive_read_disk_new());
        archive_read_disk_set_standard_lookup(disk.get());
        // Top-level links (the folder of sources from several places) are
        // followed; links inside are kept as links.
        archive_read_disk_set_symlink_hybrid(disk.get());
        const QByteArray root = prefix + name;
        if (archive_read_disk_open(disk.get(), root.constData()) != ARCHIVE_OK) {
            return archiveError(disk.get());
        }
        for (;;) {
            if (isCancelled && isCancelled()) {
                return cancelled();
            }
            archive_entry_clear(entry.get());
            const int status = archive_read_next_header2(disk.get(), entry.get());
            if (status == ARCHIVE_EOF) {
                break;
            }
            // After a warning the entry is still usable, so the walk goes on; other states end the
            // whole archive.
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
                return archiveError(disk.get());
            }
            // Without this call the walk would list a folder but not enter it.
            archive_read_disk_descend(disk.get());
            // A socket, pipe or device has nothing a zip can hold.
            if (const auto type = archive_entry_filetype(entry.get());
                type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
                continue;
            }
            // Stored relative to the folder: the name the user sees.
            const QByteArray full = archive_entry_pathname(entry.get());
            // With the folder "/home/a" and the name "docs", "/home/a/docs/x.txt" is stored as
            // "docs/x.txt".
            const QByteArray stored = full.startsWith(prefix) ? full.mid(prefix.size()) : name;
            archive_entry_set_pathname(entry.get(), stored.constData());
            if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK) {
                // The kept errno comes first, as it says what went wrong with the file;
                // libarchive's message is the fallback. A mere warning from the writer also ends
                // the archive here.
                return writeFailed().value_or(archiveError(writer.get()));
            }
            if (PLMOptionalError failed = writeFailed()) {
                return failed;
            }
            // Folders, links and empty files are complete with their header.
            if (archive_entry_filetype(entry.get()) != AE_IFREG || archive_entry_size(entry.get()) == 0) {
                continue;
            }
            // The source path is a separate field of the entry, so storing the shorter name above
            // did not change it.
            PLMFileDescriptor file(::open(archive_entry_sourcepath(entry.get()), O_RDONLY | O_CLOEXEC));
            if (!file.isValid()) {
                return PLMErrorValue::fromErrno(errno);
            }
            for (;;) {
                const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
                if (count < 0 && errno == EINTR) {
                    continue;
                }
                if (count < 0) {
                    return PLMErrorValue::fromErrno(errno);
                }
                if (count == 0) {
                    break;
                }
                if (archive_write_data(writer.get(), buffer.data(), size_t(count)) < 0) {
                    return writeFailed().value_or(archiveError(writer.get()));
                }
                if (PLMOptionalError failed = writeFailed()) {
                    return failed;
                }
                // Counts over all names together and not per file, so the value never falls.
                bytesRead += quint64(count);
                if (progress) {
                    progress(bytesRead);
                }
                if (isCancelled && isCancelled()) {
                    return cancelled();
                }
            }
        }
    }
    // Writes the zip's central directory and closes the file, without which the archive cannot be
    // opened normally.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return writeFailed().value_or(archiveError(writer.get()));
    }
    // Looks once more, since writeOutput and closeOutput report success to libarchive even when
    // they have just kept an error.
    return writeFailed();
}
