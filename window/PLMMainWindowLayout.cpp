// SPDX-License-Identifier: GPL-3.0-or-later
// The view tree of a main window, built once by the construction: the panes
// and the collaborators that read them, the three nested splits, the status
// row, the command rows and the function-key row.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCollectShelfSource.h"
#include "host/PLMWindowServices.h"
#include "jobs/deletion/PLMDeleteFeedback.h"
#include "jobs/history/PLMFileHistory.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMTabSessions.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "providers/PLMProvider.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/chrome/PLMChromeColors.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/chrome/PLMMainWindowChrome.h"
#include "window/commands/PLMWindowActions.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/private/PLMMainWindowState.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/services/PLMMainWindowFileHistory.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMJobTracker.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QDir>
#include <QVBoxLayout>

namespace {
// The one factory that the main windows share, empty until setProviderFactory fills it. As a
// function-local static it is built on first use, so a call during static initialisation still
// finds a constructed object.
PLMMainWindowController::ProviderFactory &providerFactory()
{
    static PLMMainWindowController::ProviderFactory factory;
    return factory;
}
} // namespace

// The panes take the factory once, through the options buildUI gives them, so a later change does
// not alter those options. The tasks service's lambda looks it up at each call instead, so there a
// change also reaches windows already open.
void PLMMainWindowController::setProviderFactory(ProviderFactory factory)
{
    providerFactory() = std::move(factory);
}

