// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's quiet status line and its hold on Open after a feature's sheet
// (PLMWindowSheetService). One per window, held by it. Main thread only.
class PLMMainWindowSheetService final : public PLMWindowSheetService
{
public:
    explicit PLMMainWindowSheetService(PLMMainWindowController &window) : m_window(window) { }

    void sheetDidClose() override;
    void showProgressMessage(const QString &message) override;

private:
    PLMMainWindowController &m_window;
};
