// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMarginsF>
#include <QSizeF>

// Item sizes and spacing of the pane's grids: the icon grid (view modes 2
// icons and 3 large icons) and the column grid (view mode 1). Pure
// functions; the grid widgets call them whenever their width changes and set
// the result only when it differs.

struct PLMGridLayoutMetrics {
    double interItemSpacing = 0;
    double lineSpacing = 0;
    QMarginsF sectionInset;
};

inline constexpr double kPLMIconScaleMinimum = 0.75;
inline constexpr double kPLMIconScaleMaximum = 1.6;
inline constexpr double kPLMColumnGridItemHeight = 22;
inline constexpr double kPLMColumnGridMaxItemWidth = 220;
// The column item's image and margins (4 + 14 + 6 + 6) beside its name.
inline constexpr double kPLMColumnItemChrome = 30;

PLMGridLayoutMetrics PLMIconGridMetrics(qint64 viewMode);
PLMGridLayoutMetrics PLMColumnGridMetrics();

double PLMClampedIconScale(double scale);
// 112 × 112 in icons mode, 172 × 180 in large icons mode, at scale 1.
QSizeF PLMIconTileBaseSize(qint64 viewMode);
// The icon drawn when there is no thumbnail: 56 or 132 points square.
int PLMIconTileImageSize(qint64 viewMode);
// The thumbnail asked for: 112 or 264 points square.
int PLMIconTileThumbnailSize(qint64 viewMode);

// `gridWidth`: the grid's viewport width; `contentInsets`: the scroll
// area's own left and right insets.
QSizeF PLMIconGridItemSize(qint64 viewMode, double gridWidth, double iconScale, double contentInsets = 0);
QSizeF PLMColumnGridItemSize(double gridWidth);
