// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ui/PLMFeatureTheme.h"

#include <QPalette>
#include <QWidget>

void PLMApplyFeatureWindowTheme(QWidget *window)
{
    // The appearance colours come with the settings store; until then the
    // feature theme is the system look.
    PLMApplySystemWindowAppearance(window);
}

void PLMApplySystemWindowAppearance(QWidget *window)
{
    if (window) {
        window->setPalette(QPalette());
    }
}
