// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

// The Trash of the freedesktop.org Trash specification, shared with every
// other Linux program: a trash folder holds "files/" (the trashed items) and
// "info/" (one "<name>.trashinfo" restore record per item). The trash folders
// are the home trash "$XDG_DATA_HOME/Trash" and, on other volumes,
// "<top>/.Trash/<uid>" (when "<top>/.Trash" is a sticky folder, not a link)
// and "<top>/.Trash-<uid>". The program deals in the "files/" folders: they
// are what the panes show and what "Trash folder" means in this code.

// Whether `path` is `root` or lies below it. Both must be non-empty.
bool PLMTrashPathIsInsidePath(const QString &path, const QString &root);

// "<st_dev>:<st_ino>" of the object at `path` (links not followed), or "".
QString PLMResourceIdentity(const QString &path);

// Moves a local item to the Trash of its volume (the home trash when it
// lies on the home trash's mount) and writes its restore record; returns
// where it went. The record is written first, under an exclusively created
// name; the item moves only when the record is complete, and the record goes
// again when the move fails, so an item never lies in the Trash without one.
// Runs on the calling thread. Errors: the item's file error (no such file,
// no permission to change its folder), else a sentence naming the item and
// what failed (the record, the volume's Trash, the move).
PLMResult<QUrl> PLMTrashItemAtURL(const QUrl &url);

// The home trash's "files/" folder ("$XDG_DATA_HOME/Trash/files").
QString PLMHomeTrashFilesPath();

// The user's "files/" folders on the volume whose top folder is `top`, of
// the trash folders that pass the checks: "$top/.Trash/$uid" when
// "$top/.Trash" is a real sticky folder, and "$top/.Trash-$uid"; each a real
// folder (not a link) owned by the user. Reads the disk; creates nothing.
QStringList PLMVolumeTrashFilesFolders(const QString &top);

// A restore record.
struct PLMTrashInfo {
    QByteArray originalPathBytes; // absolute and cleaned, as the file system names it
    QString originalPath;         // the same decoded, for display
    QDateTime deletionDate;
};

// The record file of an item lying directly in a "files/" folder, or "".
QString PLMTrashInfoPathForTrashedPath(const QString &trashedPath);
QByteArray PLMTrashInfoPathForTrashedPath(const QByteArray &trashedPath);

// The record of an item lying directly in a "files/" folder; nothing when the
// item has none or it cannot be read. Paths relative to the volume's top
// (as other programs write them for volume trashes) are made absolute.
std::optional<PLMTrashInfo> PLMReadTrashInfo(const QString &trashedPath);
std::optional<PLMTrashInfo> PLMReadTrashInfo(const QByteArray &trashedPath);
