// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMCopyJob.h"

#include "connections/PLMLocationCapabilities.h"
#include "core/PLMErrors.h"
#include "jobs/transfers/PLMLocationCarrier.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <QPointer>

#include <algorithm>

namespace {

// Error code and message are the only parts of a refused plan that run() reads. The get and put
// are filled with None and NotWritable, so such a plan names no carrier.
PLMCopyPlan refused(qint64 code, const QString &message)
{
    return {PLMCopyWay::Refused, PLMCopyGet::None, PLMCopyPut::NotWritable, code, message};
}

// run() reads the put only for Put and GetThenPut, and the get only for Get and GetThenPut. The
// defaults therefore carry no meaning in a Get, Native or Relay plan: NotWritable there does not
// say that the folder refuses items.
PLMCopyPlan way(PLMCopyWay way, PLMCopyGet get = PLMCopyGet::None, PLMCopyPut put = PLMCopyPut::NotWritable)
{
    return {way, get, put, 0, {}};
}

// Carries the code and the words of PLMNotWritableRefusal over into a plan, so that a command and
// a drop onto the same folder are refused differently.
PLMCopyPlan notWritable(PLMCopyStart start)
{
    const PLMErrorValue refusal = PLMNotWritableRefusal(start);
    return refused(refusal.code(), refusal.localizedDescription());
}

// A get and then a put into `folder`; a folder that takes nothing is
// refused before anything is fetched.
PLMCopyPlan getThenPut(PLMCopyStart start, PLMCopyGet get, const QUrl &folder)
{
    const PLMCopyPut put = PLMCopyPutForFolder(folder);
    return put == PLMCopyPut::NotWritable ? notWritable(start) : way(PLMCopyWay::GetThenPut, get, put);
}

// The counterpart of getThenPut for sources that need no get. Both turn NotWritable into a refusal
// here, so neither hands run() a put that has no carrier.
PLMCopyPlan putInto(PLMCopyStart start, const QUrl &folder)
{
    const PLMCopyPut put = PLMCopyPutForFolder(folder);
    return put == PLMCopyPut::NotWritable ? notWritable(start) : way(PLMCopyWay::Put, PLMCopyGet::None, put);
}

// An item that local programs reach only through a get, of a kind with no
// copy rules of its own: its carrier brings it.
bool providerItem(const QUrl &url)
{
    // The cheap tests come first: local files and items whose location needs no staging are out
    // before a carrier is looked up.
    if (url.isLocalFile() || !PLMCapabilitiesForURL(url).needsStaging) {
        return false;
    }
    // The lookup is made for this one item, and no carrier counts as no. The carrier then has to
    // claim the item as its own kind.
    const std::shared_ptr<PLMLocationCarrier> carrier = PLMLocationCarrierForGet(PLMCopyGet::Provider, {url});
    return carrier && carrier->isItemOfKind(url);
}

// Items whose kinds have carriers of their own.
bool carriedByTheirKind(const QList<QUrl> &urls)
{
    return PLMURLsContainArchiveEntryURL(urls) || PLMURLsContainDeviceURL(urls) || PLMURLsContainConnectionURL(urls);
}

// Local files may be mixed in, but at least one provider item is needed and one archive, device or
// connection item spoils it. A local file with a provider item gives true; a provider item with an
// archive entry, local files alone, or an empty list give false.
bool hasOnlyProviderItemsBesideLocal(const QList<QUrl> &urls)
{
    return std::any_of(urls.begin(), urls.end(), providerItem) && !carriedByTheirKind(urls);
}

// Items of registered kinds got through their provider: straight into a
// local folder, else into a managed temporary and put from there.
PLMCopyPlan providerGet(PLMCopyStart start, PLMCopyMoveOperation operation, const QUrl &folder)
{
    const PLMCopyPut put = PLMCopyPutForFolder(folder);
    if (put == PLMCopyPut::LocalEngine) {
        return way(PLMCopyWay::Get, PLMCopyGet::Provider);
    }
    // The other kinds' carriers remove what they were given, the staged
    // copies, never the items of the provider.
    if (operation == PLMCopyMoveOperation::Move && put != PLMCopyPut::Provider && put != PLMCopyPut::NotWritable) {
        // Refused before anything is fetched. A folder that is NotWritable is left out of the
        // condition above, so that it gets the not-writable refusal from getThenPut instead of
        // this one.
        return refused(1805,
                       QStringLiteral("Moving these items is supported to normal folders and within their own "
                                      "location. Use Copy, then delete after verifying."));
    }
    // Copies into any folder that is not local arrive here, but moves only when the put is
    // Provider or NotWritable.
    return getThenPut(start, PLMCopyGet::Provider, folder);
}

// Only the host tells connections apart, without regard to case; the paths play no part. One
// source that is local or on another host makes it false. An empty list would pass all_of, but
// PLMPlanCopy has answered that case before.
bool sameConnection(const QList<QUrl> &sources, const QUrl &folder)
{
    return PLMIsConnectionURL(folder) && std::all_of(sources.begin(), sources.end(), [&folder](const QUrl &url) {
               return PLMIsConnectionURL(url) && url.host().compare(folder.host(), Qt::CaseInsensitive) == 0;
           });
}

// The branches below are ordered and the first match wins; many of them rely on what the earlier
// ones have already taken out. `sources` must not be empty, as its first item is read further
// down.
PLMCopyPlan planCommand(PLMCopyMoveOperation operation, const QList<QUrl> &sources, const PLMTransferTarget &target)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    // The target is judged before the items, so Trash, Applications and a flattened listing are
    // refused whatever the sources are.
    if (std::optional<PLMErrorValue> refusal = PLMTargetRefusal(target, PLMTransferActionWord(operation))) {
        return refused(refusal->code(), refusal->localizedDescription());
    }
    const QUrl &folder = target.url;
    // Has to come before the branches by kind. A list that mixes provider items with archive,
    // device or connection items is not taken here and goes on to those branches.
    if (hasOnlyProviderItemsBesideLocal(sources)) {
        return providerGet(PLMCopyStart::Command, operation, folder);
    }
    // One device item decides for the whole list, whatever else is in it. Every list with a device
    // item is answered in this block, so the branches below never meet one.
    if (PLMURLsContainDeviceURL(sources)) {
        if (folder.isLocalFile()) {
            return way(PLMCopyWay::Get, PLMCopyGet::Device);
        }
        if (move) {
            return refused(1805,
                           QStringLiteral("Moving device items is currently supported to normal folders. Use "
                                          "Copy for archives or remote targets, then delete after verifying."));
        }
        return getThenPut(PLMCopyStart::Command, PLMCopyGet::Device, folder);
    }
    // A copy of anything left goes through staging, and so does a move of local files. A move that
    // holds archive entries or connection items falls through; with a connection item it ends in
    // refusal 1722 below.
    if (PLMIsDeviceURL(folder)
        && (!move || (!PLMURLsContainArchiveEntryURL(sources) && !PLMURLsContainConnectionURL(sources)))) {
        return getThenPut(PLMCopyStart::Command, PLMCopyGet::Staged, folder);
    }
    // A registered kind's put takes local files: other carriers stage theirs.
    if (!move && carriedByTheirKind(sources) && PLMCopyPutForFolder(folder) == PLMCopyPut::Provider) {
        return way(PLMCopyWay::GetThenPut, PLMCopyGet::Staged, PLMCopyPut::Provider);
    }
    // One connection item is enough to bring the whole list here, and every path in this block
    // returns. The branches below can count on sources without connection items.
    if (PLMURLsContainConnectionURL(sources)) {
        if (folder.isLocalFile()) {
            return way(PLMCopyWay::Get, PLMCopyGet::Connection);
        }
        // Within one connection the server moves the items itself.
        if (move && sameConnection(sources, folder)) {
            return way(PLMCopyWay::Native);
        }
        return move ? refused(1722,
                              QStringLiteral("Moving remote items needs a normal folder or mounted device in "
                                             "the target pane."))
                    : refused(1720,
                              QStringLiteral("Copying remote items needs a normal folder or mounted device in "
                                             "the target pane."));
    }
    // Archive entries must become local files before an upload, so one of them sends the whole
    // list through staging. Without any, the sources are put as they are.
    if (PLMIsConnectionURL(folder)) {
        return PLMURLsContainArchiveEntryURL(sources)
            ? way(PLMCopyWay::GetThenPut, PLMCopyGet::Staged, PLMCopyPut::Connection)
            : way(PLMCopyWay::Put, PLMCopyGet::None, PLMCopyPut::Connection);
    }
    // The archive's put stages archive entries among the sources itself.
    if (PLMIsArchiveEntryURL(folder)) {
        return way(PLMCopyWay::Put, PLMCopyGet::None, PLMCopyPut::Archive);
    }
    // Only the first source decides the archive paths.
    if (PLMIsArchiveEntryURL(sources.first())) {
        // Into a local folder, an entry followed by a local file is taken by the archive's get,
        // while the same two in reverse order reach putInto at the end. Reading the first source
        // needs the list not to be empty, which PLMPlanCopy ensures.
        if (folder.isLocalFile()) {
            return way(PLMCopyWay::Get, PLMCopyGet::Archive);
        }
        return move ? refused(1710,
                              QStringLiteral("Archive items can be moved only to a normal folder or supported "
                                             "device folder."))
                    : refused(1710, QStringLiteral("Archive items can be copied only to a normal folder."));
    }
    return putInto(PLMCopyStart::Command, folder);
}

