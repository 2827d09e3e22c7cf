// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMParallelTreeWalk.h"

#include "platform/PLMHugePages.h"

#include "platform/PLMFileDescriptor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

namespace {

// A folder still to read: its open parent (kept open while any of its
// subfolders waits) and its name there. The top has no name: its own
// descriptor is the parent.
struct Task {
    std::shared_ptr<const PLMFileDescriptor> parent;
    std::string name;
    // Path below the top as the visitor is given it: empty for the top, else ending in "/".
    std::string relative;
    int depth = 0;
};

// Shares one stack of unread folders among the threads. Each thread pops a folder, reads it
// without the lock while collecting its subfolders in a list of its own, then pushes them all
// under the lock. The walk ends when the stack is empty and no folder is being read, or as soon as
// a visitor answers false.
class Walk
{
public:
    Walk(const PLMParallelTreeWalkOptions &options, std::span<PLMParallelTreeVisitor *const> visitors)
        : m_options(options), m_visitors(visitors)
    {
    }

    void run(Task top)
    {
        m_pending.push_back(std::move(top));
        work(0);
        // Every helper ended its loop: none is reading or starting another.
        m_helpers.clear();
    }

    bool stopped() const { return m_stop.load(); }

private:
    void work(size_t index)
    {
        PLMParallelTreeVisitor &visitor = *m_visitors[index];
        std::vector<Task> found;
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                // An empty stack alone does not end the walk: a thread still reading may yet push
                // subfolders, so the others sleep until `m_busy` is 0 too.
                m_wake.wait(lock, [&] { return !m_pending.empty() || m_busy == 0 || m_stop.load(); });
                if (m_stop.load() || m_pending.empty()) {
                    m_wake.notify_all();
                    return;
                }
                task = std::move(m_pending.back());
                m_pending.pop_back();
                ++m_busy;
            }
            readFolder(task, visitor, found);
            {
                std::lock_guard lock(m_mutex);
                for (Task &folder : found) {
                    m_pending.push_back(std::move(folder));
                }
                found.clear();
                // Lowered under the same lock that pushed the subfolders, so no thread can see an
                // empty stack and zero busy while some are still to come.
                --m_busy;
                // The caller's thread starts the helpers once there is more
                // than one folder to share: a small tree starts none.
                if (index == 0 && m_helpers.empty() && m_pending.size() > 1 && !m_stop.load()) {
                    PLMReserveThreadHeap(kPLMWorkerHeapReserve);
                    for (size_t helper = 1; helper < m_visitors.size(); ++helper) {
                        m_helpers.emplace_back([this, helper] {
                            PLMReserveThreadHeap(kPLMWorkerHeapReserve);
                            work(helper);
                        });
                    }
                }
            }
            // Also what makes a stop heard: `m_stop` is set without the lock, but its setter
            // passes through the locked block above before notifying, so a waiter cannot miss it.
            m_wake.notify_all();
        }
    }

    void readFolder(const Task &task, PLMParallelTreeVisitor &visitor, std::vector<Task> &found)
    {
        const int parentFd = task.parent->get();
        PLMFileDescriptor fd(
            task.name.empty() ? ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0)
                              : ::openat(parentFd, task.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.isValid()) {
            return; // unreadable or replaced: skipped
        }
        DIR *dir = ::fdopendir(fd.get());
        if (!dir) {
            return;
        }
        // The stream owns the descriptor from here and closedir() closes it; until fdopendir()
        // succeeds, `fd` does.
        fd.release();
        if (!visitor.enterFolderAt(::dirfd(dir), task.relative)) {
            m_stop.store(true);
            ::closedir(dir);
            return;
        }
        const int dirFd = ::dirfd(dir);
        // This folder stays open only while a subfolder of it waits.
        std::shared_ptr<const PLMFileDescriptor> self;
        const unsigned mask = m_options.statxMask | STATX_TYPE;
        // The top has depth 0. With maxDepth 1 its subfolders are queued at depth 1, where 1 < 1
        // fails, so their own subfolders are reported but not read.
        const bool readSubfolders = m_options.maxDepth < 0 || task.depth < m_options.maxDepth;
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            // Needed even when hidden names are wanted, as "." and ".." would lead the walk back
            // into itself or above the top. A name such as "..." passes.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
                continue;
            }
            if (m_stop.load(std::memory_order_relaxed)) {
                break;
            }
            if (m_options.skipHidden && name[0] == '.') {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            struct statx status;
            bool haveStatus = false;
            // A listed folder needs no statx. An unknown type always does, or a folder on a file
            // system that gives no types would be reported as an item.
            if (!isFolder && (m_options.statTypedItems || entry->d_type == DT_UNKNOWN)) {
                haveStatus = ::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &status) == 0;
                isFolder = haveStatus && S_ISDIR(status.stx_mode);
            }
            bool goOn = true;
            if (isFolder) {
                goOn = visitor.folder(name);
                if (readSubfolders) {
                    if (!self) {
                        // A duplicate, since closedir() below closes `dirFd` while queued
                        // subfolders still need this folder to open from. If it fails, they are
                        // reported but not walked.
                        self = std::make_shared<const PLMFileDescriptor>(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
                    }
                    if (self->isValid()) {
                        // Below "a/", the name "b" gives "a/b/".
                        found.push_back({self, name, task.relative + name + '/', task.depth + 1});
                    }
                }
            } else {
                goOn = visitor.item(name, entry->d_type, haveStatus ? &status : nullptr);
            }
            if (!goOn) {
                m_stop.store(true);
                break;
            }
        }
        ::closedir(dir);
    }

    const PLMParallelTreeWalkOptions &m_options;
    std::span<PLMParallelTreeVisitor *const> m_visitors;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Task> m_pending; // last in, first out: the open parents stay few
    // Folders being read at this moment; guarded by `m_mutex`, like `m_pending`.
    int m_busy = 0;
    std::atomic<bool> m_stop{false};
    // Touched by the caller's thread alone: work() tests for index 0 before it looks here.
    std::vector<std::jthread> m_helpers;
};

} // namespace

int PLMParallelTreeWalkThreads()
{
    // The processor count may be reported as 0 when unknown: 0 and 1 both give 2, 6 gives 6 and 16
    // gives 8.
    static const int threads = std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
    return threads;
}

PLMParallelTreeWalkResult PLMWalkTreeInParallel(const QByteArray &top, const PLMParallelTreeWalkOptions &options,
                                                std::span<PLMParallelTreeVisitor *const> visitors)
{
    auto topFd = std::make_shared<const PLMFileDescriptor>(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd->isValid()) {
        return {errno};
    }
    // work(0) takes the first visitor unchecked, so an empty span must end here; it counts as
    // finished, with nothing read.
    if (visitors.empty()) {
        return {};
    }
    Walk walk(options, visitors);
    // The empty name makes readFolder() duplicate the top's descriptor instead of opening a path.
    walk.run({std::move(topFd), {}, {}, 0});
    return {std::nullopt, walk.stopped() ? PLMParallelTreeWalkOutcome::Stopped : PLMParallelTreeWalkOutcome::Finished};
}
