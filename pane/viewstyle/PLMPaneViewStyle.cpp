// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/viewstyle/PLMPaneViewStyle.h"

#include "pane/PLMFilePaneRootView.h"
#include "pane/chrome/PLMPaneChromeRows.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/widgets/PLMHeaderView.h"
#include "pane/widgets/PLMTableView.h"

#include <QHeaderView>

namespace {
// Writes a pane's view style as a dictionary and applies such a dictionary back to the pane.
// m_state holds the bar switches, the icon scale and an optional row height; columns live in
// PLMPaneColumns, and the listing's settings are read and changed through the sources. apply()
// first turns its input into checked values, then changes listing, columns, remaining listing
// settings and bars in a fixed order, and finally saves the columns and reports completion. Bar
// and row height setters store first and then update the widgets if they exist.
template<typename Bars>
auto &barOf(Bars &bars, PLMPaneBar bar)
{
    // Bars is deduced as const when isBarVisible() calls this, so the one switch returns a
    // read-only reference there and a writable one for setBarVisible().
    switch (bar) {
    case PLMPaneBar::Resource:
        return bars.resourceBar;
    case PLMPaneBar::Breadcrumbs:
        return bars.breadcrumbsBar;
    case PLMPaneBar::ColumnHeaders:
        return bars.columnHeaders;
    case PLMPaneBar::Stats:
        break;
    }
    return bars.statsBar;
}
} // namespace

PLMPaneViewStyle::PLMPaneViewStyle(PLMPaneColumns &columns, Sources sources)
    : m_columns(columns), m_sources(std::move(sources))
{
}

QVariantMap PLMPaneViewStyle::dictionary() const
{
    QVariantMap widths;
    const PLMPaneColumnLayout &columns = m_columns.layout();
    for (const QString &identifier : columns.tableOrder()) {
        // Spacers get no width entry; the reader would drop them again anyway.
        if (!PLMPaneColumnIsSpacer(identifier)) {
            widths.insert(identifier, columns.width(identifier));
        }
    }
    // Taken once, so the listing entries below come from one snapshot. The tab bar is among them,
    // while the other four bars come from m_state.
    const PLMViewStyleValues pane = m_sources.paneStyle();
    const PLMPaneBars &bars = m_state.bars;
    // Unset optionals are written as definite values: the list for the mode, true for the tab bar.
    // The row height is the effective one, so a list at its own height of 20 writes 20, and
    // applying that dictionary fixes 20 as a style height.
    return {
        {QLatin1String(PLMViewStyleVersionKey), kPLMViewStyleVersion},
        {QLatin1String(PLMViewStyleViewModeKey), qint64(pane.viewMode.value_or(PLMViewMode::List))},
        {QLatin1String(PLMViewStyleFlattenKey), pane.flatten},
        {QLatin1String(PLMViewStyleShowHiddenKey), pane.showHidden},
        {QLatin1String(PLMViewStyleSortKeyKey), pane.sortKey.isEmpty() ? QStringLiteral("name") : pane.sortKey},
        {QLatin1String(PLMViewStyleAscendingKey), pane.ascending},
        {QLatin1String(PLMViewStyleColumnOrderKey), m_columns.order()},
        {QLatin1String(PLMViewStyleVisibleColumnsKey), m_columns.visibleIdentifiers()},
        {QLatin1String(PLMViewStyleColumnWidthsKey), widths},
        {QLatin1String(PLMViewStyleResourceBarKey), bars.resourceBar},
        {QLatin1String(PLMViewStyleTabsBarKey), pane.tabsBar.value_or(true)},
        {QLatin1String(PLMViewStyleBreadcrumbsBarKey), bars.breadcrumbsBar},
        {QLatin1String(PLMViewStyleColumnHeadersKey), bars.columnHeaders},
        {QLatin1String(PLMViewStyleStatsBarKey), bars.statsBar},
        {QLatin1String(PLMViewStyleListRowHeightKey), listRowHeight()},
        {QLatin1String(PLMViewStyleIconScaleKey), m_state.iconScale},
        {QLatin1String(PLMViewStyleGroupingKey), pane.grouping},
    };
}

