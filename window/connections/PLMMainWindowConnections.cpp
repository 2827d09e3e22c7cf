// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/connections/PLMMainWindowConnections.h"

#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnectionStore.h"
#include "pane/PLMPane.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/connections/PLMConnectionManagerWindowController.h"

#include <QApplication>
#include <QMessageBox>

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Opens the connection manager for a main window and installs the question asked before a password
// is sent in cleartext. Both functions hand callbacks to objects that may outlive the window, so
// the callbacks hold it through a QPointer and test it when they run. A connect goes through
// openConnection, which refreshes the volumes, navigates the active pane and then schedules the
// reloads.
constexpr std::chrono::milliseconds kRootReloads[] = {350ms, 1250ms, 2500ms};

void openConnection(PLMMainWindowController &window, const PLMConnection &connection)
{
    for (PLMPane *pane : {window.leftPane(), window.rightPane()}) {
        if (pane && pane->volumes()) {
            pane->volumes()->refresh();
        }
    }
    const QUrl root = connection.rootURL();
    const QPointer<PLMPane> pane = window.activePane();
    if (!pane) {
        return;
    }
    pane->goToURL(root);
    const QString rootText = root.toString();
    for (const std::chrono::milliseconds delay : kRootReloads) {
        // All three timers start together, so the reloads fall 350, 1250 and 2500 ms after the
        // connect and do not add up. With the pane as context object, Qt drops the pending timers
        // when it is destroyed. The URL is compared at each firing, so a pane that has moved
        // elsewhere is left alone.
        QTimer::singleShot(delay, pane.data(), [pane, rootText] {
            if (pane && pane->currentURL().toString() == rootText) {
                pane->reload();
            }
        });
    }
}

} // namespace

PLMConnectionManagerWindowController *PLMShowConnections(PLMMainWindowController &window)
{
    auto *manager = new PLMConnectionManagerWindowController(PLMConnectionStore::sharedStore());
    const QPointer<PLMMainWindowController> weakWindow(&window);
    manager->setOpenConnectionHandler([weakWindow](const PLMConnection &connection) {
        if (weakWindow) {
            openConnection(*weakWindow, connection);
        }
    });
    window.keepUtilityWindow(manager);
    return manager;
}

void PLMAskCleartextPasswordsOver(PLMMainWindowController &window)
{
    const QPointer<PLMCommandWindow> installed(window.commandWindow());
    PLMSetCleartextPasswordQuestion([installed](const PLMConnection &connection, PLMCleartextPasswordAnswer answer) {
        QWidget *over = QApplication::activeWindow() ? QApplication::activeWindow()->window() : installed.data();
        if (!over) {
            // Without a window to carry the sheet the question is still answered, as a refusal.
            answer(false);
            return;
        }
        QMessageBox *alert
            = PLMAlert(PLMCleartextPasswordQuestionText(connection), PLMCleartextPasswordDetailText(connection));
        alert->setIcon(QMessageBox::Warning);
        PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
        // Only the first button, Continue, gives consent; any other response counts as no, so the
        // order of the titles above matters.
        PLMBeginAlertSheet(alert, over, [answer = std::move(answer)](PLMAlertAnswer response) {
            answer(response == PLMAlertAnswer::FirstButton);
        });
    });
}
