// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/PLMWindowController.h"

// The internal editor window.
class PLMInternalEditorWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    using PLMWindowController::PLMWindowController;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::Feature; }
};
