// SPDX-License-Identifier: GPL-3.0-or-later
// The instant filter: the row's state per tab and per location, the filter
// step of every listing, the debounced passes off the main thread, the
// count, and the Subfolders switch that borrows the flattened listing.
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMInstantFilterMatcher.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/widgets/PLMInstantFilterRow.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMUserDefaults.h"

namespace {

// Typing filters once, this long after the last keystroke.
constexpr std::chrono::milliseconds kPLMInstantFilterDelay{55};

// The shown rows are kept as a filtered view of m_listing.allItems. A change of query or mode is
// remembered, waits out the delay and reaches applyInstantFilter(), which matches on a background
// queue and swaps the result into the model on the main thread. A generation number, mirrored in
// an atomic that the worker reads, marks older passes as overtaken. New listings are filtered
// through currentListingFilter() instead, which also records folded names for later passes. The
// state is stored as a map per tab and per location, including whether the filter itself flattened
// the pane.
const QString kVisibleKey = QStringLiteral("visible");
const QString kQueryKey = QStringLiteral("query");
const QString kModeKey = QStringLiteral("mode");
const QString kSubfoldersKey = QStringLiteral("subfolders");
// The flattening the pane has without the filter's own, so that a restored state does not take the
// filter's flattening for the user's.
const QString kBaseFlattenKey = QStringLiteral("baseFlatten");

// A mode outside the range becomes 0, whether it comes from the row or from a stored state. With a
// mode count of 3, for example, 2 stays 2 and 3 becomes 0.
qint64 validFilterMode(qint64 mode)
{
    return mode >= 0 && mode < kPLMInstantFilterModeCount ? mode : 0;
}

// The parent row is part of the lists but not of the count: a parent row and five files give 5.
qsizetype countWithoutParent(const PLMItemList &items)
{
    qsizetype count = 0;
    for (const PLMItemRef &item : items) {
        count += item->kind == PLMItemKindParent ? 0 : 1;
    }
    return count;
}

// What one background pass hands to the main thread. `rows` stays as constructed when the listing
// has no records, and a non-empty `error` marks the pattern as invalid.
struct PLMInstantFilterOutcome {
    PLMItemList items;
    PLMListingRows rows;
    QString error;
};

} // namespace

// The number is kept twice: the member is compared on the main thread when a pass returns, the
// atomic is polled by the worker while it runs. Both have to advance together, or a worker would
// not notice that it has been overtaken.
quint64 PLMFilePaneViewController::advanceInstantFilterGeneration()
{
    const quint64 generation = ++m_instantFilter.instantFilterGeneration;
    m_instantFilterLiveGeneration->store(generation);
    return generation;
}

void PLMFilePaneViewController::toggleInstantFilter()
{
    setInstantFilterVisible(!isInstantFilterVisible(), true);
}

void PLMFilePaneViewController::closeInstantFilter()
{
    setInstantFilterVisible(false, false);
}

