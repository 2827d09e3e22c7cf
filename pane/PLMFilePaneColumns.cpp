// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's side of its columns: a settings reset.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsStore.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/listing/PLMPaneListing.h"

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
