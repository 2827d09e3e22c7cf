// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionTransferRef.h"
#include "connections/PLMGoogleDrive.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Google Drive v3 over the shared HTTP session with the pasted access token
// (PLMOAuthRequest.h). Listings follow page tokens to the end; uploads look
// the name up first (files only) and never make a same-named duplicate
// unless asked to replace; deletions and share-link grants keep at most
// eight requests in flight.
//
// The token is read on a worker for every operation; an empty one answers
// 560 without a request. Refusals that need no token answer at once on the
// caller's thread; everything else answers on the main queue.

struct PLMGoogleDriveEndpoint {
    PLMConnection connection;
    QString token;
    // Read on a worker in place of `token` when set.
    std::function<QString()> readToken;
    // Where requests go. Only code sets these (tests pass a loopback mock);
    // no setting or environment variable can send a token elsewhere.
    QByteArray apiBase = PLMGoogleDriveAPIHost;
    QByteArray webBase = PLMGoogleDriveWebHost;
    QString trustAnchorsFile; // a PEM file; empty: the system's anchors
};

void PLMGoogleDriveList(const PLMGoogleDriveEndpoint &endpoint, const QUrl &folder, PLMListCompletion completion);

// The top folder is refused with 563 at once (nothing returned).
PLMConnectionTransferRef PLMGoogleDriveDownload(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url,
                                                const QByteArray &localPath, PLMTransferProgress progress,
                                                PLMErrorCompletion completion);

// `url` is the target folder's location with the new file's name as its last
// component. An existing file of that name (folders never count) answers
// 546 unless `allowOverwrite`, which replaces its content in place.
PLMConnectionTransferRef PLMGoogleDriveUpload(const PLMGoogleDriveEndpoint &endpoint, const QByteArray &localPath,
                                              const QUrl &url, bool allowOverwrite, PLMTransferProgress progress,
                                              PLMErrorCompletion completion);

void PLMGoogleDriveCreateDirectory(const PLMGoogleDriveEndpoint &endpoint, const QUrl &parent, const QString &name,
                                   PLMErrorCompletion completion);
// Moves by changing the item's parent; nothing is copied.
void PLMGoogleDriveMove(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url, const QUrl &destinationFolder,
                        PLMErrorCompletion completion);
// Deletes for good (not to the Drive trash). Each deleted item is announced
// (PLMNotifyRemovedURLs) when its answer comes; the completion gets the last
// failure, if any, after every answer.
void PLMGoogleDriveDelete(const PLMGoogleDriveEndpoint &endpoint, const QList<QUrl> &urls,
                          PLMErrorCompletion completion);
// The item keeps its id, so its location stays valid.
void PLMGoogleDriveRename(const PLMGoogleDriveEndpoint &endpoint, const QUrl &url, const QString &name,
                          PLMErrorCompletion completion);

// Share links: each item is first shared with "anyone with the link" as a
// reader (a 409 answer counts as done), then its link is the web address
// "/open?id=ID". `links` has one entry per url, by index; an item whose grant
// failed has an empty one, and `error` is the last failure. On the main
// queue; an empty token answers 560 there too.
using PLMGoogleDriveShareLinksCompletion = std::function<void(QList<QString> links, PLMOptionalError error)>;
void PLMGoogleDriveShareLinks(const PLMGoogleDriveEndpoint &endpoint, const QList<QUrl> &urls,
                              PLMGoogleDriveShareLinksCompletion completion);
