// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting and grouping: the sort entry points, the grouping modes and the
// re-sort of a listing on its sort records.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMListingStatistics.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMDispatch.h"

// Orders a pane's rows by sort key, direction and grouping mode, and keeps that choice. Key and
// direction live in m_listView and in the layout settings, the grouping mode in m_viewStyle;
// currentSortSettings() gathers them for a sort. The setters change this state first, then call
// sortItemsUsingCurrentOrder(), then reload the visible view. A small listing is re-sorted at
// once, a large one on a worker whose answer is swapped in on the GUI thread unless a newer sort
// or listing came first.
PLMSortSettings PLMFilePaneViewController::currentSortSettings() const
{
    PLMSortSettings sorting;
    sorting.key = currentSortKey();
    sorting.ascending = currentSortAscending();
    sorting.groupingMode = groupingMode();
    sorting.processViewer = isProcessViewer();
    // One instant for the whole sort, so that no two items are grouped against different times.
    sorting.now = QDateTime::currentDateTime();
    return sorting;
}

QString PLMFilePaneViewController::currentSortKey() const
{
    return m_listView.sortKey.isEmpty() ? QStringLiteral("name") : m_listView.sortKey;
}

bool PLMFilePaneViewController::currentSortAscending() const
{
    return m_listView.sortAscending;
}

QString PLMFilePaneViewController::groupingMode() const
{
    const QString &mode = m_viewStyle->groupingMode();
    return mode.isEmpty() ? QLatin1String(PLMGroupingNone) : mode;
}

QString PLMFilePaneViewController::groupingKeyForItem(const PLMItem &item) const
{
    return PLMGroupingKeyForItem(item, groupingMode(), QDateTime::currentDateTime());
}

QStringList PLMFilePaneViewController::availableGroupingModes() const
{
    // Judged on the unfiltered list when there is one: a filter that hides rows must not take a
    // mode away.
    return PLMAvailableGroupingModes(m_listing.allItems.isEmpty() ? m_listing.items : m_listing.allItems);
}

// Accepts loose input and falls back to no grouping: a value that is not a string becomes an empty
// one, which matches no mode, and a known mode the present listing cannot offer is replaced as
// well.
void PLMFilePaneViewController::setGroupingMode(const QVariant &mode)
{
    QString wanted = mode.typeId() == QMetaType::QString ? mode.toString().toLower() : QString();
    if (wanted != QLatin1String(PLMGroupingNone) && wanted != QLatin1String(PLMGroupingKind)
        && wanted != QLatin1String(PLMGroupingModified)) {
        wanted = QLatin1String(PLMGroupingNone);
    }
    if (!availableGroupingModes().contains(wanted)) {
        wanted = QLatin1String(PLMGroupingNone);
    }
    if (wanted == m_viewStyle->groupingMode()) {
        return;
    }
    // Must come before the sort, which reads the mode back through groupingMode().
    m_viewStyle->setGroupingMode(wanted);
    sortItemsUsingCurrentOrder();
    m_viewModes->reloadVisibleContentView();
}

void PLMFilePaneViewController::sortByKey(const QString &key, bool ascending)
{
    m_listView.sortKey = key;
    m_listView.sortAscending = ascending;
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    store.setLayoutValue(key, QLatin1String(PLMFilePaneSortKeyKey));
    store.setLayoutValue(ascending, QLatin1String(PLMFilePaneSortAscendingKey));
    sortItemsUsingCurrentOrder();
    updateColumnHeaderTitles();
    m_viewModes->reloadVisibleContentView();
}

// Does the same as sortByKey() except for an empty key: the pane then sorts by "name" through
// currentSortKey(), while the saved order stays as it was for applySavedSortOrder() to bring back.
void PLMFilePaneViewController::headerSortDidChange(const QString &key, bool ascending)
{
    m_listView.sortKey = key;
    m_listView.sortAscending = ascending;
    if (!key.isEmpty()) {
        PLMSettingsStore &store = PLMSettingsStore::sharedStore();
        store.setLayoutValue(key, QLatin1String(PLMFilePaneSortKeyKey));
        store.setLayoutValue(ascending, QLatin1String(PLMFilePaneSortAscendingKey));
    }
    sortItemsUsingCurrentOrder();
    updateColumnHeaderTitles();
    m_viewModes->reloadVisibleContentView();
}

