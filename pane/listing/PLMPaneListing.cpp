// SPDX-License-Identifier: GPL-3.0-or-later
// The listing pipeline: one funnel, generations, late answers dropped, the
// order of selection restore, the loading panel, the error alert and the
// archive password sheet.
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMListingRows.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/listing/PLMFlattenScan.h"
#include "pane/listing/PLMListingErrors.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMListingStatistics.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/selection/PLMSelectionFacts.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMListingOmissions.h"

// Runs a pane's listings from request to shown rows. reload() records the pane's state in a
// Request, and the answer returns to listingDidFinish(), which drops it, reports its error, or has
// it prepared inline or on a background queue. Both ways of preparing end in applyListing(), which
// swaps the lists and then restores selection and scroll position. The Request travels with the
// answer so that its generation, location and flatten flag can be compared with the pane's present
// state. Items and row map change between itemsAboutToBeReset and itemsReset, where data derived
// from them is reset or replaced too.
struct PLMPaneListing::Request {
    QUrl url;
    QString identity;
    quint64 generation = 0;
    quint64 scanGeneration = 0;
    quint64 selectionGeneration = 0;
    QList<QUrl> selectionSnapshot;
    QPoint scrollOrigin;
    bool flatten = false;
    PLMReloadOptions options;
};

PLMPaneListing::PLMPaneListing(Host host, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_rows(std::make_unique<PLMListingRows>())
    , m_flattenScanWatch(std::make_unique<PLMFlattenScanWatch>(m_flattenScanGeneration, m_flattenScanCancelled))
{
}

PLMPaneListing::~PLMPaneListing()
{
    m_lifetime.end();
    if (m_cancelLoadingOverlay) {
        m_cancelLoadingOverlay();
    }
}

qsizetype PLMPaneListing::rowForURL(const QUrl &url) const
{
    return rowForIdentity(PLMHistoryIdentityForURL(url));
}

qsizetype PLMPaneListing::rowForIdentity(const QString &identity) const
{
    return m_rows->rowForIdentity(identity);
}

const PLMListingStatistics &PLMPaneListing::statistics()
{
    // Length is the only staleness test here, so code that swaps in other rows must reset or
    // replace m_statistics itself: another listing of equal length would otherwise keep the old
    // totals.
    if (!m_statistics || m_statistics->rowCount() != m_items.size()) {
        m_statistics = std::make_unique<PLMListingStatistics>(m_items);
    }
    return *m_statistics;
}

// Works in two layers: record facts hold for a record whatever the order or filter, and row facts
// arrange them by the rows now shown. A new filter drops only the second layer. The result is null
// while the rows belong to a location or flatten mode other than the current one.
std::shared_ptr<const PLMSelectionRowFacts> PLMPaneListing::selectionFacts()
{
    const PLMSelectionFactsContext context = PLMSelectionFactsContext::of(m_host.currentURL(), m_flattenHierarchy);
    if (!m_rowFacts || m_rowFacts->rowCount() != m_items.size()) {
        const std::shared_ptr<const PLMSortRecords> &records = m_rows->records();
        if (!records || records->size() != qsizetype(m_rows->rowOfRecord().size())) {
            m_rowFacts = std::make_shared<const PLMSelectionRowFacts>(m_items, context);
            return m_rowFacts;
        }
        if (!m_recordFacts || m_recordFactsRecords != records) {
            // A listing prepared on the GUI thread (a small one): its
            // records' facts are worked out once here.
            m_recordFacts = std::make_shared<const PLMRecordFacts>(records->items(), context);
            m_recordFactsRecords = records;
        }
        m_rowFacts = std::make_shared<const PLMSelectionRowFacts>(*m_recordFacts, *m_rows, m_items.size());
    }
    // Rows of the location before the current one (its listing still runs).
    return m_rowFacts->context() == context ? m_rowFacts : nullptr;
}

// The URLs can be used only if the selection generation is still this one when the next listing is
// applied, and that listing consumes them either way.
void PLMPaneListing::restoreSelectionAfterNextListing(const QList<QUrl> &urls)
{
    m_selectionToRestore = urls;
    m_selectionToRestoreGeneration = m_host.selectionGeneration();
}

void PLMPaneListing::forgetSelectionToRestore()
{
    m_pendingRevealURL.clear();
    m_selectionToRestore.reset();
}

void PLMPaneListing::reload(PLMReloadOptions options)
{
    auto request = std::make_shared<Request>();
    request->url = m_host.currentURL();
    request->identity = PLMHistoryIdentityForURL(request->url);
    request->flatten = m_flattenHierarchy;
    request->options = options;
    // Any listing still running loses its claim here, since its answer carries a lower generation.
    request->generation = ++m_generation;
    request->selectionGeneration = m_host.selectionGeneration();
    // Directly connected receivers run between the two selection reads: the generation dates from
    // before the signal, the snapshot from after it, so the snapshot includes what they changed.
    Q_EMIT willList();
    request->selectionSnapshot = m_host.selectedURLs();
    PLMFilePaneView *view = m_host.view();
    request->scrollOrigin = view != nullptr ? view->scrollOrigin() : QPoint();
    if (view != nullptr) {
        view->setGrantAccessButton(false, {}, {});
    }
    m_inProgress = true;
    if (request->flatten) {
        m_flattenScanCancelled.store(false);
        m_flattenUserCancelled = false;
        request->scanGeneration = ++m_flattenScanGeneration;
    } else {
        request->scanGeneration = m_flattenScanGeneration.load();
    }
    const QString scheme = request->url.scheme();
    if (scheme == QLatin1String(PLMConnectionURLScheme) || scheme == QLatin1String(PLMDeviceURLScheme)) {
        // Each reload starts the delay anew. Without this call the earlier timer's canceller would
        // be overwritten and that timer could no longer be stopped.
        if (m_cancelLoadingOverlay) {
            m_cancelLoadingOverlay();
        }
        m_cancelLoadingOverlay = schedule(kPLMLoadingOverlayDelay, [this, generation = request->generation] {
            showLoadingOverlayForGeneration(generation);
        });
    }
    if (options.showProgress && view != nullptr) {
        view->setProgressVisible(true);
    }
    const PLMHiddenItems hidden = m_host.showHidden() ? PLMHiddenItems::Show : PLMHiddenItems::Skip;
    auto finish = m_lifetime.guard([this, request](PLMItemList items, PLMOptionalError error) {
        listingDidFinish(request, std::move(items), std::move(error));
    });
    // On true the provider is not asked. `finish` may be moved from only below, where no other
    // path needs it.
    if (startFlattenedListingIfWanted(request->url, hidden, request->scanGeneration, options.showProgress, finish)) {
        return;
    }
    m_host.provider()->listURL(request->url, hidden, std::move(finish));
}

// Nothing is interrupted here. Raising the generation makes the running listing's answer fail its
// first check, and as that answer then returns early, the in-progress flag and the overlay are put
// back at once.
void PLMPaneListing::cancel()
{
    ++m_generation;
    m_inProgress = false;
    hideLoadingOverlay();
}

// The generation tells whether a newer reload began; this test catches a pane that moved or
// switched its flatten mode without one.
bool PLMPaneListing::answerStillWanted(const Request &request) const
{
    return request.identity == PLMHistoryIdentityForURL(m_host.currentURL()) && request.flatten == m_flattenHierarchy;
}

void PLMPaneListing::listingDidFinish(const std::shared_ptr<Request> &request, PLMItemList items,
                                      PLMOptionalError error)
{
    // Stale answers must leave before any state is touched, since progress and overlay may by then
    // belong to a newer request. A current answer first ends its own progress, and only then is
    // tested for location, renaming and errors, so that none of those exits leaves an indicator
    // running.
    if (request->generation != m_generation) {
        return;
    }
    if (request->flatten && request->scanGeneration != m_flattenScanGeneration.load()) {
        return;
    }
    m_inProgress = false;
    hideLoadingOverlay();
    if (request->flatten) {
        dismissFlattenProgressForGeneration(request->scanGeneration);
    }
    PLMFilePaneView *view = m_host.view();
    if (request->options.showProgress && view != nullptr) {
        view->setProgressVisible(false);
    }
    if (!answerStillWanted(*request)) {
        return;
    }
    // The answer is discarded, not kept: the host is asked to reload once the rename ends.
    if (m_host.isRenaming()) {
        m_host.deferReloadUntilRenameEnds();
        return;
    }
    if (error) {
        // A scan ended by the user falls back to the plain folder, which is listed right away; one
        // cancelled for another reason leaves the rows as they are.
        if (request->flatten && error->code() == PLMUserCancelledError) {
            if (m_flattenUserCancelled) {
                setFlattenHierarchy(false, PLMFlattenListing::Later);
                reload(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = false});
            }
            return;
        }
        // A cancelled listing keeps the rows shown: nothing failed.
        if (PLMErrorIsCancellation(error)) {
            return;
        }
        showListingError(*request, *error);
        return;
    }

    // What the provider had to leave out of this folder is said beside the
    // counts: the rows are not all there is.
    const PLMListingOmission omission = PLMListingOmissionFor(request->url);
    m_listingNote = omission.count > 0 ? PLMListingOmissionText(request->url, omission) : QString();
    const PLMListingFilter filter = m_host.filter ? m_host.filter() : PLMListingFilter();
    // 1999 items are prepared inline and applied before this call returns; 2000 go to the
    // background queue. The inline path passes no statistics or record facts, so those are worked
    // out on first use.
    if (items.size() < kPLMPrepareOffMainThreadThreshold) {
        applyListing(request, PLMPrepareListing(std::move(items), currentSortSettings(), filter));
        return;
    }
    // Large listings are sorted and filtered on copies off the main thread,
    // with what the selection counts read of each item; the result passes
    // the same checks when it comes back.
    auto done = m_lifetime.guard([this, request, resortGeneration = m_resortGeneration](
                                     PLMPreparedListing &prepared, std::unique_ptr<PLMListingStatistics> &statistics) {
        landPreparedListing(request, resortGeneration, prepared, statistics);
    });
    // Sort settings, filter and facts context are captured here on the calling thread, so the
    // background work reads nothing through `this` while the pane may be changing.
    PLMPrepareOffMainThread(
        [items = std::move(items), sorting = currentSortSettings(), filter,
         facts = PLMSelectionFactsContext::of(request->url, request->flatten)]() mutable {
            PLMPreparedListing prepared = PLMPrepareListing(std::move(items), sorting, filter);
            if (prepared.sortRecords) {
                // The facts follow record order, not row order, so they stay valid when
                // landPreparedListing() has this listing sorted again.
                prepared.recordFacts
                    = std::make_shared<const PLMRecordFacts>(prepared.sortRecords->items(), std::move(facts));
            }
            return prepared;
        },
        std::move(done));
}

