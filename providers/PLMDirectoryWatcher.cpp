// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMDirectoryWatcher.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTestAdjustable.h"
#include "platform/PLMTimedWork.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/inotify.h>

#include <climits>

namespace {

// The shortest time between two calls of a watcher's handler.
constinit PLMTestAdjustable<std::chrono::milliseconds> interval{std::chrono::milliseconds(350)};

// Written files are reported when the writer closes them (IN_CLOSE_WRITE), not at each write, so a
// long copy does not cause a stream of events. IN_ONLYDIR makes adding the watch fail if the path
// is not a folder.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// In the parent only names that come and go matter: they tell when the watched folder is removed,
// replaced or made again.
constexpr uint32_t kParentMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// Carries the result of the set-up from the timed work to the watcher. An invalid descriptor means
// nothing is watched; -1 means that watch is absent.
struct SetUp {
    PLMFileDescriptor fd;
    int folderWatch = -1;
    int parentWatch = -1;
};

// Adding a watch looks the path up, which can hang on a dead mount: the
// lookups run as timed work, on a thread of their own, and a watcher whose
// set-up timed out does not watch.
constexpr std::chrono::milliseconds kSetUpLimit{8000};

// "/home/a" gives "/home" and "/a" gives "/". For "/" and for a path without a slash the result
// equals the input, which the caller takes as having no parent to watch.
QByteArray parentPath(const QByteArray &folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0) {
        return folder;
    }
    return slash == 0 ? QByteArrayLiteral("/") : folder.left(slash);
}

SetUp setUpWatches(const QByteArray &folder, const QList<QByteArray> &subfolders)
{
    SetUp result;
    // IN_NONBLOCK is required by readEvents, which reads until nothing is left and would otherwise
    // hang there.
    result.fd.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!result.fd.isValid()) {
        return result;
    }
    result.folderWatch = ::inotify_add_watch(result.fd.get(), folder.constData(), kFolderMask);
    if (result.folderWatch < 0) {
        result.fd.reset(); // a missing folder is not watched
        return result;
    }
    const QByteArray parent = parentPath(folder);
    if (parent != folder) {
        // May fail without harm to the folder's own watch; the watcher then just does not notice a
        // new folder made at the same name.
        result.parentWatch = ::inotify_add_watch(result.fd.get(), parent.constData(), kParentMask);
    }
    // The watch numbers are not kept: readEvents counts each event that is not the parent's as a
    // change, and closing the descriptor ends these watches too.
    for (const QByteArray &subfolder : subfolders) {
        (void)::inotify_add_watch(result.fd.get(), subfolder.constData(), kFolderMask);
    }
    return result;
}

} // namespace

// State shared by the watcher, its Qt connections and timed work, which hold it weakly and so
// never keep a dropped watcher alive. start() has the watches set up elsewhere, finishStart takes
// them over, and from then on the notifier leads to readEvents, changed and deliver.
struct PLMDirectoryWatcher::Core {
    QUrl url;
    QList<QUrl> subfolders;
    std::function<void()> handler;
    // Raised by each start and stop. Timed work remembers the value it began with, and its result
    // is dropped if the value has changed since.
    quint64 generation = 0;
    PLMFileDescriptor fd;
    int folderWatch = -1;
    int parentWatch = -1;
    QByteArray folderPath;
    QByteArray folderName;
    // Qt objects are released with deleteLater: the handler may destroy the
    // watcher while one of them is delivering.
    QPointer<QSocketNotifier> notifier;
    QPointer<QTimer> trailing;
    // The default lies at the clock's zero point, so normally the first change is delivered
    // without a pause.
    std::chrono::steady_clock::time_point lastDelivery{};

    ~Core() { release(); }

