// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionTransferRef.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Amazon S3 and compatible stores over the shared HTTP session, every request
// signed (PLMS3.h). Listings follow continuation tokens to the end; uploads
// never replace an object unless asked to, even where the store ignores
// If-None-Match; a folder is deleted key by key (at most eight requests in
// flight) and fails when anything is left under it.
//
// The secret key is read on a worker, never on the caller's thread. Refusals
// that need no secret answer at once on the caller's thread; everything else
// answers on the main queue. Renames and moves are not offered for S3.

struct PLMS3Endpoint {
    PLMConnection connection;
    QString secret;
    // Read on a worker in place of `secret` when set.
    std::function<QString()> readSecret;
    QString trustAnchorsFile; // a PEM file; empty: the system's anchors
};

enum PLMS3ClientErrorCode : qint64 {
    PLMS3UploadExistsError = 544,
    PLMS3FolderNameError = 545,
};

// At most this many deletions are in flight at once.
inline constexpr int kPLMS3ParallelDeletions = 8;

void PLMS3List(const PLMS3Endpoint &endpoint, const QUrl &folder, PLMListCompletion completion);

// Into a hidden sibling of `localPath`, renamed over it once complete.
PLMConnectionTransferRef PLMS3Download(const PLMS3Endpoint &endpoint, const QUrl &url, const QByteArray &localPath,
                                       PLMTransferProgress progress, PLMErrorCompletion completion);

// Without `allowOverwrite` an existing object ends with 544.
PLMConnectionTransferRef PLMS3Upload(const PLMS3Endpoint &endpoint, const QByteArray &localPath, const QUrl &url,
                                     bool allowOverwrite, PLMTransferProgress progress, PLMErrorCompletion completion);

// Writes the folder's marker object "PARENT/NAME/", never over an existing one.
void PLMS3CreateDirectory(const PLMS3Endpoint &endpoint, const QUrl &parent, const QString &name,
                          PLMErrorCompletion completion);

// Locations whose text ends with "/" are folders: their marker, shadow object
// and everything under them go. The bucket root is refused (597) before any
// request. Deleted folders are announced (PLMNotifyRemovedURLs).
void PLMS3Delete(const PLMS3Endpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion);

// Deletes the folder's marker object only when no other key lies under the
// folder; else answers PLMRemoteFolderKeptError and deletes nothing.
void PLMS3DeleteEmptyFolder(const PLMS3Endpoint &endpoint, const QUrl &folder, PLMErrorCompletion completion);
