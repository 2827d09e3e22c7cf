// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "pane/tabs/PLMPaneTabState.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QMenu;
class QWidget;

// The context menu of one tab as data, built anew from the tab model on
// every right click (PLMBuildTabMenu) and only then turned into a QMenu
// (PLMMakeTabMenu), so tests read entries and enabled states without
// widgets. The states are fixed when the menu is built; choosing an entry
// hands its action and the tab index it was built for to the pane.

enum class PLMTabMenuAction {
    None,
    NewTab,
    DuplicateTab,
    CopyTabToOtherPanel,
    MoveTabToNewWindow,
    TogglePin,
    SetTabStart,
    GoToTabStart,
    ClearTabStart,
    ToggleLock,
    ToggleLockWithDirectoryChanges,
    CloseTab,
    CloseOtherTabs,
};

struct PLMTabMenuEntry {
    bool separator = false;
    QString title;
    PLMTabMenuAction action = PLMTabMenuAction::None;
    QString shortcut; // key-map words ("Cmd+W"); empty: none
    QStringList symbols;
    bool checked = false;
    bool enabled = true;
};

// The entries of tab `index`; empty for an index that is not a tab.
// `hotkeysForCommand`: the shortcut texts of a command; empty: the key map's.
QList<PLMTabMenuEntry> PLMBuildTabMenu(const PLMPaneTabState &tabs, qsizetype index,
                                       const std::function<QStringList(PLMCommand command)> &hotkeysForCommand = {});

// The QMenu titled "Tab" of `entries`; `perform` runs with the chosen
// entry's action. The menu belongs to `parent`.
QMenu *PLMMakeTabMenu(const QList<PLMTabMenuEntry> &entries, const std::function<void(PLMTabMenuAction)> &perform,
                      QWidget *parent);
