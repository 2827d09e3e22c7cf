// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/columns/PLMPaneColumns.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMPaneCellText.h"
#include "pane/location/PLMLocationIdentity.h"

#include <QMenu>

namespace {
// Holds one pane's column state and decides when a change is announced and when it is stored.
// Callers change order, visibility or widths here, the layout value applies its rules, and
// layoutChanged() lets the header mirror the result. The flattened listing and the process viewer
// each put a temporary column set over the user's own: keep() notes the current set before the
// switch, and restore() brings it back and empties the note. Titles are kept apart from the layout
// and follow the location through titlesChanged().
PLMSettingsStore &store()
{
    return PLMSettingsStore::sharedStore();
}
} // namespace

PLMPaneColumns::PLMPaneColumns(QObject *parent) : QObject(parent)
{
}

void PLMPaneColumns::applyWidthsFromDefaults()
{
    // Widths the user never set fit the list's font.
    m_layout.applyDefaultWidths(store().fileListFont());
    // Laid over the fitted defaults, so a column with no stored width keeps its default.
    m_layout.applyWidths(store().layoutValueForKey(QLatin1String(PLMFilePaneColumnWidthsKey)));
    Q_EMIT layoutChanged();
}

void PLMPaneColumns::applyDefaultWidths()
{
    m_layout.applyDefaultWidths(store().fileListFont());
    Q_EMIT layoutChanged();
}

void PLMPaneColumns::saveWidths()
{
    store().setLayoutValue(m_layout.widthsForSaving(), QLatin1String(PLMFilePaneColumnWidthsKey));
}

void PLMPaneColumns::applyWidths(const QHash<QString, int> &widths)
{
    for (auto it = widths.constBegin(); it != widths.constEnd(); ++it) {
        m_layout.setWidth(it.key(), it.value());
    }
    Q_EMIT layoutChanged();
}

void PLMPaneColumns::applyVisibilityFromDefaults()
{
    const QVariant stored = store().layoutValueForKey(QLatin1String(PLMVisibleFileColumnsKey));
    QStringList visible;
    // Either list type is accepted, and elements that are not strings are dropped. Anything else
    // leaves the list empty.
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList) {
        for (const QVariant &value : stored.toList()) {
            if (value.typeId() == QMetaType::QString) {
                visible.append(value.toString());
            }
        }
    }
    // A stored list of only numbers ends up empty here, just like a missing value, and gives the
    // default set.
    applyVisibleColumns(visible.isEmpty() ? PLMDefaultVisibleColumns() : visible);
}

void PLMPaneColumns::saveVisibleColumns()
{
    // Written in the order of the available identifiers, not in the table's order.
    store().setLayoutValue(m_layout.visibleColumnsForSaving(m_availableIdentifiers),
                           QLatin1String(PLMVisibleFileColumnsKey));
}

void PLMPaneColumns::applyVisibleColumns(const QStringList &identifiers)
{
    m_layout.applyVisibleColumns(identifiers);
    Q_EMIT layoutChanged();
}

void PLMPaneColumns::applyOrder(const QStringList &identifiers)
{
    m_layout.applyColumnOrder(identifiers);
    Q_EMIT layoutChanged();
}

void PLMPaneColumns::toggle(const QString &identifier)
{
    // Refused before the layout is touched, so nothing is emitted or saved.
    if (m_flattenColumnsShown && identifier == QLatin1String("fullPath")) {
        return;
    }
    if (m_layout.toggleColumn(identifier)) {
        Q_EMIT layoutChanged();
        saveVisibleColumns();
    }
}

void PLMPaneColumns::resetToDefaults()
{
    // With the note gone, a later restoreAfterFlatten() leaves the order alone and falls back on
    // the saved visible set.
    m_beforeFlatten = {};
    applyDefaultWidths();
    applyOrder(PLMPaneColumnLayout().currentColumnOrder());
    applyVisibilityFromDefaults();
}

