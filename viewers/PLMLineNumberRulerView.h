// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFontMetrics>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QPainter;
class QPalette;
class QPlainTextEdit;

// Line numbers beside a QPlainTextEdit: a 48 px strip that numbers logical
// lines (blocks), not wrapped display lines, at the first display line of
// each. Only the visible blocks are looked at and their numbers come from the
// block index, so a redraw costs O(visible lines) wherever the view is
// scrolled. An empty last line after a final line break gets no number.
//
// The ruler observes nothing: its owner places it (PLMTextEditor keeps it in
// its left viewport margin) and calls invalidateLineNumbers() when the text,
// the scroll position, the font or the colours change. Main thread only.
// Sets `painter` up to draw line numbers as the ruler does (its font, a
// faded text colour of `palette`) and returns the font's metrics.
QFontMetrics PLMPrepareLineNumberPainter(QPainter &painter, const QPalette &palette);

class PLMLineNumberRulerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kThickness = 48;

    explicit PLMLineNumberRulerView(QPlainTextEdit *textView, QWidget *parent = nullptr);

    QPlainTextEdit *textView() const { return m_textView; }

    // The numbers shown for the blocks, by block index (0 or past the list:
    // nothing); unset shows 1, 2, 3, ...
    const std::optional<QList<quint64>> &displayLineNumbers() const { return m_displayLineNumbers; }
    void setDisplayLineNumbers(std::optional<QList<quint64>> numbers);

    void invalidateLineNumbers() { update(); }

    // The number drawn beside block `index` of `blockCount` blocks, 0 for
    // none; `lastBlockEmpty` tells whether the text ends with a line break.
    static quint64 labelForBlock(int index, int blockCount, bool lastBlockEmpty,
                                 const std::optional<QList<quint64>> &displayLineNumbers);

    // Where each visible label goes: block index, number and top in ruler
    // coordinates. What paintEvent draws; tests read it.
    struct Label {
        int blockIndex;
        quint64 number;
        int top;
    };
    QList<Label> visibleLabels() const;

    QSize sizeHint() const override { return {kThickness, 0}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QPlainTextEdit> m_textView;
    std::optional<QList<quint64>> m_displayLineNumbers;
};
