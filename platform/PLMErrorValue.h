// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

// The error value every fallible operation hands back: a domain, an integer
// code, a message for the user and a map of further details. Nothing throws
// across libraries; an absent error is std::nullopt.
//
// The domains and codes below are the ones stored records, helper programs and
// callers compare against, so their texts and numbers are fixed.

inline constexpr char PLMCocoaErrorDomain[] = "NSCocoaErrorDomain";
inline constexpr char PLMPOSIXErrorDomain[] = "NSPOSIXErrorDomain";
inline constexpr char PLMURLErrorDomain[] = "NSURLErrorDomain";

// Keys of the user-info map.
inline constexpr char PLMLocalizedDescriptionKey[] = "NSLocalizedDescription";
inline constexpr char PLMFilePathErrorKey[] = "NSFilePath";

// Codes of PLMCocoaErrorDomain.
enum PLMCocoaErrorCode : qint64 {
    PLMFileNoSuchFileError = 4,
    PLMFileReadUnknownError = 256,
    PLMFileReadNoPermissionError = 257,
    PLMFileReadInvalidFileNameError = 258,
    PLMFileReadCorruptFileError = 259,
    PLMFileReadNoSuchFileError = 260,
    PLMFileReadUnsupportedSchemeError = 262,
    PLMFileReadTooLargeError = 263,
    PLMFileWriteUnknownError = 512,
    PLMFileWriteNoPermissionError = 513,
    PLMFileWriteInvalidFileNameError = 514,
    PLMFileWriteFileExistsError = 516,
    PLMFileWriteOutOfSpaceError = 640,
    PLMFileWriteVolumeReadOnlyError = 642,
    PLMFileManagerUnmountUnknownError = 768, // counted as a permission failure
    PLMUserCancelledError = 3072,
    PLMFeatureUnsupportedError = 3328,
};

// Codes of PLMURLErrorDomain.
enum PLMURLErrorCode : qint64 {
    PLMURLErrorUnknown = -1,
    PLMURLErrorCancelled = -999,
    PLMURLErrorBadURL = -1000,
    PLMURLErrorTimedOut = -1001,
    PLMURLErrorCannotFindHost = -1003,
    PLMURLErrorCannotConnectToHost = -1004,
    PLMURLErrorNetworkConnectionLost = -1005,
    PLMURLErrorUserAuthenticationRequired = -1013,
    PLMURLErrorServerCertificateUntrusted = -1202,
};

// Whether a failed file system call was reading or writing: the file-domain
// codes for the same errno differ (257 vs 513).
enum class PLMFileAccess { Read, Write };

class PLMErrorValue
{
public:
    // A message of std::nullopt leaves the description to the generic text;
    // an empty message is kept as the (empty) description.
    PLMErrorValue(QString domain, qint64 code, std::optional<QString> message = std::nullopt,
                  QVariantMap userInfo = {});

    // errno of a failed call as a PLMPOSIXErrorDomain error; the message is
    // the given one, else the system's text for the code.
    static PLMErrorValue fromErrno(int errorNumber, std::optional<QString> message = std::nullopt);

    // errno of a failed call on `path`, as the file domain reports it where it
    // has a code of its own (no such file, exists, no permission, no space,
    // read-only volume, bad name); any other errno stays in the POSIX domain.
    // The POSIX error is kept as the underlying error and the path under
    // PLMFilePathErrorKey.
    static PLMErrorValue fromFileErrno(int errorNumber, const QString &path, PLMFileAccess access);

    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    bool is(const char *domain, qint64 code) const { return m_code == code && m_domain == QLatin1String(domain); }

    // The text shown to the user.
    QString localizedDescription() const;
    bool hasLocalizedDescription() const { return m_userInfo.contains(QLatin1String(PLMLocalizedDescriptionKey)); }

    const QVariantMap &userInfo() const { return m_userInfo; }
    void setUserInfoValue(const QString &key, const QVariant &value) { m_userInfo.insert(key, value); }
    QString filePath() const { return m_userInfo.value(QLatin1String(PLMFilePathErrorKey)).toString(); }

    // The error this one wraps, or null.
    const PLMErrorValue *underlyingError() const { return m_underlying.get(); }
    void setUnderlyingError(PLMErrorValue underlying);

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
    std::shared_ptr<const PLMErrorValue> m_underlying;
};

using PLMOptionalError = std::optional<PLMErrorValue>;

// The system's text for an errno value (thread-safe).
QString PLMSystemErrorText(int errorNumber);
