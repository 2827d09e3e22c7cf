// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, settings, focus, the panes' requests and the layout reset of a
// main window.
#include "window/PLMMainWindowController.h"

#include "core/PLMErrors.h"
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "host/PLMCommandRegistry.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "jobs/history/PLMFileHistory.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/tabs/PLMTabSessions.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowRules.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/commands/PLMWindowActions.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/layout/PLMMainWindowPanels.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/private/PLMMainWindowPrivate.h"
#include "window/private/PLMMainWindowState.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMJobTracker.h"
#include "window/status/PLMStatusTasks.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QGuiApplication>
#include <QScreen>

namespace {

// Builds a main window and connects its parts: the constructor makes the window, its key handling,
// its panes and services, and what the panes, the focus and the settings report later arrives at
// the methods here. The state sits in the private object `d`, and many methods only hand out a
// part of it. d->activePane decides which pane is the source and which the target; setActivePane()
// changes it, shows the new location and saves the tabs. Until showWindow() has run once,
// activation requests from the panes are ignored.
constexpr QSize kInitialContentSize(1320, 820);
constexpr QSize kMinimumWindowSize(920, 560);

// A widget counts as its own descendant, which isAncestorOf() alone would deny. A null on either
// side gives false.
bool isDescendant(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

// The one set of hooks for the whole process, made on first use, so the application can set it
// before a window exists.
PLMMainWindowApplicationHooks &PLMMainWindowApplication()
{
    static PLMMainWindowApplicationHooks hooks;
    return hooks;
}

// The order of the steps matters: the parts come first, then the services that refer to them, then
// the features that look the services up.
PLMMainWindowController::PLMMainWindowController(QObject *parent)
    : PLMMainWindow(new PLMCommandWindow, parent), d(std::make_unique<Private>())
{
    PLMCommandWindow *window = commandWindow();
    window->setWindowTitle(QStringLiteral("PelmarFileManager"));
    window->setMinimumSize(kMinimumWindowSize);
    window->resize(kInitialContentSize);
    // The active pane is fetched through a function at the time it is needed, because it changes
    // during the life of the window.
    d->keys = new PLMMainWindowKeys(
        window, [this] { return d->activePane; }, this);
    connect(
        d->keys, &PLMMainWindowKeys::commandRequested, this,
        [this](PLMCommand command, QKeyEvent *event, const QVariant &value) { handleCommand(command, event, value); });

    // The notification arrives through the main queue and the callback captures `this`, so it is
    // tied to d->lifetime.
    d->settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        d->lifetime.guard([this](const PLMNotification &) { settingsChanged(); }));

    auto *actions = new PLMWindowActions(*this, window);
    connect(this, &PLMMainWindowController::commandPerformed, actions, &PLMWindowActions::refreshSoon);

    d->statusTasks = std::make_unique<PLMStatusTaskRegistry>();
    d->history = std::make_unique<PLMMainWindowFileHistory>(*this);

    // Must come before the offers below: they dereference d->targets, d->staging, d->paneDelegate
    // and d->tasksService, which nothing above has set.
    buildUI();
    // What the window offers its features.
    d->panels = std::make_unique<PLMMainWindowPanels>(*this);
    offerService<PLMWindowPanelsService>(*d->panels);
    d->toolServices = std::make_unique<PLMMainWindowToolServices>(*this);
    offerService<PLMFileActionService>(*d->toolServices);
    offerService<PLMItemOpeningService>(*d->toolServices);
    offerService<PLMWindowTargetsService>(*d->targets);
    offerService<PLMWindowStagingService>(*d->staging);
    d->commandRows = std::make_unique<PLMMainWindowCommandRowsService>(*this);
    offerService<PLMCommandRowsService>(*d->commandRows);
    offerService<PLMPaneDropService>(*d->paneDelegate);
    offerService<PLMFileHistoryService>(*d->history);
    offerService<PLMWindowTasksService>(*d->tasksService);
    offerService<PLMTransferWindowService>(*d->tasksService);
    d->shelfService = std::make_unique<PLMMainWindowShelfService>(*this);
    offerService<PLMWindowShelfService>(*d->shelfService);
    d->sidePreviewPlace = std::make_unique<PLMMainWindowSidePreviewPlace>(*this);
    offerService<PLMWindowSidePreviewPlaceService>(*d->sidePreviewPlace);
    // Features are attached after the window's services are offered, so that a feature can find
    // them while it is being attached.
    PLMCommandRegistry::attachFeatures(*this);
    setFrameAutosaveName(QLatin1String(PLMMainWindowFrameAutosaveName));
    // The signal reports focus changes of the whole application; focusChanged() sorts out those of
    // other windows. The connection is kept so that the destructor can cut it.
    d->focusConnection
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
}

PLMMainWindowController::~PLMMainWindowController()
{
    // Cut by hand and first: QObject would drop the connection only in its own destructor, after
    // `d` is gone, and a focus change in between would reach a half-destroyed controller.
    disconnect(d->focusConnection);
    // The panes outlive their widgets' window only briefly; they must not
    // call back into a controller that is going away.
    for (PLMPane *pane : {d->leftPane, d->rightPane}) {
        if (pane) {
            pane->setDelegate(nullptr);
        }
    }
}

// The cast is not checked at run time, so a second class that implements PLMWindowHost must not be
// passed here.
PLMMainWindowController &PLMMainWindowController::of(PLMWindowHost &host)
{
    // The window is the only host.
    return static_cast<PLMMainWindowController &>(host);
}

PLMWindowJobs &PLMMainWindowController::jobs()
{
    return PLMJobTracker::forWindow(*this);
}

// Gives nullptr for a type nobody has offered, which callers must expect. The pointer has lost its
// type, so it must be converted back to exactly the type it was stored under.
void *PLMMainWindowController::findService(std::type_index type) const
{
    const auto found = d->services.find(type);
    return found == d->services.end() ? nullptr : found->second;
}

void PLMMainWindowController::addService(std::type_index type, void *service)
{
    // A second service of the same type replaces the first. Only the address is stored, so the
    // service must live as long as it can be looked up.
    d->services[type] = service;
}

PLMCommandWindow *PLMMainWindowController::commandWindow() const
{
    // Holds because the constructor hands the base class a PLMCommandWindow as its window.
    return static_cast<PLMCommandWindow *>(window());
}

PLMFileHistory &PLMMainWindowController::fileHistory() const
{
    return d->history->history();
}

PLMPane *PLMMainWindowController::leftPane() const
{
    return d->leftPane;
}

PLMPane *PLMMainWindowController::rightPane() const
{
    return d->rightPane;
}

PLMPane *PLMMainWindowController::activePane() const
{
    return d->activePane;
}

PLMMainWindowPaneDelegate *PLMMainWindowController::paneDelegate() const
{
    return d->paneDelegate;
}

PLMMainWindowSplits *PLMMainWindowController::splits() const
{
    return d->splits;
}

PLMStatusRow *PLMMainWindowController::statusRow() const
{
    return d->statusRow;
}

PLMCommandRows *PLMMainWindowController::rows() const
{
    return d->rows;
}

PLMMainWindowBars *PLMMainWindowController::bars() const
{
    return d->bars;
}

PLMRemoteEditHost *PLMMainWindowController::remoteEditHost() const
{
    // While no editing service has been offered the result is nullptr.
    PLMEditingService *editing = service<PLMEditingService>();
    return editing ? &editing->remoteEditHost() : nullptr;
}

PLMMainWindowFileHistory &PLMMainWindowController::history() const
{
    return *d->history;
}

PLMMainWindowOpener *PLMMainWindowController::opener() const
{
    return d->opener;
}

PLMMainWindowStaging *PLMMainWindowController::staging() const
{
    return d->staging;
}

PLMMainWindowTargets *PLMMainWindowController::targets() const
{
    return d->targets;
}

PLMStatusTaskCenter *PLMMainWindowController::statusTaskCenter() const
{
    return d->statusTaskCenter;
}

const PLMStatusTaskRegistry &PLMMainWindowController::statusTasks() const
{
    return *d->statusTasks;
}

PLMProgressWindows *PLMMainWindowController::progressWindows() const
{
    return d->progressWindows;
}

const QList<QPointer<PLMWindowController>> &PLMMainWindowController::utilityWindows() const
{
    return d->utilityWindows;
}

PLMMainWindowAutomation *PLMMainWindowController::automation() const
{
    return d->automation;
}

void PLMMainWindowController::showWindow()
{
    // True until the window has been shown once; later calls only show it and leave the focus and
    // the splitters alone.
    const bool first = !d->firstLayoutPassScheduled;
    // The keyboard starts in the active pane's list: made the window's focus
    // child before it shows, so that showing it does not hand the focus to
    // whichever widget comes first (and make that pane active).
    if (first && d->activePane) {
        d->activePane->focus();
    }
    PLMWindowController::showWindow();
    if (first) {
        // Set after the window is shown, so that activation requests the panes send during the
        // first show are still ignored in connectPaneDelegate().
        d->firstLayoutPassScheduled = true;
        // After the window's first layout, which Qt does once it is shown.
        PLMDispatch::async(PLMDispatch::mainQueue(), d->lifetime, [this] {
            d->splits->runFirstLayoutPass();
            if (d->activePane) {
                d->activePane->focus();
            }
        });
    }
}

PLMPane *PLMMainWindowController::targetPane() const
{
    // With the left pane active, or none, this is the right pane; with the right pane active it is
    // the left one.
    return d->activePane == d->rightPane ? d->leftPane : d->rightPane;
}

// A null pane, a pane of another window and a call from within a running change are ignored. The
// pane that is already active is not filtered out: its state is applied and the tabs are saved
// again.
void PLMMainWindowController::setActivePane(PLMPane *pane)
{
    // The panes report their own activation back while it changes.
    if (d->changingActivePane || pane == nullptr || (pane != d->leftPane && pane != d->rightPane)) {
        return;
    }
    d->changingActivePane = true;
    // Changed before the panes are told, so that code they call meanwhile already sees the new
    // active pane.
    d->activePane = pane;
    d->leftPane->viewModes().setActive(pane == d->leftPane);
    d->rightPane->viewModes().setActive(pane == d->rightPane);
    d->changingActivePane = false;
    showActiveLocation();
    persistPaneTabSessions();
}

// Turns the requests of both panes into actions of the window. The panes know only the delegate,
// and each connection here decides what the window does with a request.
void PLMMainWindowController::connectPaneDelegate()
{
    PLMMainWindowPaneDelegate *delegate = d->paneDelegate;
    delegate->setPanes(d->leftPane, d->rightPane);
    // Before the window first shows no user acted in a pane: which pane is
    // active is the layout's or a restored state's choice, and the keyboard
    // starts there.
    connect(delegate, &PLMMainWindowPaneDelegate::activePaneRequested, this, [this](PLMPane *pane) {
        if (d->firstLayoutPassScheduled) {
            setActivePane(pane);
        }
    });
    connect(delegate, &PLMMainWindowPaneDelegate::paneLocationChanged, this, [this](PLMPane *pane) {
        // The location shown is the active pane's, so a move in the other pane leaves it alone.
        // The tabs are saved in both cases, since each pane has its own session.
        if (pane == d->activePane) {
            showActiveLocation();
        }
        persistPaneTabSessions();
    });
    connect(delegate, &PLMMainWindowPaneDelegate::paneSelectionChanged, this, [this] { showActiveLocation(); });
    connect(delegate, &PLMMainWindowPaneDelegate::renameCompleted, this,
            [this](const QUrl &oldURL, const QUrl &newURL) {
                fileHistory().registerCompletedLocalRenameFromURL(oldURL, newURL);
            });
    connect(delegate, &PLMMainWindowPaneDelegate::openSelectionRequested, this,
            [this] { d->opener->openSelected(d->activePane); });
    // These commands come from a pane and not from a key press, so there is no event to pass on.
    connect(delegate, &PLMMainWindowPaneDelegate::commandRequested, this,
            [this](PLMCommand command, const QVariant &value) { handleCommand(command, nullptr, value); });
    connect(delegate, &PLMMainWindowPaneDelegate::requestRefused, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(delegate, &PLMMainWindowPaneDelegate::dropTransferRequested, this,
            [this](PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, PLMCopyMoveOperation operation) {
                // The service is looked up at each drop; without one the drop has no effect here.
                // Any operation other than Move is passed on as false.
                if (PLMWindowTransfersService *transfers = service<PLMWindowTransfersService>()) {
                    transfers->transferDroppedURLs(*pane, urls, directoryURL, operation == PLMCopyMoveOperation::Move);
                }
            });
}

// Only moves the keyboard focus. The change of the active pane follows from it, when
// focusChanged() finds the focus inside the other pane's view.
void PLMMainWindowController::switchPane()
{
    if (PLMPane *target = targetPane()) {
        target->focus();
    }
}

// `now` is null when the application loses the focus, and it lies in another window when a dialog
// takes it. In both cases the active pane stays as it is.
void PLMMainWindowController::focusChanged(QWidget *now)
{
    // A click into a pane makes it the active pane.
    if (now == nullptr || now->window() != window()) {
        return;
    }
    // Placed before the check below, so that the actions are also refreshed for focus moves that
    // happen while the active pane changes.
    PLMWindowActions::of(*this)->refreshSoon();
    if (d->changingActivePane) {
        return;
    }
    // Comparing with the active pane first keeps focus moves within one pane from saving the tabs
    // each time.
    if (d->leftPane != d->activePane && isDescendant(now, d->leftPaneView)) {
        setActivePane(d->leftPane);
    } else if (d->rightPane != d->activePane && isDescendant(now, d->rightPaneView)) {
        setActivePane(d->rightPane);
    }
}

// Does not look at which setting changed, so everything that depends on settings is applied again
// each time. The refresh comes last, so it works with the reloaded keys.
void PLMMainWindowController::settingsChanged()
{
    applyMainWindowChromeColors();
    d->bars->applySavedPanelVisibility();
    // Bindings are settings too.
    PLMWindowActions::of(*this)->reloadKeys();
    d->keys->reloadLearnedKeys();
    PLMWindowActions::of(*this)->refreshSoon();
}

void PLMMainWindowController::resetWindowLayoutToDefaults()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // Only writes the setting; the splitter of this open window is moved by
    // restoreDefaultPaneSplit() at the end.
    settings.setMainPaneSplitFraction(kPLMMainPaneSplitFractionDefault);
    const QString autosaveName = QLatin1String(PLMMainWindowFrameAutosaveName);
    // The name is taken away while the frame changes and given back afterwards. The saved frame is
    // removed in between, so that setting the name again finds no old frame to put over the new
    // one.
    setFrameAutosaveName(QString());
    removeFrameUsingName(autosaveName);
    QWidget *window = this->window();
    // Falls back from the window's own screen to the primary one, and without any screen to a
    // fixed area of 1400 by 900 at the origin.
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1400, 900);
    window->setGeometry(PLMResetWindowFrame(visible));
    setFrameAutosaveName(autosaveName);
    saveFrameUsingName(autosaveName);
    d->splits->restoreDefaultPaneSplit();
    setStatusMessage(QStringLiteral("Window position, size, and pane splitter reset"));
}

