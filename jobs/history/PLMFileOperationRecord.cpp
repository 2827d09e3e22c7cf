// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/history/PLMFileOperationRecord.h"

#include "core/PLMErrors.h"
#include "jobs/rename/PLMBatchRenameEngine.h"
#include "jobs/transfers/PLMClipboardPaste.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMTrash.h"
#include "platform/PLMTreeRemoval.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <mutex>

#include <sys/stat.h>

namespace {

// A path without a last component, such as "/", is shown whole.
QString itemName(const QUrl &url)
{
    const QString path = PLMCleanLocalPath(url);
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QString quoted(const QUrl &url)
{
    return u'\u201C' + itemName(url) + u'\u201D';
}

QByteArray pathOf(const QUrl &url)
{
    return PLMCleanLocalPathBytes(url);
}

// Items go back and forth on the paste's road: placed, never replacing.
PLMOptionalError moveItem(const QUrl &from, const QUrl &to)
{
    return PLMPutItemNoReplace(from, to, PLMCopyMoveOperation::Move).optionalError();
}

// Where a trashed item goes back to: its original place, or a free name
// beside it when something stands there now.
QUrl availableRestoreURLForOriginalURL(const QUrl &url)
{
    return PLMUniqueURLForBaseURL(url);
}

// A success without a place counts as a failure, because the item could not be brought back from
// an unknown place.
PLMResult<QUrl> trashURLForFileHistory(const QUrl &url)
{
    PLMResult<QUrl> trashed = PLMTrashItemAtURL(url);
    if (trashed && trashed.value().isEmpty()) {
        return PLMFileHistoryFailure({}, {});
    }
    return trashed;
}

// The item's restore record goes once it has left the Trash for good.
void forgetTrashRecord(const QUrl &trashedURL)
{
    // An empty path means there is no restore record to remove. A failed removal is ignored, since
    // the item itself is already back.
    const QString info = PLMTrashInfoPathForTrashedPath(PLMCleanLocalPath(trashedURL));
    if (!info.isEmpty()) {
        QFile::remove(info);
    }
}

// Cleans the path as text and does not resolve symbolic links. It is used to compare places within
// one record.
QString standardPath(const QUrl &url)
{
    return QDir::cleanPath(PLMCleanLocalPath(url));
}

} // namespace

// The lists run parallel, and the code that performs an operation indexes them without further
// checks. Only their lengths are tested here: an empty identity passes and is refused later by
// PLMFileHistoryRequireURL().
bool PLMUndoableFileOperation::isComplete() const
{
    const qsizetype count = sourceURLs.size();
    if (count == 0 || sourceIdentities.size() != count) {
        return false;
    }
    if (kind == PLMFileOperationKind::Trash) {
        return trashedURLs.size() == count && trashedIdentities.size() == count;
    }
    return destinationURLs.size() == count && destinationIdentities.size() == count;
}

PLMFileOperationRef PLMMakeFileOperation(PLMFileOperationKind kind, const QString &title)
{
    auto operation = std::make_shared<PLMUndoableFileOperation>();
    operation->kind = kind;
    // The title also ends up in menus and messages, so an empty one gets a general name.
    operation->title = title.isEmpty() ? QStringLiteral("File Operation") : title;
    return operation;
}

// Joins device, inode and file type: inode 120 on device 66, a regular file, gives "66:120:32768".
// A rename within a volume keeps it and a replacement by another file normally changes it, while
// edits in place go unnoticed. An empty result means the item is missing, unreadable or not local.
QString PLMFileHistoryIdentityForURL(const QUrl &url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    const QByteArray path = pathOf(url);
    struct stat info;
    // lstat() looks at a symbolic link itself, so a link whose target is gone still has an
    // identity.
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0) {
        return {};
    }
    return QString::asprintf("%llu:%llu:%u", static_cast<unsigned long long>(info.st_dev),
                             static_cast<unsigned long long>(info.st_ino), unsigned(info.st_mode & S_IFMT));
}

QString PLMFileHistoryActionText(const PLMUndoableFileOperation &operation, bool undo)
{
    return (undo ? QStringLiteral("undo %1") : QStringLiteral("redo %1")).arg(operation.title.toLower());
}

