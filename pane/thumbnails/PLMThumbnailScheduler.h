// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/thumbnails/PLMThumbnailDownloads.h"
#include "pane/thumbnails/PLMThumbnailLoader.h"

#include <QImage>
#include <QList>

#include <chrono>
#include <functional>

// Which thumbnails a pane's icon grid asks for, and when.
//
// - Visible first: a load of the visible tiles runs on the next turn of the
//   main queue, several requests in one turn coalescing into one (a request
//   without neighbours wins).
// - Neighbours later: after the visible content moved, the tiles visible
//   now load at once and, 0.18 s after the last movement, one screenful
//   before and after them too; only local files are preloaded.
// - Scrolling drops what is no longer shown: requests in flight are
//   dropped, queued downloads forgotten, and a download that ends after the
//   move is not shown.
// - Remote and archived images are copied through PLMThumbnailDownloads (one
//   at a time, newest first) and rendered from the copy.
//
// The grid is reached only through the hooks; nothing happens outside the
// icon-style view modes. Main thread only.
class PLMThumbnailScheduler
{
public:
    using Cancel = std::function<void()>;
    using Timer = std::function<Cancel(std::chrono::milliseconds delay, std::function<void()> block)>;

    struct Hooks {
        std::function<bool()> isIconStyleMode;
        // Indexes of the tiles shown now, ascending.
        std::function<QList<qsizetype>()> visibleRows;
        std::function<qsizetype()> itemCount;
        std::function<PLMItemRef(qsizetype row)> itemAt;
        // 112 or 264 points; the screen's scale factor.
        std::function<double()> thumbnailPoints;
        std::function<double()> scale;
        // An image for this source is in the cache now: redraw its tiles.
        std::function<void(const QUrl &source)> thumbnailArrived;
        // Runs a block after a delay on the main thread (the pane's clock).
        Timer timer;
    };

    static constexpr std::chrono::milliseconds kNeighbourDelay{180};

    PLMThumbnailScheduler(Hooks hooks, PLMThumbnailDownloads::Fetch fetch);
    ~PLMThumbnailScheduler();
    PLMThumbnailScheduler(const PLMThumbnailScheduler &) = delete;
    PLMThumbnailScheduler &operator=(const PLMThumbnailScheduler &) = delete;

    enum class Neighbours { Skip, Include };

    // One load of the visible tiles on the next main-queue turn.
    void scheduleVisibleLoads(Neighbours neighbours);
    void loadVisible(Neighbours neighbours);
    // The visible content scrolled or changed size.
    void visibleContentDidMove();
    // Changed files: their images and copies are forgotten.
    void invalidateThumbnailsForURLs(const QList<QUrl> &urls);

    QImage cachedThumbnail(const PLMItem &item) const;

    // The rows a screenful before and after `visible` (ascending, not empty),
    // within [0, count), without the visible ones.
    static QList<qsizetype> neighbourRows(const QList<qsizetype> &visible, qsizetype count);

    // The view fills its hooks in once it exists.
    Hooks &hooks() { return m_hooks; }
    PLMThumbnailLoader &loader() { return m_loader; }
    PLMThumbnailDownloads &downloads() { return m_downloads; }

private:
    void loadRow(qsizetype row, bool allowDownload);
    double points() const;
    double scale() const;

    Hooks m_hooks;
    PLMThumbnailLoader m_loader;
    PLMThumbnailDownloads m_downloads;
    QHash<QUrl, PLMItemRef> m_downloadItems;
    bool m_loadScheduled = false;
    Neighbours m_pendingNeighbours = Neighbours::Skip;
    Cancel m_cancelNeighbourLoad;
    PLMLifetime m_lifetime; // last
};
