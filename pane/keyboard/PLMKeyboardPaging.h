// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

// Home, End and the page keys in every view mode: which rows they select and
// how far a page scrolls. The decisions are pure functions over the
// listing's length, which rows are ".." and the geometry a view reports, so
// that they are tested without widgets; the pane feeds them from the view of
// its current mode (PLMPageableView). Main thread.

// Which end Home and End select towards, which way a page key moves, and
// whether Shift extends the selection; the views ask in these terms and the
// pane's keys answer in them.
enum class PLMSelectionEdge { Start, End };
enum class PLMPageDirection { Up, Down };
enum class PLMSelectionExtent { Replace, Extend };

// One laid-out item: its row and its frame in content coordinates (y grows
// downwards). An item the layout has no frame for has an empty frame.
struct PLMPagingItemFrame {
    qsizetype index = -1;
    QRectF frame;
};

// What a view of the pane tells the paging logic. The list and both grids
// implement it; every answer first brings the view's layout up to date.
class PLMPageableView
{
public:
    virtual ~PLMPageableView() = default;
    // Scrolls one page (PLMKeyboardPaging::pagedScrollTop).
    virtual void scrollByPage(PLMPageDirection direction) = 0;
    // The items that intersect the visible rectangle, in any order.
    virtual std::vector<PLMPagingItemFrame> visibleItemFrames() = 0;
    virtual QRectF visibleContentRect() = 0;
    virtual QRectF frameOfItem(qsizetype index) = 0;
    virtual void scrollItemToVisible(qsizetype index) = 0;
    // How far the view is scrolled along the direction pages move.
    virtual double pagingOffset() = 0;
    // After a page step: lets thumbnails of the newly visible items load.
    virtual void pageDidScroll() { }
};

class PLMKeyboardPaging
{
public:
    using IsParentRow = std::function<bool(qsizetype row)>;

    struct Selection {
        QList<qsizetype> rows; // ascending
        qsizetype edge = -1;   // the row the key moved to
    };

    // Home / End: the first or last row that is not "..", or the range from
    // the primary row to it when extending. Nullopt for an empty listing.
    static std::optional<Selection> boundarySelection(qsizetype count, const IsParentRow &isParent, bool atEnd,
                                                      bool extending, qsizetype primaryRow);

    // Page Up / Down once the page scrolled: `target` alone, or the range
    // from the first (down) or last (up) selected row to it.
    static std::optional<Selection> pageSelection(qsizetype count, const IsParentRow &isParent, qsizetype target,
                                                  bool down, bool extending, const QList<qsizetype> &selectedRows);

    // The last item wholly visible (down, skipping "..") or the first (up);
    // the primary row when none qualifies; -1 for an empty listing.
    static qsizetype visibleEdgeItemIndex(qsizetype count, const IsParentRow &isParent, bool down,
                                          std::vector<PLMPagingItemFrame> frames, const QRectF &visible,
                                          qsizetype primaryRow);

    // Whether ".." (row 0) is on the page shown.
    static bool pageShowsParentItem(qsizetype count, const IsParentRow &isParent, bool itemZeroVisible,
                                    double scrollTop);

    // The new top of a view scrolled one page: a page is the viewport less
    // one row. Nullopt when everything fits.
    static std::optional<double> pagedScrollTop(double top, double viewportHeight, double contentHeight, double rowStep,
                                                bool down);

    // Grids step by this much less than a page.
    static constexpr double kGridPageOverlap = 24;
};
