// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewLoading.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "viewers/PLMSidePreviewControls.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One statx, following links.
std::optional<PLMPreviewFileFacts> statFile(const QByteArray &path, int *errorNumber)
{
    struct statx facts = {};
    // Without AT_SYMLINK_NOFOLLOW a link reports the facts of its target, and a broken link fails.
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &facts)
        != 0) {
        // errno is taken at once, before another call can overwrite it. Callers that do not need
        // the reason pass null.
        if (errorNumber) {
            *errorNumber = errno;
        }
        return std::nullopt;
    }
    PLMPreviewFileFacts result;
    result.directory = S_ISDIR(facts.stx_mode);
    result.regular = S_ISREG(facts.stx_mode);
    result.size = facts.stx_size;
    // The mask tells which fields the file system really filled in; without a time modifiedSeconds
    // keeps its default.
    if (facts.stx_mask & STATX_MTIME) {
        result.modifiedSeconds = facts.stx_mtime.tv_sec;
    }
    return result;
}

// The first page of a regular file.
void readFirstPage(PLMSidePreviewFirstRead &read, const QByteArray &path, const PLMPreviewFileFacts &facts,
                   const QFont &font)
{
    // Reads a whole text page before it is known whether the file is text; a hex page uses just
    // the start of it.
    PLMPreviewRead bytes = PLMPreviewReadFile(path, 0, kPLMPreviewTextPageSize);
    read.opened = bytes.opened;
    read.error = bytes.error;
    // The size seen by the read is newer than the one from stat, which serves only when the file
    // did not open.
    read.fileSize = bytes.opened ? bytes.fileSize : facts.size;
    // The path may have been replaced since the stat, so the type of the opened file counts.
    read.notRegular = bytes.opened && !bytes.regular;
    read.bytesRead = quint64(bytes.bytes.size());
    if (!bytes.opened || !bytes.regular || bytes.error) {
        return;
    }
    // /proc files report 0 bytes: the read decides whether it was cut.
    const bool cut = read.bytesRead == kPLMPreviewTextPageSize && read.fileSize != read.bytesRead;
    read.decision = PLMFixedPreviewDecide(bytes.bytes, cut);
    const PLMPreviewMode mode = read.decision.text ? PLMPreviewMode::Text : PLMPreviewMode::Hex;
    // A view, not a copy: `bytes` has to live until the page is rendered.
    const QByteArrayView shown = read.decision.text
        ? QByteArrayView(bytes.bytes)
        : QByteArrayView(bytes.bytes).first(qsizetype(std::min(read.bytesRead, kPLMPreviewHexPageSize)));
    read.page = PLMPreviewRenderPage(shown, mode, !read.decision.text, read.decision.encoding, 0, cut, read.url);
    if (mode == PLMPreviewMode::Text) {
        read.page.bytes = bytes.bytes;
    }
    // Laid out here on the worker, which spares the main thread that work.
    PLMPreviewLayOutPage(read.page, font);
    // Narrowed to what the page shows, and only now, because `cut` above needs the full count.
    read.bytesRead = quint64(shown.size());
}

} // namespace

// Each path ends in one call of `accept`, failures included. The generation goes back untouched,
// so the receiver can recognise an outdated answer.
void PLMSidePreviewReadFirst(const QUrl &url, quint64 generation, const QFont &font,
                             std::function<void(const PLMSidePreviewFirstRead &)> accept)
{
    PLMPreviewWorkQueue(PLMQualityOfService::UserInitiated)
        ->async([url, path = PLMCleanLocalPathBytes(url), generation, font, accept = std::move(accept)]() mutable {
            PLMSidePreviewFirstRead read;
            read.url = url;
            read.generation = generation;
            int errorNumber = 0;
            const std::optional<PLMPreviewFileFacts> facts = statFile(path, &errorNumber);
            // The kind and the details are filled in even when stat failed, so an error still
            // comes with a description.
            read.kind = PLMPreviewKindForFile(QString::fromLocal8Bit(path), facts && facts->directory);
            read.details = PLMPreviewDetails(url, facts.value_or(PLMPreviewFileFacts{}), read.kind.mimeName);
            // The order counts: media that is not a regular file is stopped before the native
            // branch could pass it on, and only what is left at the end is read.
            if (!facts) {
                read.error = PLMErrorValue::fromFileErrno(errorNumber, url.toLocalFile(), PLMFileAccess::Read);
            } else if (read.kind.media && !facts->regular) {
                read.notRegular = true; // a FIFO or a device never reaches a player
            } else if (facts->directory || read.kind.native) {
                read.native = true;
            } else if (!facts->regular) {
                read.notRegular = true;
            } else {
                readFirstPage(read, path, *facts, font);
            }
            PLMDispatch::async([accept = std::move(accept), read = std::move(read)]() mutable { accept(read); });
        });
}

void PLMSidePreviewCountTotals(const QList<QUrl> &urls,
                               std::function<void(quint64 files, quint64 folders, quint64 bytes)> show)
{
    QList<QByteArray> paths;
    for (const QUrl &url : urls) {
        // A remote item keeps an empty entry instead of being dropped, so that it is still
        // counted.
        paths.append(url.isLocalFile() ? PLMCleanLocalPathBytes(url) : QByteArray());
    }
    PLMPreviewWorkQueue(PLMQualityOfService::Utility)->async([paths, show = std::move(show)]() mutable {
        quint64 files = 0;
        quint64 folders = 0;
        quint64 bytes = 0;
        for (const QByteArray &path : paths) {
            const std::optional<PLMPreviewFileFacts> facts = path.isEmpty() ? std::nullopt : statFile(path, nullptr);
            // Folders are not entered and add no bytes; an item whose stat fails counts as a file
            // of 0 bytes. Two files of 100 and 200 bytes, a folder and a remote item give 3 files,
            // 1 folder and 300 bytes.
            if (facts && facts->directory) {
                ++folders;
            } else {
                ++files;
                bytes += facts ? facts->size : 0;
            }
        }
        PLMDispatch::async([show = std::move(show), files, folders, bytes]() mutable { show(files, folders, bytes); });
    });
}
