// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextEditor.h"

#include "platform/PLMDispatch.h"
#include "viewers/PLMLineNumberRulerView.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <bit>

namespace {

// Block user states: the ending of the block's line in the file. The
// document's default (-1) marks a line the file did not have.
constexpr int kEndingPS = 16;

int stateForEnding(PLMLineEnding ending)
{
    return static_cast<int>(ending);
}

// Each block records its line's ending, lines [from, to) from `block` on;
// a PS inside a line (a break to the document) records PS. `nextPS` is the
// text's next PS at or after the first line's start (-1 for none).
void recordEndings(QTextBlock &block, qsizetype &nextPS, const QString &text, const std::vector<PLMTextLineSpan> &lines,
                   std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to && block.isValid(); ++i) {
        const qsizetype lineEnd = qsizetype(lines[i].start) + lines[i].length;
        for (; nextPS >= 0 && nextPS < lineEnd && block.isValid();
             nextPS = text.indexOf(QChar::ParagraphSeparator, nextPS + 1)) {
            block.setUserState(kEndingPS);
            block = block.next();
        }
        if (block.isValid()) {
            block.setUserState(stateForEnding(lines[i].ending));
            block = block.next();
        }
    }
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
    watchDocument();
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

// What a load in slices keeps between its steps.
struct PLMTextEditor::Load {
    PLMPreparedText prepared;
    std::function<void()> finished;
    std::size_t nextLine = 0;
    QTextBlock nextBlock; // the block the next line's ending goes to
    qsizetype nextPS = -1;
    bool keepsView = false; // a continuation: the user may be reading already
};

namespace {

// Lines inserted at a time; a slice inserts runs until its budget is spent.
constexpr std::size_t kLoadRunLines = 250;
constexpr std::chrono::milliseconds kLoadSliceBudget{8};

// Takes a document apart on a worker: for a large text that is as slow as
// building it. Once the program is ending the queues drop their blocks
// unrun, and the document goes with the dropped block.
void retireDocument(QTextDocument *document)
{
    document->setParent(nullptr);
    if (QCoreApplication::instance() == nullptr) {
        delete document;
        return;
    }
    document->moveToThread(nullptr);
    PLMBuiltText::Drop{}(document);
}

// The lines coloured at a time around the view hold at most this many
// characters: a text of a few huge lines stays plain beyond them.
constexpr qsizetype kVisibleSyntaxCharacters = 262'144;

} // namespace

// A document of no thread is pulled by the thread that ends it. Once the
// program is ending the queues drop their blocks unrun, and the document
// goes with the dropped block.
void PLMBuiltText::Drop::operator()(QTextDocument *document) const
{
    const auto take = [](QTextDocument *retired) {
        retired->moveToThread(QThread::currentThread());
        delete retired;
    };
    if (QCoreApplication::instance() == nullptr) {
        take(document);
        return;
    }
    PLMDispatch::globalQueue(PLMQualityOfService::Background)
        ->async(
            [retired = std::unique_ptr<QTextDocument, decltype(take)>(document, take)]() mutable { retired.reset(); });
}

PLMTextEditor::~PLMTextEditor()
{
    QTextDocument *own = document();
    if (own->parent() == this) {
        // Owners may be half gone: the swap tells nobody.
        const Silence silence(m_silent);
        const QSignalBlocker quiet(this);
        const QSignalBlocker quietVertical(verticalScrollBar());
        const QSignalBlocker quietHorizontal(horizontalScrollBar());
        disconnect(m_documentWatch);
        own->setParent(nullptr);
        setDocument(nullptr);
        retireDocument(own);
    }
}

void PLMTextEditor::watchDocument()
{
    m_documentWatch
        = connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) {
              if (m_silent == 0) {
                  followEdit(position, removed, added);
                  ++m_editRevision;
                  m_syntaxStale = true;
                  Q_EMIT userEdited();
              }
          });
}

