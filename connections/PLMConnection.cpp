// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnection.h"
#include "providers/PLMProvider.h"

#include <QUuid>

// Builds connection records with per-provider defaults, gives them display titles, and turns
// remote paths into location URLs and back. Branches compare the provider text, and FTP variants
// pass through PLMFTPTransferTypeForConnection, so titles follow the effective variant rather than
// the raw field. PLMConnectionURL puts the identifier where a host goes;
// PLMConnectionURLMatchesIdentifier compares that host and PLMConnectionRemotePath reads the path
// back, so these three must agree on one URL layout.
QUrl PLMCodexRootURL()
{
    return QUrl(QString::fromLatin1(PLMCodexRootURLText));
}

QString PLMNewConnectionIdentifier()
{
    // QUuid prints lower-case hex digits, so the upper-case form of an identifier comes from
    // toUpper alone.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Unknown provider text is not rejected: it gets the FTP name but keeps port 0, since only an
// exact "ftp" gets port 21.
PLMConnection PLMConnection::connectionWithProvider(const QString &provider)
{
    PLMConnection connection;
    connection.identifier = PLMNewConnectionIdentifier();
    connection.provider = provider;
    if (provider == QLatin1String(PLMConnectionProviderAmazonS3)) {
        connection.name = QStringLiteral("New S3 Connection");
    } else if (provider == QLatin1String(PLMConnectionProviderCodex)) {
        connection.name = QStringLiteral("Codex");
    } else if (provider == QLatin1String(PLMConnectionProviderGoogleDrive)) {
        connection.name = QStringLiteral("New Google Drive Connection");
    } else if (provider == QLatin1String(PLMConnectionProviderDropbox)) {
        connection.name = QStringLiteral("New Dropbox Connection");
    } else if (provider == QLatin1String(PLMConnectionProviderWebDAV)) {
        connection.name = QStringLiteral("New WebDAV Connection");
    } else {
        connection.name = QStringLiteral("New FTP Connection");
    }
    connection.secure = provider == QLatin1String(PLMConnectionProviderAmazonS3)
        || provider == QLatin1String(PLMConnectionProviderWebDAV);
    // Set for every provider, then replaced for WebDAV. A new S3 record thus ends up with port 0,
    // secure true and transfer type "ftp".
    connection.transferType = QStringLiteral("ftp");
    if (provider == QLatin1String(PLMConnectionProviderFTP)) {
        connection.port = 21;
    } else if (provider == QLatin1String(PLMConnectionProviderWebDAV)) {
        connection.port = 443;
        connection.transferType = QStringLiteral("webdav-https");
    }
    return connection;
}

QUrl PLMConnection::rootURL() const
{
    if (provider == QLatin1String(PLMConnectionProviderCodex)) {
        return PLMCodexRootURL();
    }
    const bool startsInFolder
        = provider == QLatin1String(PLMConnectionProviderFTP) || provider == QLatin1String(PLMConnectionProviderWebDAV);
    // For FTP and WebDAV the bucket field is a folder, so "pub" opens "/pub" and "/pub" stays as
    // it is. An S3 bucket is not part of the path, and such a connection opens at "/".
    if (startsInFolder && !bucket.isEmpty()) {
        return PLMConnectionURL(*this, bucket.startsWith(u'/') ? bucket : QLatin1Char('/') + bucket);
    }
    return PLMConnectionURL(*this, QStringLiteral("/"));
}

namespace {

QString ftpTypeTitle(const PLMConnection &connection)
{
    const QString type = PLMFTPTransferTypeForConnection(connection);
    if (type == QLatin1String("sftp")) {
        return QStringLiteral("SFTP");
    }
    if (type == QLatin1String("ftps-implicit")) {
        return QStringLiteral("FTP with Implicit SSL");
    }
    if (type == QLatin1String("ftps-explicit")) {
        return QStringLiteral("FTP with TLS/SSL");
    }
    return QStringLiteral("FTP");
}

const QString kMiddleDot = QStringLiteral(" \u00B7 ");

} // namespace

// Only the FTP title depends on more than the provider: an empty transfer type with secure set
// reads "FTP with TLS/SSL". Unknown providers give "Connection", so the result is never empty.
QString PLMConnection::providerTitle() const
{
    if (provider == QLatin1String(PLMConnectionProviderAmazonS3)) {
        return QStringLiteral("Amazon S3");
    }
    if (provider == QLatin1String(PLMConnectionProviderCodex)) {
        return QStringLiteral("Codex");
    }
    if (provider == QLatin1String(PLMConnectionProviderDropbox)) {
        return QStringLiteral("Dropbox");
    }
    if (provider == QLatin1String(PLMConnectionProviderGoogleDrive)) {
        return QStringLiteral("Google Drive");
    }
    if (provider == QLatin1String(PLMConnectionProviderWebDAV)) {
        return QStringLiteral("WebDAV");
    }
    if (provider == QLatin1String(PLMConnectionProviderFTP)) {
        return ftpTypeTitle(*this);
    }
    return QStringLiteral("Connection");
}

// The last line has no provider test of its own, so whatever matches none of the branches is
// described as an FTP server. An empty host or bucket falls back to a fixed text, which leaves no
// dangling dot.
QString PLMConnection::subtitle() const
{
    if (provider == QLatin1String(PLMConnectionProviderAmazonS3)) {
        return bucket.isEmpty() ? QStringLiteral("Amazon S3") : QStringLiteral("Amazon S3") + kMiddleDot + bucket;
    }
    if (provider == QLatin1String(PLMConnectionProviderCodex)) {
        return QStringLiteral("Local Codex projects and chats");
    }
    if (provider == QLatin1String(PLMConnectionProviderDropbox)) {
        return QStringLiteral("Dropbox");
    }
    if (provider == QLatin1String(PLMConnectionProviderGoogleDrive)) {
        return QStringLiteral("Google Drive");
    }
    if (provider == QLatin1String(PLMConnectionProviderWebDAV)) {
        return QStringLiteral("WebDAV") + kMiddleDot + (host.isEmpty() ? QStringLiteral("WebDAV server") : host);
    }
    return ftpTypeTitle(*this) + kMiddleDot + (host.isEmpty() ? QStringLiteral("FTP server") : host);
}

QString PLMFTPTransferTypeForConnection(const PLMConnection &connection)
{
    // A stored type wins over the secure flag: "ftp" with secure set still gives "ftp". The flag
    // counts only when the field is empty.
    if (!connection.transferType.isEmpty()) {
        return connection.transferType;
    }
    return connection.secure ? QStringLiteral("ftps-explicit") : QStringLiteral("ftp");
}

// Percent signs, "?" and "#" are outside the kept set, so a file name cannot start a query or
// fragment: "a b#1" becomes "/a%20b%231". Strict mode makes QUrl report a malformed result as
// invalid instead of repairing it.
QUrl PLMConnectionURL(const PLMConnection &connection, const QString &remotePath)
{
    // A relative path would run into the host.
    const QString path = remotePath.startsWith(u'/') ? remotePath : QLatin1Char('/') + remotePath;
    // The URL path set: unreserved, sub-delims, ":" "@" and "/".
    QByteArray encoded = QUrl::toPercentEncoding(path, QByteArrayLiteral("!$&'()*+,;=:@/"));
    if (encoded.isEmpty()) {
        encoded = QByteArrayLiteral("/");
    }
    return QUrl(QString::fromLatin1(PLMConnectionURLScheme) + QStringLiteral("://") + connection.identifier
                    + QString::fromLatin1(encoded),
                QUrl::StrictMode);
}

// Undoes the encoding of PLMConnectionURL: "/a%20b%231" comes back as "/a b#1".
QString PLMConnectionRemotePath(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

bool PLMConnectionURLMatchesIdentifier(const QUrl &url, const QString &identifier)
{
    // The empty test matters because a URL without a host would otherwise equal an empty
    // identifier.
    return url.scheme() == QLatin1String(PLMConnectionURLScheme) && !identifier.isEmpty()
        && url.host().compare(identifier, Qt::CaseInsensitive) == 0;
}
