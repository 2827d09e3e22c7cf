// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PLMFilePaneView;
class PLMPaneSelection;
class PLMSelectionCounts;
class PLMSelectionRowFacts;

// The selected rows of one pane, the only truth every view draws from, with
// the readers and the selection commands. Every change a command or the
// pane makes goes through apply(); the user's own changes in a view come in
// through userDidChangeSelection(). After each change the views have been
// told (PLMFilePaneView::selectionDidChange) and changed() follows; the pane
// updates its status line and tells its delegate from there.
//
// Rows index the pane's items; a listing that replaces them calls
// resetRows() and then restores the selection by URL. Readers walk rows in
// ascending order and leave the parent entry out unless said otherwise.
// Main thread.
class PLMPaneSelectionModel final : public QObject
{
    Q_OBJECT

public:
    // Whether a change counts as one the window hears of (and a listing
    // that ran meanwhile leaves alone).
    enum class Notify { No, Yes };
    // Whether the first selected row is brought into view, or centred.
    enum class Scroll { No, Yes, Centred };

    // What the selection reads of the pane.
    struct Source {
        const PLMItemList *items = nullptr; // the rows shown
        std::function<qsizetype(const QUrl &)> rowForURL;
        std::function<QUrl()> currentURL;
        std::function<bool()> isApplicationsResource;
        std::function<PLMFilePaneView *()> view; // null: nothing draws
        // What each row shown answers for the counts; null: no counts.
        std::function<std::shared_ptr<const PLMSelectionRowFacts>()> facts;
    };

    explicit PLMPaneSelectionModel(Source source, QObject *parent = nullptr);
    ~PLMPaneSelectionModel() override;

    // While one lives, the changes the views report back (a redraw after a
    // reset re-reports the rows) are taken in without a word to anyone.
    // Nests; end() or the destructor puts the previous state back.
    class Quiet
    {
    public:
        explicit Quiet(PLMPaneSelectionModel &model);
        Quiet(const Quiet &) = delete;
        Quiet &operator=(const Quiet &) = delete;
        ~Quiet() { end(); }
        void end();

    private:
        PLMPaneSelectionModel *m_model;
        bool m_previous;
    };
    [[nodiscard]] Quiet quiet() { return Quiet(*this); }

    // Readers.
    const PLMPaneSelection &set() const { return *m_selection; }
    // How many selected rows have each fact, kept as the set changes, and
    // the rows' facts they were counted with; null when the rows have none
    // (the set is then read row by row).
    const PLMSelectionCounts *counts() const;
    const PLMSelectionRowFacts *countedFacts() const;
    QList<qsizetype> selectedRows() const;
    PLMItemList selectedItems() const;
    QList<QUrl> selectedURLs() const;
    QList<QUrl> selectedURLsIncludingParent() const;
    // The row the views show as current (the last one added), -1 for none.
    qsizetype primarySelectionIndex() const;
    // The item at the primary row, the parent entry included; null for none.
    PLMItemRef selectedItem() const;
    // The primary item's URL, else the pane's location.
    QUrl displayedSelectionURL() const;
    bool selectedItemsAreRegularFiles() const;
    // Every listed file (no folders) in listing order.
    QList<QUrl> orderedFileURLs() const;
    // The parent entry when listed, else the first row; -1 when empty.
    qsizetype defaultSelectionRow() const;
    // "*.<extension>" of the selected item, or empty.
    QString selectedItemExtensionPattern() const;
    // Counts the changes that count (Notify::Yes and the user's): a listing
    // that started before a change leaves the user's rows alone.
    quint64 generation() const { return m_generation; }
    // The single selected row of the last change, kept while more are
    // selected; -1 after an empty one.
    qsizetype anchorRow() const { return m_anchorRow; }

    // The funnel of every change made here or by the pane.
    void apply(const PLMPaneSelection &selection, Notify notify, Scroll scroll);
    void applyRows(const QList<qsizetype> &rows, Notify notify, Scroll scroll);
    // A key moved the selection: the rows before it can be restored, and it
    // counts as the user's change even when the rows stay.
    void applyFromKeys(const QList<qsizetype> &rows, Scroll scroll);
    // The rows changed under the set: empty, sized for `rowCount` rows. The
    // primary row stays as the fallback of the restore that follows.
    void resetRows(qsizetype rowCount);
    // The listed ones of `urls`; when none is listed any more the primary
    // row stays, else the default row. Not a change the window hears of.
    void restoreForURLs(const QList<QUrl> &urls, Scroll scroll);
    void selectDefaultRow();
    // Selects the first item that is not the parent entry when nothing is
    // selected (a pane taking the focus).
    void selectFirstDisplayItemIfNeeded();
    void centerItemAtIndexIfNeeded(qsizetype row);

    // A change the user made in a view. `currentRow`: the row the view made
    // current (the one clicked), -1 for the last selected row.
    void userDidChangeSelection(const QList<qsizetype> &rows, qsizetype currentRow = -1);

    // Commands. Each remembers the rows before it for restorePrevious().
    void rememberCurrentSelection();
    void restorePreviousSelection();
    // Escape: the previous rows, when any is still listed, and the focus;
    // false when there was nothing to restore.
    bool restorePreviousSelectionFromEscape();
    void toggleCurrentSelection();
    void invertSelection();
    void selectItemsMatchingPattern(const QString &pattern);
    void selectFileItemsMatchingPattern(const QString &pattern);
    void deselectItemsMatchingPattern(const QString &pattern);
    void selectAllItems();
    void deselectAllItems();
    void selectItemsWithSameExtensionAsSelection();
    void deselectItemsWithSameExtensionAsSelection();

Q_SIGNALS:
    // The set changed (or was applied again) and the views were told.
    // `notify`: whether the window is to hear of it.
    void changed(PLMPaneSelectionModel::Notify notify);
    // The user changed the selection in a view: the pane becomes active.
    // Comes before changed().
    void userDidSelect();
    // Escape restored the previous rows: the pane takes the focus.
    void focusRequested();

private:
    // After every change of the set: the counts follow the rows added and
    // removed since `before` (null: counted afresh).
    void updateCounts(const std::vector<std::uint64_t> *before);

    enum class Kinds { All, FilesOnly };
    enum class Mark { Select, Deselect };
    void applyPatternSelection(const QString &pattern, Kinds kinds, Mark mark);
    QList<qsizetype> validIndexesFromIndexes(const QList<qsizetype> &rows) const;
    const PLMItemList &items() const { return *m_source.items; }
    PLMFilePaneView *view() const { return m_source.view ? m_source.view() : nullptr; }

    Source m_source;
    std::unique_ptr<PLMPaneSelection> m_selection;
    std::unique_ptr<PLMSelectionCounts> m_counts;
    std::shared_ptr<const PLMSelectionRowFacts> m_countedWith;
    QList<qsizetype> m_previousRows;
    // The set after the last change (a copy of its words, not a list of
    // rows, which at 100,000 rows costs every change).
    std::unique_ptr<PLMPaneSelection> m_lastObserved;
    quint64 m_generation = 0;
    qsizetype m_anchorRow = -1;
    // The row last added to the selection (the views' current row), -1 none.
    qsizetype m_primaryRow = -1;
    bool m_quiet = false;
    bool m_restoringFromEscape = false;
};
