// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/tabs/PLMPaneTabModel.h"

#include "pane/chrome/PLMBreadcrumbSegments.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMUserDefaults.h"

#include <QDir>

#include <algorithm>

namespace {
// Rebuilds an index-keyed container without `removed`, later keys moved down.
template<typename Value>
QHash<qsizetype, Value> withoutIndex(const QHash<qsizetype, Value> &source, qsizetype removed)
{
    // A new container is built because renumbering in place could overwrite a key that has not
    // been visited yet. Removing 1 from the keys 0, 1, 3 gives 0, 2, where 2 holds the value of
    // the old 3.
    QHash<qsizetype, Value> result;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        if (it.key() != removed) {
            result.insert(it.key() > removed ? it.key() - 1 : it.key(), it.value());
        }
    }
    return result;
}

QSet<qsizetype> withoutIndex(const QSet<qsizetype> &source, qsizetype removed)
{
    // The same renumbering for plain index sets: {1, 2, 4} without 2 becomes {1, 3}.
    QSet<qsizetype> result;
    for (const qsizetype index : source) {
        if (index != removed) {
            result.insert(index > removed ? index - 1 : index);
        }
    }
    return result;
}

// The leading decimal number of a key ("3" and "3abc" give 3), 0 without one.
qsizetype leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype position = 0;
    bool negative = false;
    if (position < trimmed.size() && (trimmed.at(position) == u'-' || trimmed.at(position) == u'+')) {
        negative = trimmed.at(position) == u'-';
        ++position;
    }
    qint64 number = 0;
    // The limit is tested before each digit is added, so the number stays below ten times 2^40
    // plus ten and cannot overflow 64 bits, however long the key is. Reading stops at the first
    // character that is not a digit.
    while (position < trimmed.size() && trimmed.at(position).isDigit() && number < (qint64(1) << 40)) {
        number = number * 10 + trimmed.at(position).digitValue();
        ++position;
    }
    // A negative result is harmless to the callers: restoredIndexForSavedIndex finds no tab for it
    // and the entry is skipped.
    return negative ? -number : number;
}

std::optional<QUrl> parsedURL(const QVariant &value)
{
    // The type is tested first because QVariant::toString would also turn numbers and other types
    // into text. Strict parsing then rejects malformed text instead of repairing it, and the
    // callers treat the value as absent.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (url.isEmpty() || !url.isValid()) {
        return std::nullopt;
    }
    return url;
}

bool sameTabLocation(const QUrl &a, const QUrl &b)
{
    // Two local locations are compared by their cleaned path bytes, so spellings that the cleaning
    // makes equal count as one place. As soon as one side is not local, the full URL texts decide.
    if (a.isLocalFile() && b.isLocalFile()) {
        return PLMCleanLocalPathBytes(a) == PLMCleanLocalPathBytes(b);
    }
    return a.toString() == b.toString();
}
} // namespace

PLMPaneTabModel::PLMPaneTabModel(PLMPaneTabState &tabs, PLMPaneTabFilterStates &filters)
    : m_tabs(tabs), m_filters(filters)
{
}

std::optional<QUrl> PLMPaneTabModel::lockRootForIndex(qsizetype index) const
{
    if (const auto root = m_tabs.lockedTabRootURLs.constFind(index); root != m_tabs.lockedTabRootURLs.constEnd()) {
        return *root;
    }
    return std::nullopt;
}

void PLMPaneTabModel::noteTabActivatedAtIndex(qsizetype index)
{
    if (!isValidIndex(index)) {
        return;
    }
    // Removing before prepending keeps an index from appearing twice. Noting 1 in the order 2, 0,
    // 1 gives 1, 2, 0.
    m_tabs.tabActivationOrder.removeAll(index);
    m_tabs.tabActivationOrder.prepend(index);
}