// Follows the order of dependencies: d->keys and d->statusTasks must exist before the call, and
// each collaborator is made after the ones its constructor takes. Tabs are restored and a pane
// made active only at the end, when the delegate, the rows, the toolbar and the chrome are wired.
void PLMMainWindowController::buildUI()
{
    // Both panes start at home; the tab sessions restore their places.
    const QUrl home = QUrl::fromLocalFile(QDir::homePath() + u'/');
    PLMFilePaneOptions paneOptions;
    paneOptions.providerFactory = providerFactory();
    d->leftPane = new PLMFilePaneViewController(home, paneOptions, this);
    d->rightPane = new PLMFilePaneViewController(home, paneOptions, this);
    d->leftPane->setPaneIdentifier(QStringLiteral("left"));
    d->rightPane->setPaneIdentifier(QStringLiteral("right"));
    d->keys->setPanes(d->leftPane, d->rightPane);
    // The lambda reads d->activePane when it is asked, so the targets follow later changes of
    // focus. No pane has been made active yet at this point.
    d->targets = new PLMMainWindowTargets([this] { return d->activePane; }, this);
    d->targets->setPanes(d->leftPane, d->rightPane);
    d->paneDelegate = new PLMMainWindowPaneDelegate(window(), this);
    // Wired before the panes receive the delegate below, so that their first request already finds
    // its receivers.
    connectPaneDelegate();
    d->leftPane->setDelegate(d->paneDelegate);
    d->rightPane->setDelegate(d->paneDelegate);
    d->automation = new PLMMainWindowAutomation(window(), this);
    d->automation->setPanes(d->leftPane, d->rightPane);
    connect(d->automation, &PLMMainWindowAutomation::commandRequested, this,
            [this](PLMCommand command) { handleCommand(command); });
    connect(d->automation, &PLMMainWindowAutomation::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });

    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("PLMMainWindowRoot"));
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    // The window takes ownership of root, which was made without a parent. The layout goes on
    // filling afterwards.
    commandWindow()->setCentralWidget(root);

    d->leftPaneView = d->leftPane->view();
    d->rightPaneView = d->rightPane->view();
    d->splits = new PLMMainWindowSplits(window(), d->leftPaneView, d->rightPaneView, this);
    connect(d->splits, &PLMMainWindowSplits::tabDroppedOnEdge, this,
            [this](const QString &pane, qint64 tabIndex, QPointF screenPoint) {
                // "right" names the right pane, any other text the left one.
                PLMPane *source = pane == QLatin1String("right") ? d->rightPane : d->leftPane;
                // detachTabAtIndex gets whole pixels: toPoint() rounds each coordinate, so (10.6,
                // 20.4) becomes (11, 20).
                source->tabs().detachTabAtIndex(tabIndex, screenPoint.toPoint());
            });
    // Stretch 1 gives the splits the spare height; the rows added below have stretch 0. The order
    // of the addWidget calls is the order from top to bottom.
    rootLayout->addWidget(d->splits->view(), 1);
    d->statusRow = new PLMStatusRow(this);
    d->statusTaskCenter = new PLMStatusTaskCenter(*d->statusTasks, d->statusRow, this);
    d->progressWindows = new PLMProgressWindows(*d->statusTasks, d->statusTaskCenter, this);
    // With no factory set, the lambda returns null instead of a provider.
    d->tasksService = std::make_unique<PLMMainWindowTasksService>(
        *d->statusTasks, *d->statusTaskCenter, *d->progressWindows,
        [](PLMProviderKind kind) { return providerFactory() ? providerFactory()(kind) : nullptr; });
    // The task list is a feature's: its command shows it.
    connect(d->progressWindows, &PLMProgressWindows::taskListRequested, this,
            [this] { handleCommand(PLMCommand::ShowBackgroundTaskManager); });
    connect(d->statusRow, &PLMStatusRow::taskTargetClicked, d->progressWindows,
            &PLMProgressWindows::openStatusTaskTarget);
    // The jobs' tracker is made before the features attach: it goes first
    // and cancels their jobs while the carriers those run on still stand.
    PLMJobTracker::forWindow(*this);
    // The window's one staging host: every route that needs local copies
    // stages through its chain.
    d->staging = new PLMMainWindowStaging(*this, this);
    // The cut service is looked up at the moment of the request, since a feature may add it after
    // this point. Without one the answer is false: nothing was cancelled.
    d->paneDelegate->setCutClipboardCanceller([this] {
        PLMClipboardCutService *cut = this->service<PLMClipboardCutService>();
        return cut != nullptr && cut->cancelCutClipboardFromEscape();
    });
    d->opener = new PLMMainWindowOpener(commandWindow(), d->statusRow, *d->staging, this);
    connect(d->opener, &PLMMainWindowOpener::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(d->statusRow, &PLMStatusRow::feedbackClicked, d->opener, &PLMMainWindowOpener::openFeedbackPage);
    rootLayout->addWidget(d->statusRow->view());
    // Actions are fetched by command through this lambda, so the rows need no knowledge of where
    // the window keeps them.
    d->rows
        = new PLMCommandRows([this](PLMCommand command) { return PLMWindowActions::of(*this)->action(command); }, this);
    connect(d->rows, &PLMCommandRows::tabPressed, this, [this] { switchPane(); });
    rootLayout->addWidget(d->rows->commandRow());
    rootLayout->addWidget(d->rows->commandOutputBar());
    rootLayout->addWidget(d->rows->commandAreaSpacer());
    rootLayout->addWidget(d->rows->functionRow());
    // Takes the rows, the status view, the panes and the splits, so it follows all of them;
    // buildToolbar in turn connects to the bars' signal.
    d->bars = new PLMMainWindowBars({d->rows, d->statusRow->view(), d->leftPane, d->rightPane, d->splits}, this);
    buildToolbar();
    // The callback reads d->chrome, which is assigned only when this constructor has returned. The
    // first colouring therefore waits for the separate call below.
    d->chrome = new PLMMainWindowChrome(
        window(),
        [this] {
            const PLMChromeColors colors = PLMResolvedChromeColors(d->chrome->isDark());
            d->statusRow->applyColours();
            d->rows->applyColours();
            d->splits->setDividerColour(colors.splitter);
            if (d->toolbar) {
                PLMSetWindowLayerBackground(d->toolbar, colors.titleBar);
                d->toolbar->applyIconColors();
            }
        },
        this);
    applyMainWindowChromeColors();

    // The shelf feature fills the shelf's place and registers with the targets.
    connect(d->automation, &PLMMainWindowAutomation::externalCollectRequested, this, [this](const QList<QUrl> &urls) {
        // Looked up on each request because the shelf registers later; while there is none, the
        // URLs are dropped.
        if (PLMCollectShelfSource *shelf = d->targets->collectShelf()) {
            shelf->collectExternalURLs(urls);
        }
    });
    // Comes after buildToolbar, so that a visibility change signalled here already reaches the
    // toolbar.
    d->bars->applySavedBarVisibility();

    PLMRestoreTabsForPane(*d->leftPane, PLMLeftPaneTabSessionKey);
    PLMRestoreTabsForPane(*d->rightPane, PLMRightPaneTabSessionKey);
    // Set only after both panes have been through their restore, never between the two.
    d->tabSessionsRestored = true;
    d->automation->setWorkspaceOpener([this](const QString &nameOrIdentifier) {
        PLMWorkspaceService *workspaces = this->service<PLMWorkspaceService>();
        return workspaces && workspaces->openWorkspaceNamedOrIdentifier(nameOrIdentifier);
    });

    // Reloading after the restore lists the folders of the restored tabs rather than the home
    // folder the panes were created with.
    for (PLMPane *pane : {d->leftPane, d->rightPane}) {
        pane->reloadSelectingDefault({.selectDefault = true});
    }
    // Must precede showActiveLocation, which takes the label and title from the active pane.
    setActivePane(d->leftPane);
    showActiveLocation();
}

