// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

// A window that takes key presses itself for a while, ahead of every key
// route (the hotkey editor learning a shortcut). The handler sees the
// ShortcutOverride and the press of each key aimed at any widget and answers
// whether it took it; a taken override is accepted, so no shortcut fires.
// One capture at a time: setting one replaces the last; it ends when its
// owner clears it or is destroyed. Main thread only.
using PLMKeyCaptureHandler = std::function<bool(QWidget *target, QKeyEvent *event)>;
void PLMSetKeyCapture(QObject *owner, PLMKeyCaptureHandler handler);
// Clears the capture when `owner` set it.
void PLMClearKeyCapture(QObject *owner);
// For the key routing: false when no capture takes the key.
bool PLMRouteKeyCapture(QWidget *target, QKeyEvent *event);
