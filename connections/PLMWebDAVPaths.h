// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

struct PLMConnection;

// How a WebDAV connection's record becomes request URLs, and how a listing's
// answer becomes items. Pure functions, safe on any thread.
//
// The record's server field holds a host, a host and a path, or a whole URL;
// its path is the base path under which every remote path lies. User-info
// typed into the field never reaches a request or a link.

// "http" for "webdav-http" (or an empty type without the secure flag),
// else "https".
QString PLMWebDAVScheme(const PLMConnection &connection);
// Whether requests go without TLS.
bool PLMWebDAVIsPlainHTTP(const PLMConnection &connection);

// The server's URL: scheme and port from the record, host, path and query
// from the server field, never user-info.
QUrl PLMWebDAVBaseComponents(const PLMConnection &connection);
// The decoded path of the base components, with a leading and a trailing
// "/"; "/" when empty.
QString PLMWebDAVBasePath(const PLMConnection &connection);
// "/" for an empty path; a leading "/" ensured, a trailing one when asked.
enum class PLMWebDAVTrailingSlash { Keep, Add };
QString PLMWebDAVNormalizedPath(const QString &path, PLMWebDAVTrailingSlash trailing);

// The encoded request URL of a remote path: the base path and the remote
// path joined, a trailing "/" kept only under the base "/". Also the item's
// share link.
QByteArray PLMWebDAVRequestURL(const PLMConnection &connection, const QString &remotePath);

// The remote path an href of a listing names: decoded once, the base path
// taken off, a leading "/" ensured and a trailing "/" kept.
QString PLMWebDAVPanePathForHref(const QString &href, const PLMConnection &connection);

// The message of a listing that failed for good; after retries it ends with
// " Tried N times.".
QString PLMWebDAVListFailureMessage(const PLMOptionalError &error, const QByteArray &body, long status, int attempt);

// The items of a multistatus answer for the folder `listedPath`, with the
// parent entry first unless it is the root. Parsed without network access,
// external entities or DTD loading. A body that is not XML gives the
// parser's error (or 592 when it gives none).
//
// Only responses whose href, decoded once and read against the folder's
// request URL, names a direct child of the folder on the same host and
// port become items; the others are left out and counted in
// `outsideCount`.
PLMResult<PLMItemList> PLMParseWebDAVListing(const QByteArray &body, const PLMConnection &connection,
                                             const QString &listedPath, int *outsideCount = nullptr);

// RFC 1123 dates as WebDAV servers send them ("Tue, 15 Dec 2026 14:00:00
// GMT"), read the same in every locale; invalid when not in that form.
QDateTime PLMWebDAVParseDate(const QString &text);