void PLMPaneListing::landPreparedListing(const std::shared_ptr<Request> &request, quint64 resortGeneration,
                                         PLMPreparedListing &prepared,
                                         std::unique_ptr<PLMListingStatistics> &statistics)
{
    // The pane may have moved on, or a rename begun, during the background work, so these tests
    // are made again.
    if (request->generation != m_generation || !answerStillWanted(*request)) {
        return;
    }
    if (m_host.isRenaming()) {
        m_host.deferReloadUntilRenameEnds();
        return;
    }
    // A listing started at re-sort generation 4 is shown if the count is still 4. If it is 5, the
    // listing is sorted again and comes back here carrying 5, and so on until no re-sort has come
    // between.
    if (resortGeneration == m_resortGeneration) {
        applyListing(request, std::move(prepared), std::move(statistics));
        return;
    }
    // The user re-sorted while it was prepared: that re-sort only reordered
    // the rows shown then, so this listing is in the older order. It is sorted
    // again (its filtered rows kept) before it is shown.
    auto done = m_lifetime.guard([this, request, resortGeneration = m_resortGeneration](
                                     PLMPreparedListing &resorted, std::unique_ptr<PLMListingStatistics> &counted) {
        landPreparedListing(request, resortGeneration, resorted, counted);
    });
    PLMPrepareOffMainThread(
        [stale = std::move(prepared), sorting = currentSortSettings()]() mutable {
            // `stale.rows` point to these same records, so the filter's outcome is kept without
            // running it again. Statistics are tied to row order and are counted anew by
            // PLMPrepareOffMainThread().
            PLMPreparedListing resorted = PLMResortListing(stale.sortRecords, sorting, &stale.rows);
            resorted.recordFacts = std::move(stale.recordFacts);
            return resorted;
        },
        std::move(done));
}

