// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/private/PLMImageMetadata.h"

#include "core/PLMErrors.h"
#include "media/PLMImageFiles.h"

#include <exiv2/exiv2.hpp>

#include <mutex>

// Exiv2 0.27 hands its images out only as std::auto_ptr.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

void PLMPrepareImageMetadata()
{
    // The XMP toolkit must be set up once before threads use it; Exiv2's
    // own warnings would only reach standard error.
    static std::once_flag once;
    // Threads arriving while the first call is still running wait for it, so whoever returns from
    // here finds the toolkit ready.
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

namespace {

using ImagePointer = Exiv2::Image::AutoPtr;

// Exiv2 throws on bytes of no type it knows, so callers open inside a try block.
ImagePointer openInMemory(const QByteArray &bytes)
{
    return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte *>(bytes.constData()), long(bytes.size()));
}

// In a TIFF the first directory describes the pixels themselves; only the
// descriptive tags of the source may go there.
bool keepsTagInTiff(const Exiv2::Exifdatum &datum)
{
    // Tags such as StripOffsets or Compression describe how the source's pixels were stored and
    // would contradict those the encoder has just written.
    static const char *const kDescriptive[] = {"Make",      "Model",    "Orientation",      "DateTime",    "Artist",
                                               "Copyright", "Software", "ImageDescription", "HostComputer"};
    // Other groups, such as Photo and GPSInfo, pass unfiltered.
    if (datum.groupName() != "Image") {
        return true;
    }
    const std::string name = datum.tagName();
    return std::any_of(std::begin(kDescriptive), std::end(kDescriptive),
                       [&](const char *kept) { return name == kept; });
}

// Builds the EXIF block for the edited pixels from the source's. An empty result is returned
// early, so an image without EXIF does not gain an orientation tag.
Exiv2::ExifData editedExif(const Exiv2::ExifData &source, QSize size, bool tiff)
{
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum &datum : source) {
        if (!tiff || keepsTagInTiff(datum)) {
            exif.add(datum);
        }
    }
    if (exif.empty()) {
        return exif;
    }
    // The embedded thumbnail still shows the picture before the edit.
    Exiv2::ExifThumb(exif).erase();
    // The pixels are already turned upright; keeping an old value such as 6 would make viewers
    // turn them a second time.
    exif["Exif.Image.Orientation"] = uint16_t(1);
    // Assigning through [] would create a missing tag, so the dimensions are updated only where
    // the source recorded a width.
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width());
        exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height());
    }
    return exif;
}

} // namespace

// Copies the source's metadata onto freshly encoded bytes and returns the combined file. Failures
// are treated differently on the two sides: an unreadable source returns the encoded bytes as they
// are, while trouble with the destination is an error, because metadata known to exist would be
// lost.
PLMResult<QByteArray> PLMCarryImageMetadata(const QByteArray &sourceBytes, const QByteArray &encoded, QSize size)
{
    PLMPrepareImageMetadata();
    ImagePointer source;
    try {
        source = openInMemory(sourceBytes);
        source->readMetadata();
    } catch (const std::exception &) {
        // Nothing Exiv2 can read: nothing to carry.
        return encoded;
    }
    const bool hasProfile = source->iccProfileDefined();
    // With nothing to carry, the encoder's output is returned without being rewritten.
    if (source->exifData().empty() && source->xmpData().empty() && source->iptcData().empty() && !hasProfile) {
        return encoded;
    }
    try {
        ImagePointer destination = openInMemory(encoded);
        destination->readMetadata();
        // Tested on the destination, since it is the file receiving the tags whose layout matters.
        const bool tiff = destination->imageType() == Exiv2::ImageType::tiff;
        destination->setExifData(editedExif(source->exifData(), size, tiff));
        Exiv2::XmpData xmp = source->xmpData();
        // XMP can repeat the orientation, so it has to agree with the EXIF value set to 1.
        if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end()) {
            xmp["Xmp.tiff.Orientation"] = "1";
        }
        destination->setXmpData(xmp);
        destination->setIptcData(source->iptcData());
        // A profile the encoder wrote stays, as it belongs to the encoded pixels; the source's
        // only fills a gap.
        if (hasProfile && !destination->iccProfileDefined()) {
            const Exiv2::DataBuf *profile = source->iccProfile();
            // A copy, because the source image owns the original; false skips Exiv2's validity
            // check of the profile.
            Exiv2::DataBuf copy(profile->pData_, profile->size_);
            destination->setIccProfile(copy, false);
        }
        destination->writeMetadata();
        Exiv2::BasicIo &io = destination->io();
        // writeMetadata() changes the in-memory file, so the result is read back from its start
        // over its new length, which can differ from that of the encoded input.
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        const Exiv2::DataBuf written = io.read(long(io.size()));
        io.close();
        // Copies the bytes, since the Exiv2 buffer is freed on return.
        return QByteArray(reinterpret_cast<const char *>(written.pData_), qsizetype(written.size_));
    } catch (const std::exception &error) {
        return PLMError(
            PLMImageWriteError,
            QStringLiteral("Image metadata could not be written: %1").arg(QString::fromLocal8Bit(error.what())));
    }
}
