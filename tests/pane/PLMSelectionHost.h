// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/widgets/PLMFileViewHost.h"

// A file view's host that answers only the selection it is given.
struct PLMSelectionHost final : PLMFileViewHost {
    const PLMPaneSelection *shown = nullptr;
    const PLMPaneSelection *selection() const override { return shown; }
};
