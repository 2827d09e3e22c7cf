// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <functional>

// The colours of a pane's chrome: bars, their texts, the list's rows and
// header. Each comes from an "appearance." setting of the settings store
// when one is stored (the same in light and dark), else from a built-in
// default that follows the palette: dark when the palette's window colour
// is dark; the list's background, text and selection colours default to
// the palette's own (Base, Text, Highlight, HighlightedText). Resolved
// once per settings or palette change into PLMPaneChromeColors; painting
// reads the resolved values. Main thread.

// Whether a palette is dark (its window colour's lightness below half).
bool PLMPaletteIsDark(const QPalette &palette);

// `dark` on a dark palette, else `light`.
QColor PLMAdaptiveChromeColor(const QColor &light, const QColor &dark, const QPalette &palette);

// The stored colour of `key`, or `fallback`.
QColor PLMChromeSettingColor(const char *key, const QColor &fallback);
// As PLMChromeSettingColor, but the fallback alone while
// "appearance.useSystemBarColors" is on.
QColor PLMConfiguredChromeColor(const char *key, const QColor &fallback);

QColor PLMResourceBarFallbackColor(const QPalette &palette);
QColor PLMTabBarFallbackColor(const QPalette &palette);
QColor PLMChromeTextFallbackColor(const QPalette &palette);
QColor PLMBreadcrumbBarFallbackColor(const QPalette &palette);
QColor PLMBreadcrumbTextFallbackColor(const QPalette &palette);
QColor PLMStatsBarFallbackColor(const QPalette &palette);
QColor PLMStatsTextFallbackColor(const QPalette &palette);
QColor PLMColumnHeaderBackgroundFallbackColor(const QPalette &palette);
QColor PLMColumnHeaderTextFallbackColor(const QPalette &palette);

struct PLMPaneChromeColors {
    QColor resourceBar, resourceBarText;
    QColor tabBar, tabText;
    QColor breadcrumbBar, breadcrumbText;
    QColor statsBar, statsText;
    QColor headerBackground, headerText;
    QColor background, text, selection, selectionText, groupSeparator;

    static PLMPaneChromeColors resolve(const QPalette &palette);
};

// A bar that paints its own background from a provider, asked again when
// the palette or theme changes, so that default colours follow light and
// dark without a settings notice.
class PLMAdaptiveBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit PLMAdaptiveBackgroundView(QWidget *parent = nullptr);

    // Asked with the widget's palette; an invalid colour clears the
    // background.
    void setBackgroundColorProvider(std::function<QColor(const QPalette &)> provider);
    void refreshAdaptiveBackground();
    QColor backgroundColor() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<QColor(const QPalette &)> m_provider;
    QColor m_colour;
};
