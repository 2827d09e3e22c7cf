// SPDX-License-Identifier: GPL-3.0-or-later
// The instant filter: the row's state per tab and per location, the filter
// stage of every listing, the debounced passes off the main thread, the
// count, and the Subfolders switch that borrows the flattened listing.
#include "pane/filter/PLMPaneInstantFilter.h"

#include "core/PLMItem.h"
#include "pane/PLMFilePaneView.h"
#include "pane/filter/PLMInstantFilterMatcher.h"
#include "pane/listing/PLMListingRows.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/widgets/PLMInstantFilterRow.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMUserDefaults.h"

namespace {

// Typing filters once, this long after the last keystroke.
constexpr std::chrono::milliseconds kPLMInstantFilterDelay{55};

// These names are the keys stateDictionary() writes and applyStateDictionary() reads. Changing one
// makes an already saved state lose that entry and fall back to its default.
const QString kVisibleKey = QStringLiteral("visible");
const QString kQueryKey = QStringLiteral("query");
const QString kModeKey = QStringLiteral("mode");
const QString kSubfoldersKey = QStringLiteral("subfolders");
const QString kBaseFlattenKey = QStringLiteral("baseFlatten");

// Stored states and the row's menu both come through here, so a number such as 7 ends as Contains
// instead of an enum value no mode has.
PLMInstantFilterMode filterModeFromNumber(qint64 number)
{
    return PLMInstantFilterModeFromNumber(number).value_or(PLMInstantFilterMode::Contains);
}

// The parent row is no entry of the folder, so a listing of ".." and four files counts 4.
qsizetype countWithoutParent(const PLMItemList &items)
{
    qsizetype count = 0;
    for (const PLMItemRef &item : items) {
        count += item->kind == PLMItemKindParent ? 0 : 1;
    }
    return count;
}

// What a pass carries from its worker thread back to the main thread. `rows` stays default-built
// when the listing had no records, and `error` is empty when the pattern compiled.
struct PLMInstantFilterOutcome {
    PLMItemList items;
    PLMListingRows rows;
    QString error;
};

} // namespace

