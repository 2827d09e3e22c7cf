// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMFileCellDelegate.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/columns/PLMPaneColumnLayout.h"

#include <QPainter>

#include <algorithm>

namespace {
// Paints the file list in layers: the row's background first, then a cell's icon, text and tags,
// while callbacks supply the pane's state. setAppearance() has to come before painting, because it
// fills the fonts, advances and baseline metrics that paint() works from and empties what was
// cached for the old font. During a paint pass textColorForCell() remembers the colour of the last
// row it resolved. For text, paint() prefers shared glyphs, then a plain draw when summed advances
// show that it fits, and falls back on measured elision.
constexpr int kCellMargin = kPLMCellTextMargin;
constexpr int kIconSize = 14;
constexpr int kIconGap = 6;
constexpr int kMaximumNameDots = 3;
const QString kDot = QStringLiteral("\u25CF");
} // namespace

PLMFileCellDelegate::PLMFileCellDelegate(PLMFilePaneItemModel *model, QObject *parent)
    : QAbstractItemDelegate(parent), m_model(model)
{
}

void PLMFileCellDelegate::setAppearance(const PLMPaneChromeColors &colours, const QFont &font)
{
    m_colours = colours;
    m_font = font;
    m_dotFont = font;
    // Dots take 70% of the font size but at least 6 points: 11 gives 7.7, while 8 would give 5.6
    // and becomes 6. A font sized in pixels reports -1 and gets 6 too.
    m_dotFont.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.7));
    m_dotFont.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(font);
    m_ascent = metrics.ascent();
    m_descent = metrics.descent();
    // Single advances without kerning, which surelyFits() adds up instead of laying a text out.
    for (int character = 0; character < kMeasuredCharacters; ++character) {
        m_advances[size_t(character)] = float(metrics.horizontalAdvance(QChar(character)));
    }
    m_icons.clear();
    // The keys hold width, mode and text but not the font, so entries from the old font would
    // otherwise be served again.
    m_elided.clear();
    m_glyphs.setFont(font);
}

bool PLMFileCellDelegate::rowShowsSelection(int row) const
{
    // Without isActiveProvider the pane counts as active; without isRowSelected no row shows as
    // selected.
    const bool active = !isActiveProvider || isActiveProvider();
    return active && isRowSelected && isRowSelected(row);
}

void PLMFileCellDelegate::drawBackground(QPainter *painter, const QRect &rect) const
{
    painter->fillRect(rect, m_colours.background);
}

void PLMFileCellDelegate::drawRowBackground(QPainter *painter, const QRect &rowRect, int row) const
{
    const bool selected = rowShowsSelection(row);
    if (selected) {
        painter->fillRect(rowRect, m_colours.selection);
    }
    const double intensity = createdItemFeedbackIntensity ? createdItemFeedbackIntensity(row) : 0.0;
    if (intensity > 0) {
        // The flash lies over the row's fill, so a selected row flashes in its text colour, as the
        // selection colour would not show on itself. An unselected row at intensity 0.5 gets an
        // alpha of 0.07; intensities above 1 count as 1.
        QColor flash = selected ? m_colours.selectionText : m_colours.selection;
        flash.setAlphaF(float((selected ? 0.1 : 0.14) * std::min(intensity, 1.0)));
        painter->fillRect(rowRect, flash);
    }
    if (row > 0 && drawsGroupSeparator && drawsGroupSeparator(row)) {
        painter->fillRect(QRect(rowRect.x() + 4, rowRect.bottom(), std::max(rowRect.width() - 8, 0), 1),
                          m_colours.groupSeparator);
    }
}

