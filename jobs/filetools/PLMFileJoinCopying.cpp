// SPDX-License-Identifier: GPL-3.0-or-later
// Joining and splitting: the two directions that write files.
#include "jobs/filetools/PLMFileJoinEngine.h"

#include "jobs/filetools/private/PLMFileJoinIO.h"
#include "jobs/filetools/private/PLMFileJoinMessages.h"
#include "jobs/rename/PLMFileToolNames.h"
#include "platform/PLMFileDescriptor.h"
#include "platform/PLMFileReplacing.h"
#include "platform/PLMLocalPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace {

// Joins the parts of a plan into one file and splits one file into parts. Both directions check
// arguments, existing names and free space first, then copy chunk by chunk into hidden temporaries
// in the destination folder. The temporaries get their final names only after the data has been
// flushed and the input looked at again. A Cleanup object collects the files as they appear and
// removes them on any early return, unless the work reached its commit. Cancellation is asked
// before each chunk.
PLMErrorValue cancelled(const char *message)
{
    return PLMErrorValue(QLatin1String(PLMFileJoinErrorDomain), PLMFileJoinCancelledError, QLatin1String(message));
}

// lstat() does not follow links, so a dangling symbolic link also counts as existing. A failure of
// any kind counts as absent; this is only an early check, and the rename that refuses to replace
// has the last word.
bool exists(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

// For messages only: bytes that are not valid UTF-8 are replaced, so the text may not lead back to
// the file.
QString textOf(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

// An output that could not be made, named as the user will see it (not by
// its hidden temporary): "You don't have permission to save the file ..."
// where the system gives a reason the file errors word, else `fallback`
// with the system's words.
PLMErrorValue creationError(int error, const QByteArray &shownPath, const QString &fallback)
{
    PLMErrorValue value = PLMErrorValue::fromFileErrno(error, textOf(shownPath), PLMFileAccess::Write);
    if (value.domain() == QLatin1String(PLMPOSIXErrorDomain)) {
        return PLMErrorValue::fromErrno(error, QStringLiteral("%1 (%2)").arg(fallback, PLMSystemErrorText(error)));
    }
    return value;
}

// Flushes and closes an output; the first error counts.
int finishOutput(PLMFileDescriptor &fd)
{
    // errno is taken before close() can change it. The descriptor is closed even when the flush
    // failed, and release() keeps its owner from closing it a second time.
    int error = ::fsync(fd.get()) != 0 ? errno : 0;
    if (::close(fd.release()) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Removes the listed files when the work they belong to fails.
class Cleanup
{
public:
    // Results of unlink are ignored, so names that were renamed away in the meantime may stay in
    // the list.
    ~Cleanup()
    {
        if (!m_committed) {
            for (const QByteArray &path : std::as_const(m_paths)) {
                ::unlink(path.constData());
            }
        }
    }
    void add(const QByteArray &path) { m_paths.append(path); }
    void commit() { m_committed = true; }

private:
    QList<QByteArray> m_paths;
    bool m_committed = false;
};

using Buffer = std::unique_ptr<char[]>;

// The bytes are left uninitialised; each operation allocates one buffer and reuses it for all its
// chunks.
Buffer chunkBuffer()
{
    return Buffer(new char[kPLMFileJoinChunkSize]);
}

} // namespace

PLMResult<void> PLMFileJoinEngine::joinPlan(const PLMFileJoinPlan &plan, const QUrl &output, const Progress &progress,
                                            const Cancellation &isCancelled)
{
    // The three lists are read with the same index below, so their lengths must agree before
    // anything else happens.
    if (!plan.valid || plan.partURLs.size() < 2 || plan.partSizes.size() != plan.partURLs.size()
        || plan.partModificationDates.size() != plan.partURLs.size()) {
        // The plan's own explanation is preferred to the general text; the error code is the same.
        return plan.validationMessage.isEmpty()
            ? PLMFileJoinErrorWithCode(PLMFileJoinIncompleteError)
            : PLMErrorValue(QLatin1String(PLMFileJoinErrorDomain), PLMFileJoinIncompleteError, plan.validationMessage);
    }
    if (!output.isLocalFile()) {
        return PLMFileJoinErrorWithCode(PLMFileJoinOutputNotLocalError);
    }
    const QByteArray outputPath = PLMCleanLocalPathBytes(output);
    const QByteArray folder = PLMLocalParentPathBytes(output);
    if (exists(outputPath)) {
        return PLMFileJoinErrorWithCode(PLMFileJoinOutputExistsError);
    }
    // When the free space cannot be determined the join goes ahead, and a full disk then shows up
    // as a write error.
    if (const std::optional<quint64> available = PLMFileJoinAvailableBytes(folder);
        available && *available < plan.totalBytes) {
        return PLMFileJoinErrorWithCode(PLMFileJoinNoSpaceError);
    }
    // Placed beside the output so that the final rename stays within one file system. The UUID
    // keeps two joins to the same output apart: for a.bin the name starts with .a.bin.plm-join-
    // and ends with .partial.
    const QByteArray temporary = folder + "/." + PLMLocalFileNameBytes(output) + ".plm-join-"
        + PLMFileJoinNewUUIDString().toLatin1() + ".partial";
    PLMFileDescriptor out(PLMFileJoinCreateTemporary(temporary));
    if (!out.isValid()) {
        return creationError(errno, outputPath, QStringLiteral("The temporary output file could not be created."));
    }
    Cleanup cleanup;
    // Registered only once creation has succeeded, so a file this call did not make is not
    // removed.
    cleanup.add(temporary);

    const Buffer buffer = chunkBuffer();
    bool useCopyRange = true;
    // Runs across all parts, while `offset` below starts again at 0 for each one.
    quint64 written = 0;
    for (qsizetype index = 0; index < plan.partURLs.size(); ++index) {
        const QUrl &part = plan.partURLs.at(index);
        const QByteArray path = PLMCleanLocalPathBytes(part);
        const QString name = PLMFileToolNameFromBytes(PLMLocalFileNameBytes(part));
        if (isCancelled && isCancelled()) {
            return cancelled("File joining cancelled.");
        }
        // Used before and after copying a part. Size and modification date must both equal what
        // the plan recorded, so an edit that keeps the length is still noticed through its date.
        const auto matchesPlan = [&](const PLMFileJoinSnapshot &now) {
            return now.ok() && now.regular && now.size == plan.partSizes.at(index)
                && now.modificationDate() == plan.partModificationDates.at(index);
        };
        if (!matchesPlan(PLMFileJoinSnapshotOf(path))) {
            return PLMFileJoinErrorWithCode(PLMFileJoinPartChangedBeforeError, name);
        }
        PLMFileDescriptor in(PLMFileJoinOpenRegularFile(path));
        if (!in.isValid()) {
            // EINVAL: no longer a regular file since the check.
            return errno == EINVAL ? PLMFileJoinErrorWithCode(PLMFileJoinPartChangedBeforeError, name)
                                   : PLMErrorValue::fromFileErrno(errno, textOf(path), PLMFileAccess::Read);
        }
        off_t offset = 0;
        for (;;) {
            if (isCancelled && isCancelled()) {
                return cancelled("File joining cancelled.");
            }
            const ssize_t moved
                = PLMFileJoinCopyChunk(in.get(), &offset, out.get(), kPLMFileJoinChunkSize, useCopyRange, buffer.get());
            if (moved < 0) {
                // The copy helper returns a failure as a negative errno: -28 becomes 28, which is
                // ENOSPC on Linux.
                return PLMErrorValue::fromFileErrno(int(-moved), textOf(temporary), PLMFileAccess::Write);
            }
            // Copying runs to the real end of the part instead of stopping at the planned size, so
            // a part that has grown is caught by the offset comparison below.
            if (moved == 0) {
                break;
            }
            written += quint64(moved);
            if (progress) {
                // The share is of the whole join: with parts of 100 and 300 bytes, the end of the
                // first part reports 0.25.
                progress(part, plan.totalBytes == 0 ? 1.0 : double(written) / double(plan.totalBytes));
            }
        }
        in.reset();
        // The path is examined afresh, which also notices a part replaced by another file. The
        // offset catches a short read: 90 bytes copied from a part planned at 100 fail here.
        if (!matchesPlan(PLMFileJoinSnapshotOf(path)) || quint64(offset) != plan.partSizes.at(index)) {
            return PLMFileJoinErrorWithCode(PLMFileJoinPartChangedDuringError, name);
        }
    }
    // The output holds every byte of every part, or it is not published.
    struct stat joined {
    };
    if (::fstat(out.get(), &joined) != 0 || quint64(joined.st_size) != plan.totalBytes) {
        return PLMErrorValue(QLatin1String(PLMFileJoinErrorDomain), PLMFileJoinFailedError,
                             QStringLiteral("The joined file holds %1 bytes, but its parts hold %2.")
                                 .arg(quint64(joined.st_size))
                                 .arg(plan.totalBytes));
    }
    // The flush has to come before the rename; otherwise a crash could leave the final name on a
    // file whose data never reached the disk.
    if (const int error = finishOutput(out)) {
        return PLMErrorValue::fromFileErrno(error, textOf(temporary), PLMFileAccess::Write);
    }
    // Refuses to replace an output that appeared since the check at the start; the temporary is
    // then removed by `cleanup`.
    if (PLMResult<void> published = PLMRenameNoReplace(temporary, outputPath); !published) {
        return published.error();
    }
    cleanup.commit();
    return {};
}

// All parts are complete as temporaries before the first is renamed, so a failure while copying
// leaves nothing under a final name. The returned URLs are in part order.
PLMResult<QList<QUrl>> PLMFileJoinEngine::splitFileAtURL(const QUrl &source, const QUrl &folder,
                                                         const QString &baseName, quint64 partSize, qint64 format,
                                                         const Progress &progress, const Cancellation &isCancelled)
{
    // A part size of 0 would divide by zero below.
    if (!source.isLocalFile() || !folder.isLocalFile() || partSize == 0) {
        return PLMFileJoinErrorWithCode(PLMFileSplitBadArgumentsError);
    }
    // The base name becomes part of a file name: a slash would lead into another folder, and a
    // zero character would cut the path short in system calls.
    if (baseName.isEmpty() || baseName == u"." || baseName == u".." || baseName.contains(u'/')
        || baseName.contains(QChar(0))) {
        return PLMFileJoinErrorWithCode(PLMFileSplitBadBaseNameError);
    }
    const QByteArray sourcePath = PLMCleanLocalPathBytes(source);
    const QByteArray folderPath = PLMCleanLocalPathBytes(folder);
    // Refused before anything is opened: a FIFO would block, a device such
    // as /dev/zero never end.
    const PLMFileJoinSnapshot before = PLMFileJoinSnapshotOf(sourcePath);
    if (!before.ok()) {
        return PLMErrorValue::fromFileErrno(before.error, textOf(sourcePath), PLMFileAccess::Read);
    }
    if (!before.regular) {
        return PLMFileJoinErrorWithCode(PLMFileSplitSourceNotRegularError);
    }
    const quint64 size = before.size;
    // Rounds up without adding to `size`, which could overflow. For 10 bytes in parts of 4 this is
    // 2 + 1 = 3; for 8 bytes it is 2 + 0 = 2.
    const quint64 partCount = size / partSize + (size % partSize != 0 ? 1 : 0);
    if (size == 0 || partCount < 2) {
        return PLMFileJoinErrorWithCode(PLMFileSplitTooFewPartsError);
    }
    const QStringList names = partNamesForSourceName(baseName, partCount, format);
    // A list of any other length means that the format cannot name this many parts. The loops
    // below rely on one name per part.
    if (quint64(names.size()) != partCount) {
        return PLMFileJoinErrorWithCode(PLMFileSplitFormatTooSmallError);
    }
    // The root folder already ends in a slash, so none is added there.
    const QByteArray prefix = folderPath.endsWith('/') ? folderPath : folderPath + '/';
    QList<QByteArray> finals;
    finals.reserve(names.size());
    for (const QString &name : names) {
        finals.append(prefix + PLMFileToolNameBytes(name));
        // All names are checked before any data is written, so a conflict with the last part costs
        // no copying.
        if (exists(finals.back())) {
            return PLMFileJoinErrorWithCode(PLMFileSplitPartExistsError, name);
        }
    }
    // The source stays in place, so the parts together need its full size again.
    if (const std::optional<quint64> available = PLMFileJoinAvailableBytes(folderPath);
        available && *available < size) {
        return PLMFileJoinErrorWithCode(PLMFileSplitNoSpaceError);
    }
    PLMFileDescriptor in(PLMFileJoinOpenRegularFile(sourcePath));
    if (!in.isValid()) {
        // EINVAL means that the path no longer names a regular file. An errno of 0 gives no reason
        // to report, so the general open error is used.
        return errno == EINVAL ? PLMFileJoinErrorWithCode(PLMFileSplitSourceNotRegularError)
            : errno != 0       ? PLMErrorValue::fromFileErrno(errno, textOf(sourcePath), PLMFileAccess::Read)
                               : PLMFileJoinErrorWithCode(PLMFileSplitOpenError);
    }

    // O_DIRECTORY makes the open fail when the path is not a folder, before any part is created.
    PLMFileDescriptor folderFd(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.isValid()) {
        return PLMErrorValue::fromFileErrno(errno, textOf(folderPath), PLMFileAccess::Write);
    }
    const QByteArray uuid = PLMFileJoinNewUUIDString().toLatin1();
    Cleanup cleanup;
    QList<QByteArray> temporaries;
    const Buffer buffer = chunkBuffer();
    bool useCopyRange = true;
    // Not reset between parts: each one continues in the source where the previous one stopped.
    off_t offset = 0;
    for (qsizetype index = 0; index < names.size(); ++index) {
        if (isCancelled && isCancelled()) {
            return cancelled("File splitting cancelled.");
        }
        const QByteArray temporary
            = prefix + '.' + PLMFileToolNameBytes(names.at(index)) + ".plm-split-" + uuid + ".partial";
        PLMFileDescriptor out(PLMFileJoinCreateTemporary(temporary));
        if (!out.isValid()) {
            return creationError(errno, finals.at(index),
                                 QStringLiteral("%1 could not be created.").arg(names.at(index)));
        }
        cleanup.add(temporary);
        temporaries.append(temporary);
        const QUrl finalURL = PLMFileURLFromBytes(finals.at(index));
        // The last part takes what is left: 10 bytes in parts of 4 give lengths 4, 4 and 2, from
        // offsets 0, 4 and 8.
        const quint64 length = std::min<quint64>(partSize, size - quint64(offset));
        for (quint64 done = 0; done < length;) {
            if (isCancelled && isCancelled()) {
                return cancelled("File splitting cancelled.");
            }
            // Never asks for more than this part still lacks, so no bytes of the next part end up
            // in it.
            const size_t want = size_t(std::min<quint64>(kPLMFileJoinChunkSize, length - done));
            const ssize_t moved = PLMFileJoinCopyChunk(in.get(), &offset, out.get(), want, useCopyRange, buffer.get());
            if (moved < 0) {
                return PLMErrorValue::fromFileErrno(int(-moved), textOf(temporary), PLMFileAccess::Write);
            }
            // Unlike in joining, the end of the input is an error here: the part is not full yet,
            // so the source has become shorter since it was measured.
            if (moved == 0) {
                return PLMFileJoinErrorWithCode(PLMFileSplitSourceEndedError);
            }
            done += quint64(moved);
            if (progress) {
                // Progress names the final file, not the temporary, and its fraction covers the
                // whole source because `offset` does.
                progress(finalURL, double(offset) / double(size));
            }
        }
        // Writeback starts now; the flush comes once every part is written.
        ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
        // Closed by hand so that an error is seen. Closing each part before the next also keeps
        // the number of open descriptors constant, however many parts there are.
        if (::close(out.release()) != 0) {
            return PLMErrorValue::fromFileErrno(errno, textOf(temporary), PLMFileAccess::Write);
        }
    }
    in.reset();
    // One flush of the file system for all parts, as `sync -f` does: an
    // fsync per part waits for one journal commit each, which made a split
    // into a thousand small parts take twice as long. The folder was opened
    // before the first write, so syncfs reports any writeback error since.
    if (::syncfs(folderFd.get()) != 0) {
        return PLMErrorValue::fromFileErrno(errno, textOf(folderPath), PLMFileAccess::Write);
    }
    const PLMFileJoinSnapshot after = PLMFileJoinSnapshotOf(sourcePath);
    // Compares with the snapshot taken before copying, so parts mixed from two states of the
    // source are not published. A source that can no longer be examined, for example one deleted
    // meanwhile, does not fail the split.
    if (after.ok() && !after.sameContentStamp(before)) {
        return PLMFileJoinErrorWithCode(PLMFileSplitSourceChangedError);
    }
    for (qsizetype index = 0; index < finals.size(); ++index) {
        // The parts are renamed one at a time, so others may briefly see only some of them.
        if (PLMResult<void> published = PLMRenameNoReplace(temporaries.at(index), finals.at(index)); !published) {
            return published.error();
        }
        // Added only after its rename succeeded. If the third rename fails, the first two finals
        // and the remaining temporaries are removed, but not the foreign file that blocked the
        // third name.
        cleanup.add(finals.at(index));
    }
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second gives each
    // part the source's modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {before.modifiedSeconds, long(before.modifiedNanoseconds)}};
    QList<QUrl> urls;
    for (const QByteArray &path : std::as_const(finals)) {
        (void)::utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW);
        urls.append(PLMFileURLFromBytes(path));
    }
    // Nothing after this can fail. Until here, a return would have removed the published parts as
    // well.
    cleanup.commit();
    return urls;
}
