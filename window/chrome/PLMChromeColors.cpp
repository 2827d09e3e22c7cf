// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/chrome/PLMChromeColors.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/widgets/PLMTabButton.h"
#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QWidget>

#include <cstring>

namespace {

// Works out the colours of the window's bars, title, splitter and toolbar icons from a table of
// defaults and the user's settings. Each row holds a settings key, a light and a dark default, and
// whether the switch for system bar colours overrides the saved colour. chromeColor() looks up one
// key, and PLMResolvedChromeColors() combines the results, adjusting text to the background it
// stands on. PLMChromePaletteForBackground() is separate: it derives a whole Qt palette from a
// single background.
constexpr PLMChromeColorEntry kChromeColors[] = {
    {PLMSettingMainStatusBarColor, 0xECEEF2, 0x26272B, true},
    {PLMSettingMainStatusBarTextColor, 0x373A41, 0xE6E6E6, true},
    {PLMSettingAIBarColor, 0xF5F6F9, 0x1F1F22, true},
    {PLMSettingAIBarTextColor, 0x3A3E48, 0xB8B8BA, true},
    {PLMSettingButtonBarColor, 0xE2E5EC, 0x2C2C2E, true},
    {PLMSettingButtonBarTextColor, 0x2F3540, 0xE6E6E6, true},
    {PLMSettingCommandOutputBarColor, 0xF8F9FB, 0x141414, true},
    {PLMSettingCommandOutputTextColor, 0x1F232A, 0xEDEDED, true},
    {PLMSettingPaneSplitterColor, 0x9AA7BA, 0x56606C, false},
    {PLMSettingWindowTitleBarColor, 0xE7EBF3, 0x1D2026, false},
    {PLMSettingWindowTitleTextColor, 0x1F232A, 0xD7DAE0, false},
    {PLMSettingWindowToolbarIconColor, 0x50627C, 0x7AA2F7, false},
};

QColor rgb(QRgb value)
{
    // fromRgb() ignores the alpha byte and gives an opaque colour, so the table can hold plain
    // six-digit values.
    return QColor::fromRgb(value);
}

} // namespace

// Compares the text of the keys, not their addresses, so `key` must not be null. The result points
// into the constant table and stays valid for the whole run; an unknown key gives null.
const PLMChromeColorEntry *PLMChromeColorEntryForKey(const char *key)
{
    for (const PLMChromeColorEntry &entry : kChromeColors) {
        if (std::strcmp(entry.key, key) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

QColor PLMWindowAdaptiveColor(const QColor &light, const QColor &dark, bool darkAppearance)
{
    return darkAppearance ? dark : light;
}

bool PLMWindowIsDark(const QWidget *widget)
{
    // Asks the top-level window's palette, so a palette set on the widget itself does not sway the
    // answer. Without a widget the application's palette decides.
    const QWidget *window = widget ? widget->window() : nullptr;
    const QPalette palette = window ? window->palette() : QApplication::palette();
    return PLMFeatureIsDarkBackground(palette.color(QPalette::Window));
}

QColor PLMConfiguredWindowChromeColor(const char *key, const QColor &fallback)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // The switch hides the saved colour without deleting it, so the user's choice is back when the
    // switch is turned off.
    if (settings.boolForKey(QLatin1String(PLMSettingUseSystemBarColors))) {
        return fallback;
    }
    return settings.colorForKey(QLatin1String(key), fallback);
}

namespace {

// Takes the default for the light or dark appearance and lets the settings override it. For the
// status bar in dark mode the default is 0x26272B, and with the system switch on that is the
// result even if another colour is saved. The splitter, title and toolbar icon rows ignore the
// switch.
QColor chromeColor(const char *key, bool dark)
{
    const PLMChromeColorEntry *entry = PLMChromeColorEntryForKey(key);
    if (!entry) {
        // A key outside the table has no default, so an invalid QColor is handed over as the
        // fallback.
        return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), QColor());
    }
    const QColor fallback = PLMWindowAdaptiveColor(rgb(entry->light), rgb(entry->dark), dark);
    return entry->followsSystemSwitch ? PLMConfiguredWindowChromeColor(key, fallback)
                                      : PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), fallback);
}

} // namespace

QColor PLMChromeColor(const char *key, const QWidget *widget)
{
    return chromeColor(key, PLMWindowIsDark(widget));
}

