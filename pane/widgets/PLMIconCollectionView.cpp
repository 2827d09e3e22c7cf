// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMIconCollectionView.h"

#include "core/PLMFileTypeByName.h"
#include "core/PLMItem.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMGridItemSizing.h"
#include "pane/selection/PLMPaneSelection.h"
#include "pane/widgets/PLMFileViewHost.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolTip>

#include <cmath>

namespace {

// Layout passes run in batches of this many items, so a huge folder shows
// its first screen at once.
constexpr int kBatchSize = 400;

QColor selectionColor()
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingSelectionColor),
                                                       QColor::fromRgbF(35 / 255.0, 79 / 255.0, 200 / 255.0));
}

QColor selectionTextColor()
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingSelectionTextColor), Qt::white);
}

QColor textColor(const QPalette &palette)
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingTextColor),
                                                       palette.color(QPalette::Text));
}

// The icon of an entry: the model's when it has one, else the theme's icon
// for its kind or content type. Cached by icon name.
QIcon iconForItem(const PLMItem *item, const QVariant &decoration)
{
    // A model may answer with an icon that is null; that case goes on to the theme like a missing
    // one.
    if (decoration.canConvert<QIcon>()) {
        const QIcon icon = decoration.value<QIcon>();
        if (!icon.isNull()) {
            return icon;
        }
    }
    // Shared by all views of this class. Files whose types lead to the same icon name share one
    // entry.
    static QHash<QString, QIcon> cache;
    QString name;
    if (item == nullptr) {
        name = QStringLiteral("text-x-generic");
    } else if (item->kind == PLMItemKindParent) {
        // Tested before isDirectory(), so the parent entry gets its arrow even if it also counts
        // as a directory.
        name = QStringLiteral("go-up");
    } else if (item->isDirectory()) {
        name = QStringLiteral("folder");
    } else {
        // Types asked once per set of matching patterns (see the list's icons).
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForName(PLMFileTypeNameForFileName(item->name));
        // Themes often lack an icon for the exact type: image/png asks for image-png first and
        // then takes image-x-generic.
        name = QIcon::hasThemeIcon(type.iconName()) ? type.iconName() : type.genericIconName();
    }
    auto found = cache.constFind(name);
    if (found != cache.constEnd()) {
        return *found;
    }
    // The inner icon is the fallback for a name that the theme does not have, and it is then
    // cached under that name.
    QIcon icon = QIcon::fromTheme(name, QIcon::fromTheme(QStringLiteral("text-x-generic")));
    cache.insert(name, icon);
    return icon;
}

// Names are cut in the middle when the user wants to see their ends, else at
// the tail.
Qt::TextElideMode nameElideMode()
{
    return PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowFullFileName)) ? Qt::ElideMiddle
                                                                                                 : Qt::ElideRight;
}

// Lays `text` out in at most `lines` lines of `width`, the last one elided.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int lines)
{
    QStringList result;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        // The text ran out before the allowed lines did, so a short name gives a shorter list.
        if (!textLine.isValid()) {
            break;
        }
        // The line has no extent until its width is set; textLength() below depends on this.
        textLine.setLineWidth(width);
        // The last line takes the whole rest of the text, not just what wraps onto it. Eliding can
        // then show that something was cut, or keep the name's end in middle mode.
        const QString part = text.mid(textLine.textStart());
        if (line == lines - 1) {
            result << metrics.elidedText(part, nameElideMode(), width);
        } else {
            result << text.mid(textLine.textStart(), textLine.textLength());
        }
    }
    layout.endLayout();
    return result;
}

// Draws and measures the tiles of one view. It asks the view for kind, size, selection and host
// each time it needs them, so nothing here has to be updated when they change.
class PLMCollectionItemDelegate final : public QStyledItemDelegate
{
public:
    explicit PLMCollectionItemDelegate(PLMIconCollectionView *view) : QStyledItemDelegate(view), m_view(view) { }