    void release()
    {
        // The notifier is switched off before the descriptor is closed below; otherwise it would
        // go on watching a number that is closed or already used for something else.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (trailing) {
            trailing->stop();
            trailing->deleteLater();
        }
        fd.reset();
        folderWatch = -1;
        parentWatch = -1;
    }

    static void deliver(const std::shared_ptr<Core> &core)
    {
        core->lastDelivery = std::chrono::steady_clock::now();
        if (core->handler) {
            // Runs a copy, because the handler may replace itself through setChangeHandler or
            // destroy the watcher while it is running.
            std::function<void()> handler = core->handler;
            handler();
        }
    }

    // Limits how often the handler runs without losing the last change. With a pause of 350 ms and
    // a delivery at 0, a change at 100 starts a timer for 250 ms, one at 200 is covered by it, and
    // the handler runs at 350. A change at 1000 is then delivered at once.
    static void changed(const std::shared_ptr<Core> &core)
    {
        if (core->trailing && core->trailing->isActive()) {
            return; // a call is already due
        }
        const auto now = std::chrono::steady_clock::now();
        const auto since = now - core->lastDelivery;
        const std::chrono::milliseconds pause = PLMDirectoryWatcherInterval();
        if (since >= pause) {
            deliver(core);
            return;
        }
        if (!core->trailing) {
            core->trailing = new QTimer;
            core->trailing->setSingleShot(true);
            std::weak_ptr<Core> weak = core;
            QObject::connect(core->trailing, &QTimer::timeout, [weak] {
                if (auto strong = weak.lock()) {
                    deliver(strong);
                }
            });
        }
        core->trailing->start(std::chrono::duration_cast<std::chrono::milliseconds>(pause - since));
    }

    // A folder made (or moved) at the watched name is a new folder: watch it
    // in place of the old one. Adding the watch looks the path up, so it runs
    // off the main thread, on a duplicate of the descriptor that stays valid
    // whatever the watcher does meanwhile.
    static void watchNewFolder(const std::shared_ptr<Core> &core)
    {
        // The duplicate refers to the same inotify instance, so a watch added through it has a
        // number that is valid for core->fd as well.
        auto duplicate = std::make_shared<PLMFileDescriptor>(::fcntl(core->fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!duplicate->isValid()) {
            return;
        }
        std::weak_ptr<Core> weak = core;
        PLMRunTimedWork(
            kSetUpLimit,
            [weak, generation = core->generation, duplicate, folder = core->folderPath]() -> PLMBlock {
                const int watch = ::inotify_add_watch(duplicate->get(), folder.constData(), kFolderMask);
                return [weak, generation, watch] {
                    auto core = weak.lock();
                    if (!core || core->generation != generation || watch < 0) {
                        return;
                    }
                    // inotify returns the existing number for a folder it already watches, and
                    // removing that would end the watch just set. A different number means the old
                    // folder is another one, perhaps moved elsewhere, whose events no longer
                    // matter.
                    if (core->folderWatch >= 0 && core->folderWatch != watch) {
                        ::inotify_rm_watch(core->fd.get(), core->folderWatch);
                    }
                    core->folderWatch = watch;
                    // Whatever was made in it before the watch was in place.
                    changed(core);
                };
            },
            [] {});
    }

    // Empties the descriptor and sums up all events as at most one change. With report false the
    // events are used up silently, but a new folder at the watched name is still picked up.
    static void readEvents(const std::shared_ptr<Core> &core, bool report = true)
    {
        alignas(inotify_event) char buffer[64 * 1024];
        bool change = false;
        bool newFolder = false;
        for (;;) {
            const ssize_t length = ::read(core->fd.get(), buffer, sizeof buffer);
            if (length <= 0) {
                break;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += sizeof(inotify_event) + event->len;
                // Tested first because an overflow event carries the watch number -1, which would
                // match a parentWatch that was never set. Events were lost, so a change is
                // assumed.
                if (event->mask & IN_Q_OVERFLOW) {
                    change = true;
                } else if (event->wd == core->parentWatch) {
                    // The name is padded with zero bytes up to event->len; building the QByteArray
                    // from the pointer stops at the first one. Events about siblings of the folder
                    // are ignored.
                    const bool ours = event->len > 0 && core->folderName == QByteArray(event->name);
                    change |= ours;
                    newFolder |= ours && (event->mask & (IN_CREATE | IN_MOVED_TO));
                } else {
                    change = true;
                }
            }
        }
        if (newFolder) {
            watchNewFolder(core);
        }
        if (change && report) {
            changed(core);
        }
    }

    void finishStart(const std::shared_ptr<Core> &self, SetUp setUp)
    {
        fd = std::move(setUp.fd);
        folderWatch = setUp.folderWatch;
        parentWatch = setUp.parentWatch;
        // Needs the descriptor moved in above, and an event loop on the current thread to deliver
        // its signal.
        notifier = new QSocketNotifier(fd.get(), QSocketNotifier::Read);
        std::weak_ptr<Core> weak = self;
        QObject::connect(notifier, &QSocketNotifier::activated, [weak] {
            if (auto strong = weak.lock()) {
                readEvents(strong);
            }
        });
    }
};