// Hiding clears the query and Subfolders but keeps the mode, so the row opens with the same mode
// next time.
void PLMFilePaneViewController::setInstantFilterVisible(bool visible, bool focus)
{
    observeListingsForInstantFilter();
    m_instantFilter.instantFilterVisible = visible;
    if (visible) {
        updateInstantFilterCount();
        rememberInstantFilterStateForCurrentTab();
        syncInstantFilterRow();
        if (focus && m_instantFilterRow) {
            m_instantFilterRow->focusField();
        }
        return;
    }
    // A running or scheduled pass must change nothing once the row is gone.
    advanceInstantFilterGeneration();
    // The member is emptied before the cancel function runs, so the same function cannot be called
    // twice.
    if (m_cancelInstantFilter) {
        std::exchange(m_cancelInstantFilter, {})();
    }
    m_instantFilter.instantFilterQuery.clear();
    m_instantFilter.instantFilterPatternInvalid = false;
    m_instantFilter.instantFilterSubfolders = false;
    // Only a flattening that the filter switched on ends here; one the user chose stays. The
    // direct setter starts no listing, hence the reload after it.
    if (m_instantFilter.instantFilterOwnsFlattenHierarchy) {
        m_instantFilter.instantFilterOwnsFlattenHierarchy = false;
        setFlattenHierarchyDirectlyForFilter(false);
        reloadSelectingDefault(
            PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
    }
    // Read before the row is hidden, because a hidden field loses the focus and the answer would
    // then be false.
    const bool fieldHadFocus = m_instantFilterRow && m_instantFilterRow->fieldHasFocus();
    showEveryItemOfListing(m_selection->selectedURLsIncludingParent());
    updateInstantFilterCount();
    syncInstantFilterRow();
    if (fieldHadFocus && m_view != nullptr) {
        m_view->focusFileList();
    }
    // Comes last, so that the tab and the location remember the cleared state and not the one
    // being closed.
    rememberInstantFilterStateForCurrentTab();
}

void PLMFilePaneViewController::setInstantFilterQuery(const QString &text)
{
    m_instantFilter.instantFilterQuery = text;
    rememberInstantFilterStateForCurrentTab();
    scheduleInstantFilter();
}

void PLMFilePaneViewController::instantFilterModeChanged(qint64 mode)
{
    m_instantFilter.instantFilterMode = validFilterMode(mode);
    rememberInstantFilterStateForCurrentTab();
    scheduleInstantFilter();
}

void PLMFilePaneViewController::instantFilterSubfoldersChanged(bool on)
{
    // The switch in the row has already been flipped by the user, so the sync is needed to set it
    // back.
    if (on && !canFlattenCurrentURL()) {
        m_instantFilter.instantFilterSubfolders = false;
        syncInstantFilterRow();
        if (m_view != nullptr) {
            m_view->setStatusText(QStringLiteral("Subfolder filtering is available in normal local folders."));
        }
        return;
    }
    m_instantFilter.instantFilterSubfolders = on;
    // Ownership is recorded before flattening, so that a state saved while setFlattenHierarchy()
    // runs still gives baseFlatten as false.
    if (on && !m_location.flattenHierarchy) {
        m_instantFilter.instantFilterOwnsFlattenHierarchy = true;
        setFlattenHierarchy(true);
    } else if (!on && m_instantFilter.instantFilterOwnsFlattenHierarchy) {
        m_instantFilter.instantFilterOwnsFlattenHierarchy = false;
        setFlattenHierarchy(false);
    } else {
        // The user flattened the pane already, or Subfolders goes off over a
        // flattening that is not the filter's: the rows shown are enough.
        scheduleInstantFilter();
    }
    rememberInstantFilterStateForCurrentTab();
}

// Each call replaces the pass that is still waiting: keystrokes at 0, 30 and 60 ms lead to a
// single pass at about 115 ms.
void PLMFilePaneViewController::scheduleInstantFilter()
{
    if (m_cancelInstantFilter) {
        std::exchange(m_cancelInstantFilter, {})();
    }
    m_cancelInstantFilter = schedule(kPLMInstantFilterDelay, [this] {
        // The delay is over, so its cancel function is dropped before the pass starts.
        m_cancelInstantFilter = {};
        applyInstantFilter();
    });
}

void PLMFilePaneViewController::applyInstantFilter()
{
    observeListingsForInstantFilter();
    const QString query = m_instantFilter.instantFilterQuery;
    const qint64 mode = m_instantFilter.instantFilterMode;
    const bool flattened = m_location.flattenHierarchy;
    // Kept as URLs, because the row numbers change with the filter.
    const QList<QUrl> selection = m_selection->selectedURLsIncludingParent();
    // Advanced even when nothing needs matching, so that an older pass cannot put its result over
    // the whole listing shown below.
    const quint64 generation = advanceInstantFilterGeneration();
    // The recorder is made for one state of flattening, so text folded under the other state is
    // not reused.
    if (!m_instantFilterFolds || m_instantFilterFolds->flattened() != flattened) {
        m_instantFilterFolds = std::make_shared<PLMInstantFilterFoldRecorder>(flattened);
    }

    if (PLMInstantFilterMatcher(query, mode).keepsEverything()) {
        // Nothing to match: the whole listing, at once.
        showEveryItemOfListing(selection);
        updateInstantFilterCount();
        m_status->update();
        return;
    }

    // Runs on the main thread, where m_listing may have changed since the pass began. The checks
    // go from the widest change to the narrowest: a newer pass, another listing, then the same
    // listing in another order.
    auto done = m_lifetime.guard([this, generation, selection](PLMInstantFilterOutcome &outcome) {
        if (generation != m_instantFilter.instantFilterGeneration) {
            return;
        }
        if (outcome.rows.records() != m_listing.rows.records()) {
            // Another listing came meanwhile: filter that one.
            applyInstantFilter();
            return;
        }
        if (outcome.rows.allOrder() != m_listing.rows.allOrder()) {
            // Re-sorted meanwhile: the same rows, in the order shown now.
            outcome.rows = PLMListingRows(m_listing.rows.records(), m_listing.rows.allOrder(), m_listing.allItems,
                                          outcome.rows, outcome.items);
        }
        applyInstantFilterResult(std::move(outcome.items), std::move(outcome.rows), selection);
        // Done after the rows are applied, because the model reset in there sets the count text as
        // well.
        if (!outcome.error.isEmpty()) {
            markInstantFilterPatternInvalid(outcome.error);
        } else {
            updateInstantFilterCount();
        }
        m_status->update();
    });
    // The worker gets its own copies and shared references, so it reads no member of the pane from
    // another thread.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([items = m_listing.allItems, records = m_listing.rows.records(), order = m_listing.rows.allOrder(),
                 query, mode, flattened, folds = m_instantFilterFolds, live = m_instantFilterLiveGeneration, generation,
                 done = std::move(done)]() mutable {
            // True as soon as a newer pass, a restored state or the closing of the row has
            // advanced the number, which lets work on a long listing stop early.
            const auto superseded = [&live, generation] { return live->load() != generation; };
            const PLMInstantFilterMatcher matcher(query, mode);
            auto outcome = std::make_shared<PLMInstantFilterOutcome>();
            std::shared_ptr<const PLMInstantFilterCorpus> corpus;
            // Folded text is prepared only for a valid matcher that uses it; in other cases the
            // corpus stays null and filter() is given a null pointer.
            if (matcher.isValid() && !matcher.keepsEverything() && matcher.usesFoldedText()) {
                // Names folded by the listing or by an earlier pass are used again if the recorder
                // has them for these items; otherwise they are built once and stored for the next
                // pass.
                corpus = folds->corpusFor(items, flattened);
                if (!corpus) {
                    corpus = PLMInstantFilterCorpus::build(items, flattened, superseded);
                    if (!corpus) {
                        return;
                    }
                    folds->store(corpus);
                }
            }
            std::optional<PLMItemList> kept = matcher.filter(items, flattened, corpus.get(), superseded);
            // No value means that the pass was overtaken, so nothing is posted and whatever
            // advanced the number sees to the rows.
            if (!kept) {
                return;
            }
            outcome->items = std::move(*kept);
            if (records) {
                outcome->rows = PLMListingRows(std::move(records), std::move(order), items, outcome->items);
            }
            outcome->error = matcher.errorMessage();
            // Release this thread's references here, not on the main thread.
            corpus.reset();
            folds.reset();
            items = {};
            PLMDispatch::async([outcome, done = std::move(done)]() mutable { done(*outcome); });
        });
}