PLMErrorValue PLMFileHistoryError(qint64 code, const QString &description, const QUrl &url)
{
    PLMErrorValue error(QLatin1String(PLMFileHistoryErrorDomain), code, description);
    if (!url.isEmpty()) {
        error.setUserInfoValue(QLatin1String(PLMFileHistoryURLKey), url);
    }
    return error;
}

// Without a rollback error the primary error goes out unchanged, so a cancellation can still be
// recognised as one. With a rollback error the result is a new error that tells PLMFileHistory to
// clear its stacks.
PLMErrorValue PLMFileHistoryFailure(const PLMOptionalError &primary, const PLMOptionalError &rollback)
{
    if (!rollback) {
        return primary ? *primary
                       : PLMFileHistoryError(PLMFileHistoryOperationFailedError,
                                             QStringLiteral("The file operation could not be completed."));
    }
    const QString first = primary ? primary->localizedDescription() : QString();
    const QString second = rollback->localizedDescription();
    // Both texts go into a single arg() call, so a "%2" inside the first message is not taken for
    // a placeholder.
    PLMErrorValue error = PLMFileHistoryError(
        PLMFileHistoryRollbackFailedError,
        QStringLiteral("%1 Pelmar could not fully restore the previous state: %2 File operation history was cleared.")
            .arg(first.isEmpty() ? QStringLiteral("The file operation failed.") : first,
                 second.isEmpty() ? QStringLiteral("The partial change could not be reversed.") : second));
    error.setUserInfoValue(QLatin1String(PLMFileHistoryInvalidatedKey), true);
    // The first cause stays reachable although the new error has its own code and text.
    if (primary) {
        error.setUnderlyingError(*primary);
    }
    return error;
}

PLMResult<void> PLMFileHistoryRequireURL(const QUrl &url, const QString &identity, const QString &action)
{
    const QString current = PLMFileHistoryIdentityForURL(url);
    // An empty identity on either side is refused before the comparison, as two empty ones would
    // otherwise count as equal.
    if (current.isEmpty() || identity.isEmpty()) {
        return PLMFileHistoryError(
            PLMFileHistoryItemMissingError,
            QStringLiteral("Cannot %1 because %2 is missing or cannot be verified.").arg(action, quoted(url)), url);
    }
    if (current != identity) {
        return PLMFileHistoryError(
            PLMFileHistoryItemChangedError,
            QStringLiteral("Cannot %1 because %2 changed or was replaced after the original operation.")
                .arg(action, quoted(url)),
            url);
    }
    return {};
}

// Succeeds when nothing stands at the place. If that cannot be determined, the answer is an error,
// not a guess.
PLMResult<void> PLMFileHistoryRequireURLAbsent(const QUrl &url, const QString &action)
{
    struct stat info;
    // A dangling symbolic link also occupies the place, which is why the link itself is examined.
    if (::lstat(pathOf(url).constData(), &info) == 0) {
        return PLMFileHistoryError(
            PLMFileHistoryDestinationOccupiedError,
            QStringLiteral("Cannot %1 because %2 already exists at the destination.").arg(action, quoted(url)), url);
    }
    // Saved at once, since later calls may overwrite errno.
    const int failure = errno;
    // ENOTDIR means a parent in the path is not a folder, so the item cannot exist there either.
    if (failure == ENOENT || failure == ENOTDIR) {
        return {};
    }
    PLMErrorValue error = PLMFileHistoryError(
        PLMFileHistoryDestinationUncheckableError,
        QStringLiteral("Cannot %1 because the destination could not be checked.").arg(action), url);
    error.setUnderlyingError(PLMErrorValue::fromErrno(failure));
    return error;
}

