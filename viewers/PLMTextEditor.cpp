// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextEditor.h"

#include "viewers/PLMLineNumberRulerView.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace {

// Block user states: the ending of the block's line in the file. The
// document's default (-1) marks a line the file did not have.
constexpr int kEndingPS = 16;

int stateForEnding(PLMLineEnding ending)
{
    return static_cast<int>(ending);
}

class Silence
{
public:
    explicit Silence(int &counter) : m_counter(counter) { ++m_counter; }
    ~Silence() { --m_counter; }
    Silence(const Silence &) = delete;
    Silence &operator=(const Silence &) = delete;

private:
    int &m_counter;
};

} // namespace

PLMTextEditor::PLMTextEditor(QWidget *parent) : QPlainTextEdit(parent), m_ruler(new PLMLineNumberRulerView(this, this))
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setViewportMargins(PLMLineNumberRulerView::kThickness, 0, 0, 0);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
        if (m_silent == 0) {
            followEdit(position, removed, added);
            ++m_editRevision;
            m_syntaxStale = true;
            Q_EMIT userEdited();
        }
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect &, int) {
        applyVisibleSyntax();
        m_ruler->invalidateLineNumbers();
    });
    placeRuler();
}

void PLMTextEditor::setLineNumbersVisible(bool visible)
{
    m_ruler->setVisible(visible);
    setViewportMargins(visible ? PLMLineNumberRulerView::kThickness : 0, 0, 0, 0);
}

void PLMTextEditor::setFileText(const QString &text)
{
    const Silence silence(m_silent);
    const std::vector<PLMTextLineSpan> lines = PLMSplitTextLines(text);
    m_firstEnding = lines.front().ending == PLMLineEnding::None ? PLMLineEnding::LF : lines.front().ending;
    m_syntaxRanges.clear();
    m_lineKinds.clear();
    setPlainText(text);
    // The document breaks lines exactly where the file does, and also at PS.
    QTextBlock block = document()->firstBlock();
    // The next PS, found once per PS: one pass over the text in all.
    qsizetype nextPS = text.indexOf(QChar::ParagraphSeparator);
    for (const PLMTextLineSpan &line : lines) {
        const qsizetype end = qsizetype(line.start) + line.length;
        for (; nextPS >= 0 && nextPS < end && block.isValid();
             nextPS = text.indexOf(QChar::ParagraphSeparator, nextPS + 1)) {
            block.setUserState(kEndingPS);
            block = block.next();
        }
        if (!block.isValid()) {
            break;
        }
        block.setUserState(stateForEnding(line.ending));
        block = block.next();
    }
    m_rawText = document()->toRawText();
    moveCursor(QTextCursor::Start);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

QString PLMTextEditor::fileText() const
{
    QString text;
    text.reserve(document()->characterCount() + document()->blockCount());
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        text += block.text();
        if (!block.next().isValid()) {
            break;
        }
        const int state = block.userState();
        if (state == kEndingPS) {
            text += QChar::ParagraphSeparator;
        } else if (state == stateForEnding(PLMLineEnding::LF) || state == stateForEnding(PLMLineEnding::CRLF)
                   || state == stateForEnding(PLMLineEnding::CR)) {
            text += PLMLineEndingText(static_cast<PLMLineEnding>(state));
        } else {
            // A new line, or the old last line that got a successor.
            text += PLMLineEndingText(m_firstEnding);
        }
    }
    return text;
}

// The document reports each edit as a range; the copy takes the same
// change. Should the two ever disagree in length, the copy is taken anew.
void PLMTextEditor::followEdit(int position, int removed, int added)
{
    const qsizetype length = document()->characterCount() - 1;
    const qsizetype from = std::clamp<qsizetype>(position, 0, m_rawText.size());
    const qsizetype cut = std::clamp<qsizetype>(removed, 0, m_rawText.size() - from);
    QTextCursor cursor(document());
    cursor.setPosition(int(std::min<qsizetype>(from, length)));
    cursor.setPosition(int(std::min<qsizetype>(from + added, length)), QTextCursor::KeepAnchor);
    m_rawText.replace(from, cut, cursor.selectedText());
    if (m_rawText.size() != length) {
        m_rawText = document()->toRawText();
    }
}

QString PLMTextEditor::lineText() const
{
    QString text = m_rawText;
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

void PLMTextEditor::setSyntaxRanges(std::vector<PLMHighlightRange> ranges, const PLMSyntaxPalette &palette)
{
    m_syntaxRanges = std::move(ranges);
    m_palette = palette;
    m_syntaxStale = false;
    applyVisibleSyntax();
}

void PLMTextEditor::setSyntaxPalette(const PLMSyntaxPalette &palette)
{
    m_palette = palette;
    applyVisibleSyntax();
}

void PLMTextEditor::clearSyntaxRanges()
{
    m_syntaxRanges.clear();
    m_syntaxStale = false;
    applyVisibleSyntax();
}

void PLMTextEditor::setLineKinds(std::vector<std::uint8_t> kinds, QList<QColor> colors)
{
    m_lineKinds = std::move(kinds);
    m_lineColors = std::move(colors);
    viewport()->update();
}

void PLMTextEditor::applyVisibleSyntax()
{
    if (m_silent > 0 || m_syntaxStale) {
        return;
    }
    const Silence silence(m_silent);
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF bounds = blockBoundingGeometry(block).translated(contentOffset());
        if (bounds.top() > bottom) {
            break;
        }
        const qsizetype start = block.position();
        const qsizetype end = start + block.length();
        QList<QTextLayout::FormatRange> formats;
        auto range
            = std::lower_bound(m_syntaxRanges.begin(), m_syntaxRanges.end(), start,
                               [](const PLMHighlightRange &r, qsizetype at) { return r.start + r.length <= at; });
        for (; range != m_syntaxRanges.end() && range->start < end; ++range) {
            const qsizetype from = std::max(range->start, start);
            const qsizetype to = std::min(range->start + range->length, end);
            QTextLayout::FormatRange format;
            format.start = int(from - start);
            format.length = int(to - from);
            format.format.setForeground(m_palette.color(range->role));
            formats.append(format);
        }
        QTextLayout *layout = block.layout();
        if (layout && layout->formats() != formats) {
            layout->setFormats(formats);
            document()->markContentsDirty(block.position(), block.length());
        }
    }
}

void PLMTextEditor::paintEvent(QPaintEvent *event)
{
    if (!m_lineKinds.empty()) {
        QPainter painter(viewport());
        const int bottom = event->rect().bottom();
        const int width = viewport()->width();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF bounds = blockBoundingGeometry(block).translated(contentOffset());
            if (bounds.top() > bottom) {
                break;
            }
            const auto number = static_cast<std::size_t>(block.blockNumber());
            const std::uint8_t kind = number < m_lineKinds.size() ? m_lineKinds[number] : kNoLineKind;
            if (kind < m_lineColors.size()) {
                painter.fillRect(QRectF(0, bounds.top(), width, bounds.height()), m_lineColors.at(kind));
            }
        }
    }
    QPlainTextEdit::paintEvent(event);
}

void PLMTextEditor::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeRuler();
}

void PLMTextEditor::placeRuler()
{
    const QRect contents = contentsRect();
    m_ruler->setGeometry(contents.left(), contents.top(), PLMLineNumberRulerView::kThickness, contents.height());
}