QVariantMap PLMPaneTabModel::emptyFilterState()
{
    return {{QStringLiteral("visible"), false},
            {QStringLiteral("query"), QString()},
            {QStringLiteral("mode"), 0},
            {QStringLiteral("subfolders"), false},
            {QStringLiteral("baseFlatten"), false}};
}

qsizetype PLMPaneTabModel::appendTab(const QUrl &url)
{
    // The map from saved to restored positions describes the tabs just as restoreTabs() left them.
    // Once the list of tabs changes it is dropped, and saved positions are then taken as they are.
    m_tabs.restoredTabIndexes.reset();
    m_tabs.tabURLs.append(url);
    // Set before the next two calls, which use the new selected index as their key.
    m_tabs.selectedTabIndex = m_tabs.tabURLs.size() - 1;
    noteTabActivatedAtIndex(m_tabs.selectedTabIndex);
    m_filters.tabFilterStates.insert(m_tabs.selectedTabIndex, emptyFilterState());
    return m_tabs.selectedTabIndex;
}

bool PLMPaneTabModel::canCloseSelectedTab() const
{
    // A negative selection is treated as the first tab. closeSelectedTab() clamps in the same way,
    // so the tab tested here is the tab removed there.
    const qsizetype removed = std::max<qsizetype>(m_tabs.selectedTabIndex, 0);
    return count() >= 2 && removed < count() && !m_tabs.lockedTabIndexes.contains(removed)
        && !m_tabs.pinnedTabIndexes.contains(removed);
}

void PLMPaneTabModel::insertClosedURL(const QUrl &url)
{
    // Newest first, so the limit drops the oldest entries from the end. A location closed twice is
    // listed twice.
    m_tabs.recentlyClosedTabURLs.prepend(url);
    while (m_tabs.recentlyClosedTabURLs.size() > kRecentlyClosedLimit) {
        m_tabs.recentlyClosedTabURLs.removeLast();
    }
}

std::optional<QUrl> PLMPaneTabModel::closeSelectedTab()
{
    if (!canCloseSelectedTab()) {
        return std::nullopt;
    }
    m_tabs.restoredTabIndexes.reset();
    const qsizetype removed = std::max<qsizetype>(m_tabs.selectedTabIndex, 0);
    // Copied before removeAt() below, since the location is still needed for the return value.
    const QUrl closed = m_tabs.tabURLs.at(removed);
    insertClosedURL(closed);
    m_tabs.tabURLs.removeAt(removed);

    QList<qsizetype> order;
    // Recency is kept while the positions are renumbered. Closing tab 1 with the order 1, 2, 0
    // skips the 1, moves 2 to 1 and leaves 0, which gives 1, 0.
    for (const qsizetype index : std::as_const(m_tabs.tabActivationOrder)) {
        if (index == removed) {
            continue;
        }
        const qsizetype moved = index > removed ? index - 1 : index;
        // Protects the rule that an index occurs once in the order, even if the old order held a
        // duplicate.
        if (!order.contains(moved)) {
            order.append(moved);
        }
    }
    m_tabs.tabActivationOrder = order;
    // Remembered selections, filter states and the lock, pin and start containers must all lose
    // the same index in this call. If one were left out, its entries would belong to the right
    // neighbour of the tab they were made for.
    removeRememberedSelectionForTabIndex(removed);
    m_filters.tabFilterStates = withoutIndex(m_filters.tabFilterStates, removed);
    shiftLockedTabsAfterRemovingIndex(removed);

    // count() is already the reduced number here. Closing tab 2 of three gives min(2, 1) = 1, the
    // new last tab; closing tab 0 keeps 0, where the right neighbour now sits.
    m_tabs.selectedTabIndex = std::min(removed, count() - 1);
    // Must follow the renumbering, because the selected index is a position in the new list.
    noteTabActivatedAtIndex(m_tabs.selectedTabIndex);
    return closed;
}