void PLMPaneListing::clear()
{
    Q_EMIT itemsAboutToBeReset();
    m_allItems.clear();
    m_items.clear();
    *m_rows = {};
    m_statistics.reset();
    m_rowFacts.reset();
    m_groupingModes.reset();
    Q_EMIT itemsReset();
}

// Changes only which rows are visible: m_allItems, the sort records and the record facts stay, so
// a new filter needs no sorting here.
void PLMPaneListing::showFilteredRows(PLMItemList items, PLMListingRows rows, const QList<QUrl> &selection)
{
    Q_EMIT itemsAboutToBeReset();
    auto old = std::make_shared<std::pair<PLMItemList, PLMListingRows>>(std::exchange(m_items, std::move(items)),
                                                                        std::exchange(*m_rows, std::move(rows)));
    m_statistics.reset();
    m_rowFacts.reset();
    m_groupingModes.reset();
    Q_EMIT itemsReset();
    // Read before the call because `old` is moved into it, and the order in which arguments are
    // evaluated is not fixed.
    const qsizetype oldRows = old->first.size();
    PLMReleaseListsOffMainThread(std::move(old), oldRows);
    m_host.holdSelectionNotifications([&] {
        if (PLMFilePaneView *view = m_host.view()) {
            view->reloadVisibleContentView();
        }
        m_host.restoreSelection(selection, Scroll::No);
    });
}

