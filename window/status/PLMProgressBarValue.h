// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

class QProgressBar;

// Sets a bar's range and, when given, its value, and lets it repaint with the next update of
// its window. QProgressBar::setValue repaints at once whenever the shown
// value changes: during a transfer that is a synchronous paint per update,
// and Qt's raster engine waits there for its pool threads, which a busy
// machine may not run for a long time. Main thread.
void PLMSetProgressBarValue(QProgressBar *bar, int minimum, int maximum, std::optional<int> value);
