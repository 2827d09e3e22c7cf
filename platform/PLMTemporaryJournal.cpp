// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMTemporaryJournal.h"

#include "platform/PLMFileDescriptor.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMTreeRemoval.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps a journal file per process of temporary items, so that what an ended run left behind can
// be removed later. Recording an item appends a "+" line with its device, inode and path and
// returns an identifier; done() takes that identifier and strikes the entry out. One mutex-guarded
// Journal holds the open entries and the locked file. sweep() replays the journals whose lock it
// can take, which means their run is over, and removes items that still match. Identifier 0 stands
// for "not recorded" throughout.
struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    QByteArray path;
};

// Past this many lines the journal is written again with what still stands.
constexpr qsizetype kLinesBeforePruning = 4096;

// Percent-encoding keeps spaces and line breaks out of the path, so openEntries() can split on
// both. Identifier 7 for "/tmp/a b" on device 5, inode 12 gives "+ 7 5 12 /tmp/a%20b".
QByteArray entryLine(quint64 identifier, const Entry &entry)
{
    return "+ " + QByteArray::number(identifier) + ' ' + QByteArray::number(quint64(entry.device)) + ' '
        + QByteArray::number(quint64(entry.inode)) + ' ' + entry.path.toPercentEncoding("/") + '\n';
}