// Checks every item before the first one is touched, so a problem with the last of ten leaves the
// other nine alone. It changes nothing itself. The state may still change afterwards, so the moves
// and copies that follow also refuse to replace anything.
PLMResult<void> PLMPreflightFileHistoryOperation(const PLMUndoableFileOperation &operation, bool undo)
{
    if (!operation.isComplete()) {
        return PLMFileHistoryError(PLMFileHistoryIncompleteRecordError,
                                   QStringLiteral("This file operation no longer has a complete undo record."));
    }
    const QString action = PLMFileHistoryActionText(operation, undo);
    const qsizetype count = operation.sourceURLs.size();
    switch (operation.kind) {
    case PLMFileOperationKind::Copy:
        for (qsizetype i = 0; i < count; ++i) {
            // Undoing a copy concerns the copies alone, so the sources may have changed or gone.
            // Redoing needs the unchanged source and a free destination.
            if (undo) {
                if (auto r = PLMFileHistoryRequireURL(operation.destinationURLs[i], operation.destinationIdentities[i],
                                                      action);
                    !r) {
                    return r;
                }
                continue;
            }
            if (auto r = PLMFileHistoryRequireURL(operation.sourceURLs[i], operation.sourceIdentities[i], action); !r) {
                return r;
            }
            if (auto r = PLMFileHistoryRequireURLAbsent(operation.destinationURLs[i], action); !r) {
                return r;
            }
        }
        return {};
    case PLMFileOperationKind::Move:
    case PLMFileOperationKind::Rename: {
        // Undo and redo of a move are the same check with the two sides exchanged.
        const QList<QUrl> &moving = undo ? operation.destinationURLs : operation.sourceURLs;
        const QStringList &identities = undo ? operation.destinationIdentities : operation.sourceIdentities;
        const QList<QUrl> &targets = undo ? operation.sourceURLs : operation.destinationURLs;
        // Places the record's own items are about to leave are not in the way.
        QSet<QString> leaving;
        // In a swap of a and b, both targets are occupied by the record's own items, and without
        // this set the batch would be refused. A single rename has no other item to make way for
        // it.
        if (operation.kind == PLMFileOperationKind::Rename && count > 1) {
            for (const QUrl &url : moving) {
                leaving.insert(standardPath(url));
            }
        }
        for (qsizetype i = 0; i < count; ++i) {
            // The item to be moved is verified even when the check of its target is skipped below.
            if (auto r = PLMFileHistoryRequireURL(moving[i], identities[i], action); !r) {
                return r;
            }
            if (leaving.contains(standardPath(targets[i]))) {
                continue;
            }
            if (auto r = PLMFileHistoryRequireURLAbsent(targets[i], action); !r) {
                return r;
            }
        }
        return {};
    }
    case PLMFileOperationKind::Trash:
        for (qsizetype i = 0; i < count; ++i) {
            // No target is checked for this kind: undo picks a free name when the place is taken,
            // and redo leaves the place to the Trash.
            const QUrl &url = undo ? operation.trashedURLs[i] : operation.sourceURLs[i];
            const QString &identity = undo ? operation.trashedIdentities[i] : operation.sourceIdentities[i];
            if (auto r = PLMFileHistoryRequireURL(url, identity, action); !r) {
                return r;
            }
        }
        return {};
    }
    return {};
}

namespace {

// Undoes the done steps, last first; the first failing one ends it.
PLMOptionalError rollBack(const std::vector<std::pair<QUrl, QUrl>> &moves)
{
    // Each pair holds where the item is now and where it came from. Going backwards frees the
    // places in the reverse of the order they were taken. After a failure the remaining items stay
    // where they are, and the caller reports the state as not restored.
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        if (PLMOptionalError failed = moveItem(it->first, it->second)) {
            return failed;
        }
    }
    return {};
}

PLMResult<void> failed(const PLMOptionalError &step, const PLMOptionalError &rollback)
{
    return PLMFileHistoryFailure(step, rollback);
}

// Reports the next item; true when the run is to stop before it.
bool stopBefore(const PLMFileHistoryRunHooks &hooks, qsizetype done, qsizetype total, const QUrl &next)
{
    // The cancel check comes before the report, so an item that will not be handled is not
    // announced.
    if (hooks.cancelled && hooks.cancelled()) {
        return true;
    }
    if (hooks.progress) {
        hooks.progress(done, total, next);
    }
    return false;
}