PLMPreparedText PLMTextEditor::prepareText(QString text)
{
    PLMPreparedText prepared;
    prepared.lines = PLMSplitTextLines(text);
    // The document's own characters: every line break is one PS.
    prepared.rawText.reserve(text.size());
    for (std::size_t i = 0; i < prepared.lines.size(); ++i) {
        const PLMTextLineSpan &line = prepared.lines[i];
        prepared.rawText += QStringView(text).sliced(line.start, line.length);
        if (line.ending != PLMLineEnding::None) {
            prepared.rawText += QChar::ParagraphSeparator;
        }
    }
    prepared.text = std::move(text);
    return prepared;
}

void PLMTextEditor::setFileText(const QString &text)
{
    startLoad(prepareText(text), {});
    loadSlice(std::chrono::milliseconds::max());
}

void PLMTextEditor::loadPreparedText(PLMPreparedText prepared, std::function<void()> finished)
{
    startLoad(std::move(prepared), std::move(finished));
    loadSlice(kLoadSliceBudget);
}

void PLMTextEditor::continuePreparedText(PLMPreparedText whole, std::function<void()> finished)
{
    const qsizetype from = m_loadedLength;
    const std::vector<PLMTextLineSpan> &lines = whole.lines;
    const auto next = std::lower_bound(lines.begin(), lines.end(), from, [](const PLMTextLineSpan &line, qsizetype at) {
        return qsizetype(line.start) < at;
    });
    // The document holds the start, its last block empty after the break.
    if (m_load || from <= 0 || from != m_loadedText.size() || !QStringView(whole.text).startsWith(m_loadedText)
        || next == lines.end() || qsizetype(next->start) != from || next == lines.begin()
        || std::prev(next)->ending == PLMLineEnding::None || m_editRevision != m_loadedRevision
        || !document()->lastBlock().text().isEmpty()) {
        loadPreparedText(std::move(whole), std::move(finished));
        return;
    }
    const Silence silence(m_silent);
    const Qt::TextInteractionFlags resumesFlags = textInteractionFlags();
    ++m_loadCount;
    document()->setUndoRedoEnabled(false);
    m_load = std::make_unique<Load>();
    m_load->nextLine = std::size_t(next - lines.begin());
    m_load->nextBlock = document()->lastBlock();
    m_load->nextPS = whole.text.indexOf(QChar::ParagraphSeparator, from);
    m_load->prepared = std::move(whole);
    m_load->finished = std::move(finished);
    m_load->keepsView = true;
    m_resumesFlags = resumesFlags;
    setReadOnly(true);
    loadSlice(kLoadSliceBudget);
}

// A fresh, empty document in place of the old one, which a worker takes
// apart: clearing a large document costs what filling it does.
void PLMTextEditor::startLoad(PLMPreparedText prepared, std::function<void()> finished)
{
    const Silence silence(m_silent);
    const Qt::TextInteractionFlags resumesFlags = m_load != nullptr ? m_resumesFlags : textInteractionFlags();
    m_load.reset();
    ++m_loadCount;
    m_loadedLength = -1;
    m_loadedText.clear();
    auto *fresh = new QTextDocument(this);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(font());
    fresh->setUndoRedoEnabled(false);
    QTextDocument *old = document();
    const bool ownsOld = old->parent() == this;
    if (ownsOld) {
        old->setParent(nullptr);
    }
    disconnect(m_documentWatch);
    setDocument(fresh);
    watchDocument();
    if (ownsOld) {
        retireDocument(old);
    }
    const std::vector<PLMTextLineSpan> &lines = prepared.lines;
    m_firstEnding = lines.front().ending == PLMLineEnding::None ? PLMLineEnding::LF : lines.front().ending;
    m_syntaxRanges.clear();
    m_lineKinds.clear();
    m_rawText.clear();
    m_load = std::make_unique<Load>();
    m_load->nextPS = prepared.text.indexOf(QChar::ParagraphSeparator);
    m_load->prepared = std::move(prepared);
    m_load->finished = std::move(finished);
    m_load->nextBlock = fresh->firstBlock();
    m_resumesFlags = resumesFlags;
    setReadOnly(true);
}

