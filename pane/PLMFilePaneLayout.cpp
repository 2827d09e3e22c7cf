// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's widget tree, built once, and the wiring of its widgets to the
// pane's operations. Handlers hold the pane through a QPointer: after the
// pane is gone they do nothing. The file views report through signals
// connected with the pane as context and ask the pane as their host.
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMFilePaneViewController.h"

#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/chrome/PLMPaneChromeRows.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/favorites/PLMFavorites.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/thumbnails/PLMPaneThumbnails.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMDownwardPopUpButton.h"
#include "pane/widgets/PLMFileCellDelegate.h"
#include "pane/widgets/PLMFileViewHost.h"
#include "pane/widgets/PLMHeaderView.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "pane/widgets/PLMInstantFilterRow.h"
#include "pane/widgets/PLMTabStrip.h"
#include "pane/widgets/PLMTableView.h"
#include "platform/PLMDispatch.h"

#include "core/PLMSettingsStore.h"
#include "pane/columns/PLMPaneColumns.h"

#include <QDrag>
#include <QMimeData>
#include <QToolButton>

namespace {

// What the list and the grids ask of the pane while they handle an event.
// The pane owns it and deletes their widgets first.
class PLMPaneFileViewHost final : public PLMFileViewHost
{
public:
    explicit PLMPaneFileViewHost(PLMFilePaneViewController &pane) : m_pane(pane) { }

    // The views get the address of the pane's own set, not a copy, so they read the current rows
    // whenever they ask.
    const PLMPaneSelection *selection() const override { return &m_pane.selection().set(); }
    bool isActive() const override { return m_pane.viewModes().isActive(); }
    bool isInPlaceRenaming() const override { return m_pane.rename().isActive(); }
    bool finishInPlaceRenameByClickingRow(qsizetype row) override
    {
        return m_pane.rename().finishFromMouseClickSelectingRow(row);
    }
    bool handleEscape() override { return m_pane.keyboard().handleFileListEscapeKey(); }
    QMenu *contextMenu(QWidget *parent) override { return m_pane.contextMenu().menu(parent); }
    // One entry for both halves of a drop. With perform false the pane is only asked whether it
    // would accept, and nothing is changed; with perform true the drop is carried out and the
    // result says whether it was taken.
    bool offerDrop(const QMimeData &data, qsizetype row, bool fromThisProgram, bool fromOwnList,
                   Qt::DropActions offered, Qt::KeyboardModifiers modifiers, bool perform) override
    {
        const PLMDragOrigin origin = fromThisProgram ? PLMDragOrigin::ThisProgram : PLMDragOrigin::OtherProgram;
        // A drag from our own lists is started with the actions meant for other programs, so the
        // offered value is too narrow here. It is replaced by the set for drags within the
        // program; a foreign drag keeps what its source offered.
        const Qt::DropActions actions
            = fromThisProgram ? PLMPaneDragSourceActions(PLMDragTarget::ThisProgram) : offered;
        const PLMListDrop drop{row, origin, fromOwnList, actions, modifiers};
        if (!perform) {
            return m_pane.dragDrop()->dropDecision(data, drop).accepted();
        }
        return m_pane.dragDrop()->acceptDrop(data, drop);
    }
    QImage thumbnail(const PLMItem &item) const override { return m_pane.thumbnails().cachedThumbnail(item); }

private:
    PLMFilePaneViewController &m_pane;
};

} // namespace

