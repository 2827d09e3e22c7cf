// SPDX-License-Identifier: GPL-3.0-or-later
// The selection funnel, restoring the set by URL after a listing, the
// user's own changes, and the commands: Escape and "Restore Selection",
// toggle, invert, pattern selection, select all and the same-extension
// commands.
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMSelectionFacts.h"

#include "pane/PLMFilePaneView.h"
#include "pane/selection/PLMSelectionPattern.h"
#include "providers/PLMProvider.h"

#include <QFileInfo>

// Changes a pane's selected rows and tells the view and the listeners. Commands build a set and
// hand it to apply(), which stores it, brings the counts, primary row and anchor up to date,
// redraws and emits changed(). Selections reported to userDidChangeSelection() write the set
// directly, and m_quiet keeps those that arrive while apply() is drawing from counting as the
// user's. m_previousRows holds what the restore commands bring back, so toggle, invert, pattern
// and select-all record it before they call apply(). resetRows() empties and sizes the set, while
// m_primaryRow stays for restoreForURLs() to fall back on.
PLMPaneSelectionModel::PLMPaneSelectionModel(Source source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_selection(std::make_unique<PLMPaneSelection>())
    , m_counts(std::make_unique<PLMSelectionCounts>())
    , m_lastObserved(std::make_unique<PLMPaneSelection>())
{
}

PLMPaneSelectionModel::~PLMPaneSelectionModel() = default;

QList<qsizetype> PLMPaneSelectionModel::selectedRows() const
{
    return m_selection->rows();
}

void PLMPaneSelectionModel::resetRows(qsizetype rowCount)
{
    m_selection->reset(rowCount);
    // Other rows: their facts are asked again at the next change.
    m_countedWith.reset();
}

// Null while there are no facts for as many rows as the set has, so totals of another listing size
// are not handed out.
const PLMSelectionCounts *PLMPaneSelectionModel::counts() const
{
    return countedFacts() != nullptr ? m_counts.get() : nullptr;
}

const PLMSelectionRowFacts *PLMPaneSelectionModel::countedFacts() const
{
    return m_countedWith && m_countedWith->rowCount() == m_selection->rowCount() ? m_countedWith.get() : nullptr;
}

// Call after the set has changed; `before` holds its words from before the change, and null forces
// a full count.
void PLMPaneSelectionModel::updateCounts(const std::vector<std::uint64_t> *before)
{
    std::shared_ptr<const PLMSelectionRowFacts> facts = m_source.facts ? m_source.facts() : nullptr;
    if (!facts || facts->rowCount() != m_selection->rowCount()) {
        m_countedWith.reset();
        return;
    }
    // Facts are compared by pointer. Only with the same facts object and equally many words can
    // the old totals be carried forward from the old and new words; otherwise everything is
    // counted again.
    if (facts == m_countedWith && before != nullptr && before->size() == m_selection->words().size()) {
        m_counts->update(*facts, *before, m_selection->words());
    } else {
        m_counts->count(*facts, m_selection->words());
    }
    m_countedWith = std::move(facts);
}

// Remembers the former value instead of assuming false, so the end of an inner hold leaves the
// model quiet for the outer one.
PLMPaneSelectionModel::Quiet::Quiet(PLMPaneSelectionModel &model)
    : m_model(&model), m_previous(std::exchange(model.m_quiet, true))
{
}

void PLMPaneSelectionModel::Quiet::end()
{
    if (m_model != nullptr) {
        m_model->m_quiet = m_previous;
        // Makes a second end() do nothing, so it cannot put back an outdated value.
        m_model = nullptr;
    }
}

PLMItemList PLMPaneSelectionModel::selectedItems() const
{
    PLMItemList result;
    result.reserve(m_selection->count());
    for (qsizetype row : m_selection->rows()) {
        // The parent row can be selected but is no item to act on, so it is left out here.
        if (row < items().size() && items().at(row)->kind != PLMItemKindParent) {
            result.append(items().at(row));
        }
    }
    return result;
}

QList<QUrl> PLMPaneSelectionModel::selectedURLs() const
{
    QList<QUrl> urls;
    for (const PLMItemRef &item : selectedItems()) {
        urls.append(item->url);
    }
    return urls;
}

QList<QUrl> PLMPaneSelectionModel::selectedURLsIncludingParent() const
{
    QList<QUrl> urls;
    for (qsizetype row : m_selection->rows()) {
        urls.append(items().at(row)->url);
    }
    return urls;
}

qsizetype PLMPaneSelectionModel::primarySelectionIndex() const
{
    // contains() refuses -1 and rows past the end, so a primary row that is no longer selected
    // gives -1.
    return m_selection->contains(m_primaryRow) ? m_primaryRow : -1;
}

PLMItemRef PLMPaneSelectionModel::selectedItem() const
{
    const qsizetype row = primarySelectionIndex();
    return row >= 0 && row < items().size() ? items().at(row) : PLMItemRef();
}

QUrl PLMPaneSelectionModel::displayedSelectionURL() const
{
    const PLMItemRef item = selectedItem();
    return item && item->kind != PLMItemKindParent ? item->url : m_source.currentURL();
}

// False for an empty selection, and a single folder or parent row among the selected rows is
// enough to make it false.
bool PLMPaneSelectionModel::selectedItemsAreRegularFiles() const
{
    if (m_source.isApplicationsResource() || m_selection->isEmpty()) {
        return false;
    }
    for (qsizetype row : m_selection->rows()) {
        const PLMItem &item = *items().at(row);
        const QString scheme = item.url.scheme();
        if (item.kind == PLMItemKindParent || item.isDirectory()
            || !(item.url.isLocalFile() || scheme == QLatin1String(PLMArchiveURLScheme)
                 || scheme == QLatin1String(PLMConnectionURLScheme))) {
            return false;
        }
    }
    return true;
}

QList<QUrl> PLMPaneSelectionModel::orderedFileURLs() const
{
    QList<QUrl> urls;
    for (const PLMItemRef &item : items()) {
        if (item->kind != PLMItemKindParent && !item->isDirectory()) {
            urls.append(item->url);
        }
    }
    return urls;
}

// The parent row where one is listed, otherwise row 0; -1 for an empty listing.
qsizetype PLMPaneSelectionModel::defaultSelectionRow() const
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

QString PLMPaneSelectionModel::selectedItemExtensionPattern() const
{
    const PLMItemRef item = selectedItem();
    if (!item || item->kind == PLMItemKindParent) {
        return {};
    }
    // A path ending in a slash has an empty file name and so no suffix; stripped, "/x/Foo.app/"
    // gives "*.app". suffix() takes the text after the last dot: "a.tar.gz" gives "*.gz".
    const QString extension = QFileInfo(item->url.adjusted(QUrl::StripTrailingSlash).path()).suffix();
    return extension.isEmpty() ? QString() : QStringLiteral("*.%1").arg(extension);
}

// Builds a new set sized to the items, in which duplicates merge and rows outside the listing drop
// out before apply() compares it.
void PLMPaneSelectionModel::applyRows(const QList<qsizetype> &rows, Notify notify, Scroll scroll)
{
    PLMPaneSelection selection;
    selection.reset(items().size());
    for (qsizetype row : rows) {
        selection.insert(row);
    }
    apply(selection, notify, scroll);
}

void PLMPaneSelectionModel::apply(const PLMPaneSelection &selection, Notify notify, Scroll scroll)
{
    const bool changed = !(selection == *m_selection);
    // The view may report a selection back while it is updated; quiet, userDidChangeSelection()
    // then leaves m_previousRows and the generation alone.
    const bool quiet = std::exchange(m_quiet, true);
    // A copy, since the assignment below overwrites the words that updateCounts() needs for
    // comparison.
    const std::vector<std::uint64_t> before = m_selection->words();
    *m_selection = selection;
    updateCounts(&before);
    // The primary row stays if it is still selected, else the last selected row takes over: with
    // primary 5, the rows {2, 9} make it 9. An empty set gives -1.
    if (!m_selection->contains(m_primaryRow)) {
        m_primaryRow = m_selection->lastRow();
    }
    if (PLMFilePaneView *drawing = view()) {
        drawing->selectionDidChange();
        if (scroll == Scroll::Yes && !m_selection->isEmpty()) {
            drawing->scrollRowToVisible(m_selection->firstRow(), false);
        }
    }
    if (scroll == Scroll::Centred && !m_selection->isEmpty()) {
        centerItemAtIndexIfNeeded(m_selection->firstRow());
    }
    // Restored before changed() is emitted, so its handlers run under the caller's quiet state,
    // not the one set here.
    m_quiet = quiet;
    *m_lastObserved = *m_selection;
    // A single row becomes the anchor and an empty set clears it; with several rows the anchor
    // stays where it was.
    if (m_selection->count() == 1) {
        m_anchorRow = m_selection->firstRow();
    } else if (m_selection->isEmpty()) {
        m_anchorRow = -1;
    }
    // The generation moves only for a real change with Notify::Yes, whereas changed() is emitted
    // even when the set is the same.
    if (notify == Notify::Yes && changed) {
        ++m_generation;
    }
    Q_EMIT this->changed(notify);
}

void PLMPaneSelectionModel::applyFromKeys(const QList<qsizetype> &rows, Scroll scroll)
{
    m_previousRows = m_selection->rows();
    // Moves the generation even if the keys lead to the same rows; apply() adds another step when
    // the set differs.
    ++m_generation;
    applyRows(rows, Notify::Yes, scroll);
}

// Selects the rows of `urls` that are still listed, without moving the generation. URLs that are
// not found are skipped, and an empty listing leaves the selection as it is.
void PLMPaneSelectionModel::restoreForURLs(const QList<QUrl> &urls, Scroll scroll)
{
    if (items().isEmpty()) {
        return;
    }
    QList<qsizetype> rows;
    rows.reserve(urls.size());
    for (const QUrl &url : urls) {
        if (const qsizetype row = m_source.rowForURL(url); row >= 0) {
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        // Nothing listed any more: keep the current row, else the default.
        if (m_primaryRow >= 0 && m_primaryRow < items().size()) {
            rows.append(m_primaryRow);
        } else if (const qsizetype fallback = defaultSelectionRow(); fallback >= 0) {
            rows.append(fallback);
        }
    }
    applyRows(rows, Notify::No, scroll);
}

void PLMPaneSelectionModel::selectDefaultRow()
{
    if (const qsizetype row = defaultSelectionRow(); row >= 0) {
        applyRows({row}, Notify::No, Scroll::Yes);
    }
}

void PLMPaneSelectionModel::selectFirstDisplayItemIfNeeded()
{
    if (items().isEmpty() || !m_selection->isEmpty()) {
        return;
    }
    // Stays 0 when the listing holds nothing but the parent row, which is then selected.
    qsizetype target = 0;
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind != PLMItemKindParent) {
            target = row;
            break;
        }
    }
    // The shared set holds it for every view mode, so that the commands that
    // start from the selection see it.
    applyRows({target}, Notify::Yes, Scroll::Yes);
}