PLMPaneInstantFilter::PLMPaneInstantFilter(Host host, PLMPaneListing &listing, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_listing(listing)
{
}

PLMPaneInstantFilter::~PLMPaneInstantFilter()
{
    // Guarded blocks capture `this`, so the lifetime ends first, while every member still exists.
    // The debounce still waiting is cancelled after that.
    m_lifetime.end();
    if (m_cancelPass) {
        m_cancelPass();
    }
}

// The number is kept twice: m_generation for checks on the main thread, and a shared atomic that
// workers poll. A worker's block holds its own reference to the atomic, so it can read it even
// after this object is gone.
quint64 PLMPaneInstantFilter::advanceGeneration()
{
    const quint64 generation = ++m_generation;
    m_liveGeneration->store(generation);
    return generation;
}

void PLMPaneInstantFilter::toggle()
{
    if (m_visible) {
        close();
    } else {
        show(Focus::Field);
    }
}

void PLMPaneInstantFilter::show(Focus focus)
{
    observeListings();
    m_visible = true;
    updateCount();
    rememberStateForCurrentTab();
    // The row has to be visible before it can take the focus, so this comes ahead of focusField().
    syncRow();
    if (focus == Focus::Field && m_row) {
        m_row->focusField();
    }
}

void PLMPaneInstantFilter::close()
{
    observeListings();
    m_visible = false;
    // A running or scheduled pass must change nothing once the row is gone.
    advanceGeneration();
    if (m_cancelPass) {
        // The member is emptied before the call, because a set m_cancelPass means "a pass is
        // waiting" to listingDidApply().
        std::exchange(m_cancelPass, {})();
    }
    // The mode is not reset, so a row shown again in the same tab starts in the mode last used.
    m_query.clear();
    m_patternInvalid = false;
    m_subfolders = false;
    // Only a flattening the filter switched on is undone here; one the user chose stays in force.
    if (m_ownsFlattenHierarchy) {
        m_ownsFlattenHierarchy = false;
        m_listing.setFlattenHierarchy(false, PLMFlattenListing::Later);
        m_host.reload(PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
    }
    // Asked before syncRow() hides the row, since a hidden widget loses the focus and the answer
    // would then be false.
    const bool fieldHadFocus = m_row && m_row->fieldHasFocus();
    showEveryItemOfListing(m_host.selectedURLs());
    updateCount();
    syncRow();
    if (fieldHadFocus) {
        if (PLMFilePaneView *view = m_host.view()) {
            view->focusFileList();
        }
    }
    // Comes last so that the remembered dictionary holds the cleared query and switches, not those
    // from before the close.
    rememberStateForCurrentTab();
}

void PLMPaneInstantFilter::setQuery(const QString &text)
{
    m_query = text;
    rememberStateForCurrentTab();
    schedulePass();
}

void PLMPaneInstantFilter::setMode(PLMInstantFilterMode mode)
{
    m_mode = mode;
    rememberStateForCurrentTab();
    schedulePass();
}

void PLMPaneInstantFilter::setSubfolders(bool on)
{
    // The refused switch has already moved in the row, so syncRow() sets it back to off.
    if (on && !m_host.canFlatten()) {
        m_subfolders = false;
        syncRow();
        if (PLMFilePaneView *view = m_host.view()) {
            view->setStatusText(QStringLiteral("Subfolder filtering is available in normal local folders."));
        }
        return;
    }
    m_subfolders = on;
    if (on && !m_listing.flattenHierarchy()) {
        // Ownership is recorded before the listing is told, so a state taken during that call
        // already reports the user's own flattening as off.
        m_ownsFlattenHierarchy = true;
        m_listing.setFlattenHierarchy(true);
    } else if (!on && m_ownsFlattenHierarchy) {
        m_ownsFlattenHierarchy = false;
        m_listing.setFlattenHierarchy(false);
    } else {
        // The user flattened the pane already, or Subfolders goes off over a
        // flattening that is not the filter's: the rows shown are enough.
        schedulePass();
    }
    rememberStateForCurrentTab();
}

// Each call replaces the waiting one. Keystrokes at 0, 30 and 60 ms therefore lead to a single
// pass at about 115 ms.
void PLMPaneInstantFilter::schedulePass()
{
    if (m_cancelPass) {
        std::exchange(m_cancelPass, {})();
    }
    m_cancelPass = m_host.schedule(kPLMInstantFilterDelay, m_lifetime.guard([this] {
        // Cleared before the pass runs, or listingDidApply() would take this pass for one still
        // waiting and skip the pass a changed query needs.
        m_cancelPass = {};
        runPass();
    }));
}

// Takes a snapshot of query, mode, selection and listing on the main thread, matches on a worker,
// and posts the outcome back to `done`, which checks that it still fits what the pane shows.
void PLMPaneInstantFilter::runPass()
{
    observeListings();
    const QString query = m_query;
    const PLMInstantFilterMode mode = m_mode;
    const bool flattened = m_listing.flattenHierarchy();
    const QList<QUrl> selection = m_host.selectedURLs();
    // Advanced even when the query turns out empty, so that an older pass still running cannot put
    // its filtered rows over the whole listing.
    const quint64 generation = advanceGeneration();
    // Flattened texts include the path and plain ones do not, so folds made for the other form
    // cannot be reused.
    if (!m_folds || m_folds->flattened() != flattened) {
        m_folds = std::make_shared<PLMInstantFilterFoldRecorder>(flattened);
    }

    // This matcher only answers whether there is anything to match; the worker compiles its own
    // from the copied query.
    if (PLMInstantFilterMatcher(query, mode).keepsEverything()) {
        // Nothing to match: the whole listing, at once.
        showEveryItemOfListing(selection);
        updateCount();
        m_host.updateStatus();
        return;
    }

    auto done = m_lifetime.guard([this, generation, selection](PLMInstantFilterOutcome &outcome) {
        // Tested again here because a newer pass, a close or a restored state may have come after
        // the worker's last look at the generation.
        if (generation != m_generation) {
            return;
        }
        const PLMListingRows &rows = m_listing.rows();
        if (outcome.rows.records() != rows.records()) {
            // Another listing came meanwhile: filter that one.
            runPass();
            return;
        }
        if (outcome.rows.allOrder() != rows.allOrder()) {
            // Re-sorted meanwhile: the same rows, in the order shown now.
            outcome.rows
                = PLMListingRows(rows.records(), rows.allOrder(), m_listing.allItems(), outcome.rows, outcome.items);
        }
        // The rows go in before the count, since updateCount() reads the number kept from
        // m_listing.items().
        m_listing.showFilteredRows(std::move(outcome.items), std::move(outcome.rows), selection);
        if (!outcome.error.isEmpty()) {
            markPatternInvalid(outcome.error);
        } else {
            updateCount();
        }
        m_host.updateStatus();
    });
    // The block owns copies and shared pointers and never touches `this`. The only way back to the
    // filter is `done`, which the lifetime guards.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([items = m_listing.allItems(), records = m_listing.rows().records(),
                 order = m_listing.rows().allOrder(), query, mode, flattened, folds = m_folds, live = m_liveGeneration,
                 generation, done = std::move(done)]() mutable {
            const auto superseded = [&live, generation] { return live->load() != generation; };
            const PLMInstantFilterMatcher matcher(query, mode);
            auto outcome = std::make_shared<PLMInstantFilterOutcome>();
            std::shared_ptr<const PLMInstantFilterCorpus> corpus;
            // Wildcard and regular expression modes read the text as it is, so they go without a
            // corpus and filter() gets null.
            if (matcher.isValid() && !matcher.keepsEverything() && matcher.usesFoldedText()) {
                // The first choice is the folding recorded with the listing or stored by an
                // earlier pass. Failing that, this pass folds every name and stores the result for
                // the next keystroke.
                corpus = folds->corpusFor(items, flattened);
                if (!corpus) {
                    corpus = PLMInstantFilterCorpus::build(items, flattened, superseded);
                    // Null means a newer generation took over during the folding, so nothing is
                    // stored or posted.
                    if (!corpus) {
                        return;
                    }
                    folds->store(corpus);
                }
            }
            std::optional<PLMItemList> kept = matcher.filter(items, flattened, corpus.get(), superseded);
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
            // The outcome is shared so that `done` can move the lists out of it instead of copying
            // them on the main thread.
            PLMDispatch::async([outcome, done = std::move(done)]() mutable { done(*outcome); });
        });
}

