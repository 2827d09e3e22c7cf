// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What the item at a path is, for the files that only ask whether an item is
// there, is a folder or which folder it is, without the system headers.
// Blocking (one stat): never on the GUI thread for a user's path that may
// sit on a slow mount. Thread-safe.

struct PLMPathStatus {
    quint32 mode = 0;
    quint64 size = 0;
    quint64 device = 0;
    quint64 inode = 0;

    bool isFolder() const;
    bool isRegularFile() const;
    bool isSymbolicLink() const;
};

// Whether a link at the path is looked through (stat) or looked at (lstat).
enum class PLMLinks { Follow, DoNotFollow };

// The status of the item at `path` (native bytes); nothing when there is no
// such item or it cannot be looked at (errno in `error`, when given).
std::optional<PLMPathStatus> PLMStatusOfPath(const QByteArray &path, PLMLinks links, int *error = nullptr);

// Whether an item is at `path`; with DoNotFollow a dangling link is one.
bool PLMPathExists(const QByteArray &path, PLMLinks links = PLMLinks::DoNotFollow);

// Whether `path` is a folder (with Follow: or a link to one).
bool PLMPathIsFolder(const QByteArray &path, PLMLinks links);

// Makes the folder `path` with `mode` (before the umask); an item already
// there is an error (EEXIST), not a success. 0, or errno.
int PLMMakeFolder(const QByteArray &path, quint32 mode);

// Sets the permission bits of the item at `path` (links followed) to `mode`.
// 0, or errno.
int PLMChangeMode(const QByteArray &path, quint32 mode);
