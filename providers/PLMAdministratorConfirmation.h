// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The question asked before an operation runs with administrator rights. The
// window implements it (as a sheet on itself, or a modal alert when it stands
// for no window), with the buttons in the given order: the first answers
// Return, "Cancel" answers Escape. Called on the main thread; `answer` must be
// called exactly once, on the main thread, with true only for the first
// button.
struct PLMAdministratorConfirmationRequest {
    QString messageText;
    QString informativeText;
    QStringList buttonTitles;
};

class PLMAdministratorConfirmation
{
public:
    virtual ~PLMAdministratorConfirmation() = default;
    virtual void confirm(const PLMAdministratorConfirmationRequest &request, std::function<void(bool confirmed)> answer)
        = 0;
};