// Leaves the count alone; callers follow it with updateCount().
void PLMPaneInstantFilter::showEveryItemOfListing(const QList<QUrl> &selection)
{
    const PLMListingRows &rows = m_listing.rows();
    m_listing.showFilteredRows(m_listing.allItems(),
                               rows.records() ? PLMListingRows(rows.records(), rows.allOrder()) : PLMListingRows(),
                               selection);
}

// The error takes the place of the count and stays until updateCount() clears it.
void PLMPaneInstantFilter::markPatternInvalid(const QString &message)
{
    m_patternInvalid = true;
    m_countText = QStringLiteral("Invalid pattern");
    m_countToolTip = message;
    syncRow();
}

void PLMPaneInstantFilter::updateCount()
{
    m_patternInvalid = false;
    m_countToolTip.clear();
    const qsizetype total = countWithoutParent(m_listing.allItems());
    // The query is not trimmed here, so one made of spaces over 340 entries reads "340 / 340" and
    // not "340 items".
    if (m_query.isEmpty()) {
        m_countText = QStringLiteral("%1 items").arg(total);
    } else {
        m_countText = QStringLiteral("%1 / %2").arg(countWithoutParent(m_listing.items())).arg(total);
    }
    syncRow();
}

void PLMPaneInstantFilter::listingDidReset()
{
    // Every listing, sort and pass resets the rows: the count follows, and a
    // listing filtered with a pattern that does not compile says so.
    if (m_mode != PLMInstantFilterMode::Contains && !m_query.trimmed().isEmpty()) {
        // With a pattern such as "(" listingFilter() hands out no stage and the whole listing
        // appears. Compiling again here keeps the error in the row, where updateCount() would wipe
        // it.
        const PLMInstantFilterMatcher matcher(m_query, m_mode);
        if (!matcher.isValid()) {
            markPatternInvalid(matcher.errorMessage());
            return;
        }
    }
    updateCount();
}

// The comparison is with the query listingFilter() noted. If a listing starts with "ab" and the
// user has typed "abc" by the time it lands, a pass for "abc" runs.
void PLMPaneInstantFilter::listingDidApply()
{
    // A listing prepared off the GUI thread was filtered with the query of
    // the moment it came. A pass still waiting runs on it anyway; else one
    // runs now when the query or mode changed meanwhile.
    if (!m_cancelPass && (m_listingQuery != m_query || m_listingMode != m_mode)) {
        runPass();
    }
}

// Called from many entry points, the const listingFilter() among them, hence the mutable flag and
// the cast. Without the flag each call would add another pair of connections and repeat the work
// on every reset.
void PLMPaneInstantFilter::observeListings() const
{
    if (m_observesListings) {
        return;
    }
    m_observesListings = true;
    auto *self = const_cast<PLMPaneInstantFilter *>(this);
    connect(&m_listing, &PLMPaneListing::itemsReset, self, [self] { self->listingDidReset(); });
    connect(&m_listing, &PLMPaneListing::listingApplied, self, [self] { self->listingDidApply(); });
}

std::function<bool(const PLMItem &)> PLMPaneInstantFilter::listingFilter() const
{
    observeListings();
    // Noted ahead of the early returns, so listingDidApply() compares correctly even for a listing
    // that ran without a stage.
    m_listingQuery = m_query;
    m_listingMode = m_mode;
    // A visible row with an empty query still gets a stage: it keeps everything, but folds the
    // names ready for the first word typed.
    if (!m_visible && m_query.trimmed().isEmpty()) {
        return {};
    }
    auto matcher = std::make_shared<const PLMInstantFilterMatcher>(m_query, m_mode);
    if (!matcher->isValid()) {
        return {};
    }
    // The names are folded here, with the listing, once; the passes that
    // follow while the user types reuse them.
    auto folds = std::make_shared<PLMInstantFilterFoldRecorder>(m_listing.flattenHierarchy());
    m_folds = folds;
    return [matcher, folds](const PLMItem &item) {
        // Runs for every item, ".." included, before the parent test. Testing the parent first
        // would skip its text, and the recorded folds would no longer line up with the items.
        const bool keep = folds->recordAndMatch(item, *matcher);
        return keep || item.kind == PLMItemKindParent;
    };
}

