// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/connections/PLMMainWindowConnections.h"

#include "connections/PLMCleartextPasswordConsent.h"
#include "connections/PLMConnectionStore.h"
#include "features/connections/PLMConnectionManagerWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "ui/PLMAlert.h"

#include <QApplication>
#include <QMessageBox>

#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// Opens the Connections window, carries its "Connect" through to the panes, and installs the
// question asked before a password travels unencrypted. The callbacks left behind may run after a
// pane or window is gone, so they hold QPointers and test them first. The reload delays here are
// all counted from the moment of connecting, not from one another.
constexpr std::chrono::milliseconds kRootReloads[] = {350ms, 1250ms, 2500ms};

void openConnection(PLMWindowHost &host, const PLMConnection &connection)
{
    for (PLMPane *pane : {host.leftPane(), host.rightPane()}) {
        if (pane && pane->volumes()) {
            pane->volumes()->refresh();
        }
    }
    const QUrl root = connection.rootURL();
    // Read when "Connect" is pressed, so it is the pane active then, not the one active when the
    // Connections window opened.
    const QPointer<PLMPane> pane = host.activePane();
    if (!pane) {
        return;
    }
    pane->goToURL(root);
    const QString rootText = root.toString();
    // The timers start together. Someone who leaves the root after one second gets the 350 ms
    // reload but not the later two, unless the pane is back at the root by then. The pane is also
    // the timer's context, so its destruction cancels what is pending.
    for (const std::chrono::milliseconds delay : kRootReloads) {
        QTimer::singleShot(delay, pane.data(), [pane, rootText] {
            if (pane && pane->currentURL().toString() == rootText) {
                pane->reload();
            }
        });
    }
}

} // namespace

PLMConnectionManagerWindowController *PLMShowConnections(PLMWindowHost &host)
{
    auto *manager = new PLMConnectionManagerWindowController(PLMConnectionStore::sharedStore());
    // The host lives as long as its window object.
    const QPointer<QObject> alive(host.hostObject());
    // `host` is captured by reference, so `alive` has to be tested before it is used.
    manager->setOpenConnectionHandler([alive, &host](const PLMConnection &connection) {
        if (alive) {
            openConnection(host, connection);
        }
    });
    host.keepUtilityWindow(manager);
    return manager;
}

void PLMAskCleartextPasswordsOver(PLMWindowHost &host)
{
    const QPointer<QWidget> installed(host.window());
    PLMSetCleartextPasswordQuestion([installed](const PLMConnection &connection, PLMCleartextPasswordAnswer answer) {
        QWidget *over = QApplication::activeWindow() ? QApplication::activeWindow()->window() : installed.data();
        // With nowhere to put a sheet the question still gets its answer, and that answer is no.
        if (!over) {
            answer(false);
            return;
        }
        QMessageBox *alert
            = PLMAlert(PLMCleartextPasswordQuestionText(connection), PLMCleartextPasswordDetailText(connection));
        alert->setIcon(QMessageBox::Warning);
        PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
        // FirstButton is "Continue" because of the label order above; every other response counts
        // as no.
        PLMBeginAlertSheet(alert, over, [answer = std::move(answer)](PLMAlertAnswer response) {
            answer(response == PLMAlertAnswer::FirstButton);
        });
    });
}

void PLMRegisterConnectionsCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowConnections, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMShowConnections(host); });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 41, {PLMCommand::ShowConnections});
}
