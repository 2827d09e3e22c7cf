// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMParallelTreeWalk.h"
#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <atomic>
#include <functional>
#include <memory>

// The flattened listing of a local folder: every file below it, at any depth,
// in one list, with the ".." entry (the scanned folder itself, kind 3) first.
//
// - Folders are walked, never listed. Symbolic links are listed (kind 2) and
//   never followed, so a link to a folder neither adds its contents nor can
//   loop; a folder swapped for a link while the scan runs is not entered
//   either (O_NOFOLLOW). Mount points below the folder are entered.
// - With hidden items skipped, a name beginning with "." is left out, and a
//   hidden folder with everything below it.
// - Unreadable subfolders are skipped silently. A folder that cannot be
//   opened at the top gives its file error.
// - Each entry costs one statx, relative to its open folder (openat,
//   fdopendir); the folders of a large tree are shared among a few threads,
//   so the order of the result is not fixed (callers sort it).
// - Cancellation: `token` is checked at every entry; `stillCurrent`, when
//   given, at every folder and every few hundred entries (it may take a
//   lock). When either says stop, every thread stops at its next entry and
//   the scan answers PLMCancellationError("Flatten file hierarchy
//   cancelled.") (3072).
//
// Runs on the calling thread (plus its helper threads); blocking.
struct PLMFlattenScanRequest {
    QByteArray folderPath; // the bytes of the path: items' URLs keep them
    PLMHiddenItems hidden = PLMHiddenItems::Skip;
    PLMCancellationToken token;
    std::function<bool()> stillCurrent;
    // Helper threads besides the caller's; 0 walks on the calling thread only.
    int extraThreads = PLMParallelTreeWalkThreads() - 1;
};

inline constexpr char kPLMFlattenCancelledMessage[] = "Flatten file hierarchy cancelled.";

class PLMFlattenScan
{
public:
    [[nodiscard]] static PLMResult<PLMItemList> run(const PLMFlattenScanRequest &request);
};

// What a pane's running scan reads at its checks: the pane's scan generation
// and cancel flag (atomics the main thread writes), through a handle the pane
// closes when it dies, so a scan that outlives its pane reads nothing of it
// and stops. Each scan also gets a token; a newer scan or the pane's end
// cancels it. Made and destroyed on the main thread; the predicates it hands
// out may be called from any thread.
class PLMFlattenScanWatch
{
public:
    PLMFlattenScanWatch(const std::atomic<quint64> &generation, const std::atomic<bool> &cancelled);
    ~PLMFlattenScanWatch();
    PLMFlattenScanWatch(const PLMFlattenScanWatch &) = delete;
    PLMFlattenScanWatch &operator=(const PLMFlattenScanWatch &) = delete;

    // Cancels the previous scan's token and returns a new one.
    PLMCancellationToken beginScan();
    void cancelScan() { m_token.cancel(); }
    // True while the pane lives, its generation is `generation` and its
    // cancel flag is clear.
    std::function<bool()> stillCurrentPredicate(quint64 generation) const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    PLMCancellationToken m_token;
};
