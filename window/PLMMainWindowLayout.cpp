// SPDX-License-Identifier: GPL-3.0-or-later
// The view tree of a main window, built once by the construction: the panes
// and the collaborators that read them, the three nested splits, the status
// row, the command rows and the function-key row.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/listing/PLMReloadOptions.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "providers/PLMDeviceProvider.h"
#include "transfer/PLMTransferEngine.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/chrome/PLMChromeColors.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/chrome/PLMMainWindowChrome.h"
#include "window/clipboard/PLMMainWindowClipboard.h"
#include "window/commandbar/PLMMainWindowCommandBar.h"
#include "window/history/PLMDeleteFeedback.h"
#include "window/history/PLMFileHistory.h"
#include "window/history/PLMMainWindowFileHistory.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/progress/PLMProgressWindows.h"
#include "window/sessions/PLMTabSessions.h"
#include "window/shelf/PLMMainWindowCollectShelf.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusRow.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/taskmanager/PLMBackgroundTaskManager.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/transfers/PLMMainWindowDrops.h"
#include "window/transfers/PLMMainWindowTransferHost.h"
#include "window/transfers/PLMMainWindowVirtualTransfers.h"
#include "window/transfers/PLMTransferFollowUp.h"
#include "window/transfers/remote/PLMMainWindowRemoteTransfers.h"
#include "window/transfers/remote/PLMRemoteTransferService.h"
#include "window/workspaces/PLMMainWindowWorkspaces.h"

#include <QDir>
#include <QVBoxLayout>

namespace {
PLMMainWindowController::ProviderFactory &providerFactory()
{
    static PLMMainWindowController::ProviderFactory factory;
    return factory;
}
} // namespace

void PLMMainWindowController::setProviderFactory(ProviderFactory factory)
{
    providerFactory() = std::move(factory);
}

