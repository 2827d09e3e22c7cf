// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPane.h"
#include "providers/PLMProvider.h"

#include <map>
#include <memory>

class PLMFilePaneViewController;
class PLMManualClock;
class PLMRecordingDelegate;
class PLMRecordingView;
class PLMScriptedProvider;

// A pane over scripted providers (one per kind), a recording view and
// delegate, and a manual clock. Tests that drive the pane as the window does
// use `pane`; those that need more of the controller include its header and
// use controller(). A test includes the headers of the fakes it reads.
struct PLMPaneHarness {
    explicit PLMPaneHarness(const QUrl &start = QUrl::fromLocalFile(QStringLiteral("/data/start")));
    ~PLMPaneHarness();

    PLMScriptedProvider &local() { return *providers.at(PLMProviderKind::Local); }
    PLMFilePaneViewController &controller();

private:
    std::unique_ptr<PLMManualClock> m_clock;
    std::unique_ptr<PLMRecordingView> m_view;
    std::unique_ptr<PLMRecordingDelegate> m_delegate;

public:
    bool reduceMotion = false;
    PLMManualClock &clock;
    PLMRecordingView &view;
    PLMRecordingDelegate &delegate;
    std::map<PLMProviderKind, PLMScriptedProvider *> providers;
    std::map<PLMProviderKind, int> providersMade;
    std::unique_ptr<PLMPane> pane;
};

// The names of the selected rows, in row order.
QStringList selectedNames(const PLMPane &pane);