void PLMMainWindowController::flushRemoteEditSessionsBeforeTermination()
{
    // The sessions belong to the process: one flush uploads every window's.
    PLMRemoteEditRegistry::shared().flush();
}

void PLMMainWindowController::restoreDetachedTabState(const QVariantMap &state)
{
    // The new window shows the tab in its left pane.
    d->leftPane->tabs().restoreDetachedTabState(state);
    // A state without this key passes an invalid QVariant to apply().
    d->leftPane->viewStyle().apply(state.value(QStringLiteral("viewStyle")));
    setActivePane(d->leftPane);
    persistPaneTabSessions();
}

void PLMMainWindowController::persistPaneTabSessions()
{
    // Before the saved sessions are restored the panes hold only their initial tabs, and saving
    // those would overwrite the sessions still to be read.
    if (!d->tabSessionsRestored) {
        return;
    }
    PLMPersistTabsForPane(*d->leftPane, PLMLeftPaneTabSessionKey);
    PLMPersistTabsForPane(*d->rightPane, PLMRightPaneTabSessionKey);
    // No synchronize here: the store writes its file on its own queue within
    // seconds, and the GUI thread must not wait for the disk.
}

PLMMainWindow *PLMMainWindow::create(QObject *parent)
{
    return new PLMMainWindowController(parent);
}

