// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "viewers/PLMTextHighlighter.h"
#include "viewers/PLMTextLines.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPlainTextEdit>
#include <QTextOption>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

class PLMLineNumberRulerView;
class QTextDocument;

// A text split into lines on any thread, ready for
// PLMTextEditor::loadPreparedText().
struct PLMPreparedText {
    QString text;
    std::vector<PLMTextLineSpan> lines;
    QString rawText; // what the editor's rawText() will be
};

// What a document built away from an editor takes from it, so that the
// editor can take the document without laying it out again.
struct PLMTextLook {
    QFont font;
    QTextOption option;
    qreal margin = 4;
};

// A large text's whole document, built on a worker (PLMTextEditor::
// buildText()) and belonging to no thread until an editor takes it in one
// step (adoptBuiltText()); one never taken is taken apart on a worker.
struct PLMBuiltText {
    struct Drop {
        void operator()(QTextDocument *document) const;
    };
    std::unique_ptr<QTextDocument, Drop> document;
    QString rawText;
    PLMLineEnding firstEnding = PLMLineEnding::LF;
    qsizetype length = 0; // of the text put in
};
// A plain-text editor for the text tools: line numbers in its left margin,
// syntax colours and per-line background colours that never touch the
// document, and the line endings of the file it was loaded from.
//
// - Syntax colours: setSyntaxRanges() takes ranges of the text (computed on a
//   worker with PLMTextHighlighter). They are handed to the layouts of the
//   visible blocks only, when they scroll into view, so a pass costs
//   O(visible lines) and the text, its undo and its modified state stay as
//   they are. A user edit makes the ranges stale: blocks already coloured
//   keep their colours, others stay plain until the next ranges arrive.
// - Line colours: a colour index per block (setLineKinds()), painted behind
//   the visible lines.
// - Line endings: setFileText() records each line's ending (LF, CR LF, CR;
//   a PS, which a text document always treats as a break, is kept as the
//   ending of its line too); fileText() writes every untouched line back with
//   its own ending and a new line with the text's first ending, so a file
//   saved unchanged is the same bytes.
// - userEdited() is emitted for edits of the user (typing, paste, undo, the
//   owner's cursor edits), never for setFileText() or colouring.
//
// Main thread only.
class PLMTextEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PLMTextEditor(QWidget *parent = nullptr);
    ~PLMTextEditor() override;

    PLMLineNumberRulerView *ruler() const { return m_ruler; }
    void setLineNumbersVisible(bool visible);

    // Replaces the whole text; not an edit of the user (no undo step, no
    // userEdited()). The cursor goes to the start and the view to the top.
    void setFileText(const QString &text);
    // The same for a large text without a long GUI event: the lines go in
    // slices from the event loop, the editor read-only until the last one is
    // in; then `finished` runs. A later load or setFileText() drops this one
    // (its `finished` never runs).
    static PLMPreparedText prepareText(QString text);
    void loadPreparedText(PLMPreparedText prepared, std::function<void()> finished);
    // Goes on from the text the last load put in (its start, short, cut
    // after a line break, with no edit since): the rest of `whole` goes in in slices
    // below it, the view and the cursor stay where the user has them, and
    // the colours of the lines shown stay until new ones are set. Anything
    // else is a plain loadPreparedText() of `whole`.
    void continuePreparedText(PLMPreparedText whole, std::function<void()> finished);
    bool isLoadingText() const { return m_load != nullptr; }
    // A large text's document built on any thread, every line's block and
    // layout made there: taking it costs the GUI thread one pass over the
    // blocks instead of the whole build. `look` is textLook() of the editor
    // that takes it.
    PLMTextLook textLook() const;
    static PLMBuiltText buildText(PLMPreparedText prepared, const PLMTextLook &look);
    // Puts the built document in at once, dropping a load under way. With
    // `keepsView`, and when the document holds the start the last load put
    // in with no edit since, the view, cursor and colours stay where they
    // are (the rest appears below the lines the user reads); otherwise as
    // setFileText().
    void adoptBuiltText(PLMBuiltText built, bool keepsView);
    // Trades documents with `other`: texts, their endings, undo and syntax
    // ranges go along, nothing is copied (line colours are cleared). Not
    // while either is loading.
    void swapText(PLMTextEditor &other);
    // The text with each line's recorded ending.
    QString fileText() const;
    // What fileText() is made of, taken in one pass over the lines' endings
    // without copying the text; fileTextFrom() builds it on any thread.
    struct FileParts {
        QString rawText;
        std::vector<int> endings; // each block's recorded ending
        PLMLineEnding firstEnding = PLMLineEnding::LF;
    };
    FileParts fileParts() const;
    static QString fileTextFrom(const FileParts &parts);
    // The text with "\n" between lines: what comparison and colouring see;
    // its positions are the document's.
    QString lineText() const;
    // The document's characters with PS between lines, kept up to date
    // edit by edit: taking it costs nothing (a shared copy), so a comparison
    // never walks a large document on the GUI thread.
    const QString &rawText() const { return m_rawText; }
    // Counts user edits; a result computed from an older revision is stale.
    quint64 editRevision() const { return m_editRevision; }
    // Counts every change of the text: user edits and loads.
    quint64 textRevision() const { return m_editRevision + m_loadCount; }

    void setSyntaxRanges(std::vector<PLMHighlightRange> ranges, const PLMSyntaxPalette &palette);
    void clearSyntaxRanges();
    // For a text too long to colour whole: the lines in view (and a screen
    // around them) are coloured by `language` (an identifier, not "auto")
    // as they come into view; a construct that spans lines is seen within
    // those lines only. Ends with the next setSyntaxRanges() or
    // clearSyntaxRanges().
    void setVisibleSyntax(const QString &language, const PLMSyntaxPalette &palette);
    const QString &visibleSyntaxLanguage() const { return m_visibleLanguage; }
    // New colours for the same ranges (a theme change).
    void setSyntaxPalette(const PLMSyntaxPalette &palette);

    // `kinds[block]` indexes `colors`; 0xFF (or a block past the list) is no
    // colour.
    static constexpr std::uint8_t kNoLineKind = 0xFF;
    void setLineKinds(std::vector<std::uint8_t> kinds, QList<QColor> colors);

    // The text's first line ending, used for new lines (LF for a text without
    // one).
    PLMLineEnding firstLineEnding() const { return m_firstEnding; }

