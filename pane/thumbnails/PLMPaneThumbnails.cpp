// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/thumbnails/PLMPaneThumbnails.h"

#include "pane/PLMGridItemSizing.h"
#include "pane/widgets/PLMIconCollectionView.h"
#include "platform/PLMDispatch.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QScrollBar>

namespace {

// Showing and resizing the grid change which tiles are visible.
class PLMGridVisibilityFilter final : public QObject
{
public:
    // `changed` must not be empty: it is called without a test.
    PLMGridVisibilityFilter(QObject *parent, std::function<void()> changed)
        : QObject(parent), m_changed(std::move(changed))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter runs before the grid handles the event, so the tiles may not be laid out for
        // the new size yet. The callback has to put its work off, as visibleContentDidChange does.
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) {
            m_changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

} // namespace

PLMPaneThumbnails::PLMPaneThumbnails(Source source, QObject *parent) : QObject(parent), m_source(std::move(source))
{
}

// Ends the lifetime before any member is destroyed, so that a move still queued by
// visibleContentDidChange cannot reach the scheduler.
PLMPaneThumbnails::~PLMPaneThumbnails()
{
    m_lifetime.end();
}

PLMThumbnailScheduler &PLMPaneThumbnails::scheduler()
{
    if (m_scheduler) {
        return *m_scheduler;
    }
    // The hooks read m_source and m_grid at each call, so a grid set later by followGrid counts
    // without rebuilding the scheduler. They may capture `this` because this object owns the
    // scheduler.
    PLMThumbnailScheduler::Hooks hooks;
    hooks.isIconStyleMode = [this] { return m_source.viewMode && PLMViewModeIsIconStyle(m_source.viewMode()); };
    hooks.itemCount = [this] { return m_source.items ? m_source.items->size() : 0; };
    hooks.itemAt = [this](qsizetype row) { return m_source.items ? m_source.items->value(row) : PLMItemRef(); };
    hooks.thumbnailPoints = [this] {
        return double(PLMIconTileThumbnailSize(m_source.viewMode ? m_source.viewMode() : PLMViewMode::Icons));
    };
    hooks.timer = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return m_source.timer ? m_source.timer(delay, std::move(block)) : PLMThumbnailScheduler::Cancel();
    };
    hooks.visibleRows = [this] {
        QList<qsizetype> rows;
        // A hidden or destroyed grid reports no rows, so no tile counts as visible.
        if (m_grid && m_grid->isVisible()) {
            for (const PLMPagingItemFrame &frame : m_grid->visibleItemFrames()) {
                rows.append(frame.index);
            }
        }
        return rows;
    };
    hooks.scale = [this] { return m_grid ? m_grid->devicePixelRatioF() : 1.0; };
    // The whole viewport is updated without looking up the URL's tile; Qt merges several updates
    // into one paint.
    hooks.thumbnailArrived = [this](const QUrl &) {
        if (m_grid && m_grid->isVisible()) {
            m_grid->viewport()->update();
        }
    };
    m_scheduler = std::make_unique<PLMThumbnailScheduler>(std::move(hooks), m_source.fetch);
    return *m_scheduler;
}

void PLMPaneThumbnails::invalidateThumbnailsForURLs(const QList<QUrl> &urls)
{
    scheduler().invalidateThumbnailsForURLs(urls);
}

// Does not make the scheduler: before its first use nothing can be cached.
QImage PLMPaneThumbnails::cachedThumbnail(const PLMItem &item) const
{
    return m_scheduler ? m_scheduler->cachedThumbnail(item) : QImage();
}

// Call once per grid, with neither argument null: each call adds connections and one more event
// filter.
void PLMPaneThumbnails::followGrid(PLMIconCollectionView *grid, QAbstractItemModel *model)
{
    scheduler();
    m_grid = grid;
    QPointer<PLMPaneThumbnails> self(this);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { scheduler().visibleContentDidMove(); });
    connect(grid->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PLMPaneThumbnails::visibleContentDidChange);
    connect(model, &QAbstractItemModel::modelReset, this, &PLMPaneThumbnails::visibleContentDidChange);
    connect(model, &QAbstractItemModel::layoutChanged, this, &PLMPaneThumbnails::visibleContentDidChange);
    // The filter belongs to the grid and may outlive this object, hence the QPointer; the
    // connections above end with `this` by themselves.
    grid->installEventFilter(new PLMGridVisibilityFilter(grid, [self] {
        if (self) {
            self->visibleContentDidChange();
        }
    }));
}

// A new listing, a sort, a mode switch or a resize changes what is shown
// like a scroll does.
void PLMPaneThumbnails::visibleContentDidChange()
{
    // A model reset that also changes the scroll range gets here twice but queues one block.
    if (m_movePending) {
        return;
    }
    m_movePending = true;
    PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, [this] {
        // Cleared before the move, so that a change raised during it can queue another.
        m_movePending = false;
        scheduler().visibleContentDidMove();
    });
}