void PLMPaneTabModel::shiftLockedTabsAfterRemovingIndex(qsizetype removed)
{
    // Covers five containers only; closeSelectedTab() handles the activation order, the remembered
    // selections and the filter states itself. Another container keyed by position needs a line
    // here and one in the loop of closeOtherTabs().
    m_tabs.lockedTabIndexes = withoutIndex(m_tabs.lockedTabIndexes, removed);
    m_tabs.lockedTabDirectoryChangeIndexes = withoutIndex(m_tabs.lockedTabDirectoryChangeIndexes, removed);
    m_tabs.pinnedTabIndexes = withoutIndex(m_tabs.pinnedTabIndexes, removed);
    m_tabs.lockedTabRootURLs = withoutIndex(m_tabs.lockedTabRootURLs, removed);
    m_tabs.tabStartURLs = withoutIndex(m_tabs.tabStartURLs, removed);
}

void PLMPaneTabModel::removeRememberedSelectionForTabIndex(qsizetype removed)
{
    m_tabs.tabSelectionURLs = withoutIndex(m_tabs.tabSelectionURLs, removed);
}

bool PLMPaneTabModel::closeOtherTabs(qsizetype kept)
{
    if (!isValidIndex(kept)) {
        return false;
    }
    QList<qsizetype> keptIndexes{kept};
    for (qsizetype index = 0; index < count(); ++index) {
        if (index != kept && (m_tabs.pinnedTabIndexes.contains(index) || m_tabs.lockedTabIndexes.contains(index))) {
            keptIndexes.append(index);
        }
    }
    // Tested before the first change, so a refusal leaves the state as it was, including the map
    // of restored positions.
    if (keptIndexes.size() == count()) {
        return false;
    }
    // `kept` was put in first, whatever its position. Sorting brings back the order on the strip,
    // from which the new numbers are taken.
    std::sort(keptIndexes.begin(), keptIndexes.end());
    m_tabs.restoredTabIndexes.reset();

    // Walking down while prepending leaves the lowest index in front: closing 1, 2 and 4 puts 1,
    // 2, 4 ahead of the older entries. The list is trimmed only afterwards, so when more than ten
    // close, those with the highest positions are dropped.
    for (qsizetype index = count() - 1; index >= 0; --index) {
        if (!keptIndexes.contains(index)) {
            m_tabs.recentlyClosedTabURLs.prepend(m_tabs.tabURLs.at(index));
        }
    }
    while (m_tabs.recentlyClosedTabURLs.size() > kRecentlyClosedLimit) {
        m_tabs.recentlyClosedTabURLs.removeLast();
    }

    // The state is rebuilt from a default one instead of removing tabs singly. A field that is
    // neither copied here nor carried over in the loop falls back to its default.
    PLMPaneTabState renumbered;
    renumbered.recentlyClosedTabURLs = m_tabs.recentlyClosedTabURLs;
    renumbered.tabParentOverrideURLs = m_tabs.tabParentOverrideURLs;
    renumbered.tabsBarVisible = m_tabs.tabsBarVisible;
    QHash<qsizetype, QVariantMap> filters;
    QHash<qsizetype, qsizetype> newIndexByOld;
    for (const qsizetype old : std::as_const(keptIndexes)) {
        // The size before the append is the position the tab is about to get.
        const qsizetype index = renumbered.tabURLs.size();
        newIndexByOld.insert(old, index);
        renumbered.tabURLs.append(m_tabs.tabURLs.at(old));
        if (m_tabs.pinnedTabIndexes.contains(old)) {
            renumbered.pinnedTabIndexes.insert(index);
        }
        if (m_tabs.lockedTabIndexes.contains(old)) {
            renumbered.lockedTabIndexes.insert(index);
        }
        if (m_tabs.lockedTabDirectoryChangeIndexes.contains(old)) {
            renumbered.lockedTabDirectoryChangeIndexes.insert(index);
        }
        if (m_tabs.lockedTabRootURLs.contains(old)) {
            renumbered.lockedTabRootURLs.insert(index, m_tabs.lockedTabRootURLs.value(old));
        }
        if (m_tabs.tabSelectionURLs.contains(old)) {
            renumbered.tabSelectionURLs.insert(index, m_tabs.tabSelectionURLs.value(old));
        }
        if (m_tabs.tabStartURLs.contains(old)) {
            renumbered.tabStartURLs.insert(index, m_tabs.tabStartURLs.value(old));
        }
        if (m_filters.tabFilterStates.contains(old)) {
            filters.insert(index, m_filters.tabFilterStates.value(old));
        }
    }
    // Emptied first, so that nothing a default state may contain gets ahead of the translated
    // order. If tabs 0 and 3 stay, they become 0 and 1, and the order 3, 1, 0 turns into 1, 0.
    renumbered.tabActivationOrder.clear();
    for (const qsizetype old : std::as_const(m_tabs.tabActivationOrder)) {
        if (const auto moved = newIndexByOld.constFind(old); moved != newIndexByOld.constEnd()) {
            renumbered.tabActivationOrder.append(*moved);
        }
    }
    renumbered.selectedTabIndex = newIndexByOld.value(kept);
    // m_tabs is a reference, so this overwrites the state object shared with the owner. References
    // into its old containers must not be used after this.
    m_tabs = std::move(renumbered);
    m_filters.tabFilterStates = std::move(filters);
    noteTabActivatedAtIndex(m_tabs.selectedTabIndex);
    return true;
}

