// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <optional>

// Image files read for an edit and written back in their own format.
//
// Reading decodes the first image with the recorded orientation applied, so
// a phone photo is edited as it is seen. What an edit cannot keep is refused
// before anything is written: images of several frames (animated GIF,
// multi-page TIFF), formats Qt cannot write (GIF, HEIC), images over Qt's
// allocation limit and truncated JPEG files. Writing encodes the edited
// pixels in the source's format (lossy quality 95, the image's bit depth and
// colour space) and carries over the source's ICC profile, EXIF (orientation
// 1, no stale thumbnail, the new pixel size), XMP and IPTC.
//
// Paths are bytes as the file system gives them. Thread-safe; callers run
// these on workers, never on the GUI thread.

// Codes of PLMErrorDomain. The resize batch reports its own codes for the
// first two (1225, 1226).
enum PLMImageErrorCode : qint64 {
    PLMImageSourceUnreadableError = 1223, // not readable as an image
    PLMImageUndecodableError = 1224,      // readable, but refused or broken
    PLMImageDestinationError = 1227,      // the output file cannot be created
    PLMImageWriteError = 1228,            // the encoder or metadata writer failed
};

// The largest file an edit reads.
inline constexpr qint64 kPLMEditableImageFileLimit = qint64(1) << 30;

struct PLMEditableImage {
    QImage image;           // oriented pixels of the first image
    QByteArray format;      // Qt's name of the source format ("jpeg", "png" …)
    QByteArray sourceBytes; // the file as read, where the metadata comes from
};

PLMResult<PLMEditableImage> PLMReadEditableImage(const QByteArray &path);

// The reader's next image with the recorded orientation applied and its
// colour space kept (Qt's own automatic transform drops the colour space);
// a null image when it cannot be decoded.
QImage PLMReadOrientedImage(QImageReader &reader);

// Encodes `edited` as `source` was encoded and creates `destinationPath`
// exclusively (it must not exist; never follows a link there). A failure
// leaves no file behind.
PLMResult<void> PLMWriteEditedImage(const PLMEditableImage &source, const QImage &edited,
                                    const QByteArray &destinationPath);

// The same encoding into memory, for callers that place the bytes themselves.
PLMResult<QByteArray> PLMEncodeEditedImage(const PLMEditableImage &source, const QImage &edited);

// The size of the first image as it is seen (orientation applied), read from
// the header only; none when the file is no readable image.
std::optional<QSize> PLMOrientedImageSize(const QByteArray &path);
