// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMClipboardPaste.h"

#include "core/PLMErrors.h"
#include "jobs/history/PLMFileOperationRecord.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMPathStatus.h"
#include "transfer/PLMLocalTransferChecks.h"

#include <QFile>

#include <cerrno>

namespace {

bool isFolder(const QUrl &url)
{
    return PLMPathIsFolder(PLMCleanLocalPathBytes(url), PLMLinks::DoNotFollow);
}

} // namespace

PLMResult<void> PLMPutItemNoReplace(const QUrl &source, const QUrl &destination, PLMCopyMoveOperation operation)
{
    const QByteArray from = PLMCleanLocalPathBytes(source);
    const QByteArray to = PLMCleanLocalPathBytes(destination);
    return operation == PLMCopyMoveOperation::Move ? PLMMoveItemNoReplace(from, to) : PLMCopyItemNoReplace(from, to);
}

PLMOptionalError PLMClipboardPasteRefusal(const QList<QUrl> &sources, const QUrl &folder)
{
    const QByteArray target = PLMPreflightResolvedPath(folder);
    for (const QUrl &source : sources) {
        if (!source.isLocalFile() || !isFolder(source)) {
            continue;
        }
        if (PLMPathIsEqualOrDescendant(target, PLMPreflightResolvedPath(source))) {
            const QString name = QFile::decodeName(PLMLocalFileNameBytes(source));
            return PLMError(PLMTransferIntoItselfError,
                            QStringLiteral("\"%1\" cannot be pasted into itself or one of its subfolders. "
                                           "Choose a folder outside \"%1\".")
                                .arg(name));
        }
    }
    return std::nullopt;
}

PLMClipboardPasteResult PLMPasteItemsIntoFolder(const QList<QUrl> &sources, const QUrl &folder,
                                                PLMCopyMoveOperation operation)
{
    PLMClipboardPasteResult result;
    const bool cut = operation == PLMCopyMoveOperation::Move;
    for (const QUrl &source : sources) {
        if (!source.isLocalFile()) {
            continue;
        }
        if (cut && PLMPreflightURLsReferToSameItem(PLMParentURL(source), folder)) {
            continue;
        }
        const QUrl base = PLMChildFileURL(folder, PLMLocalFileNameBytes(source));
        for (int attempt = 1;; ++attempt) {
            const QUrl destination = PLMUniqueURLForBaseURL(base);
            if (result.first.isEmpty()) {
                result.first = destination;
            }
            const PLMResult<void> done = PLMPutItemNoReplace(source, destination, operation);
            if (done) {
                result.sources.append(source);
                result.destinations.append(destination);
                break;
            }
            // Taken since the name was chosen: the next free one. Taken
            // again and again means something keeps making them: stop
            // rather than spin.
            if (PLMPOSIXCodeOfError(done.error()) != EEXIST || attempt == kPLMFreeNameAttempts) {
                result.error = done.error();
                return result;
            }
        }
    }
    return result;
}