    // The same answer for every index, as setUniformItemSizes(true) in the view's constructor
    // requires.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return m_view->itemSize(); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // With a model of another class the item stays null: the name still comes from the display
        // role, and without an icon from the model the generic file icon is drawn.
        const auto *model = qobject_cast<const PLMFilePaneItemModel *>(index.model());
        const PLMItem *item = model != nullptr ? model->itemAt(index.row()) : nullptr;
        const QString name = index.data(Qt::DisplayRole).toString();
        // The pane's selection decides, not option.state, because the view's own Qt selection is
        // switched off.
        const bool selected = m_view->isRowSelected(index.row());
        const QRect cell = option.rect;
        const QSize size = m_view->itemSize();
        // Splits whatever width the cell has beyond the tile: a tile of 100 in a cell of 110
        // starts 5 pixels in.
        const QRect rect(cell.x() + (cell.width() - size.width()) / 2, cell.y(), size.width(), size.height());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool icons = m_view->kind() == PLMIconCollectionView::Kind::Icons;
        if (selected) {
            QPainterPath background;
            background.addRoundedRect(QRectF(rect), icons ? 6 : 3, icons ? 6 : 3);
            painter->fillPath(background, selectionColor());
        }
        const QColor nameColor = selected ? selectionTextColor() : textColor(option.palette);
        const QIcon icon = iconForItem(item, index.data(Qt::DecorationRole));
        if (icons) {
            const int side
                = PLMIconTileImageSize(m_view->largeIconMode() ? PLMViewMode::LargeIcons : PLMViewMode::Icons);
            const QRect iconRect(rect.x() + (rect.width() - side) / 2, rect.y() + 8, side, side);
            const QImage thumbnail
                = item != nullptr && m_view->host() != nullptr ? m_view->host()->thumbnail(*item) : QImage();
            if (thumbnail.isNull()) {
                icon.paint(painter, iconRect);
            } else {
                // The picture fills the icon's height and may use the tile's
                // width.
                const QSize box(std::max(1, rect.width() - 8), side);
                // For a tile 120 wide with a side of 64, the box is 112 by 64. A picture of 300 by
                // 100 becomes 112 by 37 and is centred 13 pixels below the icon's top.
                const QSize fitted = thumbnail.size().scaled(box, Qt::KeepAspectRatio);
                const QRect target(rect.x() + (rect.width() - fitted.width()) / 2,
                                   iconRect.y() + (side - fitted.height()) / 2, fitted.width(), fitted.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, thumbnail);
            }
            QFont font = option.font;
            // helpEvent() repeats these sizes and the 8 pixels taken off the text width below.
            // They have to change together, or the tooltip test measures a different text from the
            // one drawn.
            font.setPointSizeF(m_view->largeIconMode() ? 10 : 9);
            painter->setFont(font);
            painter->setPen(nameColor);
            const int textWidth = std::max(1, rect.width() - 8);
            const QStringList lines = wrappedLines(name, font, textWidth, 2);
            const QFontMetrics metrics(font);
            int y = iconRect.bottom() + 6;
            for (const QString &line : lines) {
                painter->drawText(QRect(rect.x() + 4, y, textWidth, metrics.height()), Qt::AlignHCenter, line);
                y += metrics.height();
            }
        } else {
            const QRect iconRect(rect.x() + 4, rect.y() + (rect.height() - 14) / 2, 14, 14);
            icon.paint(painter, iconRect);
            const QFont font = PLMSettingsStore::sharedStore().fileListFont();
            painter->setFont(font);
            painter->setPen(nameColor);
            // With the tile at x = 0 and 200 wide, the icon covers 4 to 17 and the text 24 to 192.
            const QRect textRect(iconRect.right() + 7, rect.y(), rect.right() - 6 - iconRect.right() - 7,
                                 rect.height());
            painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                              QFontMetrics(font).elidedText(name, nameElideMode(), textRect.width()));
        }
        painter->restore();
    }

    // The full name as a tooltip only when the tile truncates it.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip) {
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        }
        const QString name = index.data(Qt::DisplayRole).toString();
        const bool icons = m_view->kind() == PLMIconCollectionView::Kind::Icons;
        QFont font = icons ? option.font : PLMSettingsStore::sharedStore().fileListFont();
        if (icons) {
            font.setPointSizeF(m_view->largeIconMode() ? 10 : 9);
        }
        // The room paint() gives one line of an icon tile's name; for columns, a shared constant
        // stands for what surrounds the text.
        const double width = icons ? m_view->itemSize().width() - 8 : m_view->itemSize().width() - kPLMColumnItemChrome;
        const int lines = icons ? 2 : 1;
        // The name's full advance is held against the room of its lines together, with 2 pixels of
        // tolerance. An icon tile 100 wide has 92 per line, so its tooltip needs a name wider than
        // 186. Where word wrapping breaks the lines plays no part.
        const bool truncated = !name.isEmpty()
            && (width <= 1 || std::ceil(QFontMetricsF(font).horizontalAdvance(name)) > std::floor(width * lines) + 2);
        if (truncated) {
            QToolTip::showText(event->globalPos(), name, view);
        } else {
            // Takes away a tooltip still showing from another tile.
            QToolTip::hideText();
        }
        return true;
    }