bool PLMPaneTabModel::togglePinSelectedTab()
{
    const qsizetype index = m_tabs.selectedTabIndex;
    if (!isValidIndex(index)) {
        return false;
    }
    // QSet::remove tells whether the index was there, so a failed removal means the tab was not
    // pinned and gets its pin now.
    if (!m_tabs.pinnedTabIndexes.remove(index)) {
        m_tabs.pinnedTabIndexes.insert(index);
    }
    return true;
}

bool PLMPaneTabModel::togglePinAtIndex(qsizetype index)
{
    if (!isValidIndex(index)) {
        return false;
    }
    if (!m_tabs.pinnedTabIndexes.remove(index)) {
        m_tabs.pinnedTabIndexes.insert(index);
    }
    return true;
}

bool PLMPaneTabModel::togglePlainLockAtIndex(qsizetype index)
{
    if (!isValidIndex(index)) {
        return false;
    }
    // Only a tab with the plain lock is unlocked here. An unlocked tab, or one whose lock allows
    // directory changes, falls through to the code below and ends up with the plain lock.
    if (m_tabs.lockedTabIndexes.contains(index) && !m_tabs.lockedTabDirectoryChangeIndexes.contains(index)) {
        m_tabs.lockedTabIndexes.remove(index);
        m_tabs.lockedTabRootURLs.remove(index);
        return true;
    }
    m_tabs.lockedTabIndexes.insert(index);
    // Switches a lock with directory changes over to the plain one. The root is written again as
    // well, because the other kind of lock may have recorded a different location.
    m_tabs.lockedTabDirectoryChangeIndexes.remove(index);
    m_tabs.lockedTabRootURLs.insert(index, m_tabs.tabURLs.at(index));
    return true;
}

bool PLMPaneTabModel::toggleDirectoryChangeLockAtIndex(qsizetype index, const QUrl &shownURL)
{
    if (!isValidIndex(index)) {
        return false;
    }
    // Choosing the same kind of lock again removes it, and all three containers are cleared
    // together. A plain lock does not take this path but is converted below.
    if (m_tabs.lockedTabDirectoryChangeIndexes.contains(index)) {
        m_tabs.lockedTabIndexes.remove(index);
        m_tabs.lockedTabDirectoryChangeIndexes.remove(index);
        m_tabs.lockedTabRootURLs.remove(index);
        return true;
    }
    // The index goes into both sets: the plain set is what the close rules and the tab strip look
    // at, the second one only marks the kind of lock.
    m_tabs.lockedTabIndexes.insert(index);
    m_tabs.lockedTabDirectoryChangeIndexes.insert(index);
    m_tabs.lockedTabRootURLs.insert(index, index == m_tabs.selectedTabIndex ? shownURL : m_tabs.tabURLs.at(index));
    return true;
}

