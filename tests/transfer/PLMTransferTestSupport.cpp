// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transfer/PLMTransferTestSupport.h"
#include "transfer/PLMTransferTask.h"

#include "tests/support/PLMTestWait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <functional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Gives transfer tests an engine of their own whose published snapshots and folder changes are
// appended to lists, and turns files on disk into text by which two trees can be compared. The
// wait and the state lookups read the same snapshot list, filtered by task identifier, so a task
// counts as finished once its finished snapshot has arrived. The tree functions share one
// recursive walk over byte paths: PLMDescribeTree adds a description to each item and sorts, while
// PLMHiddenTemporaries keeps matching names in walk order.
PLMTransferTestEngine::PLMTransferTestEngine(PLMTransferEngineConfiguration configuration)
    : m_engine(std::make_unique<PLMTransferEngine>(std::move(configuration)))
{
    // No context object is passed, so the lambda runs in whichever thread emits the signal. The
    // lists have no lock and rely on that being the main thread.
    QObject::connect(m_engine.get(), &PLMTransferEngine::taskDidUpdate,
                     [this](const PLMTransferTaskSnapshot &task) { m_published.append(task); });
    QObject::connect(m_engine.get(), &PLMTransferEngine::foldersDidChange,
                     [this](const PLMTransferFolderChange &change) { m_folderChanges.append(change); });
}

PLMTransferTestEngine::~PLMTransferTestEngine()
{
    // The engine is declared before the lists, so by default it would be destroyed after them.
    // Resetting it here keeps the lists alive for a signal emitted while the engine shuts down.
    m_engine.reset();
}

PLMTransferEngineConfiguration PLMTransferTestEngine::defaultConfiguration()
{
    PLMTransferEngineConfiguration configuration;
    // Answers false without touching a file, so a test on this configuration moves nothing to the
    // user's trash through this hook.
    configuration.moveToTrash = [] { return false; };
    return configuration;
}

bool PLMTransferTestEngine::waitForAll(const QList<PLMTransferEngine::TaskRef> &tasks)
{
    // Evaluated again as snapshots come in. An empty task list meets the condition at once, as
    // all_of is true for no elements.
    return PLMWaitFor(
        [&] {
            return std::all_of(tasks.begin(), tasks.end(),
                               [this](const PLMTransferEngine::TaskRef &task) { return last(task).isFinished(); });
        },
        std::chrono::seconds(60));
}

PLMTransferTaskSnapshot PLMTransferTestEngine::last(const PLMTransferEngine::TaskRef &task) const
{
    const QList<PLMTransferTaskSnapshot> states = published(task->identifier());
    // A task that has published nothing yields a default snapshot; waitForAll depends on such a
    // snapshot not counting as finished.
    return states.isEmpty() ? PLMTransferTaskSnapshot() : states.last();
}

QList<PLMTransferTaskSnapshot> PLMTransferTestEngine::published(const QString &identifier) const
{
    QList<PLMTransferTaskSnapshot> states;
    // The scan keeps the order of arrival, which is what lets last() take the final element as the
    // newest state.
    for (const PLMTransferTaskSnapshot &state : m_published) {
        if (state.identifier == identifier) {
            states.append(state);
        }
    }
    return states;
}

namespace {

// The first bytes of a file a description shows as they are.
constexpr qint64 kShownBytes = 100;

} // namespace

QByteArray PLMDescribeItem(const QByteArray &path, bool withTimes)
{
    struct stat info;
    // lstat looks at a link itself, so a dangling link is described and not reported missing. Any
    // failure of the call, a folder that may not be searched included, reads as "missing".
    if (::lstat(path.constData(), &info) != 0) {
        return "missing";
    }
    // The octal number holds the type bits too: a regular file of mode 0640 gives 100640, a folder
    // of mode 0755 gives 40755.
    QByteArray text = QByteArray::number(info.st_mode, 8);
    if (withTimes && !S_ISLNK(info.st_mode)) {
        // The part after the dot is the plain nanosecond count without leading zeros: 5 s and 7 ns
        // reads "5.7". It is meant for comparing, not for reading as a decimal.
        text += ' ' + QByteArray::number(qint64(info.st_mtim.tv_sec)) + '.'
            + QByteArray::number(qint64(info.st_mtim.tv_nsec));
    }
    if (S_ISREG(info.st_mode)) {
        // By the bytes: a name that is not UTF-8 would name another file as text.
        QFile file;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        // With AutoCloseHandle the QFile closes the descriptor once it is open; if its open fails,
        // the descriptor is still ours and the next branch closes it. A file that cannot be opened
        // is described without a content part.
        if (fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            // The first bytes to read in a failure, and a digest of all of
            // them streamed in blocks: the fault tests' files are hundreds of
            // megabytes.
            text += " content:" + file.read(kShownBytes).toHex();
            QCryptographicHash digest(QCryptographicHash::Sha256);
            // The read above moved the position past the shown bytes; without going back the
            // digest would leave them out.
            file.seek(0);
            digest.addData(&file);
            text += " sha256:" + digest.result().toHex() + " size:" + QByteArray::number(info.st_size);
        } else if (fd >= 0) {
            ::close(fd);
        }
    } else if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // readlink adds no terminating zero, so the length it returns bounds the text. A failure
        // gives an empty target.
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        text += " -> " + QByteArray(target, length < 0 ? 0 : int(length));
    }
    return text;
}

namespace {

// Calls visit with the path of each item relative to root, a folder before what it holds; root
// itself is not visited. A folder that cannot be opened counts as empty.
void walk(const QByteArray &root, const QByteArray &relative, const std::function<void(const QByteArray &)> &visit)
{
    const QByteArray path = relative.isEmpty() ? root : root + '/' + relative;
    DIR *folder = ::opendir(path.constData());
    if (!folder) {
        return;
    }
    // The names are gathered and the folder closed before going down, so a deep tree does not hold
    // one open descriptor per level.
    QList<QByteArray> names;
    while (const struct dirent *entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names.append(name);
        }
    }
    ::closedir(folder);
    for (const QByteArray &name : names) {
        const QByteArray child = relative.isEmpty() ? name : relative + '/' + name;
        visit(child);
        struct stat info;
        // lstat again: a link to a folder is visited but not entered, so a link pointing upwards
        // cannot make the walk endless.
        if (::lstat(QByteArray(root + '/' + child).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
            walk(root, child, visit);
        }
    }
}

} // namespace

QList<PLMTreeItem> PLMDescribeTree(const QByteArray &root, bool withTimes)
{
    QList<PLMTreeItem> items;
    walk(root, {}, [&](const QByteArray &relative) {
        items.append({relative, PLMDescribeItem(root + '/' + relative, withTimes)});
    });
    // readdir gives no fixed order, so two equal trees could list differently without this. The
    // order is by bytes: "a", "a-b", "a/c", because '-' sorts before '/'.
    std::sort(items.begin(), items.end(),
              [](const PLMTreeItem &a, const PLMTreeItem &b) { return a.relativePath < b.relativePath; });
    return items;
}

QList<QByteArray> PLMHiddenTemporaries(const QByteArray &root)
{
    QList<QByteArray> hidden;
    walk(root, {}, [&](const QByteArray &relative) {
        // With no slash the index is -1 and mid(0) takes the whole name; for "a/.plm-1" it is 1
        // and mid(2) gives ".plm-1". Only the last part counts, so a plain file inside a ".plm-"
        // folder is not listed, though the folder is.
        const qsizetype slash = relative.lastIndexOf('/');
        if (relative.mid(slash + 1).startsWith(".plm-")) {
            hidden.append(relative);
        }
    });
    return hidden;
}
