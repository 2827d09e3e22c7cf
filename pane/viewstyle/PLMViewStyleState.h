// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The view style of a pane as one dictionary (version 2): what a saved view
// style, a detached tab or an imported style holds. Writing is the pane's
// (PLMPaneViewStyle::dictionary); reading an outside
// dictionary goes through PLMViewStyleFromDictionary, which clamps every
// value and ignores unknown columns, so nothing from a file can put the pane
// in a state the user could not reach. Pure; any thread.

inline constexpr qint64 kPLMViewStyleVersion = 2;

// Keys of the dictionary.
inline constexpr char PLMViewStyleVersionKey[] = "version";
inline constexpr char PLMViewStyleViewModeKey[] = "viewMode";
inline constexpr char PLMViewStyleFlattenKey[] = "flatten";
inline constexpr char PLMViewStyleShowHiddenKey[] = "showHidden";
inline constexpr char PLMViewStyleSortKeyKey[] = "sortKey";
inline constexpr char PLMViewStyleAscendingKey[] = "ascending";
inline constexpr char PLMViewStyleColumnOrderKey[] = "columnOrder";
inline constexpr char PLMViewStyleVisibleColumnsKey[] = "visibleColumns";
inline constexpr char PLMViewStyleColumnWidthsKey[] = "columnWidths";
inline constexpr char PLMViewStyleResourceBarKey[] = "resourceBar";
inline constexpr char PLMViewStyleTabsBarKey[] = "tabsBar";
inline constexpr char PLMViewStyleBreadcrumbsBarKey[] = "breadcrumbsBar";
inline constexpr char PLMViewStyleColumnHeadersKey[] = "columnHeaders";
inline constexpr char PLMViewStyleStatsBarKey[] = "statsBar";
inline constexpr char PLMViewStyleListRowHeightKey[] = "listRowHeight";
inline constexpr char PLMViewStyleIconScaleKey[] = "iconScale";
inline constexpr char PLMViewStyleGroupingKey[] = "grouping";

inline constexpr double kPLMListRowHeightDefault = 17;
inline constexpr double kPLMListRowHeightMinimum = 16;
inline constexpr double kPLMListRowHeightMaximum = 34;

// 18 (within 0.01) is the old default and reads as 17; then 16 to 34, NaN 16.
double PLMClampedListRowHeight(double value);
// The icon scale is clamped by PLMClampedIconScale (PLMGridItemSizing.h).

// The five bars of a pane.
struct PLMPaneBars {
    bool resourceBar = true;
    bool tabsBar = true;
    bool breadcrumbsBar = true;
    bool columnHeaders = true;
    bool statsBar = true;
};

// An outside dictionary read and clamped; what applying it changes.
struct PLMViewStyleValues {
    // Missing: the list; outside 0 to 3: left as it is (nullopt).
    std::optional<PLMViewMode> viewMode = PLMViewMode::List;
    bool flatten = false;
    bool showHidden = false;
    QString sortKey = QStringLiteral("name");
    bool ascending = true;
    // Known data columns only; nullopt when the entry is missing, empty or
    // holds no known column.
    std::optional<QStringList> columnOrder;
    std::optional<QStringList> visibleColumns;
    // Known data columns with a finite number, at most kPLMColumnWidthMaximum
    // (the column's minimum is applied by the layout).
    QHash<QString, int> columnWidths;
    // Only the bars the dictionary names.
    std::optional<bool> resourceBar;
    std::optional<bool> tabsBar;
    std::optional<bool> breadcrumbsBar;
    std::optional<bool> columnHeaders;
    std::optional<bool> statsBar;
    std::optional<double> listRowHeight; // clamped
    std::optional<double> iconScale;     // clamped
    QString grouping = QStringLiteral("none");
};

PLMViewStyleValues PLMViewStyleFromDictionary(const QVariantMap &dictionary);
