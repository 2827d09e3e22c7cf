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
#include <QSet>

namespace {

// Covers the disk side of pasting into a local folder: refusing a paste into itself, choosing free
// names and placing a single item. The refusal and the plan only read the disk, while
// PLMPutItemNoReplace writes. A name in a plan was free when the plan was made and is not reserved
// on disk. Symbolic links are not followed here, so a link to a folder does not count as a folder.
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
        // Both paths are resolved, so a link on the way to the target cannot hide that it lies
        // inside a source. Pasting /a into /a or /a/b is refused; /ab is not below /a. The first
        // such source ends the check.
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

PLMLocalPastePlan PLMPlanLocalPaste(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation)
{
    PLMLocalPastePlan plan;
    // Destinations already given out do not exist on disk yet. Without this set, x/a.txt and
    // y/a.txt pasted together would both be given a.txt.
    QSet<QByteArray> promised;
    for (const QUrl &source : sources) {
        if (!source.isLocalFile()) {
            continue;
        }
        // Moving an item to where it already is would merely rename it. A copy into its own folder
        // goes on and gets a free name beside the original.
        if (operation == PLMCopyMoveOperation::Move && PLMPreflightURLsReferToSameItem(PLMParentURL(source), folder)) {
            continue;
        }
        const QUrl destination
            = PLMUniqueURLForBaseURL(PLMChildFileURL(folder, PLMLocalFileNameBytes(source)), promised);
        promised.insert(PLMCleanLocalPathBytes(destination));
        // Both lists grow together, so the same index pairs a source with its destination even
        // after others were left out.
        plan.sources.append(source);
        plan.destinations.append(destination);
    }
    return plan;
}