PLMCopyPlan planDrop(PLMCopyMoveOperation operation, const QList<QUrl> &urls, const PLMTransferTarget &target)
{
    const bool move = operation == PLMCopyMoveOperation::Move;
    const QString action = PLMTransferActionWord(operation);
    // A pane offers its folder whatever it shows; only the Trash and its own
    // flattened listing refuse a drop.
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
    if (hasOnlyProviderItemsBesideLocal(urls)) {
        return providerGet(PLMCopyStart::Drop, operation, folder);
    }
    // Connection items are looked at before device items and archive entries, so a mixed list with
    // one connection item follows the rules of this block.
    if (PLMURLsContainConnectionURL(urls)) {
        if (folder.isLocalFile()) {
            return way(PLMCopyWay::Get, PLMCopyGet::Connection);
        }
        if (PLMIsConnectionURL(folder)) {
            // Taken for copies and moves alike, and also when both sides are the same connection:
            // a drop has no Native way.
            return way(PLMCopyWay::Relay);
        }
        if (move) {
            return refused(1842,
                           QStringLiteral("Dragging remote items can move to normal folders or remote connections."));
        }
        return getThenPut(PLMCopyStart::Drop, PLMCopyGet::Connection, folder);
    }
    // Stands before the refusal of moves below, so that device items can still be moved into a
    // local folder by a drop.
    if (PLMURLsContainDeviceURL(urls) && folder.isLocalFile()) {
        return way(PLMCopyWay::Get, PLMCopyGet::Device);
    }
    if (PLMURLsContainArchiveEntryURL(urls) || PLMURLsContainDeviceURL(urls)) {
        // Moves left here hold archive entries, or device items bound for a folder that is not
        // local.
        if (move) {
            return refused(1842,
                           QStringLiteral("Dragging remote, archive, or device items supports copy. Use the "
                                          "Move command after verifying the copy if needed."));
        }
        // The archive's get is chosen only if every item is an entry. An entry dropped together
        // with a local file into a local folder is staged first, and both are then put together.
        if (folder.isLocalFile() && std::all_of(urls.begin(), urls.end(), PLMIsArchiveEntryURL)) {
            return way(PLMCopyWay::Get, PLMCopyGet::Archive);
        }
        return getThenPut(PLMCopyStart::Drop, PLMCopyGet::Staged, folder);
    }
    return putInto(PLMCopyStart::Drop, folder);
}