void PLMPaneSelectionModel::centerItemAtIndexIfNeeded(qsizetype row)
{
    if (row >= 0 && row < items().size()) {
        if (PLMFilePaneView *drawing = view()) {
            drawing->scrollRowToVisible(row, true);
        }
    }
}

// Takes a selection made in the view. The set is written in place rather than through apply(), so
// the anchor stays untouched and nothing is scrolled.
void PLMPaneSelectionModel::userDidChangeSelection(const QList<qsizetype> &rows, qsizetype currentRow)
{
    const std::vector<std::uint64_t> before = m_selection->words();
    m_selection->setRows(rows);
    updateCounts(&before);
    m_primaryRow = m_selection->contains(currentRow) ? currentRow : m_selection->lastRow();
    if (PLMFilePaneView *drawing = view()) {
        drawing->selectionDidChange();
    }
    // The rows to go back to are those last observed, not `before`, which may come from a quiet
    // step in between. holdsSameRows() is used because the two sets may be sized for different
    // listings. After {2}, choosing {4, 5} records {2}.
    if (!m_quiet && !m_restoringFromEscape && !m_selection->holdsSameRows(*m_lastObserved)) {
        m_previousRows = m_lastObserved->rows();
        *m_lastObserved = *m_selection;
    }
    // A quiet change still reaches the listeners, but as Notify::No and without userDidSelect().
    if (m_quiet) {
        Q_EMIT changed(Notify::No);
        return;
    }
    ++m_generation;
    Q_EMIT userDidSelect();
    Q_EMIT changed(Notify::Yes);
}

