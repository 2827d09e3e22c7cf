// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/pane/PLMPaneTestSupport.h"

#include "pane/PLMFilePaneViewController.h"
#include "pane/selection/PLMPaneSelectionModel.h"

PLMPaneHarness::PLMPaneHarness(const QUrl &start)
{
    PLMFilePaneOptions options;
    options.providerFactory = [this](PLMProviderKind kind) {
        auto provider = std::make_unique<PLMScriptedProvider>(QString::number(int(kind)));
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

PLMPaneHarness::~PLMPaneHarness() = default;

PLMFilePaneViewController &PLMPaneHarness::controller()
{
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