PLMCopyPlan planShelf(PLMCopyMoveOperation operation, const QList<QUrl> &urls, const PLMTransferTarget &target)
{
    // A Trash target, a folder that is not local or a list with a connection item goes on to
    // planDrop, which refuses or routes it as it would a drop. The same holds for a list of local
    // files alone.
    if (!target.isTrash && target.url.isLocalFile() && !PLMURLsContainConnectionURL(urls)
        && (PLMURLsContainArchiveEntryURL(urls) || PLMURLsContainDeviceURL(urls))) {
        // A move holds device items only (the shelf's own rule).
        return operation == PLMCopyMoveOperation::Move
            ? way(PLMCopyWay::Get, PLMCopyGet::Device)
            : way(PLMCopyWay::GetThenPut, PLMCopyGet::Staged, PLMCopyPut::LocalEngine);
    }
    return planDrop(operation, urls, target);
}

// A paste refuses by the pane before it looks at the items; into an archive
// or onto a device it places the local items among them only.
PLMCopyPlan planPaste(const QList<QUrl> &urls, const PLMTransferTarget &target)
{
    if (target.isFlattened) {
        return refused(PLMCopyJob::kPasteFlattenedError,
                       QStringLiteral("Paste needs a normal folder. Turn off Flatten File Hierarchy in this pane "
                                      "first."));
    }
    if (!PLMPasteAcceptsFolder(target.url) || target.isTrash || target.isApplications) {
        return refused(
            PLMCopyJob::kPasteTargetUnsupportedError,
            QStringLiteral("Clipboard paste works in normal folders, writable archives, and supported devices."));
    }
    // Asked after the refusals, so a pane that takes no paste says so even when there is nothing
    // to paste.
    if (urls.isEmpty()) {
        return way(PLMCopyWay::None);
    }
    const PLMCopyPut put = PLMCopyPutForFolder(target.url);
    // The folder's put says only that the local engine serves it; the plan swaps in the free-name
    // put here, so that a paste replaces nothing.
    if (put == PLMCopyPut::LocalEngine) {
        return way(PLMCopyWay::Put, PLMCopyGet::None, PLMCopyPut::LocalFreeNames);
    }
    // run() strips the items that are not local before this put. Without the test here, a paste of
    // archive entries alone would reach the carrier with an empty list; with one local file among
    // them, that file is placed.
    if (std::none_of(urls.begin(), urls.end(), [](const QUrl &url) { return url.isLocalFile(); })) {
        return way(PLMCopyWay::None);
    }
    return way(PLMCopyWay::Put, PLMCopyGet::None, put);
}

} // namespace