// Rebuilds the rows from the listing's own records and full order, which undoes a filter without
// asking the provider again.
void PLMFilePaneViewController::showEveryItemOfListing(const QList<QUrl> &selection)
{
    const PLMListingRows &rows = m_listing.rows;
    applyInstantFilterResult(m_listing.allItems,
                             rows.records() ? PLMListingRows(rows.records(), rows.allOrder()) : PLMListingRows(),
                             selection);
}

// Items and rows are exchanged together inside one model reset, so that no view reads a new list
// with old rows. The selection is set to the new row count within the same reset and gets its
// items back by URL afterwards.
void PLMFilePaneViewController::applyInstantFilterResult(PLMItemList items, PLMListingRows rows,
                                                         const QList<QUrl> &selection)
{
    m_model->beginItemsReset();
    // The former lists are moved aside, not freed here, since destroying a long listing would hold
    // up the main thread.
    auto old = std::make_shared<std::pair<PLMItemList, PLMListingRows>>(
        std::exchange(m_listing.items, std::move(items)), std::exchange(m_listing.rows, std::move(rows)));
    m_selection->resetRows(m_listing.items.size());
    m_model->endItemsReset();
    // Read before `old` is moved into the release call, after which the pointer is null.
    const qsizetype oldRows = old->first.size();
    PLMReleaseListsOffMainThread(std::move(old), oldRows);
    // The guard lives until the method returns, so it covers both the view's reload and the
    // restored selection.
    const auto quiet = m_selection->quiet();
    if (m_view != nullptr) {
        m_view->reloadVisibleContentView();
    }
    m_selection->restoreForURLs(selection, PLMPaneSelectionModel::Scroll::No);
}