bool stillStands(const Entry &entry)
{
    // The path alone is not enough: another item may have taken the name since. lstat() looks at a
    // symbolic link itself, not at its target.
    struct stat info;
    return ::lstat(entry.path.constData(), &info) == 0 && info.st_dev == entry.device && info.st_ino == entry.inode;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    // write() may take only part of the bytes, so the loop carries on from where it stopped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

// Set once the journal is destroyed at exit: saves made later (the user
// defaults write from a static destructor) go unrecorded, as they go in place
// or are renamed within moments.
std::atomic<bool> g_journalEnded{false};

class Journal
{
public:
    ~Journal()
    {
        // Set before anything else, so that journal() stops handing out this object.
        g_journalEnded = true;
        const std::lock_guard guard(m_lock);
        // A run that ends with nothing open leaves no journal behind.
        if (m_fd >= 0 && m_open.isEmpty() && m_owner == ::getpid()) {
            ::unlink(m_path.constData());
        }
    }

    quint64 record(const Entry &entry)
    {
        std::unique_lock guard(m_lock);
        // The file is made by the first record, so a process that records nothing leaves none.
        if (!open()) {
            return 0;
        }
        const quint64 identifier = m_next++;
        if (!writeAll(m_fd, entryLine(identifier, entry))) {
            return 0;
        }
        m_open.insert(identifier, entry);
        // prune() gives up the lock while it looks at the items; the flag keeps a second thread
        // from starting another prune meanwhile.
        if (++m_lines > m_pruneAt && !m_pruning) {
            prune(guard);
        }
        return identifier;
    }

    void done(quint64 identifier)
    {
        const std::lock_guard guard(m_lock);
        // An identifier that prune() has already dropped is no longer in the map, and nothing is
        // written for it.
        if (m_fd < 0 || m_open.remove(identifier) == 0) {
            return;
        }
        // With no entry open the whole content is obsolete, so the file is emptied instead of
        // growing by a "-" line.
        if (m_open.isEmpty()) {
            (void)::ftruncate(m_fd, 0);
            m_lines = 0;
            m_pruneAt = kLinesBeforePruning;
            return;
        }
        if (writeAll(m_fd, "- " + QByteArray::number(identifier) + '\n')) {
            ++m_lines;
        }
    }

    // The path of this process's journal, when it has one.
    QByteArray path()
    {
        const std::lock_guard guard(m_lock);
        return m_fd >= 0 && m_owner == ::getpid() ? m_path : QByteArray();
    }

private:
    bool open()
    {
        // A differing process id means that the descriptor was inherited through fork.
        if (m_fd >= 0 && m_owner == ::getpid()) {
            return true;
        }
        if (m_fd >= 0) {
            // A child made by fork: the journal, its lock and its entries are
            // the parent's; the child keeps a journal of its own.
            ::close(m_fd);
            m_fd = -1;
            m_open.clear();
            m_lines = 0;
        }
        const QString folder = PLMTemporaryJournal::folder();
        if (!PLMMakePrivateFolder(folder)) {
            return false;
        }
        m_path = QFile::encodeName(folder) + '/' + QByteArray::number(::getpid()) + '-'
            + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + ".journal";
        // O_APPEND makes writes after a truncation start at the new end; without it they would
        // continue at the old offset and leave a gap of NUL bytes.
        const int fd
            = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            return false;
        }
        // Held for as long as the journal is open. The kernel drops it when the last copy of the
        // descriptor closes, even after a crash, and sweepJournal() relies on that.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(m_path.constData());
            return false;
        }
        m_fd = fd;
        m_owner = ::getpid();
        return true;
    }

    // Items renamed into place or removed without a done() drop out here.
    // The items are looked at without the lock: they may lie on a file
    // system that stalls, and every other record() and done() waits for it.
    void prune(std::unique_lock<std::mutex> &guard)
    {
        m_pruning = true;
        const QHash<quint64, Entry> looked = m_open;
        guard.unlock();
        QList<quint64> gone;
        for (auto it = looked.cbegin(); it != looked.cend(); ++it) {
            if (!stillStands(it.value())) {
                gone.append(it.key());
            }
        }
        // Entries recorded in the meantime are not in the copy and so stay; those finished in the
        // meantime have already left m_open, and removing them again does nothing.
        guard.lock();
        m_pruning = false;
        if (m_fd < 0 || m_owner != ::getpid()) {
            return;
        }
        for (const quint64 identifier : std::as_const(gone)) {
            m_open.remove(identifier);
        }
        QByteArray lines;
        for (auto it = m_open.cbegin(); it != m_open.cend(); ++it) {
            lines += entryLine(it.key(), it.value());
        }
        (void)::ftruncate(m_fd, 0);
        (void)writeAll(m_fd, lines);
        // With 3000 entries left, the next prune waits until the file has more than 6000 lines;
        // with 100 left, the minimum of 4096 applies.
        m_lines = m_open.size();
        // Many items that still stand are not looked at again on every record.
        m_pruneAt = std::max(kLinesBeforePruning, 2 * m_lines);
    }

    std::mutex m_lock;
    int m_fd = -1;
    pid_t m_owner = 0;
    QByteArray m_path;
    quint64 m_next = 1;
    // Lines in the file, "-" lines included, so usually more than the entries in m_open.
    qsizetype m_lines = 0;
    qsizetype m_pruneAt = kLinesBeforePruning;
    bool m_pruning = false; // one prune at a time
    QHash<quint64, Entry> m_open;
};

// The process's journal; nullptr once it has been destroyed at exit.
Journal *journal()
{
    if (g_journalEnded) {
        return nullptr;
    }
    static Journal shared;
    return &shared;
}

QHash<quint64, Entry> openEntries(const QByteArray &contents)
{
    QHash<quint64, Entry> entries;
    // Replays the lines in order: "+ 1", "+ 2", "- 1" leaves only entry 2. Lines with another
    // number of fields are skipped, among them the empty one after the last line break.
    for (const QByteArray &line : contents.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        bool ok = false;
        if (fields.size() == 2 && fields[0] == "-") {
            entries.remove(fields[1].toULongLong(&ok));
        } else if (fields.size() == 5 && fields[0] == "+") {
            bool deviceOk = false;
            bool inodeOk = false;
            const quint64 identifier = fields[1].toULongLong(&ok);
            const Entry entry{dev_t(fields[2].toULongLong(&deviceOk)), ino_t(fields[3].toULongLong(&inodeOk)),
                              QByteArray::fromPercentEncoding(fields[4])};
            // A relative path would depend on the current folder of whichever process sweeps.
            if (ok && deviceOk && inodeOk && entry.path.startsWith('/')) {
                entries.insert(identifier, entry);
            }
        }
    }
    return entries;
}

