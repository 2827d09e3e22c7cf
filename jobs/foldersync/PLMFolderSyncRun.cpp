// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMFolderSyncRun.h"

#include "jobs/rename/PLMBatchRenameEngine.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMLocalPath.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

#include <QHash>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Puts exactly one slash between the two parts: "/" and "a" give "/a", "/x" and "a" give "/x/a".
// An empty `relative` gives the root as it is, with no slash added, so an item at the top level
// can use the root as its parent folder.
QByteArray joined(const QByteArray &root, const QByteArray &relative)
{
    if (relative.isEmpty()) {
        return root;
    }
    return root.endsWith('/') ? QByteArray(root + relative) : QByteArray(root + '/' + relative);
}

// Makes `relative` (components joined by "/") below the open folder `rootFd`,
// one component at a time, never following a link: a file or a link where a
// folder is needed fails. Returns 0 or the errno of the failing step.
int makeFolders(int rootFd, const QByteArray &relative)
{
    // The walk starts on a duplicate, since `current` is replaced at each step while the caller
    // goes on using `rootFd` for later items.
    PLMFileDescriptor current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) {
        return errno;
    }
    for (const QByteArray &component : relative.split('/')) {
        // An empty `relative` makes nothing and returns 0, which is what a copy straight into the
        // target root needs.
        if (component.isEmpty()) {
            continue;
        }
        // EEXIST is let through because the open that follows decides whether the existing item is
        // a folder. With "a/b" and "a" already there, only "b" is made.
        if (mkdirat(current.get(), component.constData(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        PLMFileDescriptor next(
            openat(current.get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // O_NOFOLLOW can report a link as ELOOP. It is turned into ENOTDIR so that
            // folderError() says that something other than a folder is in the way.
            return errno == ELOOP ? ENOTDIR : errno;
        }
        current = std::move(next);
    }
    return 0;
}

// Whether `relative` is a folder below `rootFd`, no link followed.
bool isFolderBelow(int rootFd, const QByteArray &relative)
{
    PLMFileDescriptor current(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &component : relative.split('/')) {
        // After a failed open `current` stays invalid and the remaining components are passed
        // over, so one missing or linked component makes the answer false.
        if (component.isEmpty() || current.get() < 0) {
            continue;
        }
        current = PLMFileDescriptor(
            openat(current.get(), component.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current.get() >= 0;
}

// The target's path of the folder above a copy: the source's spelling
// once it is there (made, or renamed by an earlier root), else the
// target's own, else the source's (to be made).
QByteArray targetParent(int targetFd, const PLMFolderSyncWork &item)
{
    const QByteArray parent = PLMFolderSyncEngine::parentPath(item.relativePath);
    // With parent "Docs" and targetParent "docs", the answer is "Docs" if the target can open that
    // name, else "docs", so the copy goes into the existing folder instead of a second one beside
    // it.
    if (item.targetParent.isEmpty() || isFolderBelow(targetFd, parent)) {
        return parent;
    }
    return item.targetParent;
}

// Gives the target item the source's spelling. A direct rename is refused
// (or is no rename at all) where the file system finds the new name as the
// item itself, so it goes through a hidden name and back; a failure puts
// it back under its own name.
std::optional<QString> renameToSourceSpelling(const QByteArray &targetRoot, const QByteArray &parent,
                                              const PLMFolderSyncWork &item)
{
    const QByteArray folder = parent.isEmpty() ? targetRoot : joined(targetRoot, parent);
    // Only the last components are compared and renamed; the folders above come from `parent`,
    // already resolved by targetParent(). For "docs/a.txt" against "Docs/A.txt" just "a.txt"
    // becomes "A.txt". Equal last names need no rename and count as success.
    const QByteArray from = PLMFolderSyncEngine::lastComponent(item.targetRelativePath);
    const QByteArray to = PLMFolderSyncEngine::lastComponent(item.relativePath);
    if (from == to) {
        return std::nullopt;
    }
    PLMBatchRenameItem rename;
    rename.sourceURL = PLMFileURLFromBytes(joined(folder, from));
    rename.destinationURL = PLMFileURLFromBytes(joined(folder, to));
    if (PLMResult<void> renamed = PLMBatchRenameEngine::applyPlan({rename}); !renamed) {
        return renamed.error().localizedDescription();
    }
    return std::nullopt;
}

// ENOTDIR is what makeFolders() returns for a file or a link in the path, so it gets a message
// naming the obstacle; other errors get the system's own text.
QString folderError(int error, const QByteArray &path)
{
    if (error == ENOTDIR || error == EEXIST) {
        return QStringLiteral("“%1” could not be made: an item that is not a folder is in the way.")
            .arg(QString::fromLocal8Bit(path));
    }
    return QStringLiteral("“%1” could not be made: %2").arg(QString::fromLocal8Bit(path), qt_error_string(error));
}

} // namespace

QString PLMFolderSyncOutcome::statusText() const
{
    if (succeeded()) {
        return QStringLiteral("Sync finished");
    }
    return QStringLiteral("Sync finished: %1 failed, %2 cancelled").arg(failed).arg(cancelled);
}

PLMFolderSyncRun::PLMFolderSyncRun(PLMTransferEngine &engine, const QUrl &leftURL, const QUrl &rightURL,
                                   std::vector<PLMFolderSyncWork> work, QObject *parent)
    : QObject(parent), m_engine(engine), m_leftURL(leftURL), m_rightURL(rightURL), m_work(std::move(work))
{
    // Lets the outcome travel as a signal argument through queued connections as well.
    qRegisterMetaType<PLMFolderSyncOutcome>();
    // The signal covers the engine's tasks in general, so taskDidUpdate() picks out this run's by
    // their identifiers.
    connect(&m_engine, &PLMTransferEngine::taskDidUpdate, this, &PLMFolderSyncRun::taskDidUpdate);
}

PLMFolderSyncRun::~PLMFolderSyncRun() = default;

std::vector<PLMFolderSyncWork> PLMFolderSyncRun::workForRoots(const PLMFolderSyncResult &result,
                                                              const std::vector<PLMFolderSyncRoot> &roots)
{
    std::vector<PLMFolderSyncWork> work;
    work.reserve(roots.size());
    for (const PLMFolderSyncRoot &root : roots) {
        const PLMFolderSyncEntry &entry = result.entries[std::size_t(root.index)];
        // True when the left folder holds the item acted on: the source of a copy to the right, or
        // the item of a delete on the left. The path and the folder flag are then read from that
        // same side.
        const bool leftSide
            = entry.action == PLMFolderSyncActionLeftToRight || entry.action == PLMFolderSyncActionDeleteLeft;
        PLMFolderSyncWork item{entry.action, leftSide ? entry.relativePath : entry.rightPath(), root.whole,
                               leftSide ? entry.left.isDirectory() : entry.right.isDirectory()};
        const bool copy
            = entry.action == PLMFolderSyncActionLeftToRight || entry.action == PLMFolderSyncActionRightToLeft;
        // The target is the side opposite the source, so a copy from the left takes the parent's
        // right path, and a copy from the right its left path.
        if (copy && entry.linked && entry.parent >= 0) {
            const PLMFolderSyncEntry &above = result.entries[std::size_t(entry.parent)];
            if (!above.rightRelativePath.isEmpty()) {
                item.targetParent = leftSide ? above.rightRelativePath : above.relativePath;
            }
        }
        // A rename needs the item on both sides under two spellings. Deletes leave
        // targetRelativePath empty, and prepare() looks at `renameOnly` only when that path is
        // set.
        if (!entry.rightRelativePath.isEmpty() && entry.left.exists() && entry.right.exists()) {
            if (entry.action == PLMFolderSyncActionLeftToRight) {
                item.targetRelativePath = entry.rightRelativePath;
            } else if (entry.action == PLMFolderSyncActionRightToLeft) {
                item.targetRelativePath = entry.relativePath;
            }
            item.renameOnly = entry.spellingOnly;
        }
        work.push_back(std::move(item));
    }
    return work;
}

// Runs on a worker, so it is static and works from its arguments alone. Renames and folder making
// happen here; copies and deletes are only collected for the engine. A failing item is counted and
// skipped, and the others go on.
PLMFolderSyncRun::Prepared PLMFolderSyncRun::prepare(const QUrl &leftURL, const QUrl &rightURL,
                                                     const std::vector<PLMFolderSyncWork> &work)
{
    Prepared prepared;
    const QByteArray leftRoot = PLMCleanLocalPathBytes(leftURL);
    const QByteArray rightRoot = PLMCleanLocalPathBytes(rightURL);
    auto fail = [&prepared](const QString &message) {
        ++prepared.failed;
        if (!prepared.firstFailure) {
            prepared.firstFailure = message;
        }
    };
    const PLMFileDescriptor leftFd(open(leftRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Saved at once, because the second open may overwrite errno.
    const int leftError = leftFd.get() < 0 ? errno : 0;
    const PLMFileDescriptor rightFd(open(rightRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int rightError = rightFd.get() < 0 ? errno : 0;
    // The order of `work` matters: a folder made or renamed for an earlier item changes what
    // targetParent() finds for a later one.
    for (const PLMFolderSyncWork &item : work) {
        const bool toRight = item.action == PLMFolderSyncActionLeftToRight;
        if (item.action == PLMFolderSyncActionDeleteLeft || item.action == PLMFolderSyncActionDeleteRight) {
            const QByteArray &root = item.action == PLMFolderSyncActionDeleteLeft ? leftRoot : rightRoot;
            const QByteArray path = joined(root, item.relativePath);
            if (item.whole) {
                prepared.deletes.append(PLMFileURLFromBytes(path));
            } else {
                prepared.foldersToRemoveWhenEmpty.push_back(path);
            }
            continue;
        }
        if (!toRight && item.action != PLMFolderSyncActionRightToLeft) {
            continue;
        }
        const QByteArray &sourceRoot = toRight ? leftRoot : rightRoot;
        const QByteArray &targetRoot = toRight ? rightRoot : leftRoot;
        const int targetFd = toRight ? rightFd.get() : leftFd.get();
        // Only the target root has to be open here. Each copy towards a root that could not be
        // opened counts as one failure, while deletes are still collected.
        if (targetFd < 0) {
            fail(folderError(toRight ? rightError : leftError, targetRoot));
            continue;
        }
        const QByteArray parent = targetParent(targetFd, item);
        if (!item.targetRelativePath.isEmpty()) {
            // Must come before the copy is collected: if the rename fails, the item is not copied
            // at all.
            if (const std::optional<QString> failure = renameToSourceSpelling(targetRoot, parent, item)) {
                fail(*failure);
                continue;
            }
            if (item.renameOnly) {
                // No engine task follows, so start() adds this count to the completed ones.
                ++prepared.renamed;
                continue;
            }
        }
        if (item.directory && !item.whole) {
            // Made here; what it should hold are roots of their own.
            const QByteArray folder = parent.isEmpty()
                ? PLMFolderSyncEngine::lastComponent(item.relativePath)
                : parent + '/' + PLMFolderSyncEngine::lastComponent(item.relativePath);
            if (const int error = makeFolders(targetFd, folder)) {
                fail(folderError(error, joined(targetRoot, folder)));
            }
            continue;
        }
        // The engine gets the destination folder and not the final file path, so that folder has
        // to exist before the copy is queued.
        if (const int error = makeFolders(targetFd, parent)) {
            fail(folderError(error, joined(targetRoot, parent)));
            continue;
        }
        prepared.copies.emplace_back(PLMFileURLFromBytes(joined(sourceRoot, item.relativePath)),
                                     PLMFileURLFromBytes(joined(targetRoot, parent), PLMLocalURLKind::Folder));
    }
    // More slashes means deeper: "/t/a/b" (3) comes before "/t/a" (2). The other way round, rmdir
    // would fail on "/t/a" because "b" was still in it.
    std::sort(prepared.foldersToRemoveWhenEmpty.begin(), prepared.foldersToRemoveWhenEmpty.end(),
              [](const QByteArray &a, const QByteArray &b) { return a.count('/') > b.count('/'); });
    return prepared;
}

void PLMFolderSyncRun::start()
{
    m_running = true;
    auto prepared = m_lifetime.guard([this](Prepared result) {
        m_prepared = std::move(result);
        // Preparation results enter the outcome before any task is queued, so a preparation
        // failure takes precedence as the first failure.
        m_outcome.failed += m_prepared.failed;
        m_outcome.completed += m_prepared.renamed;
        if (m_prepared.firstFailure) {
            noteFailure(*m_prepared.firstFailure);
        }
        queueCopies();
    });
    // The worker gets copies of the URLs and the work. Its result goes back through
    // PLMDispatch::async to the callback, and only there are the members written.
    PLMDispatch::globalQueue()->async(
        [left = m_leftURL, right = m_rightURL, work = m_work, prepared = std::move(prepared)]() mutable {
            Prepared result = prepare(left, right, work);
            PLMDispatch::async([prepared = std::move(prepared), result = std::move(result)]() mutable {
                prepared(std::move(result));
            });
        });
}

void PLMFolderSyncRun::cancel()
{
    if (m_cancelled) {
        return;
    }
    // Set before the tasks are cancelled, so that if the last one ends during the loop,
    // queueDeletes() already sees the flag and queues nothing.
    m_cancelled = true;
    // Each cancelled task is published and counted as it ends.
    const QSet<QString> active = m_activeTaskIDs;
    // The loop runs over a copy, since taskDidUpdate() removes identifiers from the member set as
    // tasks end.
    for (const QString &identifier : active) {
        m_engine.cancelTaskWithIdentifier(identifier);
    }
}

void PLMFolderSyncRun::queueCopies()
{
    // One job per destination folder: the folders they make exist already,
    // so the order between folders does not matter.
    QList<QUrl> folders;
    QHash<QUrl, QList<QUrl>> sourcesByFolder;
    // A cancel during preparation lands here: the copies are dropped, but the steps still run
    // through with no tasks, so `finished` is emitted.
    if (m_cancelled) {
        m_prepared.copies.clear();
    }
    for (const auto &[source, folder] : m_prepared.copies) {
        QList<QUrl> &sources = sourcesByFolder[folder];
        // The first source for a folder records it, which keeps first-seen order where the hash
        // has none. Copies a to X, b to Y, c to X become X with a and c, then Y with b.
        if (sources.isEmpty()) {
            folders.append(folder);
        }
        sources.append(source);
    }
    for (const QUrl &folder : folders) {
        for (const PLMTransferEngine::TaskRef &task :
             m_engine.enqueueCopyURLs(sourcesByFolder.value(folder), folder, PLMTransferOverwrite::On)) {
            m_activeTaskIDs.insert(task->identifier());
            ++m_outcome.queued;
        }
    }
    Q_EMIT progressChanged(m_ended, m_outcome.queued);
    // With no task left to wait for, no update would move the run on, so the next step is called
    // directly.
    if (m_activeTaskIDs.isEmpty()) {
        queueDeletes();
    }
}

void PLMFolderSyncRun::queueDeletes()
{
    // Once: a cancel made while the copies were queued may end them all
    // before the queueing returns.
    if (m_deletesQueued) {
        return;
    }
    // Also tells taskDidUpdate() which phase is running: once set, an emptied task set leads to
    // the end and not to the deletes.
    m_deletesQueued = true;
    if (!m_prepared.deletes.isEmpty() && !m_cancelled) {
        for (const PLMTransferEngine::TaskRef &task : m_engine.enqueueDeleteURLs(m_prepared.deletes)) {
            m_activeTaskIDs.insert(task->identifier());
            ++m_outcome.queued;
        }
        Q_EMIT progressChanged(m_ended, m_outcome.queued);
    }
    if (m_activeTaskIDs.isEmpty()) {
        finishWithEmptyFolders();
    }
}

void PLMFolderSyncRun::finishWithEmptyFolders()
{
    auto done = m_lifetime.guard([this] {
        m_running = false;
        Q_EMIT finished(m_outcome);
    });
    // After a cancel the folder list is empty, but the block still runs, so the end arrives the
    // same way in both cases.
    PLMDispatch::globalQueue()->async(
        [folders = m_cancelled ? std::vector<QByteArray>() : m_prepared.foldersToRemoveWhenEmpty,
         done = std::move(done)]() mutable {
            for (const QByteArray &folder : folders) {
                rmdir(folder.constData()); // fails, as it should, while anything is left in it
            }
            PLMDispatch::async([done = std::move(done)]() mutable { done(); });
        });
}

void PLMFolderSyncRun::taskDidUpdate(const PLMTransferTaskSnapshot &task)
{
    // remove() both tests that the task is this run's and forgets it, so a repeated final update
    // is not counted twice. An unfinished update stops at the first test and keeps the identifier.
    if (!task.isFinished() || !m_activeTaskIDs.remove(task.identifier)) {
        return;
    }
    ++m_ended;
    if (task.status == PLMTransferStatusDone) {
        ++m_outcome.completed;
    } else if (task.status == PLMTransferStatusCancelled) {
        ++m_outcome.cancelled;
    } else {
        ++m_outcome.failed;
        noteFailure(task.errorMessage.value_or(QStringLiteral("A sync task failed.")));
    }
    Q_EMIT progressChanged(m_ended, m_outcome.queued);
    if (!m_activeTaskIDs.isEmpty()) {
        return;
    }
    // The last task of a phase starts the next one, whether it was done, failed or cancelled.
    if (!m_deletesQueued) {
        queueDeletes();
    } else {
        finishWithEmptyFolders();
    }
}

// Keeps the first message only; later failures show just in the count.
void PLMFolderSyncRun::noteFailure(const QString &message)
{
    if (!m_outcome.firstFailure) {
        m_outcome.firstFailure = message;
    }
}