bool PLMPaneTabModel::setTabStartAtIndex(qsizetype index, const QUrl &shownURL)
{
    if (!isValidIndex(index)) {
        return false;
    }
    m_tabs.tabStartURLs.insert(index, index == m_tabs.selectedTabIndex ? shownURL : m_tabs.tabURLs.at(index));
    return true;
}

std::optional<QUrl> PLMPaneTabModel::takeNewestClosedURL()
{
    if (m_tabs.recentlyClosedTabURLs.isEmpty()) {
        return std::nullopt;
    }
    // The entry is taken out of the list, so repeated calls go back through older tabs one at a
    // time.
    return m_tabs.recentlyClosedTabURLs.takeFirst();
}

qsizetype PLMPaneTabModel::nextTabIndex() const
{
    if (count() < 2) {
        return -1;
    }
    // With three tabs and the last one selected this is (2 + 1 + 3) % 3 = 0. A selection of -1
    // also gives 0, the first tab.
    return (m_tabs.selectedTabIndex + 1 + count()) % count();
}

qsizetype PLMPaneTabModel::previousTabIndex() const
{
    if (count() < 2) {
        return -1;
    }
    const qsizetype previous = m_tabs.selectedTabIndex - 1;
    // From the first tab the step gives -1, which wraps to the last tab.
    return previous < 0 ? count() - 1 : previous;
}

qsizetype PLMPaneTabModel::mostRecentlyUsedTabIndex() const
{
    if (count() < 2) {
        return -1;
    }
    // The selected tab is normally at the front, so the result is usually the second entry: with
    // the order 2, 0, 1 and tab 2 selected it is 0.
    for (const qsizetype index : std::as_const(m_tabs.tabActivationOrder)) {
        if (index != m_tabs.selectedTabIndex) {
            return index;
        }
    }
    return -1;
}

qsizetype PLMPaneTabModel::leastRecentlyUsedTabIndex() const
{
    if (count() < 2) {
        return -1;
    }
    // The same search from the old end: the order 2, 0, 1 with tab 2 selected gives 1.
    for (auto it = m_tabs.tabActivationOrder.crbegin(); it != m_tabs.tabActivationOrder.crend(); ++it) {
        if (*it != m_tabs.selectedTabIndex) {
            return *it;
        }
    }
    return -1;
}

QVariantMap PLMPaneTabModel::sessionMetadata() const
{
    QList<qsizetype> pinned;
    for (const qsizetype index : m_tabs.pinnedTabIndexes) {
        if (isValidIndex(index)) {
            pinned.append(index);
        }
    }
    // A QSet has no defined order; sorting makes the same pins always produce the same list.
    std::sort(pinned.begin(), pinned.end());
    QVariantList pinnedList;
    for (const qsizetype index : std::as_const(pinned)) {
        pinnedList.append(qlonglong(index));
    }
    QVariantMap starts;
    for (auto it = m_tabs.tabStartURLs.cbegin(); it != m_tabs.tabStartURLs.cend(); ++it) {
        if (const QString text = it.value().toString(); !text.isEmpty()) {
            // QVariantMap keys are strings, so the position is written as decimal text, which
            // leadingInteger() reads back on restore.
            starts.insert(QString::number(it.key()), text);
        }
    }
    QVariantList closed;
    for (const QUrl &url : m_tabs.recentlyClosedTabURLs) {
        if (const QString text = url.toString(); !text.isEmpty()) {
            closed.append(text);
        }
    }
    QVariantMap filters;
    for (auto it = m_filters.tabFilterStates.cbegin(); it != m_filters.tabFilterStates.cend(); ++it) {
        if (isValidIndex(it.key())) {
            filters.insert(QString::number(it.key()), it.value());
        }
    }
    QVariantMap historyFilters;
    // These states are not keyed by tab position, so they are copied without an index check, and
    // restoring does not translate their keys.
    for (auto it = m_filters.historyFilterStates.cbegin(); it != m_filters.historyFilterStates.cend(); ++it) {
        historyFilters.insert(it.key(), it.value());
    }
    QVariantList order;
    for (const qsizetype index : m_tabs.tabActivationOrder) {
        order.append(qlonglong(index));
    }
    // Locks, lock roots and remembered selections have no entry here, so a session does not bring
    // them back. Whoever adds a key must also read it in restoreSessionMetadata().
    return {{QStringLiteral("pinned"), pinnedList},
            {QStringLiteral("starts"), starts},
            {QStringLiteral("closed"), closed},
            {QStringLiteral("filters"), filters},
            {QStringLiteral("historyFilters"), historyFilters},
            {QStringLiteral("activationOrder"), order}};
}

