// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/remote/PLMRemoteTransferBatch.h"

#include "core/PLMErrors.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTreeWalk.h"

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace {

// Works out what a remote transfer shows and reads local items ahead of an upload. The text and
// progress functions depend only on the batch, counts and clock passed in, while the per-file
// record remembers its last byte counts so that sparse reports still give a fraction and a final
// size. The scan takes each URL with lstat, descends into real folders and fills a tree together
// with its totals.
QString plural(quint64 count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Opening a FIFO can wait for a writer and a device may never end, which is why these are kept
// apart. Symbolic links are not among them.
bool isSpecialMode(mode_t mode)
{
    return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

// Reads the folder at `path` into `node`, links not followed.
void scanFolder(const QByteArray &path, PLMLocalUploadNode &node, PLMLocalUploadScan &scan)
{
    // The folders being read, innermost last; each joins its parent's
    // children when it is left.
    std::vector<PLMLocalUploadNode> open;
    // The starting folder stays at the bottom for the whole walk, so there is a parent to append
    // to at each step.
    open.push_back(std::move(node));
    const auto visit = [&open, &scan](const PLMTreeEntry &entry) {
        // An entry whose status could not be read is left out of both the tree and the counts.
        if (!entry.hasStatus) {
            return PLMTreeStep::Next;
        }
        // Folders count as items too. The starting folder was already counted by the caller.
        ++scan.items;
        PLMLocalUploadNode child;
        child.name = entry.name;
        if (entry.isFolder()) {
            child.kind = PLMLocalUploadNode::Kind::Folder;
            // The URL is built from the parent while that is still the innermost folder, so this
            // has to come before the push.
            child.url = PLMChildFileURL(open.back().url, entry.name, PLMLocalURLKind::Folder);
            open.push_back(std::move(child));
            return PLMTreeStep::Enter;
        }
        child.url = PLMChildFileURL(open.back().url, entry.name);
        if (isSpecialMode(entry.mode)) {
            child.kind = PLMLocalUploadNode::Kind::Special;
            ++scan.special;
        } else {
            // Links count as files but bring no bytes, since lstat would give the length of the
            // link's target text.
            child.size = S_ISREG(entry.mode) ? entry.size : 0;
            ++scan.files;
            scan.bytes += child.size;
        }
        open.back().children.append(std::move(child));
        return PLMTreeStep::Next;
    };
    // Closes the folder that visit pushed: with b inside a, b is moved out, popped and appended to
    // a. The walk must not call this for the starting folder, because popping the last entry would
    // leave no parent.
    const auto leave = [&open](const PLMTreeEntry &) {
        PLMLocalUploadNode done = std::move(open.back());
        open.pop_back();
        open.back().children.append(std::move(done));
    };
    PLMWalkTree(path, {PLMTreeStatus::All, false}, visit, leave);
    // The node was moved from at the start and becomes usable again only here, with its children
    // filled in.
    node = std::move(open.front());
}

} // namespace

QString PLMRemoteTransferTypeForOperationName(const QString &verb)
{
    if (verb.startsWith(QLatin1String("Moving"))) {
        return QStringLiteral("Move");
    }
    if (verb.startsWith(QLatin1String("Copying"))) {
        return QStringLiteral("Copy");
    }
    if (verb.startsWith(QLatin1String("Creating"))) {
        return QStringLiteral("Create");
    }
    return QStringLiteral("Upload");
}

// "Uploading" needs its own test here because the fallback is "Copy"; for operation names the
// fallback itself is "Upload".
QString PLMSingleUploadTypeForTitle(const QString &title)
{
    if (title.startsWith(QLatin1String("Moving"))) {
        return QStringLiteral("Move");
    }
    if (title.startsWith(QLatin1String("Uploading"))) {
        return QStringLiteral("Upload");
    }
    if (title.startsWith(QLatin1String("Creating"))) {
        return QStringLiteral("Create");
    }
    return QStringLiteral("Copy");
}

QString PLMRemoteTransferTitle(const QList<QUrl> &urls, const QString &verb, quint64 totalFiles, bool discovered)
{
    const QString shownVerb = verb.isEmpty() ? QStringLiteral("Uploading") : verb;
    QString name = urls.isEmpty() ? QString() : urls.first().fileName();
    if (name.isEmpty() && !urls.isEmpty()) {
        // A folder URL ends in "/": its name is the last non-empty component.
        name = urls.first().path().section(u'/', -1, -1, QString::SectionSkipEmpty);
    }
    // A URL whose path is just "/" has no component to show.
    if (name.isEmpty()) {
        name = QStringLiteral("item");
    }
    const QString files = QStringLiteral("total %1 file%2").arg(totalFiles).arg(plural(totalFiles));
    // Until discovery is done the file total is not final and is left out: "Copying 3 items"
    // first, "Copying 3 items (total 12 files)" later.
    if (!discovered) {
        return urls.size() == 1
            ? QStringLiteral("%1 %2").arg(shownVerb, name)
            : QStringLiteral("%1 %2 item%3").arg(shownVerb).arg(urls.size()).arg(plural(urls.size()));
    }
    return urls.size() == 1 ? QStringLiteral("%1 %2 (%3)").arg(shownVerb, name, files)
                            : QStringLiteral("%1 %2 items (%3)").arg(shownVerb).arg(urls.size()).arg(files);
}

QString PLMRemoteTransferItemLine(const PLMRemoteTransferBatch &batch, bool active)
{
    if (!batch.discoveryComplete) {
        return QStringLiteral("Selected: %1 item%2").arg(batch.topLevelItems).arg(plural(batch.topLevelItems));
    }
    if (batch.totalFiles > 0) {
        // The running file counts as the current one, so 2 finished of 5 shows 3. The cap keeps
        // the last file from showing 6 of 5.
        const quint64 shown = std::min(batch.completedFiles + (active && batch.activeFile ? 1 : 0), batch.totalFiles);
        return QStringLiteral("Files: %1 of %2").arg(shown).arg(batch.totalFiles);
    }
    // Reached when discovery found no files, as with a selection of empty folders.
    if (batch.totalItems > 0) {
        const quint64 shown = std::min(batch.completedItems + (active ? 1 : 0), batch.totalItems);
        return QStringLiteral("Items: %1 of %2").arg(shown).arg(batch.totalItems);
    }
    return {};
}

PLMRemoteTransferProgress PLMComputeRemoteTransferProgress(const PLMRemoteTransferBatch &batch,
                                                           quint64 currentCompletedBytes, quint64 currentTotalBytes,
                                                           double fileProgress, bool active, const QDateTime &now)
{
    PLMRemoteTransferProgress result;
    // Without a batch total the current file's total stands in, and the bytes shown are capped at
    // whichever is used.
    result.byteTotal = batch.totalBytes != 0 ? batch.totalBytes : currentTotalBytes;
    const quint64 done = batch.completedBytes + currentCompletedBytes;
    result.bytesShown = result.byteTotal != 0 ? std::min(done, result.byteTotal) : done;
    double progress = 0;
    if (result.byteTotal != 0) {
        // With 400 bytes finished, 100 of the current file and 1000 in total, this gives 0.5.
        progress = double(result.bytesShown) / double(result.byteTotal);
    } else if (batch.totalItems != 0) {
        double current = 0;
        if (!active) {
            current = 0;
        } else if (fileProgress > 0) {
            // Without byte totals each item weighs the same: 1 finished of 4 and a file at 0.5
            // give 1.5 / 4, or 0.375.
            current = std::min(fileProgress, 1.0);
        } else {
            const double seconds = batch.startedAt.isValid() ? double(batch.startedAt.msecsTo(now)) / 1000.0 : 0;
            // Time runs from the batch's start, not the file's: 6 seconds give 0.13, and the cap
            // of 0.30 is reached after 16.2 seconds. A clock set back gives 0.03.
            current = std::clamp(seconds / 60.0, 0.0, 0.27) + 0.03;
        }
        progress = (double(batch.completedItems) + current) / double(batch.totalItems);
    }
    result.progress = std::clamp(progress, 0.0, 1.0);
    return result;
}

double PLMRemoteFileProgress::report(double fraction, qint64 completedBytes, qint64 totalBytes)
{
    lastBytes = quint64(std::max<qint64>(completedBytes, 0));
    // A report without a total keeps the one learned earlier, so a later byte count can still be
    // turned into a fraction.
    if (totalBytes >= 1) {
        lastTotal = quint64(totalBytes);
    }
    if (fraction >= 0) {
        return std::min(fraction, 1.0);
    }
    // A negative fraction means none was given, so it is derived: 50 of 200 bytes give 0.25. With
    // no byte count or no total, the small fixed value below is returned.
    if (lastBytes != 0 && lastTotal != 0) {
        return std::min(double(lastBytes) / double(lastTotal), 1.0);
    }
    return 0.03;
}

quint64 PLMRemoteFileProgress::finishedBytes(quint64 fallbackSize) const
{
    // The total is preferred because the last report may come before the end: 90 of 100 still adds
    // 100. The fallback is used only when neither number was ever reported.
    if (lastTotal != 0) {
        return lastTotal;
    }
    return lastBytes != 0 ? lastBytes : fallbackSize;
}

PLMErrorValue PLMRemoteTransferCancelledError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, QStringLiteral("Transfer cancelled."));
}

