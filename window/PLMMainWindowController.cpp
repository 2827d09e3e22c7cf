// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, settings, focus, the panes' requests and the layout reset of a
// main window.
#include "window/PLMMainWindowController.h"
#include "window/transfers/PLMMainWindowDrops.h"

#include "core/PLMErrors.h"
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "pane/PLMPane.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowRules.h"
#include "window/agents/PLMMainWindowAgents.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/connections/PLMMainWindowConnections.h"
#include "window/edit/PLMMainWindowEdit.h"
#include "window/edit/PLMRemoteEditRegistry.h"
#include "window/history/PLMFileHistory.h"
#include "window/history/PLMMainWindowFileHistory.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/private/PLMMainWindowPrivate.h"
#include "window/sessions/PLMTabSessions.h"
#include "window/status/PLMStatusTasks.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr QSize kInitialContentSize(1320, 820);
constexpr QSize kMinimumWindowSize(920, 560);

bool isDescendant(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

PLMMainWindowApplicationHooks &PLMMainWindowApplication()
{
    static PLMMainWindowApplicationHooks hooks;
    return hooks;
}

PLMMainWindowController::PLMMainWindowController(QObject *parent) : PLMWindowController(new PLMCommandWindow, parent)
{
    PLMCommandWindow *window = commandWindow();
    window->setWindowTitle(QStringLiteral("PelmarFileManager"));
    window->setMinimumSize(kMinimumWindowSize);
    window->resize(kInitialContentSize);
    m_keys = new PLMMainWindowKeys(
        window, [this] { return m_activePane; }, this);
    connect(
        m_keys, &PLMMainWindowKeys::commandRequested, this,
        [this](PLMCommand command, QKeyEvent *event, const QVariant &value) { handleCommand(command, event, value); });

    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { settingsChanged(); }));

    m_statusTasks = std::make_unique<PLMStatusTaskRegistry>();
    m_history = std::make_unique<PLMMainWindowFileHistory>(*this);

    buildUI();
    PLMMainWindowAgents::of(*this).start();
    PLMAskCleartextPasswordsOver(*this);
    setFrameAutosaveName(QLatin1String(PLMMainWindowFrameAutosaveName));
    m_focusConnection
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
    // Last: the sessions of earlier runs, once per process.
    m_edit = new PLMMainWindowEdit(*this, nullptr, this);
    m_edit->registry().restoreOnce(m_edit);
}

PLMMainWindowController::~PLMMainWindowController()
{
    disconnect(m_focusConnection);
    // The panes outlive their widgets' window only briefly; they must not
    // call back into a controller that is going away.
    for (PLMPane *pane : {m_leftPane, m_rightPane}) {
        if (pane) {
            pane->setDelegate(nullptr);
        }
    }
}

PLMCommandWindow *PLMMainWindowController::commandWindow() const
{
    return static_cast<PLMCommandWindow *>(window());
}

PLMFileHistory &PLMMainWindowController::fileHistory() const
{
    return m_history->history();
}

void PLMMainWindowController::showWindow()
{
    PLMWindowController::showWindow();
    if (!m_firstLayoutPassScheduled) {
        m_firstLayoutPassScheduled = true;
        // After the window's first layout, which Qt does once it is shown.
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { m_splits->runFirstLayoutPass(); });
    }
}

PLMPane *PLMMainWindowController::targetPane() const
{
    return m_activePane == m_rightPane ? m_leftPane : m_rightPane;
}

void PLMMainWindowController::setActivePane(PLMPane *pane)
{
    // The panes report their own activation back while it changes.
    if (m_changingActivePane || pane == nullptr || (pane != m_leftPane && pane != m_rightPane)) {
        return;
    }
    m_changingActivePane = true;
    m_activePane = pane;
    m_leftPane->viewModes().setActive(pane == m_leftPane);
    m_rightPane->viewModes().setActive(pane == m_rightPane);
    m_changingActivePane = false;
    showActiveLocation();
    persistPaneTabSessions();
}

