// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"
#include "core/PLMItem.h"
#include "platform/PLMErrorValue.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// FTP, FTPS (explicit and implicit TLS) and SFTP through libcurl. Every
// operation runs its blocking requests on a worker of its own and answers on
// the main queue; a refusal that needs no request answers at once on the
// caller's thread. Connections outlive requests: an idle one is reused by the
// next request for the same account within a minute, so a batch logs in
// once; operations that run at the same time use connections of their own.
//
// Remote paths are absolute and decoded. On FTP they are read from the
// account's login folder, on SFTP from the server's root. Local paths are
// bytes.

enum class PLMFTPTransferType { FTP, FTPSExplicit, FTPSImplicit, SFTP };

struct PLMFTPEndpoint {
    QString identifier; // the host of the connection's location URLs
    PLMFTPTransferType type = PLMFTPTransferType::FTP;
    QString host;
    qint64 port = 0; // 0: the protocol's default
    QString user;
    QString password;
    // Read on the worker when set, in place of `password`: the credential
    // store may wait on the desktop's secret service.
    std::function<QString()> readPassword;
    // What TLS certificates are checked against (a PEM file; empty: the
    // system's anchors) and the SSH known-hosts file (empty:
    // ~/.ssh/known_hosts). Only callers set them, never a setting.
    QString trustAnchorsFile;
    QString knownHostsFile;
    // The SSH key to log in with; empty: the library's (~/.ssh/id_rsa).
    QString privateKeyFile;
};

// Error codes of PLMErrorDomain made here.
enum PLMFTPErrorCode : qint64 {
    PLMFTPUnsupportedError = 299,
    PLMFTPListInitError = 300,
    PLMFTPListError = 301,
    PLMFTPDownloadInitError = 532,
    PLMFTPDownloadFileError = 533,
    PLMFTPDownloadError = 534,
    PLMFTPUploadExistsError = 546,
    PLMFTPUploadFileError = 547,
    PLMFTPUploadInitError = 548,
    PLMFTPUploadError = 549,
    PLMFTPFolderExistsError = 550,
    PLMFTPFolderInitError = 551,
    PLMFTPFolderError = 552,
    PLMFTPDeleteRootError = 553,
    PLMFTPDeleteInitError = 554,
    PLMFTPDeleteError = 555,
};

bool PLMConnectionRuntimeSupportsProtocol(const QString &protocol);
bool PLMConnectionRuntimeSupportsSFTP();
// Error 299 when the linked libcurl lacks the endpoint's protocol.
std::optional<PLMErrorValue> PLMUnsupportedFTPTransferError(const PLMFTPEndpoint &endpoint);

// Ends every idle kept connection; the next request logs in anew.
void PLMFTPCloseIdleConnections();

// Lists the folder. SFTP names come from the protocol's name records, exact
// whatever they hold. FTP lists with MLSD where the server offers it, else
// LIST; either way a line that reads like a line of the folder's name list
// (NLST) is a piece of a name holding a line break, never an entry: that
// entry is left out, and the count recorded for the folder
// (PLMListingOmissions.h).
void PLMFTPList(const PLMFTPEndpoint &endpoint, const QString &folderPath, PLMListCompletion completion);

// The size and modification time the server gives for one item (SFTP stat;
// FTP SIZE and MDTM); no state and no error when there is no such item.
struct PLMFTPItemState {
    quint64 size = 0;
    QDateTime modified; // invalid when the server gives none
};
using PLMFTPStatCompletion = std::function<void(std::optional<PLMFTPItemState> state, PLMOptionalError error)>;
void PLMFTPStat(const PLMFTPEndpoint &endpoint, const QString &remotePath, PLMFTPStatCompletion completion);

// The download lands in a hidden file beside `localPath`, renamed over it
// once complete: an existing file is never truncated first. Progress reaches
// the main queue at most ten times a second. Null after a refusal.
PLMConnectionTransferRef PLMFTPDownload(const PLMFTPEndpoint &endpoint, const QString &remotePath,
                                        const QByteArray &localPath, PLMTransferProgress progress,
                                        PLMErrorCompletion completion);

// Without `allowOverwrite`, an existing target ends with 546. A file it
// replaces keeps its mode: the upload goes to a temporary that gets the
// target's mode (SFTP setstat; FTP SITE CHMOD, the mode read by MLST or from
// the folder's long listing) and is renamed over it (on SFTP in one step
// where the server offers posix-rename); where the mode cannot be read or
// carried the file is written in place.
PLMConnectionTransferRef PLMFTPUpload(const PLMFTPEndpoint &endpoint, const QByteArray &localPath,
                                      const QString &remotePath, bool allowOverwrite, PLMTransferProgress progress,
                                      PLMErrorCompletion completion);

void PLMFTPCreateDirectory(const PLMFTPEndpoint &endpoint, const QString &parentPath, const QString &name,
                           PLMErrorCompletion completion);

// Deletes the items one after another, folders with their contents; stops at
// the first failure. Each deleted item is announced (PLMNotifyRemovedURLs).
// Removes a folder only when it is empty (RMD, rmdir); a folder holding
// anything stays and the server's refusal is answered.
void PLMFTPDeleteEmptyFolder(const PLMFTPEndpoint &endpoint, const QString &remotePath, PLMErrorCompletion completion);
void PLMFTPDelete(const PLMFTPEndpoint &endpoint, const QStringList &remotePaths, PLMErrorCompletion completion);
