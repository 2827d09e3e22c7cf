// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnails in the icon grid: the pane's scheduler asks for what the grid
// shows (on listings, sorts, mode switches, resizes and scrolling) and the
// grid paints what the cache holds.
#include "pane/PLMFilePaneViewController.h"

#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMGridItemSizing.h"
#include "pane/PLMThumbnailScheduler.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMDeviceProvider.h"

#include <QEvent>
#include <QScrollBar>

namespace {

// Showing and resizing the grid change which tiles are visible.
class PLMGridVisibilityFilter final : public QObject
{
public:
    PLMGridVisibilityFilter(QObject *parent, std::function<void()> changed)
        : QObject(parent), m_changed(std::move(changed))
    {
    }

    // Qt runs an event filter before the watched object handles the event, so the callback comes
    // while the grid still has its old layout. That is why wireThumbnails passes a callback that
    // only queues the move. The base class's answer lets the event go on to the grid.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            m_changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

bool PLMFilePaneViewController::isIconStyleViewMode() const
{
    return viewMode() == 2 || viewMode() == 3;
}

// Builds the scheduler on the first call and returns the held one afterwards. The hooks for
// visible rows, scale and arrived thumbnails need a grid, so wireThumbnails sets them later
// through hooks().
PLMThumbnailScheduler *PLMFilePaneViewController::thumbnailScheduler()
{
    if (!m_thumbnailScheduler) {
        PLMThumbnailScheduler::Hooks hooks;
        QPointer<PLMFilePaneViewController> pane(this);
        hooks.isIconStyleMode = [pane] { return pane && pane->isIconStyleViewMode(); };
        hooks.itemCount = [pane] { return pane ? pane->items().size() : 0; };
        // value() gives a default-constructed item for a row out of range, so a row that outlived
        // its listing does no harm here.
        hooks.itemAt = [pane](qsizetype row) { return pane ? pane->items().value(row) : PLMItemRef(); };
        hooks.thumbnailPoints = [pane] { return double(PLMIconTileThumbnailSize(pane ? pane->viewMode() : 2)); };
        hooks.timer = [pane](std::chrono::milliseconds delay, std::function<void()> block) -> PLMPaneTimerCancel {
            return pane ? pane->schedule(delay, std::move(block)) : PLMPaneTimerCancel();
        };
        auto *devices = dynamic_cast<PLMDeviceProvider *>(m_deviceProvider.get());
        m_thumbnailScheduler
            = std::make_unique<PLMThumbnailScheduler>(hooks, PLMThumbnailDownloads::providerFetch(devices));
    }
    return m_thumbnailScheduler.get();
}

void PLMFilePaneViewController::invalidateThumbnailsForURLs(const QList<QUrl> &urls)
{
    thumbnailScheduler()->invalidateThumbnailsForURLs(urls);
}

// Ties one grid and the scheduler together: the grid pulls cached images, the scheduler asks for
// visible rows and repaints. m_model must exist, as its signals are connected. Wiring another grid
// replaces the scheduler's three grid hooks.
void PLMFilePaneViewController::wireThumbnails(PLMIconCollectionView *grid)
{
    PLMThumbnailScheduler *scheduler = thumbnailScheduler();
    QPointer<PLMFilePaneViewController> pane(this);
    QPointer<PLMIconCollectionView> view(grid);
    // Reads the member and not thumbnailScheduler(), so painting cannot create a scheduler;
    // without one the tile gets a null image.
    grid->thumbnailProvider = [pane](const PLMItem &item) {
        return pane && pane->m_thumbnailScheduler ? pane->m_thumbnailScheduler->cachedThumbnail(item) : QImage();
    };
    scheduler->hooks().visibleRows = ([view] {
        QList<qsizetype> rows;
        if (view && view->isVisible()) {
            for (const PLMPagingItemFrame &frame : view->visibleItemFrames()) {
                rows.append(frame.index);
            }
        }
        return rows;
    });
    scheduler->hooks().scale = ([view] { return view ? view->devicePixelRatioF() : 1.0; });
    scheduler->hooks().thumbnailArrived = ([view](const QUrl &) {
        if (view && view->isVisible()) {
            view->viewport()->update();
        }
    });
    auto moved = [pane] {
        if (pane && pane->m_thumbnailScheduler) {
            pane->m_thumbnailScheduler->visibleContentDidMove();
        }
    };
    // A new listing, a sort, a mode switch or a resize changes what is
    // shown like a scroll does; several in one turn make one move.
    auto pending = std::make_shared<bool>(false);
    // The lambda is copied into three connections and the event filter, so the flag is shared
    // through a pointer. If a model reset, a range change and a resize come in one turn, the first
    // raises the flag and queues a block, the other two return, and moved() runs once.
    auto changed = [pane, pending, moved] {
        if (*pending || !pane) {
            return;
        }
        *pending = true;
        PLMDispatch::async(PLMDispatch::mainQueue(), pane->m_lifetime, [pending, moved] {
            *pending = false;
            // The flag is already down, so a change set off by moved() can queue another move.
            moved();
        });
    };
    // Scrolling skips the queue and reports each new value at once.
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, moved);
    connect(grid->verticalScrollBar(), &QScrollBar::rangeChanged, this, changed);
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, changed);
    connect(m_model.get(), &QAbstractItemModel::layoutChanged, this, changed);
    grid->installEventFilter(new PLMGridVisibilityFilter(grid, changed));
}
