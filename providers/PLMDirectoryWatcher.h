// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Tells its owner, on the main thread, that something changed in one local
// folder, so that a pane can reload.
//
// Built on inotify. The watches are set up on a utility thread (adding a
// watch can block on a stalled disk); the result comes back to the main
// thread and is used only when no stop or newer start came meanwhile (a start
// generation), otherwise it is closed. Reading events never touches the disk.
//
// What counts as a change: an entry of the folder created, removed, renamed,
// written or its attributes changed; the folder itself removed, renamed or
// replaced (a watch on its parent sees another folder moved to its name); an
// overflow of the kernel's event queue (events were lost). A folder made or
// moved in at the watched name is watched from then on in place of the old
// one, and reported once more when its watch is in place.
//
// Delivery: the first change of a quiet period is reported at once, further
// ones at most once per 0.35 s (a trailing call reports changes that came
// during the pause), so a burst of thousands of changes gives a handful of
// calls.
//
// inotify watches one folder, not a tree. For a flattened listing the owner
// passes the subfolders it shows; the first kPLMDirectoryWatcherSubfolderLimit
// of them are watched too, and changes deeper than that or in further
// subfolders go unnoticed until the next reload.
//
// All members are called on the main thread. Destruction stops watching; the
// change handler may destroy the watcher.
inline constexpr int kPLMDirectoryWatcherSubfolderLimit = 256;

// The pause between calls: 0.35 s unless a test of the delivery set a shorter
// one (std::nullopt restores it). A change reads it when it decides.
std::chrono::milliseconds PLMDirectoryWatcherInterval();
void PLMSetDirectoryWatcherIntervalForTesting(std::optional<std::chrono::milliseconds> interval);

class PLMDirectoryWatcher
{
public:
    PLMDirectoryWatcher(QUrl url, std::function<void()> changeHandler);
    ~PLMDirectoryWatcher();
    PLMDirectoryWatcher(const PLMDirectoryWatcher &) = delete;
    PLMDirectoryWatcher &operator=(const PLMDirectoryWatcher &) = delete;

    // Stops, then watches url() (and the subfolders) when it is a file URL.
    void start();
    void stop();

    const QUrl &url() const;
    void setUrl(const QUrl &url); // takes effect at the next start()
    void setChangeHandler(std::function<void()> handler);
    void setSubfolderURLs(const QList<QUrl> &subfolders); // takes effect at the next start()

    // Whether the watches are in place (the set-up has come back).
    bool isWatching() const;

    // A listing of the folder has just started and shows every change made
    // until now: the changes seen or waiting in the kernel's queue are not
    // reported (a folder made at the watched name is still watched), and the
    // next report waits the pause as if one had been made.
    void absorbPendingChanges();

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};
