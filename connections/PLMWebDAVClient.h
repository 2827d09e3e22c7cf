// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionTransferRef.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// WebDAV over the shared HTTP session: PROPFIND lists a folder (one level,
// retried on transient failures), GET downloads, PUT uploads, MKCOL makes a
// folder, DELETE deletes (at most eight requests in flight) and MOVE renames
// or moves within the server, never over an existing item.
//
// The password is read on a worker, never on the caller's thread; over plain
// HTTP it is sent only after the user allowed it for the run
// (PLMCleartextPasswordConsent.h). A refusal that needs no request (no
// server) answers at once on the caller's thread; everything else answers on
// the main queue. Remote paths are decoded, absolute, "/" for the root.

struct PLMWebDAVEndpoint {
    PLMConnection connection;
    QString password;
    // Read on a worker in place of `password` when set.
    std::function<QString()> readPassword;
    QString trustAnchorsFile; // a PEM file; empty: the system's anchors
};

enum PLMWebDAVErrorCode : qint64 {
    PLMWebDAVUploadExistsError = 546,
    PLMWebDAVServerRequiredError = 590,
    PLMWebDAVListFailedError = 591,
    PLMWebDAVInvalidResponseError = 592,
    PLMWebDAVFolderExistsError = 593,
    PLMWebDAVFolderFailedError = 594,
    PLMWebDAVDeleteFailedError = 595,
    PLMWebDAVRenameFailedError = 596,
    PLMWebDAVMoveFailedError = 602,
};

// At most this many deletions are in flight at once.
inline constexpr int kPLMWebDAVParallelDeletions = 8;

void PLMWebDAVList(const PLMWebDAVEndpoint &endpoint, const QString &folderPath, PLMListCompletion completion);

// The pause before listing retry `attempt` (0 to 3): 450 ms, 1 s, 2 s, 3.5 s,
// each multiplied by a factor a test of the retries may set (std::nullopt
// restores 1). Any thread; a pause already started keeps its length.
std::chrono::milliseconds PLMWebDAVListingRetryDelay(int attempt);
void PLMSetWebDAVListingRetryScaleForTesting(std::optional<double> factor);

// Into a hidden sibling of `localPath`, renamed over it once complete.
PLMConnectionTransferRef PLMWebDAVDownload(const PLMWebDAVEndpoint &endpoint, const QString &remotePath,
                                           const QByteArray &localPath, PLMTransferProgress progress,
                                           PLMErrorCompletion completion);

// Without `allowOverwrite` an existing target ends with 546.
PLMConnectionTransferRef PLMWebDAVUpload(const PLMWebDAVEndpoint &endpoint, const QByteArray &localPath,
                                         const QString &remotePath, bool allowOverwrite, PLMTransferProgress progress,
                                         PLMErrorCompletion completion);

void PLMWebDAVCreateDirectory(const PLMWebDAVEndpoint &endpoint, const QString &parentPath, const QString &name,
                              PLMErrorCompletion completion);

// Deletes the items (folders with their contents); an item already gone
// counts as deleted. Each deleted item is announced (PLMNotifyRemovedURLs).
// When several fail, the last failure is reported.
void PLMWebDAVDelete(const PLMWebDAVEndpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion);

void PLMWebDAVRename(const PLMWebDAVEndpoint &endpoint, const QString &remotePath, const QString &name,
                     PLMErrorCompletion completion);

// Moves an item into `folderPath` under its own name.
void PLMWebDAVMove(const PLMWebDAVEndpoint &endpoint, const QString &remotePath, const QString &folderPath,
                   PLMErrorCompletion completion);
