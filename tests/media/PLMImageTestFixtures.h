// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

// Image files for the image tools' tests, made by Qt or by ImageMagick and
// exiftool (tests skip where those are missing). List this file's source in
// the test binary.

// Runs a fixture tool; false when it is missing or fails.
bool PLMRunImageTool(const QString &program, const QStringList &arguments);
bool PLMImageToolExists(const QString &program);

// A 3×2 picture whose six pixels all differ: row 0 red, green, blue; row 1
// yellow, cyan, magenta.
QImage PLMSixColourImage(QImage::Format format = QImage::Format_RGB32);

// Stored 32×16, left half red, right half blue, written as a JPEG with the
// Display P3 profile, then given orientation 6 ("rotate 90° clockwise to
// show") and the camera model "Pelmar Test Camera" by exiftool. Shown, it is
// 16×32: red above blue.
bool PLMWriteSidewaysPhoto(const QString &path);
inline constexpr char kPLMTestCameraModel[] = "Pelmar Test Camera";

// One tag as exiftool prints it (-s3), empty when absent.
QString PLMExifTag(const QString &path, const QString &tag);

// The colour at the centre of the given quarter-free region, averaged over
// a 3×3 block, so JPEG noise does not matter.
QColor PLMColourNear(const QImage &image, int x, int y);
bool PLMColourIsClose(const QColor &a, const QColor &b, int tolerance = 40);

// A PNG of the given size, 8-bit grey, all black, written row by row with
// zlib so that no picture of that size is ever held in memory.
bool PLMWriteLargeBlackPNG(const QString &path, int width, int height);
