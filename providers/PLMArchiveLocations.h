// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <optional>

// The names of archive locations: their formats, error codes and URLs, and
// the passwords they are opened with, for the files that only tell archive
// locations apart or build their URLs. The provider that lists and edits
// them (PLMArchiveProvider.h) offers the same functions.

// Codes (PLMErrorDomain): 1701 a tool failed (its own words), 1702
// unsupported format, 1703 entries of two archives, 1707 extracted item
// missing, 1708 not a file inside the archive, 1711 no 7-Zip to pack with,
// 1712 read-only format, 1713 unsafe entry path, 1714 / 1715 name taken,
// 1717 a password is needed or the stored one is wrong (the pane asks), 1718
// an archive wrote more data than it declared.

inline constexpr qint64 kPLMArchiveToolFailedError = 1701;
inline constexpr qint64 kPLMArchiveUnsupportedError = 1702;
inline constexpr qint64 kPLMArchiveOneArchiveError = 1703;
inline constexpr qint64 kPLMArchiveItemNotFoundError = 1707;
inline constexpr qint64 kPLMArchiveSelectFileError = 1708;
inline constexpr qint64 kPLMArchiveNoSevenZipError = 1711;
inline constexpr qint64 kPLMArchiveReadOnlyError = 1712;
inline constexpr qint64 kPLMArchiveUnsafePathError = 1713;
inline constexpr qint64 kPLMArchiveContainsNamedError = 1714;
inline constexpr qint64 kPLMArchiveContainsItemError = 1715;
inline constexpr qint64 kPLMArchivePasswordError = 1717;
inline constexpr qint64 kPLMArchiveOverflowError = 1718;

enum class PLMArchiveFormat {
    Unsupported = 0,
    Zip = 1,
    SevenZip = 2,
    Tar = 3,
    TarGzip = 4,
    TarBzip2 = 5,
    TarXz = 6,
    TarLzma = 7,
    TarCompress = 8,
    Rar = 9,
    Xar = 10,
    Xip = 11,
    Iso = 12,
    Cpio = 13,
    Pax = 14,
    Ar = 15,
    Shar = 16,
    Other = 17,
};

// Formats and location URLs, any thread. Whether a 7z archive is writable
// depends on 7-Zip being installed (PLMArchiveProvider::sevenZipToolPath).
struct PLMArchiveLocations {
    static QStringList supportedArchiveSuffixes();
    static PLMArchiveFormat formatForArchiveFileURL(const QUrl &url);
    static bool isSupportedArchiveFileURL(const QUrl &url);
    static bool isWritableArchiveFileURL(const QUrl &url);
    static QUrl archiveURLForFileURL(const QUrl &fileURL, const QString &entryPath);
    static QUrl archiveRootURLForFileURL(const QUrl &fileURL) { return archiveURLForFileURL(fileURL, {}); }
    static std::optional<QUrl> fileURLForArchiveURL(const QUrl &archiveURL);
    static QString entryPathForArchiveURL(const QUrl &archiveURL);
    static QString normalizedEntryPath(const QString &path);
    static bool isSafeEntryPath(const QString &path);

    // Passwords live in memory only, one table for the whole process, keyed
    // by the archive file's path as given. An empty password removes the
    // entry.
    static void setPassword(const QString &password, const QUrl &archiveFileURL);
    static std::optional<QString> passwordForArchiveFileURL(const QUrl &archiveFileURL);
};
