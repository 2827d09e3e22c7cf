// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMAdministratorConfirmation.h"

// The question before an operation with administrator rights when no window
// asks it itself: an application-modal alert over the active window, its
// buttons keyed as every alert's are. Main thread only.
class PLMAdministratorAlert : public PLMAdministratorConfirmation
{
public:
    void confirm(const PLMAdministratorConfirmationRequest &request,
                 std::function<void(bool confirmed)> answer) override;
};
