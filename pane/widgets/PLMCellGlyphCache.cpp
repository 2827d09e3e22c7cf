// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMCellGlyphCache.h"

#include <QPainter>
#include <QTextLayout>

namespace {
// A screenful of a few columns many times over; past it the cache starts
// afresh rather than tracking use.
constexpr qsizetype kKeptTexts = 4096;
// A line width no cell text reaches: one line, laid out whole.
constexpr qreal kUnbounded = 1e7;
} // namespace

// Cached runs belong to the font they were shaped with, so both tables start empty again, and
// pointers and references handed out earlier become invalid.
void PLMCellGlyphCache::setFont(const QFont &font)
{
    m_font = font;
    m_texts.clear();
    m_seen.clear();
}

// The first request for a text gives null, the second shapes it and later ones find it stored. The
// pointer leads into the hash, so use it before the next call that may insert or clear.
const PLMCellGlyphCache::Shaped *PLMCellGlyphCache::repeated(const QString &text)
{
    if (auto found = m_texts.constFind(text); found != m_texts.cend()) {
        return &found.value();
    }
    if (m_seen.contains(text)) {
        return &shaped(text);
    }
    // The 4097th distinct text empties the set and becomes its only member. Shaped texts are kept.
    if (m_seen.size() >= kKeptTexts) {
        m_seen.clear();
    }
    m_seen.insert(text);
    return nullptr;
}

const PLMCellGlyphCache::Shaped &PLMCellGlyphCache::shaped(const QString &text)
{
    if (auto found = m_texts.constFind(text); found != m_texts.cend()) {
        return found.value();
    }
    // Emptied before the insertion, so the table never holds more than 4096 entries.
    if (m_texts.size() >= kKeptTexts) {
        m_texts.clear();
    }
    QTextLayout layout(text, m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Shaped entry;
    if (line.isValid()) {
        line.setLineWidth(kUnbounded);
        line.setPosition(QPointF(0, 0));
        entry.width = line.naturalTextWidth();
        // Positions relative to the baseline.
        const qreal ascent = line.ascent();
        // Ends the layout before its glyph runs are read; the other branch must end it too, and
        // then stores an entry without runs and with width 0.
        layout.endLayout();
        entry.runs = layout.glyphRuns();
        for (QGlyphRun &run : entry.runs) {
            QList<QPointF> positions = run.positions();
            for (QPointF &position : positions) {
                // With an ascent of 11, a glyph at y 11 moves to 0, so draw() can take the
                // baseline as its origin.
                position.ry() -= ascent;
            }
            run.setPositions(positions);
        }
    } else {
        layout.endLayout();
    }
    return m_texts.insert(text, std::move(entry)).value();
}

void PLMCellGlyphCache::draw(QPainter *painter, QPointF origin, const Shaped &glyphs)
{
    for (const QGlyphRun &run : glyphs.runs) {
        painter->drawGlyphRun(origin, run);
    }
}
