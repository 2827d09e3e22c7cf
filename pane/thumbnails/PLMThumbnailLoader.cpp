// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailLoader.h"

#include "core/PLMMediaFileNames.h"
#include "core/PLMMountDetection.h"
#include "media/PLMThumbnailRendering.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

// Renders image files in the background and caches the results by URL, point size, file size and
// date. A load tries the cache, then replaces any request for the same source, renders on a global
// queue and returns to the main thread, where the request's number and generation decide whether
// the image is still wanted. Scrolling and invalidation cancel requests and raise the generation.
// A second table lists the cache keys of each URL, so that invalidation can find them.
PLMThumbnailLoader::PLMThumbnailLoader() = default;
// Blocks that have not begun rendering skip it; the lifetime guard around `deliver` stops late
// answers.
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
    // A mounted network share has file URLs too, but reading it can stall. Other remote URLs pass
    // here and are judged by name, since their copies get rendered.
    if (item.url.isLocalFile() && PLMURLIsOnRemoteFileSystem(item.url)) {
        return false;
    }
    const QString name = item.url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Refuses "README" (no dot) and "photo." (dot at 5, length 6: no extension).
    if (dot < 0 || dot + 1 >= name.size()) {
        return false;
    }
    return PLMFileNameIsImage(name);
}

// A file of 2048 bytes changed 1.5 s after the epoch, at 96 points, gives a key ending in
// "|96|2048|1.500000". An edit that changes size or date thus misses the old image. Without an
// item both count as 0.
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

// Called on a worker thread, so it must not touch the loader's state.
QImage PLMThumbnailLoader::renderLocalThumbnail(const QString &path, int pixels)
{
    return PLMRenderLocalThumbnail(path, pixels);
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

// `path` supplies the pixels and `item` the identity: an image rendered from a local copy is
// cached and reported under the item's own URL.
void PLMThumbnailLoader::loadThumbnailFromLocalPath(const QString &path, const PLMItemRef &item, double points,
                                                    double scale)
{
    if (!item || path.isEmpty()) {
        return;
    }
    const QUrl source = item->url;
    const QString sourceKey = source.toString(QUrl::FullyEncoded);
    const QString cacheKey = thumbnailCacheKey(source, item.get(), points);
    // On a hit thumbnailReady runs before this call returns.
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
    // Rounds to the nearest pixel: 50 points at scale 1.25 give 62.5, so 63. At least 1 is asked
    // for.
    const int pixels = std::max(1, int(points * scale + 0.5));
    auto deliver = m_lifetime.guard(
        [this, source, sourceKey, cacheKey, generation, number = request.number](const QImage &image) {
            auto current = m_requestBySourceKey.find(sourceKey);
            // If request 2 replaced request 1, the answer to 1 finds number 2 here and must leave
            // that entry alone.
            if (current == m_requestBySourceKey.end() || current->number != number) {
                ++m_droppedAnswers; // superseded
                return;
            }
            m_requestBySourceKey.erase(current);
            // The entry can still match when other URLs were invalidated meanwhile: that erases
            // their entries but raises the generation for all.
            if (generation != m_thumbnailGeneration) {
                ++m_droppedAnswers;
                return;
            }
            // Cancelled or failed: nothing is cached, so a later load tries again.
            if (image.isNull()) {
                return;
            }
            // Cached before the callback, so that a repaint it triggers finds the image.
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
    // May keep keys whose images the cache has since evicted; removing those again does nothing.
    m_cacheKeysBySourceKey[sourceKey].insert(cacheKey);
}

void PLMThumbnailLoader::visibleContentDidMove()
{
    for (Request &request : m_requestBySourceKey) {
        request.token.cancel();
    }
    // Answers still under way then find no entry and are dropped; cached images stay.
    m_requestBySourceKey.clear();
    ++m_thumbnailGeneration;
}

void PLMThumbnailLoader::invalidateThumbnailsForURLs(const QList<QUrl> &urls)
{
    // An empty list must not raise the generation, which would discard running requests for
    // nothing.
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