Q_SIGNALS:
    void userEdited();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyVisibleSyntax();
    void colourLinesInView();
    void placeRuler();
    void followEdit(int position, int removed, int added);
    void watchDocument();
    struct Load;
    void startLoad(PLMPreparedText prepared, std::function<void()> finished);
    void loadSlice(std::chrono::milliseconds budget);
    // True when the document's last block lies below the viewport.
    bool endIsBelowViewport() const;
    void resumeInteraction(Qt::TextInteractionFlags flags);

    PLMLineNumberRulerView *m_ruler = nullptr;
    std::vector<PLMHighlightRange> m_syntaxRanges;
    PLMSyntaxPalette m_palette;
    bool m_syntaxStale = false;
    QString m_visibleLanguage;
    // The blocks the visible-syntax ranges were worked out for.
    int m_colouredFirst = -1;
    int m_colouredLast = -1;
    std::vector<std::uint8_t> m_lineKinds;
    QList<QColor> m_lineColors;
    PLMLineEnding m_firstEnding = PLMLineEnding::LF;
    QString m_rawText;
    quint64 m_editRevision = 0;
    quint64 m_loadCount = 0;
    // The last load's text length and the edit revision it ended at: what
    // continuePreparedText() goes on from.
    qsizetype m_loadedLength = -1;
    QString m_loadedText; // the last load's text, when it was short
    static constexpr qsizetype kContinuableLength = 262'144;
    quint64 m_loadedRevision = 0;
    int m_silent = 0; // > 0 while the editor changes its own document
    QMetaObject::Connection m_documentWatch;
    std::unique_ptr<Load> m_load;
    QTimer *m_loadTimer = nullptr;
    // How the user could work the editor before the load (editing, or
    // selecting by keys in a read-only view).
    Qt::TextInteractionFlags m_resumesFlags = Qt::TextEditorInteraction;
};
