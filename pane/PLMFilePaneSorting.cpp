// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting and grouping: the sort entry points, the grouping modes and the
// re-sort of a listing on its sort records.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "platform/PLMDispatch.h"

PLMSortSettings PLMFilePaneViewController::currentSortSettings() const
{
    PLMSortSettings sorting;
    sorting.key = currentSortKey();
    sorting.ascending = currentSortAscending();
    sorting.groupingMode = groupingMode();
    sorting.processViewer = isProcessViewer();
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
    return m_viewStyle.viewGroupingMode.isEmpty() ? QLatin1String(PLMGroupingNone) : m_viewStyle.viewGroupingMode;
}

QString PLMFilePaneViewController::groupingKeyForItem(const PLMItem &item) const
{
    return PLMGroupingKeyForItem(item, groupingMode(), QDateTime::currentDateTime());
}

QStringList PLMFilePaneViewController::availableGroupingModes() const
{
    return PLMAvailableGroupingModes(m_listing.allItems.isEmpty() ? m_listing.items : m_listing.allItems);
}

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
    if (wanted == m_viewStyle.viewGroupingMode) {
        return;
    }
    m_viewStyle.viewGroupingMode = wanted;
    sortItemsUsingCurrentOrder();
    reloadVisibleContentView();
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
    reloadVisibleContentView();
}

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
    reloadVisibleContentView();
}

void PLMFilePaneViewController::sortItemsUsingCurrentOrder()
{
    std::shared_ptr<const PLMSortRecords> records = m_listView.sortRecords;
    if (!records) {
        // A listing that came without records (none yet): make them here;
        // every listing the pipeline applies brings its own.
        records = std::make_shared<const PLMSortRecords>(
            PLMMakeSortRecords(m_listing.allItems.isEmpty() ? m_listing.items : m_listing.allItems));
    }
    const PLMSortSettings sorting = currentSortSettings();
    const PLMListingFilter filter = currentListingFilter();
    const quint64 generation = ++m_listView.resortGeneration;
    auto apply = [this](PLMPreparedListing prepared) {
        const QList<QUrl> selected = selectedURLsIncludingParent(true);
        m_model->beginItemsReset();
        m_listing.allItems = std::move(prepared.allItems);
        m_listing.items = std::move(prepared.items);
        m_listing.rowByIdentity = std::move(prepared.rowByIdentity);
        m_listView.sortRecords = std::move(prepared.sortRecords);
        m_selection.selection.reset(m_listing.items.size());
        m_model->endItemsReset();
        // The rows moved; the selected items stay selected.
        const bool suppressed = std::exchange(m_selection.suppressSelectionNotifications, true);
        restoreSelectionForURLs(selected, Scroll::No);
        m_selection.suppressSelectionNotifications = suppressed;
    };
    if (qsizetype(records->size()) <= kPLMResortOffMainThreadThreshold) {
        apply(PLMResortListing(*records, sorting, filter));
        return;
    }
    // Flattened listings: sorted on a copy off the GUI thread; a newer
    // listing or sort drops the answer. The rows shown stay until then.
    const quint64 listingGeneration = m_listing.listingGeneration;
    auto done = m_lifetime.guard([this, generation, listingGeneration, apply](PLMPreparedListing &prepared) {
        if (generation != m_listView.resortGeneration || listingGeneration != m_listing.listingGeneration) {
            return;
        }
        apply(std::move(prepared));
        updateStatus();
        reloadVisibleContentView();
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([records, sorting, filter, done = std::move(done)]() mutable {
            auto prepared = std::make_shared<PLMPreparedListing>(PLMResortListing(*records, sorting, filter));
            PLMDispatch::async([prepared, done = std::move(done)]() mutable { done(*prepared); });
        });
}