PLMMainWindow *PLMMainWindow::forWindow(const QWidget *window)
{
    // Gives nullptr when the window's controller is not a main window's.
    return qobject_cast<PLMMainWindow *>(PLMWindowController::controllerForWindow(window));
}

void PLMMainWindow::setApplicationHooks(ApplicationHooks hooks)
{
    // Replaces the whole set: a hook left empty in a later call also clears the one set before.
    PLMMainWindowApplication() = std::move(hooks);
}

void PLMMainWindowController::suppressOpenCommandsBriefly()
{
    commandWindow()->suppressOpenCommandsBriefly();
}

// Shows an error as a sheet on this window. The order of the tests decides what is shown:
// cancellation first, then missing permission, then everything else with the error's description
// as the main text.
void PLMMainWindowController::showError(const PLMErrorValue &error)
{
    QMessageBox *alert = nullptr;
    // Tested before PLMErrorIsCancellation(), whose branch returns without a message; this kind of
    // cancellation is shown, as information and not as a warning.
    if (error.is(PLMURLErrorDomain, PLMURLErrorCancelled)) {
        const QString text = error.localizedDescription();
        alert = PLMAlert(QStringLiteral("Operation cancelled"),
                         text.isEmpty() ? QStringLiteral("The operation was cancelled.") : text);
        alert->setIcon(QMessageBox::Information);
    } else if (PLMErrorIsCancellation(error)) {
        // Callers filter the user's own cancellations.
        return;
    } else if (PLMPrivilegedFileOps::isPermissionError(&error)) {
        alert = PLMAlert(QStringLiteral("Permission denied"), error.localizedDescription());
        alert->setIcon(QMessageBox::Warning);
    } else {
        alert = PLMAlert(error.localizedDescription(), QString());
        alert->setIcon(QMessageBox::Warning);
    }
    PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
    // The answer arrives later, when the controller may already be gone, so the callback holds a
    // guarded pointer and not `this`.
    const QPointer<PLMMainWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak](PLMAlertAnswer) {
        if (weak) {
            // The key that closed the sheet must not open the selection too.
            weak->commandWindow()->suppressOpenCommandsBriefly();
        }
    });
}
