// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting and grouping: the sort entry points, the grouping modes and the
// re-sort of a listing on its sort records.
#include "pane/listing/PLMPaneListing.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMListingStatistics.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"

PLMSortSettings PLMPaneListing::currentSortSettings() const
{
    PLMSortSettings sorting;
    sorting.key = currentSortKey();
    sorting.ascending = currentSortAscending();
    sorting.groupingMode = groupingMode();
    sorting.processViewer = m_host.isProcessViewer();
    sorting.now = QDateTime::currentDateTime();
    return sorting;
}

QString PLMPaneListing::currentSortKey() const
{
    return m_sortKey.isEmpty() ? QStringLiteral("name") : m_sortKey;
}

QString PLMPaneListing::groupingMode() const
{
    return m_groupingMode.isEmpty() ? QLatin1String(PLMGroupingNone) : m_groupingMode;
}

QString PLMPaneListing::groupingKeyForItem(const PLMItem &item) const
{
    return PLMGroupingKeyForItem(item, groupingMode(), QDateTime::currentDateTime());
}

QStringList PLMPaneListing::availableGroupingModes() const
{
    // Asked by every refresh of the window's command state: a walk over
    // every row once per change of the rows, not per refresh.
    if (!m_groupingModes) {
        m_groupingModes = PLMAvailableGroupingModes(m_allItems.isEmpty() ? m_items : m_allItems);
    }
    return *m_groupingModes;
}

void PLMPaneListing::setGroupingMode(const QVariant &mode)
{
    QString wanted = mode.typeId() == QMetaType::QString ? mode.toString().toLower() : QString();
    if (wanted != QLatin1String(PLMGroupingNone) && wanted != QLatin1String(PLMGroupingKind)
        && wanted != QLatin1String(PLMGroupingModified)) {
        wanted = QLatin1String(PLMGroupingNone);
    }
    if (!availableGroupingModes().contains(wanted)) {
        wanted = QLatin1String(PLMGroupingNone);
    }
    if (wanted == m_groupingMode) {
        return;
    }
    m_groupingMode = wanted;
    sortItemsUsingCurrentOrder();
    m_host.reloadVisibleContentView();
}

void PLMPaneListing::storeSort(const QString &key, bool ascending)
{
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    store.setLayoutValue(key, QLatin1String(PLMFilePaneSortKeyKey));
    store.setLayoutValue(ascending, QLatin1String(PLMFilePaneSortAscendingKey));
}

void PLMPaneListing::sortByKey(const QString &key, PLMSortDirection direction)
{
    const bool ascending = direction == PLMSortDirection::Ascending;
    m_sortKey = key;
    m_sortAscending = ascending;
    storeSort(key, ascending);
    sortItemsUsingCurrentOrder();
    Q_EMIT sortOrderChanged();
    m_host.reloadVisibleContentView();
}

void PLMPaneListing::headerSortDidChange(const QString &key, bool ascending)
{
    m_sortKey = key;
    m_sortAscending = ascending;
    if (!key.isEmpty()) {
        storeSort(key, ascending);
    }
    sortItemsUsingCurrentOrder();
    Q_EMIT sortOrderChanged();
    m_host.reloadVisibleContentView();
}

void PLMPaneListing::sortItemsUsingCurrentOrder()
{
    std::shared_ptr<const PLMSortRecords> records = m_sortRecords;
    if (!records) {
        // A listing that came without records (none yet): make them here;
        // every listing the pipeline applies brings its own.
        records = PLMMakeSortRecords(m_allItems.isEmpty() ? m_items : m_allItems);
    }
    const PLMSortSettings sorting = currentSortSettings();
    const quint64 generation = ++m_resortGeneration;
    auto apply = [this](PLMPreparedListing prepared, std::unique_ptr<PLMListingStatistics> statistics) {
        const QList<QUrl> selected = m_host.selectedURLs();
        Q_EMIT itemsAboutToBeReset();
        auto old = std::make_shared<std::pair<PLMItemList, PLMItemList>>(
            std::exchange(m_allItems, std::move(prepared.allItems)), std::exchange(m_items, std::move(prepared.items)));
        *m_rows = std::move(prepared.rows);
        m_sortRecords = std::move(prepared.sortRecords);
        // The statistics follow the rows (null: counted again when needed).
        m_statistics = std::move(statistics);
        m_rowFacts.reset();
        m_groupingModes.reset();
        Q_EMIT itemsReset();
        const qsizetype oldRows = old->first.size();
        PLMReleaseListsOffMainThread(std::move(old), oldRows);
        // The rows moved; the selected items stay selected.
        m_host.holdSelectionNotifications([&] { m_host.restoreSelection(selected, Scroll::No); });
    };
    // The rows shown stay the ones shown: the filter is not run again.
    std::optional<PLMListingRows> shown;
    if (m_rows->records() == records) {
        shown = *m_rows;
    }
    if (records->size() < kPLMPrepareOffMainThreadThreshold) {
        apply(PLMResortListing(records, sorting, shown ? &*shown : nullptr), nullptr);
        return;
    }
    // Large listings: the permutation is integer work, but the lists of item
    // references and the statistics touch every record: a worker makes
    // them, the GUI thread swaps them in. A newer listing or sort drops the
    // answer; the rows shown stay until then.
    const quint64 listingGeneration = m_generation;
    const PLMItemList shownItems = m_items;
    auto done = m_lifetime.guard([this, generation, listingGeneration, shownItems, apply](
                                     PLMPreparedListing &prepared, std::unique_ptr<PLMListingStatistics> &statistics) {
        if (generation != m_resortGeneration || listingGeneration != m_generation) {
            return;
        }
        if (m_items.constData() != shownItems.constData() && prepared.rows.records() == m_rows->records()) {
            // A filter pass landed meanwhile: its rows, in the new order.
            prepared.rows = PLMListingRows(prepared.sortRecords, prepared.rows.allOrder(), prepared.allItems, *m_rows,
                                           prepared.items);
            statistics.reset();
        }
        apply(std::move(prepared), std::move(statistics));
        m_host.updateStatus();
        m_host.reloadVisibleContentView();
    });
    PLMPrepareOffMainThread(
        [records, sorting, shown = std::move(shown)] {
            return PLMResortListing(records, sorting, shown ? &*shown : nullptr);
        },
        std::move(done));
}

void PLMPaneListing::applySavedSortOrder()
{
    PLMSettingsStore &store = PLMSettingsStore::sharedStore();
    const QVariant key = store.layoutValueForKey(QLatin1String(PLMFilePaneSortKeyKey));
    const QVariant ascending = store.layoutValueForKey(QLatin1String(PLMFilePaneSortAscendingKey));
    const QString text = key.typeId() == QMetaType::QString ? key.toString() : QString();
    m_sortKey = text.isEmpty() ? QStringLiteral("name") : text;
    m_sortAscending = ascending.isValid() ? ascending.toBool() : true;
    Q_EMIT sortOrderChanged();
}