void PLMMainWindowController::buildUI()
{
    // Both panes start at home; the tab sessions restore their places.
    const QUrl home = QUrl::fromLocalFile(QDir::homePath() + u'/');
    PLMFilePaneOptions paneOptions;
    paneOptions.providerFactory = providerFactory();
    m_leftPane = new PLMFilePaneViewController(home, paneOptions, this);
    m_rightPane = new PLMFilePaneViewController(home, paneOptions, this);
    m_leftPane->setPaneIdentifier(QStringLiteral("left"));
    m_rightPane->setPaneIdentifier(QStringLiteral("right"));
    m_keys->setPanes(m_leftPane, m_rightPane);
    m_targets = new PLMMainWindowTargets([this] { return m_activePane; }, this);
    m_targets->setPanes(m_leftPane, m_rightPane);
    m_paneDelegate = new PLMMainWindowPaneDelegate(window(), this);
    connectPaneDelegate();
    m_leftPane->setDelegate(m_paneDelegate);
    m_rightPane->setDelegate(m_paneDelegate);
    m_automation = new PLMMainWindowAutomation(window(), this);
    m_automation->setPanes(m_leftPane, m_rightPane);
    connect(m_automation, &PLMMainWindowAutomation::commandRequested, this,
            [this](PLMCommand command) { handleCommand(command); });
    connect(m_automation, &PLMMainWindowAutomation::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });

    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("PLMMainWindowRoot"));
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    commandWindow()->setCentralWidget(root);

    m_leftPaneView = m_leftPane->view();
    m_rightPaneView = m_rightPane->view();
    m_splits = new PLMMainWindowSplits(window(), m_leftPaneView, m_rightPaneView, this);
    connect(m_splits, &PLMMainWindowSplits::tabDroppedOnEdge, this,
            [this](const QString &pane, qint64 tabIndex, QPointF screenPoint) {
                // "right" names the right pane, any other text the left one.
                PLMPane *source = pane == QLatin1String("right") ? m_rightPane : m_leftPane;
                source->tabs().detachTabAtIndex(tabIndex, screenPoint.toPoint());
            });
    rootLayout->addWidget(m_splits->view(), 1);
    m_statusRow = new PLMStatusRow(this);
    m_statusTaskCenter = new PLMStatusTaskCenter(*m_statusTasks, m_statusRow, this);
    m_progressWindows = new PLMProgressWindows(*m_statusTasks, m_statusTaskCenter, this);
    m_taskManager = new PLMBackgroundTaskManager(*m_statusTasks, m_statusTaskCenter, m_progressWindows, window(), this);
    connect(m_progressWindows, &PLMProgressWindows::taskListRequested, m_taskManager,
            &PLMBackgroundTaskManager::showBackgroundTaskManager);
    connect(m_statusRow, &PLMStatusRow::taskTargetClicked, m_progressWindows,
            &PLMProgressWindows::openStatusTaskTarget);
    m_transferHost = new PLMMainWindowTransferHost(window(), m_progressWindows, this);
    m_transferHost->setPanes(m_leftPane, m_rightPane);
    connect(m_transferHost, &PLMMainWindowTransferHost::sheetDidClose, this,
            [this] { commandWindow()->suppressOpenCommandsBriefly(); });
    connect(m_transferHost, &PLMMainWindowTransferHost::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });
    connect(m_transferHost, &PLMMainWindowTransferHost::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    m_transferFollowUp = std::make_unique<PLMTransferFollowUp>(*m_transferHost, PLMTransferEngine::sharedEngine());
    m_transferFollowUp->setFileHistory(&m_history->history());
    m_transferFollowUp->setDeleteFeedback(&m_history->deleteFeedback());
    m_copyMove = new PLMMainWindowCopyMove(*m_targets, *m_transferFollowUp, this);
    std::unique_ptr<PLMProvider> made = providerFactory() ? providerFactory()(PLMProviderKind::Device) : nullptr;
    std::unique_ptr<PLMDeviceProvider> deviceProvider(dynamic_cast<PLMDeviceProvider *>(made.get()));
    if (deviceProvider) {
        (void)made.release();
    } else {
        deviceProvider = std::make_unique<PLMDeviceProvider>();
    }
    // The window's one staging host: every route that needs local copies
    // stages through its chain.
    m_staging = new PLMMainWindowStaging(*this, this);
    connect(m_staging, &PLMMainWindowStaging::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    m_virtualTransfers
        = new PLMMainWindowVirtualTransfers(*m_targets, *m_statusTaskCenter, *m_progressWindows, *m_transferFollowUp,
                                            m_staging->chain(), std::move(deviceProvider), this);
    m_copyMove->setVirtualTransfers(m_virtualTransfers);
    std::unique_ptr<PLMProvider> connection
        = providerFactory() ? providerFactory()(PLMProviderKind::Connection) : nullptr;
    std::unique_ptr<PLMRemoteTransferService> service(dynamic_cast<PLMRemoteTransferService *>(connection.get()));
    if (service) {
        (void)connection.release();
    } else {
        service = PLMMakeConnectionTransferService();
    }
    m_remoteTransfers = new PLMMainWindowRemoteTransfers(*m_targets, *m_statusTaskCenter, *m_progressWindows,
                                                         *m_transferFollowUp, std::move(service), this);
    m_copyMove->setRemoteTransfers(m_remoteTransfers);
    m_drops = new PLMMainWindowDrops(*m_transferFollowUp, *m_virtualTransfers, *m_remoteTransfers, this);
    connect(m_drops, &PLMMainWindowDrops::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(m_remoteTransfers, &PLMMainWindowRemoteTransfers::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(m_remoteTransfers, &PLMMainWindowRemoteTransfers::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });
    connect(m_virtualTransfers, &PLMMainWindowVirtualTransfers::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(m_virtualTransfers, &PLMMainWindowVirtualTransfers::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });
    m_clipboard = new PLMMainWindowClipboard(*this, this);
    m_paneDelegate->setCutClipboardCanceller([this] { return m_clipboard->cancelCutClipboardFromEscape(); });
    connect(m_copyMove, &PLMMainWindowCopyMove::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(m_copyMove, &PLMMainWindowCopyMove::requestUnavailable, this,
            [this](const QString &what) { notAvailableYet(what); });
    connect(m_copyMove, &PLMMainWindowCopyMove::statusMessageRequested, this,
            [this](const QString &message) { setStatusMessage(message); });
    m_opener = new PLMMainWindowOpener(commandWindow(), m_statusRow, this);
    connect(m_opener, &PLMMainWindowOpener::errorOccurred, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(m_opener, &PLMMainWindowOpener::requestUnavailable, this,
            [this](const QString &what) { notAvailableYet(what); });
    connect(m_statusRow, &PLMStatusRow::feedbackClicked, m_opener, &PLMMainWindowOpener::openFeedbackPage);
    m_opener->setStaging(m_staging);
    rootLayout->addWidget(m_statusRow->view());
    m_rows = new PLMCommandRows(this);
    connect(m_rows, &PLMCommandRows::functionButtonClicked, this,
            [this](PLMCommand command) { handleCommand(command); });
    connect(m_rows, &PLMCommandRows::tabPressed, this, [this] { switchPane(); });
    rootLayout->addWidget(m_rows->commandRow());
    rootLayout->addWidget(m_rows->commandOutputBar());
    rootLayout->addWidget(m_rows->commandAreaSpacer());
    rootLayout->addWidget(m_rows->functionRow());
    m_bars = new PLMMainWindowBars({m_rows, m_statusRow->view(), m_leftPane, m_rightPane, m_splits}, this);
    PLMMainWindowCommandBar::of(*this);
    buildToolbar();
    m_chrome = new PLMMainWindowChrome(
        window(),
        [this] {
            const PLMChromeColors colors = PLMResolvedChromeColors(m_chrome->isDark());
            m_statusRow->applyColours();
            m_rows->applyColours();
            m_splits->setDividerColour(colors.splitter);
            if (m_toolbar) {
                PLMSetWindowLayerBackground(m_toolbar, colors.titleBar);
                m_toolbar->applyIconColors();
            }
        },
        this);
    applyMainWindowChromeColors();

    PLMMainWindowCollectShelf &shelf = PLMMainWindowCollectShelf::install(*this, m_splits->collectShelfView());
    connect(m_automation, &PLMMainWindowAutomation::externalCollectRequested, &shelf,
            &PLMMainWindowCollectShelf::collectExternalURLs);
    m_bars->applySavedBarVisibility();

    PLMRestoreTabsForPane(*m_leftPane, PLMLeftPaneTabSessionKey);
    PLMRestoreTabsForPane(*m_rightPane, PLMRightPaneTabSessionKey);
    m_tabSessionsRestored = true;
    m_workspaces = new PLMMainWindowWorkspaces(*this);
    m_workspaces->installSidebar(m_splits->sidebarView());
    m_automation->setWorkspaceOpener([this](const QString &nameOrIdentifier) {
        return m_workspaces->openWorkspaceNamedOrIdentifier(nameOrIdentifier);
    });

    for (PLMPane *pane : {m_leftPane, m_rightPane}) {
        pane->reloadSelectingDefault({.selectDefault = true});
    }
    setActivePane(m_leftPane);
    showActiveLocation();
}

void PLMMainWindowController::applyMainWindowChromeColors()
{
    m_chrome->apply();
}

PLMMainToolbar *PLMMainWindowController::toolbar() const
{
    return m_toolbar;
}

void PLMMainWindowController::buildToolbar()
{
    using Bar = PLMMainWindowBars::Bar;
    static constexpr Bar kPanels[] = {Bar::Sidebar, Bar::SidePreview, Bar::CollectShelf};
    PLMMainToolbar::Hooks hooks;
    hooks.run = [this](PLMCommand command, const QVariant &value) { handleCommand(command, nullptr, value); };
    hooks.panelVisible = [this](int panel) { return m_bars->isVisible(kPanels[panel]); };
    hooks.setPanels = [this](const std::array<bool, 3> &shown) {
        for (size_t panel = 0; panel < shown.size(); ++panel) {
            m_bars->setVisible(kPanels[panel], shown[panel], true);
        }
    };
    hooks.viewMode = [this] { return m_activePane ? int(m_activePane->viewModes().mode()) : 0; };
    hooks.showsHidden = [this] { return m_activePane && m_activePane->showHidden(); };
    hooks.canGoBack = [this] { return m_activePane && m_activePane->history().canGoBack(); };
    hooks.canGoForward = [this] { return m_activePane && m_activePane->history().canGoForward(); };
    hooks.iconColor = [this] { return PLMResolvedChromeColors(m_chrome && m_chrome->isDark()).toolbarIcon; };
    m_toolbar = new PLMMainToolbar(std::move(hooks), commandWindow());
    commandWindow()->addToolBar(Qt::TopToolBarArea, m_toolbar);
    connect(m_bars, &PLMMainWindowBars::panelVisibilityChanged, m_toolbar, &PLMMainToolbar::updateOptionalPanelsState);
    const auto followActivePane = [this] {
        m_toolbar->updateViewModeControl();
        m_toolbar->updateHiddenState();
        m_toolbar->updateHistoryState();
    };
    connect(this, &PLMMainWindowController::commandPerformed, m_toolbar, followActivePane);
    connect(m_paneDelegate, &PLMMainWindowPaneDelegate::paneLocationChanged, m_toolbar, followActivePane);
    connect(m_paneDelegate, &PLMMainWindowPaneDelegate::activePaneRequested, m_toolbar, followActivePane,
            Qt::QueuedConnection);
}
