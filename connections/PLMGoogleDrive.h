// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The text side of Google Drive v3: ids in locations and request paths,
// search queries, listing pages and the multipart upload body.
//
// A location's path is a chain of file ids ("/" is the top folder, the id
// "root"); the names the user sees come from the listing only.

inline constexpr char PLMGoogleDriveFolderType[] = "application/vnd.google-apps.folder";
inline constexpr char PLMGoogleDriveAPIHost[] = "https://www.googleapis.com";
inline constexpr char PLMGoogleDriveWebHost[] = "https://drive.google.com";
inline constexpr int kPLMGoogleDrivePageSize = 100;

enum PLMGoogleDriveErrorCode : qint64 {
    PLMGoogleDriveListError = 561,
    PLMGoogleDriveInvalidResponseError = 562,
    PLMGoogleDriveFolderDownloadError = 563,
    PLMGoogleDrivePrepareUploadError = 564,
    PLMGoogleDriveCreateFolderError = 565,
    PLMGoogleDriveDeleteError = 566,
    PLMGoogleDriveRenameError = 567,
    PLMGoogleDriveLookupError = 568, // also the move's
    PLMGoogleDriveInvalidLookupError = 569,
    PLMGoogleDriveUploadExistsError = 546,
    PLMGoogleDriveSharePermissionError = 598,
};

// The last id of the location's decoded path; "root" when there is none.
QString PLMDriveIDForURL(const QUrl &url);
// The same for a decoded remote path.
QString PLMDriveIDForPath(const QString &remotePath);

// `text` percent-encoded for a URL query value: UTF-8 bytes outside the
// letters, digits and !$'()*,-./:;@_~ become %XX ("&=+?" are encoded too).
QByteArray PLMQueryValueEscape(const QString &text);

// `value` as the inside of a quoted literal of the search language:
// backslashes doubled, then every single quote escaped.
QString PLMDriveQueryLiteral(const QString &value);

// An id as one request-path segment: everything but letters, digits and
// "-._~" is percent-encoded, and an id of dots alone is encoded whole, so an
// id can never climb out of its path.
QByteArray PLMDriveIDPathSegment(const QString &id);

// One page of a listing: its items and the token of the next page (empty at
// the end). `folderPath` is the listed location's decoded path.
struct PLMGoogleDrivePage {
    PLMItemList items;
    QString nextPageToken;
};
PLMResult<PLMGoogleDrivePage> PLMGoogleDriveReadPage(const QByteArray &body, const QString &connectionIdentifier,
                                                     const QString &folderPath);

// The parent entry of a listing of `folderPath`, none for the top folder.
PLMItemRef PLMGoogleDriveParentItem(const QString &connectionIdentifier, const QString &folderPath);

// The query of a listing page and of the name lookup (escaped, ready for a
// URL); the lookup skips folders, so only a file can be replaced.
QByteArray PLMGoogleDriveListQuery(const QString &folderID, const QString &pageToken);
QByteArray PLMGoogleDriveLookupQuery(const QString &parentID, const QString &name);

// The multipart/related body of an upload, around the local file's bytes:
// before them the metadata part ("name", and "parents" when `parentID` is
// given) and the media part's head, after them the closing boundary.
struct PLMGoogleDriveUploadBody {
    QByteArray head;
    QByteArray tail;
};
PLMGoogleDriveUploadBody PLMGoogleDriveUploadBodyParts(const std::optional<QString> &parentID, const QString &name,
                                                       const QByteArray &boundary);