void PLMFilePaneViewController::sortItemsUsingCurrentOrder()
{
    std::shared_ptr<const PLMSortRecords> records = m_listView.sortRecords;
    if (!records) {
        // A listing that came without records (none yet): make them here;
        // every listing the pipeline applies brings its own.
        records = PLMMakeSortRecords(m_listing.allItems.isEmpty() ? m_listing.items : m_listing.allItems);
    }
    const PLMSortSettings sorting = currentSortSettings();
    // Counted for small listings too, so a sort done at once also outdates a worker's answer still
    // under way.
    const quint64 generation = ++m_listView.resortGeneration;
    auto apply = [this](PLMPreparedListing prepared, std::unique_ptr<PLMListingStatistics> statistics) {
        // Taken as URLs before the reset, because row numbers mean nothing once the rows have
        // moved.
        const QList<QUrl> selected = m_selection->selectedURLsIncludingParent();
        m_model->beginItemsReset();
        // The old lists are moved out, not destroyed here: freeing many item references would hold
        // up the GUI thread.
        auto old = std::make_shared<std::pair<PLMItemList, PLMItemList>>(
            std::exchange(m_listing.allItems, std::move(prepared.allItems)),
            std::exchange(m_listing.items, std::move(prepared.items)));
        m_listing.rows = std::move(prepared.rows);
        m_listView.sortRecords = std::move(prepared.sortRecords);
        m_selection->resetRows(m_listing.items.size());
        m_model->endItemsReset();
        // Read before the call, since old is moved from in the same argument list.
        const qsizetype oldRows = old->first.size();
        PLMReleaseListsOffMainThread(std::move(old), oldRows);
        // The statistics follow the rows (null: counted again when needed).
        m_status->setStatistics(std::move(statistics));
        // The rows moved; the selected items stay selected.
        const auto quiet = m_selection->quiet();
        m_selection->restoreForURLs(selected, PLMPaneSelectionModel::Scroll::No);
    };
    // The rows shown stay the ones shown: the filter is not run again.
    std::optional<PLMListingRows> shown;
    // The shown rows refer to one set of records and can be reused with that very set alone;
    // records made just above never match, and the re-sort then gets no shown rows.
    if (m_listing.rows.records() == records) {
        shown = m_listing.rows;
    }
    if (records->size() < kPLMPrepareOffMainThreadThreshold) {
        apply(PLMResortListing(records, sorting, shown ? &*shown : nullptr), nullptr);
        return;
    }
    // Large listings: the permutation is integer work, but the lists of item
    // references and the statistics touch every record: a worker makes
    // them, the GUI thread swaps them in. A newer listing or sort drops the
    // answer; the rows shown stay until then.
    const quint64 listingGeneration = m_listing.listingGeneration;
    // The copy keeps the old buffer alive while the worker runs, so the address comparison in the
    // answer cannot be fooled by a new list placed at the same address.
    const PLMItemList shownItems = m_listing.items;
    auto done = m_lifetime.guard([this, generation, listingGeneration, shownItems, apply](
                                     PLMPreparedListing &prepared, std::unique_ptr<PLMListingStatistics> &statistics) {
        // Two quick sorts with generations 5 and 6: the answer for 5 finds 6 here and is dropped,
        // whichever worker ends first.
        if (generation != m_listView.resortGeneration || listingGeneration != m_listing.listingGeneration) {
            return;
        }
        if (m_listing.items.constData() != shownItems.constData()
            && prepared.rows.records() == m_listing.rows.records()) {
            // A filter pass landed meanwhile: its rows, in the new order.
            prepared.rows = PLMListingRows(prepared.sortRecords, prepared.rows.allOrder(), prepared.allItems,
                                           m_listing.rows, prepared.items);
            // These were counted over the rows shown when the sort began, not over the filtered
            // ones.
            statistics.reset();
        }
        apply(std::move(prepared), std::move(statistics));
        // The caller reloaded the view before this answer existed, so the new order needs its own
        // status update and reload.
        m_status->update();
        m_viewModes->reloadVisibleContentView();
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([records, sorting, shown = std::move(shown), done = std::move(done)]() mutable {
            auto prepared
                = std::make_shared<PLMPreparedListing>(PLMResortListing(records, sorting, shown ? &*shown : nullptr));
            auto statistics = std::make_shared<std::unique_ptr<PLMListingStatistics>>(
                std::make_unique<PLMListingStatistics>(prepared->items));
            PLMDispatch::async(
                [prepared, statistics, done = std::move(done)]() mutable { done(*prepared, *statistics); });
        });
}

// Loads the saved order without sorting: rows already listed keep their places until the next
// sort. A missing or non-string key gives "name", a missing direction gives ascending.
void PLMFilePaneViewController::applySavedSortOrder()
{
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    const QVariant key = store.layoutValueForKey(QLatin1String(PLMFilePaneSortKeyKey));
    const QVariant ascending = store.layoutValueForKey(QLatin1String(PLMFilePaneSortAscendingKey));
    const QString text = key.typeId() == QMetaType::QString ? key.toString() : QString();
    m_listView.sortKey = text.isEmpty() ? QStringLiteral("name") : text;
    m_listView.sortAscending = ascending.isValid() ? ascending.toBool() : true;
    updateColumnHeaderTitles();
}
