// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/private/PLMArchiveLibrary.h"

#include "core/PLMErrors.h"
#include "providers/PLMArchiveProvider.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

namespace {

struct ReaderDeleter {
    void operator()(archive *a) const { archive_read_free(a); }
};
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

QString libraryMessage(archive *a, const QString &fallback)
{
    const char *text = archive_error_string(a);
    return text && *text ? QString::fromUtf8(text) : fallback;
}

bool speaksOfPassword(const QString &text)
{
    const QString lower = text.toLower();
    return lower.contains(QLatin1String("passphrase")) || lower.contains(QLatin1String("password"))
        || lower.contains(QLatin1String("encrypt")) || lower.contains(QLatin1String("decrypt"));
}

PLMErrorValue readFailure(archive *reader, archive_entry *entry)
{
    const QString text = libraryMessage(reader, QStringLiteral("The archive could not be read."));
    const bool encrypted = entry && archive_entry_is_encrypted(entry) > 0;
    if (encrypted || speaksOfPassword(text)) {
        return PLMError(kPLMArchivePasswordError,
                        QStringLiteral("The archive is encrypted: the password is missing or wrong (%1).").arg(text));
    }
    return PLMError(kPLMArchiveToolFailedError, text);
}

// Rewrites a link or hard-link target the way entry paths are checked, or
// refuses it.
bool isSafeRelative(const char *path)
{
    if (!path || !*path) {
        return false;
    }
    return PLMArchiveProvider::isSafeEntryPath(QString::fromUtf8(path));
}

} // namespace

PLMResult<void> PLMExtractArchiveInProcess(const QString &archivePath, const QString &destinationFolder,
                                           const std::optional<QString> &password,
                                           const PLMCancellationToken *cancellation)
{
    // libarchive refuses to write through any link on the way, the
    // destination's own path included: resolve that first.
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(destinationFolder).constData(), resolved)) {
        return PLMErrorValue::fromFileErrno(errno, destinationFolder, PLMFileAccess::Write);
    }
    const QByteArray root = QByteArray(resolved) + '/';

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return PLMErrorValue::fromErrno(ENOMEM, QStringLiteral("The archive could not be read."));
    }
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (password && !password->isEmpty()) {
        const SecretBytes secret(*password);
        if (archive_read_add_passphrase(reader.get(), secret.data()) != ARCHIVE_OK) {
            return PLMError(kPLMArchiveToolFailedError, libraryMessage(reader.get(), QString()));
        }
    }
    // Times kept; owners, permissions beyond the umask, ACLs, attributes and
    // flags are not restored, as with "--no-same-owner --no-same-permissions".
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    const QByteArray nativeArchive = QFile::encodeName(archivePath);
    if (archive_read_open_filename(reader.get(), nativeArchive.constData(), 1 << 16) != ARCHIVE_OK) {
        const int code = archive_errno(reader.get());
        if (code == ENOENT || code == EACCES || code == EPERM || code == EISDIR || code == ENOTDIR || code == ELOOP) {
            return PLMErrorValue::fromFileErrno(code, archivePath, PLMFileAccess::Read);
        }
        return readFailure(reader.get(), nullptr);
    }

    std::optional<PLMErrorValue> refusal;
    archive_entry *entry = nullptr;
    for (;;) {
        if (cancellation && cancellation->isCancelled()) {
            return PLMCancellationError(QStringLiteral("Archive extraction cancelled."));
        }
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) {
            break;
        }
        if (header < ARCHIVE_WARN) {
            return readFailure(reader.get(), entry);
        }
        const char *name = archive_entry_pathname(entry);
        if (!isSafeRelative(name)) {
            continue; // absolute or "..": never written anywhere
        }
        const char *hardlink = archive_entry_hardlink(entry);
        if (hardlink && !isSafeRelative(hardlink)) {
            continue;
        }
        const QByteArray normalized = PLMArchiveProvider::normalizedEntryPath(QString::fromUtf8(name)).toUtf8();
        archive_entry_copy_pathname(entry, QByteArray(root + normalized).constData());
        if (hardlink) {
            const QByteArray target = PLMArchiveProvider::normalizedEntryPath(QString::fromUtf8(hardlink)).toUtf8();
            archive_entry_copy_hardlink(entry, QByteArray(root + target).constData());
        }
        const mode_t mode = archive_entry_perm(entry);
        archive_entry_set_perm(entry, mode & ~mode_t(S_ISUID | S_ISGID | S_ISVTX));
        const int written = archive_write_header(writer.get(), entry);
        if (written == ARCHIVE_FAILED) {
            // This entry is refused (it would go through a link, say); the
            // others still come out, as with bsdtar, and the failure is told.
            if (!refusal) {
                refusal = PLMError(kPLMArchiveToolFailedError,
                                   libraryMessage(writer.get(), QStringLiteral("Write failed.")));
            }
            continue;
        }
        if (written < ARCHIVE_WARN) {
            return PLMError(kPLMArchiveToolFailedError, libraryMessage(writer.get(), QStringLiteral("Write failed.")));
        }
        if (archive_entry_size_is_set(entry) == 0 || archive_entry_size(entry) > 0) {
            const void *block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                if (cancellation && cancellation->isCancelled()) {
                    return PLMCancellationError(QStringLiteral("Archive extraction cancelled."));
                }
                const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (read == ARCHIVE_EOF) {
                    break;
                }
                if (read < ARCHIVE_WARN) {
                    return readFailure(reader.get(), entry);
                }
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
                    return PLMError(kPLMArchiveToolFailedError,
                                    libraryMessage(writer.get(), QStringLiteral("Write failed.")));
                }
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return PLMError(kPLMArchiveToolFailedError, libraryMessage(writer.get(), QStringLiteral("Write failed.")));
        }
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
        return PLMError(kPLMArchiveToolFailedError, libraryMessage(writer.get(), QStringLiteral("Write failed.")));
    }
    if (refusal) {
        return *refusal;
    }
    return PLMResult<void>::success();
}
