// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMThumbnailScheduler.h"

#include "platform/PLMDispatch.h"

#include <algorithm>

// Routes thumbnail requests for an icon grid: loads asked for in one main-queue turn merge into
// one, and loadVisible() then passes the chosen rows to loadRow(). A local file or an already
// copied source goes straight to the loader; another source is kept in m_downloadItems until
// copyReady hands its copy to the loader. Movement drops outstanding work, loads the visible rows
// at once and arms a delayed load that adds the neighbours. Results reach the grid through the
// thumbnailArrived hook.
PLMThumbnailScheduler::PLMThumbnailScheduler(Hooks hooks, PLMThumbnailDownloads::Fetch fetch)
    : m_hooks(std::move(hooks)), m_downloads(std::move(fetch))
{
    m_loader.thumbnailReady = [this](const QUrl &source, const QImage &) {
        if (m_hooks.thumbnailArrived) {
            m_hooks.thumbnailArrived(source);
        }
    };
    m_downloads.copyReady = [this](const QUrl &source, const QString &copy) {
        // take() removes the entry, so a copy is rendered once per stored item. After a move or an
        // invalidation has removed the entry, the item is null and a late copy is not rendered.
        const PLMItemRef item = m_downloadItems.take(source);
        if (item) {
            m_loader.loadThumbnailFromLocalPath(copy, item, points(), scale());
        }
    };
}

PLMThumbnailScheduler::~PLMThumbnailScheduler()
{
    if (m_cancelNeighbourLoad) {
        m_cancelNeighbourLoad();
    }
}

double PLMThumbnailScheduler::points() const
{
    return m_hooks.thumbnailPoints ? m_hooks.thumbnailPoints() : 112.0;
}

double PLMThumbnailScheduler::scale() const
{
    // A scale factor below 1 counts as 1, so 0.5 from the hook becomes 1.0.
    return m_hooks.scale ? std::max(1.0, m_hooks.scale()) : 1.0;
}

QList<qsizetype> PLMThumbnailScheduler::neighbourRows(const QList<qsizetype> &visible, qsizetype count)
{
    QList<qsizetype> rows;
    if (visible.isEmpty() || count <= 0) {
        return rows;
    }
    const qsizetype first = visible.first();
    const qsizetype last = visible.last();
    const qsizetype span = visible.size();
    // With rows 10 to 14 visible of 18, span is 5, from is 5 and to is min(19, 17) = 17, which
    // gives rows 5 to 9 and 15 to 17. Near the start, from stops at 0.
    const qsizetype from = first < span ? 0 : first - span;
    const qsizetype to = std::min(last + span, count - 1);
    for (qsizetype row = from; row <= to; ++row) {
        // The binary search needs `visible` in ascending order. Gaps inside it count as neighbours
        // too: {3, 5} of 10 rows gives 1, 2, 4, 6 and 7.
        if (!std::binary_search(visible.begin(), visible.end(), row)) {
            rows.append(row);
        }
    }
    return rows;
}

void PLMThumbnailScheduler::scheduleVisibleLoads(Neighbours neighbours)
{
    if (!m_hooks.isIconStyleMode || !m_hooks.isIconStyleMode()) {
        return;
    }
    // Skip overwrites a waiting Include, while Include is taken only when no load is waiting.
    // Either order within one turn therefore ends as Skip.
    if (neighbours == Neighbours::Skip || !m_loadScheduled) {
        m_pendingNeighbours = neighbours;
    }
    if (m_loadScheduled) {
        return;
    }
    m_loadScheduled = true;
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] {
        // The state is copied and reset before loading, so a request made during loadVisible()
        // schedules a new turn instead of being absorbed by this one.
        const Neighbours pending = m_pendingNeighbours;
        m_loadScheduled = false;
        m_pendingNeighbours = Neighbours::Skip;
        loadVisible(pending);
    });
}

