// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PLMImageProperties.h"

#include "media/private/PLMImageMetadata.h"

#include <exiv2/exiv2.hpp>

#include <cmath>

// Exiv2 0.27 hands its images out only as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Turns a photo's EXIF entries into display text. The reader opens the file through Exiv2, loads
// its metadata and asks one of three helpers for each key: trimmed text, a list of numbers, or an
// angle in degrees. Each helper gives no value when the key is missing or has no components.
// Numbers pass through this formatter, which keeps up to ten significant digits and turns NaN or
// infinity into an empty string, and the helpers treat that as nothing to show.
QString decimal(double value)
{
    if (!std::isfinite(value)) {
        return QString();
    }
    return QString::number(value, 'g', 10);
}

// Text made only of blanks is trimmed to nothing and counts as absent, so a padded but unfilled
// tag is not shown.
std::optional<QString> textValue(const Exiv2::ExifData &exif, const char *key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() == 0) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(found->toString()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// A zero denominator, as in 0/0, gives NaN instead of a division result; decimal() then makes it
// empty.
double rationalValue(const Exiv2::Exifdatum &datum, long index)
{
    const Exiv2::Rational r = datum.toRational(index);
    return r.second == 0 ? std::nan("") : double(r.first) / double(r.second);
}

// Every component as a decimal, joined with ", ".
std::optional<QString> numberValue(const Exiv2::ExifData &exif, const char *key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() == 0) {
        return std::nullopt;
    }
    QStringList parts;
    const Exiv2::TypeId type = found->typeId();
    const bool rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    // An unusable component is left out while the others stay: 28/1 followed by 0/0 gives "28",
    // and two ISO values of 100 and 200 give "100, 200". With nothing left the whole value is
    // absent.
    for (long i = 0; i < found->count(); ++i) {
        // Rationals exactly: 1/250 is 0.004, not the float nearest to it.
        const QString part = decimal(rational ? rationalValue(*found, i) : double(found->toLong(i)));
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral(", ")));
}

// Degrees, minutes and seconds as one decimal number of degrees.
std::optional<QString> degreesValue(const Exiv2::ExifData &exif, const char *key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    if (found == exif.end() || found->count() == 0) {
        return std::nullopt;
    }
    double degrees = 0;
    double unit = 1;
    // The divisor runs 1, 60, 3600: 48/1, 51/1, 30/1 add up to 48 + 0.85 + 0.00833…, shown as
    // "48.85833333". Fewer than three components are accepted and extra ones ignored. Unlike in
    // numberValue, one NaN component spoils the sum, so the whole position is absent.
    for (long i = 0; i < std::min<long>(found->count(), 3); ++i, unit *= 60) {
        degrees += rationalValue(*found, i) / unit;
    }
    const QString text = decimal(degrees);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

PLMImageProperties PLMReadImageProperties(const QByteArray &path)
{
    PLMImageProperties properties;
    // Must come before the first use of Exiv2 here, since it sets up the XMP toolkit that threads
    // share.
    PLMPrepareImageMetadata();
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(path.constData(), path.size()));
        if (image.get() == nullptr) {
            return properties;
        }
        // exifData() holds nothing from the file until this has run.
        image->readMetadata();
        const Exiv2::ExifData &exif = image->exifData();
        if (exif.empty()) {
            return properties;
        }
        properties.orientation = numberValue(exif, "Exif.Image.Orientation");
        properties.make = textValue(exif, "Exif.Image.Make");
        properties.model = textValue(exif, "Exif.Image.Model");
        properties.software = textValue(exif, "Exif.Image.Software");
        properties.dateTimeOriginal = textValue(exif, "Exif.Photo.DateTimeOriginal");
        properties.lensModel = textValue(exif, "Exif.Photo.LensModel");
        properties.focalLength = numberValue(exif, "Exif.Photo.FocalLength");
        properties.exposureTime = numberValue(exif, "Exif.Photo.ExposureTime");
        properties.fNumber = numberValue(exif, "Exif.Photo.FNumber");
        properties.isoSpeeds = numberValue(exif, "Exif.Photo.ISOSpeedRatings");
        properties.exposureBias = numberValue(exif, "Exif.Photo.ExposureBiasValue");
        properties.meteringMode = numberValue(exif, "Exif.Photo.MeteringMode");
        properties.flash = numberValue(exif, "Exif.Photo.Flash");
        properties.gpsLatitude = degreesValue(exif, "Exif.GPSInfo.GPSLatitude");
        properties.gpsLongitude = degreesValue(exif, "Exif.GPSInfo.GPSLongitude");
        properties.gpsAltitude = numberValue(exif, "Exif.GPSInfo.GPSAltitude");
    } catch (const Exiv2::AnyError &) {
        // A fresh object, so an error at a late key also discards the values already collected;
        // callers never get a half-filled set.
        return PLMImageProperties();
    }
    return properties;
}
