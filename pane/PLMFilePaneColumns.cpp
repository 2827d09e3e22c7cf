// SPDX-License-Identifier: GPL-3.0-or-later
// Columns: widths, visibility and order with what of them is saved, the
// flattened and process-viewer column sets, titles and the header menu.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"

#include <QMenu>

namespace {
PLMSettingsStore &store()
{
    return PLMSettingsStore::sharedStore();
}
} // namespace

void PLMFilePaneViewController::applyColumnWidthsFromDefaults()
{
    // Widths the user never set fit the list's font.
    m_listView.columns.applyDefaultWidths(store().fileListFont());
    m_listView.columns.applyWidths(store().layoutValueForKey(QLatin1String(PLMFilePaneColumnWidthsKey)));
    if (m_rootView) {
        m_rootView->applyColumnLayout();
    }
}

void PLMFilePaneViewController::applyDefaultColumnWidths()
{
    m_listView.columns.applyDefaultWidths(store().fileListFont());
    if (m_rootView) {
        m_rootView->applyColumnLayout();
    }
}

void PLMFilePaneViewController::saveColumnWidths()
{
    store().setLayoutValue(m_listView.columns.widthsForSaving(), QLatin1String(PLMFilePaneColumnWidthsKey));
}

void PLMFilePaneViewController::applySavedSortOrder()
{
    const QVariant key = store().layoutValueForKey(QLatin1String(PLMFilePaneSortKeyKey));
    const QVariant ascending = store().layoutValueForKey(QLatin1String(PLMFilePaneSortAscendingKey));
    const QString text = key.typeId() == QMetaType::QString ? key.toString() : QString();
    m_listView.sortKey = text.isEmpty() ? QStringLiteral("name") : text;
    m_listView.sortAscending = ascending.isValid() ? ascending.toBool() : true;
    updateColumnHeaderTitles();
}

void PLMFilePaneViewController::applyColumnVisibilityFromDefaults()
{
    const QVariant stored = store().layoutValueForKey(QLatin1String(PLMVisibleFileColumnsKey));
    QStringList visible;
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList) {
        for (const QVariant &value : stored.toList()) {
            if (value.typeId() == QMetaType::QString) {
                visible.append(value.toString());
            }
        }
    }
    applyVisibleColumns(visible.isEmpty() ? PLMDefaultVisibleColumns() : visible);
}

void PLMFilePaneViewController::saveVisibleColumns()
{
    const QStringList visible = m_listView.columns.visibleColumnsForSaving(m_flatten.availableColumnIdentifiers);
    store().setLayoutValue(visible, QLatin1String(PLMVisibleFileColumnsKey));
}

void PLMFilePaneViewController::applyVisibleColumns(const QStringList &identifiers)
{
    m_listView.columns.applyVisibleColumns(identifiers);
    if (m_rootView) {
        m_rootView->applyColumnLayout();
    }
}

void PLMFilePaneViewController::applyColumnOrder(const QStringList &identifiers)
{
    m_listView.columns.applyColumnOrder(identifiers);
    if (m_rootView) {
        m_rootView->applyColumnLayout();
    }
}

void PLMFilePaneViewController::applyFlattenColumns()
{
    if (!m_flatten.savedColumnOrderBeforeFlatten) {
        m_flatten.savedColumnOrderBeforeFlatten = currentColumnOrder();
    }
    if (!m_flatten.savedVisibleColumnsBeforeFlatten) {
        m_flatten.savedVisibleColumnsBeforeFlatten = visibleColumnIdentifiers();
    }
    m_listView.columns.setColumnShown(QStringLiteral("fullPath"), true);
    applyColumnOrder({QStringLiteral("name"), QStringLiteral("fullPath")});
}

void PLMFilePaneViewController::restoreColumnsAfterFlattenIfNeeded()
{
    if (m_flatten.savedColumnOrderBeforeFlatten) {
        applyColumnOrder(*m_flatten.savedColumnOrderBeforeFlatten);
    }
    if (m_flatten.savedVisibleColumnsBeforeFlatten) {
        applyVisibleColumns(*m_flatten.savedVisibleColumnsBeforeFlatten);
    } else {
        applyColumnVisibilityFromDefaults();
    }
    m_flatten.savedColumnOrderBeforeFlatten.reset();
    m_flatten.savedVisibleColumnsBeforeFlatten.reset();
}