private:
    PLMIconCollectionView *m_view;
};

} // namespace

PLMIconCollectionView::PLMIconCollectionView(Kind kind, QWidget *parent) : QListView(parent), m_kind(kind)
{
    // The view is the delegate's parent and so deletes it.
    setItemDelegate(new PLMCollectionItemDelegate(this));
    // Qt's selection model serves just for the current index here. Which rows are selected is the
    // host's answer, and index changes in this file pass NoUpdate to match.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Lets QListView take one size for all items instead of asking for each, which matters in
    // large folders.
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setLayoutMode(QListView::Batched);
    setBatchSize(kBatchSize);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setMouseTracking(true);
    // Icons fill lines from left to right and scroll vertically; columns fill from top to bottom
    // and scroll sideways. The paging and visibility methods below choose their scroll bar and
    // edges by this same distinction.
    if (kind == Kind::Icons) {
        setViewMode(QListView::IconMode);
        setMovement(QListView::Static);
        setFlow(QListView::LeftToRight);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // Comes last because the size depends on the kind, and the delegate and the grid need one
    // before the first layout.
    updateItemSizeForCurrentWidth();
}

PLMViewMode PLMIconCollectionView::viewMode() const
{
    // The large-icon flag has no say for columns. This hides QListView::viewMode(), which answers
    // with Qt's own enum.
    if (m_kind == Kind::Columns) {
        return PLMViewMode::Columns;
    }
    return m_largeIconMode ? PLMViewMode::LargeIcons : PLMViewMode::Icons;
}

void PLMIconCollectionView::setLargeIconMode(bool large)
{
    if (m_largeIconMode != large) {
        m_largeIconMode = large;
        updateItemSizeForCurrentWidth();
    }
}

void PLMIconCollectionView::setIconScale(double scale)
{
    // Clamped before the comparison, so repeated requests beyond a limit come out equal and cause
    // no new layout.
    const double clamped = PLMClampedIconScale(scale);
    if (!qFuzzyCompare(m_iconScale, clamped)) {
        m_iconScale = clamped;
        updateItemSizeForCurrentWidth();
    }
}

void PLMIconCollectionView::updateItemSizeForCurrentWidth()
{
    const PLMGridLayoutMetrics metrics
        = m_kind == Kind::Icons ? PLMIconGridMetrics(viewMode()) : PLMColumnGridMetrics();
    // The viewport's width before margins: the inset comes off in the sizing.
    const double gridWidth
        = std::max(viewport()->width() + viewportMargins().left() + viewportMargins().right(), contentsRect().width());
    // The margins set below narrow the viewport. Because gridWidth has them added back, they do
    // not feed into the next size worked out here.
    const QSizeF size = m_kind == Kind::Icons ? PLMIconGridItemSize(viewMode(), gridWidth, m_iconScale)
                                              : PLMColumnGridItemSize(gridWidth);
    // Rounding the width down keeps a line of tiles from outgrowing the space it was computed for;
    // rounding the height up keeps fractions of a pixel from cutting the content.
    const QSize itemSize(int(std::floor(size.width())), int(std::ceil(size.height())));
    if (itemSize == m_itemSize) {
        return;
    }
    // Stored before the margins change: that resizes the viewport, which can bring resizeEvent()
    // back here, and the comparison above then ends the round.
    m_itemSize = itemSize;
    const QMarginsF inset = metrics.sectionInset;
    // The grid cell carries the spacing; the viewport margins the inset left
    // after half a spacing on each side of the cells.
    const int horizontal = m_kind == Kind::Icons ? int(metrics.interItemSpacing) : int(metrics.lineSpacing);
    // The two spacings swap roles with the flow: columns are the lines of a top-to-bottom layout,
    // so their line spacing runs horizontally and their item spacing vertically.
    const int vertical = m_kind == Kind::Icons ? int(metrics.lineSpacing) : int(metrics.interItemSpacing);
    // An inset of 12 with a spacing of 8 gives a margin of 8; the 4 pixels belonging to the outer
    // cell make up the rest.
    setViewportMargins(int(inset.left()) - horizontal / 2, int(inset.top()) - vertical / 2,
                       int(inset.right()) - horizontal / 2, int(inset.bottom()) - vertical / 2);
    setGridSize(QSize(itemSize.width() + horizontal, itemSize.height() + vertical));
}

bool PLMIconCollectionView::isRowSelected(qsizetype row) const
{
    // Without a host, or with a host that has no selection, no row counts as selected.
    const PLMPaneSelection *selection = m_host != nullptr ? m_host->selection() : nullptr;
    return selection != nullptr && selection->contains(row);
}

QList<qsizetype> PLMIconCollectionView::selectedRows() const
{
    const PLMPaneSelection *selection = m_host != nullptr ? m_host->selection() : nullptr;
    return selection != nullptr ? selection->rows() : QList<qsizetype>{};
}

void PLMIconCollectionView::selectionDidChange()
{
    const PLMPaneSelection *selection = m_host != nullptr ? m_host->selection() : nullptr;
    if (selection != nullptr && model() != nullptr) {
        const qsizetype first = selection->firstRow();
        // The current index follows the selection only when it lies outside it, so arrow keys
        // continue from a selected tile and a current row within the selection keeps its place.
        if (first >= 0 && !selection->contains(currentIndex().row())) {
            selectionModel()->setCurrentIndex(model()->index(int(first), 0), QItemSelectionModel::NoUpdate);
        }
    }
    viewport()->update();
}

void PLMIconCollectionView::chooseRows(const QList<qsizetype> &rows)
{
    // This is a request: tiles show as selected once the host's selection contains them, since
    // painting asks isRowSelected().
    Q_EMIT selectionChangeRequested(rows);
    viewport()->update();
}

void PLMIconCollectionView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (!index.isValid()) {
        // A click beside the tiles clears the selection, but with Shift or Control held it leaves
        // it as it is.
        if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier))) {
            chooseRows({});
        }
        return;
    }
    const qsizetype row = index.row();
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    QList<qsizetype> rows = selectedRows();
    // The range replaces the selection and leaves the anchor alone: with anchor 5, clicking 2
    // gives 2 to 5, and then clicking 7 gives 5 to 7. Shift wins over Control, and without an
    // anchor it has no effect of its own.
    if (modifiers & Qt::ShiftModifier && m_anchorRow >= 0) {
        rows.clear();
        for (qsizetype r = std::min(m_anchorRow, row); r <= std::max(m_anchorRow, row); ++r) {
            rows.append(r);
        }
    } else if (modifiers & Qt::ControlModifier) {
        // Control toggles the tile, which becomes the anchor even when it was just taken out.
        if (rows.contains(row)) {
            rows.removeAll(row);
        } else {
            rows.append(row);
        }
        m_anchorRow = row;
    } else {
        // A plain click on a selected tile keeps the selection (a drag may
        // follow); elsewhere it selects the tile alone.
        m_anchorRow = row;
        // A right press on one of several selected tiles leaves them selected, so the context menu
        // can apply to them together. A left press goes on and reduces the selection to this tile.
        if (event->button() == Qt::RightButton && rows.contains(row)) {
            return;
        }
        rows = {row};
    }
    chooseRows(rows);
}

void PLMIconCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Without a listener the double click keeps QListView's own handling.
    if (index.isValid() && isSignalConnected(QMetaMethod::fromSignal(&PLMIconCollectionView::rowDoubleClicked))) {
        Q_EMIT rowDoubleClicked(index.row());
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void PLMIconCollectionView::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool command = modifiers & Qt::ControlModifier;
    const PLMSelectionExtent extent = shift ? PLMSelectionExtent::Extend : PLMSelectionExtent::Replace;
    const int key = event->key();
    // Tested before the arrow keys below, so Control with Left or Right jumps to an edge instead
    // of moving by one tile.
    if (key == Qt::Key_Home || key == Qt::Key_End || (command && (key == Qt::Key_Left || key == Qt::Key_Right))) {
        Q_EMIT boundarySelectionRequested(
            key == Qt::Key_End || key == Qt::Key_Right ? PLMSelectionEdge::End : PLMSelectionEdge::Start, extent);
        return;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        Q_EMIT pageSelectionRequested(key == Qt::Key_PageDown ? PLMPageDirection::Down : PLMPageDirection::Up, extent);
        return;
    }
    // An Escape that the host does not take goes on as an ordinary key.
    if (key == Qt::Key_Escape && m_host != nullptr && m_host->handleEscape()) {
        return;
    }
    // Shift has to be told apart here, because the block below handles Control without Shift.
    if (command && key == Qt::Key_C && shift
        && isSignalConnected(QMetaMethod::fromSignal(&PLMIconCollectionView::copyPathRequested))) {
        Q_EMIT copyPathRequested();
        return;
    }
    if (command && !shift) {
        // Picks the signal for the key, or null for other keys. A shortcut that nobody listens to
        // is not swallowed but goes on to the handling below.
        void (PLMIconCollectionView::*signal)() = key == Qt::Key_C ? &PLMIconCollectionView::copyRequested
            : key == Qt::Key_X                                     ? &PLMIconCollectionView::cutRequested
            : key == Qt::Key_V                                     ? &PLMIconCollectionView::pasteRequested
                                                                   : nullptr;
        if (signal != nullptr && isSignalConnected(QMetaMethod::fromSignal(signal))) {
            Q_EMIT(this->*signal)();
            return;
        }
    }
    CursorAction action;
    switch (key) {
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    default:
        // No value means the key is not meant for type-select and goes to QListView. A negative
        // row means it was taken but matched nothing, so the selection stays.
        if (const auto row = m_typeSelect.rowForKey(PLMKeyDescriptionFromEvent(*event), model(), modelColumn())) {
            if (*row >= 0) {
                const QModelIndex index = model()->index(int(*row), modelColumn());
                selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                scrollTo(index);
                m_anchorRow = *row;
                chooseRows({*row});
            }
            return;
        }
        QListView::keyPressEvent(event);
        return;
    }
    // An arrow key ends a name being typed, so the next letter starts afresh.
    m_typeSelect.reset();
    QModelIndex next = moveCursor(action, modifiers);
    // With no usable move, for example without a current tile, the first row is taken; in an empty
    // view nothing happens.
    if (!next.isValid() && model() != nullptr && model()->rowCount() > 0) {
        next = model()->index(0, 0);
    }
    if (!next.isValid()) {
        return;
    }
    // Moved before the selection is requested, so that a selectionDidChange() that follows finds
    // the current row selected and leaves it there.
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    scrollTo(next);
    const qsizetype row = next.row();
    // As with the mouse, the anchor stays put while Shift is held, so moving back towards it
    // shrinks the range again.
    if (shift && m_anchorRow >= 0) {
        QList<qsizetype> rows;
        for (qsizetype r = std::min(m_anchorRow, row); r <= std::max(m_anchorRow, row); ++r) {
            rows.append(r);
        }
        chooseRows(rows);
    } else {
        m_anchorRow = row;
        chooseRows({row});
    }
}

