// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextHighlighter.h"
#include "viewers/PLMTextLines.h"

#include <QAbstractScrollArea>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QTextLayout;

// A large text, decoded and split into lines on a worker
// (PLMMakeLargeText()); shared read-only by the view and its searches.
struct PLMLargeText {
    QString text; // as the file has it, line endings included
    std::vector<PLMTextLineSpan> lines;
    qsizetype longestLine = 0; // in characters
};
std::shared_ptr<const PLMLargeText> PLMMakeLargeText(QString text);

// A read-only view of a large text that never builds a document: the lines
// come from the index (PLMLargeText::lines), and only the lines in view are
// laid out, coloured and painted, so opening, scrolling and jumping cost
// O(lines in view) wherever the view is. It is what the viewer's text mode
// shows for texts too large to lay out whole within a GUI event budget.
//
// - Positions are offsets into PLMLargeText::text, as a document's would
//   be; the cursor and the selection's anchor always sit on a line
//   (never between CR and LF). Keys: arrows, Page Up/Down, Home/End,
//   Ctrl+Home/End, with Shift to select; Ctrl+A; the copy key. Mouse:
//   press, drag and Shift+press select; the wheel scrolls.
// - Lines are not wrapped. A line longer than kWholeLineCharacters is laid
//   out only around the part in view, its columns taken at the font's
//   average width beyond that part.
// - Colours: setSyntaxLanguage() colours the lines in view and a screen
//   around them, as PLMTextEditor::setVisibleSyntax() does.
// - Line numbers in a left margin as PLMLineNumberRulerView draws them (an
//   empty last line after a final break has none).
// - find() searches case-insensitively on a worker over a shared copy of
//   the text; a newer search drops the result of an older one.
//
// Main thread only.
class PLMLargeTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr qsizetype kWholeLineCharacters = 4096;
    static constexpr int kMargin = 4; // the document margin of the editors

    explicit PLMLargeTextView(QWidget *parent = nullptr);
    ~PLMLargeTextView() override;

    // The cursor goes to the start and the view to the top; colours are
    // cleared. Null: no text.
    void setText(std::shared_ptr<const PLMLargeText> text);
    bool hasText() const { return m_text != nullptr; }
    // The text; empty without one.
    QString text() const;
    int lineCount() const;

    // The font and tab stops of the editors (PLMTextEditor::textLook()).
    void setTextLook(const PLMTextLook &look);
    void setLineNumbersVisible(bool visible);
    bool lineNumbersVisible() const { return m_lineNumbers; }

    // Empty: plain. Otherwise the lines in view are coloured by `language`.
    void setSyntaxLanguage(const QString &language, const PLMSyntaxPalette &palette);
    const QString &syntaxLanguage() const { return m_language; }
    // The coloured ranges of a line in view, relative to the line's start.
    std::vector<PLMHighlightRange> lineColours(int line) const;

    qsizetype cursorPosition() const { return m_cursor; }
    qsizetype anchorPosition() const { return m_anchor; }
    bool hasSelection() const { return m_cursor != m_anchor; }
    qsizetype selectionStart() const { return std::min(m_cursor, m_anchor); }
    qsizetype selectionEnd() const { return std::max(m_cursor, m_anchor); }
    // The selected text with "\n" for every line ending, as a copy from the
    // editors gives it.
    QString selectedText() const;
    void copy() const;
    // Selects [anchor, position) (both moved onto their lines) and scrolls
    // the cursor into view.
    void setSelection(qsizetype anchor, qsizetype position);
    int lineOfPosition(qsizetype position) const;
    // The cursor to the start of line `line` (from 0), the line centred when
    // it was out of view.
    void goToLine(int line);
    // The first line at the top of the view and the last (partly) shown.
    int firstShownLine() const;
    int lastShownLine() const;
    // The line numbers drawn in the margin and the lines they sit on.
    std::vector<std::pair<int, int>> shownLineNumbers() const;

    enum class Direction { Forward, Backward };
    // Looks for `query` from `from` (forward: a hit starting there or
    // after; backward: one starting before it), wrapping once; on a hit
    // selects it. `done` runs on the main thread with whether there was one,
    // unless a newer find or setText() came first.
    void find(const QString &query, qsizetype from, Direction direction, std::function<void(bool found)> done);

Q_SIGNALS:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Shown; // one line's layout, or the part of it in view
    std::unique_ptr<Shown> layLine(int line) const;
    qreal columnX(const Shown &shown, qsizetype column) const;
    qsizetype columnAt(const Shown &shown, qreal x) const;
    QStringView lineText(int line) const;
    qsizetype lineStart(int line) const;
    qreal lineHeight() const;
    int linesPerPage() const;
    int textLeft() const;
    void updateScrollBars();
    void moveCursor(qsizetype position, bool keepAnchor, bool keepColumn = false);
    void ensureCursorVisible();
    qsizetype positionAt(const QPoint &point) const;
    void colourLinesInView();
    qsizetype nextPosition(qsizetype position) const;
    qsizetype previousPosition(qsizetype position) const;

    std::shared_ptr<const PLMLargeText> m_text;
    PLMTextLook m_look;
    bool m_lineNumbers = true;
    QString m_language;
    PLMSyntaxPalette m_palette;
    std::vector<PLMHighlightRange> m_ranges; // of the coloured lines, by text position
    int m_colouredFirst = -1;
    int m_colouredLast = -1;
    qsizetype m_cursor = 0;
    qsizetype m_anchor = 0;
    qsizetype m_goalColumn = -1; // kept by Up, Down and the page keys
    qreal m_widest = 0;          // the widest line laid out so far
    std::shared_ptr<std::atomic<bool>> m_findCancel;
    quint64 m_findGeneration = 0;
    PLMLifetime m_lifetime;
};
