// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/columns/PLMPaneColumnLayout.h"

#include "pane/PLMPaneCellText.h"
#include "platform/PLMUserDefaults.h"

#include <QFontMetrics>

#include <algorithm>

// Keeps a pane's column arrangement: which columns exist, their order, which are hidden and how
// wide each is. A fixed table supplies the columns, and the model indices, the starting order and
// the default and minimum widths derive from it. A layout object starts from the defaults; stored
// order, visibility and widths can then be applied over them, with unknown identifiers ignored,
// and other methods return the values for saving. Throughout, a spacer holds each end of the
// order, the right one is hidden, and the name column cannot be hidden.
const QList<PLMColumnDefinition> &PLMPaneColumnDefinitions()
{
    static const QList<PLMColumnDefinition> definitions{
        {PLMLeftSpacerColumn, "", nullptr, 8, 8},
        {"name", "name", "process", 260, 160},
        {"extension", "extension", nullptr, 90, 70},
        {"size", "size", "pid", 86, 76},
        {"modified", "modified", "memory", 145, 120},
        {"created", "created", nullptr, 145, 120},
        {"added", "added", nullptr, 145, 120},
        {"opened", "opened", nullptr, 145, 120},
        {"permissions", "permissions", nullptr, 105, 85},
        {"kind", "kind", "user", 130, 90},
        {"tags", "tags", "tags", 150, 90},
        {"fullPath", "full path", "full path", 260, 160},
        {"description", "description", "description", 180, 120},
        {"cpu", "CPU", "CPU", 76, 64},
        {"diskRead", "disk read", "disk read", 105, 90},
        {"diskWritten", "disk write", "disk write", 105, 90},
        {PLMRightSpacerColumn, "", nullptr, 0, 0},
    };
    return definitions;
}

const PLMColumnDefinition *PLMPaneColumnDefinitionFor(const QString &identifier)
{
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        if (identifier == QLatin1String(definition.identifier)) {
            return &definition;
        }
    }
    return nullptr;
}

namespace {
// Model column → identifier.
const QStringList &modelColumns()
{
    // Built once, in table order with the spacers moved behind: "name" is 0, "diskWritten" 14, the
    // left spacer 15 and the right one 16. These indices do not follow the user's order in
    // m_order, so the two kinds of position must not be mixed.
    static const QStringList columns = [] {
        QStringList result;
        for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
            if (!PLMPaneColumnIsSpacer(QLatin1String(definition.identifier))) {
                result.append(QLatin1String(definition.identifier));
            }
        }
        result.append(QLatin1String(PLMLeftSpacerColumn));
        result.append(QLatin1String(PLMRightSpacerColumn));
        return result;
    }();
    return columns;
}
} // namespace

int PLMPaneColumnIndex(const QString &identifier)
{
    // An unknown identifier gives -1.
    return int(modelColumns().indexOf(identifier));
}

QString PLMPaneColumnIdentifierAt(int column)
{
    return column >= 0 && column < modelColumns().size() ? modelColumns().at(column) : QString();
}

bool PLMPaneColumnIsSpacer(const QString &identifier)
{
    return identifier == QLatin1String(PLMLeftSpacerColumn) || identifier == QLatin1String(PLMRightSpacerColumn);
}

const QStringList &PLMDefaultVisibleColumns()
{
    static const QStringList columns{QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("modified"),
                                     QStringLiteral("kind")};
    return columns;
}

const QStringList &PLMProcessViewerColumns()
{
    static const QStringList columns{
        QStringLiteral("name"),     QStringLiteral("size"),        QStringLiteral("cpu"), QStringLiteral("modified"),
        QStringLiteral("diskRead"), QStringLiteral("diskWritten"), QStringLiteral("kind")};
    return columns;
}

