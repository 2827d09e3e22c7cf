// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ui/PLMFeatureTheme.h"

#include "core/PLMSettingsStore.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace {

// Looks up each appearance colour with a chain of fallbacks, measures colours by luminance and
// contrast, and writes the outcome into a window's palette. The editor colours fall back to the
// window colours and those to the style's palette, so a window colour the user sets also reaches
// the editor until it gets one of its own. Nothing is kept here between calls: a window shows
// changed settings only after PLMApplyFeatureWindowTheme runs on it again.
constexpr double kReadableContrast = 4.5;
constexpr double kDarkLuminance = 0.34;

QColor setting(const char *key, const QColor &fallback)
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), fallback);
}

// Asks the style, not QApplication::palette(), so a palette set on the application never becomes
// the fallback for the user's colours.
QPalette systemPalette()
{
    return QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
}

} // namespace

QColor PLMFeatureBackgroundColor()
{
    return setting(PLMSettingBackgroundColor, systemPalette().color(QPalette::Window));
}

QColor PLMFeatureTextColor()
{
    return setting(PLMSettingTextColor, systemPalette().color(QPalette::WindowText));
}

QColor PLMFeatureSelectionColor()
{
    return setting(PLMSettingSelectionColor, systemPalette().color(QPalette::Highlight));
}

QColor PLMFeatureSelectionTextColor()
{
    return setting(PLMSettingSelectionTextColor, systemPalette().color(QPalette::HighlightedText));
}

QColor PLMFeatureEditorBackgroundColor()
{
    return setting(PLMSettingEditorBackgroundColor, PLMFeatureBackgroundColor());
}

QColor PLMFeatureEditorTextColor()
{
    return setting(PLMSettingEditorTextColor, PLMFeatureTextColor());
}

double PLMFeatureRelativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Undoes the sRGB curve, since luminance adds up only in linear light: a straight line for the
    // darkest values, a power curve above. Mid grey 0.5 becomes about 0.214 and so counts as dark
    // under the 0.34 limit.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double PLMFeatureContrastRatio(const QColor &a, const QColor &b)
{
    const double la = PLMFeatureRelativeLuminance(a);
    const double lb = PLMFeatureRelativeLuminance(b);
    // The lighter colour goes on top, so the argument order does not matter and the ratio is at
    // least 1. Black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor PLMFeatureBlendColor(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto mix = [t](float from, float to) { return float(from + (to - from) * t); };
    return QColor::fromRgbF(mix(x.redF(), y.redF()), mix(x.greenF(), y.greenF()), mix(x.blueF(), y.blueF()),
                            mix(x.alphaF(), y.alphaF()));
}

QColor PLMFeatureReadableTextColor(const QColor &text, const QColor &background)
{
    if (PLMFeatureContrastRatio(text, background) >= kReadableContrast) {
        return text;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The fallback always reaches 4.5: even on the worst background, luminance about 0.18, black
    // and white both give about 4.58.
    return PLMFeatureContrastRatio(black, background) >= PLMFeatureContrastRatio(white, background) ? black : white;
}

bool PLMFeatureIsDarkBackground(const QColor &background)
{
    return PLMFeatureRelativeLuminance(background) < kDarkLuminance;
}

bool PLMApplicationPaletteIsDark()
{
    return PLMFeatureIsDarkBackground(QApplication::palette().color(QPalette::Window));
}

void PLMApplyFeatureWindowTheme(QWidget *window)
{
    if (!window) {
        return;
    }
    const QColor background = PLMFeatureBackgroundColor();
    // Corrected before anything is derived from it, so the shades blended below follow the
    // readable colour and not the raw setting.
    const QColor text = PLMFeatureReadableTextColor(PLMFeatureTextColor(), background);
    const QColor editorBackground = PLMFeatureEditorBackgroundColor();
    const QColor selection = setting(PLMSettingEditorSelectionColor, PLMFeatureSelectionColor());
    // Starts from the window's present palette, so roles not set below keep their colours.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, editorBackground);
    // A slight step towards the text works on dark and light themes alike: white text over black
    // gives a grey of about 14 in 255.
    palette.setColor(QPalette::AlternateBase, PLMFeatureBlendColor(editorBackground, text, 0.055));
    palette.setColor(QPalette::Text, PLMFeatureEditorTextColor());
    palette.setColor(QPalette::Button, PLMFeatureBlendColor(background, text, 0.055));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText,
                     setting(PLMSettingEditorSelectionTextColor, PLMFeatureSelectionTextColor()));
    palette.setColor(QPalette::PlaceholderText, PLMFeatureBlendColor(background, text, 0.62));
    window->setPalette(palette);
}

void PLMApplySystemWindowAppearance(QWidget *window)
{
    if (window) {
        // A default palette sets no role, so the window goes back to inheriting its colours.
        window->setPalette(QPalette());
    }
}
