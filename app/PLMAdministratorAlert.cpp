// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMAdministratorAlert.h"

#include "ui/PLMAlert.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>

void PLMAdministratorAlert::confirm(const PLMAdministratorConfirmationRequest &request,
                                    std::function<void(bool confirmed)> answer)
{
    QMessageBox *alert = PLMAlert(request.messageText, request.informativeText, QApplication::activeWindow());
    PLMConfigureAlertButtons(alert, request.buttonTitles);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::ApplicationModal);
    // Answered once: when the alert closes, or as a refusal when it goes
    // without closing (the application quits under it).
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(answer));
    QObject::connect(alert, &QDialog::finished, alert, [alert, pending] {
        if (auto reply = std::exchange(*pending, nullptr)) {
            reply(PLMAlertResponse(alert) == PLMAlertAnswer::FirstButton);
        }
    });
    QObject::connect(alert, &QObject::destroyed, [pending] {
        if (auto reply = std::exchange(*pending, nullptr)) {
            reply(false);
        }
    });
    alert->open();
}
