// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

struct PLMConnection;

// The pure parts of Dropbox: paths, the argument header of the content
// endpoint, list pages and error answers. Safe on any thread.
//
// Item URLs carry the lower-case path Dropbox gives ("path_lower"), which is
// the item's identity; names keep their case and are what new paths are
// built from.

enum PLMDropboxErrorCode : qint64 {
    PLMDropboxConflictError = 546,
    PLMDropboxListFailedError = 581,
    PLMDropboxInvalidResponseError = 582,
    PLMDropboxFolderFailedError = 583,
    PLMDropboxDeleteFailedError = 584,
    PLMDropboxRenameFailedError = 585,
    PLMDropboxMoveFailedError = 586,
    PLMDropboxUploadTooLargeError = 587,
};

// Dropbox refuses a single upload above this; larger files would need upload
// sessions, which we do not offer.
inline constexpr qint64 kPLMDropboxSingleUploadLimit = qint64(150) * 1024 * 1024;

// The Dropbox path of a location: its decoded path without a trailing "/",
// and the empty text for the root.
QString PLMDropboxPathForURL(const QUrl &url);

// `arguments` as compact JSON for the "Dropbox-API-Arg" header: every UTF-16
// unit from U+007F up becomes a \uXXXX escape, so the header is ASCII.
QByteArray PLMDropboxAPIArg(const QJsonObject &arguments);

// One list page: its items appended to `items` in order.
struct PLMDropboxPage {
    bool hasMore = false;
    QString cursor;
};
// Reads a page of folder `listedPath` (a remote path, "/" for the root).
// Not a JSON object: the parser's error, or 582.
PLMResult<PLMDropboxPage> PLMParseDropboxPage(const QByteArray &body, const PLMConnection &connection,
                                              const QString &listedPath, PLMItemList &items);

// The ".." entry a listing of `listedPath` starts with; none for the root.
PLMItemRef PLMDropboxParentEntry(const PLMConnection &connection, const QString &listedPath);

// Whether an error answer says the target name is taken ("path/conflict",
// or "to/conflict" of a move).
bool PLMDropboxAnswerIsConflict(long status, const QByteArray &body);

// The "name" of a metadata answer, empty when there is none.
QString PLMDropboxMetadataName(const QByteArray &body);

// The "url" of a shared-link answer, or of the first element of its "links".
QString PLMDropboxSharedLinkURL(const QByteArray &body);

// The answer to show for a failure: the body as text, else `fallback`.
QString PLMDropboxAnswerText(const QByteArray &body, const char *fallback);
