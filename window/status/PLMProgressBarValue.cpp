// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMProgressBarValue.h"

#include <QProgressBar>

void PLMSetProgressBarValue(QProgressBar *bar, int minimum, int maximum, std::optional<int> value)
{
    if (bar->minimum() == minimum && bar->maximum() == maximum && (!value || bar->value() == *value)) {
        return;
    }
    // With updates off, the bar's own repaint does nothing; turning them back
    // on schedules an ordinary update. A bar whose window has updates off
    // paints nothing anyway and is left as it is.
    const bool deferred = bar->updatesEnabled();
    if (deferred) {
        bar->setUpdatesEnabled(false);
    }
    bar->setRange(minimum, maximum);
    if (value) {
        bar->setValue(*value);
    }
    if (deferred) {
        bar->setUpdatesEnabled(true);
    }
}
