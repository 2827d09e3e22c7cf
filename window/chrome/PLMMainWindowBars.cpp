// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/chrome/PLMMainWindowBars.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QWidget>

namespace {

using Bar = PLMMainWindowBars::Bar;
using Panel = PLMMainWindowSplits::Panel;

// applySavedBarVisibility walks this list, so a bar left out would not get its saved or default
// visibility there.
constexpr Bar kAllBars[]
    = {Bar::AI,    Bar::Status,  Bar::Buttons,     Bar::Resource,    Bar::Tabs, Bar::Breadcrumbs, Bar::ColumnHeaders,
       Bar::Stats, Bar::Sidebar, Bar::SidePreview, Bar::CollectShelf};

// The bars that each pane draws through its view style. setVisible and isVisible dereference the
// result in their default branch, so a new bar without an entry here needs a case of its own in
// both.
std::optional<PLMPaneBar> paneBar(Bar bar)
{
    switch (bar) {
    case Bar::Resource:
        return PLMPaneBar::Resource;
    case Bar::Breadcrumbs:
        return PLMPaneBar::Breadcrumbs;
    case Bar::ColumnHeaders:
        return PLMPaneBar::ColumnHeaders;
    case Bar::Stats:
        return PLMPaneBar::Stats;
    default:
        return std::nullopt;
    }
}

// A value marks a side panel, which the splits show and hide. setVisible and isVisible ask this
// first, so their switches do not deal with panels.
std::optional<Panel> panel(Bar bar)
{
    switch (bar) {
    case Bar::Sidebar:
        return Panel::Sidebar;
    case Bar::SidePreview:
        return Panel::SidePreview;
    case Bar::CollectShelf:
        return Panel::CollectShelf;
    default:
        return std::nullopt;
    }
}

} // namespace

// The status row is kept separately and tested before use. The splits, the rows and both panes are
// used without a test, so they must be set and outlive this object.
PLMMainWindowBars::PLMMainWindowBars(const Parts &parts, QObject *parent)
    : QObject(parent), m_parts(parts), m_statusRow(parts.statusRow)
{
}

// The settings key under which a bar's visibility is kept. setVisible writes to it and both
// applySaved methods read from it, so the two sides cannot drift apart.
const char *PLMMainWindowBars::keyForBar(Bar bar)
{
    switch (bar) {
    case Bar::AI:
        return PLMVisibilityAIBarKey;
    case Bar::Status:
        return PLMVisibilityStatusBarKey;
    case Bar::Buttons:
        return PLMVisibilityButtonsBarKey;
    case Bar::Resource:
        return PLMVisibilityResourceBarKey;
    case Bar::Tabs:
        return PLMVisibilityTabsBarKey;
    case Bar::Breadcrumbs:
        return PLMVisibilityBreadcrumbsBarKey;
    case Bar::ColumnHeaders:
        return PLMVisibilityColumnHeadersKey;
    case Bar::Stats:
        return PLMVisibilityStatsBarKey;
    case Bar::Sidebar:
        return PLMSettingShowSidebar;
    case Bar::SidePreview:
        return PLMSettingShowSidePreview;
    case Bar::CollectShelf:
        return PLMSettingShowCollectShelf;
    }
    return "";
}

// The command bar and the three side panels start hidden; the other seven bars start visible.
bool PLMMainWindowBars::defaultVisibility(Bar bar)
{
    return bar != Bar::AI && !panel(bar);
}

// No value means the command does not toggle a bar, so a caller can use this as the test as well
// as the lookup.
std::optional<PLMMainWindowBars::Bar> PLMMainWindowBars::barForCommand(PLMCommand command)
{
    switch (command) {
    case PLMCommand::ToggleAIBar:
        return Bar::AI;
    case PLMCommand::ToggleStatusBar:
        return Bar::Status;
    case PLMCommand::ToggleButtonsBar:
        return Bar::Buttons;
    case PLMCommand::ToggleResourceBar:
        return Bar::Resource;
    case PLMCommand::ToggleTabsBar:
        return Bar::Tabs;
    case PLMCommand::ToggleBreadcrumbsBar:
        return Bar::Breadcrumbs;
    case PLMCommand::ToggleColumnHeaders:
        return Bar::ColumnHeaders;
    case PLMCommand::ToggleStatsBar:
        return Bar::Stats;
    case PLMCommand::ToggleSidebar:
        return Bar::Sidebar;
    case PLMCommand::ToggleSidePreview:
        return Bar::SidePreview;
    case PLMCommand::ToggleCollectShelf:
        return Bar::CollectShelf;
    default:
        return std::nullopt;
    }
}

