// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/PLMListingPreparation.h"
#include "pane/PLMPaneSelection.h"
#include "pane/PLMReloadTriggerRules.h"
#include "pane/PLMResourceMenu.h"
#include "pane/PLMViewStyleState.h"
#include "providers/PLMProvider.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <optional>

class PLMFilePaneDelegate;

// The state of one file pane, grouped by concern. Plain values with their
// initial values; the controller owns one of each and touches them on the
// main thread only (the two flatten-scan fields are atomics because the
// scan's worker reads them).

struct PLMPaneWiringState {
    PLMFilePaneDelegate *delegate = nullptr; // not owned
    QString paneIdentifier = QStringLiteral("pane");
    bool activePane = false;
    bool externalChangeNotificationsPaused = false;
};

struct PLMPaneLocationState {
    QUrl currentURL;
    bool showHidden = false;
    qint64 viewMode = 0; // 0 list, 1 columns, 2 icons, 3 large icons
    bool flattenHierarchy = false;
};

struct PLMPaneListingState {
    PLMItemList items;    // sorted, grouped, filtered: the rows shown
    PLMItemList allItems; // sorted, unfiltered
    PLMListingRows rows;  // location identity to row of `items`
    quint64 listingGeneration = 0;
    bool listingInProgress = false;
    std::optional<QList<QUrl>> selectionURLsToRestoreAfterReload;
    quint64 selectionURLsToRestoreAfterReloadGeneration = 0;
    bool centerSelectionAfterReload = false;
    QUrl pendingRevealURL;
    bool resourceErrorAlertShown = false;
    std::optional<QString> resourceErrorAlertURLIdentity;
};

struct PLMPaneFlattenState {
    std::atomic<quint64> flattenScanGeneration{0};
    std::atomic<bool> flattenScanCancelled{false};
    bool flattenUserCancelled = false;
    bool flattenProgressAlertShown = false; // the progress sheet of a slow scan is up
    std::optional<QStringList> savedColumnOrderBeforeFlatten;
    std::optional<QStringList> savedVisibleColumnsBeforeFlatten;
    std::optional<QStringList> savedColumnOrderBeforeProcessViewer;
    std::optional<QStringList> savedVisibleColumnsBeforeProcessViewer;
    QHash<QString, QString> baseColumnTitles;
    QStringList availableColumnIdentifiers{
        QStringLiteral("extension"),   QStringLiteral("size"),        QStringLiteral("modified"),
        QStringLiteral("created"),     QStringLiteral("added"),       QStringLiteral("opened"),
        QStringLiteral("permissions"), QStringLiteral("kind"),        QStringLiteral("tags"),
        QStringLiteral("fullPath"),    QStringLiteral("description"), QStringLiteral("cpu"),
        QStringLiteral("diskRead"),    QStringLiteral("diskWritten")};
};

struct PLMPaneReloadTriggerState {
    bool watcherReloadPending = false;
    QDateTime lastWatcherReloadDate;
    QHash<QString, double> createdItemFeedbackStartTimes;
    // When the last watcher reload started, on the pane's clock; none yet.
    std::optional<std::chrono::milliseconds> lastWatcherReloadTime;
    PLMTransferReloadHold transferHold;
};

struct PLMPaneNavigationState {
    QList<QUrl> historyURLs;
    qsizetype historyIndex = -1;
    bool navigatingHistory = false;
    QHash<QString, QUrl> lastURLByResourceIdentity;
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

struct PLMPaneInstantFilterState {
    bool instantFilterPatternInvalid = false;
    bool instantFilterOwnsFlattenHierarchy = false;
    bool restoringInstantFilterState = false;
    QHash<qsizetype, QVariantMap> tabFilterStates;
    QHash<QString, QVariantMap> historyFilterStates; // by location identity
    quint64 instantFilterGeneration = 0;
    // What the filter row shows.
    bool instantFilterVisible = false;
    QString instantFilterQuery;
    qint64 instantFilterMode = 0; // 0 contains, 1 wildcard, 2 regular expression
    bool instantFilterSubfolders = false;
    QString instantFilterCountText;
    QString instantFilterCountToolTip; // the compiler's message while invalid
};

struct PLMPaneBarsState {
    quint64 volumeInfoGeneration = 0;
    std::optional<QString> volumeInfoQueryIdentity;
    QList<PLMResourceMenuEntry> resourceEntries; // the resource pop-up's entries
    bool resourceEntriesBuilt = false;
    std::optional<qsizetype> selectedResourceIndex;
    QString volumeInfoText;
    bool breadcrumbSubpathEditing = false;
    quint64 typedPathGeneration = 0; // the newest commit of a typed path
};

struct PLMPaneViewStyleState {
    double viewStyleIconScale = 1.0;
    QString viewGroupingMode = QStringLiteral("none");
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

inline constexpr int kPLMThumbnailImageCacheCountLimit = 384;

struct PLMPaneThumbnailState {
    QHash<QUrl, QUrl> thumbnailLocalURLBySourceURL;
    QSet<QString> thumbnailDownloadsInFlight;
    QSet<QString> thumbnailRequestsInFlight;
    std::optional<QString> activeThumbnailDownloadKey;
    quint64 thumbnailGeneration = 0;
    bool visibleThumbnailLoadScheduled = false;
    bool pendingVisibleThumbnailLoadIncludesNeighbors = false;
};