PLMTextLook PLMTextEditor::textLook() const
{
    return {font(), document()->defaultTextOption(), document()->documentMargin()};
}

PLMBuiltText PLMTextEditor::buildText(PLMPreparedText prepared, const PLMTextLook &look)
{
    auto *document = new QTextDocument;
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(look.font);
    document->setDefaultTextOption(look.option);
    document->setDocumentMargin(look.margin);
    document->setUndoRedoEnabled(false);
    const QString &text = prepared.text;
    const std::vector<PLMTextLineSpan> &lines = prepared.lines;
    QTextCursor(document).insertText(text);
    QTextBlock block = document->firstBlock();
    qsizetype nextPS = text.indexOf(QChar::ParagraphSeparator);
    recordEndings(block, nextPS, text, lines, 0, lines.size());
    // The editor that takes the document clears every block's layout, and
    // would make each one first.
    for (QTextBlock each = document->firstBlock(); each.isValid(); each = each.next()) {
        each.layout();
    }
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    PLMBuiltText built;
    built.rawText = std::move(prepared.rawText);
    if (built.rawText.size() != document->characterCount() - 1) {
        built.rawText = document->toRawText();
    }
    built.firstEnding = lines.front().ending == PLMLineEnding::None ? PLMLineEnding::LF : lines.front().ending;
    built.length = text.size();
    document->moveToThread(nullptr);
    built.document.reset(document);
    return built;
}

