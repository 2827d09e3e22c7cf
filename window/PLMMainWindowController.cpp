// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, settings, focus, status tasks and the outside requests of a
// main window.
#include "window/PLMMainWindowController.h"

#include "core/PLMErrors.h"
#include "core/PLMProductLinks.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "core/ui/PLMAlert.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/PLMPaneStandIns.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMPrivilegedFileOps.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowWidgets.h"
#include "window/PLMStableSplitView.h"
#include "window/PLMStatusTasks.h"
#include "window/private/PLMMainWindowPrivate.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

namespace {

constexpr qsizetype kMaxWorkspaceNameLength = 256;
// A copy of many small files finishes tasks all the time; listing the panes
// anew for each would keep them busy for nothing.
constexpr QSize kInitialContentSize(1320, 820);
constexpr QSize kMinimumWindowSize(920, 560);

QString locationString(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.toString();
}

bool isDescendant(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

} // namespace

PLMMainWindowController::ApplicationHooks &PLMMainWindowApplication()
{
    static PLMMainWindowController::ApplicationHooks hooks;
    return hooks;
}

PLMMainWindowController::PLMMainWindowController(QObject *parent) : PLMWindowController(new PLMCommandWindow, parent)
{
    PLMCommandWindow *window = commandWindow();
    window->setWindowTitle(QStringLiteral("PelmarFileManager"));
    window->setMinimumSize(kMinimumWindowSize);
    window->resize(kInitialContentSize);
    installKeyHandlers();

    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { settingsChanged(); }));

    m_statusTasks = std::make_unique<PLMStatusTaskRegistry>();
    m_transferFollowUp = std::make_unique<PLMTransferFollowUp>(static_cast<PLMTransferFollowUpHost &>(*this),
                                                               PLMTransferEngine::sharedEngine());

    m_archiveProvider = std::make_unique<PLMArchiveProvider>();
    m_connectionProvider = std::make_unique<PLMUnavailableProvider>(QLatin1String(PLMConnectionURLScheme),
                                                                    QStringLiteral("Remote connections"));
    m_deviceProvider
        = std::make_unique<PLMUnavailableProvider>(QLatin1String(PLMDeviceURLScheme), QStringLiteral("Devices"));

    buildUI();
    setFrameAutosaveName(QLatin1String(PLMMainWindowFrameAutosaveName));
    m_focusConnection
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { focusChanged(now); });
}

PLMMainWindowController::~PLMMainWindowController()
{
    disconnect(m_focusConnection);
    // The panes outlive their widgets' window only briefly; they must not
    // call back into a controller that is going away.
    for (PLMFilePaneViewController *pane : {m_leftPane, m_rightPane}) {
        if (pane) {
            pane->setDelegate(nullptr);
        }
    }
}

PLMCommandWindow *PLMMainWindowController::commandWindow() const
{
    return static_cast<PLMCommandWindow *>(window());
}

void PLMMainWindowController::showWindow()
{
    PLMWindowController::showWindow();
    if (!m_firstLayoutPassScheduled) {
        m_firstLayoutPassScheduled = true;
        // After the window's first layout, which Qt does once it is shown.
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] { runFirstLayoutPass(); });
    }
}

PLMFilePaneViewController *PLMMainWindowController::targetPane() const
{
    return m_activePane == m_rightPane ? m_leftPane : m_rightPane;
}

void PLMMainWindowController::setActivePane(PLMFilePaneViewController *pane)
{
    if (pane == nullptr || (pane != m_leftPane && pane != m_rightPane)) {
        return;
    }
    m_changingActivePane = true;
    m_activePane = pane;
    m_leftPane->setActivePane(pane == m_leftPane);
    m_rightPane->setActivePane(pane == m_rightPane);
    m_changingActivePane = false;
    updateSelectedPathLabel();
    updateWindowTitle();
}

void PLMMainWindowController::switchPane()
{
    if (PLMFilePaneViewController *target = targetPane()) {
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
    applyRowColours();
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    setSidebarVisible(settings.boolForKey(QLatin1String(PLMSettingShowSidebar)));
    setSidePreviewVisible(settings.boolForKey(QLatin1String(PLMSettingShowSidePreview)));
    setCollectShelfVisible(settings.boolForKey(QStringLiteral("view.showCollectShelf")));
}

void PLMMainWindowController::flushRemoteEditSessionsBeforeTermination()
{
    // No remote edit sessions exist until remote connections can be edited.
}

void PLMMainWindowController::restoreDetachedTabState(const QVariantMap &state)
{
    // The new window shows the tab in its left pane.
    m_leftPane->restoreDetachedTabState(state);
}

void PLMMainWindowController::setApplicationHooks(ApplicationHooks hooks)
{
    PLMMainWindowApplication() = std::move(hooks);
}

namespace {

// The text widget being edited in the window, if any.
QWidget *editedText(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)) {
        return focus;
    }
    return nullptr;
}

} // namespace

void PLMMainWindowController::undo()
{
    if (QWidget *text = editedText(window())) {
        QMetaObject::invokeMethod(text, "undo");
        return;
    }
    setStatusMessage(QStringLiteral("Nothing to undo yet"));
}

void PLMMainWindowController::redo()
{
    if (QWidget *text = editedText(window())) {
        QMetaObject::invokeMethod(text, "redo");
        return;
    }
    setStatusMessage(QStringLiteral("Nothing to redo yet"));
}

void PLMMainWindowController::collectExternalURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    Q_EMIT externalCollectRequested(urls);
    // Nothing holds the items until the Collect Shelf exists.
    setStatusMessage(QStringLiteral("The Collect Shelf is not available yet"));
}

void PLMMainWindowController::showCommandPalette()
{
    handleCommand(PLMCommandShowCommandPalette);
}

bool PLMMainWindowController::openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier)
{
    const QString trimmed = nameOrIdentifier.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxWorkspaceNameLength) {
        return false;
    }
    // No workspaces can be saved yet, so none matches.
    return false;
}

QString PLMMainWindowController::automationWindowSummary() const
{
    const QString title = window()->windowTitle().isEmpty() ? QStringLiteral("Pelmar") : window()->windowTitle();
    const QStringList folders = automationPaneFolderStrings();
    return QStringLiteral("%1 — %2 | %3").arg(title, folders.at(0), folders.at(1));
}

QStringList PLMMainWindowController::automationPaneFolderStrings() const
{
    return {locationString(m_leftPane->currentURL()), locationString(m_rightPane->currentURL())};
}

QStringList PLMMainWindowController::automationSelectedItemStrings() const
{
    QStringList items;
    if (m_activePane) {
        for (const QUrl &url : m_activePane->selectedURLsIncludingParent(false)) {
            items.append(locationString(url));
        }
    }
    return items;
}

QStringList PLMMainWindowController::automationWorkspaceNames() const
{
    return {};
}

void PLMMainWindowController::openFeedbackPage()
{
    const QUrl url(PLMFeedbackPageURL());
    if (!url.isValid() || url.scheme().isEmpty()) {
        return;
    }
    // Through the helper, like every opening: a slow browser start never
    // holds the window.
    PLMWorkspaceOpenURLAsync(url, m_lifetime.guard([this](PLMOptionalError error) {
        if (error) {
            showError(*error);
        }
    }));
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
    PLMBeginAlertSheet(alert, window(), [weak](int) {
        if (weak) {
            // The key that closed the sheet must not open the selection too.
            weak->commandWindow()->suppressOpenCommandsBriefly();
        }
    });
}