int PLMPaneColumnFittedWidth(const QString &identifier, const QFont &font)
{
    static const QStringList dateColumns{QStringLiteral("modified"), QStringLiteral("created"), QStringLiteral("added"),
                                         QStringLiteral("opened")};
    QStringList samples;
    if (dateColumns.contains(identifier)) {
        // Two-digit days and hours, every month name, both halves of the day.
        for (int month = 1; month <= 12; ++month) {
            // Day 28 exists in each month, so twelve months and two times give 24 valid samples.
            for (const QTime time : {QTime(10, 58, 58), QTime(22, 58, 58)}) {
                samples.append(PLMShortDateTimeString(QDateTime(QDate(2026, month, 28), time)));
            }
        }
    } else if (identifier == QLatin1String("kind")) {
        samples = {QStringLiteral("Folder"), QStringLiteral("Plain Text Document")};
    } else {
        // Zero means no text to fit; applyDefaultWidths then keeps the table's width.
        return 0;
    }
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString &sample : samples) {
        widest = std::max(widest, metrics.horizontalAdvance(sample));
    }
    // One pixel more: advances are rounded, and eliding starts at one short.
    return widest + 2 * kPLMCellTextMargin + 1;
}

PLMPaneColumnLayout::PLMPaneColumnLayout()
{
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        m_order.append(QLatin1String(definition.identifier));
    }
    applyDefaultWidths();
    // m_order must be filled by now: applyVisibleColumns walks it to decide what to hide.
    applyVisibleColumns(PLMDefaultVisibleColumns());
}

QStringList PLMPaneColumnLayout::currentColumnOrder() const
{
    // Hidden columns are listed too, so handing the result to applyColumnOrder restores the whole
    // order.
    QStringList result;
    for (const QString &identifier : m_order) {
        if (!PLMPaneColumnIsSpacer(identifier)) {
            result.append(identifier);
        }
    }
    return result;
}

QStringList PLMPaneColumnLayout::visibleColumnIdentifiers() const
{
    QStringList result;
    for (const QString &identifier : m_order) {
        if (!PLMPaneColumnIsSpacer(identifier) && !m_hidden.contains(identifier)) {
            result.append(identifier);
        }
    }
    return result;
}

void PLMPaneColumnLayout::applyColumnOrder(const QStringList &identifiers)
{
    // k is the target place, starting at 1 because the left spacer holds 0. From the starting
    // order, "size", "name" moves size from 3 to 1, which pushes name to 2, where it already
    // belongs. When the listed names are known and distinct, the columns not listed slide behind
    // them in their old relative order.
    for (qsizetype k = 1; k <= identifiers.size(); ++k) {
        const qsizetype current = m_order.indexOf(identifiers.at(k - 1));
        // The right spacer keeps the last place.
        if (k >= m_order.size() - 1) {
            break;
        }
        // A skipped entry still uses up its place: the next one goes to k + 1, and whatever column
        // stands at k is passed over.
        if (current < 0 || PLMPaneColumnIsSpacer(identifiers.at(k - 1)) || current == k) {
            continue;
        }
        m_order.move(current, k);
    }
}

// Rebuilds the hidden set by walking the known columns, so unknown identifiers have no effect and
// the order of the list does not matter.
void PLMPaneColumnLayout::applyVisibleColumns(const QStringList &identifiers)
{
    m_hidden.clear();
    for (const QString &identifier : m_order) {
        if (identifier == QLatin1String(PLMRightSpacerColumn)) {
            m_hidden.insert(identifier);
        } else if (identifier != QLatin1String(PLMLeftSpacerColumn) && identifier != QLatin1String("name")
                   && !identifiers.contains(identifier)) {
            m_hidden.insert(identifier);
        }
    }
}

bool PLMPaneColumnLayout::isColumnVisible(const QString &identifier) const
{
    if (identifier == QLatin1String("name")) {
        return true;
    }
    return m_order.contains(identifier) && !m_hidden.contains(identifier);
}

bool PLMPaneColumnLayout::toggleColumn(const QString &identifier)
{
    if (identifier == QLatin1String("name") || PLMPaneColumnIsSpacer(identifier) || !m_order.contains(identifier)) {
        return false;
    }
    // Being hidden now is exactly the value of `shown` that flips the state.
    setColumnShown(identifier, m_hidden.contains(identifier));
    return true;
}