// Undo moves the copies to the Trash instead of deleting them, and redo copies the sources again.
// Either way, a failure or a cancel takes back the items already done.
PLMResult<void> performCopy(PLMUndoableFileOperation &operation, bool undo, const PLMFileHistoryRunHooks &hooks)
{
    const qsizetype count = operation.sourceURLs.size();
    if (undo) {
        std::vector<std::pair<QUrl, QUrl>> back; // trashed place → destination
        for (qsizetype i = 0; i < count; ++i) {
            if (stopBefore(hooks, i, count, operation.destinationURLs[i])) {
                // The cancellation is passed on unchanged if the rollback works; otherwise the
                // rollback error takes over.
                return failed(PLMCancellationError(), rollBack(back));
            }
            PLMResult<QUrl> trashed = trashURLForFileHistory(operation.destinationURLs[i]);
            if (!trashed) {
                return failed(trashed.error(), rollBack(back));
            }
            back.emplace_back(trashed.value(), operation.destinationURLs[i]);
        }
        return {};
    }
    QList<QByteArray> made;
    const auto removeMade = [&made] {
        PLMOptionalError rollback;
        // Deletes the copies made by this run, newest first, and stops at the first failure. The
        // sources still exist, so nothing needs to go through the Trash.
        for (auto it = made.rbegin(); it != made.rend() && !rollback; ++it) {
            rollback = PLMRemoveTree(*it).optionalError();
        }
        return rollback;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (stopBefore(hooks, i, count, operation.sourceURLs[i])) {
            return failed(PLMCancellationError(), removeMade());
        }
        const QByteArray destination = pathOf(operation.destinationURLs[i]);
        PLMResult<void> copied
            = PLMPutItemNoReplace(operation.sourceURLs[i], operation.destinationURLs[i], PLMCopyMoveOperation::Copy);
        if (!copied) {
            return failed(copied.error(), removeMade());
        }
        // Noted after the copy has succeeded. A destination that was refused because something
        // stands there is thus not removed by the rollback.
        made.append(destination);
        // The new copy is another file with its own inode, so a later undo would refuse it with
        // the old identity.
        operation.destinationIdentities[i] = PLMFileHistoryIdentityForURL(operation.destinationURLs[i]);
    }
    return {};
}

// Serves moves and renames in both directions by exchanging the two sides. Batches of two or more
// renames go through the rename engine, and the rest is moved one by one.
PLMResult<void> performMove(PLMUndoableFileOperation &operation, bool undo, const PLMFileHistoryRunHooks &hooks)
{
    const qsizetype count = operation.sourceURLs.size();
    QList<QUrl> &from = undo ? operation.destinationURLs : operation.sourceURLs;
    QList<QUrl> &to = undo ? operation.sourceURLs : operation.destinationURLs;
    // The identities of the side being reached are refreshed, because a move to another volume
    // gives the item a new one.
    QStringList &filled = undo ? operation.sourceIdentities : operation.destinationIdentities;
    if (operation.kind == PLMFileOperationKind::Rename && count > 1) {
        // One step: a batch rename goes back whole or not at all.
        if (stopBefore(hooks, 0, count, from.first())) {
            // Nothing has been moved yet, so there is nothing to roll back.
            return PLMCancellationError();
        }
        // The whole batch is one plan. Swapped names cannot be exchanged pair by pair with moves
        // that refuse to replace.
        QList<PLMBatchRenameItem> plan;
        for (qsizetype i = 0; i < count; ++i) {
            plan.append({from[i], to[i], true, QStringLiteral("Ready")});
        }
        PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(plan);
        if (!applied) {
            return applied;
        }
        // Read after the whole plan is applied, since until then a target may still hold another
        // item of the batch.
        for (qsizetype i = 0; i < count; ++i) {
            filled[i] = PLMFileHistoryIdentityForURL(to[i]);
        }
        return {};
    }
    std::vector<std::pair<QUrl, QUrl>> back;
    for (qsizetype i = 0; i < count; ++i) {
        if (stopBefore(hooks, i, count, from[i])) {
            return failed(PLMCancellationError(), rollBack(back));
        }
        if (PLMOptionalError step = moveItem(from[i], to[i])) {
            return failed(step, rollBack(back));
        }
        // Stored as new place and old place, the order in which rollBack() moves.
        back.emplace_back(to[i], from[i]);
        filled[i] = PLMFileHistoryIdentityForURL(to[i]);
    }
    return {};
}