QString PLMTransferActionWord(PLMCopyMoveOperation operation)
{
    return operation == PLMCopyMoveOperation::Move ? QStringLiteral("Move") : QStringLiteral("Copy");
}

// Every start but Command gets the drop's words, the shelf included.
PLMErrorValue PLMNotWritableRefusal(PLMCopyStart start)
{
    return start != PLMCopyStart::Command
        ? PLMError(1841, QStringLiteral("This pane cannot accept dropped files."))
        : PLMError(PLMTargetNotWritableFolderError, QStringLiteral("Target pane is not a writable folder."));
}

// The shelf's wording is the same for a copy and a move; only a command tells the two apart. Drop
// and Paste share the last line.
QString PLMCopyStagingAction(PLMCopyStart start, PLMCopyMoveOperation operation)
{
    switch (start) {
    case PLMCopyStart::Shelf:
        return QStringLiteral("copy to active pane");
    case PLMCopyStart::Command:
        return operation == PLMCopyMoveOperation::Move ? QStringLiteral("move to target pane")
                                                       : QStringLiteral("copy to target pane");
    case PLMCopyStart::Drop:
    case PLMCopyStart::Paste:
        break;
    }
    return QStringLiteral("copy by drag and drop");
}

std::optional<PLMErrorValue> PLMTargetRefusal(const PLMTransferTarget &target, const QString &action)
{
    // An empty action gives, for example, "This operation cannot use Trash as a target."
    const QString name = action.isEmpty() ? QStringLiteral("This operation") : action;
    if (target.isTrash) {
        return PLMError(
            1842, QStringLiteral("%1 cannot use Trash as a target. Use Delete to move items to Trash.").arg(name));
    }
    if (target.isApplications) {
        return PLMError(1841,
                        QStringLiteral("%1 needs a normal target folder. Applications is an app catalog.").arg(name));
    }
    if (target.isFlattened) {
        return PLMError(
            1840,
            QStringLiteral("%1 needs a normal target folder. Turn off Flatten File Hierarchy in the target pane first.")
                .arg(name));
    }
    return std::nullopt;
}

