// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/tabs/PLMTabLock.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The tabs of one pane. Per-tab containers are keyed by the tab's position
// (PLMPaneTabModel renumbers them when tabs go).
struct PLMPaneTabState {
    QList<QUrl> tabURLs;
    qsizetype selectedTabIndex = 0;
    QSet<qsizetype> lockedTabIndexes;
    QSet<qsizetype> pinnedTabIndexes;
    QHash<qsizetype, QUrl> tabStartURLs;
    QList<QUrl> recentlyClosedTabURLs;
    QList<qsizetype> tabActivationOrder{0};
    QSet<qsizetype> lockedTabDirectoryChangeIndexes;
    QHash<qsizetype, QUrl> lockedTabRootURLs;
    QHash<qsizetype, QUrl> tabParentOverrideURLs;
    QHash<qsizetype, QList<QUrl>> tabSelectionURLs;
    // Saved position to restored position, from restoring tabs until their
    // metadata is applied (see PLMPaneTabModel).
    std::optional<QHash<qsizetype, qsizetype>> restoredTabIndexes;
    // The user's own switch for the tab row ("Toggle Tabs Bar").
    bool tabsBarVisible = true;
};

// What the instant filter showed, per tab and per location visited. Kept
// with the tabs: closing tabs renumbers the first, and the tab session
// stores both.
struct PLMPaneTabFilterStates {
    QHash<qsizetype, QVariantMap> tabFilterStates;
    QHash<QString, QVariantMap> historyFilterStates; // by location identity
};