void PLMMainWindowController::connectPaneDelegate()
{
    PLMMainWindowPaneDelegate *delegate = m_paneDelegate;
    delegate->setPanes(m_leftPane, m_rightPane);
    connect(delegate, &PLMMainWindowPaneDelegate::activePaneRequested, this,
            [this](PLMPane *pane) { setActivePane(pane); });
    connect(delegate, &PLMMainWindowPaneDelegate::paneLocationChanged, this, [this](PLMPane *pane) {
        if (pane == m_activePane) {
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
            [this] { m_opener->openSelected(m_activePane); });
    connect(delegate, &PLMMainWindowPaneDelegate::commandRequested, this,
            [this](PLMCommand command, const QVariant &value) { handleCommand(command, nullptr, value); });
    connect(delegate, &PLMMainWindowPaneDelegate::requestRefused, this,
            [this](const PLMErrorValue &error) { showError(error); });
    connect(delegate, &PLMMainWindowPaneDelegate::requestUnavailable, this,
            [this](const QString &what) { notAvailableYet(what); });
    connect(delegate, &PLMMainWindowPaneDelegate::dropTransferRequested, this,
            [this](PLMPane *pane, const QList<QUrl> &urls, const QUrl &directoryURL, PLMCopyMoveOperation operation) {
                m_drops->dropURLs(pane, urls, directoryURL, operation);
            });
}

void PLMMainWindowController::switchPane()
{
    if (PLMPane *target = targetPane()) {
        target->focus();
    }
}

void PLMMainWindowController::focusChanged(QWidget *now)
{
    // A click into a pane makes it the active pane.
    if (m_changingActivePane || now == nullptr || now->window() != window()) {
        return;
    }
    if (m_leftPane != m_activePane && isDescendant(now, m_leftPaneView)) {
        setActivePane(m_leftPane);
    } else if (m_rightPane != m_activePane && isDescendant(now, m_rightPaneView)) {
        setActivePane(m_rightPane);
    }
}

void PLMMainWindowController::settingsChanged()
{
    applyMainWindowChromeColors();
    m_bars->applySavedPanelVisibility();
}

void PLMMainWindowController::resetWindowLayoutToDefaults()
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    settings.setMainPaneSplitFraction(kPLMMainPaneSplitFractionDefault);
    const QString autosaveName = QLatin1String(PLMMainWindowFrameAutosaveName);
    setFrameAutosaveName(QString());
    removeFrameUsingName(autosaveName);
    QWidget *window = this->window();
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1400, 900);
    window->setGeometry(PLMResetWindowFrame(visible));
    setFrameAutosaveName(autosaveName);
    saveFrameUsingName(autosaveName);
    m_splits->restoreDefaultPaneSplit();
    setStatusMessage(QStringLiteral("Window position, size, and pane splitter reset"));
}

void PLMMainWindowController::flushRemoteEditSessionsBeforeTermination()
{
    // The sessions belong to the process: one flush uploads every window's.
    m_edit->registry().flush();
}

void PLMMainWindowController::restoreDetachedTabState(const QVariantMap &state)
{
    // The new window shows the tab in its left pane.
    m_leftPane->tabs().restoreDetachedTabState(state);
    m_leftPane->viewStyle().apply(state.value(QStringLiteral("viewStyle")));
    setActivePane(m_leftPane);
    persistPaneTabSessions();
}

void PLMMainWindowController::persistPaneTabSessions()
{
    if (!m_tabSessionsRestored) {
        return;
    }
    PLMPersistTabsForPane(*m_leftPane, PLMLeftPaneTabSessionKey);
    PLMPersistTabsForPane(*m_rightPane, PLMRightPaneTabSessionKey);
    // No synchronize here: the store writes its file on its own queue within
    // seconds, and the GUI thread must not wait for the disk.
}

void PLMMainWindowController::setApplicationHooks(ApplicationHooks hooks)
{
    PLMMainWindowApplication() = std::move(hooks);
}

void PLMMainWindowController::showError(const PLMErrorValue &error)
{
    QMessageBox *alert = nullptr;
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
    const QPointer<PLMMainWindowController> weak(this);
    PLMBeginAlertSheet(alert, window(), [weak](PLMAlertAnswer) {
        if (weak) {
            // The key that closed the sheet must not open the selection too.
            weak->commandWindow()->suppressOpenCommandsBriefly();
        }
    });
}
