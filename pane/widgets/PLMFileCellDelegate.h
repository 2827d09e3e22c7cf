// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/widgets/PLMCellGlyphCache.h"
#include "pane/widgets/PLMChromeColors.h"
#include "pane/widgets/PLMPaneIconCache.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QHash>

#include <array>
#include <functional>

class PLMFilePaneItemModel;

// Draws the list's cells and rows. Rows: background, selection (only in the
// active pane, read from the pane's own selection set), the created-item
// flash and the group separator; cells: icon, name in its file-type colour
// with tag dots (both dimmed while the item is cut), and the other columns'
// texts. Colours and the font are
// resolved by setAppearance() once per settings or palette change; a paint
// reads them and the item, and parses nothing. Main thread.
class PLMFileCellDelegate final : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit PLMFileCellDelegate(PLMFilePaneItemModel *model, QObject *parent = nullptr);

    void setAppearance(const PLMPaneChromeColors &colours, const QFont &font);
    const PLMPaneChromeColors &colours() const { return m_colours; }
    const QFont &font() const { return m_font; }

    // Questions the delegate asks the pane; absent ones answer no / 0.
    std::function<bool()> isActiveProvider;
    std::function<bool(int row)> isRowSelected;
    std::function<bool(int row)> drawsGroupSeparator;
    std::function<double(int row)> createdItemFeedbackIntensity;
    // 1, or less for a cut item: the opacity of its icon and name.
    std::function<double(int row)> cutDimmingAlpha;
    // The item whose name is being edited in place (null for none).
    std::function<const PLMItem *()> inPlaceRenameItem;

    // The whole area's plain background, drawn once per paint under the rows.
    void drawBackground(QPainter *painter, const QRect &rect) const;
    // What a row adds to the plain background (selection, feedback, group
    // separator), drawn once per row across the view.
    void drawRowBackground(QPainter *painter, const QRect &rowRect, int row) const;
    // The text colour of a cell.
    QColor textColorForCell(int row, const QString &column) const;

    // A table's paint pass: within it a row's text colour is looked up once
    // for all its cells (the settings cannot change in between).
    void beginPaintPass() const { m_paintPass = true; }
    void endPaintPass() const
    {
        m_paintPass = false;
        m_rowColourItem = nullptr;
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool rowShowsSelection(int row) const;
    void drawTags(QPainter *painter, QRect rect, const QStringList &tags, int maximum, const QColor &colour) const;
    // True when `text` surely fits `width` without laying it out (as long as
    // drawing it): Latin characters whose advances, with room for kerning,
    // add up to no more.
    bool surelyFits(const QString &text, int width) const;
    QString elidedText(const QString &text, Qt::TextElideMode mode, int width) const;

    PLMFilePaneItemModel *m_model;
    PLMPaneChromeColors m_colours;
    QFont m_font;
    QFont m_dotFont;
    mutable PLMPaneIconCache m_icons;
    mutable bool m_paintPass = false;
    mutable const PLMItem *m_rowColourItem = nullptr;
    mutable bool m_rowColourSelected = false;
    mutable QColor m_rowColour;
    static constexpr int kMeasuredCharacters = 0x180;
    std::array<float, kMeasuredCharacters> m_advances{};
    qreal m_ascent = 0;
    qreal m_descent = 0;
    // Dates, sizes and kinds repeat down a column; eliding one is a text
    // layout, as long as drawing it. Keyed by width and text.
    mutable QHash<QString, QString> m_elided;
    mutable PLMCellGlyphCache m_glyphs;
};
