// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/listing/PLMListingFilter.h"
#include "platform/PLMLifetime.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PLMFilePaneView;
class PLMFlattenScanWatch;
class PLMListingRows;
class PLMListingStatistics;
struct PLMRecordFacts;
class PLMSelectionRowFacts;
struct PLMReloadOptions;
class PLMSortRecords;
struct PLMPreparedListing;
struct PLMSortSettings;

inline constexpr std::chrono::milliseconds kPLMLoadingOverlayDelay{300};
inline constexpr std::chrono::milliseconds kPLMResourceErrorAlertDelay{250};
inline constexpr std::chrono::milliseconds kPLMResourceErrorAlertRetryDelay{350};
inline constexpr std::chrono::milliseconds kPLMFlattenProgressDelay{350};

// How the flatten switch is turned. Now: the user's switch, refused (with a
// word in the status line) where the location cannot be flattened, and
// listed at once. Later: the state alone, as a restored filter state or a
// change of location sets it; the caller's next listing follows it.
enum class PLMFlattenListing { Now, Later };

// Which way a sort runs.
enum class PLMSortDirection { Ascending, Descending };

// The rows one pane shows and the pipeline that makes them: the provider's
// (or the flatten scan's) answer is sorted, grouped and filtered, then takes
// the place of the rows shown in one reset.
//
// Stages: list (the provider, or the flatten scan when flattening), prepare
// (sort and group by the current order, filter by the instant filter's
// stage), apply (swap the rows, restore the selection). Re-sorts run the
// prepare stage again on the listing's sort records.
//
// Generations: every listing request takes the next generation; an answer
// whose generation, location or flatten switch no longer holds is dropped,
// and so is a flatten answer of an older scan. Listings and re-sorts from
// kPLMPrepareOffMainThreadThreshold rows on are prepared off the GUI thread
// on copies and come back through the same checks. A listing that arrives
// while a name is edited in place is dropped and listed again when the edit
// ends (through deferReloadUntilRenameEnds).
//
// The pane's selection, view and location are reached through the Host given
// at construction; changes of the rows are reported by itemsAboutToBeReset()
// and itemsReset(), around which the model resets. Main thread only.
class PLMPaneListing final : public QObject
{
    Q_OBJECT

public:
    enum class Scroll { No, Yes };

    struct Host {
        std::function<QUrl()> currentURL;
        // The provider of the current location (never null).
        std::function<PLMProvider *()> provider;
        std::function<bool()> showHidden;
        // Whether the current location can be flattened.
        std::function<bool()> canFlatten;
        std::function<bool()> isProcessViewer;
        // Whether the list (not a grid) shows the rows.
        std::function<bool()> isListMode;
        // The drawing side; null while there is none.
        std::function<PLMFilePaneView *()> view;
        std::function<QString(const QUrl &)> displayName;
        // Runs a block on the main thread after a delay (the pane's clock);
        // the answer cancels it until it starts.
        std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> schedule;
        // The instant filter's stage for a new listing; empty keeps all.
        std::function<PLMListingFilter()> filter;
        // The selection: its URLs (the parent entry included), the count of
        // the user's changes, restoring it by URL, the default row, none.
        std::function<QList<QUrl>()> selectedURLs;
        std::function<quint64()> selectionGeneration;
        std::function<void(const QList<QUrl> &, Scroll)> restoreSelection;
        std::function<void()> selectDefaultRow;
        std::function<void()> clearSelection;
        // Runs `block` with the selection's change notifications held.
        std::function<void(const std::function<void()> &block)> holdSelectionNotifications;
        // Whether a name is being edited in place, and the reload it holds
        // back until it ends.
        std::function<bool()> isRenaming;
        std::function<void()> deferReloadUntilRenameEnds;
        // Whether the item to reveal belongs to the current location.
        std::function<bool(const QUrl &)> revealBelongsToCurrentURL;
        // The pane's redraw of its visible view, and its statistics line.
        std::function<void()> reloadVisibleContentView;
        std::function<void()> updateStatus;
    };

    explicit PLMPaneListing(Host host, QObject *parent = nullptr);
    ~PLMPaneListing() override;