void PLMTextEditor::adoptBuiltText(PLMBuiltText built, bool keepsView)
{
    if (!built.document) {
        return;
    }
    const Silence silence(m_silent);
    keepsView = keepsView && !m_load && m_loadedLength > 0 && m_editRevision == m_loadedRevision
        && QStringView(built.rawText).startsWith(m_rawText);
    const Qt::TextInteractionFlags resumesFlags = m_load != nullptr ? m_resumesFlags : textInteractionFlags();
    m_load.reset();
    // Taken as numbers: the old document, and the cursors on it, go to a
    // worker to be taken apart below.
    const int wasAnchor = textCursor().anchor();
    const int wasPosition = textCursor().position();
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    QTextDocument *old = document();
    const bool ownsOld = old->parent() == this;
    if (ownsOld) {
        old->setParent(nullptr);
    }
    QTextDocument *taken = built.document.release();
    taken->moveToThread(QThread::currentThread());
    taken->setParent(this);
    disconnect(m_documentWatch);
    setDocument(taken);
    watchDocument();
    if (ownsOld) {
        retireDocument(old);
    }
    ++m_loadCount;
    m_rawText = std::move(built.rawText);
    m_firstEnding = built.firstEnding;
    m_loadedLength = built.length;
    m_loadedText.clear();
    m_loadedRevision = m_editRevision;
    m_lineKinds.clear();
    m_colouredFirst = -1;
    m_colouredLast = -1;
    resumeInteraction(resumesFlags);
    if (keepsView) {
        QTextCursor cursor(taken);
        cursor.setPosition(wasAnchor);
        cursor.setPosition(wasPosition, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        verticalScrollBar()->setValue(vertical);
        horizontalScrollBar()->setValue(horizontal);
    } else {
        m_syntaxRanges.clear();
        m_visibleLanguage.clear();
        moveCursor(QTextCursor::Start);
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    viewport()->update();
    m_ruler->update();
}

void PLMTextEditor::swapText(PLMTextEditor &other)
{
    if (&other == this || m_load || other.m_load) {
        return;
    }
    const Silence silence(m_silent);
    const Silence otherSilence(other.m_silent);
    QTextDocument *mine = document();
    QTextDocument *theirs = other.document();
    disconnect(m_documentWatch);
    disconnect(other.m_documentWatch);
    // Without a parent while they change hands, so neither editor deletes one.
    mine->setParent(nullptr);
    theirs->setParent(nullptr);
    setDocument(theirs);
    other.setDocument(mine);
    theirs->setParent(this);
    mine->setParent(&other);
    watchDocument();
    other.watchDocument();
    std::swap(m_rawText, other.m_rawText);
    std::swap(m_firstEnding, other.m_firstEnding);
    std::swap(m_syntaxRanges, other.m_syntaxRanges);
    std::swap(m_syntaxStale, other.m_syntaxStale);
    for (PLMTextEditor *editor : {this, &other}) {
        ++editor->m_loadCount;
        editor->m_loadedLength = -1;
        editor->m_loadedText.clear();
        editor->m_lineKinds.clear();
        editor->viewport()->update();
        editor->m_ruler->update();
    }
}

void PLMTextEditor::loadSlice(std::chrono::milliseconds budget)
{
    if (!m_load) {
        return;
    }
    const Silence silence(m_silent);
    Load &load = *m_load;
    const QString &text = load.prepared.text;
    const std::vector<PLMTextLineSpan> &lines = load.prepared.lines;
    QElapsedTimer clock;
    clock.start();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // At least one run per slice, however busy the machine. The document's
    // block tables double as they pass a power of two, which for a large
    // text costs a slice of its own: a run that gets there starts a slice
    // (setFileText() takes everything at once).
    const bool sliced = budget != std::chrono::milliseconds::max();
    for (bool first = true; load.nextLine < lines.size() && (first || !clock.hasExpired(budget.count()));
         first = false) {
        const std::size_t end = std::min(lines.size(), load.nextLine + kLoadRunLines);
        if (sliced && !first && std::bit_floor(load.nextLine + 1) != std::bit_floor(end + 1)) {
            break;
        }
        const qsizetype from = lines[load.nextLine].start;
        const qsizetype to = end < lines.size() ? qsizetype(lines[end].start) : text.size();
        if (endIsBelowViewport()) {
            // The run lands below the shown lines: the layout would still
            // ask for the whole viewport to be painted again (it does for
            // any change of the block count); only the scroll range follows.
            QAbstractTextDocumentLayout *layout = document()->documentLayout();
            {
                const QSignalBlocker quiet(layout);
                cursor.insertText(text.sliced(from, to - from));
            }
            Q_EMIT layout->documentSizeChanged(layout->documentSize());
        } else {
            cursor.insertText(text.sliced(from, to - from));
        }
        recordEndings(load.nextBlock, load.nextPS, text, lines, load.nextLine, end);
        load.nextLine = end;
    }
    if (load.nextLine < lines.size()) {
        if (m_loadTimer == nullptr) {
            m_loadTimer = new QTimer(this);
            m_loadTimer->setSingleShot(true);
            m_loadTimer->setInterval(0);
            connect(m_loadTimer, &QTimer::timeout, this, [this] { loadSlice(kLoadSliceBudget); });
        }
        m_loadTimer->start();
        return;
    }
    m_rawText = std::move(load.prepared.rawText);
    if (m_rawText.size() != document()->characterCount() - 1) {
        m_rawText = document()->toRawText();
    }
    m_loadedLength = load.prepared.text.size();
    // Kept only while short (a first screen's): a copy of a whole large
    // text would outlive its load.
    m_loadedText = m_loadedLength <= kContinuableLength ? load.prepared.text : QString();
    m_loadedRevision = m_editRevision;
    const bool keepsView = load.keepsView;
    std::function<void()> finished = std::move(load.finished);
    m_load.reset();
    document()->setUndoRedoEnabled(true);
    document()->setModified(false);
    resumeInteraction(m_resumesFlags);
    if (!keepsView) {
        moveCursor(QTextCursor::Start);
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
    }
    if (finished) {
        finished();
    }
}

// setReadOnly() alone would take the owner's other flags (selecting by keys
// in a read-only view) away.
void PLMTextEditor::resumeInteraction(Qt::TextInteractionFlags flags)
{
    setReadOnly(!flags.testFlag(Qt::TextEditable));
    setTextInteractionFlags(flags);
}

bool PLMTextEditor::endIsBelowViewport() const
{
    const int bottom = viewport()->height();
    QTextBlock block = firstVisibleBlock();
    qreal top = block.isValid() ? blockBoundingGeometry(block).translated(contentOffset()).top() : 0;
    for (; block.isValid(); block = block.next()) {
        if (top > bottom) {
            return true;
        }
        top += blockBoundingRect(block).height();
    }
    return false;
}

QString PLMTextEditor::fileText() const
{
    return fileTextFrom(fileParts());
}

PLMTextEditor::FileParts PLMTextEditor::fileParts() const
{
    FileParts parts;
    // While a load is under way the copy is not kept yet.
    parts.rawText = m_load ? document()->toRawText() : m_rawText;
    parts.endings.reserve(std::size_t(document()->blockCount()));
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        parts.endings.push_back(block.userState());
    }
    parts.firstEnding = m_firstEnding;
    return parts;
}

QString PLMTextEditor::fileTextFrom(const FileParts &parts)
{
    const QString &raw = parts.rawText;
    QString text;
    text.reserve(raw.size() + qsizetype(parts.endings.size()));
    qsizetype start = 0;
    for (std::size_t block = 0;; ++block) {
        const qsizetype end = raw.indexOf(QChar::ParagraphSeparator, start);
        text += QStringView(raw).sliced(start, (end < 0 ? raw.size() : end) - start);
        if (end < 0) {
            break;
        }
        start = end + 1;
        const int state = block < parts.endings.size() ? parts.endings[block] : -1;
        if (state == kEndingPS) {
            text += QChar::ParagraphSeparator;
        } else if (state == stateForEnding(PLMLineEnding::LF) || state == stateForEnding(PLMLineEnding::CRLF)
                   || state == stateForEnding(PLMLineEnding::CR)) {
            text += PLMLineEndingText(static_cast<PLMLineEnding>(state));
        } else {
            // A new line, or the old last line that got a successor.
            text += PLMLineEndingText(parts.firstEnding);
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
    m_visibleLanguage.clear();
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
    m_visibleLanguage.clear();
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

void PLMTextEditor::setVisibleSyntax(const QString &language, const PLMSyntaxPalette &palette)
{
    m_visibleLanguage = language;
    m_palette = palette;
    m_syntaxRanges.clear();
    m_syntaxStale = false;
    m_colouredFirst = -1;
    m_colouredLast = -1;
    applyVisibleSyntax();
}

// The ranges of the lines in view and a screen above and below them, worked
// out again only when the view leaves those lines.
void PLMTextEditor::colourLinesInView()
{
    const QTextBlock top = firstVisibleBlock();
    if (!top.isValid()) {
        return;
    }
    const int first = top.blockNumber();
    int last = first;
    const int bottom = viewport()->height();
    qreal y = blockBoundingGeometry(top).translated(contentOffset()).top();
    for (QTextBlock block = top; block.isValid() && y <= bottom; block = block.next(), ++last) {
        y += blockBoundingRect(block).height();
    }
    if (m_colouredFirst >= 0 && first >= m_colouredFirst && last <= m_colouredLast) {
        return;
    }
    const int screen = last - first + 1;
    m_colouredFirst = std::max(0, first - screen);
    m_colouredLast = last + screen;
    QTextBlock block = document()->findBlockByNumber(m_colouredFirst);
    const qsizetype start = block.position();
    QString text;
    for (int number = m_colouredFirst; block.isValid() && number <= m_colouredLast; block = block.next(), ++number) {
        if (text.size() + block.length() > kVisibleSyntaxCharacters) {
            break;
        }
        text += block.text();
        text += u'\n';
    }
    m_syntaxRanges = PLMTextHighlighter::highlightRanges(text, m_visibleLanguage);
    for (PLMHighlightRange &range : m_syntaxRanges) {
        range.start += start;
    }
}

void PLMTextEditor::applyVisibleSyntax()
{
    if (m_silent > 0 || m_syntaxStale) {
        return;
    }
    if (!m_visibleLanguage.isEmpty()) {
        colourLinesInView();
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
