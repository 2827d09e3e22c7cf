// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QString>
#include <QUrl>

#include <functional>

inline constexpr char PLMFileHashErrorDomain[] = "PLMFileHashError";

// Algorithms by the index of the windows' menus.
enum PLMFileHashAlgorithm : qint64 {
    PLMFileHashSHA256 = 0,
    PLMFileHashSHA512 = 1,
    PLMFileHashSHA1 = 2,
    PLMFileHashMD5 = 3,
};

// Codes of PLMFileHashErrorDomain.
enum PLMFileHashErrorCode : qint64 {
    PLMFileHashNotLocalError = 1,   // "Hashing currently supports local files."
    PLMFileHashFolderError = 2,     // "Choose files, not folders, to calculate hashes."
    PLMFileHashReadError = 3,       // "The file could not be read."
    PLMFileHashNotRegularError = 4, // a FIFO, socket or device: never opened
};

// What a file-tool window keeps for one hashed file. A plain record.
struct PLMFileHashResult {
    QUrl url;
    // The lower-case hexadecimal digest, or the window's row text while
    // there is none.
    QString hashValue;
    PLMOptionalError error;
};

// Row texts of a result without a digest.
inline constexpr char kPLMFileHashWaiting[] = "Waiting...";
inline constexpr char kPLMFileHashFailed[] = "Failed";

// Whether a result holds a digest: no error and neither row text.
bool PLMIsCompletedFileHash(const PLMFileHashResult &result);

// Digests of local files (OpenSSL EVP). Keeps no state; runs on the calling
// thread and blocks on the disk, so never on the GUI thread; any number of
// threads may hash at once.
class PLMFileHashEngine
{
public:
    // "SHA-256", "SHA-512", "SHA-1" or "MD5"; values outside 1..3 give
    // "SHA-256".
    static QString titleForAlgorithm(qint64 algorithm);

    using Progress = std::function<void(double fraction)>;
    using Cancellation = std::function<bool()>;

    // The digest of the file as lower-case hexadecimal text. The file is
    // read in chunks of 1 MiB into one buffer, with sequential read-ahead
    // advice. `isCancelled` (optional) is asked before every chunk;
    // `progress` (optional) is called after every chunk with the share of
    // the size read so far (capped at 1; 1 for an empty file) and once more
    // with 1 at the end. Both run on the calling thread.
    //
    // Errors: the codes above; the user-cancelled error (3072, "Hash
    // calculation cancelled."); the file system's error when the item
    // cannot be examined, opened or read. FIFOs, sockets and devices are
    // refused before they are opened (a FIFO would block, /dev/zero never
    // end).
    static PLMResult<QString> hashFileAtURL(const QUrl &url, qint64 algorithm, const Progress &progress = {},
                                            const Cancellation &isCancelled = {});
};