void PLMFilePaneViewController::applyProcessViewerColumns()
{
    if (!m_flatten.savedColumnOrderBeforeProcessViewer) {
        m_flatten.savedColumnOrderBeforeProcessViewer = currentColumnOrder();
    }
    if (!m_flatten.savedVisibleColumnsBeforeProcessViewer) {
        m_flatten.savedVisibleColumnsBeforeProcessViewer = visibleColumnIdentifiers();
    }
    m_listView.columns.applyVisibleColumns(PLMProcessViewerColumns());
    applyColumnOrder(PLMProcessViewerColumns());
}

void PLMFilePaneViewController::restoreColumnsAfterProcessViewerIfNeeded()
{
    if (m_flatten.savedColumnOrderBeforeProcessViewer) {
        applyColumnOrder(*m_flatten.savedColumnOrderBeforeProcessViewer);
    }
    if (m_flatten.savedVisibleColumnsBeforeProcessViewer) {
        applyVisibleColumns(*m_flatten.savedVisibleColumnsBeforeProcessViewer);
    } else {
        applyColumnVisibilityFromDefaults();
    }
    m_flatten.savedColumnOrderBeforeProcessViewer.reset();
    m_flatten.savedVisibleColumnsBeforeProcessViewer.reset();
}

void PLMFilePaneViewController::toggleColumnWithIdentifier(const QString &identifier)
{
    if (identifier == QLatin1String("fullPath") && m_location.flattenHierarchy) {
        return;
    }
    if (m_listView.columns.toggleColumn(identifier)) {
        if (m_rootView) {
            m_rootView->applyColumnLayout();
        }
        saveVisibleColumns();
    }
}

QString PLMFilePaneViewController::columnTitle(const QString &identifier) const
{
    const auto it = m_flatten.baseColumnTitles.constFind(identifier);
    if (it != m_flatten.baseColumnTitles.constEnd()) {
        return it.value();
    }
    const PLMColumnDefinition *definition = PLMPaneColumnDefinitionFor(identifier);
    return definition != nullptr ? QString::fromUtf8(definition->title) : identifier;
}

void PLMFilePaneViewController::updateColumnTitles()
{
    const bool process = isProcessViewer();
    m_model->setCellTextContext({.processViewer = process, .applicationsResource = isApplicationsResource()});
    for (const PLMColumnDefinition &definition : PLMPaneColumnDefinitions()) {
        const QString identifier = QLatin1String(definition.identifier);
        if (PLMPaneColumnIsSpacer(identifier)) {
            continue;
        }
        const bool hasProcessTitle = definition.processTitle != nullptr;
        if (!hasProcessTitle) {
            continue; // these keep their titles
        }
        m_flatten.baseColumnTitles.insert(identifier,
                                          QString::fromUtf8(process ? definition.processTitle : definition.title));
    }
    updateColumnHeaderTitles();
    if (m_rootView) {
        m_rootView->updateCellPresentation();
    }
}

void PLMFilePaneViewController::updateColumnHeaderTitles()
{
    if (m_rootView) {
        m_rootView->updateHeader();
    }
}

QMenu *PLMFilePaneViewController::columnHeaderContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(QStringLiteral("Columns"), parent);
    QAction *name = menu->addAction(columnTitle(QStringLiteral("name")));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    for (const QString &identifier : std::as_const(m_flatten.availableColumnIdentifiers)) {
        if (PLMPaneColumnIndex(identifier) < 0) {
            continue;
        }
        QAction *action = menu->addAction(columnTitle(identifier));
        action->setCheckable(true);
        action->setChecked(isColumnVisible(identifier));
        action->setData(identifier);
        connect(action, &QAction::triggered, this, [this, identifier] { toggleColumnWithIdentifier(identifier); });
    }
    return menu;
}

void PLMFilePaneViewController::columnMovedByUser(int from, int to)
{
    m_listView.columns.moveColumn(from, to);
}

void PLMFilePaneViewController::columnResizedByUser(const QString &identifier, int width, bool finished)
{
    m_listView.columns.setWidth(identifier, width);
    // One write per drag: at its end.
    if (finished) {
        saveColumnWidths();
    }
}

void PLMFilePaneViewController::reloadSettingsDefaults()
{
    m_location.showHidden = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowHiddenFiles));
    m_flatten.savedColumnOrderBeforeFlatten.reset();
    m_flatten.savedVisibleColumnsBeforeFlatten.reset();
    applyDefaultColumnWidths();
    applyColumnOrder(PLMPaneColumnLayout().currentColumnOrder());
    applyColumnVisibilityFromDefaults();
    if (m_location.flattenHierarchy) {
        applyFlattenColumns();
    }
    applySavedSortOrder();
    settingsChanged();
    reload();
}
