// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDeviceMonitor.h"

#include "platform/PLMNotificationCenter.h"

#include <QFile>

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace {

// Waits on several descriptors in one thread and turns bursts of events into single callback
// calls. The constructor starts run, which opens the sources, polls them beside a stop eventfd and
// hands a ready source to the drain function for its kind. A drain has to use up what is pending,
// or poll would return again at once; if it reports a change, the deadline moves ahead, and the
// callback runs when the deadline passes. The destructor signals the eventfd, joins the thread and
// only then closes the descriptors.
int openKernelEvents()
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = 1; // the kernel's own events, not udev's re-broadcast
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads whatever is waiting; true when any of it counts as a change.
bool drainStream(int fd)
{
    char buffer[4096];
    bool any = false;
    for (;;) {
        // The loop ends at end of file or on an error such as EAGAIN, so the descriptor has to be
        // non-blocking. On a blocking one the read after the last byte would hang the thread and,
        // with it, the destructor.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return any;
    }
}

bool drainKernelEvents(int fd)
{
    bool concerns = false;
    std::vector<char> buffer(16384);
    for (;;) {
        // The header is built anew on each pass because recvmsg overwrites its fields, the name
        // length among them.
        sockaddr_nl sender{};
        iovec io{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd, &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS) {
            // Events were lost: something changed.
            concerns = true;
            continue;
        }
        // The socket is non-blocking, so an empty queue shows as an error here and ends the loop
        // with what was found so far.
        if (n <= 0)
            return concerns;
        // Only the kernel speaks on this group; anything else is ignored.
        if (sender.nl_pid != 0)
            continue;
        if (PLMUeventConcernsDevices(QByteArrayView(buffer.data(), n)))
            concerns = true;
    }
}

// The old and new tables are not compared: a wake-up by itself counts as a change, and so does a
// failed seek.
bool drainMountTable(int fd)
{
    // Reading the table from its start takes the pending event.
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return true;
    char buffer[8192];
    while (::read(fd, buffer, sizeof buffer) > 0) { }
    return true;
}

short eventsFor(PLMDeviceMonitor::Source::Kind kind)
{
    // The mount table is a file that poll reports as readable all the time, so waiting for POLLIN
    // would keep the loop spinning.
    return kind == PLMDeviceMonitor::Source::Kind::MountTable ? short(POLLPRI | POLLERR) : short(POLLIN);
}

} // namespace

bool PLMUeventConcernsDevices(QByteArrayView message)
{
    // Fields are compared whole, so "SUBSYSTEM=usbmisc" does not count as "SUBSYSTEM=usb".
    for (const QByteArrayView field : QByteArrayView(message).toByteArray().split('\0')) {
        if (field == "SUBSYSTEM=usb" || field == "SUBSYSTEM=block")
            return true;
    }
    return false;
}

PLMDeviceMonitor::PLMDeviceMonitor(SourceOpener open, std::chrono::milliseconds quiet, Callback changed)
    : m_quiet(quiet), m_changed(std::move(changed)), m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Started in the body, when the other members have been set, because run reads them straight
    // away.
    m_thread = std::thread([this, open = std::move(open)] { run(open); });
}

PLMDeviceMonitor::~PLMDeviceMonitor()
{
    const uint64_t one = 1;
    // If the eventfd could not be made, run has returned at once, so the join below does not wait
    // for a signal that cannot be sent.
    if (m_stopFd >= 0) {
        while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) { }
    }
    // The join comes before the closing: until the thread ends it may still fill m_sources or poll
    // its descriptors, and a closed number could by then belong to another file.
    if (m_thread.joinable())
        m_thread.join();
    for (const Source &source : m_sources)
        ::close(source.fd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

QList<PLMDeviceMonitor::Source> PLMDeviceMonitor::openSystemSources(const QString &mountInfoPath)
{
    QList<Source> sources;
    const int events = openKernelEvents();
    if (events >= 0)
        sources.append({events, Source::Kind::KernelEvents});
    const int table = ::open(QFile::encodeName(mountInfoPath).constData(), O_RDONLY | O_CLOEXEC);
    if (table >= 0) {
        // The first poll reports the table as changed unless it was read once.
        drainMountTable(table);
        sources.append({table, Source::Kind::MountTable});
    }
    return sources;
}

std::shared_ptr<PLMDeviceMonitor> PLMDeviceMonitor::shared()
{
    static std::mutex mutex;
    // A weak pointer lets the monitor end with its last holder; a later call then starts a new
    // one. The lock makes two first callers get the same monitor.
    static std::weak_ptr<PLMDeviceMonitor> current;
    std::lock_guard lock(mutex);
    if (auto monitor = current.lock())
        return monitor;
    auto monitor = std::make_shared<PLMDeviceMonitor>(
        [] { return openSystemSources(); }, kQuietTime,
        [] { PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMDeviceHardwareDidChangeNotification)); });
    current = monitor;
    return monitor;
}

void PLMDeviceMonitor::run(const SourceOpener &open)
{
    // Without a stop descriptor nothing could end the wait, so the thread does not begin it.
    if (m_stopFd < 0)
        return;
    if (open)
        m_sources = open();
    std::vector<pollfd> fds;
    // The stop descriptor takes slot 0, so source i of m_sources sits at i + 1 in this list.
    fds.push_back({m_stopFd, POLLIN, 0});
    for (const Source &source : m_sources)
        fds.push_back({source.fd, eventsFor(source.kind), 0});
    using Clock = std::chrono::steady_clock;
    bool pending = false;
    Clock::time_point due;
    for (;;) {
        // With no change pending there is no deadline, and -1 waits without limit.
        int timeout = -1;
        if (pending) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
            // A deadline already past gives a negative rest, which poll would take as no limit, so
            // it is raised to 0.
            timeout = int(std::max<qint64>(0, left));
        }
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            return;
        // Stopping comes before anything else: a change still in its quiet time is dropped without
        // a call.
        if (fds[0].revents)
            return;
        // After a timeout or an interrupted wait there are no events to handle, and only the
        // deadline below is checked.
        for (size_t i = 1; ready > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const Source &source = m_sources[qsizetype(i - 1)];
            bool changed = false;
            switch (source.kind) {
            case Source::Kind::Stream:
                // Bytes left in the pipe are read before a hang-up takes the descriptor out of the
                // poll list, so a last write still counts. The source stays in m_sources for the
                // destructor to close.
                changed = drainStream(source.fd);
                // A closed writer would wake the loop for ever.
                if (fds[i].revents & (POLLHUP | POLLERR))
                    fds[i].fd = -1;
                break;
            case Source::Kind::KernelEvents:
                changed = drainKernelEvents(source.fd);
                break;
            case Source::Kind::MountTable:
                changed = drainMountTable(source.fd);
                break;
            }
            if (changed) {
                pending = true;
                // Each change restarts the quiet time. With 300 ms, changes at 0, 100 and 250 ms
                // lead to one call at about 550 ms; sources that keep changing faster than that
                // hold the call back.
                due = Clock::now() + m_quiet;
            }
        }
        if (pending && Clock::now() >= due) {
            pending = false;
            if (m_changed)
                m_changed();
        }
    }
}