void PLMIconCollectionView::setTypeSelectClock(PLMTypeSelect::Clock clock)
{
    // Replaces the whole object, so anything typed so far is dropped along with the old clock.
    m_typeSelect = PLMTypeSelect(std::move(clock));
}

void PLMIconCollectionView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first; the tile size is then worked out from the new width.
    QListView::resizeEvent(event);
    updateItemSizeForCurrentWidth();
}

void PLMIconCollectionView::wheelEvent(QWheelEvent *event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    if (m_kind == Kind::Columns && std::abs(angle.y()) > std::abs(angle.x())) {
        // The columns run sideways: a plain wheel moves them sideways.
        const int delta = !pixels.isNull() ? pixels.y() : angle.y() * gridSize().width() / 240;
        QScrollBar *bar = horizontalScrollBar();
        // Turning the wheel down gives a negative delta and so moves right. One notch of 120 with
        // a grid 200 wide moves 120 * 200 / 240 = 100 pixels, half a column.
        bar->setValue(std::clamp(bar->value() - delta, bar->minimum(), bar->maximum()));
        event->accept();
    } else {
        QListView::wheelEvent(event);
    }
    Q_EMIT visibleContentChanged();
}

void PLMIconCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = m_host != nullptr ? m_host->contextMenu(this) : nullptr;
    if (menu == nullptr) {
        return;
    }
    // The host leaves deletion to the caller, and popup() returns while the menu is still open, so
    // closing it has to delete it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QPoint PLMIconCollectionView::contentOffset() const
{
    // Scrolling per pixel makes the bar values pixel distances, so adding them turns viewport
    // coordinates into content coordinates.
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void PLMIconCollectionView::scrollByPage(PLMPageDirection direction)
{
    // A pending layout would leave the bar's maximum out of date, and the content's extent is
    // derived from it: a viewport of 600 and a maximum of 1400 make 2000.
    executeDelayedItemsLayout();
    const bool sideways = m_kind == Kind::Columns;
    QScrollBar *bar = sideways ? horizontalScrollBar() : verticalScrollBar();
    const double viewportExtent = sideways ? viewport()->width() : viewport()->height();
    const auto top = PLMKeyboardPaging::pagedScrollTop(bar->value(), viewportExtent, viewportExtent + bar->maximum(),
                                                       sideways ? 0 : PLMKeyboardPaging::kGridPageOverlap,
                                                       direction == PLMPageDirection::Down);
    // No value means there is nowhere to scroll, and the bar is left alone.
    if (top) {
        bar->setValue(int(std::lround(*top)));
    }
}

qsizetype PLMIconCollectionView::firstVisibleRow()
{
    // Items are placed in row order along the scrolling direction, so the
    // far edge of an item's rectangle only grows with its row.
    const int count = model() != nullptr ? model()->rowCount() : 0;
    const bool sideways = m_kind == Kind::Columns;
    int low = 0;
    int high = count;
    // Searches for the first row whose far edge is not before the viewport. With four tiles per
    // line, cells 100 high and a scroll of 250, the first two lines end at -151 and -51 and the
    // third at 49, so the answer is row 8. An empty model gives 0, and if everything lies before
    // the viewport the answer is the row count. The layout has to be up to date, which
    // visibleItemFrames() sees to.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const QRect rect = visualRect(model()->index(middle, 0));
        if ((sideways ? rect.right() : rect.bottom()) < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

std::vector<PLMPagingItemFrame> PLMIconCollectionView::visibleItemFrames()
{
    executeDelayedItemsLayout();
    std::vector<PLMPagingItemFrame> frames;
    if (model() == nullptr) {
        return frames;
    }
    const int count = model()->rowCount();
    const QRect visible = viewport()->rect();
    const QPoint offset = contentOffset();
    const bool sideways = m_kind == Kind::Columns;
    for (qsizetype row = firstVisibleRow(); row < count; ++row) {
        const QRect rect = visualRect(model()->index(int(row), 0));
        // Later rows lie no nearer, so the first one beyond the far edge ends the walk and a large
        // folder costs just its visible part.
        if ((sideways ? rect.left() : rect.top()) > (sideways ? visible.right() : visible.bottom())) {
            break;
        }
        // The columns scroll sideways: only wholly shown columns count.
        if (sideways && (rect.left() < visible.left() - 0.5 || rect.right() > visible.right() + 0.5)) {
            continue;
        }
        if (rect.intersects(visible)) {
            // Stored in content coordinates, the same as visibleContentRect() and frameOfItem()
            // use, so the results can be compared with each other.
            frames.push_back({row, QRectF(rect.translated(offset))});
        }
    }
    return frames;
}

QRectF PLMIconCollectionView::visibleContentRect()
{
    executeDelayedItemsLayout();
    return QRectF(viewport()->rect().translated(contentOffset()));
}

QRectF PLMIconCollectionView::frameOfItem(qsizetype index)
{
    executeDelayedItemsLayout();
    // An index outside the model gives an empty rectangle.
    if (model() == nullptr || index < 0 || index >= model()->rowCount()) {
        return {};
    }
    return QRectF(visualRect(model()->index(int(index), 0)).translated(contentOffset()));
}

void PLMIconCollectionView::scrollItemToVisible(qsizetype index)
{
    if (model() != nullptr && index >= 0 && index < model()->rowCount()) {
        // EnsureVisible scrolls no further than needed, so a tile already in full view does not
        // move.
        scrollTo(model()->index(int(index), 0), QAbstractItemView::EnsureVisible);
    }
}

double PLMIconCollectionView::pagingOffset()
{
    // Reads the same bar that scrollByPage() moves, so values taken before and after a page can be
    // compared.
    return m_kind == Kind::Columns ? horizontalScrollBar()->value() : verticalScrollBar()->value();
}

void PLMIconCollectionView::pageDidScroll()
{
    Q_EMIT visibleContentChanged();
}
