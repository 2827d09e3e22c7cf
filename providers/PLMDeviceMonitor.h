// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Notices devices coming and going, on a thread of its own, so that nobody
// polls for them.
//
// Two sources tell: the kernel's device events (a netlink socket on the
// kernel's uevent group; only USB and block devices count) and the mount
// table (/proc/self/mountinfo signals POLLPRI when a mount is added or
// removed). Events come in bursts (a stick is a USB device, its interfaces,
// a disk, its partitions, then a mount a moment later), so the monitor waits
// until its sources have been quiet for `quiet` and then calls `changed` once,
// on the monitor's thread. A source that cannot be opened is left out: the
// provider still detects whenever it lists or refreshes.
//
// The process shares one monitor (shared()) while anyone holds it; it posts
// PLMDeviceHardwareDidChangeNotification, with no sender and from its own
// thread, and device providers refresh on it.

inline constexpr char PLMDeviceHardwareDidChangeNotification[] = "PLMDeviceHardwareDidChangeNotification";

class PLMDeviceMonitor
{
public:
    // One file descriptor to wait on; the monitor owns it and closes it.
    struct Source {
        enum class Kind {
            Stream,       // any bytes read count as a change (a pipe, in tests)
            KernelEvents, // netlink uevent messages: only USB and block devices count
            MountTable,   // POLLPRI: re-read from the start to take the event
        };
        int fd = -1;
        Kind kind = Kind::Stream;
    };
    using Callback = std::function<void()>;
    // Opens the sources; runs on the monitor's thread, so that opening and
    // the first read of the mount table never hold up the caller.
    using SourceOpener = std::function<QList<Source>()>;

    static constexpr std::chrono::milliseconds kQuietTime{300};

    PLMDeviceMonitor(SourceOpener open, std::chrono::milliseconds quiet, Callback changed);
    // Stops the thread and waits for it (it never blocks in anything but
    // poll(), and a running callback only posts).
    ~PLMDeviceMonitor();
    PLMDeviceMonitor(const PLMDeviceMonitor &) = delete;
    PLMDeviceMonitor &operator=(const PLMDeviceMonitor &) = delete;

    // The kernel's device events and the mount table at `mountInfoPath`, those
    // that can be opened.
    static QList<Source> openSystemSources(const QString &mountInfoPath = QStringLiteral("/proc/self/mountinfo"));

    // The process's monitor, started on first use and stopped when its last
    // holder lets go. Thread-safe.
    static std::shared_ptr<PLMDeviceMonitor> shared();

private:
    void run(const SourceOpener &open);

    QList<Source> m_sources; // the thread's own until it ends
    std::chrono::milliseconds m_quiet;
    Callback m_changed;
    int m_stopFd = -1;
    std::thread m_thread;
};

// Whether one kernel uevent message ("ACTION@devpath" then NUL-separated
// KEY=VALUE pairs) is about a USB or block device. Exposed for tests.
bool PLMUeventConcernsDevices(QByteArrayView message);
