// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the selection and the commands that change it: Escape and
// "Restore Selection", toggle, invert, pattern selection, select all, the
// same-extension commands, and the first item a focused pane selects.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMSelectionPattern.h"

#include <QFileInfo>

// Answers questions about the pane's selected rows and carries out the commands that change them.
// The readers turn the row numbers held in m_selection into items of the present listing. The
// commands first save the present rows with rememberCurrentSelection(), then build a new row set
// from a copy or from nothing and hand it to applySelection(), which brings view, status and
// delegate in line. selectFirstDisplayItemIfNeeded() writes the shared state itself instead. Saved
// rows are plain row numbers, so a restore selects whatever items stand at those rows by then.
PLMItemList PLMFilePaneViewController::selectedItems() const
{
    PLMItemList result;
    result.reserve(m_selection.selection.count());
    for (qsizetype row : m_selection.selection.rows()) {
        if (row < items().size() && items().at(row)->kind != PLMItemKindParent) {
            result.append(items().at(row));
        }
    }
    return result;
}

// The stored primary row counts only while it is itself part of the selection; otherwise the
// result is -1, which callers read as no primary item.
qsizetype PLMFilePaneViewController::primarySelectionIndex() const
{
    return m_selection.selection.contains(m_selection.primarySelectionRow) ? m_selection.primarySelectionRow : -1;
}

PLMItemRef PLMFilePaneViewController::selectedItem() const
{
    const qsizetype row = primarySelectionIndex();
    return row >= 0 && row < items().size() ? items().at(row) : PLMItemRef();
}

// Falls back to the pane's own URL both when there is no primary item and when it is the parent
// entry.
QUrl PLMFilePaneViewController::displayedSelectionURL() const
{
    const PLMItemRef item = selectedItem();
    return item && item->kind != PLMItemKindParent ? item->url : currentURL();
}

bool PLMFilePaneViewController::selectedItemsAreRegularFiles() const
{
    // An empty selection has to be refused here, since the loop below would find nothing wrong
    // with it and end in true.
    if (isApplicationsResource() || m_selection.selection.isEmpty()) {
        return false;
    }
    for (qsizetype row : m_selection.selection.rows()) {
        const PLMItem &item = *items().at(row);
        const QString scheme = item.url.scheme();
        // One unsuitable row decides for the whole selection: the parent entry, a directory, or a
        // URL that is neither local nor of the archive or connection scheme.
        if (item.kind == PLMItemKindParent || item.isDirectory()
            || !(item.url.isLocalFile() || scheme == QLatin1String(PLMArchiveURLScheme)
                 || scheme == QLatin1String(PLMConnectionURLScheme))) {
            return false;
        }
    }
    return true;
}

QList<QUrl> PLMFilePaneViewController::orderedFileURLs() const
{
    QList<QUrl> urls;
    for (const PLMItemRef &item : items()) {
        if (item->kind != PLMItemKindParent && !item->isDirectory()) {
            urls.append(item->url);
        }
    }
    return urls;
}

// Prefers the parent entry, then row 0, and gives -1 for an empty list. For the rows parent, a, b
// this is 0, whereas selectFirstDisplayItemIfNeeded() would pick row 1.
qsizetype PLMFilePaneViewController::defaultSelectionRow() const
{
    if (items().isEmpty()) {
        return -1;
    }
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind == PLMItemKindParent) {
            return row;
        }
    }
    return 0;
}

// Keeps one step only: each call overwrites the rows saved before.
void PLMFilePaneViewController::rememberCurrentSelection()
{
    m_selection.previousSelectionIndexes = m_selection.selection.rows();
}

// Guards against a list that has shrunk since the rows were saved: with 5 items, {1, 4, 7} becomes
// {1, 4}.
QList<qsizetype> PLMFilePaneViewController::validIndexesFromIndexes(const QList<qsizetype> &rows) const
{
    QList<qsizetype> valid;
    for (qsizetype row : rows) {
        if (row >= 0 && row < items().size()) {
            valid.append(row);
        }
    }
    return valid;
}

// When no saved row is valid any more this clears the selection, unlike the Escape variant, which
// then leaves it alone.
void PLMFilePaneViewController::restorePreviousSelection()
{
    applySelectionIndexes(validIndexesFromIndexes(m_selection.previousSelectionIndexes), Notify::Yes, Scroll::Yes);
}

bool PLMFilePaneViewController::restorePreviousSelectionFromEscape()
{
    const QList<qsizetype> rows = validIndexesFromIndexes(m_selection.previousSelectionIndexes);
    if (rows.isEmpty()) {
        return false;
    }
    // While this is set, userDidChangeSelection() does not overwrite the saved rows, should the
    // view report the restored selection back as a change.
    m_selection.restoringPreviousSelectionFromEscape = true;
    applySelectionIndexes(rows, Notify::Yes, Scroll::Yes);
    m_selection.restoringPreviousSelectionFromEscape = false;
    focus();
    return true;
}

bool PLMFilePaneViewController::handleFileListEscapeKey()
{
    // Both steps run on one key press: a cancelled cut does not keep the previous selection from
    // being restored.
    const bool cutCancelled
        = m_wiring.delegate != nullptr && m_wiring.delegate->filePaneCancelCutClipboardFromEscape(this);
    const bool restored = restorePreviousSelectionFromEscape();
    // A successful restore has already called focus(), so it is needed here only when the cut
    // alone was cancelled.
    if (cutCancelled && !restored) {
        focus();
    }
    return cutCancelled || restored;
}