void PLMPaneSelectionModel::rememberCurrentSelection()
{
    m_previousRows = m_selection->rows();
}

QList<qsizetype> PLMPaneSelectionModel::validIndexesFromIndexes(const QList<qsizetype> &rows) const
{
    QList<qsizetype> valid;
    for (qsizetype row : rows) {
        if (row >= 0 && row < items().size()) {
            valid.append(row);
        }
    }
    return valid;
}

// Does not record the rows it replaces, so a repeated call brings back the same rows. With no
// valid row left, it clears the selection.
void PLMPaneSelectionModel::restorePreviousSelection()
{
    applyRows(validIndexesFromIndexes(m_previousRows), Notify::Yes, Scroll::Yes);
}

bool PLMPaneSelectionModel::restorePreviousSelectionFromEscape()
{
    const QList<qsizetype> rows = validIndexesFromIndexes(m_previousRows);
    // With nothing to restore, false is returned and the selection stays, unlike in
    // restorePreviousSelection().
    if (rows.isEmpty()) {
        return false;
    }
    // Covers the handlers of changed() too, which run inside applyRows() when m_quiet is already
    // restored: a selection reported from there does not overwrite m_previousRows.
    m_restoringFromEscape = true;
    applyRows(rows, Notify::Yes, Scroll::Yes);
    m_restoringFromEscape = false;
    Q_EMIT focusRequested();
    return true;
}