void PLMFilePaneViewController::markInstantFilterPatternInvalid(const QString &message)
{
    m_instantFilter.instantFilterPatternInvalid = true;
    m_instantFilter.instantFilterCountText = QStringLiteral("Invalid pattern");
    m_instantFilter.instantFilterCountToolTip = message;
    syncInstantFilterRow();
}

// Also clears the invalid mark, so it must not follow markInstantFilterPatternInvalid() for the
// same result. With 40 items beside the parent row the text is "40 items" without a query and "7 /
// 40" when seven are kept.
void PLMFilePaneViewController::updateInstantFilterCount()
{
    m_instantFilter.instantFilterPatternInvalid = false;
    m_instantFilter.instantFilterCountToolTip.clear();
    const qsizetype total = countWithoutParent(m_listing.allItems);
    if (m_instantFilter.instantFilterQuery.isEmpty()) {
        m_instantFilter.instantFilterCountText = QStringLiteral("%1 items").arg(total);
    } else {
        m_instantFilter.instantFilterCountText
            = QStringLiteral("%1 / %2").arg(countWithoutParent(m_listing.items)).arg(total);
    }
    syncInstantFilterRow();
}

void PLMFilePaneViewController::instantFilterListingDidReset()
{
    // Every listing, sort and pass resets the model: the count follows, and a
    // listing filtered with a pattern that does not compile says so.
    const QString &query = m_instantFilter.instantFilterQuery;
    // Only a mode other than 0 with a query that is not blank is checked for validity; everything
    // else goes straight to the count.
    if (m_instantFilter.instantFilterMode != 0 && !query.trimmed().isEmpty()) {
        const PLMInstantFilterMatcher matcher(query, m_instantFilter.instantFilterMode);
        if (!matcher.isValid()) {
            markInstantFilterPatternInvalid(matcher.errorMessage());
            return;
        }
    }
    updateInstantFilterCount();
}

// Connects to the model once, when the filter is first used. A second connection would run the
// reset handler twice for each reset, which the flag prevents.
void PLMFilePaneViewController::observeListingsForInstantFilter() const
{
    if (m_instantFilterObservesListings) {
        return;
    }
    m_instantFilterObservesListings = true;
    // The method is const so that currentListingFilter() can call it, but connect() and the slot
    // need a receiver that is not.
    auto *self = const_cast<PLMFilePaneViewController *>(this);
    connect(m_model.get(), &QAbstractItemModel::modelReset, self, [self] { self->instantFilterListingDidReset(); });
}

