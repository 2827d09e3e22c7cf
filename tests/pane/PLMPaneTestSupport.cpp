// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pane/PLMPaneTestSupport.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "tests/pane/PLMManualClock.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMRecordingView.h"
#include "tests/pane/PLMScriptedProvider.h"

// Builds a pane controller whose surroundings are under the test's control: providers, scheduler,
// time, motion setting and mounted volumes all come through the options. The fakes are created
// first and the public references bound to them, then the options capture `this`, and the finished
// controller gets its delegate and view. A harness must therefore not move while its pane lives.
PLMPaneHarness::PLMPaneHarness(const QUrl &start)
    : m_clock(std::make_unique<PLMManualClock>())
    , m_view(std::make_unique<PLMRecordingView>())
    , m_delegate(std::make_unique<PLMRecordingDelegate>())
    , clock(*m_clock)
    , view(*m_view)
    , delegate(*m_delegate)
{
    PLMFilePaneOptions options;
    options.providerFactory = [this](PLMProviderKind kind) {
        auto provider = std::make_unique<PLMScriptedProvider>(QString::number(int(kind)));
        // The map keeps a plain pointer while ownership goes to the caller of the factory, so an
        // entry is valid only while that provider lives. A second request for a kind replaces the
        // pointer, and `providersMade` counts it.
        providers[kind] = provider.get();
        ++providersMade[kind];
        return provider;
    };
    options.scheduler = clock.scheduler();
    options.now = [this] { return clock.now(); };
    options.reduceMotion = [this] { return reduceMotion; };
    // Every pane starts from the shared saved history: start each test
    // from an empty one.
    PLMSettingsStore::sharedStore().setRecentHistory({});
    options.mountedVolumeURLs = [] {
        return QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/")),
                           QUrl::fromLocalFile(QStringLiteral("/media/u/USB"))};
    };
    auto made = std::make_unique<PLMFilePaneViewController>(start, std::move(options));
    made->setDelegate(&delegate);
    made->setView(&view);
    pane = std::move(made);
}

// Defined here, where the fakes are complete types, as their unique_ptrs need. `pane` is declared
// last and so dies first, while the clock, view and delegate it uses still exist.
PLMPaneHarness::~PLMPaneHarness() = default;

PLMFilePaneViewController &PLMPaneHarness::controller()
{
    // The cast is unchecked; it holds because the constructor stores a PLMFilePaneViewController
    // in `pane`.
    return static_cast<PLMFilePaneViewController &>(*pane);
}

QStringList selectedNames(const PLMPane &pane)
{
    QStringList names;
    for (qsizetype row : pane.selection().selectedRows()) {
        names << pane.items().at(row)->name;
    }
    return names;
}