PLMDirectoryWatcher::PLMDirectoryWatcher(QUrl url, std::function<void()> changeHandler)
    : m_core(std::make_shared<Core>())
{
    m_core->url = std::move(url);
    m_core->handler = std::move(changeHandler);
}

PLMDirectoryWatcher::~PLMDirectoryWatcher()
{
    stop();
}

// Returns before anything is watched. The URL and subfolders are read here, so changing them later
// takes effect only at the next start, while a new handler applies from the next delivery.
void PLMDirectoryWatcher::start()
{
    stop();
    if (!m_core->url.isLocalFile()) {
        return;
    }
    const quint64 generation = ++m_core->generation;
    const QByteArray folder = PLMCleanLocalPathBytes(m_core->url);
    m_core->folderName = PLMLocalFileNameBytes(m_core->url);
    m_core->folderPath = folder;
    QList<QByteArray> subfolders;
    // Subfolders beyond the limit are left out without an error.
    for (const QUrl &subfolder : m_core->subfolders.mid(0, kPLMDirectoryWatcherSubfolderLimit)) {
        subfolders.append(PLMCleanLocalPathBytes(subfolder));
    }
    std::weak_ptr<Core> weak = m_core;
    PLMRunTimedWork(
        kSetUpLimit,
        [weak, generation, folder, subfolders]() -> PLMBlock {
            auto setUp = std::make_shared<SetUp>(setUpWatches(folder, subfolders));
            return [weak, generation, setUp] {
                auto core = weak.lock();
                // A late set-up for a stopped or restarted watcher closes its
                // descriptor when `setUp` goes.
                if (!core || core->generation != generation || !setUp->fd.isValid() || core->fd.isValid()) {
                    return;
                }
                core->finishStart(core, std::move(*setUp));
            };
        },
        [] {});
}

// For changes the caller already knows about: events waiting now are dropped, along with a
// delivery that is already due. Counting this as a delivery makes a change right afterwards wait
// out the usual pause.
void PLMDirectoryWatcher::absorbPendingChanges()
{
    if (!m_core->fd.isValid()) {
        return;
    }
    Core::readEvents(m_core, false);
    if (m_core->trailing) {
        m_core->trailing->stop();
    }
    m_core->lastDelivery = std::chrono::steady_clock::now();
}

void PLMDirectoryWatcher::stop()
{
    // Makes a set-up still under way drop its result. The URL, subfolders and handler stay, so
    // start() can be called again.
    ++m_core->generation;
    m_core->release();
}

const QUrl &PLMDirectoryWatcher::url() const
{
    return m_core->url;
}

void PLMDirectoryWatcher::setUrl(const QUrl &url)
{
    m_core->url = url;
}

void PLMDirectoryWatcher::setChangeHandler(std::function<void()> handler)
{
    m_core->handler = std::move(handler);
}

void PLMDirectoryWatcher::setSubfolderURLs(const QList<QUrl> &subfolders)
{
    m_core->subfolders = subfolders;
}

bool PLMDirectoryWatcher::isWatching() const
{
    // False until the set-up has finished, and it stays false if the folder was missing or the
    // set-up timed out.
    return m_core->fd.isValid();
}

std::chrono::milliseconds PLMDirectoryWatcherInterval()
{
    return interval.value();
}

void PLMSetDirectoryWatcherIntervalForTesting(std::optional<std::chrono::milliseconds> value)
{
    interval.setForTesting(value);
}
