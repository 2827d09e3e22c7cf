// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/keyboard/PLMKeyboardPaging.h"

#include <algorithm>

namespace {

// Both ends are included and the order is ascending whichever is larger: 5 and 2 give 2, 3, 4, 5.
QList<qsizetype> rangeBetween(qsizetype a, qsizetype b)
{
    QList<qsizetype> rows;
    for (qsizetype row = std::min(a, b); row <= std::max(a, b); ++row) {
        rows.append(row);
    }
    return rows;
}

// Frames within half a point of an edge count as inside it.
constexpr double kEdgeSlack = 0.5;

} // namespace

std::optional<PLMKeyboardPaging::Selection> PLMKeyboardPaging::boundarySelection(qsizetype count,
                                                                                 const IsParentRow &isParent,
                                                                                 bool atEnd, bool extending,
                                                                                 qsizetype primaryRow)
{
    if (count <= 0) {
        return std::nullopt;
    }
    // This value stands only when every row is a parent row; otherwise the loops below move it to
    // the outermost row that is not.
    qsizetype edge = atEnd ? count - 1 : 0;
    if (atEnd) {
        for (qsizetype row = count - 1; row >= 0; --row) {
            if (!isParent(row)) {
                edge = row;
                break;
            }
        }
    } else {
        for (qsizetype row = 0; row < count; ++row) {
            if (!isParent(row)) {
                edge = row;
                break;
            }
        }
    }
    if (!extending) {
        return Selection{{edge}, edge};
    }
    qsizetype anchor = primaryRow;
    // With row 0 the parent and primary row 3, extending to the start selects 1 to 3. A primary
    // row of -1 selects the edge alone.
    if (anchor < 0 || anchor >= count || isParent(anchor)) {
        anchor = edge;
    }
    return Selection{rangeBetween(anchor, edge), edge};
}

std::optional<PLMKeyboardPaging::Selection>
PLMKeyboardPaging::pageSelection(qsizetype count, const IsParentRow &isParent, qsizetype target, bool down,
                                 bool extending, const QList<qsizetype> &selectedRows)
{
    if (target < 0 || target >= count) {
        return std::nullopt;
    }
    if (!extending || selectedRows.isEmpty()) {
        return Selection{{target}, target};
    }
    // The anchor is the selected row farthest behind the movement, and gaps are filled. With 3 and
    // 6 selected, paging down to 10 gives 3 to 10, paging up to 1 gives 1 to 6.
    qsizetype anchor = down ? *std::min_element(selectedRows.begin(), selectedRows.end())
                            : *std::max_element(selectedRows.begin(), selectedRows.end());
    if (anchor >= count || isParent(anchor)) {
        anchor = target;
    }
    return Selection{rangeBetween(anchor, target), target};
}

qsizetype PLMKeyboardPaging::visibleEdgeItemIndex(qsizetype count, const IsParentRow &isParent, bool down,
                                                  std::vector<PLMPagingItemFrame> frames, const QRectF &visible,
                                                  qsizetype primaryRow)
{
    if (count <= 0) {
        return -1;
    }
    // Sorted so that the first frame passing the tests below is the outermost one in the paging
    // direction.
    std::sort(frames.begin(), frames.end(), [down](const PLMPagingItemFrame &a, const PLMPagingItemFrame &b) {
        return down ? a.index > b.index : a.index < b.index;
    });
    for (const PLMPagingItemFrame &item : frames) {
        // The parent row is skipped only on the way down; going up it is a valid answer.
        if (item.index < 0 || item.index >= count || (down && isParent(item.index))) {
            continue;
        }
        // A frame without width and height has no position to test, so its index is accepted as it
        // is.
        if (item.frame.isNull()) {
            return item.index;
        }
        // With the visible bottom at 400, a frame ending at 420 is passed over as cut off and one
        // ending at 396 is taken.
        if (down ? item.frame.bottom() <= visible.bottom() + kEdgeSlack
                 : item.frame.top() >= visible.top() - kEdgeSlack) {
            return item.index;
        }
    }
    return primaryRow;
}

bool PLMKeyboardPaging::pageShowsParentItem(qsizetype count, const IsParentRow &isParent, bool itemZeroVisible,
                                            double scrollTop)
{
    if (count <= 0 || !isParent(0)) {
        return false;
    }
    return itemZeroVisible || scrollTop <= kEdgeSlack;
}

std::optional<double> PLMKeyboardPaging::pagedScrollTop(double top, double viewportHeight, double contentHeight,
                                                        double rowStep, bool down)
{
    const double range = contentHeight - viewportHeight;
    // Content that fits has nowhere to scroll. Returning here also keeps the clamp's upper bound
    // above its lower one.
    if (range <= kEdgeSlack) {
        return std::nullopt;
    }
    // One row of the old page stays in view: a viewport of 400 with rows of 20 moves 380, so 100
    // becomes 480. The minimum of 1 keeps the direction right when a row is taller than the
    // viewport.
    const double step = std::max(1.0, viewportHeight - rowStep);
    return std::clamp(down ? top + step : top - step, 0.0, range);
}
