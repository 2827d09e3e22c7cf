// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

// The main window's chrome colours: each element a "#RRGGBB" setting with a
// built-in light and dark fallback. Keys marked as following the system
// switch ("appearance.useSystemBarColors") take their fallback while it is
// on. Text colours are made readable on their backgrounds. Main thread (the
// settings and palettes are read at every call; nothing is cached).

struct PLMChromeColorEntry {
    const char *key;
    QRgb light;
    QRgb dark;
    bool followsSystemSwitch;
};
// The chrome table's entry of `key`, or null for a key outside it.
const PLMChromeColorEntry *PLMChromeColorEntryForKey(const char *key);

// The light or the dark colour, by the appearance.
QColor PLMWindowAdaptiveColor(const QColor &light, const QColor &dark, bool darkAppearance);
// Whether `widget`'s window shows the dark appearance (its palette's window
// colour); the application's palette without a widget.
bool PLMWindowIsDark(const QWidget *widget);
// The fallback while the system switch is on, else the setting or the
// fallback.
QColor PLMConfiguredWindowChromeColor(const char *key, const QColor &fallback);
// A chrome colour of the table in `widget`'s appearance (the switch
// honoured where the table says so).
QColor PLMChromeColor(const char *key, const QWidget *widget);

// The command bar's control background: a dark bar (brightness below 0.48)
// moved 62 % toward its text, or 74 % when that is still darker than 0.52;
// any other bar moved 18 % toward white.
QColor PLMAIControlBackgroundColor(const QColor &bar, const QColor &text);
// #181B22 on a background brighter than 0.52, else #F6F7FA.
QColor PLMTextColorForControlBackground(const QColor &background);

// Every chrome colour resolved for one appearance, texts made readable.
struct PLMChromeColors {
    QColor statusBackground;
    QColor statusText;
    QColor commandBackground;
    QColor commandText;
    QColor commandControlBackground;
    QColor commandControlText;
    QColor buttonBarBackground;
    QColor buttonBarText;
    QColor outputBackground;
    QColor outputText;
    QColor splitter;
    QColor titleBar;
    QColor titleText;
    QColor toolbarIcon;
};
PLMChromeColors PLMResolvedChromeColors(bool darkAppearance);

// The window's palette for a theme: none (the application's) for "System",
// else a light or dark palette around the title bar colour B (dark below a
// luminance of 0.34).
QPalette PLMChromePaletteForBackground(const QColor &background);