qsizetype PLMPaneTabModel::restoreTabs(const QList<QUrl> &urls, qsizetype selectedIndex, const QUrl &home)
{
    const qsizetype savedCount = urls.size();
    // A selection outside the list means the last tab. For an empty list it becomes -1, which
    // matches no tab in the loop.
    if (selectedIndex < 0 || selectedIndex >= savedCount) {
        selectedIndex = savedCount - 1;
    }
    QList<QUrl> kept;
    QHash<qsizetype, qsizetype> restoredBySaved;
    qsizetype selected = -1;
    for (qsizetype saved = 0; saved < savedCount; ++saved) {
        const QUrl &url = urls.at(saved);
        if (url.isLocalFile()) {
            // kept.size() is the position this tab gets from the append below. For a local, a
            // remote and a local tab with the last one selected, the remote one is dropped, the
            // map is 0 to 0 and 2 to 1, and the selection becomes 1.
            restoredBySaved.insert(saved, kept.size());
        } else if (saved != selectedIndex) {
            continue;
        }
        // The selected tab at a location that cannot be reopened shows home;
        // its saved metadata described the other location and is dropped.
        if (saved == selectedIndex) {
            selected = kept.size();
        }
        kept.append(url.isLocalFile() ? url : home);
    }
    // The selected entry is never dropped, so this is reached only when `urls` is empty. The map
    // is then empty too, and metadata tied to saved positions finds no tab.
    if (kept.isEmpty()) {
        kept = {home};
        selected = 0;
    } else if (selected < 0) {
        selected = kept.size() - 1;
    }

    QList<QUrl> closed = m_tabs.recentlyClosedTabURLs;
    const bool barVisible = m_tabs.tabsBarVisible;
    // The closed list and the visibility of the bar were saved just above because this assignment
    // resets every field.
    m_tabs = PLMPaneTabState{};
    m_tabs.recentlyClosedTabURLs = std::move(closed);
    m_tabs.tabsBarVisible = barVisible;
    m_tabs.tabURLs = std::move(kept);
    m_tabs.selectedTabIndex = selected;
    // Holds the selected tab alone for now; restoreSessionMetadata() adds the others behind it.
    m_tabs.tabActivationOrder = {selected};
    // Set even when it has no entries: an empty map means that no saved position survived, whereas
    // no map means that positions are used unchanged.
    m_tabs.restoredTabIndexes = std::move(restoredBySaved);
    m_filters.tabFilterStates.clear();
    m_filters.historyFilterStates.clear();
    return selected;
}

std::optional<qsizetype> PLMPaneTabModel::restoredIndexForSavedIndex(qsizetype saved) const
{
    if (m_tabs.restoredTabIndexes) {
        // While the map is set it alone decides. If saved tab 1 was dropped, 1 gives nothing here,
        // although the restored list may well have a tab at position 1.
        if (const auto found = m_tabs.restoredTabIndexes->constFind(saved);
            found != m_tabs.restoredTabIndexes->constEnd()) {
            return *found;
        }
        return std::nullopt;
    }
    if (isValidIndex(saved)) {
        return saved;
    }
    return std::nullopt;
}