void PLMThumbnailScheduler::loadVisible(Neighbours neighbours)
{
    if (!m_hooks.isIconStyleMode || !m_hooks.isIconStyleMode() || !m_hooks.visibleRows || !m_hooks.itemCount
        || !m_hooks.itemAt) {
        return;
    }
    const qsizetype count = m_hooks.itemCount();
    if (count <= 0) {
        return;
    }
    QList<qsizetype> visible = m_hooks.visibleRows();
    // neighbourRows() reads the first and last entries as the bounds and searches between them, so
    // the order is enforced here.
    std::sort(visible.begin(), visible.end());
    for (qsizetype row : visible) {
        loadRow(row, true);
    }
    if (neighbours == Neighbours::Include) {
        for (qsizetype row : neighbourRows(visible, count)) {
            loadRow(row, false); // remote items load only while visible
        }
    }
}

void PLMThumbnailScheduler::loadRow(qsizetype row, bool allowDownload)
{
    if (row < 0 || row >= m_hooks.itemCount()) {
        return;
    }
    const PLMItemRef item = m_hooks.itemAt(row);
    if (!item || !PLMThumbnailLoader::itemCanLoadImageThumbnail(*item)) {
        return;
    }
    if (item->url.isLocalFile()) {
        m_loader.loadThumbnailForItem(item, points(), scale());
    } else if (const std::optional<QString> copy = m_downloads.copyForSource(item->url)) {
        m_loader.loadThumbnailFromLocalPath(*copy, item, points(), scale());
    } else if (allowDownload) {
        // The item is stored before the download is queued, so copyReady can find it however soon
        // the copy arrives.
        m_downloadItems.insert(item->url, item);
        m_downloads.enqueue(*item);
    }
}

void PLMThumbnailScheduler::visibleContentDidMove()
{
    if (!m_hooks.isIconStyleMode || !m_hooks.isIconStyleMode()) {
        return;
    }
    if (m_cancelNeighbourLoad) {
        m_cancelNeighbourLoad();
        m_cancelNeighbourLoad = nullptr;
    }
    // Everything old is dropped before loadVisible() starts new requests; in the reverse order
    // these calls would drop the new ones as well.
    m_loader.visibleContentDidMove();
    m_downloads.dropQueued();
    m_downloads.invalidate();
    m_downloadItems.clear();
    // A load already scheduled for the next turn still runs, but without neighbours; those wait
    // for the delay below.
    m_pendingNeighbours = Neighbours::Skip;
    loadVisible(Neighbours::Skip);
    const std::function<void()> later = m_lifetime.guard([this] {
        m_cancelNeighbourLoad = nullptr;
        scheduleVisibleLoads(Neighbours::Include);
    });
    if (m_hooks.timer) {
        m_cancelNeighbourLoad = m_hooks.timer(kNeighbourDelay, later);
    } else {
        // Without a timer hook, cancelling sets a flag that turns the dispatched block into a
        // no-op. The flag is shared because both the block and the cancel function outlive this
        // call.
        auto cancelled = std::make_shared<bool>(false);
        PLMDispatch::after(kNeighbourDelay, PLMDispatch::mainQueue(), m_lifetime, [cancelled, later] {
            if (!*cancelled) {
                later();
            }
        });
        m_cancelNeighbourLoad = [cancelled] { *cancelled = true; };
    }
}

void PLMThumbnailScheduler::invalidateThumbnailsForURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty()) {
        return;
    }
    m_loader.invalidateThumbnailsForURLs(urls);
    m_downloads.forget(urls);
    m_downloads.invalidate();
    for (const QUrl &url : urls) {
        m_downloadItems.remove(url);
        if (m_hooks.thumbnailArrived) {
            m_hooks.thumbnailArrived(url); // the tile shows its icon again
        }
    }
    // Runs after images and copies are forgotten, so the visible tiles are requested afresh. Skip
    // also takes the neighbours out of a load that is already waiting.
    scheduleVisibleLoads(Neighbours::Skip);
}

QImage PLMThumbnailScheduler::cachedThumbnail(const PLMItem &item) const
{
    return m_loader.cachedThumbnail(item, points());
}
