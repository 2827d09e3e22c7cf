// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "pane/PLMListingPreparation.h"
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
    bool externalChangeNotificationsPaused = false;
};

struct PLMPaneLocationState {
    QUrl currentURL;
    bool showHidden = false;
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
};

struct PLMPaneInstantFilterState {
    bool instantFilterPatternInvalid = false;
    bool instantFilterOwnsFlattenHierarchy = false;
    bool restoringInstantFilterState = false;
    quint64 instantFilterGeneration = 0;
    // What the filter row shows.
    bool instantFilterVisible = false;
    QString instantFilterQuery;
    qint64 instantFilterMode = 0; // 0 contains, 1 wildcard, 2 regular expression
    bool instantFilterSubfolders = false;
    QString instantFilterCountText;
    QString instantFilterCountToolTip; // the compiler's message while invalid
};