QColor PLMFileCellDelegate::textColorForCell(int row, const QString &column) const
{
    const PLMItem *item = m_model->itemAt(row);
    // The name under edit keeps the plain text colour even in a selected row. This comes before
    // the remembered colour, so the exception is not stored for the row's other cells.
    if (item != nullptr && column == QLatin1String("name") && inPlaceRenameItem && inPlaceRenameItem() == item) {
        return m_colours.text;
    }
    const bool selected = rowShowsSelection(row);
    // The selection state is compared along with the item, since both decide the colour. Outside a
    // pass nothing is reused, so a settings change takes effect at once.
    if (m_paintPass && item != nullptr && item == m_rowColourItem && selected == m_rowColourSelected) {
        return m_rowColour;
    }
    QColor colour = selected ? m_colours.selectionText : m_colours.text;
    if (item != nullptr && !item->isDirectory()) {
        // The store keeps the parsed extension lists; this is a lookup.
        if (auto typeColour = PLMSettingsStore::sharedStore().fileTypeTextColorForFileName(item->name, selected)) {
            colour = *typeColour;
        }
    }
    if (m_paintPass) {
        m_rowColourItem = item;
        m_rowColourSelected = selected;
        m_rowColour = colour;
    }
    return colour;
}

void PLMFileCellDelegate::drawTags(QPainter *painter, QRect rect, const QStringList &tags, int maximum,
                                   const QColor &colour) const
{
    const QFontMetrics dots(m_dotFont);
    const QFontMetrics names(m_font);
    // A maximum of 0 means the tags column, with names and no limit; a positive one draws that
    // many dots without names. The left edge of rect, a copy, moves right as the drawing position.
    const int count = maximum > 0 ? std::min<int>(maximum, int(tags.size())) : int(tags.size());
    for (int i = 0; i < count && rect.width() > 0; ++i) {
        const QColor tagColour = PLMTagColorForName(tags.at(i));
        painter->setFont(m_dotFont);
        painter->setPen(tagColour);
        const int dotWidth = dots.horizontalAdvance(kDot);
        painter->drawText(rect.adjusted(maximum > 0 ? 4 : 0, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, kDot);
        rect.setLeft(rect.left() + dotWidth + (maximum > 0 ? 4 : 0));
        if (maximum == 0) {
            // The tags column: the name after each dot.
            painter->setFont(m_font);
            painter->setPen(colour);
            const QString text = u' ' + tags.at(i);
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                              names.elidedText(text, Qt::ElideRight, rect.width()));
            // Moves on by the width of the unshortened text. A tag that had to be elided thus
            // pushes the left edge past the right one, and the width test ends the loop.
            rect.setLeft(rect.left() + names.horizontalAdvance(text) + names.horizontalAdvance(QStringLiteral("  ")));
        }
    }
    // Five tags with a maximum of three end in " +2", unless the dots have used up the width.
    if (maximum > 0 && tags.size() > maximum && rect.width() > 0) {
        QColor faded = colour;
        faded.setAlphaF(0.72f);
        painter->setPen(faded);
        painter->setFont(m_dotFont);
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral(" +%1").arg(tags.size() - maximum));
    }
}

void PLMFileCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const PLMItem *item = m_model->itemAt(index.row());
    const QString column = PLMFilePaneItemModel::columnIdentifier(index.column());
    if (item == nullptr || column.startsWith(QLatin1String("__"))) {
        return;
    }
    painter->save();
    painter->setClipRect(option.rect);
    QRect rect = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
    const QColor colour = textColorForCell(index.row(), column);
    const bool processViewer = m_model->cellTextContext().processViewer;
    if (column == QLatin1String("tags")) {
        drawTags(painter, rect, item->tagNames().value_or(QStringList()), 0, colour);
        painter->restore();
        return;
    }
    if (column == QLatin1String("name")) {
        if (cutDimmingAlpha) {
            // Multiplies the painter's present opacity and stays in force for the icon, name and
            // dots, until restore() brings the old value back.
            painter->setOpacity(painter->opacity() * std::clamp(cutDimmingAlpha(index.row()), 0.0, 1.0));
        }
        const QPixmap icon = m_icons.iconForItem(*item, kIconSize, processViewer);
        if (!icon.isNull()) {
            const QRect iconRect(rect.left(), rect.top() + (rect.height() - kIconSize) / 2, kIconSize, kIconSize);
            painter->drawPixmap(iconRect, icon);
        }
        // The text moves by 20 pixels even when the icon is null, so names stay aligned down the
        // column.
        rect.setLeft(rect.left() + kIconSize + kIconGap);
    }
    const QString text = PLMCellTextForColumn(*item, column, m_model->cellTextContext());
    const QFontMetrics metrics(m_font);
    painter->setFont(m_font);
    painter->setPen(colour);
    const bool right = PLMCellIsRightAligned(column, processViewer);
    if (column == QLatin1String("name") && item->tagNames() && !item->tagNames()->isEmpty()) {
        // The name, then up to three dots and a count of the rest.
        const int dotsWidth = std::min(rect.width() / 2, 60);
        // In a rect 200 pixels wide the dots keep 60 and the name gets 140; at 80 wide they share
        // it evenly, 40 each.
        const QString elided = metrics.elidedText(text, Qt::ElideMiddle, rect.width() - dotsWidth);
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, elided);
        QRect dotsRect = rect;
        dotsRect.setLeft(rect.left() + metrics.horizontalAdvance(elided));
        drawTags(painter, dotsRect, *item->tagNames(), kMaximumNameDots, colour);
    } else {
        // On the baseline a centred line would have: no line layout.
        const qreal baseline = rect.y() + (rect.height() - (m_ascent + m_descent)) / 2 + m_ascent;
        // Kinds repeat down a column: measured by their shaping and drawn
        // from it. (A line's width leaves out trailing spaces; eliding counts
        // them.) Right-aligned texts keep the aligned layout's placement.
        const bool name = column == QLatin1String("name");
        const PLMCellGlyphCache::Shaped *glyphs = name || right ? nullptr : m_glyphs.repeated(text);
        if (glyphs != nullptr) {
            const bool fits = !text.endsWith(u' ') && glyphs->width <= rect.width();
            const PLMCellGlyphCache::Shaped &shown
                = fits ? *glyphs : m_glyphs.shaped(elidedText(text, Qt::ElideRight, rect.width()));
            PLMCellGlyphCache::draw(painter, QPointF(rect.x(), baseline), shown);
        } else {
            // A name keeps its end (the extension); dates, kinds and sizes
            // read from the start.
            const QString shown = surelyFits(text, rect.width()) ? text
                : name ? metrics.elidedText(text, Qt::ElideMiddle, rect.width())
                       : elidedText(text, Qt::ElideRight, rect.width());
            if (right) {
                painter->drawText(rect, Qt::AlignVCenter | Qt::AlignRight, shown);
            } else {
                painter->drawText(QPointF(rect.x(), baseline), shown);
            }
        }
    }
    painter->restore();
}

bool PLMFileCellDelegate::surelyFits(const QString &text, int width) const
{
    // With the advances still zero, the sum below would be little more than the margin and long
    // texts would seem to fit.
    if (m_advances[size_t('x')] <= 0) {
        return false; // no font yet
    }
    // Kerning moves a pair a pixel or so; other scripts may come from
    // fallback fonts: those are measured.
    float total = 2.0f + float(text.size()) / 4.0f;
    // The margin is 2 pixels plus a quarter pixel per character: 20 characters of 6 pixels count
    // as 2 + 5 + 120 = 127, so they pass at width 127 but not at 126. A false answer just means
    // that the text gets measured.
    for (const QChar character : text) {
        if (character.unicode() >= kMeasuredCharacters) {
            return false;
        }
        total += m_advances[character.unicode()];
    }
    return total <= float(width);
}

QString PLMFileCellDelegate::elidedText(const QString &text, Qt::TextElideMode mode, int width) const
{
    constexpr qsizetype kKept = 4096;
    // The letter ends the number: without it, width 12 with "5 KB" and width 125 with " KB" would
    // share a key.
    QString key = QString::number(width) + QLatin1Char(mode == Qt::ElideRight ? 'r' : 'o') + text;
    if (auto found = m_elided.constFind(key); found != m_elided.cend()) {
        return found.value();
    }
    // Dragging a column edge adds entries for each new width; at 4096 the whole cache is dropped
    // and fills again from what is drawn.
    if (m_elided.size() >= kKept) {
        m_elided.clear();
    }
    const QString elided = QFontMetrics(m_font).elidedText(text, mode, width);
    m_elided.insert(std::move(key), elided);
    return elided;
}

QSize PLMFileCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {100, QFontMetrics(m_font).height() + 4};
}