// Undo brings the items back from the Trash and redo sends them there again. New places are
// collected apart and enter the record after the last item, so a rolled back run leaves the record
// as it was.
PLMResult<void> performTrash(PLMUndoableFileOperation &operation, bool undo, const PLMFileHistoryRunHooks &hooks)
{
    const qsizetype count = operation.sourceURLs.size();
    std::vector<std::pair<QUrl, QUrl>> back;
    if (undo) {
        QList<QUrl> restored;
        for (qsizetype i = 0; i < count; ++i) {
            if (stopBefore(hooks, i, count, operation.trashedURLs[i])) {
                return failed(PLMCancellationError(), rollBack(back));
            }
            // Chosen right before the move, so a name taken by an item restored earlier in this
            // run is seen as occupied.
            const QUrl place = availableRestoreURLForOriginalURL(operation.sourceURLs[i]);
            if (place.isEmpty()) {
                return failed({}, rollBack(back));
            }
            if (PLMOptionalError step = moveItem(operation.trashedURLs[i], place)) {
                return failed(step, rollBack(back));
            }
            back.emplace_back(place, operation.trashedURLs[i]);
            restored.append(place);
        }
        // The restore records are removed after every item is back. A rollback halfway returns
        // items to the Trash, where their records are still needed.
        for (qsizetype i = 0; i < count; ++i) {
            forgetTrashRecord(operation.trashedURLs[i]);
            // The item may have come back as "a (1).txt" because "a.txt" was taken; a later redo
            // must trash that file and not the other one.
            operation.sourceURLs[i] = restored[i];
            operation.sourceIdentities[i] = PLMFileHistoryIdentityForURL(restored[i]);
        }
        return {};
    }
    QList<QUrl> trashed;
    // Items trashed so far go back, and so do their restore records.
    const auto restore = [&back] {
        PLMOptionalError rollback = rollBack(back);
        // If the rollback stopped early, some items are still in the Trash and need their restore
        // records, so none is removed.
        if (!rollback) {
            for (const auto &[place, source] : back) {
                forgetTrashRecord(place);
            }
        }
        return rollback;
    };
    for (qsizetype i = 0; i < count; ++i) {
        if (stopBefore(hooks, i, count, operation.sourceURLs[i])) {
            return failed(PLMCancellationError(), restore());
        }
        PLMResult<QUrl> moved = trashURLForFileHistory(operation.sourceURLs[i]);
        if (!moved) {
            return failed(moved.error(), restore());
        }
        back.emplace_back(moved.value(), operation.sourceURLs[i]);
        trashed.append(moved.value());
    }
    // Redo can give the items other places in the Trash than before, so the old list is replaced
    // whole along with its identities.
    operation.trashedURLs = trashed;
    for (qsizetype i = 0; i < count; ++i) {
        operation.trashedIdentities[i] = PLMFileHistoryIdentityForURL(trashed[i]);
    }
    return {};
}

} // namespace

// Checks the record, then hands it to the function for its kind. The record is changed in place,
// so nothing else may use it during the run.
PLMResult<void> PLMPerformFileHistoryOperation(PLMUndoableFileOperation &operation, bool undo,
                                               const PLMFileHistoryRunHooks &hooks)
{
    if (PLMResult<void> checked = PLMPreflightFileHistoryOperation(operation, undo); !checked) {
        return checked;
    }
    switch (operation.kind) {
    case PLMFileOperationKind::Copy:
        return performCopy(operation, undo, hooks);
    case PLMFileOperationKind::Move:
    case PLMFileOperationKind::Rename:
        return performMove(operation, undo, hooks);
    case PLMFileOperationKind::Trash:
        return performTrash(operation, undo, hooks);
    }
    return {};
}

// Gives the parents of the places left, then of those reached, each folder once. Moving three
// files from /a to /b gives /a and /b. For a trash delete, the folder inside the Trash is
// included.
QList<QUrl> PLMFileHistoryChangedFolders(const PLMUndoableFileOperation &operation, bool undo)
{
    const bool trash = operation.kind == PLMFileOperationKind::Trash;
    const QList<QUrl> &from = trash ? (undo ? operation.trashedURLs : operation.sourceURLs)
                                    : (undo ? operation.destinationURLs : operation.sourceURLs);
    const QList<QUrl> &to = trash ? (undo ? operation.sourceURLs : operation.trashedURLs)
                                  : (undo ? operation.sourceURLs : operation.destinationURLs);
    QList<QUrl> folders;
    for (const QList<QUrl> *places : {&from, &to}) {
        for (const QUrl &url : *places) {
            const QUrl folder = PLMParentURL(url);
            if (!folder.isEmpty() && !folders.contains(folder)) {
                folders.append(folder);
            }
        }
    }
    return folders;
}

