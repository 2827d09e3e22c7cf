// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <optional>
#include <span>
#include <string_view>

#include <sys/stat.h>

// Reading a large folder tree on a few threads, for walks whose outcome does
// not depend on the order they meet items in (flatten, folder size, Find).
// Like PLMWalkTree, the top folder is opened as given and every step below
// it goes through the open parent folder (openat with O_NOFOLLOW, statx
// without following), so a link is reported, never entered, and a folder
// renamed meanwhile cannot lead the walk elsewhere; a path has no depth limit
// but the one asked for. Folders are shared among the threads as they are
// found, so the order in which items are met is not fixed, except that a
// folder is reported (folder()) before anything below it. A folder below the
// top that cannot be opened or read is skipped with what was read of it.
// Blocking: never on the GUI thread.

// What one thread of the walk is told. Each thread has a visitor of its own,
// so a visitor needs no lock; the caller merges them afterwards. Any call
// answering false stops the whole walk: every thread ends at its next entry.
class PLMParallelTreeVisitor
{
public:
    virtual ~PLMParallelTreeVisitor() = default;
    // A folder is about to be read: "" for the top, else its path below the
    // top ending in "/" ("a/b/").
    virtual bool enterFolder(std::string_view relativePath)
    {
        (void)relativePath;
        return true;
    }
    // The same, with the folder's open descriptor (valid while its entries
    // are reported) for looking at them.
    virtual bool enterFolderAt(int folderFD, std::string_view relativePath)
    {
        (void)folderFD;
        return enterFolder(relativePath);
    }
    // A subfolder of the folder being read; it is walked later, maybe by
    // another thread.
    virtual bool folder(const char *name)
    {
        (void)name;
        return true;
    }
    // Any other entry: `status` is null when it could not be looked at
    // (vanished) or was not (statTypedItems off); `direntType` is what the
    // folder said (DT_UNKNOWN when it did not).
    virtual bool item(const char *name, unsigned char direntType, const struct statx *status) = 0;
};

struct PLMParallelTreeWalkOptions {
    // What statx asks for of each entry that is not a folder (STATX_TYPE is
    // always asked).
    unsigned statxMask = 0;
    // Leaves out every name that starts with ".", a hidden folder with all
    // below it.
    bool skipHidden = false;
    // Off: an item whose type the listing gave is not looked at (a walk
    // matching names needs nothing more of most items).
    bool statTypedItems = true;
    // Folders more than this many levels below the top (its entries are
    // level 1) are reported but not read; -1: no limit.
    int maxDepth = -1;
};

enum class PLMParallelTreeWalkOutcome { Finished, Stopped };

// Walks below the folder at `top` (native bytes) on visitors.size() threads:
// the caller's and one more for each further visitor, started once there are
// folders to share. Returns the outcome, or errno when the top cannot be
// opened.
struct PLMParallelTreeWalkResult {
    std::optional<int> error;
    PLMParallelTreeWalkOutcome outcome = PLMParallelTreeWalkOutcome::Finished;
};

// How many threads a walk of a large tree uses: one per processor, at most
// eight (beyond that the file system's own locks serialise them).
int PLMParallelTreeWalkThreads();

PLMParallelTreeWalkResult PLMWalkTreeInParallel(const QByteArray &top, const PLMParallelTreeWalkOptions &options,
                                                std::span<PLMParallelTreeVisitor *const> visitors);