void PLMPaneListing::applyListing(const std::shared_ptr<Request> &request, PLMPreparedListing prepared,
                                  std::unique_ptr<PLMListingStatistics> statistics)
{
    // A listing that succeeds withdraws an alert scheduled for the same location but not yet open:
    // presentResourceErrorAlertForURL() then finds no matching identity and does nothing.
    if (!m_resourceErrorAlertShown && m_resourceErrorAlertURLIdentity == request->identity) {
        m_resourceErrorAlertURLIdentity.reset();
    }
    // A selection is held as row bits, so its URLs are read while the old rows are still in place.
    const QList<QUrl> selectionNow = m_host.selectedURLs();

    Q_EMIT itemsAboutToBeReset();
    auto old = std::make_shared<PLMPreparedListing>();
    old->allItems = std::exchange(m_allItems, std::move(prepared.allItems));
    old->items = std::exchange(m_items, std::move(prepared.items));
    old->rows = std::exchange(*m_rows, std::move(prepared.rows));
    old->sortRecords = std::exchange(m_sortRecords, std::move(prepared.sortRecords));
    m_statistics = std::move(statistics);
    m_recordFacts = std::move(prepared.recordFacts);
    // Without facts this pointer is cleared too, which makes selectionFacts() work them out from
    // the new records.
    m_recordFactsRecords = m_recordFacts ? m_sortRecords : nullptr;
    m_rowFacts.reset();
    m_groupingModes.reset();
    Q_EMIT itemsReset();
    // All items count here, not just the shown ones: with 100 rows visible out of 5000, the
    // release still goes to the background queue.
    const qsizetype oldRows = old->allItems.size();
    PLMReleaseListsOffMainThread(std::move(old), oldRows);

    m_host.holdSelectionNotifications([&] {
        if (PLMFilePaneView *view = m_host.view()) {
            view->reloadVisibleContentView();
        }
        Q_EMIT listingShown();
        restoreSelectionOfListing(*request, selectionNow);
        PLMFilePaneView *view = m_host.view();
        // The saved origin is set last so that it overrides scrolling caused by the reload or the
        // selection.
        if (!request->options.scrollSelection && m_host.isListMode() && view != nullptr) {
            view->setScrollOrigin(request->scrollOrigin);
        }
    });
    if (PLMFilePaneView *view = m_host.view()) {
        view->setGrantAccessButton(false, {}, {});
    }
    m_host.updateStatus();
    Q_EMIT listingApplied();
}