    // The rows shown (sorted, grouped, filtered) and the whole listing
    // (sorted, unfiltered).
    const PLMItemList &items() const { return m_items; }
    const PLMItemList &allItems() const { return m_allItems; }
    const PLMListingRows &rows() const { return *m_rows; }
    // The row that shows `url` (compared by location identity); -1: none.
    qsizetype rowForURL(const QUrl &url) const;
    // The row of a location identity in items(), or -1.
    qsizetype rowForIdentity(const QString &identity) const;
    bool isInProgress() const { return m_inProgress; }
    // What the last listing left out of its folder, for the statistics line;
    // empty when nothing.
    const QString &listingNote() const { return m_listingNote; }
    quint64 generation() const { return m_generation; }
    // The sizes and counts of the rows shown, counted when first asked.
    const PLMListingStatistics &statistics();
    // What the selection counts read of each row shown, laid out when first
    // asked after the rows changed; null while the rows are another
    // location's than the current one.
    std::shared_ptr<const PLMSelectionRowFacts> selectionFacts();

    // Lists the current location; every listing goes through here.
    void reload(PLMReloadOptions options);
    // Drops the running listing's answer.
    void cancel();
    // Empties the rows (one reset).
    void clear();
    // Shows `items`, a part of allItems() with `rows` made for them (a
    // filter pass), and restores `selection` on them.
    void showFilteredRows(PLMItemList items, PLMListingRows rows, const QList<QUrl> &selection);

    // What the next listing restores instead of the selection it starts
    // with: the item to reveal, or URLs to select (dropped when the user
    // changes the selection first).
    const QUrl &pendingRevealURL() const { return m_pendingRevealURL; }
    void setPendingRevealURL(const QUrl &url) { m_pendingRevealURL = url; }
    void restoreSelectionAfterNextListing(const QList<QUrl> &urls);
    void forgetSelectionToRestore();
    bool hasSelectionToRestore() const { return m_selectionToRestore.has_value(); }

    // The error alert of a resource that failed to list: a change of
    // location ends it.
    void endResourceErrorAlert();

    // Sorting and grouping. The order is the sort key and direction plus
    // the grouping mode; re-sorts reuse the listing's sort records and run
    // off the GUI thread from kPLMPrepareOffMainThreadThreshold rows on.
    QString currentSortKey() const;
    bool currentSortAscending() const { return m_sortAscending; }
    PLMSortDirection currentSortDirection() const
    {
        return m_sortAscending ? PLMSortDirection::Ascending : PLMSortDirection::Descending;
    }
    PLMSortSettings currentSortSettings() const;
    // Sorts by `key` and stores the sort.
    void sortByKey(const QString &key, PLMSortDirection direction);
    // The user clicked a sortable header: stores the sort (unless the key
    // is empty), then sorts.
    void headerSortDidChange(const QString &key, bool ascending);
    void sortItemsUsingCurrentOrder();
    // The sort the settings keep.
    void applySavedSortOrder();
    QString groupingMode() const;
    QString groupingKeyForItem(const PLMItem &item) const;
    QStringList availableGroupingModes() const;
    // Strings in any case; anything else or an unavailable mode gives "none".
    void setGroupingMode(const QVariant &mode);

    // Flattening: the listing is the tree below the location, scanned off
    // the GUI thread, with a progress sheet for slow scans whose Cancel
    // turns flattening off.
    bool flattenHierarchy() const { return m_flattenHierarchy; }
    // The one switch: on clears what a cancelled scan left, off stops the
    // running scan; flattenHierarchyChanged() follows. False when nothing
    // changed.
    bool setFlattenHierarchy(bool flatten, PLMFlattenListing listing = PLMFlattenListing::Now);
    bool flattenUserCancelled() const { return m_flattenUserCancelled; }

Q_SIGNALS:
    // A listing request starts.
    void willList();
    // Around every change of items(); the model resets between them.
    void itemsAboutToBeReset();
    void itemsReset();
    // A new listing is shown and the view redrawn, before the selection is
    // restored.
    void listingShown();
    // A new listing took the place of the rows shown (after the selection
    // and the statistics line).
    void listingApplied();
    // The sort key or direction changed.
    void sortOrderChanged();
    void flattenHierarchyChanged(bool flatten);

private:
    struct Request;

