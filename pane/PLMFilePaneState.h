// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "providers/PLMProvider.h"

#include <QString>
#include <QUrl>

class PLMFilePaneDelegate;

// The state of one file pane, grouped by concern. Plain values with their
// initial values; the controller owns one of each and touches them on the
// main thread only.

struct PLMPaneWiringState {
    PLMFilePaneDelegate *delegate = nullptr; // not owned
    QString paneIdentifier = QStringLiteral("pane");
    bool externalChangeNotificationsPaused = false;
};

struct PLMPaneLocationState {
    QUrl currentURL;
    bool showHidden = false;
};
