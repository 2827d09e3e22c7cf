// SPDX-License-Identifier: GPL-3.0-or-later
// The selection funnel: the pane's index set, restoring it by URL after a
// listing, and the user's own changes.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"

// Writes row sets into the pane's shared selection state and keeps view, status and delegate in
// step with it. Row lists and ready-made sets meet in applySelection(), while the user's own
// changes enter through userDidChangeSelection(), which also saves the rows they replace.
// restoreSelectionForURLs() finds rows again by URL identity, so items may have moved in the list.
// While applySelection() informs the view, suppressSelectionNotifications is raised, so that a
// change reported back meanwhile is not counted as the user's.
qsizetype PLMFilePaneViewController::rowForURL(const QUrl &url) const
{
    return m_listing->rows().rowForIdentity(PLMHistoryIdentityForURL(url));
}

QList<QUrl> PLMFilePaneViewController::selectedURLsIncludingParent(bool includeParent) const
{
    QList<QUrl> urls;
    for (qsizetype row : m_selection.selection.rows()) {
        const PLMItemRef &item = items().at(row);
        if (includeParent || item->kind != PLMItemKindParent) {
            urls.append(item->url);
        }
    }
    return urls;
}

void PLMFilePaneViewController::applySelectionIndexes(const QList<qsizetype> &rows, Notify notify, Scroll scroll)
{
    PLMPaneSelection selection;
    selection.reset(items().size());
    for (qsizetype row : rows) {
        selection.insert(row);
    }
    applySelection(selection, notify, scroll);
}

void PLMFilePaneViewController::applySelection(const PLMPaneSelection &selection, Notify notify, Scroll scroll)
{
    // Has to be worked out before the assignment below, which overwrites the old set.
    const bool changed = !(selection == m_selection.selection);
    // The old value is kept and put back later, so a call made under an outer suppression does not
    // lift it.
    const bool suppressed = std::exchange(m_selection.suppressSelectionNotifications, true);
    m_selection.selection = selection;
    // A primary row that dropped out is replaced by the last selected one: with primary 3 and new
    // rows {2, 5} it becomes 5.
    if (!m_selection.selection.contains(m_selection.primarySelectionRow)) {
        m_selection.primarySelectionRow = m_selection.selection.lastRow();
    }
    if (m_view != nullptr) {
        m_view->selectionDidChange();
        if (scroll == Scroll::Yes && !m_selection.selection.isEmpty()) {
            m_view->scrollRowToVisible(m_selection.selection.firstRow(), false);
        }
    }
    m_selection.suppressSelectionNotifications = suppressed;
    m_selection.lastObservedSelectionIndexes = m_selection.selection.rows();
    // A single row becomes the anchor and an empty selection clears it; with several rows the
    // earlier anchor stays.
    if (m_selection.selection.count() == 1) {
        m_selection.collectionSelectionAnchorIndex = m_selection.selection.firstRow();
    } else if (m_selection.selection.isEmpty()) {
        m_selection.collectionSelectionAnchorIndex = -1;
    }
    if (notify == Notify::Yes && changed) {
        ++m_selection.selectionMutationGeneration;
    }
    updateStatus();
    // The delegate is told even if the rows are the same; only the generation counter depends on a
    // real change.
    if (notify == Notify::Yes && m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneSelectionDidChange(this);
    }
    updateVisibleSelectionAppearance();
}

void PLMFilePaneViewController::restoreSelectionForURLs(const QList<QUrl> &urls, Scroll scroll)
{
    if (items().isEmpty()) {
        // The centring request is taken here too, although there is no row to centre.
        m_listing->takeCenterSelectionRequest();
        return;
    }
    QList<qsizetype> rows;
    rows.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (const qsizetype row = rowForURL(url); row >= 0) {
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        // Nothing listed any more: keep the current row, else the default.
        const qsizetype current = m_selection.primarySelectionRow;
        // Keeps the row number, not the item: row 3 stays selected in a list of 10, but a list of
        // 2 falls back to the default row.
        if (current >= 0 && current < items().size()) {
            rows.append(current);
        } else if (const qsizetype fallback = defaultSelectionRow(); fallback >= 0) {
            rows.append(fallback);
        }
    }
    const bool centre = m_listing->takeCenterSelectionRequest();
    // Notify::No leaves the delegate and the generation counter out of it. Centring follows,
    // because it reads the first row of the selection just applied.
    applySelectionIndexes(rows, Notify::No, scroll);
    if (centre && !m_selection.selection.isEmpty()) {
        centerItemAtIndexIfNeeded(m_selection.selection.firstRow());
    }
}

void PLMFilePaneViewController::selectDefaultRow()
{
    const qsizetype row = defaultSelectionRow();
    if (row < 0) {
        return;
    }
    m_selection.suppressSelectionNotifications = true;
    m_selection.selection.clear();
    m_selection.selection.insert(row);
    m_selection.primarySelectionRow = row;
    m_selection.lastObservedSelectionIndexes = {row};
    if (m_view != nullptr) {
        m_view->selectionDidChange();
        m_view->scrollRowToVisible(row, false);
    }
    m_selection.suppressSelectionNotifications = false;
}

void PLMFilePaneViewController::userDidChangeSelection(const QList<qsizetype> &rows, qsizetype currentRow)
{
    m_selection.selection.setRows(rows);
    m_selection.primarySelectionRow
        = m_selection.selection.contains(currentRow) ? currentRow : m_selection.selection.lastRow();
    if (m_view != nullptr) {
        m_view->selectionDidChange();
    }
    const QList<qsizetype> now = m_selection.selection.rows();
    // Saves the replaced rows only if the set really differs: with {1} last observed and {4} now,
    // {1} becomes the previous selection and {4} the observed one.
    if (!m_selection.suppressSelectionNotifications && !m_selection.restoringPreviousSelectionFromEscape
        && now != m_selection.lastObservedSelectionIndexes) {
        m_selection.previousSelectionIndexes = std::exchange(m_selection.lastObservedSelectionIndexes, now);
    }
    if (!m_selection.suppressSelectionNotifications) {
        ++m_selection.selectionMutationGeneration;
        sendDidBecomeActive();
        if (m_wiring.delegate != nullptr) {
            m_wiring.delegate->filePaneSelectionDidChange(this);
        }
    }
    // Status and appearance are refreshed even while notifications are suppressed, since the rows
    // have changed either way.
    updateStatus();
    updateVisibleSelectionAppearance();
}
