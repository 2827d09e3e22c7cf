// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

// Provider identifiers of a saved connection; stored as they are.
inline constexpr char PLMConnectionProviderFTP[] = "ftp";
inline constexpr char PLMConnectionProviderWebDAV[] = "webdav";
inline constexpr char PLMConnectionProviderAmazonS3[] = "amazon-s3";
inline constexpr char PLMConnectionProviderGoogleDrive[] = "google-drive";
inline constexpr char PLMConnectionProviderDropbox[] = "dropbox";
inline constexpr char PLMConnectionProviderCodex[] = "codex";

// The root of the agent-session project list, which a "codex" connection
// opens instead of a remote folder.
inline constexpr char PLMCodexRootURLText[] = "plm-codex://codex/";
QUrl PLMCodexRootURL();

// One saved server or cloud account. Never holds a secret: those live in the
// credential store (PLMConnectionStore). A plain value: copies are
// independent until saved and read again.
struct PLMConnection {
    QString identifier; // upper-case UUID; the host of the connection's URLs
    QString provider;
    QString name;
    QString host;
    QString username; // empty: anonymous
    QString transferType;
    QString accessKey;
    QString bucket; // S3 bucket; the start folder of FTP and WebDAV
    QString endpoint;
    qint64 port = 0; // 0: the protocol's default
    bool secure = false;
    bool pathStyle = false;

    // A new unsaved record with a fresh identifier and the provider's defaults.
    static PLMConnection connectionWithProvider(const QString &provider);

    // The location a pane opens for the connection.
    QUrl rootURL() const;
    QString providerTitle() const;
    // The second line shown under the name.
    QString subtitle() const;

    bool operator==(const PLMConnection &) const = default;
};
Q_DECLARE_METATYPE(PLMConnection)

// A fresh identifier: an upper-case UUID without braces.
QString PLMNewConnectionIdentifier();

// The effective FTP-family variant: the stored one, else "ftps-explicit" when
// secure, else "ftp". Every FTP-family decision reads this, not the field.
QString PLMFTPTransferTypeForConnection(const PLMConnection &connection);

// The location URL of `remotePath` on the connection: "plm-connection://ID/path",
// the path percent-encoded ("/" kept); an empty path is "/".
QUrl PLMConnectionURL(const PLMConnection &connection, const QString &remotePath);
// The remote path of a connection location: its decoded path, "/" when empty.
QString PLMConnectionRemotePath(const QUrl &url);
// Whether `url` is a location of the connection with `identifier`. URL hosts
// come back lower-cased, so the comparison ignores case (identifiers are
// hexadecimal UUIDs, whose case carries nothing).
bool PLMConnectionURLMatchesIdentifier(const QUrl &url, const QString &identifier);