// Builds the tree on the first call and returns the same root on later ones. The order matters:
// the root and its providers come first, then the host that the table and the grids point to, then
// the signals, the header handlers and the rows. The saved columns, sort and bar visibility are
// applied only when the widgets that show them exist, and the settings observer is registered
// last.
QWidget *PLMFilePaneViewController::view()
{
    if (m_rootView) {
        return m_rootView;
    }
    auto *root = new PLMFilePaneRootView(m_model.get(), &m_columns->layout());
    root->selectionProvider = [this] { return &m_selection->set(); };
    m_rootView = root;
    m_view = root;
    // The window may destroy the widgets before the pane.
    connect(root, &QObject::destroyed, this, [this] {
        // The pane's other methods test m_view for null before they set a status text or open a
        // menu, so it has to be cleared as soon as the widgets go. Without widgets there is also
        // nothing left for a settings notice to update.
        m_view = nullptr;
        m_settingsObserver.remove();
    });

    // Qt drops a connection whose context object is destroyed, so the slots connected with the
    // pane as context may capture this. The providers and handlers stored in the widgets are plain
    // callables that Qt knows nothing about; they have to test this pointer at each call.
    QPointer<PLMFilePaneViewController> pane(this);
    // Without a pane the answers are name and ascending, so a header that outlives the pane still
    // gets a valid sort to draw.
    root->sortKeyProvider = [pane] { return pane ? pane->listing().currentSortKey() : QStringLiteral("name"); };
    root->sortAscendingProvider = [pane] { return !pane || pane->listing().currentSortAscending(); };
    connect(m_listing.get(), &PLMPaneListing::sortOrderChanged, root, &PLMFilePaneRootView::updateHeader);
    connect(m_columns.get(), &PLMPaneColumns::titlesChanged, root, &PLMFilePaneRootView::updateHeader);
    connect(m_columns.get(), &PLMPaneColumns::titlesChanged, root, &PLMFilePaneRootView::updateCellPresentation);
    m_model->setColumnTitleProvider(
        [pane](const QString &identifier) { return pane ? pane->columns().title(identifier) : QString(); });

    PLMFileCellDelegate *cells = root->cellDelegate();
    cells->isActiveProvider = [pane] { return pane && pane->viewModes().isActive(); };
    cells->isRowSelected = [pane](int row) { return pane && pane->selection().set().contains(row); };
    // A row gets a separator when its grouping key differs from that of the row before it. With
    // the keys A, A, B only row 2 has one. Row 0 has no predecessor and is refused by the bounds
    // test, which also protects both at() calls.
    cells->drawsGroupSeparator = [pane](int row) {
        if (!pane || row <= 0 || row >= pane->items().size()
            || pane->listing().groupingMode() == QLatin1String("none")) {
            return false;
        }
        return pane->listing().groupingKeyForItem(*pane->items().at(row - 1))
            != pane->listing().groupingKeyForItem(*pane->items().at(row));
    };
    // The intensity is 0.0, no highlight, for a row outside the listing. The time comes from the
    // same triggers object that works out the intensity, so both use one clock.
    cells->createdItemFeedbackIntensity = [pane](int row) {
        if (!pane || row < 0 || row >= pane->items().size()) {
            return 0.0;
        }
        const PLMPaneReloadTriggers &triggers = pane->reloadTriggers();
        return triggers.createdItemFeedbackIntensityForURL(pane->items().at(row)->url,
                                                           triggers.createdItemFeedbackNow());
    };
    // An alpha of 1.0 is the undimmed state, used when there is no pane to ask.
    cells->cutDimmingAlpha = [pane](int row) { return pane ? pane->status().cutDimmingAlphaForRow(row) : 1.0; };
    // Null means that no row is being renamed. Otherwise the pointer is borrowed from the item the
    // rename holds, so it must not be kept beyond the rename.
    cells->inPlaceRenameItem = [pane]() -> const PLMItem * {
        if (!pane || !pane->rename().isActive()) {
            return nullptr;
        }
        return pane->rename().item().get();
    };

    // Made before the table and the grids are set up, because all three are given this one object
    // as a raw pointer.
    m_fileViewHost = std::make_unique<PLMPaneFileViewHost>(*this);
    PLMTableView *table = root->tableView();
    table->setHost(m_fileViewHost.get());
    connect(table, &PLMTableView::pressed, m_viewModes.get(), &PLMPaneViewModes::activateForMouseDown);
    // The widget reports the rows the user asked for and the pane's selection model takes them.
    // The table then reads the selection back through its host, so list and grids cannot drift
    // apart.
    connect(table, &PLMTableView::selectionChangeRequested, this,
            [this](const QList<qsizetype> &rows) { m_selection->userDidChangeSelection(rows); });
    connect(table, &PLMTableView::rowDoubleClicked, m_reveal.get(), &PLMPaneReveal::openItemAtRow);
    connect(table, &PLMTableView::renameRequested, m_rename.get(), &PLMPaneRename::beginForRow);
    const auto selectBoundary
        = [this](PLMSelectionEdge edge, PLMSelectionExtent extent) { m_keyboard->selectBoundaryItem(edge, extent); };
    // Connected for the two grids only; the table has no connection to it here. The boundary
    // handler above is shared by the table and the grids.
    const auto selectPageEdge = [this](PLMPageDirection direction, PLMSelectionExtent extent) {
        m_keyboard->scrollPageAndSelectVisibleEdge(direction, extent);
    };
    connect(table, &PLMTableView::boundarySelectionRequested, this, selectBoundary);
    // Returns a handler without arguments that keeps its own copy of the command. The clipboard
    // signals of the table and the grids thus run the same code as the context menu.
    auto runCommand
        = [this](PLMCommand command) { return [this, command] { m_contextMenu->performCommand(command); }; };
    table->setAcceptDrops(true);
    // In a Qt scroll area the viewport is the widget under the pointer, so it must accept drops as
    // well as the table around it.
    table->viewport()->setAcceptDrops(true);
    connect(table, &PLMTableView::dragRequested, this, [this, table] {
        // Null data means that the selected rows offer nothing to drag, and no drag is started.
        std::unique_ptr<QMimeData> data = dragDrop()->dragMimeDataForRows(m_selection->selectedRows());
        if (!data) {
            return;
        }
        // Other programs are offered a copy only; our own lists copy or move
        // by the modifiers, through the pane.
        auto *drag = new QDrag(table);
        // QDrag takes ownership of the data, hence release(). Qt deletes the QDrag itself once the
        // drag is over, so it is not deleted here.
        drag->setMimeData(data.release());
        drag->exec(PLMPaneDragSourceActions(PLMDragTarget::OtherProgram), Qt::CopyAction);
    });
    connect(table, &PLMTableView::copyRequested, this, runCommand(PLMCommand::CopyToClipboard));
    connect(table, &PLMTableView::cutRequested, this, runCommand(PLMCommand::CutToClipboard));
    connect(table, &PLMTableView::pasteRequested, this, runCommand(PLMCommand::PasteFromClipboard));

    PLMHeaderView *header = root->headerView();
    header->menuProvider = [pane](QWidget *parent) { return pane ? pane->columns().headerMenu(parent) : nullptr; };
    header->sortClickHandler = [pane](int logicalIndex) {
        // An index without a column gives an empty identifier. Such a click, or one on a spacer,
        // leaves the sort order alone.
        const QString key = PLMPaneColumnIdentifierAt(logicalIndex);
        if (!pane || key.isEmpty() || PLMPaneColumnIsSpacer(key)) {
            return;
        }
        // A click on the sorting column flips its direction.
        const bool ascending = key == pane->listing().currentSortKey() ? !pane->listing().currentSortAscending() : true;
        // A column that was not the sorting one starts ascending, whatever the old direction was.
        // With name descending, a click on name gives name ascending, and a click on any other
        // sortable column also gives ascending.
        pane->listing().headerSortDidChange(key, ascending);
    };
    // The layout is asked before anything is recorded. False tells the header that the move was
    // refused, and the stored order is then unchanged.
    header->moveHandler = [pane](int from, int to) {
        if (!pane || !pane->columns().layout().shouldReorderColumn(from, to)) {
            return false;
        }
        pane->columns().userMovedColumn(from, to);
        return true;
    };
    header->resizeHandler = [pane, header](int logicalIndex, int width, bool finished) {
        const QString identifier = PLMPaneColumnIdentifierAt(logicalIndex);
        if (!pane || identifier.isEmpty() || PLMPaneColumnIsSpacer(identifier)) {
            return;
        }
        pane->columns().userResizedColumn(identifier, width, finished);
        // The layout may keep another width than the one dragged to, so it is read back. If the
        // user drags to 20 and the layout holds 40, the section is set to 40 and header and layout
        // agree again.
        const int allowed = pane->columns().layout().width(identifier);
        if (allowed != width) {
            // resizeSection() makes Qt report a resize once more. The flag marks that one as
            // coming from the layout, not from the user.
            header->setApplyingLayout(true);
            header->resizeSection(logicalIndex, allowed);
            header->setApplyingLayout(false);
        }
    };

    root->setResourceBarWidgets(m_volumes->popup(), m_volumes->infoLabel());
    // Rows of the tabs, breadcrumbs and the instant filter.
    root->rows().setTabRowContent(m_tabs->strip());
    root->rows().setBreadcrumbContent(m_breadcrumbs->bar());
    // The same row goes to two places: the chrome rows show it and the instant filter works with
    // it.
    auto *filterRow = new PLMInstantFilterRow;
    root->rows().setFilterRowContent(filterRow);
    m_instantFilter->setRow(filterRow);

    // The grids share the model and the pane's selection.
    auto *iconGrid = new PLMIconCollectionView(PLMIconCollectionView::Kind::Icons);
    auto *columnGrid = new PLMIconCollectionView(PLMIconCollectionView::Kind::Columns);
    // Both grids get the same model, host and handlers, so a change of view mode needs no copying
    // of rows or selection.
    for (PLMIconCollectionView *grid : {iconGrid, columnGrid}) {
        grid->setModel(m_model.get());
        grid->setHost(m_fileViewHost.get());
        connect(grid, &PLMIconCollectionView::selectionChangeRequested, this,
                [this](const QList<qsizetype> &rows) { m_selection->userDidChangeSelection(rows); });
        connect(grid, &PLMIconCollectionView::rowDoubleClicked, m_reveal.get(), &PLMPaneReveal::openItemAtRow);
        connect(grid, &PLMIconCollectionView::boundarySelectionRequested, this, selectBoundary);
        connect(grid, &PLMIconCollectionView::pageSelectionRequested, this, selectPageEdge);
        connect(grid, &PLMIconCollectionView::copyRequested, this, runCommand(PLMCommand::CopyToClipboard));
        connect(grid, &PLMIconCollectionView::cutRequested, this, runCommand(PLMCommand::CutToClipboard));
        connect(grid, &PLMIconCollectionView::pasteRequested, this, runCommand(PLMCommand::PasteFromClipboard));
    }
    root->setGrids(iconGrid, columnGrid);
    // Only the icon grid is followed for thumbnails; the column grid is not passed on.
    m_thumbnails->followGrid(iconGrid, m_model.get());

    m_favorites->attachButton(root->rows().favoritesButton());
    connect(root->rows().historyButton(), &QToolButton::clicked, this, [pane] {
        if (pane) {
            pane->showHistoryMenu();
        }
    });

    // Start-up: columns and sort from the saved layout, colours, and the
    // settings observer for the life of the widgets.
    m_columns->applyWidthsFromDefaults();
    m_columns->applyVisibilityFromDefaults();
    m_listing->applySavedSortOrder();
    m_columns->locationDidChange(currentURL());
    // This sets the value it already has. The pane may have become active or inactive before the
    // widgets existed, and the call lets them take up that state.
    m_viewModes->setActive(m_viewModes->isActive());
    m_viewStyle->applyBarVisibility();
    // The notice may be posted on any thread: the widgets hear it on theirs.
    m_settingsObserver
        = PLMNotificationCenter::defaultCenter().addObserver(QLatin1String(PLMSettingsDidChangeNotification), nullptr,
                                                             PLMDispatch::mainQueue(), [pane](const PLMNotification &) {
                                                                 // A notice already waiting in the main queue can
                                                                 // still run after the pane is gone, so the pointer
                                                                 // is tested when it arrives.
                                                                 if (pane) {
                                                                     pane->settingsChanged();
                                                                 }
                                                             });
    return root;
}