// An empty function means no filtering: for a hidden row with a blank query, and for a pattern
// that does not compile. A visible row gets a filter even for a blank query, so that names are
// already folded at the first keystroke.
PLMListingFilter PLMFilePaneViewController::currentListingFilter() const
{
    observeListingsForInstantFilter();
    const QString &query = m_instantFilter.instantFilterQuery;
    if (!m_instantFilter.instantFilterVisible && query.trimmed().isEmpty()) {
        return {};
    }
    auto matcher = std::make_shared<const PLMInstantFilterMatcher>(query, m_instantFilter.instantFilterMode);
    if (!matcher->isValid()) {
        return {};
    }
    // The names are folded here, with the listing, once; the passes that
    // follow while the user types reuse them.
    const bool flattened = m_location.flattenHierarchy;
    auto folds = std::make_shared<PLMInstantFilterFoldRecorder>(flattened);
    m_instantFilterFolds = folds;
    return [matcher, folds](const PLMItem &item) {
        // The item is recorded and matched before the exception is made, so the parent row is in
        // the record too and stays in the list whatever the query.
        const bool keep = folds->recordAndMatch(item, *matcher);
        return keep || item.kind == PLMItemKindParent;
    };
}

QVariantMap PLMFilePaneViewController::instantFilterStateDictionary() const
{
    // If the filter flattened the pane, the location was not flattened before, hence false;
    // otherwise the present flattening is not the filter's and is stored as it is.
    const bool baseFlatten = m_instantFilter.instantFilterOwnsFlattenHierarchy ? false : m_location.flattenHierarchy;
    return QVariantMap{{kVisibleKey, m_instantFilter.instantFilterVisible},
                       {kQueryKey, m_instantFilter.instantFilterQuery},
                       {kModeKey, std::max<qint64>(m_instantFilter.instantFilterMode, 0)},
                       {kSubfoldersKey, m_instantFilter.instantFilterSubfolders},
                       {kBaseFlattenKey, baseFlatten}};
}

void PLMFilePaneViewController::applyInstantFilterStateDictionary(const QVariantMap &state)
{
    applyInstantFilterStateDictionary(state, false);
}

