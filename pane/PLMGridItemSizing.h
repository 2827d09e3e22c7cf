// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"

#include <QMarginsF>
#include <QSizeF>

// Item sizes and spacing of the pane's grids: the icon grid (icons and large
// icons) and the column grid. Pure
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

PLMGridLayoutMetrics PLMIconGridMetrics(PLMViewMode viewMode);
PLMGridLayoutMetrics PLMColumnGridMetrics();

double PLMClampedIconScale(double scale);
// 112 × 112 in icons mode, 172 × 180 in large icons mode, at scale 1.
QSizeF PLMIconTileBaseSize(PLMViewMode viewMode);
// The icon drawn when there is no thumbnail: 56 or 132 points square.
int PLMIconTileImageSize(PLMViewMode viewMode);
// The thumbnail asked for: 112 or 264 points square.
int PLMIconTileThumbnailSize(PLMViewMode viewMode);

// `gridWidth`: the grid's viewport width; `contentInsets`: the scroll
// area's own left and right insets.
QSizeF PLMIconGridItemSize(PLMViewMode viewMode, double gridWidth, double iconScale, double contentInsets = 0);
QSizeF PLMColumnGridItemSize(double gridWidth);
