// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMChromeColors.h"

#include "core/PLMSettingsStore.h"

#include <QEvent>
#include <QPainter>

// Chooses the colours of a pane and paints plain bars with them. The fallback functions pick a
// light or dark value by the palette's window lightness, where 127 counts as dark and 128 as
// light. A stored setting then takes precedence, and resolve() gathers the results into one
// struct. The background view works apart from that: it keeps the last colour its provider gave
// and paints from it, so a changed setting shows there only after refreshAdaptiveBackground() is
// called.
bool PLMPaletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor PLMAdaptiveChromeColor(const QColor &light, const QColor &dark, const QPalette &palette)
{
    return PLMPaletteIsDark(palette) ? dark : light;
}

QColor PLMChromeSettingColor(const char *key, const QColor &fallback)
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), fallback);
}

// The switch is tested first, so a stored colour is passed over while it is on but is not erased.
// In resolve() only the two stats colours go through here.
QColor PLMConfiguredChromeColor(const char *key, const QColor &fallback)
{
    if (PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingUseSystemBarColors))) {
        return fallback;
    }
    return PLMChromeSettingColor(key, fallback);
}

QColor PLMResourceBarFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(241, 243, 247), QColor(44, 44, 46), palette);
}

// Shares its dark value with the resource bar; only the light values differ.
QColor PLMTabBarFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(173, 173, 173), QColor(44, 44, 46), palette);
}

// The default for both the resource bar's text and the tab titles.
QColor PLMChromeTextFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(58, 62, 72), QColor(184, 184, 186), palette);
}

// Holds the same two colours as the overload without arguments in PLMBreadcrumbButton.cpp, which
// asks the application's palette instead. Change both together; the same goes for the text colour
// below.
QColor PLMBreadcrumbBarFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(237, 238, 240), QColor(43, 43, 46), palette);
}

QColor PLMBreadcrumbTextFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(58, 62, 72), QColor(159, 160, 161), palette);
}

QColor PLMStatsBarFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(236, 238, 242), QColor(38, 39, 43), palette);
}

QColor PLMStatsTextFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(55, 58, 65), QColor::fromRgbF(0.9f, 0.9f, 0.9f), palette);
}

QColor PLMColumnHeaderBackgroundFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(210, 214, 221), QColor(96, 96, 96), palette);
}

QColor PLMColumnHeaderTextFallbackColor(const QPalette &palette)
{
    return PLMAdaptiveChromeColor(QColor(31, 35, 42), QColor(255, 255, 255), palette);
}

// Reads the store for every field, so the result is a snapshot: a later change of settings or
// palette needs a new call.
PLMPaneChromeColors PLMPaneChromeColors::resolve(const QPalette &palette)
{
    PLMPaneChromeColors c;
    c.resourceBar = PLMChromeSettingColor(PLMSettingResourceBarColor, PLMResourceBarFallbackColor(palette));
    c.resourceBarText = PLMChromeSettingColor(PLMSettingResourceBarTextColor, PLMChromeTextFallbackColor(palette));
    // The tab bar reads the resource bar's key, so one stored colour paints both bars. Their
    // defaults stay apart on a light palette: 173, 173, 173 here against 241, 243, 247.
    c.tabBar = PLMChromeSettingColor(PLMSettingResourceBarColor, PLMTabBarFallbackColor(palette));
    c.tabText = PLMChromeSettingColor(PLMSettingTabTextColor, PLMChromeTextFallbackColor(palette));
    c.breadcrumbBar = PLMChromeSettingColor(PLMSettingBreadcrumbBarColor, PLMBreadcrumbBarFallbackColor(palette));
    c.breadcrumbText = PLMChromeSettingColor(PLMSettingBreadcrumbTextColor, PLMBreadcrumbTextFallbackColor(palette));
    c.statsBar = PLMConfiguredChromeColor(PLMSettingStatsBarColor, PLMStatsBarFallbackColor(palette));
    c.statsText = PLMConfiguredChromeColor(PLMSettingStatsBarTextColor, PLMStatsTextFallbackColor(palette));
    c.headerBackground
        = PLMChromeSettingColor(PLMSettingColumnHeaderBackgroundColor, PLMColumnHeaderBackgroundFallbackColor(palette));
    c.headerText = PLMChromeSettingColor(PLMSettingColumnHeaderTextColor, PLMColumnHeaderTextFallbackColor(palette));
    // Without stored colours (the "System" preset) the list is the palette's.
    c.background = PLMChromeSettingColor(PLMSettingBackgroundColor, palette.color(QPalette::Base));
    c.text = PLMChromeSettingColor(PLMSettingTextColor, palette.color(QPalette::Text));
    c.selection = PLMChromeSettingColor(PLMSettingSelectionColor, palette.color(QPalette::Highlight));
    c.selectionText = PLMChromeSettingColor(PLMSettingSelectionTextColor, palette.color(QPalette::HighlightedText));
    QColor separator = PLMChromeSettingColor(PLMSettingPaneSplitterColor, palette.color(QPalette::Mid));
    // Replaces the alpha of a stored colour as well as that of the default, so the separator is
    // always 72 percent opaque.
    separator.setAlphaF(0.72f);
    c.groupSeparator = separator;
    return c;
}

PLMAdaptiveBackgroundView::PLMAdaptiveBackgroundView(QWidget *parent) : QWidget(parent)
{
}

// Asks the new provider at once, so the colour is current before the first paint.
void PLMAdaptiveBackgroundView::setBackgroundColorProvider(std::function<QColor(const QPalette &)> provider)
{
    m_provider = std::move(provider);
    refreshAdaptiveBackground();
}

void PLMAdaptiveBackgroundView::refreshAdaptiveBackground()
{
    // Without a provider the last colour stays as it is; before one was ever set that is an
    // invalid colour, which paints nothing.
    if (!m_provider) {
        return;
    }
    m_colour = m_provider(palette());
    update();
}

// Paints the stored colour and does not call the provider, so repaints cost no settings lookup.
void PLMAdaptiveBackgroundView::paintEvent(QPaintEvent *)
{
    if (m_colour.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
    }
}

void PLMAdaptiveBackgroundView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new style can bring its own palette, so it counts like a palette change. The base class
    // handles the event first.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange
        || event->type() == QEvent::StyleChange) {
        refreshAdaptiveBackground();
    }
}
