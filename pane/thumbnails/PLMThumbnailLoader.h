// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "media/PLMThumbnailRendering.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMLifetime.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Thumbnails of local images for the icon views.
//
// - Which items: files (not folders, not "..") whose extension names an image
//   type, or "heic"/"heif" in any case, and not on a network mount.
// - Where from: a fresh entry of the freedesktop thumbnail cache
//   ($XDG_CACHE_HOME/thumbnails/normal or large by size; its Thumb::URI and Thumb::MTime equal
//   to the file's) when there is one; otherwise the file decoded scaled
//   (QImageReader::setScaledSize) under an allocation limit, HEIC/HEIF
//   through libheif. Only regular files are read.
// - Threads: decoding runs on the global queue; answers come back to the
//   main queue. A request for the same source supersedes the older one, and
//   visibleContentDidMove() drops every request in flight: an answer whose
//   generation or request is no longer current is dropped, never shown.
// - Cache: 384 images in memory, keyed by source URL, size in points, file
//   size and modification date, so a changed file or the other icon size
//   misses.
//
// The loader holds no view: the view asks (load, cachedThumbnail) and gets
// `thumbnailReady` calls with the source URL, which it maps to its tiles.
// Main thread only.
class PLMThumbnailLoader
{
public:
    PLMThumbnailLoader();
    ~PLMThumbnailLoader();
    PLMThumbnailLoader(const PLMThumbnailLoader &) = delete;
    PLMThumbnailLoader &operator=(const PLMThumbnailLoader &) = delete;

    static bool itemCanLoadImageThumbnail(const PLMItem &item);
    // "<source URL>|<points>|<size>|<seconds since 1970, 6 decimals>".
    static QString thumbnailCacheKey(const QUrl &sourceURL, const PLMItem *item, double points);
    // The image for a local file at `pixels` square at most, or a null image;
    // blocking, any thread.
    static QImage renderLocalThumbnail(const QString &path, int pixels);

    // Runs on the main queue for every image that arrives.
    std::function<void(const QUrl &sourceURL, const QImage &image)> thumbnailReady;

    QImage cachedThumbnail(const PLMItem &item, double points) const;
    // Loads the thumbnail of one item (cached: at once through thumbnailReady).
    void loadThumbnailForItem(const PLMItemRef &item, double points, double scale = 1.0);
    // The same from a local copy of the item (a remote or archived image):
    // cached and delivered under the item's own URL.
    void loadThumbnailFromLocalPath(const QString &path, const PLMItemRef &item, double points, double scale = 1.0);
    // Scrolling: every request in flight is dropped.
    void visibleContentDidMove();
    void invalidateThumbnailsForURLs(const QList<QUrl> &urls);

    quint64 thumbnailGeneration() const { return m_thumbnailGeneration; }
    qsizetype requestsInFlight() const { return m_requestBySourceKey.size(); }
    // Answers that came back superseded or after a move, and were dropped.
    quint64 droppedAnswers() const { return m_droppedAnswers; }

    // Largest decoded image, in megabytes (QImageReader's allocation limit).
    static constexpr int kAllocationLimitMB = kPLMThumbnailAllocationLimitMB;
    static constexpr int kCacheCountLimit = 384;

private:
    struct Request {
        quint64 number = 0;
        PLMCancellationToken token;
    };
    void cacheThumbnail(const QImage &image, const QUrl &sourceURL, const QString &cacheKey);

    QCache<QString, QImage> m_thumbnailImageCache{kCacheCountLimit};
    QHash<QString, QSet<QString>> m_cacheKeysBySourceKey;
    QHash<QString, Request> m_requestBySourceKey;
    quint64 m_thumbnailGeneration = 0;
    quint64 m_nextRequestNumber = 0;
    quint64 m_droppedAnswers = 0;
    PLMLifetime m_lifetime; // last
};