// A paste leaves first, so neither `operation` nor `sourceIsApplications` has an effect on it.
PLMCopyPlan PLMPlanCopy(PLMCopyStart start, PLMCopyMoveOperation operation, const QList<QUrl> &sources,
                        bool sourceIsApplications, const PLMTransferTarget &destination)
{
    if (start == PLMCopyStart::Paste) {
        return planPaste(sources, destination);
    }
    // Tested before the empty list, so that the Applications catalogue is answered for even when
    // no sources were given.
    if (sourceIsApplications) {
        return way(PLMCopyWay::RejectApplicationsSource);
    }
    // planCommand reads the first source and sameConnection would accept an empty list, so both
    // depend on this return. planPaste makes its own test.
    if (sources.isEmpty()) {
        return way(PLMCopyWay::None);
    }
    // Paste is listed only to complete the switch, as it has returned above. Command leaves the
    // switch for the call at the end.
    switch (start) {
    case PLMCopyStart::Drop:
        return planDrop(operation, sources, destination);
    case PLMCopyStart::Shelf:
        return planShelf(operation, sources, destination);
    case PLMCopyStart::Paste:
    case PLMCopyStart::Command:
        break;
    }
    return planCommand(operation, sources, destination);
}

PLMCopyPut PLMCopyPutForFolder(const QUrl &folder)
{
    // The folder's location says whether it takes items and whether its
    // items are local files; the kind only picks the carrier of a put that
    // goes through a local copy.
    const PLMProviderCapabilities can = PLMCapabilitiesForURL(folder);
    if (!can.writable) {
        return PLMCopyPut::NotWritable;
    }
    // The capabilities just read are passed along to the lookup. A writable folder whose kind has
    // no carrier still counts as NotWritable.
    const std::shared_ptr<PLMLocationCarrier> carrier = PLMLocationCarrierForFolder(folder, can);
    return carrier ? carrier->planPut() : PLMCopyPut::NotWritable;
}

bool PLMPasteAcceptsFolder(const QUrl &folder)
{
    // A folder that is not writable gets no carrier lookup. Its null carrier fails the test below
    // in the same way as a kind without a carrier, and a carrier can still decline pastes alone.
    const PLMProviderCapabilities can = PLMCapabilitiesForURL(folder);
    const std::shared_ptr<PLMLocationCarrier> carrier
        = can.writable ? PLMLocationCarrierForFolder(folder, can) : nullptr;
    return carrier && carrier->planPut() != PLMCopyPut::NotWritable && carrier->takesPaste();
}

void PLMCopyRoads::get(PLMCopyGet kind, const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation)
{
    // Without a carrier nothing happens and nobody is told: this road has no callback, and the job
    // ends by itself after the call.
    if (const std::shared_ptr<PLMLocationCarrier> carrier = PLMLocationCarrierForGet(kind, sources)) {
        carrier->get(sources, folder, operation, *this);
    }
}

void PLMCopyRoads::getIntoTemporary(PLMCopyGet kind, const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                                    Gotten gotten)
{
    if (const std::shared_ptr<PLMLocationCarrier> carrier = PLMLocationCarrierForGet(kind, sources)) {
        carrier->getIntoTemporary(sources, operation, *this, std::move(gotten));
    } else {
        // The answer must come even without a carrier, as the waiting job ends only in this
        // callback. No files means there is nothing to put.
        gotten({}, {});
    }
}

void PLMCopyRoads::put(PLMCopyPut kind, const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
                       PLMCopyMoveOperation operation, Finished finished)
{
    if (const std::shared_ptr<PLMLocationCarrier> carrier = PLMLocationCarrierForPut(kind, folder)) {
        carrier->put(local, originals, folder, operation, *this, std::move(finished));
    } else if (finished) {
        // `finished` often holds the removal of staged copies, so it runs even when no carrier
        // took the files. It may be empty, as run() passes none for a plain put.
        finished();
    }
}

QString PLMUnavailableTransferTitle(const QList<QUrl> &sources, const QUrl &target)
{
    // A connection on either side wins over a device, and archives are what remains. Archive
    // entries bound for a device folder give "Transfers with devices".
    if (PLMURLsContainConnectionURL(sources) || PLMIsConnectionURL(target)) {
        return QStringLiteral("Transfers with connections");
    }
    if (PLMURLsContainDeviceURL(sources) || PLMIsDeviceURL(target)) {
        return QStringLiteral("Transfers with devices");
    }
    return QStringLiteral("Transfers with archives");
}

