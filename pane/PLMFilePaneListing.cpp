// SPDX-License-Identifier: GPL-3.0-or-later
// The listing pipeline: one funnel, generations, late answers dropped, the
// order of selection restore, the loading panel, the error alert and the
// archive password sheet.
#include "pane/PLMFilePaneViewController.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMListingErrors.h"
#include "pane/PLMListingStatistics.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveProvider.h"

struct PLMFilePaneViewController::ListingRequest {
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

void PLMFilePaneViewController::reload()
{
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = true, .showProgress = true});
}

void PLMFilePaneViewController::reloadSelectingDefault(bool selectDefault)
{
    reloadSelectingDefault(
        PLMReloadOptions{.selectDefault = selectDefault, .scrollSelection = true, .showProgress = true});
}

void PLMFilePaneViewController::reloadRestoringSelectionForURLs(const QList<QUrl> &urls)
{
    m_listing.selectionURLsToRestoreAfterReload = urls;
    m_listing.selectionURLsToRestoreAfterReloadGeneration = m_selection->generation();
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
}

void PLMFilePaneViewController::reloadRevealingSelectionForURLs(const QList<QUrl> &urls)
{
    m_listing.selectionURLsToRestoreAfterReload = urls;
    m_listing.selectionURLsToRestoreAfterReloadGeneration = m_selection->generation();
    m_listing.centerSelectionAfterReload = true;
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = true, .showProgress = true});
}

void PLMFilePaneViewController::reloadSelectingDefault(PLMReloadOptions options)
{
    auto request = std::make_shared<ListingRequest>();
    request->url = currentURL();
    request->identity = PLMHistoryIdentityForURL(request->url);
    request->flatten = m_location.flattenHierarchy;
    request->options = options;
    request->generation = ++m_listing.listingGeneration;
    request->selectionGeneration = m_selection->generation();
    m_volumes->updateInfo();
    request->selectionSnapshot = m_selection->selectedURLsIncludingParent();
    request->scrollOrigin = m_view != nullptr ? m_view->scrollOrigin() : QPoint();
    if (m_view != nullptr) {
        m_view->setGrantAccessButton(false, {}, {});
    }
    m_listing.listingInProgress = true;
    if (request->flatten) {
        m_flatten.flattenScanCancelled.store(false);
        m_flatten.flattenUserCancelled = false;
        request->scanGeneration = ++m_flatten.flattenScanGeneration;
    } else {
        request->scanGeneration = m_flatten.flattenScanGeneration.load();
    }
    const QString scheme = request->url.scheme();
    if (scheme == QLatin1String(PLMConnectionURLScheme) || scheme == QLatin1String(PLMDeviceURLScheme)) {
        if (m_cancelLoadingOverlay) {
            m_cancelLoadingOverlay();
        }
        m_cancelLoadingOverlay = schedule(kPLMLoadingOverlayDelay, [this, generation = request->generation] {
            showLoadingOverlayForGeneration(generation);
        });
    }
    if (options.showProgress && m_view != nullptr) {
        m_view->setProgressVisible(true);
    }
    const PLMHiddenItems hidden = m_location.showHidden ? PLMHiddenItems::Show : PLMHiddenItems::Skip;
    auto finish = m_lifetime.guard([this, request](PLMItemList items, PLMOptionalError error) {
        listingDidFinish(request, std::move(items), std::move(error));
    });
    if (startFlattenedListingIfWanted(request->url, hidden, request->scanGeneration, options.showProgress, finish)) {
        return;
    }
    providerForCurrentURL()->listURL(request->url, hidden, std::move(finish));
}

bool PLMFilePaneViewController::listingAnswerStillWanted(const ListingRequest &request) const
{
    return request.identity == PLMHistoryIdentityForURL(currentURL()) && request.flatten == m_location.flattenHierarchy;
}

