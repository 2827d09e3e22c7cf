// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionTransferRef.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Dropbox (interface version 2) over the shared HTTP session, with the
// pasted access token as bearer authorisation (PLMOAuthRequest.h). The token
// is read on a worker for every operation; an empty one answers 580 on the
// main queue and sends nothing. Everything answers on the main queue.
//
// Item URLs hold the lower-case paths Dropbox lists; new paths (renames,
// moves) are built from names in their own case, asked of the service when
// the URL is all we have.

struct PLMDropboxEndpoint {
    PLMConnection connection;
    std::function<QString()> readToken;
    // The documented hosts; tests give loopback ones.
    QByteArray apiBase = "https://api.dropboxapi.com";
    QByteArray contentBase = "https://content.dropboxapi.com";
    QString trustAnchorsFile; // a PEM file; empty: the system's anchors
};

// Every page of the folder, delivered together after the last one.
void PLMDropboxList(const PLMDropboxEndpoint &endpoint, const QUrl &folder, PLMListCompletion completion);

// Into a hidden sibling of `localPath`, renamed over it once complete.
PLMConnectionTransferRef PLMDropboxDownload(const PLMDropboxEndpoint &endpoint, const QUrl &url,
                                            const QByteArray &localPath, PLMTransferProgress progress,
                                            PLMErrorCompletion completion);

// The whole file in one request, "add" or "overwrite"; a taken name ends
// with 546 and a file above the single-upload limit with 587, unsent.
PLMConnectionTransferRef PLMDropboxUpload(const PLMDropboxEndpoint &endpoint, const QByteArray &localPath,
                                          const QUrl &url, bool allowOverwrite, PLMTransferProgress progress,
                                          PLMErrorCompletion completion);

void PLMDropboxCreateDirectory(const PLMDropboxEndpoint &endpoint, const QUrl &parent, const QString &name,
                               PLMErrorCompletion completion);

// At most eight requests in flight; each deleted item is announced
// (PLMNotifyRemovedURLs). With failures, the last one is reported.
void PLMDropboxDelete(const PLMDropboxEndpoint &endpoint, const QList<QUrl> &urls, PLMErrorCompletion completion);

void PLMDropboxRename(const PLMDropboxEndpoint &endpoint, const QUrl &url, const QString &name,
                      PLMErrorCompletion completion);

// Moves one item into `folder` under its own name, in its own case.
void PLMDropboxMove(const PLMDropboxEndpoint &endpoint, const QUrl &url, const QUrl &folder,
                    PLMErrorCompletion completion);

// A link for each item, made or, when one exists, fetched; at most eight
// items asked at once. The links come in the order of `urls`.
void PLMDropboxShareLinks(const PLMDropboxEndpoint &endpoint, const QList<QUrl> &urls,
                          std::function<void(QStringList links, PLMOptionalError error)> completion);