void PLMPaneTabModel::restoreSessionMetadata(const QVariantMap &metadata)
{
    const QVariant pinned = metadata.value(QStringLiteral("pinned"));
    if (pinned.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : pinned.toList()) {
            // Entries that yield no integer, or whose tab is gone, are passed over singly; the
            // rest of the list still counts.
            if (const auto saved = PLMStoredInteger(entry)) {
                if (const auto index = restoredIndexForSavedIndex(*saved)) {
                    m_tabs.pinnedTabIndexes.insert(*index);
                }
            }
        }
    }
    const QVariant starts = metadata.value(QStringLiteral("starts"));
    if (starts.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = starts.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const auto index = restoredIndexForSavedIndex(leadingInteger(it.key()));
            const auto url = parsedURL(it.value());
            // Both the tab and a usable URL are required; otherwise the tab simply has no start.
            if (index && url) {
                m_tabs.tabStartURLs.insert(*index, *url);
            }
        }
    }
    const QVariant closed = metadata.value(QStringLiteral("closed"));
    if (closed.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : closed.toList()) {
            // Stored locations go behind those already in the list, up to the limit. With eight
            // present, at most two are added, and unusable entries do not use up a place.
            if (m_tabs.recentlyClosedTabURLs.size() >= kRecentlyClosedLimit) {
                break;
            }
            if (const auto url = parsedURL(entry)) {
                m_tabs.recentlyClosedTabURLs.append(*url);
            }
        }
    }
    const QVariant filters = metadata.value(QStringLiteral("filters"));
    if (filters.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = filters.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const auto index = restoredIndexForSavedIndex(leadingInteger(it.key()));
            if (index && it.value().typeId() == QMetaType::QVariantMap) {
                m_filters.tabFilterStates.insert(*index, it.value().toMap());
            }
        }
    }
    const QVariant historyFilters = metadata.value(QStringLiteral("historyFilters"));
    if (historyFilters.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = historyFilters.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().typeId() == QMetaType::QVariantMap) {
                m_filters.historyFilterStates.insert(it.key(), it.value().toMap());
            }
        }
    }
    const QVariant order = metadata.value(QStringLiteral("activationOrder"));
    if (order.typeId() == QMetaType::QVariantList) {
        for (const QVariant &entry : order.toList()) {
            const auto saved = PLMStoredInteger(entry);
            const auto index = saved ? restoredIndexForSavedIndex(*saved) : std::nullopt;
            // The selected tab is already in the order from restoreTabs(), and a saved position
            // may be repeated, so known indexes are skipped.
            if (index && !m_tabs.tabActivationOrder.contains(*index)) {
                m_tabs.tabActivationOrder.append(*index);
            }
        }
    }
    // Tabs the saved order did not mention go to the end as least recent. Without them the
    // searches by recency could never reach those tabs. With three tabs, 2 selected and a saved
    // order of 0, 2, the result is 2, 0, 1.
    for (qsizetype index = 0; index < count(); ++index) {
        if (!m_tabs.tabActivationOrder.contains(index)) {
            m_tabs.tabActivationOrder.append(index);
        }
    }
    noteTabActivatedAtIndex(m_tabs.selectedTabIndex);
    // The map serves one metadata dictionary. A later call takes saved positions as they are.
    m_tabs.restoredTabIndexes.reset();
}

