// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMLineNumberRulerView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <cmath>
#include <optional>

QFontMetrics PLMPrepareLineNumberPainter(QPainter &painter, const QPalette &palette)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * 11.0 / 12.0);
    painter.setFont(font);
    QColor color = palette.color(QPalette::Text);
    color.setAlphaF(0.58f);
    painter.setPen(color);
    return QFontMetrics(font);
}

PLMLineNumberRulerView::PLMLineNumberRulerView(QPlainTextEdit *textView, QWidget *parent)
    : QWidget(parent ? parent : textView), m_textView(textView)
{
    setFixedWidth(kThickness);
}

void PLMLineNumberRulerView::setDisplayLineNumbers(std::optional<QList<quint64>> numbers)
{
    m_displayLineNumbers = std::move(numbers);
    invalidateLineNumbers();
}

quint64 PLMLineNumberRulerView::labelForBlock(int index, int blockCount, bool lastBlockEmpty,
                                              const std::optional<QList<quint64>> &displayLineNumbers)
{
    if (index < 0 || index >= blockCount || (lastBlockEmpty && blockCount > 1 && index == blockCount - 1)) {
        return 0;
    }
    if (displayLineNumbers) {
        return index < displayLineNumbers->size() ? displayLineNumbers->at(index) : 0;
    }
    return static_cast<quint64>(index) + 1;
}

QList<PLMLineNumberRulerView::Label> PLMLineNumberRulerView::visibleLabels() const
{
    QList<Label> labels;
    if (!m_textView || m_textView->document()->isEmpty()) {
        return labels;
    }
    QWidget *viewport = m_textView->viewport();
    const int bottom = viewport->height();
    const QTextDocument *document = m_textView->document();
    const int blockCount = document->blockCount();
    const bool lastBlockEmpty = document->lastBlock().length() <= 1;
    // The block at the top of the viewport, found by position, never by a walk.
    QTextBlock block = m_textView->cursorForPosition(QPoint(0, 0)).block();
    // A block's top is the first one's plus the heights in between: asking
    // the view for each would walk from the top again, for every label.
    // Where that sum is not whole, the view is asked (its rounding decides).
    const QAbstractTextDocumentLayout *layout = document->documentLayout();
    std::optional<int> firstTop;
    qreal offset = 0; // below the first shown block's top
    for (qreal height = 0; block.isValid(); block = block.next(), offset += height) {
        height = 0;
        if (!block.isVisible()) {
            continue;
        }
        height = layout->blockBoundingRect(block).height();
        if (!firstTop) {
            firstTop = m_textView->cursorRect(QTextCursor(block)).top();
            offset = 0;
        }
        const bool whole = std::abs(offset - std::round(offset)) < 1.0 / 128;
        const int top = whole ? *firstTop + int(std::round(offset)) : m_textView->cursorRect(QTextCursor(block)).top();
        if (top > bottom) {
            break;
        }
        const quint64 number = labelForBlock(block.blockNumber(), blockCount, lastBlockEmpty, m_displayLineNumbers);
        if (number != 0) {
            labels.append({block.blockNumber(), number, mapFromGlobal(viewport->mapToGlobal(QPoint(0, top))).y()});
        }
    }
    return labels;
}

void PLMLineNumberRulerView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_textView) {
        return;
    }
    const QPalette palette = m_textView->palette();
    painter.fillRect(rect(), palette.color(QPalette::Base));
    const QFontMetrics metrics = PLMPrepareLineNumberPainter(painter, palette);
    // Labels sit on the first display line of their block, right-aligned
    // 6 px from the text; a label wider than the ruler is cut at its edge.
    const int lineHeight = m_textView->fontMetrics().height();
    for (const Label &label : visibleLabels()) {
        const QString text = QString::number(label.number);
        const int x = kThickness - metrics.horizontalAdvance(text) - 6;
        painter.drawText(QRect(x, label.top, kThickness, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}