void PLMFilePaneViewController::toggleCurrentSelection()
{
    const qsizetype row = primarySelectionIndex();
    if (row < 0 || row >= items().size() || items().at(row)->kind == PLMItemKindParent) {
        return;
    }
    // Saved only after the checks above, so a refused toggle leaves the rows kept for a restore
    // untouched.
    rememberCurrentSelection();
    PLMPaneSelection selection = m_selection.selection;
    if (selection.contains(row)) {
        selection.remove(row);
    } else {
        selection.insert(row);
    }
    applySelection(selection, Notify::Yes, Scroll::Yes);
}

void PLMFilePaneViewController::invertSelection()
{
    rememberCurrentSelection();
    PLMPaneSelection selection;
    selection.reset(items().size());
    for (qsizetype row = 0; row < items().size(); ++row) {
        // The parent entry stays out whether or not it was selected: with parent, a, b, c and only
        // b (row 2) selected, the result is rows 1 and 3.
        if (items().at(row)->kind != PLMItemKindParent && !m_selection.selection.contains(row)) {
            selection.insert(row);
        }
    }
    applySelection(selection, Notify::Yes, Scroll::Yes);
}

void PLMFilePaneViewController::applyPatternSelection(const QString &pattern, bool filesOnly, bool select)
{
    rememberCurrentSelection();
    // Starting from a copy makes the command cumulative: matching rows are added or taken away,
    // and all other rows keep their state.
    PLMPaneSelection selection = m_selection.selection;
    for (qsizetype row = 0; row < items().size(); ++row) {
        const PLMItem &item = *items().at(row);
        if (item.kind == PLMItemKindParent || (filesOnly && item.isDirectory())
            || !PLMNameMatchesPattern(item.name, pattern)) {
            continue;
        }
        if (select) {
            selection.insert(row);
        } else {
            selection.remove(row);
        }
    }
    applySelection(selection, Notify::Yes, Scroll::Yes);
}

void PLMFilePaneViewController::selectItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, false, true);
}

void PLMFilePaneViewController::selectFileItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, true, true);
}

// Directories are included, so a matching folder is deselected along with the files.
void PLMFilePaneViewController::deselectItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, false, false);
}

void PLMFilePaneViewController::selectFirstDisplayItemIfNeeded()
{
    if (items().isEmpty() || !m_selection.selection.isEmpty()) {
        return;
    }
    // Row 0 stands if the loop finds nothing but the parent entry, so a list holding only that
    // still gets a selection.
    qsizetype target = 0;
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind != PLMItemKindParent) {
            target = row;
            break;
        }
    }
    // The shared set holds it for every view mode, so that the commands that
    // start from the selection see it.
    m_selection.selection.insert(target);
    m_selection.primarySelectionRow = target;
    // This path does not go through applySelection(), so it keeps the last observed rows in step
    // itself; the next user change then saves this row as the previous selection.
    m_selection.lastObservedSelectionIndexes = {target};
    ++m_selection.selectionMutationGeneration;
    if (m_view != nullptr) {
        m_view->selectionDidChange();
        m_view->scrollRowToVisible(target, false);
    }
    updateStatus();
    updateVisibleSelectionAppearance();
    if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneSelectionDidChange(this);
    }
}

void PLMFilePaneViewController::focus()
{
    // The chat case only reports the pane as active; neither the selection nor the content view's
    // focus is touched.
    if (isCodexChat()) {
        sendDidBecomeActive();
        return;
    }
    // Comes before the view takes focus, so that a pane with items has a selected row by then.
    selectFirstDisplayItemIfNeeded();
    if (m_view != nullptr) {
        m_view->focusContentView();
    }
    sendDidBecomeActive();
}

void PLMFilePaneViewController::centerItemAtIndexIfNeeded(qsizetype row)
{
    if (row >= 0 && row < items().size() && m_view != nullptr) {
        m_view->scrollRowToVisible(row, true);
    }
}

void PLMFilePaneViewController::selectAllItems()
{
    rememberCurrentSelection();
    PLMPaneSelection selection;
    selection.reset(items().size());
    selection.insertRange(0, items().size() - 1);
    // The range above covers every row, so the parent entry is taken out again afterwards.
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind == PLMItemKindParent) {
            selection.remove(row);
        }
    }
    applySelection(selection, Notify::Yes, Scroll::Yes);
}

void PLMFilePaneViewController::deselectAllItems()
{
    // Saving first lets a later restore bring the cleared rows back.
    rememberCurrentSelection();
    applySelectionIndexes({}, Notify::Yes, Scroll::Yes);
}

QString PLMFilePaneViewController::selectedItemExtensionPattern() const
{
    const PLMItemRef item = selectedItem();
    if (!item || item->kind == PLMItemKindParent) {
        return {};
    }
    // The trailing slash must go, or a directory URL would have an empty file name and no suffix.
    // Only the part after the last dot counts: "a.tar.gz" gives "*.gz".
    const QString extension = QFileInfo(item->url.adjusted(QUrl::StripTrailingSlash).path()).suffix();
    return extension.isEmpty() ? QString() : QStringLiteral("*.%1").arg(extension);
}

void PLMFilePaneViewController::selectItemsWithSameExtensionAsSelection()
{
    // The pattern comes from the primary item alone, even with several rows selected. Without an
    // extension it is empty and the selection stays as it is.
    if (const QString pattern = selectedItemExtensionPattern(); !pattern.isEmpty()) {
        selectItemsMatchingPattern(pattern);
    }
}

void PLMFilePaneViewController::deselectItemsWithSameExtensionAsSelection()
{
    if (const QString pattern = selectedItemExtensionPattern(); !pattern.isEmpty()) {
        deselectItemsMatchingPattern(pattern);
    }
}