QVariantMap PLMPaneTabModel::detachedTabMetadata(qsizetype index) const
{
    QVariantList pinned;
    // The detached tab will be the only one in its session, so whatever `index` was, every
    // reference to it is written as 0.
    if (m_tabs.pinnedTabIndexes.contains(index)) {
        pinned.append(qlonglong(0));
    }
    QVariantMap starts;
    // A tab without a start yields an empty URL here, whose text is empty, so no entry is written.
    if (const QString start = m_tabs.tabStartURLs.value(index).toString(); !start.isEmpty()) {
        starts.insert(QStringLiteral("0"), start);
    }
    QVariantMap filters;
    if (const auto state = m_filters.tabFilterStates.constFind(index); state != m_filters.tabFilterStates.constEnd()) {
        filters.insert(QStringLiteral("0"), *state);
    }
    return {{QStringLiteral("pinned"), pinned},
            {QStringLiteral("starts"), starts},
            {QStringLiteral("closed"), QVariantList()},
            {QStringLiteral("filters"), filters},
            {QStringLiteral("historyFilters"), QVariantMap()},
            {QStringLiteral("activationOrder"), QVariantList{0}}};
}

bool PLMPaneTabModel::tabBarVisible(bool userSwitch, bool alwaysShowTabBar, qsizetype tabCount)
{
    return userSwitch && (alwaysShowTabBar || tabCount >= 2);
}

QList<PLMTabStripEntry> PLMTabStripEntries(const PLMPaneTabState &tabs, const QStringList &displayNames,
                                           const QString &paneIdentifier, bool flattened)
{
    const qsizetype tabCount = tabs.tabURLs.size();
    const QString pane = paneIdentifier.isEmpty() ? QStringLiteral("pane") : paneIdentifier;
    static const QString kFlattenedSuffix = QStringLiteral(" (Flattened)");
    QList<PLMTabStripEntry> entries;
    entries.reserve(tabCount);
    for (qsizetype index = 0; index < tabCount; ++index) {
        const QUrl &url = tabs.tabURLs.at(index);
        // value() returns an empty string when the list of names is shorter than the list of tabs,
        // so a missing name does not cause an access out of range.
        const QString name = displayNames.value(index);
        const bool pinned = tabs.pinnedTabIndexes.contains(index);
        const bool locked = tabs.lockedTabIndexes.contains(index);
        // The count includes the tab itself, so 1 means that no other tab shows this location.
        // Every tab is compared with all the others, which makes the work grow with the square of
        // their number.
        const auto sharing = std::count_if(tabs.tabURLs.cbegin(), tabs.tabURLs.cend(),
                                           [&url](const QUrl &other) { return sameTabLocation(url, other); });
        const bool unique = sharing < 2;
        const bool selected = index == tabs.selectedTabIndex;

        PLMTabStripEntry entry;
        // A pinned tab loses its title only while its location is unique. Two tabs at the same
        // place would otherwise be indistinguishable, so both keep their titles.
        entry.iconOnly = pinned && unique;
        if (!entry.iconOnly) {
            QString label = PLMNavigationLabel(name);
            if (flattened && selected) {
                // The suffix has 12 characters, which leaves 18 of the 30 for the label. A label
                // of 25 is cut to 15 plus three dots, and with the suffix the title is exactly 30
                // long.
                const qsizetype budget = std::max<qsizetype>(30 - kFlattenedSuffix.size(), 0);
                if (label.size() > budget) {
                    label = budget > 3 ? label.left(budget - 3) + QStringLiteral("...") : label.left(budget);
                }
                label += kFlattenedSuffix;
            }
            entry.title = label;
        }
        const QString location = url.isLocalFile() ? url.toLocalFile() : url.toString();
        entry.toolTip = pinned ? QStringLiteral("Pinned · %1").arg(location) : location;
        // Uses the full display name, not the shortened label, so an icon-only tab still has a
        // name for assistive tools.
        entry.accessibleName = QStringLiteral("%1 tab%2").arg(name, pinned ? QStringLiteral(", pinned") : QString());
        entry.dragPayload = QStringLiteral("%1:%2").arg(pane).arg(index);
        entry.selected = selected;
        entry.locked = locked;
        entry.pinned = pinned;
        // The same conditions as in canCloseSelectedTab(), here for each tab, so a button does not
        // appear on a tab the model would refuse to close.
        entry.showsCloseButton = tabCount >= 2 && !locked && !pinned;
        entry.detachable = tabCount >= 2;
        entries.append(entry);
    }
    return entries;
}
