// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's view style as one dictionary, and its five bars.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMViewStyleState.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/widgets/PLMHeaderView.h"
#include "pane/widgets/PLMTableView.h"

#include <QHeaderView>

// Turns the pane's look into one dictionary and applies such a dictionary back, and holds the
// setters behind its bars and row height. Reading gathers values from the columns, the listing and
// the pane's own style state. Applying parses the dictionary into a PLMViewStyle, sets the mode,
// columns, order and bars step by step, and reloads once at the end. The bar and row height
// setters here store their value first and then call applyBarVisibility(), which copies the stored
// state to the widgets if they exist.
QVariantMap PLMFilePaneViewController::viewStyleStateDictionary() const
{
    QVariantMap widths;
    const PLMPaneColumnLayout &columns = m_columns->layout();
    for (const QString &identifier : columns.tableOrder()) {
        // Spacers take part in the table order but get no width entry.
        if (!PLMPaneColumnIsSpacer(identifier)) {
            widths.insert(identifier, columns.width(identifier));
        }
    }
    // An empty key is written as "name" below, so the dictionary always names a sort column.
    const QString sortKey = m_listing->currentSortKey();
    return {
        {QLatin1String(PLMViewStyleVersionKey), kPLMViewStyleVersion},
        {QLatin1String(PLMViewStyleViewModeKey), qint64(viewMode())},
        {QLatin1String(PLMViewStyleFlattenKey), m_listing->flattenHierarchy()},
        {QLatin1String(PLMViewStyleShowHiddenKey), showHidden()},
        {QLatin1String(PLMViewStyleSortKeyKey), sortKey.isEmpty() ? QStringLiteral("name") : sortKey},
        {QLatin1String(PLMViewStyleAscendingKey), m_listing->currentSortAscending()},
        {QLatin1String(PLMViewStyleColumnOrderKey), m_columns->order()},
        {QLatin1String(PLMViewStyleVisibleColumnsKey), m_columns->visibleIdentifiers()},
        {QLatin1String(PLMViewStyleColumnWidthsKey), widths},
        {QLatin1String(PLMViewStyleResourceBarKey), isResourceBarVisible()},
        {QLatin1String(PLMViewStyleTabsBarKey), isTabsBarVisible()},
        {QLatin1String(PLMViewStyleBreadcrumbsBarKey), isBreadcrumbsBarVisible()},
        {QLatin1String(PLMViewStyleColumnHeadersKey), areColumnHeadersVisible()},
        {QLatin1String(PLMViewStyleStatsBarKey), isStatsBarVisible()},
        {QLatin1String(PLMViewStyleListRowHeightKey), listRowHeight()},
        {QLatin1String(PLMViewStyleIconScaleKey), m_viewStyle.viewStyleIconScale},
        {QLatin1String(PLMViewStyleGroupingKey), m_listing->groupingMode()},
    };
}

// Anything but a variant map is ignored and leaves the pane as it is. Fields held as optionals
// change only what the style carries; hidden items, flattening, column widths, grouping and sort
// order are applied every time.
void PLMFilePaneViewController::applyViewStyleState(const QVariant &state)
{
    if (state.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const PLMViewStyle style = PLMViewStyleFromDictionary(state.toMap());
    // In this order: later steps see what earlier ones changed.
    if (style.viewMode) {
        setViewMode(*style.viewMode);
    }
    // Set directly on the location; the reload() at the end lists the folder with the new value.
    m_location.showHidden = style.showHidden;
    m_listing->setFlattenHierarchy(style.flatten);

    if (style.columnOrder) {
        m_columns->applyOrder(*style.columnOrder);
    }
    if (style.visibleColumns) {
        m_columns->applyVisibleColumns(*style.visibleColumns);
    }
    m_columns->applyWidths(style.columnWidths);

    // Checked against the listing shown now, before the reload below.
    m_listing->setGroupingMode(style.grouping);
    m_listing->sortByKey(style.sortKey, style.ascending);

    if (style.resourceBar) {
        setResourceBarVisible(*style.resourceBar);
    }
    if (style.tabsBar) {
        setTabsBarVisible(*style.tabsBar);
    }
    if (style.breadcrumbsBar) {
        setBreadcrumbsBarVisible(*style.breadcrumbsBar);
    }
    if (style.columnHeaders) {
        setColumnHeadersVisible(*style.columnHeaders);
    }
    if (style.statsBar) {
        setStatsBarVisible(*style.statsBar);
    }
    if (style.listRowHeight) {
        setListRowHeight(*style.listRowHeight);
    }
    // Only stored here; the content reload further down comes after it, as it does after the bars
    // and the row height.
    if (style.iconScale) {
        m_viewStyle.viewStyleIconScale = *style.iconScale;
    }

    // The applied columns become what new panes start with.
    m_columns->saveWidths();
    m_columns->saveVisibleColumns();
    reloadVisibleContentView();
    // Last, so that the new listing runs with the hidden, flatten, grouping and sort settings made
    // above.
    reload();
}

void PLMFilePaneViewController::setResourceBarVisible(bool visible)
{
    m_viewStyle.bars.resourceBar = visible;
    applyBarVisibility();
}

void PLMFilePaneViewController::setBreadcrumbsBarVisible(bool visible)
{
    m_viewStyle.bars.breadcrumbsBar = visible;
    applyBarVisibility();
}

void PLMFilePaneViewController::setColumnHeadersVisible(bool visible)
{
    m_viewStyle.bars.columnHeaders = visible;
    applyBarVisibility();
}

void PLMFilePaneViewController::setStatsBarVisible(bool visible)
{
    m_viewStyle.bars.statsBar = visible;
    applyBarVisibility();
}

// Read from the tabs' state, not from the bars in m_viewStyle, which is why applyBarVisibility()
// leaves the tabs bar alone.
bool PLMFilePaneViewController::isTabsBarVisible() const
{
    return m_tabs.tabsBarVisible;
}

// Answers with the pane's own height if one was set, else the table's present row height, else the
// default while there is no widget tree. The dictionary above therefore carries a height even for
// a pane that never set one.
double PLMFilePaneViewController::listRowHeight() const
{
    if (m_viewStyle.listRowHeight) {
        return *m_viewStyle.listRowHeight;
    }
    if (m_rootView) {
        return m_rootView->tableView()->verticalHeader()->defaultSectionSize();
    }
    return kPLMListRowHeightDefault;
}

void PLMFilePaneViewController::setListRowHeight(double height)
{
    // Clamped before it is stored, so listRowHeight() and the table both work from the limited
    // value.
    m_viewStyle.listRowHeight = PLMClampedListRowHeight(height);
    applyBarVisibility();
}

void PLMFilePaneViewController::applyBarVisibility()
{
    // Without a widget tree the stored flags simply wait; a later call, once the tree exists,
    // applies them.
    if (!m_rootView) {
        return;
    }
    const PLMPaneBars &bars = m_viewStyle.bars;
    m_rootView->resourceBar()->setVisible(bars.resourceBar);
    m_rootView->pathRow()->setVisible(bars.breadcrumbsBar);
    m_rootView->statsRow()->setVisible(bars.statsBar);
    // The same header view comes back, with its menu and handlers.
    m_rootView->headerView()->setVisible(bars.columnHeaders);
    // With no height of its own the pane leaves the table's row height alone. The table takes
    // whole pixels while the stored value keeps its fraction: a stored 22.4 gives rows of 22, and
    // listRowHeight() still answers 22.4.
    if (m_viewStyle.listRowHeight) {
        m_rootView->tableView()->verticalHeader()->setDefaultSectionSize(qRound(*m_viewStyle.listRowHeight));
    }
}
