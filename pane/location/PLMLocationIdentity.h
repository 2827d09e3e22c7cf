// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItemURL.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// How a pane tells kinds of location apart and compares locations. Pure
// functions; any thread.

// The process viewer, the Applications, the Trash (its root or a path that
// looks inside it) and an agent chat: locations most commands treat apart.
bool PLMURLIsProcessViewer(const QUrl &url);
bool PLMURLIsApplications(const QUrl &url);
bool PLMURLIsInTrash(const QUrl &url);
bool PLMURLIsCodexChat(const QUrl &url);

// The one key by which a pane compares two locations (history, tabs, filter
// states, listings, selection, rename): for a file URL its cleaned path, with
// "/private/var" folded to "/var" (only that prefix: /private/tmp stays), or
// its file URL when the path is not UTF-8 (the decoded path would read like
// another); for any other URL its full text; "" for an empty URL.
QString PLMHistoryIdentityForURL(const QUrl &url);
// The same for a record's URL (without making it where the record keeps its
// folder and name), and for a cleaned local path's bytes.
QString PLMHistoryIdentityForItemURL(const PLMItemURL &url);
QString PLMHistoryIdentityForLocalPath(const QByteArray &bytes);

// The resource a location belongs to ("trash", "applications", "process",
// "codex", "connection:<id>", "devices", "device:<id>", "archive:<path>",
// "file:<volume path>", else its scheme); empty for an empty URL. A file
// path belongs to the volume with the longest mount point that contains it
// as a path (PLMPathIsInsideMountPath: /media/u/USB_old is not on
// /media/u/USB), a later volume winning a tie; "file:/" when none does.
QString PLMResourceIdentityForURL(const QUrl &url, const QList<QUrl> &volumeURLs);

bool PLMURLIsCodexResource(const QUrl &url);
// Display name of an agent project folder.
QString PLMCodexProjectNameForDisplay(const QString &path);
// The schemes navigation accepts (file URLs and registered ones included).
bool PLMNavigationAcceptsURL(const QUrl &url);
// Locations a flattened listing switches off for when navigation leads
// there (a connection keeps the switch, listed plainly).
bool PLMURLCannotBeFlattened(const QUrl &url);
// Locations whose tree a flattened listing can scan: local folders outside
// the Trash and the process viewer.
bool PLMURLAllowsFlattenScan(const QUrl &url);
// Where a pane showing `url` goes when `removedURLs` are removed: the
// surviving parent of a removed folder that is or holds it, or, for an
// archive location, of the removed archive file or its folder; none while
// `url` survives.
std::optional<QUrl> PLMLocationAfterRemovingURLs(const QUrl &url, const QList<QUrl> &removedURLs);