// Removes the journal's items that still match; false when its run goes on.
bool sweepJournal(const QByteArray &path, int &removed)
{
    const PLMFileDescriptor fd(::open(path.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    // A run still going holds the lock, and LOCK_NB makes this fail at once instead of waiting for
    // it. Holding it here also keeps two sweeps off the same journal.
    if (!fd.isValid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    QFile file;
    // The descriptor stays with fd; if QFile closed it, the lock would go too.
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return false;
    }
    const QByteArray contents = file.read(64 << 20);
    for (const Entry &entry : openEntries(contents)) {
        const QByteArray name = entry.path.mid(entry.path.lastIndexOf('/') + 1);
        struct stat info;
        // Name, device and inode must all fit. An item renamed into its final place is no longer
        // found under the recorded path, and a new file there has another inode, so both are left
        // alone.
        if (!name.startsWith(".plm-") || ::lstat(entry.path.constData(), &info) != 0 || info.st_dev != entry.device
            || info.st_ino != entry.inode) {
            continue;
        }
        const bool gone = S_ISDIR(info.st_mode) ? PLMRemoveTree(entry.path, PLMLockedFolders::Unlock).ok()
                                                : ::unlink(entry.path.constData()) == 0;
        removed += gone ? 1 : 0;
    }
    ::unlink(path.constData());
    return true;
}

} // namespace

namespace PLMTemporaryJournal {

QString folder()
{
    return PLMApplicationSupportDirectory() + QStringLiteral("/Temporaries");
}

quint64 record(int dirFd, const QByteArray &name)
{
    struct stat info;
    // The item must exist already, since its device and inode are part of the entry.
    if (::fstatat(dirFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    QByteArray folderPath(PATH_MAX, '\0');
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(dirFd);
    // AT_FDCWD is a marker, not an open descriptor, so it has no link under /proc/self/fd; such
    // items go unrecorded.
    const ssize_t length = dirFd == AT_FDCWD ? -1 : ::readlink(link.constData(), folderPath.data(), PATH_MAX);
    if (length <= 0 || folderPath[0] != '/') {
        return 0;
    }
    // readlink() adds no NUL and returns the length, which cuts the buffer to the real path.
    folderPath.truncate(length);
    Journal *own = journal();
    return own ? own->record({info.st_dev, info.st_ino, (folderPath == "/" ? QByteArray() : folderPath) + '/' + name})
               : 0;
}

quint64 recordPath(const QByteArray &path)
{
    struct stat info;
    if (!path.startsWith('/') || ::lstat(path.constData(), &info) != 0) {
        return 0;
    }
    Journal *own = journal();
    return own ? own->record({info.st_dev, info.st_ino, path}) : 0;
}

void done(quint64 identifier)
{
    // Callers can pass on the result of a failed record() without checking it.
    if (identifier != 0) {
        if (Journal *own = journal()) {
            own->done(identifier);
        }
    }
}

int sweep()
{
    const QByteArray folderPath = QFile::encodeName(folder());
    Journal *journalOfThisRun = journal();
    const QByteArray own = journalOfThisRun ? journalOfThisRun->path() : QByteArray();
    DIR *listing = ::opendir(folderPath.constData());
    if (listing == nullptr) {
        return 0;
    }
    // All names are read before the first sweep, because sweepJournal() deletes journals from this
    // same folder.
    const std::vector<QByteArray> names = PLMFolderEntryNames(listing);
    ::closedir(listing);
    int removed = 0;
    for (const QByteArray &name : names) {
        const QByteArray path = folderPath + '/' + name;
        if (name.endsWith(".journal") && path != own) {
            (void)sweepJournal(path, removed);
        }
    }
    return removed;
}

} // namespace PLMTemporaryJournal