QColor PLMAIControlBackgroundColor(const QColor &bar, const QColor &text)
{
    // On a dark bar the control is mixed towards the text colour to stand out. If the first mix
    // stays below 0.52, the weight rises from 0.62 to 0.74: a mix of brightness 0.50 is replaced,
    // one of 0.55 is kept. Lighter bars are mixed with white instead.
    if (PLMColorBrightness(bar) < 0.48) {
        const QColor mixed = PLMInterpolatedColor(bar, text, 0.62);
        return PLMColorBrightness(mixed) < 0.52 ? PLMInterpolatedColor(bar, text, 0.74) : mixed;
    }
    return PLMInterpolatedColor(bar, Qt::white, 0.18);
}

QColor PLMTextColorForControlBackground(const QColor &background)
{
    // Uses the same 0.52 as PLMAIControlBackgroundColor(): a control of 0.55 gets dark text, and
    // one of exactly 0.52 or less gets light text.
    return PLMColorBrightness(background) > 0.52 ? rgb(0x181B22) : rgb(0xF6F7FA);
}

// Backgrounds are resolved before the texts that stand on them, because
// PLMFeatureReadableTextColor() needs the background to judge the text. Keep that order when
// adding a pair.
PLMChromeColors PLMResolvedChromeColors(bool dark)
{
    PLMChromeColors c;
    c.statusBackground = chromeColor(PLMSettingMainStatusBarColor, dark);
    c.statusText = PLMFeatureReadableTextColor(chromeColor(PLMSettingMainStatusBarTextColor, dark), c.statusBackground);
    c.commandBackground = chromeColor(PLMSettingAIBarColor, dark);
    c.commandText = PLMFeatureReadableTextColor(chromeColor(PLMSettingAIBarTextColor, dark), c.commandBackground);
    // Built from the adjusted command text, not from the saved colour, so both lines above must
    // have run.
    c.commandControlBackground = PLMAIControlBackgroundColor(c.commandBackground, c.commandText);
    c.commandControlText = PLMTextColorForControlBackground(c.commandControlBackground);
    c.buttonBarBackground = chromeColor(PLMSettingButtonBarColor, dark);
    c.buttonBarText
        = PLMFeatureReadableTextColor(chromeColor(PLMSettingButtonBarTextColor, dark), c.buttonBarBackground);
    c.outputBackground = chromeColor(PLMSettingCommandOutputBarColor, dark);
    c.outputText = PLMFeatureReadableTextColor(chromeColor(PLMSettingCommandOutputTextColor, dark), c.outputBackground);
    c.splitter = chromeColor(PLMSettingPaneSplitterColor, dark);
    c.titleBar = chromeColor(PLMSettingWindowTitleBarColor, dark);
    c.titleText = PLMFeatureReadableTextColor(chromeColor(PLMSettingWindowTitleTextColor, dark), c.titleBar);
    // The icons have no background of their own and are checked against the title bar.
    c.toolbarIcon = PLMFeatureReadableTextColor(chromeColor(PLMSettingWindowToolbarIconColor, dark), c.titleBar);
    return c;
}

QPalette PLMChromePaletteForBackground(const QColor &background)
{
    const bool dark = PLMFeatureIsDarkBackground(background);
    const QColor text = dark ? rgb(0xE6E6E6) : rgb(0x1F232A);
    // darker(125) divides the HSV value by 1.25, so a background of value 43 gives a base of about
    // 34. Input fields thus look sunken on a dark bar, while a light one gets plain white.
    const QColor base = dark ? background.darker(125) : QColor(Qt::white);
    // Starts from the application's palette, so roles not set below, such as the highlight, keep
    // its colours.
    QPalette palette(QApplication::palette());
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, PLMInterpolatedColor(base, text, 0.05));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, PLMInterpolatedColor(background, text, 0.08));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, PLMInterpolatedColor(base, text, 0.55));
    palette.setColor(QPalette::Light, PLMInterpolatedColor(background, Qt::white, 0.2));
    palette.setColor(QPalette::Midlight, PLMInterpolatedColor(background, Qt::white, 0.1));
    palette.setColor(QPalette::Mid, PLMInterpolatedColor(background, text, 0.3));
    palette.setColor(QPalette::Dark, PLMInterpolatedColor(background, Qt::black, 0.3));
    palette.setColor(QPalette::Shadow, Qt::black);
    // setColor fills every group: disabled items need their own, fainter text.
    const QColor faint = PLMInterpolatedColor(text, background, 0.55);
    // Has to follow the calls above, which would otherwise overwrite the disabled group with the
    // normal text colour again.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, faint);
    }
    return palette;
}
