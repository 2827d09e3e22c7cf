// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PLMImageFiles.h"

#include "core/PLMErrors.h"
#include "media/private/PLMImageMetadata.h"
#include "platform/PLMFileReading.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes an image file through an edit and back. Reading gathers the oriented pixels, the format
// name and the original bytes in one record, and decodes only after the format, frame count, size
// and completeness checks have passed. Encoding uses that record twice, for the format and as the
// source of the metadata. Writing finishes the encoding in memory before it creates the
// destination, so an encoding failure touches no file. A separate query reports the displayed size
// without decoding pixels.
PLMErrorValue unreadable()
{
    return PLMError(PLMImageSourceUnreadableError, QStringLiteral("Image source could not be opened."));
}

PLMErrorValue undecodable(const QString &message = QStringLiteral("Image data could not be decoded."))
{
    return PLMError(PLMImageUndecodableError, message);
}

// libjpeg fills a cut-off file with grey and calls that a warning, so Qt
// hands back an image. Entropy-coded data never holds an FF D9 or FF DA
// pair (FF is always stuffed), so a whole file has an end-of-image marker
// after its last start-of-scan marker.
bool jpegIsComplete(const QByteArray &bytes)
{
    // Starts from the last scan because an embedded preview has an end marker of its own, which
    // would make a cut-off main image look whole. Progressive files hold several scans, and only
    // the last one counts. A file with no scan at all is incomplete.
    const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA", 2));
    return lastScan >= 0 && bytes.indexOf(QByteArrayView("\xFF\xD9", 2), lastScan + 2) >= 0;
}

// The 270-degree turn and the two mirrored quarter turns contain the Rotate90 bit as well, so one
// test covers all four orientations that swap width and height.
bool orientationSwapsSides(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

} // namespace

PLMResult<PLMEditableImage> PLMReadEditableImage(const QByteArray &path)
{
    PLMResult<QByteArray> bytes = PLMReadRegularFile(path, kPLMEditableImageFileLimit);
    if (!bytes) {
        return unreadable();
    }
    PLMEditableImage result;
    result.sourceBytes = std::move(bytes).value();
    // The buffer reads straight from result.sourceBytes, so those bytes must stay unchanged until
    // the reader is done.
    QBuffer buffer(&result.sourceBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        // HEIC and AVIF photos: real images Qt has no encoder (nor decoder)
        // for, which deserve a better word than "could not be opened".
        if (result.sourceBytes.mid(4, 4) == "ftyp") {
            return undecodable(QStringLiteral("Images in the HEIF format cannot be written back."));
        }
        return unreadable();
    }
    result.format = reader.format();
    if (reader.imageCount() > 1) {
        return undecodable(QStringLiteral("This image has several frames; editing it would keep only the first."));
    }
    if (!QImageWriter::supportedImageFormats().contains(result.format)) {
        return undecodable(QStringLiteral("Images in the %1 format cannot be written back.")
                               .arg(QString::fromLatin1(result.format).toUpper()));
    }
    const QSize stored = reader.size();
    // An allocation limit of 0 means no limit in Qt, hence the test below. The products are 64-bit
    // because width × height × 4 can pass the int range: 30000 × 20000 pixels need 2,400,000,000
    // bytes. A header without a size skips the check and leaves the verdict to the decoder.
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // Refused readably here rather than as Qt's bare decoding failure. Four
    // bytes a pixel: what the edits work in, whatever the file stores.
    if (stored.isValid() && limitBytes > 0 && qint64(stored.width()) * stored.height() * 4 > limitBytes) {
        return undecodable(QStringLiteral("The image is too large to edit (%1 × %2 pixels).")
                               .arg(stored.width())
                               .arg(stored.height()));
    }
    // Has to come before decoding, which would succeed on a truncated file.
    if (result.format == "jpeg" && !jpegIsComplete(result.sourceBytes)) {
        return undecodable(QStringLiteral("The image file is incomplete."));
    }
    result.image = PLMReadOrientedImage(reader);
    if (result.image.isNull()) {
        return undecodable();
    }
    return result;
}