void PLMPaneViewStyle::apply(const QVariant &state)
{
    if (state.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const PLMViewStyleValues style = PLMViewStyleFromDictionary(state.toMap());
    // In this order: later steps see what earlier ones changed.
    m_sources.applyBeforeColumns(style);

    if (style.columnOrder) {
        m_columns.applyOrder(*style.columnOrder);
    }
    if (style.visibleColumns) {
        m_columns.applyVisibleColumns(*style.visibleColumns);
    }
    // Unlike order and visibility, widths have no "missing" state: a dictionary without them
    // passes an empty hash.
    m_columns.applyWidths(style.columnWidths);

    // Checked against the listing shown now, before the reload below.
    m_sources.applyAfterColumns(style);

    for (const auto &[bar, visible] :
         {std::pair{PLMPaneBar::Resource, style.resourceBar}, std::pair{PLMPaneBar::Breadcrumbs, style.breadcrumbsBar},
          std::pair{PLMPaneBar::ColumnHeaders, style.columnHeaders}, std::pair{PLMPaneBar::Stats, style.statsBar}}) {
        // A bar the dictionary does not name keeps its present state. The tab bar is absent from
        // this loop because it belongs to applyAfterColumns.
        if (visible) {
            setBarVisible(bar, *visible);
        }
    }
    if (style.listRowHeight) {
        setListRowHeight(*style.listRowHeight);
    }
    if (style.iconScale) {
        // Only stored here; didApply at the end is what follows up with a redraw.
        m_state.iconScale = *style.iconScale;
    }

    // The applied columns become what new panes start with.
    m_columns.saveWidths();
    m_columns.saveVisibleColumns();
    // Comes last, so the redraw and new listing see the whole style.
    m_sources.didApply();
}

bool PLMPaneViewStyle::isBarVisible(PLMPaneBar bar) const
{
    return barOf(m_state.bars, bar);
}

void PLMPaneViewStyle::setBarVisible(PLMPaneBar bar, bool visible)
{
    barOf(m_state.bars, bar) = visible;
    applyBarVisibility();
}

double PLMPaneViewStyle::listRowHeight() const
{
    // A height set by a style wins even before the widgets exist; otherwise the table's current
    // default is reported, then the constant.
    if (m_state.listRowHeight) {
        return *m_state.listRowHeight;
    }
    if (PLMFilePaneRootView *root = m_sources.rootView()) {
        return root->tableView()->verticalHeader()->defaultSectionSize();
    }
    return kPLMListRowHeightDefault;
}

void PLMPaneViewStyle::setListRowHeight(double height)
{
    // The stored value is already clamped: 40 becomes 34, 10 becomes 16 and 18 becomes 17.
    // Clamping a value that apply() has clamped before changes nothing.
    m_state.listRowHeight = PLMClampedListRowHeight(height);
    applyBarVisibility();
}

void PLMPaneViewStyle::applyBarVisibility()
{
    PLMFilePaneRootView *root = m_sources.rootView();
    // With no widgets yet the state is kept, and a call made once they exist applies all of it.
    if (root == nullptr) {
        return;
    }
    const PLMPaneBars &bars = m_state.bars;
    root->rows().resourceBar()->setVisible(bars.resourceBar);
    root->rows().pathRow()->setVisible(bars.breadcrumbsBar);
    root->rows().statsRow()->setVisible(bars.statsBar);
    // The same header view comes back, with its menu and handlers.
    root->headerView()->setVisible(bars.columnHeaders);
    if (m_state.listRowHeight) {
        // The header takes whole pixels, so 20.5 is set as 21 while listRowHeight() still returns
        // 20.5. Without a style height the table keeps its own.
        root->tableView()->verticalHeader()->setDefaultSectionSize(qRound(*m_state.listRowHeight));
    }
}