// Values missing from the map give a hidden row, an empty query, mode 0 and no Subfolders. A
// stored Subfolders counts only where the current URL can be flattened.
void PLMFilePaneViewController::applyInstantFilterStateDictionary(const QVariantMap &state, bool reload)
{
    observeListingsForInstantFilter();
    m_instantFilter.restoringInstantFilterState = true;
    const bool subfolders = state.value(kSubfoldersKey).toBool() && canFlattenCurrentURL();
    // A location without a state of its own keeps the flattening the user
    // chose; only the filter's own flattening ends.
    const bool base = state.contains(kBaseFlattenKey)
        ? state.value(kBaseFlattenKey).toBool()
        : (!m_instantFilter.instantFilterOwnsFlattenHierarchy && m_location.flattenHierarchy);
    // Subfolders over an unflattened base makes the filter the owner, which ends the flattening on
    // closing. Over a flattened base the flattening stays when the row closes.
    m_instantFilter.instantFilterOwnsFlattenHierarchy = subfolders && !base;
    setFlattenHierarchyDirectlyForFilter(subfolders || base);
    m_instantFilter.instantFilterSubfolders = subfolders;
    const QVariant query = state.value(kQueryKey);
    // Only a real string is taken, because toString() would also turn a stored number into a
    // query.
    m_instantFilter.instantFilterQuery = query.typeId() == QMetaType::QString ? query.toString() : QString();
    const std::optional<qint64> mode = PLMStoredInteger(state.value(kModeKey));
    m_instantFilter.instantFilterMode = mode ? validFilterMode(*mode) : 0;
    m_instantFilter.instantFilterVisible = state.value(kVisibleKey).toBool();
    m_instantFilter.instantFilterPatternInvalid = false;
    m_instantFilter.restoringInstantFilterState = false;
    advanceInstantFilterGeneration();
    if (m_cancelInstantFilter) {
        std::exchange(m_cancelInstantFilter, {})();
    }
    // Without a reload the rows already shown stay as they are, and only the count and the row
    // follow the new state.
    if (reload) {
        reloadSelectingDefault(
            PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
    } else {
        updateInstantFilterCount();
    }
    syncInstantFilterRow();
}

// Stored under the tab and, if the URL has an identity, under the location too. It is called after
// a change, since it saves m_instantFilter as it stands.
void PLMFilePaneViewController::rememberInstantFilterStateForCurrentTab()
{
    const qsizetype tab = m_tabs->selectedIndex();
    if (tab < 0 || tab >= m_tabs->count()) {
        return;
    }
    const QVariantMap state = instantFilterStateDictionary();
    m_tabs->setFilterStateOfTab(tab, state);
    const QString identity = PLMHistoryIdentityForURL(currentURL());
    if (!identity.isEmpty()) {
        m_tabs->setFilterStateOfLocation(identity, state);
    }
}

// A tab without a stored state gets a hidden, empty filter, with the present flattening as its
// base so that restoring does not unflatten the pane.
void PLMFilePaneViewController::restoreInstantFilterStateForTabIndex(qsizetype index, bool reload)
{
    if (const std::optional<QVariantMap> stored = m_tabs->filterStateOfTab(index)) {
        applyInstantFilterStateDictionary(*stored, reload);
        return;
    }
    applyInstantFilterStateDictionary(QVariantMap{{kVisibleKey, false},
                                                  {kQueryKey, QString()},
                                                  {kModeKey, 0},
                                                  {kSubfoldersKey, false},
                                                  {kBaseFlattenKey, m_location.flattenHierarchy}},
                                      reload);
}

// Changes the flag, the columns and the tabs but lists nothing, so the caller has to reload if the
// rows should follow. An unchanged value returns early and leaves the columns alone.
void PLMFilePaneViewController::setFlattenHierarchyDirectlyForFilter(bool flatten)
{
    if (flatten == m_location.flattenHierarchy) {
        return;
    }
    if (flatten) {
        m_location.flattenHierarchy = true;
        m_columns->showFlattenColumns();
    } else {
        // The flag and the new number tell a subfolder scan still running that its results are no
        // longer wanted.
        m_flatten.flattenScanCancelled.store(true);
        ++m_flatten.flattenScanGeneration;
        m_location.flattenHierarchy = false;
        m_columns->restoreAfterFlatten();
    }
    m_tabs->refresh();
}

// The former row is disconnected first, so that it can no longer change the filter. Null only
// detaches it; a new row is filled from the current state at once.
void PLMFilePaneViewController::setInstantFilterRow(PLMInstantFilterRow *row)
{
    if (m_instantFilterRow) {
        disconnect(m_instantFilterRow, nullptr, this, nullptr);
    }
    m_instantFilterRow = row;
    if (row == nullptr) {
        return;
    }
    observeListingsForInstantFilter();
    connect(row, &PLMInstantFilterRow::queryEdited, this, &PLMFilePaneViewController::setInstantFilterQuery);
    connect(row, &PLMInstantFilterRow::modeChosen, this, [this](int mode) { instantFilterModeChanged(mode); });
    connect(row, &PLMInstantFilterRow::subfoldersToggled, this,
            &PLMFilePaneViewController::instantFilterSubfoldersChanged);
    connect(row, &PLMInstantFilterRow::closeRequested, this, &PLMFilePaneViewController::closeInstantFilter);
    connect(row, &PLMInstantFilterRow::escapePressed, this, [this] { setInstantFilterVisible(false, false); });
    connect(row, &PLMInstantFilterRow::returnPressed, this, [this] {
        if (m_view != nullptr) {
            m_view->focusFileList();
        }
    });
    syncInstantFilterRow();
}

// The pane's state is the source and the row a copy of it. Every value is written on each call, so
// callers need not track what has changed.
void PLMFilePaneViewController::syncInstantFilterRow()
{
    PLMInstantFilterRow *row = m_instantFilterRow;
    if (row == nullptr) {
        return;
    }
    row->setQuery(m_instantFilter.instantFilterQuery);
    row->setMode(int(m_instantFilter.instantFilterMode));
    row->setSubfolders(m_instantFilter.instantFilterSubfolders);
    row->setCount(m_instantFilter.instantFilterCountText, m_instantFilter.instantFilterCountToolTip);
    row->setPatternInvalid(m_instantFilter.instantFilterPatternInvalid);
    row->setVisible(m_instantFilter.instantFilterVisible);
    // The row's place in the pane shows and hides with it.
    if (QWidget *place = row->parentWidget()) {
        place->setVisible(m_instantFilter.instantFilterVisible);
    }
}
