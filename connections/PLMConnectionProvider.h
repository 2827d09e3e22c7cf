// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"
#include "connections/PLMNativeMoves.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class PLMConnectionStore;
struct PLMConnection;
struct PLMDropboxEndpoint;
struct PLMFTPEndpoint;
struct PLMGoogleDriveEndpoint;
struct PLMS3Endpoint;
struct PLMWebDAVEndpoint;

// Error codes of PLMErrorDomain made by the front.
enum PLMConnectionErrorCode : qint64 {
    PLMConnectionNotFoundError = 500,
    PLMConnectionUnsupportedTypeError = 501,
    PLMConnectionCreateUnsupportedError = 520,
    PLMConnectionDeleteUnsupportedError = 521,
    PLMConnectionRenameUnsupportedError = 522,
    PLMConnectionDownloadNotFoundError = 530,
    PLMConnectionDownloadUnsupportedError = 531,
    PLMConnectionUploadNotFoundError = 540,
    PLMConnectionUploadUnsupportedError = 541,
    PLMConnectionShareLinkError = 597,
};

// The links of the items, in the order the items were given.
using PLMShareLinksCompletion = std::function<void(QStringList links, PLMOptionalError error)>;

// The provider of "plm-connection" locations. It keeps no state about
// connections: every call looks the connection up in the store afresh,
// refuses what its protocol cannot do (at once, on the caller's thread,
// before any request) and hands the rest to the protocol code, which answers
// on the main queue. Each pane and window makes its own instance.
class PLMConnectionProvider final : public PLMProvider
{
public:
    // What TLS certificates and SSH host keys are checked against; empty
    // means the system's anchors and ~/.ssh/known_hosts. Tests pass their own.
    struct Trust {
        QString trustAnchorsFile;
        QString knownHostsFile;
        QString privateKeyFile;
        // Where Dropbox requests go; empty: the service's own hosts. Only
        // tests set these, to reach their loopback stand-in.
        QByteArray dropboxAPIBase;
        QByteArray dropboxContentBase;
        // Where Google Drive requests go; empty: the service. Only code sets
        // it (tests point it at a loopback mock).
        QByteArray googleDriveAPIBase;
    };

    PLMConnectionProvider();
    PLMConnectionProvider(PLMConnectionStore &store, Trust trust);

    bool canHandleURL(const QUrl &url) const override;
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    // Every URL must belong to the connection of the first; a list spanning
    // connections is refused before any request.
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    // Deletes a folder only when nothing is left in it (a move's last step):
    // FTP and SFTP by their own non-recursive removal, S3 by the folder's
    // marker when no key lies under it, the others after a listing shows it
    // empty. A folder still holding items answers PLMRemoteFolderKeptError.
    void deleteEmptyFolderURL(const QUrl &url, PLMErrorCompletion completion);
    QString displayName() const override;
    QString scheme() const override;
    // Writable; moves within a connection whose protocol has its own move
    // (reads the store, sends nothing).
    PLMProviderCapabilities capabilities(const QUrl &url) const override;
    // One file downloaded into `localFolder` under its own name; a folder is
    // refused (the remote transfer walks folders).
    void getURL(const QUrl &url, const QUrl &localFolder, PLMGetCompletion completion) override;
    // One local file uploaded into `folder` under its own name.
    void putFileURL(const QUrl &fileURL, const QUrl &folder, PLMPutExisting existing,
                    PLMErrorCompletion completion) override;

    // FTP and SFTP: asks the server for the one item's modification time and
    // size (MDTM and SIZE, stat) and answers on the main queue with the item
    // (null when there is no such item) or the error; true. False, with
    // nothing called, for other connections.
    bool statFTPItem(const QUrl &url, std::function<void(PLMItemRef item, PLMOptionalError error)> completion);

    // Null after a refusal (whose completion has then run).
    PLMConnectionTransferRef downloadURL(const QUrl &url, const QUrl &fileURL, PLMTransferProgress progress,
                                         PLMErrorCompletion completion);
    PLMConnectionTransferRef uploadFileURL(const QUrl &fileURL, const QUrl &url, bool allowOverwrite,
                                           PLMTransferProgress progress, PLMErrorCompletion completion);

    // Why the server cannot move `urls` into `folder` itself, or none. Reads
    // the store, sends nothing.
    std::optional<QString> nativeMoveUnavailableReason(const QList<QUrl> &urls, const QUrl &folder) const;
    // Moves the items one after another by the server's own request; a
    // refusal (601) answers at once, the rest on the main queue with the
    // destinations of the items moved before any failure.
    void moveURLs(const QList<QUrl> &urls, const QUrl &folder, PLMNativeMoveCompletion completion);

    // Links the user can paste for items of one connection. WebDAV and S3
    // links need no request and answer before this returns, as do refusals;
    // the others answer on the main queue.
    void shareLinksForURLs(const QList<QUrl> &urls, PLMShareLinksCompletion completion);
    // The Drive endpoint of a "google-drive" record (its token read on the
    // worker that uses it), for share links and native moves.
    std::optional<PLMGoogleDriveEndpoint> googleDriveEndpoint(const PLMConnection &connection) const;

private:
    PLMNativeMoveStep moveStep(const PLMConnection &connection, const QUrl &folder) const;
    std::optional<PLMFTPEndpoint> ftpEndpoint(const PLMConnection &connection) const;
    std::optional<PLMWebDAVEndpoint> webDAVEndpoint(const PLMConnection &connection) const;
    std::optional<PLMS3Endpoint> s3Endpoint(const PLMConnection &connection) const;
    std::optional<PLMDropboxEndpoint> dropboxEndpoint(const PLMConnection &connection) const;

    PLMConnectionStore &m_store;
    Trust m_trust;
};

// The protocol-level endpoint of an FTP-family record; the password is read
// from `store` on the worker that uses it.
PLMFTPEndpoint PLMFTPEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store);
// The same for a WebDAV record.
PLMWebDAVEndpoint PLMWebDAVEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store);
// The same for an S3 record; the secret key is read on the worker.
PLMS3Endpoint PLMS3EndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store);
// The same for a Dropbox record; the token is read on the worker.
PLMDropboxEndpoint PLMDropboxEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store);
// The same for a Google Drive record; the token is read on the worker.
PLMGoogleDriveEndpoint PLMGoogleDriveEndpointForConnection(const PLMConnection &connection, PLMConnectionStore &store);
