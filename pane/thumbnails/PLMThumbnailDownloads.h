// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Local copies of images that live on devices, connections or in archives,
// so that the thumbnail loader can render them.
//
// - Order: one download at a time, the newest request first (a request moves
//   to the front of the queue); dropQueued() forgets every waiting request
//   (scrolling), while the running one finishes and is dropped when
//   invalidate() was called since it started.
// - Size: an item whose listed size exceeds the limit (kSizeLimit) is never fetched, and
//   a copy that turns out larger (a peer may lie) is deleted.
// - Names: copies lie in a folder of this object's own under
//   "<private temporary root>/Thumbnails/", named "<UUID>.<extension>" with
//   the extension of the source when it is a short run of letters and
//   digits ("img" otherwise). The remote name is never part of a path.
// - Lifetime: the folder and every copy in it are removed (off the GUI
//   thread) when this object goes away.
//
// The fetch function is called on the main thread and must not block: it
// writes the source's bytes to exactly the path it is given (its folder
// exists) and calls its completion once, on any thread, with whether it
// succeeded. Main thread only, apart from that.
class PLMThumbnailDownloads
{
public:
    using FetchCompletion = std::function<void(bool ok)>;
    using Fetch = std::function<void(const QUrl &source, const QString &destinationPath, FetchCompletion completion)>;

    static constexpr qint64 kSizeLimit = 64LL * 1024 * 1024;

    explicit PLMThumbnailDownloads(Fetch fetch, qint64 sizeLimit = kSizeLimit);
    ~PLMThumbnailDownloads();
    PLMThumbnailDownloads(const PLMThumbnailDownloads &) = delete;
    PLMThumbnailDownloads &operator=(const PLMThumbnailDownloads &) = delete;

    // Runs on the main thread for every copy that arrives under the current
    // generation: the source URL and the copy's path.
    std::function<void(const QUrl &source, const QString &copyPath)> copyReady;

    // Queues the item's download (front of the queue). Nothing for an item
    // that is too large, already copied or the running download.
    void enqueue(const PLMItem &item);
    void dropQueued();
    // Later results of downloads running now are dropped.
    void invalidate() { ++m_generation; }
    // Forgets (and deletes) the copies of these sources.
    void forget(const QList<QUrl> &sources);

    std::optional<QString> copyForSource(const QUrl &source) const;
    std::optional<QUrl> activeDownload() const { return m_active; }
    QList<QUrl> queue() const { return m_queue; }
    // The folder of the copies, once the first download made it.
    QString folder() const;

    // "<UUID>.<extension>" for a source; never the source's name.
    static QString copyNameForSource(const QUrl &source);

    // Fetches for the sources this system can copy: archive entries (by
    // extraction) and device files (through `deviceProvider`, may be null).
    static Fetch providerFetch(class PLMDeviceProvider *deviceProvider);

    struct Shared; // the folder, shared with work in flight

private:
    void pump();
    void finish(const QUrl &source, quint64 generation, const std::optional<QString> &copy);

    Fetch m_fetch;
    qint64 m_sizeLimit;
    std::shared_ptr<Shared> m_shared;
    QList<QUrl> m_queue; // front first
    std::optional<QUrl> m_active;
    QHash<QUrl, QString> m_copies;
    quint64 m_generation = 0;
    PLMLifetime m_lifetime; // last
};