// Picks one source, in falling priority: rows chosen while the listing ran, a pending reveal, the
// URLs left by restoreSelectionAfterNextListing(), the default row, and last the selection held
// when the request was made.
void PLMPaneListing::restoreSelectionOfListing(const Request &request, const QList<QUrl> &selectionNow)
{
    const std::optional<QList<QUrl>> restoreURLs = std::exchange(m_selectionToRestore, {});
    const quint64 restoreGeneration = m_selectionToRestoreGeneration;
    const Scroll scroll = request.options.scrollSelection ? Scroll::Yes : Scroll::No;
    const quint64 selectionGeneration = m_host.selectionGeneration();
    if (selectionGeneration != request.selectionGeneration) {
        // The user chose rows while the listing ran: theirs win.
        m_pendingRevealURL.clear();
        if (selectionNow.isEmpty()) {
            m_host.clearSelection();
        } else {
            m_host.restoreSelection(selectionNow, Scroll::No);
        }
        return;
    }
    // A reveal that belongs elsewhere stays pending for a later listing. One that is used is
    // cleared first, and asks for scrolling whatever the request's options say.
    if (!m_pendingRevealURL.isEmpty() && m_host.revealBelongsToCurrentURL(m_pendingRevealURL)) {
        const QUrl reveal = std::exchange(m_pendingRevealURL, {});
        m_host.restoreSelection({reveal}, Scroll::Yes);
    } else if (restoreURLs && !restoreURLs->isEmpty() && restoreGeneration == selectionGeneration) {
        m_host.restoreSelection(*restoreURLs, scroll);
    } else if (request.options.selectDefault) {
        m_host.selectDefaultRow();
    } else {
        m_host.restoreSelection(request.selectionSnapshot, scroll);
    }
}

void PLMPaneListing::showListingError(const Request &request, const PLMErrorValue &error)
{
    const QUrl current = m_host.currentURL();
    // When the password sheet opens, the old rows and status text stay until it is answered.
    if (current.scheme() == QLatin1String(PLMArchiveURLScheme) && promptForArchivePasswordIfNeededForError(error)) {
        return;
    }
    clear();
    if (PLMFilePaneView *view = m_host.view()) {
        // No grant can cure a permission error here: the button stays hidden.
        view->setStatusText(PLMDirectoryListingErrorMessage(current, error));
        view->setGrantAccessButton(false, {}, {});
        m_host.holdSelectionNotifications([view] { view->reloadVisibleContentView(); });
    }
    // A listing that ran without visible progress fails quietly, with the status text alone.
    if (request.options.showProgress) {
        scheduleResourceErrorAlertForURL(request.url, error);
    }
}

bool PLMPaneListing::promptForArchivePasswordIfNeededForError(const PLMErrorValue &error)
{
    PLMFilePaneView *view = m_host.view();
    if (!PLMListErrorAsksForArchivePassword(error) || view == nullptr) {
        return false;
    }
    const QUrl archiveFile = PLMArchiveLocations::fileURLForArchiveURL(m_host.currentURL()).value_or(QUrl());
    if (archiveFile.isEmpty()) {
        return false;
    }
    PLMPaneSheet sheet;
    sheet.kind = PLMPaneSheet::Kind::Password;
    sheet.messageText = QStringLiteral("Archive password");
    sheet.informativeText = archiveFile.fileName();
    sheet.buttonTitles = {QStringLiteral("Unlock"), QStringLiteral("Cancel")};
    sheet.placeholder = QStringLiteral("Archive password");
    view->beginSheet(sheet, m_lifetime.guard([this, archiveFile](const PLMPaneSheetResponse &response) {
        // Unlock with an empty text is treated like Cancel: the pane is emptied and says that a
        // password is required. Otherwise the password is stored before reload(), so that the new
        // listing can use it.
        if (response.answer == PLMAlertAnswer::FirstButton && !response.text.isEmpty()) {
            PLMArchiveLocations::setPassword(response.text, archiveFile);
            reload(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
            return;
        }
        clear();
        if (PLMFilePaneView *view = m_host.view()) {
            view->setStatusText(QStringLiteral("Archive password required."));
            view->reloadVisibleContentView();
        }
    }));
    return true;
}

void PLMPaneListing::scheduleResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error)
{
    if (url.isEmpty() || PLMListErrorIsPermissionDenied(error) || error.code() == PLMUserCancelledError) {
        return;
    }
    const QString identity = PLMHistoryIdentityForURL(url);
    // Allows one alert at a time: while an identity is held or an alert is open, further failures
    // are not queued. The identity is held from scheduling until the alert is answered or
    // withdrawn.
    if (identity.isEmpty() || m_resourceErrorAlertShown
        || !m_resourceErrorAlertURLIdentity.value_or(QString()).isEmpty()) {
        return;
    }
    m_resourceErrorAlertURLIdentity = identity;
    schedule(kPLMResourceErrorAlertDelay, [this, url, error] { presentResourceErrorAlertForURL(url, error); });
}