QVariantMap PLMPaneInstantFilter::stateDictionary() const
{
    // While the filter owns the flattening, the user's own choice was "not flattened", so that is
    // what gets saved.
    const bool baseFlatten = m_ownsFlattenHierarchy ? false : m_listing.flattenHierarchy();
    return QVariantMap{{kVisibleKey, m_visible},
                       {kQueryKey, m_query},
                       {kModeKey, qint64(m_mode)},
                       {kSubfoldersKey, m_subfolders},
                       {kBaseFlattenKey, baseFlatten}};
}

void PLMPaneInstantFilter::applyStateDictionary(const QVariantMap &state, Relist relist)
{
    observeListings();
    const bool subfolders = state.value(kSubfoldersKey).toBool() && m_host.canFlatten();
    // A location without a state of its own keeps the flattening the user
    // chose; only the filter's own flattening ends.
    const bool base = state.contains(kBaseFlattenKey) ? state.value(kBaseFlattenKey).toBool()
                                                      : (!m_ownsFlattenHierarchy && m_listing.flattenHierarchy());
    // Follows the computation of `base`, which still needs the old ownership. With Subfolders and
    // base both on, the pane is flattened but not owned, so closing the filter leaves it
    // flattened.
    m_ownsFlattenHierarchy = subfolders && !base;
    m_listing.setFlattenHierarchy(subfolders || base, PLMFlattenListing::Later);
    m_subfolders = subfolders;
    const QVariant query = state.value(kQueryKey);
    // Only a real string is accepted; a number stored under this key gives an empty query, not its
    // digits.
    m_query = query.typeId() == QMetaType::QString ? query.toString() : QString();
    const std::optional<qint64> mode = PLMStoredInteger(state.value(kModeKey));
    m_mode = mode ? filterModeFromNumber(*mode) : PLMInstantFilterMode::Contains;
    m_visible = state.value(kVisibleKey).toBool();
    m_patternInvalid = false;
    // Passes started under the previous state must not show their rows in this one.
    advanceGeneration();
    if (m_cancelPass) {
        std::exchange(m_cancelPass, {})();
    }
    if (relist == Relist::Yes) {
        m_host.reload(PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = true});
    } else {
        // Without a reload no reset is requested here, so the count is taken from the rows shown
        // now.
        updateCount();
    }
    syncRow();
}

void PLMPaneInstantFilter::rememberStateForCurrentTab()
{
    m_host.rememberState(stateDictionary());
}

void PLMPaneInstantFilter::setRow(PLMInstantFilterRow *row)
{
    if (m_row) {
        // Drops every connection from the old row to this filter, lambdas included, so a replaced
        // row can no longer edit the state.
        disconnect(m_row, nullptr, this, nullptr);
    }
    m_row = row;
    if (row == nullptr) {
        return;
    }
    observeListings();
    connect(row, &PLMInstantFilterRow::queryEdited, this, &PLMPaneInstantFilter::setQuery);
    // The menu's index is the mode's number; an index of -1 becomes Contains.
    connect(row, &PLMInstantFilterRow::modeChosen, this, [this](int index) { setMode(filterModeFromNumber(index)); });
    connect(row, &PLMInstantFilterRow::subfoldersToggled, this, &PLMPaneInstantFilter::setSubfolders);
    connect(row, &PLMInstantFilterRow::closeRequested, this, &PLMPaneInstantFilter::close);
    connect(row, &PLMInstantFilterRow::escapePressed, this, &PLMPaneInstantFilter::close);
    connect(row, &PLMInstantFilterRow::returnPressed, this, [this] {
        if (PLMFilePaneView *view = m_host.view()) {
            view->focusFileList();
        }
    });
    syncRow();
}

void PLMPaneInstantFilter::syncRow()
{
    PLMInstantFilterRow *row = m_row;
    if (row == nullptr) {
        return;
    }
    row->setQuery(m_query);
    row->setMode(int(m_mode));
    row->setSubfolders(m_subfolders);
    row->setCount(m_countText, m_countToolTip);
    row->setPatternInvalid(m_patternInvalid);
    // Shown last, so the row appears with its query, switches and count already set.
    row->setVisible(m_visible);
    // The row's place in the pane shows and hides with it.
    if (QWidget *place = row->parentWidget()) {
        place->setVisible(m_visible);
    }
}
