// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/viewstyle/PLMViewStyleState.h"

#include "pane/PLMGridItemSizing.h"
#include "pane/columns/PLMPaneColumnLayout.h"
#include "platform/PLMUserDefaults.h"

#include <cmath>

namespace {

// Reads a view style dictionary from outside into typed values, entry by entry, so one bad entry
// does not spoil the others. Small helpers check the type of an entry and filter column
// identifiers, and PLMViewStyleFromDictionary() combines them with the defaults of
// PLMViewStyleValues. An unusable entry ends either as a default or as nullopt, which tells the
// code applying the style to leave that setting alone. No state is shared between calls.
bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

std::optional<bool> boolEntry(const QVariantMap &dictionary, const char *key)
{
    const auto found = dictionary.constFind(QLatin1String(key));
    if (found == dictionary.constEnd()) {
        return std::nullopt;
    }
    // QVariant's conversion decides here: the strings "false" and "0" give false, as does the
    // number 0.
    return found->toBool();
}

bool isKnownDataColumn(const QString &identifier)
{
    return PLMPaneColumnDefinitionFor(identifier) != nullptr && !PLMPaneColumnIsSpacer(identifier);
}

std::optional<QStringList> columnList(const QVariantMap &dictionary, const char *key)
{
    const QVariant value = dictionary.value(QLatin1String(key));
    // Both list types are accepted, since a list built in memory can be a QStringList while parsed
    // data usually arrives as a QVariantList.
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return std::nullopt;
    }
    QStringList identifiers;
    for (const QVariant &entry : value.toList()) {
        const QString identifier = isText(entry) ? entry.toString() : QString();
        // A repeated column keeps its first position: for known columns a and b, the list b, a, b
        // gives b, a.
        if (isKnownDataColumn(identifier) && !identifiers.contains(identifier)) {
            identifiers.append(identifier);
        }
    }
    // A list with no usable column counts as missing, so applying it cannot leave the pane without
    // columns.
    if (identifiers.isEmpty()) {
        return std::nullopt;
    }
    return identifiers;
}

QHash<QString, int> columnWidths(const QVariantMap &dictionary)
{
    QHash<QString, int> widths;
    const QVariant value = dictionary.value(QLatin1String(PLMViewStyleColumnWidthsKey));
    if (value.typeId() != QMetaType::QVariantMap) {
        return widths;
    }
    const QVariantMap map = value.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const std::optional<int> width = PLMPaneColumnStoredWidth(it.value());
        // An unknown column or unreadable width drops just this entry, and the rest are kept.
        if (isKnownDataColumn(it.key()) && width) {
            widths.insert(it.key(), *width);
        }
    }
    return widths;
}

} // namespace

double PLMClampedListRowHeight(double value)
{
    // NaN needs its own case because it fails every comparison, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value)) {
        return kPLMListRowHeightMinimum;
    }
    // 17.995 is close enough to 18 to become 17, while 18.5 stays 18.5; beyond the range, 50
    // becomes 34.
    if (std::abs(value - 18.0) <= 0.01) {
        value = kPLMListRowHeightDefault;
    }
    return std::clamp(value, kPLMListRowHeightMinimum, kPLMListRowHeightMaximum);
}

PLMViewStyleValues PLMViewStyleFromDictionary(const QVariantMap &dictionary)
{
    PLMViewStyleValues style;
    if (const auto mode = dictionary.constFind(QLatin1String(PLMViewStyleViewModeKey)); mode != dictionary.constEnd()) {
        // A missing key keeps the list mode, but a present entry that is no number becomes -1 and
        // so ends as nullopt.
        const double value = PLMStoredNumber(*mode).value_or(-1);
        // The range is checked before the cast, because converting a double too large for the
        // integer type is undefined. 2.7 is cut to 2, while 3.5 is out of range and gives nullopt.
        style.viewMode = value >= 0 && value <= 3 ? PLMViewModeFromNumber(static_cast<qint64>(value)) : std::nullopt;
    }
    // Missing flags here fall back to fixed values, so applying a style resets them; the bars
    // further down stay nullopt and are left as they are.
    style.flatten = boolEntry(dictionary, PLMViewStyleFlattenKey).value_or(false);
    style.showHidden = boolEntry(dictionary, PLMViewStyleShowHiddenKey).value_or(false);
    const QVariant sortKey = dictionary.value(QLatin1String(PLMViewStyleSortKeyKey));
    // An unknown or non-text sort key leaves the default "name" in place.
    if (isText(sortKey) && isKnownDataColumn(sortKey.toString())) {
        style.sortKey = sortKey.toString();
    }
    style.ascending = boolEntry(dictionary, PLMViewStyleAscendingKey).value_or(true);
    style.columnOrder = columnList(dictionary, PLMViewStyleColumnOrderKey);
    style.visibleColumns = columnList(dictionary, PLMViewStyleVisibleColumnsKey);
    style.columnWidths = columnWidths(dictionary);
    style.resourceBar = boolEntry(dictionary, PLMViewStyleResourceBarKey);
    style.tabsBar = boolEntry(dictionary, PLMViewStyleTabsBarKey);
    style.breadcrumbsBar = boolEntry(dictionary, PLMViewStyleBreadcrumbsBarKey);
    style.columnHeaders = boolEntry(dictionary, PLMViewStyleColumnHeadersKey);
    style.statsBar = boolEntry(dictionary, PLMViewStyleStatsBarKey);
    // A missing or non-numeric height stays nullopt instead of being clamped to a minimum the
    // dictionary never asked for.
    if (const auto height = PLMStoredNumber(dictionary.value(QLatin1String(PLMViewStyleListRowHeightKey)))) {
        style.listRowHeight = PLMClampedListRowHeight(*height);
    }
    if (const auto scale = PLMStoredNumber(dictionary.value(QLatin1String(PLMViewStyleIconScaleKey)))) {
        style.iconScale = PLMClampedIconScale(*scale);
    }
    const QVariant grouping = dictionary.value(QLatin1String(PLMViewStyleGroupingKey));
    // Any type other than text leaves the default "none".
    if (isText(grouping)) {
        style.grouping = grouping.toString();
    }
    return style;
}
