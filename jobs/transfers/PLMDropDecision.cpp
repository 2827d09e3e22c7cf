// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMDropDecision.h"

#include "jobs/transfers/PLMCopyMoveDispatch.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <algorithm>

namespace {

// Chooses what happens to items dropped on a pane, from their URL schemes and the target's kind.
// PLMDecideDrop checks for an empty drop, then the target's flags, then remote items, then device
// items and archive entries. What remains is passed to PLMDecideLocalDrop, which translates the
// answer of PLMLocalSourcesRouteForTarget into a drop route, so drops and the copy command agree
// on which folders take local files.
PLMDropRouting refused(qint64 code, const QString &message)
{
    return {PLMDropRoute::Refused, code, message};
}

bool isLocalFolder(const QUrl &url)
{
    return url.isLocalFile();
}

} // namespace

PLMDropRouting PLMDecideLocalDrop(const QUrl &folder)
{
    switch (PLMLocalSourcesRouteForTarget(folder)) {
    case PLMLocalSourcesRoute::ConnectionUpload:
        return {PLMDropRoute::ConnectionUpload, 0, {}};
    case PLMLocalSourcesRoute::ArchiveAdd:
        return {PLMDropRoute::ArchiveAdd, 0, {}};
    case PLMLocalSourcesRoute::DeviceUpload:
        return {PLMDropRoute::DeviceUpload, 0, {}};
    case PLMLocalSourcesRoute::LocalEngine:
        return {PLMDropRoute::Local, 0, {}};
    case PLMLocalSourcesRoute::NotWritable:
        break;
    }
    return refused(1841, QStringLiteral("This pane cannot accept dropped files."));
}

PLMDropRouting PLMDecideDrop(const QList<QUrl> &urls, const PLMDropRouteTarget &target, PLMCopyMoveOperation operation)
{
    if (urls.isEmpty()) {
        return {};
    }
    const bool move = operation == PLMCopyMoveOperation::Move;
    const QString action = PLMTransferActionWord(operation);
    // Trash is tested first, so a target with both flags set gives 1842, not 1840.
    if (target.isTrash) {
        return refused(
            1842, QStringLiteral("%1 cannot use Trash as a target. Use Delete to move items to Trash.").arg(action));
    }
    if (target.isFlattened) {
        return refused(
            1840,
            QStringLiteral("%1 needs a normal target folder. Turn off Flatten File Hierarchy in this pane first.")
                .arg(action));
    }
    const QUrl &folder = target.url;
    // One remote item decides for the whole list, even with local files beside it.
    if (PLMURLsContainConnectionURL(urls)) {
        if (isLocalFolder(folder)) {
            return {PLMDropRoute::ConnectionDownload, 0, {}};
        }
        // The hosts are not compared, so a drop within one connection takes this route as well.
        if (PLMIsConnectionURL(folder)) {
            return {PLMDropRoute::RemoteToRemote, 0, {}};
        }
        if (move) {
            return refused(1842,
                           QStringLiteral("Dragging remote items can move to normal folders or remote connections."));
        }
        return {PLMDropRoute::StageRemoteThenLocal, 0, {}};
    }
    // Must come before the move refusal below, or device items could not be moved into a local
    // folder. A mix of device items and archive entries also leaves here.
    if (PLMURLsContainDeviceURL(urls) && isLocalFolder(folder)) {
        return {PLMDropRoute::DeviceDownload, 0, {}};
    }
    if (PLMURLsContainArchiveEntryURL(urls) || PLMURLsContainDeviceURL(urls)) {
        if (move) {
            return refused(1842,
                           QStringLiteral("Dragging remote, archive, or device items supports copy. Use the "
                                          "Move command after verifying the copy if needed."));
        }
        // Extraction needs a list of nothing but archive entries. Two entries and one local file
        // dropped on a local folder are staged instead.
        const bool allEntries = std::all_of(urls.begin(), urls.end(), PLMIsArchiveEntryURL);
        if (allEntries && isLocalFolder(folder)) {
            return {PLMDropRoute::ArchiveExtract, 0, {}};
        }
        return {PLMDropRoute::StageVirtualThenLocal, 0, {}};
    }
    return PLMDecideLocalDrop(folder);
}
