// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

class QWidget;

// Tool-window themes: the user's appearance colours (read anew at every call
// from the settings store, each with the system colour as fallback) applied
// through palettes, with text kept readable by the WCAG contrast rule.
// Main thread only; a null widget is ignored.
//
// Left out: title-bar colours. Under server-side decorations a program cannot
// colour its window's title bar.

QColor PLMFeatureBackgroundColor();
QColor PLMFeatureTextColor();
QColor PLMFeatureSelectionColor();
QColor PLMFeatureSelectionTextColor();
QColor PLMFeatureEditorBackgroundColor();
QColor PLMFeatureEditorTextColor();

// WCAG 2 relative luminance and contrast ratio.
double PLMFeatureRelativeLuminance(const QColor &color);
double PLMFeatureContrastRatio(const QColor &a, const QColor &b);
// a + (b - a) * t per red, green, blue and alpha; t clamped to 0 … 1.
QColor PLMFeatureBlendColor(const QColor &a, const QColor &b, double t);
// The text colour when its contrast with the background is at least 4.5,
// else black or white, whichever reads better (black on a tie).
QColor PLMFeatureReadableTextColor(const QColor &text, const QColor &background);
// Dark when the background's luminance is below 0.34.
bool PLMFeatureIsDarkBackground(const QColor &background);
// Whether the application's palette is dark (judged from its window colour;
// judged again whenever asked, as palettes change with the desktop theme).
bool PLMApplicationPaletteIsDark();

// The user's appearance colours for a whole window (internal viewer and
// editor): window, base, text, highlight and button roles.
void PLMApplyFeatureWindowTheme(QWidget *window);

// Returns a window to the system's own look.
void PLMApplySystemWindowAppearance(QWidget *window);
