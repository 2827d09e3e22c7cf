// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The pixel edits of the image tools: four rotations and mirrors, and
// resizing to a box or by a percentage. Pure and thread-safe.

enum class PLMImageTransform {
    RotateClockwise = 0,
    RotateCounterclockwise = 1,
    Rotate180 = 2,
    MirrorHorizontally = 3,
    MirrorVertically = 4,
};

// The task title of a transform ("Rotating clockwise" …).
QString PLMTitleForImageTransform(PLMImageTransform transform);

// Exact pixel moves; the format (and so the bit depth) and colour space stay.
QImage PLMTransformedImage(const QImage &image, PLMImageTransform transform);

// What the resize dialog asks for. A pixel side below 1 is not set.
struct PLMImageResizeRequest {
    bool percentMode = false;
    double percent = 100;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool keepAspectRatio = true;
};

// The new size for an image of `size`: percent of each side, the largest
// size inside the box keeping proportions (smaller images grow), or the set
// sides as they are. Halves round away from zero; each side is at least 1.
QSize PLMResizedImageSize(QSize size, const PLMImageResizeRequest &request);

// `image` at `size` with smooth interpolation; null when Qt cannot make it.
QImage PLMResizedImage(const QImage &image, QSize size);