void PLMPaneColumnLayout::setColumnShown(const QString &identifier, bool shown)
{
    if (identifier == QLatin1String("name") || PLMPaneColumnIsSpacer(identifier) || !m_order.contains(identifier)) {
        return;
    }
    if (shown) {
        m_hidden.remove(identifier);
    } else {
        m_hidden.insert(identifier);
    }
}

int PLMPaneColumnLayout::width(const QString &identifier) const
{
    return m_widths.value(identifier, 0);
}

void PLMPaneColumnLayout::setWidth(const QString &identifier, int width)
{
    const PLMColumnDefinition *definition = PLMPaneColumnDefinitionFor(identifier);
    if (definition == nullptr || PLMPaneColumnIsSpacer(identifier)) {
        return;
    }
    // Only the lower bound is applied here: 10 for "size" is stored as 76. The upper bound for
    // saved values comes from PLMPaneColumnStoredWidth.
    m_widths.insert(identifier, std::max(width, definition->minWidth));
}

std::optional<int> PLMPaneColumnStoredWidth(const QVariant &stored)
{
    const std::optional<double> width = PLMStoredNumber(stored);
    if (!width) {
        return std::nullopt;
    }
    // Clamped while still a double, since converting one outside int's range is undefined. A
    // negative value becomes 0 here and is raised to the column's minimum by setWidth.
    return static_cast<int>(std::clamp(*width, 0.0, double(kPLMColumnWidthMaximum)));
}

void PLMPaneColumnLayout::applyWidths(const QVariant &stored)
{
    // Anything but a map leaves the widths as they are; columns the map does not name keep theirs
    // too.
    if (stored.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap widths = stored.toMap();
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it) {
        if (const std::optional<int> width = PLMPaneColumnStoredWidth(it.value())) {
            setWidth(it.key(), *width);
        }
    }
}

void PLMPaneColumnLayout::applyDefaultWidths()
{
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        // Inserted directly because setWidth refuses spacers, which take their widths from the
        // table as well.
        m_widths.insert(QLatin1String(definition.identifier), definition.width);
    }
}

void PLMPaneColumnLayout::applyDefaultWidths(const QFont &font)
{
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        const QString identifier = QLatin1String(definition.identifier);
        // The font can only widen a column beyond its table width. Widths set earlier are
        // overwritten.
        m_widths.insert(identifier, std::max(definition.width, PLMPaneColumnFittedWidth(identifier, font)));
    }
}

QVariantMap PLMPaneColumnLayout::widthsForSaving() const
{
    QVariantMap result;
    // Hidden columns are saved as well, so one shown again later has its width.
    for (const QString &identifier : m_order) {
        if (!PLMPaneColumnIsSpacer(identifier)) {
            result.insert(identifier, m_widths.value(identifier));
        }
    }
    return result;
}

QStringList PLMPaneColumnLayout::visibleColumnsForSaving(const QStringList &available) const
{
    // The result follows the order of `available`, not m_order; name leads even when `available`
    // lacks it.
    QStringList result{QStringLiteral("name")};
    for (const QString &identifier : available) {
        if (m_order.contains(identifier) && !m_hidden.contains(identifier)) {
            result.append(identifier);
        }
    }
    return result;
}

bool PLMPaneColumnLayout::shouldReorderColumn(int from, int to) const
{
    // Both arguments are positions in m_order, hidden columns included. With 17 entries the
    // allowed targets are 1 to 15, which keeps the spacers at both ends.
    const int last = int(m_order.size()) - 1;
    if (from < 0 || from > last || PLMPaneColumnIsSpacer(m_order.at(from))) {
        return false;
    }
    return to >= 1 && to < last;
}

void PLMPaneColumnLayout::moveColumn(int from, int to)
{
    // Checked here as well, so a refused move leaves the order unchanged.
    if (shouldReorderColumn(from, to)) {
        m_order.move(from, to);
    }
}