QImage PLMReadOrientedImage(QImageReader &reader)
{
    // Overrides the setting made by PLMReadEditableImage; with it on, the pixels would be turned
    // once by Qt and again below.
    reader.setAutoTransform(false);
    const QImageIOHandler::Transformations orientation = reader.transformation();
    QImage image = reader.read();
    if (image.isNull() || orientation == QImageIOHandler::TransformationNone) {
        return image;
    }
    const QColorSpace colourSpace = image.colorSpace();
    // As the EXIF orientations read: mirror, then turn.
    if (orientation == QImageIOHandler::TransformationRotate270) {
        // Rotate270 is made up of the mirror, flip and Rotate90 bits. Mirroring both ways is a
        // half turn, so a single turn by 270 gives the same result as the general branch.
        image = image.transformed(QTransform().rotate(270));
    } else {
        image = image.mirrored(orientation.testFlag(QImageIOHandler::TransformationMirror),
                               orientation.testFlag(QImageIOHandler::TransformationFlip));
        if (orientation.testFlag(QImageIOHandler::TransformationRotate90)) {
            image = image.transformed(QTransform().rotate(90));
        }
    }
    // Puts back the colour space saved before the moves, in case a transform lost it.
    image.setColorSpace(colourSpace);
    return image;
}

PLMResult<QByteArray> PLMEncodeEditedImage(const PLMEditableImage &source, const QImage &edited)
{
    QByteArray encoded;
    {
        // The inner scope destroys the writer and buffer before the finished bytes are used.
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, source.format);
        if (source.format == "jpeg" || source.format == "webp") {
            writer.setQuality(95);
        } else if (source.format == "tiff") {
            writer.setCompression(1); // LZW: an edit should not balloon the file
        }
        if (!writer.write(edited)) {
            return PLMError(PLMImageWriteError, QStringLiteral("Image file could not be written."));
        }
    }
    // Passes the edited size, not the source's, so the recorded dimensions follow a resize or a
    // quarter turn.
    return PLMCarryImageMetadata(source.sourceBytes, encoded, edited.size());
}

PLMResult<void> PLMWriteEditedImage(const PLMEditableImage &source, const QImage &edited,
                                    const QByteArray &destinationPath)
{
    PLMResult<QByteArray> encoded = PLMEncodeEditedImage(source, edited);
    if (!encoded) {
        return encoded.error();
    }
    // O_EXCL makes an existing name an error instead of overwriting it. It also means the file is
    // this call's own, which is what permits the unlink on failure. The process umask narrows the
    // 0666 mode.
    const int fd = ::open(destinationPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        return PLMError(PLMImageDestinationError, QStringLiteral("Image destination could not be created."));
    }
    const QByteArray &bytes = encoded.value();
    qsizetype written = 0;
    bool ok = true;
    // write() may take only part of the data: if 4096 of 10000 bytes go out, the next round starts
    // at offset 4096 with 5904 left. An interrupted call is repeated, and a return of 0 counts as
    // failure so the loop cannot spin forever.
    while (ok && written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        ok = count > 0;
        written += ok ? count : 0;
    }
    // fsync brings out disk errors that write() had not reported yet; it is skipped once a write
    // has failed.
    ok = ok && ::fsync(fd) == 0;
    // close() stands on the left of && so that it runs even when ok is already false.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(destinationPath.constData());
        return PLMError(PLMImageWriteError, QStringLiteral("Image file could not be written."));
    }
    return PLMResult<void>::success();
}

std::optional<QSize> PLMOrientedImageSize(const QByteArray &path)
{
    // Opened by its bytes, without blocking on a FIFO, and only when regular.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {
    };
    QFile file;
    // Once file.open() succeeds the QFile closes the descriptor; on any failure up to that point
    // it is closed by hand.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return std::nullopt;
    }
    // size() gives the sides as stored, whatever the auto-transform setting: a 4000 × 3000 photo
    // recorded with a quarter turn is reported as 3000 × 4000.
    return orientationSwapsSides(reader.transformation()) ? stored.transposed() : stored;
}
