// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMCopyMoveDispatch.h"

#include "jobs/transfers/PLMLocationKinds.h"

#include <algorithm>

namespace {

// Chooses the path of a copy or move from URL schemes and the target's flags alone, without
// touching any file or keeping state. PLMDecideCopyMove runs its checks in a fixed order and
// returns at the first match, so the later branches depend on what the earlier ones ruled out. Its
// last answer is Local, the case for which PLMLocalSourcesRouteForTarget tells where local files
// go by the target's kind. The paste check is built on that same function.
bool isLocalFolder(const QUrl &url)
{
    return url.isLocalFile();
}

PLMTransferDecision refused(qint64 code, const QString &message)
{
    return {PLMTransferRoute::Refused, code, message};
}

PLMTransferDecision route(PLMTransferRoute route)
{
    return {route, 0, {}};
}

} // namespace

QString PLMTransferActionWord(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move ? QStringLiteral("Move") : QStringLiteral("Copy");
}

PLMTransferDecision PLMTargetRefusal(const PLMTransferTarget &target, const QString &action)
{
    const QString name = action.isEmpty() ? QStringLiteral("This operation") : action;
    if (target.isTrash) {
        return refused(1842,
                       QStringLiteral("%1 cannot use Trash as a target. Use Delete to move items to Trash.").arg(name));
    }
    if (target.isApplications) {
        return refused(1841,
                       QStringLiteral("%1 needs a normal target folder. Applications is an app catalog.").arg(name));
    }
    if (target.isFlattened) {
        return refused(
            1840,
            QStringLiteral("%1 needs a normal target folder. Turn off Flatten File Hierarchy in the target pane first.")
                .arg(name));
    }
    // None here means the target passed, while from PLMDecideCopyMove it means there was nothing
    // to do, so callers have to test for Refused.
    return route(PLMTransferRoute::None);
}

PLMTransferDecision PLMDecideCopyMove(PLMCopyMoveOperation operation, const QList<QUrl> &sources,
                                      bool sourceIsApplications, const PLMTransferTarget &target)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    // Tested before the empty list, so an Applications source is rejected even with no sources
    // given.
    if (sourceIsApplications) {
        return route(PLMTransferRoute::RejectApplicationsSource);
    }
    // Leaving here keeps an empty list from raising a target error: no sources over Trash gives
    // None, not 1842. The call to sources.first() further down also relies on it.
    if (sources.isEmpty()) {
        return route(PLMTransferRoute::None);
    }
    if (PLMTransferDecision refusal = PLMTargetRefusal(target, PLMTransferActionWord(operation));
        refusal.route == PLMTransferRoute::Refused) {
        return refusal;
    }
    const QUrl &folder = target.url;
    // One device item is enough: a list of device and remote items is treated as device items.
    if (PLMURLsContainDeviceURL(sources)) {
        if (isLocalFolder(folder)) {
            return route(PLMTransferRoute::DeviceDownload);
        }
        if (move) {
            return refused(1805,
                           QStringLiteral("Moving device items is currently supported to normal folders. Use "
                                          "Copy for archives or remote targets, then delete after verifying."));
        }
        // Only copies get here, for a target that is not local, which may itself be a device
        // folder.
        return route(PLMTransferRoute::StageDeviceThenLocal);
    }
    // No source is a device item from here on. A copy to a device folder is staged whatever its
    // sources are; a move is staged only without archive entries and remote items.
    if (PLMIsDeviceURL(folder)
        && (!move || (!PLMURLsContainArchiveEntryURL(sources) && !PLMURLsContainConnectionURL(sources)))) {
        return route(PLMTransferRoute::StageVirtualThenLocal);
    }
    if (PLMURLsContainConnectionURL(sources)) {
        if (isLocalFolder(folder)) {
            return route(PLMTransferRoute::ConnectionDownload);
        }
        // Within one connection the server moves the items itself.
        if (move && PLMIsConnectionURL(folder)
            && std::all_of(sources.begin(), sources.end(), [&folder](const QUrl &url) {
                   // The hosts are compared without regard to case. One source on another host, or
                   // one local file in the list, makes the move end in refusal 1722.
                   return PLMIsConnectionURL(url) && url.host().compare(folder.host(), Qt::CaseInsensitive) == 0;
               })) {
            return route(PLMTransferRoute::ConnectionNativeMove);
        }
        // A copy has no counterpart to the native move, so copying even within one connection
        // gives 1720.
        return move ? refused(1722,
                              QStringLiteral("Moving remote items needs a normal folder or mounted device in "
                                             "the target pane."))
                    : refused(1720,
                              QStringLiteral("Copying remote items needs a normal folder or mounted device in "
                                             "the target pane."));
    }
    // Archive entries and local files are what can still arrive here, and both take this route.
    if (PLMIsConnectionURL(folder)) {
        return route(PLMTransferRoute::StageArchiveThenUpload);
    }
    if (PLMIsArchiveEntryURL(folder)) {
        return route(PLMTransferRoute::ArchiveAdd);
    }
    // Only the first source decides the archive paths.
    if (PLMIsArchiveEntryURL(sources.first())) {
        if (isLocalFolder(folder)) {
            return route(move ? PLMTransferRoute::ArchiveMoveOut : PLMTransferRoute::ArchiveExtract);
        }
        return move ? refused(1710,
                              QStringLiteral("Archive items can be moved only to a normal folder or supported "
                                             "device folder."))
                    : refused(1710, QStringLiteral("Archive items can be copied only to a normal folder."));
    }
    // A list that starts with a local file ends here even if archive entries follow. The target
    // may still have an unknown scheme, which PLMLocalSourcesRouteForTarget answers with
    // NotWritable.
    return route(PLMTransferRoute::Local);
}

PLMLocalSourcesRoute PLMLocalSourcesRouteForTarget(const QUrl &target)
{
    // The list of attached devices fails this test because of its host, and being no local file
    // either, it ends as NotWritable.
    if (PLMIsDeviceURL(target)) {
        return PLMLocalSourcesRoute::DeviceUpload;
    }
    if (PLMIsConnectionURL(target)) {
        return PLMLocalSourcesRoute::ConnectionUpload;
    }
    if (PLMIsArchiveEntryURL(target)) {
        return PLMLocalSourcesRoute::ArchiveAdd;
    }
    if (isLocalFolder(target)) {
        return PLMLocalSourcesRoute::LocalEngine;
    }
    return PLMLocalSourcesRoute::NotWritable;
}

bool PLMPasteAcceptsFolder(const QUrl &folder)
{
    switch (PLMLocalSourcesRouteForTarget(folder)) {
    case PLMLocalSourcesRoute::LocalEngine:
    case PLMLocalSourcesRoute::ArchiveAdd:
    case PLMLocalSourcesRoute::DeviceUpload:
        return true;
    case PLMLocalSourcesRoute::ConnectionUpload:
    case PLMLocalSourcesRoute::NotWritable:
        break;
    }
    return false;
}

QString PLMUnavailableTransferTitle(const QList<QUrl> &sources, const QUrl &target)
{
    // Connections win over devices, and archives are the fallback: a remote item copied to a
    // device folder is titled as a connection transfer.
    if (PLMURLsContainConnectionURL(sources) || PLMIsConnectionURL(target)) {
        return QStringLiteral("Transfers with connections");
    }
    if (PLMURLsContainDeviceURL(sources) || PLMIsDeviceURL(target)) {
        return QStringLiteral("Transfers with devices");
    }
    return QStringLiteral("Transfers with archives");
}
