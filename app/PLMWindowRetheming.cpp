// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMWindowRetheming.h"

#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

// Finds each top-level window's controller and applies the look it names; a window without a
// controller counts as OwnHandling and is skipped.
PLMWindowTheme PLMThemeForWindow(const QWidget *window)
{
    const PLMWindowController *controller = PLMWindowController::controllerForWindow(window);
    return controller ? controller->windowTheme() : PLMWindowTheme::OwnHandling;
}

void PLMRethemeWindowsAfterSettingsChange()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        switch (PLMThemeForWindow(window)) {
        case PLMWindowTheme::OwnHandling:
            continue;
        case PLMWindowTheme::Feature:
            PLMApplyFeatureWindowTheme(window);
            break;
        case PLMWindowTheme::System:
            PLMApplySystemWindowAppearance(window);
            break;
        }
        window->update();
        if (QLayout *layout = window->layout()) {
            // A new theme can change size hints, so a layout that was invalidated is redone now
            // instead of at a later event.
            layout->activate();
        }
    }
}
