// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailLoader.h"

#include "core/PLMMountDetection.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <libheif/heif.h>

#include <sys/stat.h>

#include <memory>

namespace {

bool isRegularFile(const QString &path, struct stat &info)
{
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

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
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    const QString name
        = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + QStringLiteral(".png");
    const QString base
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/");
    // The smallest size that is big enough first, then the next one.
    const QStringList folders = pixels > 256 ? QStringList{QStringLiteral("x-large"), QStringLiteral("xx-large")}
        : pixels > 128                       ? QStringList{QStringLiteral("large"), QStringLiteral("x-large")}
                                             : QStringList{QStringLiteral("normal"), QStringLiteral("large")};
    for (const QString &folder : folders) {
        struct stat info;
        const QString candidate = base + folder + QLatin1Char('/') + name;
        if (!isRegularFile(candidate, info)) {
            continue;
        }
        QImageReader reader(candidate, "png");
        reader.setAllocationLimit(PLMThumbnailLoader::kAllocationLimitMB);
        // The text may follow the pixels: read the whole (small) entry first.
        QImage image = reader.read();
        if (image.text(QStringLiteral("Thumb::URI")).toUtf8() != uri
            || image.text(QStringLiteral("Thumb::MTime")).toLongLong() != modifiedSeconds) {
            continue;
        }
        if (!image.isNull()) {
            return image.size() == fittedSize(image.size(), pixels)
                ? image
                : image.scaled(fittedSize(image.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

QImage decodeHeif(const QString &path, int pixels)
{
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
    if (width <= 0 || height <= 0
        || width * height * 4 > qint64(PLMThumbnailLoader::kAllocationLimitMB) * 1024 * 1024) {
        return {};
    }
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
        != heif_error_Ok) {
        return {};
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!data) {
        return {};
    }
    const QImage view(data, int(width), int(height), stride, QImage::Format_RGBA8888);
    return view.scaled(fittedSize(view.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

PLMThumbnailLoader::PLMThumbnailLoader() = default;
PLMThumbnailLoader::~PLMThumbnailLoader()
{
    for (Request &request : m_requestBySourceKey) {
        request.token.cancel();
    }
}

bool PLMThumbnailLoader::itemCanLoadImageThumbnail(const PLMItem &item)
{
    if (item.isDirectory() || item.kind == PLMItemKindParent) {
        return false;
    }
    if (item.url.isLocalFile() && PLMURLIsOnRemoteFileSystem(item.url)) {
        return false;
    }
    const QString name = item.url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot + 1 >= name.size()) {
        return false;
    }
    const QString extension = name.mid(dot + 1).toLower();
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif")) {
        return true;
    }
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return type.inherits(QStringLiteral("image/x-generic")) || type.name().startsWith(QLatin1String("image/"));
}

QString PLMThumbnailLoader::thumbnailCacheKey(const QUrl &sourceURL, const PLMItem *item, double points)
{
    const quint64 size = item ? item->size : 0;
    const double modified
        = item && item->modifiedDate.isValid() ? double(item->modifiedDate.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return QStringLiteral("%1|%2|%3|%4")
        .arg(sourceURL.toString(QUrl::FullyEncoded))
        .arg(points, 0, 'f', 0)
        .arg(size)
        .arg(modified, 0, 'f', 6);
}

QImage PLMThumbnailLoader::renderLocalThumbnail(const QString &path, int pixels)
{
    struct stat info;
    if (pixels <= 0 || !isRegularFile(path, info)) {
        return {};
    }
    QImage cached = cachedFreedesktopThumbnail(path, qint64(info.st_mtim.tv_sec), pixels);
    if (!cached.isNull()) {
        return cached;
    }
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif")) {
        return decodeHeif(path, pixels);
    }
    QImageReader reader(path);
    reader.setAllocationLimit(kAllocationLimitMB);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        // Orientation may swap the sides; the box is square, so it fits.
        reader.setScaledSize(fittedSize(size, pixels));
    }
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > pixels || image.height() > pixels)) {
        image = image.scaled(fittedSize(image.size(), pixels), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage PLMThumbnailLoader::cachedThumbnail(const PLMItem &item, double points) const
{
    if (!itemCanLoadImageThumbnail(item)) {
        return {};
    }
    const QImage *image = m_thumbnailImageCache.object(thumbnailCacheKey(item.url, &item, points));
    return image ? *image : QImage();
}

void PLMThumbnailLoader::loadThumbnailForItem(const PLMItemRef &item, double points, double scale)
{
    if (!item || !itemCanLoadImageThumbnail(*item) || !item->url.isLocalFile()) {
        return; // remote images are rendered from their copies
    }
    // The image readers take a path as text, which names another file when
    // the bytes are not UTF-8: no thumbnail rather than that file's.
    if (QFile::encodeName(PLMCleanLocalPath(item->url)) != PLMCleanLocalPathBytes(item->url)) {
        return;
    }
    loadThumbnailFromLocalPath(item->url.toLocalFile(), item, points, scale);
}

void PLMThumbnailLoader::loadThumbnailFromLocalPath(const QString &path, const PLMItemRef &item, double points,
                                                    double scale)
{
    if (!item || path.isEmpty()) {
        return;
    }
    const QUrl source = item->url;
    const QString sourceKey = source.toString(QUrl::FullyEncoded);
    const QString cacheKey = thumbnailCacheKey(source, item.get(), points);
    if (const QImage *image = m_thumbnailImageCache.object(cacheKey)) {
        if (thumbnailReady) {
            thumbnailReady(source, *image);
        }
        return;
    }
    if (auto previous = m_requestBySourceKey.find(sourceKey); previous != m_requestBySourceKey.end()) {
        previous->token.cancel();
    }
    const Request request{++m_nextRequestNumber, PLMCancellationToken()};
    m_requestBySourceKey.insert(sourceKey, request);
    const quint64 generation = m_thumbnailGeneration;
    const int pixels = std::max(1, int(points * scale + 0.5));
    auto deliver = m_lifetime.guard(
        [this, source, sourceKey, cacheKey, generation, number = request.number](const QImage &image) {
            auto current = m_requestBySourceKey.find(sourceKey);
            if (current == m_requestBySourceKey.end() || current->number != number) {
                ++m_droppedAnswers; // superseded
                return;
            }
            m_requestBySourceKey.erase(current);
            if (generation != m_thumbnailGeneration) {
                ++m_droppedAnswers;
                return;
            }
            if (image.isNull()) {
                return;
            }
            cacheThumbnail(image, source, cacheKey);
            if (thumbnailReady) {
                thumbnailReady(source, image);
            }
        });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([path, pixels, token = request.token, deliver = std::move(deliver)]() mutable {
            // A cancelled request still answers (with nothing), so that the
            // main thread sees every request end.
            auto image = std::make_shared<QImage>(token.isCancelled() ? QImage() : renderLocalThumbnail(path, pixels));
            PLMDispatch::async([image, deliver = std::move(deliver)]() mutable { deliver(*image); });
        });
}

void PLMThumbnailLoader::cacheThumbnail(const QImage &image, const QUrl &sourceURL, const QString &cacheKey)
{
    const QString sourceKey = sourceURL.toString(QUrl::FullyEncoded);
    if (image.isNull() || sourceKey.isEmpty()) {
        return;
    }
    m_thumbnailImageCache.insert(cacheKey, new QImage(image));
    m_cacheKeysBySourceKey[sourceKey].insert(cacheKey);
}

void PLMThumbnailLoader::visibleContentDidMove()
{
    for (Request &request : m_requestBySourceKey) {
        request.token.cancel();
    }
    m_requestBySourceKey.clear();
    ++m_thumbnailGeneration;
}

void PLMThumbnailLoader::invalidateThumbnailsForURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    for (const QUrl &url : urls) {
        const QString sourceKey = url.toString(QUrl::FullyEncoded);
        for (const QString &cacheKey : m_cacheKeysBySourceKey.take(sourceKey)) {
            m_thumbnailImageCache.remove(cacheKey);
        }
        if (auto request = m_requestBySourceKey.find(sourceKey); request != m_requestBySourceKey.end()) {
            request->token.cancel();
            m_requestBySourceKey.erase(request);
        }
    }
    ++m_thumbnailGeneration;
}
