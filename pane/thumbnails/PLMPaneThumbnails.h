// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMViewMode.h"
#include "pane/thumbnails/PLMThumbnailScheduler.h"
#include "providers/PLMProvider.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class PLMIconCollectionView;
class QAbstractItemModel;

// The thumbnails of one pane's icon grid. Owns the scheduler (made on first
// use; the copies of remote images go with it) and keeps it in step with
// the grid it follows: listings, sorts, mode switches, resizes and
// scrolling change which tiles are shown, and the grid paints what the
// cache holds. It reads the pane's rows in place and knows nothing else of
// the pane. Main thread.
class PLMPaneThumbnails final : public QObject
{
    Q_OBJECT

public:
    struct Source {
        // The rows shown; outlives this object.
        const PLMItemList *items = nullptr;
        // The pane's view mode (thumbnails only in the icon-style modes).
        std::function<PLMViewMode()> viewMode;
        // The pane's clock for delayed loads.
        PLMThumbnailScheduler::Timer timer;
        // Copies remote and archived images.
        PLMThumbnailDownloads::Fetch fetch;
    };

    explicit PLMPaneThumbnails(Source source, QObject *parent = nullptr);
    ~PLMPaneThumbnails() override;

    PLMThumbnailScheduler &scheduler();
    // Changed files: their images and copies are forgotten.
    void invalidateThumbnailsForURLs(const QList<QUrl> &urls);
    // The image to draw for `item`, or a null image.
    QImage cachedThumbnail(const PLMItem &item) const;
    // Follows the scrolling and size of `grid`, and the resets and layout
    // changes of `model`.
    void followGrid(PLMIconCollectionView *grid, QAbstractItemModel *model);

private:
    // Several changes in one turn of the main queue make one move.
    void visibleContentDidChange();

    Source m_source;
    std::unique_ptr<PLMThumbnailScheduler> m_scheduler;
    QPointer<PLMIconCollectionView> m_grid;
    bool m_movePending = false;
    PLMLifetime m_lifetime; // last
};