void PLMPaneListing::presentResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error)
{
    const QString identity = PLMHistoryIdentityForURL(url);
    // The identity works as a ticket. If it was cleared or given to another location during the
    // delay, the comparison fails and this timer does nothing; an empty optional equals no string.
    if (identity.isEmpty() || identity != m_resourceErrorAlertURLIdentity) {
        return;
    }
    PLMFilePaneView *view = m_host.view();
    if (identity != PLMHistoryIdentityForURL(m_host.currentURL()) || view == nullptr || !view->hasWindow()) {
        // Releasing the identity lets a later failure schedule an alert; keeping it would hold
        // that alert back.
        m_resourceErrorAlertURLIdentity.reset();
        return;
    }
    if (m_resourceErrorAlertShown) {
        return;
    }
    // Another sheet is open, so this one waits and runs all the checks again. The identity stays
    // held meanwhile.
    if (view->isSheetOpen()) {
        schedule(kPLMResourceErrorAlertRetryDelay, [this, url, error] { presentResourceErrorAlertForURL(url, error); });
        return;
    }
    QString name = m_host.displayName(url);
    if (name.isEmpty()) {
        name = QStringLiteral("resource");
    }
    PLMPaneSheet sheet;
    sheet.messageText = QStringLiteral("Could not load %1").arg(name);
    sheet.informativeText = error.localizedDescription();
    if (sheet.informativeText.isEmpty()) {
        sheet.informativeText = QStringLiteral("The resource did not respond.");
    }
    sheet.warning = true;
    sheet.buttonTitles = {QStringLiteral("Retry"), QStringLiteral("Dismiss")};
    // Raised before the sheet opens, so that a listing applied while it is up leaves the identity
    // to the sheet's own handler.
    m_resourceErrorAlertShown = true;
    view->beginSheet(sheet, m_lifetime.guard([this, identity](const PLMPaneSheetResponse &response) {
        m_resourceErrorAlertShown = false;
        const bool sameLocation = identity == PLMHistoryIdentityForURL(m_host.currentURL());
        m_resourceErrorAlertURLIdentity.reset();
        if (response.answer != PLMAlertAnswer::FirstButton || !sameLocation) {
            return;
        }
        // The pane can move on during the delay, so the location is compared a second time before
        // reloading.
        schedule(kPLMResourceErrorAlertRetryDelay, [this, identity] {
            if (identity == PLMHistoryIdentityForURL(m_host.currentURL())) {
                reload(PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
            }
        });
    }));
}

void PLMPaneListing::endResourceErrorAlert()
{
    if (m_resourceErrorAlertShown) {
        if (PLMFilePaneView *view = m_host.view()) {
            view->endSheet(PLMAlertAnswer::SecondButton);
        }
    }
    // The sheet's handler lowers m_resourceErrorAlertShown. If it has run by now, or no alert was
    // open, the identity is released here; if the flag is still up, the release is left to the
    // handler.
    if (!m_resourceErrorAlertShown) {
        m_resourceErrorAlertURLIdentity.reset();
    }
}

void PLMPaneListing::showLoadingOverlayForGeneration(quint64 generation)
{
    PLMFilePaneView *view = m_host.view();
    // The timer can outlast its reason: a newer reload, an answer already in or a missing view
    // each leave the overlay alone.
    if (generation != m_generation || !m_inProgress || view == nullptr) {
        return;
    }
    const QUrl url = m_host.currentURL();
    QString text;
    if (url.scheme() == QLatin1String(PLMDeviceURLScheme)) {
        text = url.host() == QLatin1String("devices") ? QStringLiteral("Scanning devices...")
                                                      : QStringLiteral("Loading device...");
    } else if (url.scheme() == QLatin1String(PLMConnectionURLScheme)) {
        // The connection store names the connection once it exists.
        text = QStringLiteral("Loading connection...");
    } else {
        return;
    }
    view->setLoadingOverlayText(text);
}

void PLMPaneListing::hideLoadingOverlay()
{
    // The stored canceller is emptied before it is called, so it cannot run twice. Cancelling
    // covers an overlay still waiting for its delay, the empty text below one already visible.
    if (m_cancelLoadingOverlay) {
        std::exchange(m_cancelLoadingOverlay, {})();
    }
    if (PLMFilePaneView *view = m_host.view()) {
        view->setLoadingOverlayText({});
    }
}
