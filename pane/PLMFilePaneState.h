// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/PLMPaneSelection.h"
#include "pane/PLMReloadTriggerRules.h"
#include "pane/PLMViewStyleState.h"
#include "pane/viewmodes/PLMViewMode.h"
#include "pane/volumes/PLMResourceMenu.h"
#include "providers/PLMProvider.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <optional>

class PLMFilePaneDelegate;

// The state of one file pane, grouped by concern. Plain values with their
// initial values; the controller owns one of each and touches them on the
// main thread only.

struct PLMPaneWiringState {
    PLMFilePaneDelegate *delegate = nullptr; // not owned
    QString paneIdentifier = QStringLiteral("pane");
    bool activePane = false;
    bool externalChangeNotificationsPaused = false;
};

struct PLMPaneLocationState {
    QUrl currentURL;
    bool showHidden = false;
    PLMViewMode viewMode = PLMViewMode::List;
};

struct PLMPaneReloadTriggerState {
    bool watcherReloadPending = false;
    QDateTime lastWatcherReloadDate;
    QHash<QString, double> createdItemFeedbackStartTimes;
    // When the last watcher reload started, on the pane's clock; none yet.
    std::optional<std::chrono::milliseconds> lastWatcherReloadTime;
    PLMTransferReloadHold transferHold;
};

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

struct PLMPaneViewStyleState {
    double viewStyleIconScale = 1.0;
    PLMPaneBars bars; // the tab bar's switch is the tab state's
    // A row height a view style set; none: the list's own from its font.
    std::optional<double> listRowHeight;
};

struct PLMPaneSelectionState {
    PLMPaneSelection selection; // the only truth for every view
    QList<qsizetype> previousSelectionIndexes;
    QList<qsizetype> lastObservedSelectionIndexes;
    quint64 selectionMutationGeneration = 0;
    qsizetype collectionSelectionAnchorIndex = -1;
    bool suppressSelectionNotifications = false;
    bool restoringPreviousSelectionFromEscape = false;
    bool inPlaceRenaming = false;
    PLMItemRef inPlaceRenameItem;
    std::optional<QSet<QString>> cutClipboardVisualPaths;
    // The row last added to the selection (the views' current row), -1 none.
    qsizetype primarySelectionRow = -1;
    // Counts renames started, so that a late validation of an older one is
    // dropped.
    quint64 renameGeneration = 0;
};
