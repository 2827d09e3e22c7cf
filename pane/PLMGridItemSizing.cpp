// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMGridItemSizing.h"

#include <algorithm>
#include <cmath>

namespace {

// The widest item that fits `available` points, at most `wanted`.
double fittedItemWidth(double available, double wanted)
{
    // One whole point is kept spare: 100.7 available gives a fit of 99.
    const double fit = std::floor(available) - 1;
    if (fit <= 1) {
        // Reached below 3 available points. Half the width is used, so 2.5 gives 1.25, and 0.5 is
        // the floor for zero or negative widths, which keeps the result positive.
        return available > 0 ? std::max(available * 0.5, 0.5) : 0.5;
    }
    return std::max(1.0, std::min(wanted, fit));
}

} // namespace

PLMGridLayoutMetrics PLMIconGridMetrics(PLMViewMode viewMode)
{
    if (viewMode == PLMViewMode::LargeIcons) {
        return {10, 12, QMarginsF(8, 8, 8, 8)};
    }
    return {6, 8, QMarginsF(8, 8, 8, 8)};
}

PLMGridLayoutMetrics PLMColumnGridMetrics()
{
    return {0, 8, QMarginsF(4, 4, 4, 4)};
}

double PLMClampedIconScale(double scale)
{
    // Tested before the clamp, which only compares with the limits and would hand NaN back.
    if (std::isnan(scale)) {
        return kPLMIconScaleMinimum; // a damaged stored value
    }
    return std::clamp(scale, kPLMIconScaleMinimum, kPLMIconScaleMaximum);
}

QSizeF PLMIconTileBaseSize(PLMViewMode viewMode)
{
    return viewMode == PLMViewMode::LargeIcons ? QSizeF(172, 180) : QSizeF(112, 112);
}

int PLMIconTileImageSize(PLMViewMode viewMode)
{
    return viewMode == PLMViewMode::LargeIcons ? 132 : 56;
}

int PLMIconTileThumbnailSize(PLMViewMode viewMode)
{
    return viewMode == PLMViewMode::LargeIcons ? 264 : 112;
}

QSizeF PLMIconGridItemSize(PLMViewMode viewMode, double gridWidth, double iconScale, double contentInsets)
{
    const double scale = PLMClampedIconScale(iconScale);
    const QSizeF base = PLMIconTileBaseSize(viewMode);
    const QMarginsF inset = PLMIconGridMetrics(viewMode).sectionInset;
    const double available = gridWidth - inset.left() - inset.right() - contentInsets;
    // Only the width gives way in a narrow grid. Icons at scale 1.6 want 179.2 × 179.2; a
    // 100-point grid leaves 84 after the insets, so the item becomes 83 × 179.2.
    return {fittedItemWidth(available, base.width() * scale), base.height() * scale};
}

QSizeF PLMColumnGridItemSize(double gridWidth)
{
    const QMarginsF inset = PLMColumnGridMetrics().sectionInset;
    const double available = gridWidth - inset.left() - inset.right();
    // A 200-point grid leaves 192 and gives 191; at 300 the maximum of 220 applies.
    return {fittedItemWidth(available, kPLMColumnGridMaxItemWidth), kPLMColumnGridItemHeight};
}
