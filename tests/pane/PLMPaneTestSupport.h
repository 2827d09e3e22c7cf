// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "tests/pane/PLMPaneFakes.h"

#include <map>

class PLMFilePaneViewController;

// A pane over scripted providers (one per kind), a recording view and
// delegate, and a manual clock. Tests that drive the pane as the window does
// use `pane`; those that need more of the controller include its header and
// use controller().
struct PLMPaneHarness {
    explicit PLMPaneHarness(const QUrl &start = QUrl::fromLocalFile(QStringLiteral("/data/start")));
    ~PLMPaneHarness();

    PLMScriptedProvider &local() { return *providers.at(PLMProviderKind::Local); }
    PLMFilePaneViewController &controller();

    bool reduceMotion = false;
    PLMManualClock clock;
    PLMRecordingView view;
    PLMRecordingDelegate delegate;
    std::map<PLMProviderKind, PLMScriptedProvider *> providers;
    std::map<PLMProviderKind, int> providersMade;
    std::unique_ptr<PLMPane> pane;
};

// The names of the selected rows, in row order.
QStringList selectedNames(const PLMPane &pane);