bool PLMURLIsRealDirectory(const QUrl &url)
{
    struct stat info;
    return url.isLocalFile() && ::lstat(PLMCleanLocalPathBytes(url).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

quint64 PLMTransferFileSizeForURL(const QUrl &url)
{
    struct stat info;
    if (!url.isLocalFile() || ::lstat(PLMCleanLocalPathBytes(url).constData(), &info) != 0) {
        return 0;
    }
    // For a symbolic link this is the length of its target text, unlike the upload scan, which
    // counts links as 0 bytes.
    return quint64(std::max<off_t>(info.st_size, 0));
}

PLMLocalUploadScan PLMScanLocalUploadItems(const QList<QUrl> &urls)
{
    PLMLocalUploadScan scan;
    for (const QUrl &url : urls) {
        // Empty URLs get no root and are not counted, so there can be fewer roots than URLs.
        if (url.isEmpty()) {
            continue;
        }
        ++scan.items;
        PLMLocalUploadNode node;
        node.url = url;
        node.name = PLMLocalFileNameBytes(url);
        const QByteArray path = PLMCleanLocalPathBytes(url);
        struct stat info;
        if (::lstat(path.constData(), &info) != 0) {
            // Its upload reports why it cannot be read.
            ++scan.files;
        } else if (S_ISDIR(info.st_mode)) {
            // The kind, URL and name must be set before the scan, which moves the node away,
            // builds child URLs from it and moves it back.
            node.kind = PLMLocalUploadNode::Kind::Folder;
            scanFolder(path, node, scan);
        } else if (isSpecialMode(info.st_mode)) {
            node.kind = PLMLocalUploadNode::Kind::Special;
            ++scan.special;
        } else {
            // Same rule as inside folders: only regular files add bytes.
            node.size = S_ISREG(info.st_mode) ? quint64(info.st_size) : 0;
            ++scan.files;
            scan.bytes += node.size;
        }
        scan.roots.append(std::move(node));
    }
    return scan;
}
