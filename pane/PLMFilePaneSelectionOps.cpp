// SPDX-License-Identifier: GPL-3.0-or-later
// The selection funnel: the pane's index set, restoring it by URL after a
// listing, and the user's own changes.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMLocationIdentity.h"

qsizetype PLMFilePaneViewController::rowForURL(const QUrl &url) const
{
    return m_listing.rowByIdentity.value(PLMHistoryIdentityForURL(url), -1);
}

QList<QUrl> PLMFilePaneViewController::selectedURLsIncludingParent(bool includeParent) const
{
    QList<QUrl> urls;
    for (qsizetype row : m_selection.selection.rows()) {
        const PLMItemRef &item = m_listing.items.at(row);
        if (includeParent || item->kind != PLMItemKindParent) {
            urls.append(item->url);
        }
    }
    return urls;
}

void PLMFilePaneViewController::applySelectionIndexes(const QList<qsizetype> &rows, Notify notify, Scroll scroll)
{
    m_selection.selection.setRows(rows);
    m_selection.lastObservedSelectionIndexes = m_selection.selection.rows();
    if (m_view != nullptr) {
        m_view->selectionDidChange();
        if (scroll == Scroll::Yes && !m_selection.selection.isEmpty()) {
            m_view->scrollRowToVisible(m_selection.selection.firstRow(), m_listing.centerSelectionAfterReload);
        }
    }
    if (notify == Notify::Yes && !m_selection.suppressSelectionNotifications && m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneSelectionDidChange(this);
    }
}

void PLMFilePaneViewController::restoreSelectionForURLs(const QList<QUrl> &urls, Scroll scroll)
{
    QList<qsizetype> rows;
    rows.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (const qsizetype row = rowForURL(url); row >= 0) {
            rows.append(row);
        }
    }
    applySelectionIndexes(rows, Notify::No, scroll);
}

void PLMFilePaneViewController::selectDefaultRow()
{
    qsizetype row = m_listing.items.isEmpty() ? -1 : 0;
    for (qsizetype index = 0; index < m_listing.items.size(); ++index) {
        if (m_listing.items.at(index)->kind == PLMItemKindParent) {
            row = index;
            break;
        }
    }
    applySelectionIndexes(row >= 0 ? QList<qsizetype>{row} : QList<qsizetype>{}, Notify::No, Scroll::Yes);
}

void PLMFilePaneViewController::userDidChangeSelection(const QList<qsizetype> &rows)
{
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
    ++m_selection.selectionMutationGeneration;
    applySelectionIndexes(rows, Notify::Yes, Scroll::No);
}
