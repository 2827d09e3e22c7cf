// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

// Checks of a planned local copy or move, run before it is queued (the main
// window's preflight, on a background queue) and again when a move starts
// (the engine). Stateless; any thread; they block on stat, lstat and realpath
// and reflect the file system at the moment of the call.
//
// Refusals are PLMErrorDomain errors:
//   4    "The destination folder is unavailable." / "“name” no longer exists."
//   1850 a move whose source already lies directly in the destination folder
//   1851 a move of a folder into itself or one of its subfolders
//   516  two sources would get the same name (compared in NFC, lower-cased)

enum class PLMLocalTransferKind { Copy, Move };

// The URL a copy of `source` into `folder` gets: folder + name, or, when that
// is the source itself (a copy into its own folder), the first free numbered
// name "base (n).ext".
QUrl PLMPreferredLocalCopyDestinationURL(const QUrl &source, const QUrl &folder);

// Whether the transfer may go ahead: the destination is an existing folder
// and, for a move, no source is already in it or would go into itself.
PLMResult<void> PLMValidateLocalTransferSafety(const QList<QUrl> &sources, const QUrl &folder,
                                               PLMLocalTransferKind kind);

// Sources cleaned: file URLs only, standardized, duplicates dropped (the
// first wins), items inside another selected folder dropped; input order kept.
QList<QUrl> PLMNormalizeLocalTransferSources(const QList<QUrl> &urls);

// The safety check, then name collisions and existence; on success the
// number of sources whose destination item already exists.
PLMResult<quint64> PLMPreflightLocalTransferForOperation(const QList<QUrl> &sources, const QUrl &folder,
                                                         PLMLocalTransferKind kind);
// A copy or move checked once before it is queued: the sources normalised,
// then the preflight's count of existing destinations or its refusal. The
// sources go to the engine as they are, never normalised again.
struct PLMLocalTransferPlan {
    QList<QUrl> sources;
    quint64 existingCount = 0;
    PLMOptionalError error;
};
PLMLocalTransferPlan PLMPlanLocalTransfer(const QList<QUrl> &urls, const QUrl &folder, PLMLocalTransferKind kind);

inline PLMResult<quint64> PLMPreflightLocalTransfer(const QList<QUrl> &sources, const QUrl &folder)
{
    return PLMPreflightLocalTransferForOperation(sources, folder, PLMLocalTransferKind::Copy);
}

// Inner pieces, shared with the snapshot and the routines.
bool PLMPreflightURLsReferToSameItem(const QUrl &a, const QUrl &b);
bool PLMPreflightURLIsDirectory(const QUrl &url); // stat, following links
bool PLMPreflightURLExists(const QUrl &url);      // lstat: a dangling link exists
// Paths are the URL's bytes: a name that is not UTF-8 stays the name it was.
QByteArray PLMPreflightPath(const QUrl &url);         // cleaned path; empty for non-file URLs
QByteArray PLMPreflightResolvedPath(const QUrl &url); // realpath, else the cleaned path
// Whether `path` equals `base` or lies below it (both non-empty).
bool PLMPathIsEqualOrDescendant(const QByteArray &path, const QByteArray &base);
