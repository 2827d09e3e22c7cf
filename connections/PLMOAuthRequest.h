// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMHTTPSession.h"
#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class PLMConnectionStore;
struct PLMConnection;

// What the cloud drives (Google Drive, Dropbox) share: the pasted access
// token, requests that carry it, dates, and a bounded fan-out of requests.
//
// The token is read from the credential store for every operation, kept in
// memory only while the operation's requests are made, and handed to the
// HTTP library as a bearer token: it never goes into a header list, an
// argument vector, an environment, a log or the settings.

enum PLMCloudTokenErrorCode : qint64 {
    PLMGoogleDriveTokenMissingError = 560,
    PLMDropboxTokenMissingError = 580,
};

PLMErrorValue PLMGoogleDriveTokenMissing();
PLMErrorValue PLMDropboxTokenMissing();

inline constexpr std::chrono::seconds kPLMOAuthRequestTimeout{120};

// The stored password of the connection; empty when there is none or the
// read fails. Blocks on the credential store: call it off the main thread.
QString PLMConnectionStoredToken(const PLMConnection &connection, PLMConnectionStore &store);

// Reads a token on a worker. An empty one sends `missing` to `refuse` on the
// main queue, and nothing is sent; otherwise `go` runs on the worker with
// the token.
void PLMWithAccessToken(std::function<QString()> readToken, PLMErrorValue missing, std::function<void(QString)> go,
                        std::function<void(PLMErrorValue)> refuse);

// A request with `method` to `url` (absolute, encoded), idle time-out 120
// seconds, the token as bearer authorisation when it is not empty. Redirects
// stay on https; the library drops the token when one leads to another host
// or port.
PLMHTTPRequest PLMOAuthRequest(const QByteArray &url, const QByteArray &method, const QString &token);

// An internet date-and-time, with or without fractions of a second; nothing
// for empty or other text.
std::optional<QDateTime> PLMISO8601Date(const QString &text);

// Sends `requests` with at most `inFlight` of them running at once.
// `answer(index, response)` runs on the network thread for each, in the
// order answers arrive; `done` runs on the main queue after the last one.
// An empty list calls `done` on the main queue as well.
inline constexpr int kPLMCloudRequestsInFlight = 8;
void PLMSendLimitedRequests(QList<PLMHTTPRequest> requests, int inFlight,
                            std::function<void(qsizetype index, const PLMHTTPResponse &response)> answer,
                            std::function<void()> done);