// Needs d->chrome, so it cannot be called before buildUI has created it.
void PLMMainWindowController::applyMainWindowChromeColors()
{
    d->chrome->apply();
}

PLMMainToolbar *PLMMainWindowController::toolbar() const
{
    return d->toolbar;
}

// The hooks read the window's state whenever the toolbar asks, so it keeps no copy that could go
// stale. d->bars and d->paneDelegate must exist already, as both are connected here.
void PLMMainWindowController::buildToolbar()
{
    using Bar = PLMMainWindowBars::Bar;
    // Maps the toolbar's panel number to a bar: 0 is the sidebar, 1 the side preview, 2 the
    // Collect Shelf. The order must match the toolbar's numbering, and panelVisible accepts only 0
    // to 2.
    static constexpr Bar kPanels[] = {Bar::Sidebar, Bar::SidePreview, Bar::CollectShelf};
    PLMMainToolbar::Hooks hooks;
    hooks.action = [this](PLMCommand command) { return PLMWindowActions::of(*this)->action(command); };
    hooks.run = [this](PLMCommand command, const QVariant &value) { handleCommand(command, nullptr, value); };
    hooks.panelVisible = [this](int panel) { return d->bars->isVisible(kPanels[panel]); };
    // Falls back to 0 while no pane is active, as during construction.
    hooks.viewMode = [this] { return d->activePane ? int(d->activePane->viewModes().mode()) : 0; };
    hooks.showsHidden = [this] { return d->activePane && d->activePane->showHidden(); };
    // The toolbar is built before the chrome; until d->chrome exists, the icons take the colour
    // for a window that is not dark.
    hooks.iconColor = [this] { return PLMResolvedChromeColors(d->chrome && d->chrome->isDark()).toolbarIcon; };
    d->toolbar = new PLMMainToolbar(std::move(hooks), commandWindow());
    commandWindow()->addToolBar(Qt::TopToolBarArea, d->toolbar);
    connect(d->bars, &PLMMainWindowBars::panelVisibilityChanged, d->toolbar,
            &PLMMainToolbar::updateOptionalPanelsState);
    // The toolbar is the context object of the three connections below, so they end with it and
    // the lambda never runs on a deleted toolbar.
    const auto followActivePane = [this] {
        d->toolbar->updateViewModeControl();
        d->toolbar->updateHiddenState();
    };
    connect(this, &PLMMainWindowController::commandPerformed, d->toolbar, followActivePane);
    connect(d->paneDelegate, &PLMMainWindowPaneDelegate::paneLocationChanged, d->toolbar, followActivePane);
    // Queued, so the refresh runs from the event loop after the direct handlers of the request
    // have returned, and reads the pane they left active.
    connect(d->paneDelegate, &PLMMainWindowPaneDelegate::activePaneRequested, d->toolbar, followActivePane,
            Qt::QueuedConnection);
}