// Redoing a copy takes nothing away, so its list is empty. In the other cases these are the places
// the items started from in this direction.
QList<QUrl> PLMFileHistoryRemovedURLs(const PLMUndoableFileOperation &operation, bool undo)
{
    switch (operation.kind) {
    case PLMFileOperationKind::Copy:
        return undo ? operation.destinationURLs : QList<QUrl>();
    case PLMFileOperationKind::Move:
    case PLMFileOperationKind::Rename:
        return undo ? operation.destinationURLs : operation.sourceURLs;
    case PLMFileOperationKind::Trash:
        return undo ? operation.trashedURLs : operation.sourceURLs;
    }
    return {};
}

// Picks the first item on the side reached. Undoing a copy points to the original, since the copy
// is gone, and a redone trash delete has nothing to show.
QUrl PLMFileHistoryRevealURL(const PLMUndoableFileOperation &operation, bool undo)
{
    if (operation.kind == PLMFileOperationKind::Trash && !undo) {
        return {};
    }
    const QList<QUrl> &places = undo ? operation.sourceURLs : operation.destinationURLs;
    return places.isEmpty() ? QUrl() : places.first();
}

namespace {

// Returns the base itself if it is free, else the first free numbered name beside it. The name is
// not reserved: something else may take it before it is used.
QUrl chooseFreeURL(const QUrl &base, const QSet<QByteArray> &promised)
{
    if (base.isEmpty()) {
        return {};
    }
    const QByteArray path = pathOf(base);
    struct stat info;
    const auto taken = [&](const QByteArray &candidate) {
        // Names promised to other items count as taken although nothing exists there yet, so two
        // items of one operation do not get the same name.
        return promised.contains(candidate) || ::lstat(candidate.constData(), &info) == 0;
    };
    if (!taken(path)) {
        return PLMFileURLForPathBytes(path);
    }
    const qsizetype slash = path.lastIndexOf('/');
    // The slash stays with the folder, so the parts can simply be joined again.
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf('.');
    // The extension starts at the last dot: "photo.tar.gz" becomes "photo.tar (1).gz". ".profile"
    // and "notes." count as having none and become ".profile (1)" and "notes. (1)".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QByteArray stem = hasExtension ? name.left(dot) : name;
    const QByteArray extension = hasExtension ? name.mid(dot) : QByteArray();
    // Counts up without a limit, and a gap is used: with (1) and (3) taken, the result is (2).
    for (quint64 n = 1;; ++n) {
        const QByteArray candidate = folder + stem + " (" + QByteArray::number(n) + ')' + extension;
        if (!taken(candidate)) {
            return PLMFileURLForPathBytes(candidate);
        }
    }
}

// Guards the hook, because names are also chosen on worker threads.
std::mutex g_freeNameHookLock;
std::function<void(const QUrl &)> g_freeNameHook;

} // namespace

// An empty function removes the hook.
void PLMSetFreeNameChosenHookForTesting(std::function<void(const QUrl &chosen)> hook)
{
    const std::lock_guard guard(g_freeNameHookLock);
    g_freeNameHook = std::move(hook);
}

QUrl PLMUniqueURLForBaseURL(const QUrl &base)
{
    return PLMUniqueURLForBaseURL(base, {});
}

QUrl PLMUniqueURLForBaseURL(const QUrl &base, const QSet<QByteArray> &promised)
{
    const QUrl chosen = chooseFreeURL(base, promised);
    // The hook is copied under the lock and called after its release, so it may choose names or
    // replace itself without a deadlock.
    const std::function<void(const QUrl &)> hook = [] {
        const std::lock_guard guard(g_freeNameHookLock);
        return g_freeNameHook;
    }();
    // Runs between choosing the name and returning it, which lets a test occupy the place in that
    // gap.
    if (hook && !chosen.isEmpty()) {
        hook(chosen);
    }
    return chosen;
}