void PLMFilePaneViewController::listingDidFinish(const std::shared_ptr<ListingRequest> &request, PLMItemList items,
                                                 PLMOptionalError error)
{
    if (request->generation != m_listing.listingGeneration) {
        return;
    }
    if (request->flatten && request->scanGeneration != m_flatten.flattenScanGeneration.load()) {
        return;
    }
    m_listing.listingInProgress = false;
    hideLoadingOverlay();
    if (request->flatten) {
        dismissFlattenProgressForGeneration(request->scanGeneration);
    }
    if (request->options.showProgress && m_view != nullptr) {
        m_view->setProgressVisible(false);
    }
    if (!listingAnswerStillWanted(*request)) {
        return;
    }
    if (m_rename->isActive()) {
        m_reloadTriggers->deferReload();
        return;
    }
    if (error) {
        if (request->flatten && error->code() == PLMUserCancelledError) {
            if (m_flatten.flattenUserCancelled) {
                m_location.flattenHierarchy = false;
                m_flatten.flattenUserCancelled = false;
                m_columns->restoreAfterFlatten();
                reloadSelectingDefault(
                    PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = false});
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

    const PLMListingFilter filter = currentListingFilter();
    if (items.size() < kPLMPrepareOffMainThreadThreshold) {
        applyListing(request, PLMPrepareListing(std::move(items), currentSortSettings(), filter));
        return;
    }
    // Large listings are sorted and filtered on copies off the main thread;
    // the result passes the same checks when it comes back.
    auto done = m_lifetime.guard(
        [this, request](PLMPreparedListing &prepared, std::unique_ptr<PLMListingStatistics> &statistics) {
            if (request->generation != m_listing.listingGeneration || !listingAnswerStillWanted(*request)) {
                return;
            }
            if (m_rename->isActive()) {
                m_reloadTriggers->deferReload();
                return;
            }
            applyListing(request, std::move(prepared), std::move(statistics));
        });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([items = std::move(items), sorting = currentSortSettings(), filter, done = std::move(done)]() mutable {
            auto prepared = std::make_shared<PLMPreparedListing>(PLMPrepareListing(std::move(items), sorting, filter));
            // The statistics line's totals are counted here too, not on the
            // GUI thread.
            auto statistics = std::make_shared<std::unique_ptr<PLMListingStatistics>>(
                std::make_unique<PLMListingStatistics>(prepared->items));
            PLMDispatch::async(
                [prepared, statistics, done = std::move(done)]() mutable { done(*prepared, *statistics); });
        });
}

void PLMFilePaneViewController::clearListing()
{
    m_model->beginItemsReset();
    m_listing.allItems.clear();
    m_listing.items.clear();
    m_listing.rows = {};
    m_selection->resetRows(0);
    m_model->endItemsReset();
}

void PLMFilePaneViewController::applyListing(const std::shared_ptr<ListingRequest> &request,
                                             PLMPreparedListing prepared,
                                             std::unique_ptr<PLMListingStatistics> statistics)
{
    if (!m_listing.resourceErrorAlertShown && m_listing.resourceErrorAlertURLIdentity == request->identity) {
        m_listing.resourceErrorAlertURLIdentity.reset();
    }
    const QList<QUrl> selectionNow = m_selection->selectedURLsIncludingParent();

    m_model->beginItemsReset();
    auto old = std::make_shared<PLMPreparedListing>();
    old->allItems = std::exchange(m_listing.allItems, std::move(prepared.allItems));
    old->items = std::exchange(m_listing.items, std::move(prepared.items));
    old->rows = std::exchange(m_listing.rows, std::move(prepared.rows));
    old->sortRecords = std::exchange(m_listView.sortRecords, std::move(prepared.sortRecords));
    m_selection->resetRows(m_listing.items.size());
    m_model->endItemsReset();
    m_status->setStatistics(std::move(statistics));
    const qsizetype oldRows = old->allItems.size();
    PLMReleaseListsOffMainThread(std::move(old), oldRows);

    auto quiet = m_selection->quiet();
    if (m_view != nullptr) {
        m_view->reloadVisibleContentView();
    }
    m_reloadTriggers->rowsDidChange();
    const std::optional<QList<QUrl>> restoreURLs = std::exchange(m_listing.selectionURLsToRestoreAfterReload, {});
    const quint64 restoreGeneration = m_listing.selectionURLsToRestoreAfterReloadGeneration;
    using Scroll = PLMPaneSelectionModel::Scroll;
    const Scroll scroll = request->options.scrollSelection ? Scroll::Yes : Scroll::No;
    // A revealing reload centres what it selects.
    const bool centre = std::exchange(m_listing.centerSelectionAfterReload, false);
    const auto restoreScroll = [centre](Scroll wanted) { return centre ? Scroll::Centred : wanted; };

    if (m_selection->generation() == request->selectionGeneration) {
        if (!m_listing.pendingRevealURL.isEmpty()
            && PLMPaneReveal::pendingRevealURLBelongsToURL(m_listing.pendingRevealURL, currentURL())) {
            const QUrl reveal = std::exchange(m_listing.pendingRevealURL, {});
            m_selection->restoreForURLs({reveal}, restoreScroll(Scroll::Yes));
        } else if (restoreURLs && !restoreURLs->isEmpty() && restoreGeneration == m_selection->generation()) {
            m_selection->restoreForURLs(*restoreURLs, restoreScroll(scroll));
        } else if (request->options.selectDefault) {
            m_selection->selectDefaultRow();
        } else {
            m_selection->restoreForURLs(request->selectionSnapshot, restoreScroll(scroll));
        }
    } else {
        // The user chose rows while the listing ran: theirs win.
        m_listing.pendingRevealURL.clear();
        if (selectionNow.isEmpty()) {
            m_selection->applyRows({}, PLMPaneSelectionModel::Notify::No, Scroll::No);
        } else {
            m_selection->restoreForURLs(selectionNow, restoreScroll(Scroll::No));
        }
    }
    if (!request->options.scrollSelection && m_viewModes->mode() == PLMViewMode::List && m_view != nullptr) {
        m_view->setScrollOrigin(request->scrollOrigin);
    }
    quiet.end();
    if (m_view != nullptr) {
        m_view->setGrantAccessButton(false, {}, {});
    }
    m_status->update();
    m_reloadTriggers->listingDidEnd();
}

void PLMFilePaneViewController::showListingError(const ListingRequest &request, const PLMErrorValue &error)
{
    if (currentURL().scheme() == QLatin1String(PLMArchiveURLScheme)
        && promptForArchivePasswordIfNeededForError(error)) {
        return;
    }
    clearListing();
    if (m_view != nullptr) {
        // No grant can cure a permission error here: the button stays hidden.
        m_view->setStatusText(PLMDirectoryListingErrorMessage(currentURL(), error));
        m_view->setGrantAccessButton(false, {}, {});
        const auto quiet = m_selection->quiet();
        m_view->reloadVisibleContentView();
    }
    if (request.options.showProgress) {
        scheduleResourceErrorAlertForURL(request.url, error);
    }
}

bool PLMFilePaneViewController::promptForArchivePasswordIfNeededForError(const PLMErrorValue &error)
{
    if (!PLMListErrorAsksForArchivePassword(error) || m_view == nullptr) {
        return false;
    }
    const QUrl archiveFile = PLMArchiveProvider::fileURLForArchiveURL(currentURL()).value_or(QUrl());
    if (archiveFile.isEmpty()) {
        return false;
    }
    PLMPaneSheet sheet;
    sheet.kind = PLMPaneSheet::Kind::Password;
    sheet.messageText = QStringLiteral("Archive password");
    sheet.informativeText = archiveFile.fileName();
    sheet.buttonTitles = {QStringLiteral("Unlock"), QStringLiteral("Cancel")};
    sheet.placeholder = QStringLiteral("Archive password");
    m_view->beginSheet(sheet, m_lifetime.guard([this, archiveFile](const PLMPaneSheetResponse &response) {
        if (response.answer == PLMAlertAnswer::FirstButton && !response.text.isEmpty()) {
            PLMArchiveProvider::setPassword(response.text, archiveFile);
            reloadSelectingDefault(
                PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
            return;
        }
        clearListing();
        if (m_view != nullptr) {
            m_view->setStatusText(QStringLiteral("Archive password required."));
            m_view->reloadVisibleContentView();
        }
    }));
    return true;
}

void PLMFilePaneViewController::scheduleResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error)
{
    if (url.isEmpty() || PLMListErrorIsPermissionDenied(error) || error.code() == PLMUserCancelledError) {
        return;
    }
    const QString identity = PLMHistoryIdentityForURL(url);
    if (identity.isEmpty() || m_listing.resourceErrorAlertShown
        || !m_listing.resourceErrorAlertURLIdentity.value_or(QString()).isEmpty()) {
        return;
    }
    m_listing.resourceErrorAlertURLIdentity = identity;
    schedule(kPLMResourceErrorAlertDelay, [this, url, error] { presentResourceErrorAlertForURL(url, error); });
}

void PLMFilePaneViewController::presentResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error)
{
    const QString identity = PLMHistoryIdentityForURL(url);
    if (identity.isEmpty() || identity != m_listing.resourceErrorAlertURLIdentity) {
        return;
    }
    if (identity != PLMHistoryIdentityForURL(currentURL()) || m_view == nullptr || !m_view->hasWindow()) {
        m_listing.resourceErrorAlertURLIdentity.reset();
        return;
    }
    if (m_listing.resourceErrorAlertShown) {
        return;
    }
    if (m_view->isSheetOpen()) {
        schedule(kPLMResourceErrorAlertRetryDelay, [this, url, error] { presentResourceErrorAlertForURL(url, error); });
        return;
    }
    QString name = displayNameForURL(url);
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
    m_listing.resourceErrorAlertShown = true;
    m_view->beginSheet(sheet, m_lifetime.guard([this, identity](const PLMPaneSheetResponse &response) {
        m_listing.resourceErrorAlertShown = false;
        const bool sameLocation = identity == PLMHistoryIdentityForURL(currentURL());
        m_listing.resourceErrorAlertURLIdentity.reset();
        if (response.answer != PLMAlertAnswer::FirstButton || !sameLocation) {
            return;
        }
        schedule(kPLMResourceErrorAlertRetryDelay, [this, identity] {
            if (identity == PLMHistoryIdentityForURL(currentURL())) {
                reloadSelectingDefault(
                    PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
            }
        });
    }));
}

void PLMFilePaneViewController::showLoadingOverlayForGeneration(quint64 generation)
{
    if (generation != m_listing.listingGeneration || !m_listing.listingInProgress || m_view == nullptr) {
        return;
    }
    const QUrl &url = currentURL();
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
    m_view->setLoadingOverlayText(text);
}

void PLMFilePaneViewController::hideLoadingOverlay()
{
    if (m_cancelLoadingOverlay) {
        std::exchange(m_cancelLoadingOverlay, {})();
    }
    if (m_view != nullptr) {
        m_view->setLoadingOverlayText({});
    }
}

void PLMFilePaneViewController::cancelCurrentLoading()
{
    ++m_listing.listingGeneration;
    m_listing.listingInProgress = false;
    hideLoadingOverlay();
    if (m_history->canGoBack()) {
        goBack();
    } else {
        goToHomeFolder();
    }
}
