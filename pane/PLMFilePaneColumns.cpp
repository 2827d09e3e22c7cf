// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's side of its columns: titles by location, and a settings reset.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"

void PLMFilePaneViewController::updateColumnTitles()
{
    const bool process = isProcessViewer();
    m_model->setCellTextContext({.processViewer = process, .applicationsResource = isApplicationsResource()});
    m_columns->useProcessTitles(process);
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

void PLMFilePaneViewController::reloadSettingsDefaults()
{
    m_showHidden = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowHiddenFiles));
    m_columns->resetToDefaults();
    if (m_listing->flattenHierarchy()) {
        m_columns->showFlattenColumns();
    }
    m_listing->applySavedSortOrder();
    settingsChanged();
    reload();
}