    void listingDidFinish(const std::shared_ptr<Request> &request, PLMItemList items, PLMOptionalError error);
    bool answerStillWanted(const Request &request) const;
    // `statistics`: the totals of the prepared rows when counted off the GUI
    // thread; none: counted when first needed.
    void applyListing(const std::shared_ptr<Request> &request, PLMPreparedListing prepared,
                      std::unique_ptr<PLMListingStatistics> statistics = {});
    // A large listing prepared off the GUI thread in the order of re-sort
    // `resortGeneration` comes back: shown when still wanted and still in
    // the current order, else sorted again first.
    void landPreparedListing(const std::shared_ptr<Request> &request, quint64 resortGeneration,
                             PLMPreparedListing &prepared, std::unique_ptr<PLMListingStatistics> &statistics);
    void restoreSelectionOfListing(const Request &request, const QList<QUrl> &selectionNow);
    void showListingError(const Request &request, const PLMErrorValue &error);
    bool promptForArchivePasswordIfNeededForError(const PLMErrorValue &error);
    void scheduleResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error);
    void presentResourceErrorAlertForURL(const QUrl &url, const PLMErrorValue &error);
    void showLoadingOverlayForGeneration(quint64 generation);
    void hideLoadingOverlay();
    void storeSort(const QString &key, bool ascending);

    // Flatten stage (PLMPaneListingFlatten.cpp). When flattening, schedules
    // the progress sheet and starts the scan when the location can be
    // flattened; false: list through the provider.
    bool startFlattenedListingIfWanted(const QUrl &url, PLMHiddenItems hidden, quint64 scanGeneration,
                                       bool showProgress, PLMListCompletion completion);
    void listFlattenedItemsAtURL(const QUrl &url, PLMHiddenItems hidden, quint64 scanGeneration,
                                 PLMListCompletion completion);
    void showFlattenProgressForGeneration(quint64 scanGeneration);
    void dismissFlattenProgressForGeneration(quint64 scanGeneration);

    std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> block) const
    {
        return m_host.schedule(delay, std::move(block));
    }

    Host m_host;

    PLMItemList m_items;
    PLMItemList m_allItems;
    std::unique_ptr<PLMListingRows> m_rows;
    std::unique_ptr<PLMListingStatistics> m_statistics;
    // The record facts of m_sortRecords (of the records they were made for)
    // and the rows' facts, dropped with every change of the rows.
    std::shared_ptr<const PLMRecordFacts> m_recordFacts;
    std::shared_ptr<const PLMSortRecords> m_recordFactsRecords;
    std::shared_ptr<const PLMSelectionRowFacts> m_rowFacts;
    // availableGroupingModes() of the rows, kept until they change.
    mutable std::optional<QStringList> m_groupingModes;
    quint64 m_generation = 0;
    bool m_inProgress = false;
    QString m_listingNote;
    std::optional<QList<QUrl>> m_selectionToRestore;
    quint64 m_selectionToRestoreGeneration = 0;
    QUrl m_pendingRevealURL;
    bool m_resourceErrorAlertShown = false;
    std::optional<QString> m_resourceErrorAlertURLIdentity;
    std::function<void()> m_cancelLoadingOverlay;

    // The sort; it exists whether or not the list does.
    QString m_sortKey = QStringLiteral("name");
    bool m_sortAscending = true;
    QString m_groupingMode = QStringLiteral("none");
    // The sort records of allItems(), in its order.
    std::shared_ptr<const PLMSortRecords> m_sortRecords;
    // A re-sort running off the GUI thread; a newer one supersedes it.
    quint64 m_resortGeneration = 0;

    // Flattening. The scan's worker reads the generation and the cancel flag.
    bool m_flattenHierarchy = false;
    std::atomic<quint64> m_flattenScanGeneration{0};
    std::atomic<bool> m_flattenScanCancelled{false};
    bool m_flattenUserCancelled = false;
    bool m_flattenProgressShown = false; // the progress sheet of a slow scan is up
    std::function<void()> m_cancelFlattenProgress;
    std::unique_ptr<PLMFlattenScanWatch> m_flattenScanWatch;

    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
