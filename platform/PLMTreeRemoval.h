// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>

#include <functional>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

// Removing a folder tree: the one way the program does it. Every step works
// on folder descriptors (openat with O_NOFOLLOW, fdopendir, unlinkat), so a
// symbolic link is removed, never what it leads to, and a folder renamed or
// swapped for a link while the tree is removed cannot redirect the removal
// elsewhere. Names are bytes and need not be UTF-8. Each folder level holds
// one descriptor while its children are removed. Blocking: never on the GUI
// thread. Thread-safe.

// The names in an open folder, "." and ".." left out, as bytes (names need
// not be UTF-8). Reads the stream to its end.
std::vector<QByteArray> PLMFolderEntryNames(DIR *folder);

// Removes `name` in `dirFd` and everything below it without following links.
// `shouldContinue` is asked before each removal (false stops with ECANCELED);
// `removed` is told the bytes of each regular file removed; `removedEntries`,
// when given, counts every entry removed (files, links and folders), so that a
// failure that changed nothing can be told from one that removed part of the
// tree. An item that is already gone is no error; the first other failure
// stops the removal.
PLMResult<void> PLMRemoveTreeAt(int dirFd, const QByteArray &name, const std::function<bool()> &shouldContinue = {},
                                const std::function<void(quint64)> &removed = {}, quint64 *removedEntries = nullptr);

// What a removal does with a folder its owner may not read, write or enter:
// fail there (the user's own files), or give the owner those rights first
// (trees the program made itself, such as an extracted archive's staging).
enum class PLMLockedFolders { Fail, Unlock };

// The same for the item at `path` (native bytes, as QFile::encodeName gives):
// a file or link is unlinked, a folder removed with everything in it. Trailing
// slashes are ignored; a path whose last component is empty, "." or ".." (the
// root among them) is refused with EINVAL. Failures are file-domain write
// errors naming `path`.
PLMResult<void> PLMRemoveTree(const QByteArray &path, PLMLockedFolders lockedFolders = PLMLockedFolders::Fail);

// Whether this process may remove the entry described by `entry` (its lstat)
// from the open folder `folderFd`: 0, or the errno value the removal would
// meet there: EACCES without write and search permission on the folder,
// EPERM for another user's item in a sticky folder, EROFS on a read-only
// volume. A look only: permissions can change before the removal.
int PLMEntryRemovalRefusal(int folderFd, const struct stat &entry);

// The same for `name` in `dirFd` with everything below it (links not
// followed): 0, or the first refusal met, with `refusedIn` (when given) set
// to the folder that refuses, as a path below `name` ("" for `dirFd` itself,
// "." for `name`). A folder that cannot be read refuses with its error.
int PLMTreeRemovalRefusal(int dirFd, const QByteArray &name, QByteArray *refusedIn = nullptr);