// Asks first whether anything is stored, so that a bar the user never touched follows
// defaultVisible and a stored false still hides a bar that is visible by default.
bool PLMMainWindowBars::savedVisibilityForKey(const QString &key, bool defaultVisible)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    return settings.hasStoredValue(key) ? settings.boolForKey(key) : defaultVisible;
}

// Panels and bars part here. For a panel the splits receive the persist flag and the signal goes
// out on each call, even when nothing changed. For the other bars this method saves the choice
// itself and sends no signal.
void PLMMainWindowBars::setVisible(Bar bar, bool visible, bool persist)
{
    if (const std::optional<Panel> place = panel(bar)) {
        m_parts.splits->setPanelVisible(*place, visible, persist);
        Q_EMIT panelVisibilityChanged();
        return;
    }
    switch (bar) {
    case Bar::AI:
        // Kept as a flag because isVisible answers from it rather than from the widget.
        m_aiBarVisible = visible;
        m_parts.rows->setCommandBarVisible(visible);
        break;
    case Bar::Status:
        if (m_statusRow) {
            m_statusRow->setVisible(visible);
        }
        break;
    case Bar::Buttons:
        if (QWidget *row = m_parts.rows->functionRow()) {
            row->setVisible(visible);
        }
        break;
    case Bar::Tabs:
        // Tabs and the pane bars are always set on both panes together, which lets isVisible ask
        // the left pane alone.
        for (PLMPane *pane : {m_parts.leftPane, m_parts.rightPane}) {
            pane->tabs().setTabsBarVisible(visible);
        }
        break;
    default:
        for (PLMPane *pane : {m_parts.leftPane, m_parts.rightPane}) {
            // Only Resource, Breadcrumbs, ColumnHeaders and Stats arrive here, and paneBar has a
            // value for each of them.
            pane->viewStyle().setBarVisible(*paneBar(bar), visible);
        }
        break;
    }
    if (persist) {
        PLMSettingsStore::sharedStore().setLayoutValue(visible, QLatin1String(keyForBar(bar)));
    }
}

bool PLMMainWindowBars::isVisible(Bar bar) const
{
    if (const std::optional<Panel> place = panel(bar)) {
        return m_parts.splits->isPanelVisible(*place);
    }
    switch (bar) {
    case Bar::AI:
        // The switch, not the row: the row may be hidden with the window.
        return m_aiBarVisible;
    case Bar::Status:
        // isHidden() reports only the row's own switch. QWidget's isVisible() would also be false
        // while the window is not yet shown, and a visible bar would be taken for a hidden one.
        return m_statusRow && !m_statusRow->isHidden();
    case Bar::Buttons: {
        const QWidget *row = m_parts.rows->functionRow();
        return row && !row->isHidden();
    }
    case Bar::Tabs:
        return m_parts.leftPane->tabs().isTabsBarVisible();
    default:
        return m_parts.leftPane->viewStyle().isBarVisible(*paneBar(bar));
    }
}

// Puts all bars and panels into their saved state, or their default one. Nothing is persisted, so
// a default is not turned into a stored choice. The three panels each send panelVisibilityChanged
// on the way.
void PLMMainWindowBars::applySavedBarVisibility()
{
    for (Bar bar : kAllBars) {
        setVisible(bar, savedVisibilityForKey(QLatin1String(keyForBar(bar)), defaultVisibility(bar)), false);
    }
}

// Brings the panels in line with the settings. Unlike applySavedBarVisibility it reads the setting
// directly, without defaultVisibility.
void PLMMainWindowBars::applySavedPanelVisibility()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    for (Bar bar : {Bar::Sidebar, Bar::SidePreview, Bar::CollectShelf}) {
        const bool visible = settings.boolForKey(QLatin1String(keyForBar(bar)));
        // Only a panel whose state differs is touched, so a call that changes nothing sends no
        // panelVisibilityChanged.
        if (visible != isVisible(bar)) {
            setVisible(bar, visible, false);
        }
    }
}
