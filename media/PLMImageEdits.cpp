// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PLMImageEdits.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

// Works out image edits without shared state: a transform value selects a task title or an exact
// move of the pixels, while a resize takes two steps, first deriving a target size from the
// request and then scaling to it. The derived sides are at least 1, so the scaling step never sees
// an empty size from it. RotateClockwise and values outside the enum share the last title here,
// whereas the transform itself answers such values with a null image.
QString PLMTitleForImageTransform(PLMImageTransform transform)
{
    switch (transform) {
    case PLMImageTransform::RotateClockwise:
        break;
    case PLMImageTransform::RotateCounterclockwise:
        return QStringLiteral("Rotating counterclockwise");
    case PLMImageTransform::Rotate180:
        return QStringLiteral("Rotating 180 degrees");
    case PLMImageTransform::MirrorHorizontally:
        return QStringLiteral("Mirroring horizontally");
    case PLMImageTransform::MirrorVertically:
        return QStringLiteral("Mirroring vertically");
    }
    return QStringLiteral("Rotating clockwise");
}

QImage PLMTransformedImage(const QImage &image, PLMImageTransform transform)
{
    // Right angles and mirrors take Qt's exact paths: no resampling, the
    // format and colour space kept.
    switch (transform) {
    case PLMImageTransform::RotateClockwise:
        return image.transformed(QTransform().rotate(90));
    case PLMImageTransform::RotateCounterclockwise:
        // Positive angles turn clockwise on screen, so 270 is a quarter turn the other way.
        return image.transformed(QTransform().rotate(270));
    case PLMImageTransform::Rotate180:
        return image.mirrored(true, true);
    case PLMImageTransform::MirrorHorizontally:
        return image.mirrored(true, false);
    case PLMImageTransform::MirrorVertically:
        return image.mirrored(false, true);
    }
    return {};
}

namespace {

// Clamps before rounding, so the conversion to int cannot overflow: 0.3 becomes 1 and 2.5 becomes
// 3.
int roundedSide(double value)
{
    // std::lround rounds halves away from zero.
    const double clamped = std::clamp(value, 1.0, double(std::numeric_limits<int>::max()));
    return std::max(1, int(std::lround(clamped)));
}

} // namespace

QSize PLMResizedImageSize(QSize size, const PLMImageResizeRequest &request)
{
    const double w = std::max(1, size.width());
    const double h = std::max(1, size.height());
    // Percent mode ignores the pixel sides and keepAspectRatio; 50 percent of 101 × 75 gives 51 ×
    // 38.
    if (request.percentMode) {
        return {roundedSide(request.percent / 100.0 * w), roundedSide(request.percent / 100.0 * h)};
    }
    const bool widthSet = request.pixelWidth >= 1;
    const bool heightSet = request.pixelHeight >= 1;
    if (!request.keepAspectRatio) {
        return {widthSet ? request.pixelWidth : int(w), heightSet ? request.pixelHeight : int(h)};
    }
    // Each set side can only lower the scale: 4000 × 3000 in an 800 × 800 box gives min(0.2,
    // 0.267), so 800 × 600. With no side set it stays infinite and becomes 1 below.
    double scale = std::numeric_limits<double>::infinity();
    if (widthSet) {
        scale = std::min(scale, request.pixelWidth / w);
    }
    if (heightSet) {
        scale = std::min(scale, request.pixelHeight / h);
    }
    if (!std::isfinite(scale) || scale <= 0) {
        scale = 1;
    }
    return {roundedSide(scale * w), roundedSide(scale * h)};
}

QImage PLMResizedImage(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty()) {
        return {};
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