void PLMPaneSelectionModel::toggleCurrentSelection()
{
    const qsizetype row = primarySelectionIndex();
    if (row < 0 || row >= items().size() || items().at(row)->kind == PLMItemKindParent) {
        return;
    }
    rememberCurrentSelection();
    PLMPaneSelection selection = *m_selection;
    if (selection.contains(row)) {
        selection.remove(row);
    } else {
        selection.insert(row);
    }
    apply(selection, Notify::Yes, Scroll::Yes);
}

// The parent row is never selected by this. With the parent at row 0 and {1} selected of rows 0 to
// 3, the result is {2, 3}, and the primary row moves from 1 to 3.
void PLMPaneSelectionModel::invertSelection()
{
    rememberCurrentSelection();
    PLMPaneSelection selection;
    selection.reset(items().size());
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind != PLMItemKindParent && !m_selection->contains(row)) {
            selection.insert(row);
        }
    }
    apply(selection, Notify::Yes, Scroll::Yes);
}

void PLMPaneSelectionModel::applyPatternSelection(const QString &pattern, Kinds kinds, Mark mark)
{
    rememberCurrentSelection();
    // Starts from the current set, so rows that do not match keep their state and repeated
    // patterns add up.
    PLMPaneSelection selection = *m_selection;
    for (qsizetype row = 0; row < items().size(); ++row) {
        const PLMItem &item = *items().at(row);
        if (item.kind == PLMItemKindParent || (kinds == Kinds::FilesOnly && item.isDirectory())
            || !PLMNameMatchesPattern(item.name, pattern)) {
            continue;
        }
        if (mark == Mark::Select) {
            selection.insert(row);
        } else {
            selection.remove(row);
        }
    }
    apply(selection, Notify::Yes, Scroll::Yes);
}

void PLMPaneSelectionModel::selectItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, Kinds::All, Mark::Select);
}

void PLMPaneSelectionModel::selectFileItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, Kinds::FilesOnly, Mark::Select);
}

void PLMPaneSelectionModel::deselectItemsMatchingPattern(const QString &pattern)
{
    applyPatternSelection(pattern, Kinds::All, Mark::Deselect);
}

void PLMPaneSelectionModel::selectAllItems()
{
    rememberCurrentSelection();
    PLMPaneSelection selection;
    selection.reset(items().size());
    // Fills whole words at once, and the loop then takes the parent row out again. In an empty
    // listing the range is 0 to -1 and sets nothing.
    selection.insertRange(0, items().size() - 1);
    for (qsizetype row = 0; row < items().size(); ++row) {
        if (items().at(row)->kind == PLMItemKindParent) {
            selection.remove(row);
        }
    }
    apply(selection, Notify::Yes, Scroll::Yes);
}

void PLMPaneSelectionModel::deselectAllItems()
{
    rememberCurrentSelection();
    // An empty set also puts the primary row and the anchor at -1.
    applyRows({}, Notify::Yes, Scroll::Yes);
}

void PLMPaneSelectionModel::selectItemsWithSameExtensionAsSelection()
{
    if (const QString pattern = selectedItemExtensionPattern(); !pattern.isEmpty()) {
        selectItemsMatchingPattern(pattern);
    }
}

// The pattern comes from the primary item, which matches it too, so the primary row then moves to
// the last row still selected.
void PLMPaneSelectionModel::deselectItemsWithSameExtensionAsSelection()
{
    if (const QString pattern = selectedItemExtensionPattern(); !pattern.isEmpty()) {
        deselectItemsMatchingPattern(pattern);
    }
}