void PLMPaneColumns::keep(SavedSet &saved) const
{
    // Only the first call counts: a second show without a restore between them would otherwise
    // record the temporary columns as the user's own.
    if (!saved.order) {
        saved.order = order();
    }
    if (!saved.visible) {
        saved.visible = visibleIdentifiers();
    }
}

void PLMPaneColumns::restore(SavedSet &saved)
{
    if (saved.order) {
        applyOrder(*saved.order);
    }
    if (saved.visible) {
        applyVisibleColumns(*saved.visible);
    } else {
        applyVisibilityFromDefaults();
    }
    // Emptied so that the next keep() records afresh.
    saved = {};
}

void PLMPaneColumns::showFlattenColumns()
{
    // Must come before the full path is shown, or the restored set would contain it.
    keep(m_beforeFlatten);
    m_flattenColumnsShown = true;
    m_layout.setColumnShown(QStringLiteral("fullPath"), true);
    // Puts "name" at table index 1 and "fullPath" at 2, right after the left spacer. This call
    // also emits the layoutChanged() that covers the line above.
    applyOrder({QStringLiteral("name"), QStringLiteral("fullPath")});
}

void PLMPaneColumns::restoreAfterFlatten()
{
    m_flattenColumnsShown = false;
    restore(m_beforeFlatten);
}

void PLMPaneColumns::showProcessViewerColumns()
{
    keep(m_beforeProcessViewer);
    // Goes to the layout directly, so the header hears of both changes once, from applyOrder().
    m_layout.applyVisibleColumns(PLMProcessViewerColumns());
    applyOrder(PLMProcessViewerColumns());
}

void PLMPaneColumns::restoreAfterProcessViewer()
{
    restore(m_beforeProcessViewer);
}

void PLMPaneColumns::locationDidChange(const QUrl &url)
{
    const PLMCellTextContext context{.processViewer = PLMURLIsProcessViewer(url),
                                     .applicationsResource = PLMURLIsApplications(url)};
    // Titles are switched before the signal, so a slot that calls title() reads the new ones.
    useProcessTitles(context.processViewer);
    Q_EMIT titlesChanged(context);
}

void PLMPaneColumns::useProcessTitles(bool process)
{
    // Runs for both values: false writes the ordinary titles back over the process ones.
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        // Columns without a process title keep theirs.
        if (definition.processTitle != nullptr) {
            m_titles.insert(QLatin1String(definition.identifier),
                            QString::fromUtf8(process ? definition.processTitle : definition.title));
        }
    }
}

QString PLMPaneColumns::title(const QString &identifier) const
{
    // The map holds only columns that have a process title, and is empty until useProcessTitles()
    // first runs. Others take the title of their definition, and an unknown identifier is shown as
    // it is.
    const auto it = m_titles.constFind(identifier);
    if (it != m_titles.constEnd()) {
        return it.value();
    }
    const PLMColumnDefinition *definition = PLMPaneColumnDefinitionFor(identifier);
    return definition != nullptr ? QString::fromUtf8(definition->title) : identifier;
}

QMenu *PLMPaneColumns::headerMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Columns"), parent);
    QAction *name = menu->addAction(title(QStringLiteral("name")));
    name->setCheckable(true);
    name->setChecked(true);
    // Ticked and disabled, because the layout never hides this column.
    name->setEnabled(false);
    for (const QString &identifier : std::as_const(m_availableIdentifiers)) {
        if (PLMPaneColumnIndex(identifier) < 0) {
            continue;
        }
        QAction *action = menu->addAction(title(identifier));
        action->setCheckable(true);
        action->setChecked(isVisible(identifier));
        action->setData(identifier);
        connect(action, &QAction::triggered, this, [this, identifier] { toggle(identifier); });
    }
    return menu;
}

void PLMPaneColumns::userResizedColumn(const QString &identifier, int width, bool finished)
{
    m_layout.setWidth(identifier, width);
    // One write per drag: at its end.
    if (finished) {
        saveWidths();
    }
}
