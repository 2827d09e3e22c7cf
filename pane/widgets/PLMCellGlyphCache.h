// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class QPainter;

// Laid-out glyphs of the short texts that repeat down a list's columns
// (sizes, kinds, the days of dates): a text seen before is shaped once per
// font and then drawn as glyph runs, the same pixels as drawing the string
// without shaping it again. A text's first sighting is only noted: laying
// out a text once costs more than drawing it. Bounded; main thread.
class PLMCellGlyphCache
{
public:
    struct Shaped {
        QList<QGlyphRun> runs;
        // As a line layout measures it (trailing spaces left out).
        qreal width = 0;
    };

    void setFont(const QFont &font);

    // The text's glyphs when it was asked for before, else null (and the
    // text is noted).
    const Shaped *repeated(const QString &text);
    // The text's glyphs, shaped now if need be.
    const Shaped &shaped(const QString &text);
    // Draws glyphs with their baseline starting at `origin`.
    static void draw(QPainter *painter, QPointF origin, const Shaped &glyphs);

private:
    QFont m_font;
    QHash<QString, Shaped> m_texts;
    QSet<QString> m_seen;
};
