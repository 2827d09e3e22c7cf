// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/PLMFileHashEngine.h"

#include "core/PLMErrors.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// Computes the digest of one local file with OpenSSL's EVP interface and returns it as hexadecimal
// text. The path is examined, opened without blocking and examined again through the descriptor; a
// loop then reads a chunk, feeds the digest context and reports progress. Cancellation is asked
// between reads, and each early return leaves the cleanup to the owning objects. The digest and
// its title come from two separate switches, which must be kept in step; numbers they do not know
// mean SHA-256 in both.
constexpr qsizetype kChunkSize = 1024 * 1024;

// The returned method objects belong to OpenSSL and are not freed by the caller.
const EVP_MD *digestFor(qint64 algorithm)
{
    switch (algorithm) {
    case PLMFileHashSHA512:
        return EVP_sha512();
    case PLMFileHashSHA1:
        return EVP_sha1();
    case PLMFileHashMD5:
        return EVP_md5();
    default:
        return EVP_sha256();
    }
}

PLMErrorValue hashError(qint64 code, const QString &message)
{
    return PLMErrorValue(QLatin1String(PLMFileHashErrorDomain), code, message);
}

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

} // namespace

QString PLMFileHashEngine::titleForAlgorithm(qint64 algorithm)
{
    switch (algorithm) {
    case PLMFileHashSHA512:
        return QStringLiteral("SHA-512");
    case PLMFileHashSHA1:
        return QStringLiteral("SHA-1");
    case PLMFileHashMD5:
        return QStringLiteral("MD5");
    default:
        return QStringLiteral("SHA-256");
    }
}

PLMResult<QString> PLMFileHashEngine::hashFileAtURL(const QUrl &url, qint64 algorithm, const Progress &progress,
                                                    const Cancellation &isCancelled)
{
    if (!url.isLocalFile()) {
        return hashError(PLMFileHashNotLocalError, QStringLiteral("Hashing currently supports local files."));
    }
    const QByteArray path = PLMCleanLocalPathBytes(url);
    const QString displayPath = QString::fromUtf8(path);
    struct stat info;
    // stat() follows symbolic links, so a link to a regular file is hashed as its target.
    if (::stat(path.constData(), &info) != 0) {
        return PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
    }
    // Tested ahead of the general check so that folders get their own message.
    if (S_ISDIR(info.st_mode)) {
        return hashError(PLMFileHashFolderError, QStringLiteral("Choose files, not folders, to calculate hashes."));
    }
    const auto notRegular = [&url] {
        return hashError(
            PLMFileHashNotRegularError,
            QStringLiteral("%1 is not a regular file.").arg(QString::fromUtf8(PLMLocalFileNameBytes(url))));
    };
    if (!S_ISREG(info.st_mode)) {
        return notRegular();
    }
    // O_NONBLOCK: if a FIFO took the file's place since the check, opening
    // does not wait for a writer; fstat below refuses it.
    PLMFileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, displayPath, PLMFileAccess::Read);
    }
    // Overwrites `info` with what was really opened, so the size used below belongs to the file
    // being read and not to whatever the path named earlier.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return notRegular();
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const auto size = quint64(info.st_size);

    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), digestFor(algorithm), nullptr) != 1) {
        return hashError(PLMFileHashReadError, QStringLiteral("The file could not be read."));
    }
    std::unique_ptr<char[]> buffer(new char[kChunkSize]);
    quint64 total = 0;
    for (;;) {
        // Inside the loop and ahead of the read, so a request made before the start is honoured
        // without reading anything.
        if (isCancelled && isCancelled()) {
            return PLMCancellationError(QStringLiteral("Hash calculation cancelled."));
        }
        const ssize_t got = ::read(fd.get(), buffer.get(), kChunkSize);
        if (got < 0) {
            // A signal interrupted the read before any data came; the retry passes the
            // cancellation check again.
            if (errno == EINTR) {
                continue;
            }
            // Saved at once, because later calls may change errno.
            const int error = errno;
            return error != 0 ? PLMErrorValue::fromFileErrno(error, displayPath, PLMFileAccess::Read)
                              : hashError(PLMFileHashReadError, QStringLiteral("The file could not be read."));
        }
        if (got == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.get(), size_t(got));
        total += quint64(got);
        if (progress) {
            // With a size of 4 MiB, 1 MiB read gives 0.25. A file that grows to 5 MiB while being
            // read would give 1.25, hence the cap. Some regular files, such as those under /proc,
            // report size 0 and still yield bytes, so that case must not divide.
            progress(size == 0 ? 1.0 : std::min(1.0, double(total) / double(size)));
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    // `length` is the digest's size in bytes; SHA-256 gives 32 bytes and so 64 characters.
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
    // For an empty file the loop ends before its own progress call, so this is the only one.
    if (progress) {
        progress(1.0);
    }
    return hex;
}

bool PLMIsCompletedFileHash(const PLMFileHashResult &result)
{
    // `hashValue` doubles as status text, so a non-empty string alone does not prove that there is
    // a digest.
    return !result.error && !result.hashValue.isEmpty() && result.hashValue != QLatin1String(kPLMFileHashWaiting)
        && result.hashValue != QLatin1String(kPLMFileHashFailed);
}
