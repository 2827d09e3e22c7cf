// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a photo's metadata says about it, as display text: numbers as
// decimals (an exposure of 1/250 is "0.004", GPS positions in decimal
// degrees without their hemisphere), lists joined with ", ", codes
// (orientation, metering, flash) as their numbers. A value the file does not
// hold is absent. Read from the EXIF, TIFF and GPS groups.
//
// Thread-safe; reads the file, so callers run it on a worker.
struct PLMImageProperties {
    std::optional<QString> orientation;
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> software;
    std::optional<QString> dateTimeOriginal;
    std::optional<QString> lensModel;
    std::optional<QString> focalLength;
    std::optional<QString> exposureTime;
    std::optional<QString> fNumber;
    std::optional<QString> isoSpeeds;
    std::optional<QString> exposureBias;
    std::optional<QString> meteringMode;
    std::optional<QString> flash;
    std::optional<QString> gpsLatitude;
    std::optional<QString> gpsLongitude;
    std::optional<QString> gpsAltitude;
};

// Empty properties for a file without metadata or one Exiv2 cannot read.
PLMImageProperties PLMReadImageProperties(const QByteArray &path);
