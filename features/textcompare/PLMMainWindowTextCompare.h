// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMToolWindowLaunching.h"

#include <QList>
#include <QUrl>

#include <optional>

class PLMCommandRegistrar;
class PLMWindowHost;

// The two sides of a text compare: at most two distinct local files from
// `first`, the rest from `second` when it is given. A side without a file
// stays empty; nothing is refused. Pure; any thread.
struct PLMTextComparePair {
    QUrl left;
    QUrl right;
};
PLMTextComparePair PLMChooseTextComparePair(const QList<PLMLaunchItem> &first,
                                            const std::optional<QList<PLMLaunchItem>> &second);

// Compare Text Files: opens the Text Diff window on the active pane's
// selected files, the second one from the target pane's selection; from the
// Collect Shelf (its focus or one of its actions) on the shelf's items
// alone. The files are checked off the GUI thread. Main thread.
void PLMShowTextCompare(PLMWindowHost &host);

// Puts Compare Text Files into the command registry: its row and menu place.
void PLMRegisterTextCompareCommands(PLMCommandRegistrar &registrar);
