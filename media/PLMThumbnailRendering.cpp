// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/PLMThumbnailRendering.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QUrl>

#include <libheif/heif.h>

#include <sys/stat.h>

#include <memory>

namespace {

// Finds a small picture for a local file, trying the cheapest source first. Once the path is known
// to lead to a regular file, links followed, its modification time is used to look for a matching
// entry in the desktop's thumbnail cache. Failing that, the file itself is decoded, by libheif for
// two extensions and by Qt for the rest. All routes share one fitting rule, so a result stays
// inside the requested square and small images are never enlarged.
bool isRegularFile(const QString &path, struct stat &info)
{
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// Shrinks only: 4000 × 3000 in 128 pixels becomes 128 × 96. The lower bound matters for very long
// images, since 10000 × 10 would come out with a height of 0 and is raised to 128 × 1.
QSize fittedSize(QSize size, int pixels)
{
    if (size.width() <= pixels && size.height() <= pixels) {
        return size;
    }
    return size.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// A fresh entry of the freedesktop thumbnail cache: its URI and modification
// time must be the file's own, else the file changed since it was made.
QImage cachedFreedesktopThumbnail(const QString &path, qint64 modifiedSeconds, int pixels)
{
    // The cache names an entry by the MD5 of the file's URI, so the encoded form must match byte
    // for byte what the program that stored the entry used; a different escaping finds nothing.
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString name
        = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    const QString base
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/");
    // The smallest size that is big enough first, then the next one.
    const QStringList folders = pixels > 256 ? QStringList{QStringLiteral("x-large"), QStringLiteral("xx-large")}
        : pixels > 128                       ? QStringList{QStringLiteral("large"), QStringLiteral("x-large")}
                                             : QStringList{QStringLiteral("normal"), QStringLiteral("large")};
    // For 200 pixels this tries "large" and then "x-large". A missing, stale or unreadable entry
    // only moves on to the next folder.
    for (const QString &folder : folders) {
        struct stat info;
        const QString candidate = base + folder + QLatin1Char('/') + name;
        if (!isRegularFile(candidate, info)) {
            continue;
        }
        QImageReader reader(candidate, "png");
        reader.setAllocationLimit(kPLMThumbnailAllocationLimitMB);
        // The text may follow the pixels: read the whole (small) entry first.
        QImage image = reader.read();
        // A failed read gives a null image without texts, so it fails the URI comparison here too.
        if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != uri
            || image.text(QStringLiteral("Thumb::MTime")).toLongLong() != modifiedSeconds) {
            continue;
        }
        if (!image.isNull()) {
            // An entry that already fits is returned as it is; a 256 × 192 entry asked for at 200
            // is scaled to 200 × 150.
            return image.size() == fittedSize(image.size(), pixels)
                ? image
                : image.scaled(fittedSize(image.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

QImage decodeHeif(const QString &path, int pixels)
{
    // Each libheif object goes into an owning pointer as soon as it is obtained, so the early
    // returns below release it. Destruction runs in reverse order: image, handle, then context.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context
        || heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code
            != heif_error_Ok) {
        return {};
    }
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    // Qt's allocation limit does not reach libheif, so the same cap is applied by hand before
    // decoding. 12000 × 9000 pixels need 432,000,000 bytes, above the 268,435,456 allowed, and are
    // refused.
    if (width <= 0 || height <= 0 || width * height * 4 > qint64(kPLMThumbnailAllocationLimitMB) * 1024 * 1024) {
        return {};
    }
    heif_image *rawImage = nullptr;
    // The interleaved RGBA layout asked for here must match Format_RGBA8888 below. Null options
    // keep libheif's defaults, which apply the rotation stored in the file, so no orientation step
    // follows.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    // Rows may be padded beyond width × 4 bytes, so the distance between them comes from libheif.
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data) {
        return {};
    }
    const QImage view(data, int(width), int(height), stride, QImage::Format_RGBA8888);
    return view.scaled(fittedSize(view.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

QImage PLMRenderLocalThumbnail(const QString &path, int pixels)
{
    struct stat info;
    if (pixels <= 0 || !isRegularFile(path, info)) {
        return {};
    }
    // Whole seconds, because the cache entry records its time that way.
    QImage cached = cachedFreedesktopThumbnail(path, qint64(info.st_mtim.tv_sec), pixels);
    if (!cached.isNull()) {
        return cached;
    }
    const QString extension = QFileInfo(path).suffix().toLower();
    // The choice rests on the file name's extension alone, in any letter case.
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif")) {
        return decodeHeif(path, pixels);
    }
    QImageReader reader(path);
    reader.setAllocationLimit(kPLMThumbnailAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling inside the reader lets decoders that can do so, such as JPEG, avoid building the
    // full-size picture.
    if (size.isValid()) {
        // Orientation may swap the sides; the box is square, so it fits.
        reader.setScaledSize(fittedSize(size, pixels));
    }
    QImage image = reader.read();
    // Catches images whose header gave no size, so that no scaled size could be set.
    if (!image.isNull() && (image.width() > pixels || image.height() > pixels)) {
        image = image.scaled(fittedSize(image.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}