PLMCopyJob::PLMCopyJob(QList<QUrl> sources, PLMTransferTarget destination, PLMCopyMoveOperation operation,
                       PLMCopyStart start, QObject *parent)
    : PLMJob(PLMTransferActionWord(operation), QString(), parent)
    , m_sources(std::move(sources))
    , m_destination(std::move(destination))
    , m_operation(operation)
    , m_start(start)
{
}

// Nothing is kept: each call reads the folder's capabilities anew, so a plan asked for earlier can
// differ from the one run() follows.
PLMCopyPlan PLMCopyJob::plan() const
{
    return PLMPlanCopy(m_start, m_operation, m_sources, m_sourceIsApplications, m_destination);
}

// Each path through run() must come here once, either directly or from the callback of a get into
// a temporary.
void PLMCopyJob::handedOver(const PLMOptionalError &refusal)
{
    complete(refusal, QString());
}

void PLMCopyJob::run()
{
    // The local copy keeps the roads alive through the calls below, and the callback further down
    // takes its own share of them.
    const std::shared_ptr<PLMCopyRoads> roads = m_roads;
    // Without roads nothing is planned. The default plan has the way None, so the job ends at once
    // and no branch touches the null pointer.
    const PLMCopyPlan chosen = roads ? plan() : PLMCopyPlan();
    const QUrl &folder = m_destination.url;
    switch (chosen.way) {
    case PLMCopyWay::None:
        break;
    case PLMCopyWay::RejectApplicationsSource:
        roads->rejectApplicationsSource(PLMTransferActionWord(m_operation));
        break;
    case PLMCopyWay::Refused: {
        // The same error goes to the roads to be shown and to the job as its result.
        const PLMErrorValue refusal = PLMError(chosen.errorCode, chosen.errorMessage);
        roads->refuse(refusal);
        handedOver(refusal);
        return;
    }
    case PLMCopyWay::Get:
        roads->get(chosen.get, m_sources, folder, m_operation);
        break;
    case PLMCopyWay::Put: {
        // A paste into an archive or onto a device places its local items;
        // the free-name put skips the others itself.
        QList<QUrl> local = m_sources;
        // Only a paste is filtered. For other starts the list goes whole, since the archive's put,
        // for one, stages the entries among the sources itself.
        if (m_start == PLMCopyStart::Paste && chosen.put != PLMCopyPut::LocalFreeNames) {
            local.removeIf([](const QUrl &url) { return !url.isLocalFile(); });
        }
        // The list serves as files and as originals, since nothing stands in for the sources.
        // There is nothing staged to remove, so no `finished` is given.
        roads->put(chosen.put, local, local, folder, m_operation, {});
        break;
    }
    case PLMCopyWay::GetThenPut:
        // The staged copies stand in for the sources; a move removes the
        // sources themselves, and only after the put has succeeded. A
        // cancel while they were staged puts nothing.
        roads->getIntoTemporary(chosen.get, m_sources, m_operation,
                                [job = QPointer<PLMCopyJob>(this), roads, put = chosen.put, sources = m_sources, folder,
                                 operation = m_operation](const QList<QUrl> &local, PLMCopyRoads::Finished cleanUp) {
                                    // When nothing will be put, no carrier takes over the removal
                                    // of the staged copies, so it has to run here. It can be
                                    // empty, as when no carrier was found.
                                    if (local.isEmpty() || !job || job->isCancelled()) {
                                        if (cleanUp) {
                                            cleanUp();
                                        }
                                    } else {
                                        // The removal is handed on as the put's `finished`: the
                                        // staged copies must last until the put has ended, not
                                        // just until this call returns.
                                        roads->put(put, local, sources, folder, operation, std::move(cleanUp));
                                    }
                                    // Looked at again because the put may have outlived the job.
                                    // No error is passed after a failed get, as it was already
                                    // shown.
                                    if (job) {
                                        job->handedOver();
                                    }
                                });
        // Leaves without handedOver(), which belongs to the callback. Going on to the end of the
        // function would complete the job while its sources are still being staged, and the
        // callback would then complete it again.
        return;
    case PLMCopyWay::Native:
        roads->moveNatively(m_sources, folder);
        break;
    case PLMCopyWay::Relay:
        roads->relay(m_sources, folder, m_operation);
        break;
    }
    // Reached as soon as the road's call returns, so the end of the job does not mean that the
    // files have arrived.
    handedOver();
}
