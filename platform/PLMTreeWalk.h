// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

// Reading a folder tree: the one way the program walks the items below a
// folder. The top folder is opened as given (a link the user chose is
// followed); below it every step works on folder descriptors (openat with
// O_NOFOLLOW, fdopendir, statx without following), so a link is reported,
// never entered, and a folder renamed meanwhile cannot lead the walk
// elsewhere. Names are bytes and need not be UTF-8. Depth first, each folder's
// entries in the order the file system gives them; one descriptor per open
// level. Blocking: never on the GUI thread. Thread-safe.

// One item met by the walk.
struct PLMTreeEntry {
    // The open folder that holds the item (valid during the call only; in
    // `leave` too).
    int folderFd = -1;
    QByteArray name;
    // Below the top folder, '/'-joined ("a/b/name").
    QByteArray relativePath;
    // 0 for the top folder's own entries.
    int depth = 0;
    // The file type bits (S_IFDIR, S_IFREG, S_IFLNK…); 0 when the file system
    // did not say and the item could not be looked at (vanished).
    mode_t type = 0;
    // The item's status, when the walk was asked for it and could read it.
    bool hasStatus = false;
    mode_t mode = 0;
    quint64 size = 0;

    bool isFolder() const;
};

// What the walk does after an item: enter it (folders only; other items go
// on with their next sibling either way), go on with the next sibling, or
// end the walk.
enum class PLMTreeStep { Enter, Next, Stop };

// Which items the walk looks at (statx) before it reports them. None: the
// type only, looked at only where the file system does not give it.
enum class PLMTreeStatus { None, NonFolders, All };

struct PLMTreeWalkOptions {
    PLMTreeStatus status = PLMTreeStatus::None;
    // Leaves out every name that starts with "." (the top folder's own name
    // is not looked at).
    bool skipHidden = false;
};

enum class PLMTreeWalkOutcome { Finished, Stopped };

// Walks below the folder at `top` (native bytes). `visit` is called for each
// item; `leave` (may be empty), for each folder `visit` entered, after its
// items (also when it could not be opened). A folder below the top that
// cannot be opened or read is left with the items read so far. Returns
// Stopped when `visit` said so, else Finished; an error (errno) when the top
// cannot be opened.
std::optional<int> PLMWalkTree(const QByteArray &top, const PLMTreeWalkOptions &options,
                               const std::function<PLMTreeStep(const PLMTreeEntry &)> &visit,
                               const std::function<void(const PLMTreeEntry &)> &leave = {},
                               PLMTreeWalkOutcome *outcome = nullptr);

// The names in the folder at `path` (native bytes), "." and ".." left out;
// nothing when it cannot be opened.
std::optional<std::vector<QByteArray>> PLMFolderEntryNamesAt(const QByteArray &path);
