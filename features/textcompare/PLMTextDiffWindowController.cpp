// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMTextDiffWindowController.h"

#include "core/PLMSettingsStore.h"
#include "features/textcompare/PLMTextDiffServices.h"
#include "features/textcompare/private/PLMTextDiffWindow.h"
#include "ui/PLMAlert.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextFindBar.h"
#include "viewers/PLMTextHighlighter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QVBoxLayout>

#include <cmath>

namespace {

using Side = PLMTextDiffSide;
using Kind = PLMTextDiffRowKind;

// Runs a window with two editable texts side by side and keeps a line comparison of them current.
// An edit or option change schedules a delayed comparison; a serial queue compares and highlights
// copies of both texts, and the outcome returns to the main thread, where it fills m_diffResult
// and m_changeRowIndexes. Navigation, line colours and copying a change across read those two
// together with m_currentChangePosition. A generation number, the editors' revisions and a
// cancellation token keep outdated outcomes from being applied.
constexpr Side kSides[] = {Side::Left, Side::Right};

Side otherSide(Side side)
{
    return side == Side::Left ? Side::Right : Side::Left;
}

// The icon is optional: without one the button shows its title alone. Taking no focus matters,
// because a click must leave the keyboard in the editor the user was working in.
QPushButton *diffButton(const QString &title, const char *symbol, const QString &toolTip)
{
    auto *button = new QPushButton(title);
    const QIcon icon = PLMMenuImageWithSymbols({QString::fromLatin1(symbol)});
    if (!icon.isNull()) {
        button->setIcon(icon);
    }
    button->setAccessibleDescription(title);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QWidget *spacer()
{
    auto *view = new QWidget;
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return view;
}

// What one comparison job hands back to the main thread.
struct ComparisonOutcome {
    PLMTextDiffResult result;
    std::vector<PLMHighlightRange> leftSyntax;
    std::vector<PLMHighlightRange> rightSyntax;
};

// A side without a file gets a made-up local .txt name, so the highlighter receives a URL in both
// cases.
QUrl languageURL(const PLMTextDiffDocument &document, Side side)
{
    return document.url.isEmpty()
        ? QUrl::fromLocalFile(side == Side::Left ? QStringLiteral("left.txt") : QStringLiteral("right.txt"))
        : document.url;
}

std::uint64_t lineOn(const PLMTextDiffRow &row, Side side)
{
    return side == Side::Left ? row.leftLineNumber : row.rightLineNumber;
}

} // namespace

PLMTextDiffWindowController::PLMTextDiffWindowController(const QUrl &leftURL, const QUrl &rightURL, QObject *parent)
    : PLMWindowController(new PLMTextDiffWindow, parent)
    , m_comparisonDelay(std::make_unique<PLMDebouncer>(kPLMTextDiffComparisonDelay))
    , m_comparisonQueue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.text-diff")))
{
    auto *diffWindow = static_cast<PLMTextDiffWindow *>(window());
    diffWindow->setDiffController(this);
    // Qt replaces [*] with its modified marker while the window is flagged as modified, and with
    // nothing otherwise.
    diffWindow->setWindowTitle(QStringLiteral("Text Diff[*]"));
    diffWindow->resize(1160, 720);
    diffWindow->setMinimumSize(760, 460);
    buildInterface();
    // Needs both editors, so it has to follow buildInterface().
    applyThemeAndDiffHighlights();
    // Colours follow the settings and the desktop's palette.
    m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        m_lifetime.guard([this](const PLMNotification &) { settingsChanged(); }));
    PLMTextDiffRegisterController(this);
    if (!leftURL.isEmpty()) {
        loadURL(leftURL, Side::Left);
    }
    if (!rightURL.isEmpty()) {
        loadURL(rightURL, Side::Right);
    }
    // With a file on either side the comparison comes from loading it; two empty sides load
    // nothing, so the first comparison is started here.
    if (leftURL.isEmpty() && rightURL.isEmpty()) {
        scheduleComparison();
    }
}

PLMTextDiffWindowController::~PLMTextDiffWindowController()
{
    // Lets a running job stop at its next check instead of finishing work for a window that is
    // going away.
    m_comparisonCancellation.cancel();
    m_lifetime.end();
    PLMTextDiffUnregisterController(this);
}

// MARK: Interface

void PLMTextDiffWindowController::buildInterface()
{
    QWidget *content = window();
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(8);
    stack->setContentsMargins(10, 10, 10, 9);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(7);
    auto *swap = diffButton(QStringLiteral("Swap"), "arrow.left.arrow.right",
                            QStringLiteral("Swap the two editors without losing unsaved changes."));
    auto *reload = diffButton(QStringLiteral("Reload"), "arrow.clockwise",
                              QStringLiteral("Reload both file-backed sides. Unsaved edits are protected."));
    m_previousButton = diffButton(QStringLiteral("Previous"), "chevron.up",
                                  QStringLiteral("Move to the previous difference (Ctrl+Up)."));
    m_nextButton = diffButton(QStringLiteral("Next"), "chevron.down",
                              QStringLiteral("Move to the next difference (Ctrl+Down)."));
    m_applyToLeftButton = diffButton(QStringLiteral("←"), "arrow.left",
                                     QStringLiteral("Apply the current right-side change to the left editor."));
    m_applyToRightButton = diffButton(QStringLiteral("→"), "arrow.right",
                                      QStringLiteral("Apply the current left-side change to the right editor."));
    m_ignoreWhitespaceButton = new QCheckBox(QStringLiteral("Ignore whitespace"));
    m_ignoreCaseButton = new QCheckBox(QStringLiteral("Ignore case"));
    connect(swap, &QPushButton::clicked, this, &PLMTextDiffWindowController::swapSides);
    connect(reload, &QPushButton::clicked, this, &PLMTextDiffWindowController::reloadBoth);
    connect(m_previousButton, &QPushButton::clicked, this, &PLMTextDiffWindowController::previousChange);
    connect(m_nextButton, &QPushButton::clicked, this, &PLMTextDiffWindowController::nextChange);
    // copyCurrentChange() takes the side to copy from, so the button pointing left passes Right
    // and the other passes Left.
    connect(m_applyToLeftButton, &QPushButton::clicked, this, [this] { copyCurrentChange(Side::Right); });
    connect(m_applyToRightButton, &QPushButton::clicked, this, [this] { copyCurrentChange(Side::Left); });
    for (QCheckBox *box : {m_ignoreWhitespaceButton, m_ignoreCaseButton}) {
        box->setFocusPolicy(Qt::NoFocus);
        // Both options change which lines count as equal, so toggling one needs a new comparison
        // and not just a repaint.
        connect(box, &QCheckBox::toggled, this, &PLMTextDiffWindowController::scheduleComparison);
    }
    // The two spacers share the spare width, which holds the navigation and apply buttons between
    // the file actions and the options.
    for (QWidget *item : std::initializer_list<QWidget *>{swap, reload, spacer(), m_previousButton, m_nextButton,
                                                          m_applyToLeftButton, m_applyToRightButton, spacer(),
                                                          m_ignoreWhitespaceButton, m_ignoreCaseButton}) {
        toolbar->addWidget(item);
    }
    stack->addLayout(toolbar);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("text-diff-split-view"));
    split->setMinimumHeight(360);
    split->setHandleWidth(1);
    split->addWidget(sourcePaneForDocument(Side::Left));
    split->addWidget(sourcePaneForDocument(Side::Right));
    stack->addWidget(split, 1);

    auto *status = new QHBoxLayout;
    status->setSpacing(7);
    m_progressIndicator = new QProgressBar;
    // An empty range turns a QProgressBar into a busy indicator without a percentage.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(16, 16);
    m_progressIndicator->hide();
    m_statusLabel = new QLabel(QStringLiteral("Edit either side or choose two files."));
    m_statusLabel->setObjectName(QStringLiteral("text-diff-status"));
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *hint = new QLabel(QStringLiteral("Ctrl+F Find   Ctrl+S Save focused   Ctrl+Alt+S Save both"));
    QFont small = hint->font();
    // Scales the hint relative to the label's font: 13 points become 10, and 26 would become 20.
    small.setPointSizeF(small.pointSizeF() * 10.0 / 13.0);
    hint->setFont(small);
    hint->setForegroundRole(QPalette::PlaceholderText);
    status->addWidget(m_progressIndicator);
    status->addWidget(m_statusLabel);
    status->addWidget(spacer());
    status->addWidget(hint);
    stack->addLayout(status);

    // These stay off until a comparison finds at least one difference; the apply step in
    // startScheduledComparison() switches them.
    for (QPushButton *button : {m_previousButton, m_nextButton, m_applyToLeftButton, m_applyToRightButton}) {
        button->setEnabled(false);
    }
}

// Builds one side's pane and stores its editor, title, save button and find bar in that side's
// document. Other methods use these pointers without checking them, so both panes must exist
// before theming, loading or comparing starts. The callbacks capture the side and look the
// document up when they run.
QWidget *PLMTextDiffWindowController::sourcePaneForDocument(Side side)
{
    const bool left = side == Side::Left;
    PLMTextDiffDocument &doc = document(side);
    auto *pane = new QWidget;
    auto *stack = new QVBoxLayout(pane);
    stack->setSpacing(6);
    stack->setContentsMargins(8, 8, 8, 8);

    auto *editor = new PLMTextEditor;
    editor->setObjectName(left ? QStringLiteral("text-diff-left-editor") : QStringLiteral("text-diff-right-editor"));
    editor->setMinimumHeight(260);
    // Lets the window see key events before the editor does.
    editor->installEventFilter(window());
    doc.textView = editor;
    connect(editor, &PLMTextEditor::userEdited, this, [this, side] { textDidChange(side); });
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, side] { editorDidScroll(side); });

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    doc.titleLabel = new QLabel(left ? QStringLiteral("Left: Choose a file or paste text")
                                     : QStringLiteral("Right: Choose a file or paste text"));
    doc.titleLabel->setToolTip(QStringLiteral("The dot appears when this side has unsaved edits."));
    // With an ignored width hint a long title cannot widen the pane or push the splitter; the
    // label takes whatever width is left.
    doc.titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *choose = diffButton(QStringLiteral("Choose"), "doc", QStringLiteral("Choose a text file for this side."));
    choose->setObjectName(left ? QStringLiteral("text-diff-choose-left") : QStringLiteral("text-diff-choose-right"));
    auto *paste = diffButton(QStringLiteral("Paste"), "doc.on.clipboard",
                             QStringLiteral("Replace this side with clipboard text."));
    doc.saveButton = diffButton(QStringLiteral("Save"), "square.and.arrow.down",
                                left ? QStringLiteral("Save the left editor (Ctrl+S while focused).")
                                     : QStringLiteral("Save the right editor (Ctrl+S while focused)."));
    doc.saveButton->setEnabled(false);
    connect(choose, &QPushButton::clicked, this, [this, side] { chooseForDocument(side); });
    connect(paste, &QPushButton::clicked, this, [this, side] { pasteIntoDocument(side); });
    connect(doc.saveButton, &QPushButton::clicked, this, [this, side] { saveDocument(side); });
    header->addWidget(doc.titleLabel, 1);
    header->addWidget(choose);
    header->addWidget(paste);
    header->addWidget(doc.saveButton);
    stack->addLayout(header);

    doc.findBar = new PLMTextFindBar(editor);
    // The search field is a separate widget with its own key events, so it needs the filter too
    // for the window's keys to work while it has focus.
    doc.findBar->field()->installEventFilter(window());
    stack->addWidget(doc.findBar);
    stack->addWidget(editor, 1);
    return pane;
}

void PLMTextDiffWindowController::settingsChanged()
{
    // Must come first: the syntax palette below is derived from the editor's text colour, which
    // this call may change.
    applyThemeAndDiffHighlights();
    for (const Side side : kSides) {
        PLMTextEditor *editor = document(side).textView;
        editor->setSyntaxPalette(PLMTextHighlighter::paletteForTextColor(editor->palette().color(QPalette::Text)));
    }
}

void PLMTextDiffWindowController::applyThemeAndDiffHighlights()
{
    PLMApplySystemWindowAppearance(window());
    for (const Side side : kSides) {
        PLMApplySystemTextViewAppearance(document(side).textView);
        applyLineKinds(side);
        document(side).textView->ruler()->invalidateLineNumbers();
    }
}

// Line colours from the rows: orange for a changed line, red (left) or
// green (right) for a line on one side only, yellow for the current change.
// The empty last line after a final break is never coloured.
void PLMTextDiffWindowController::applyLineKinds(Side side)
{
    PLMTextEditor *editor = document(side).textView;
    const QColor base = editor->palette().color(QPalette::Base);
    // The position in this list is the kind number written below: 0 for a changed line, 1 for a
    // line on one side only, 2 for the current change.
    const QList<QColor> colors{
        PLMFeatureBlendColor(base, QColor(255, 149, 0), 0.19),
        PLMFeatureBlendColor(base, side == Side::Left ? QColor(255, 59, 48) : QColor(52, 199, 89), 0.2),
        PLMFeatureBlendColor(base, QColor(255, 204, 0), 0.3),
    };
    // Stays empty while there is no result, so the editor is then handed no line kinds at all.
    std::vector<std::uint8_t> kinds;
    if (m_diffResult) {
        const QTextDocument *text = editor->document();
        const int blocks = text->blockCount();
        // A block's length counts its separator, so an empty block has length 1. The text "a",
        // break, "b", break has three blocks, and the third is the empty one.
        const bool lastEmpty = text->lastBlock().length() <= 1;
        kinds.assign(static_cast<std::size_t>(blocks), PLMTextEditor::kNoLineKind);
        // The current change's row; the rows' count (no row) when there is none.
        const std::size_t current
            = m_currentChangePosition >= 0 && std::size_t(m_currentChangePosition) < m_changeRowIndexes.size()
            ? m_changeRowIndexes[std::size_t(m_currentChangePosition)]
            : m_diffResult->rows.size();
        for (const std::size_t index : m_changeRowIndexes) {
            const PLMTextDiffRow &row = m_diffResult->rows[index];
            const std::uint64_t line = lineOn(row, side);
            // The rows describe the text as it was compared, while the editor may have been edited
            // since. A line number past the current block count is skipped, as writing it would
            // run off the end of kinds.
            if (line == 0 || line > std::uint64_t(blocks) || (lastEmpty && line == std::uint64_t(blocks))) {
                continue;
            }
            // Line numbers start at 1 and kinds at 0. Being current wins over the row's own kind:
            // a removed line normally gets 1, but 2 while it is the selected change.
            kinds[line - 1] = current == index ? 2 : row.kind == Kind::Changed ? 0 : 1;
        }
    }
    editor->setLineKinds(std::move(kinds), colors);
}

// MARK: Comparison

void PLMTextDiffWindowController::supersedeComparison()
{
    // Two guards work together: the new generation makes outcomes already on their way to the main
    // thread be dropped, and the token stops a job that is still computing. The token is then
    // replaced, since the next job would otherwise start out cancelled.
    ++m_comparisonGeneration;
    m_comparisonCancellation.cancel();
    m_comparisonCancellation = PLMCancellationToken();
}

void PLMTextDiffWindowController::scheduleComparison()
{
    supersedeComparison();
    // Read after supersedeComparison() has raised it, so the number belongs to this request. Each
    // further edit raises it again, and a delayed call carrying an older number returns without
    // comparing.
    const quint64 generation = m_comparisonGeneration;
    setComparing(true);
    setStatus(QStringLiteral("Comparing…"));
    m_comparisonDelay->schedule(m_lifetime.guard([this, generation] { startScheduledComparison(generation); }));
}

void PLMTextDiffWindowController::startScheduledComparison(quint64 generation)
{
    // A side still loading schedules a comparison when its text is in.
    if (generation != m_comparisonGeneration) {
        return;
    }
    if (isLoading()) {
        m_comparisonWaitsForLoad = true;
        return;
    }
    m_comparisonWaitsForLoad = false;
    const QString left = m_left.textView->rawText();
    const QString right = m_right.textView->rawText();
    // The revisions are taken together with the texts, because the line numbers in the result fit
    // exactly these revisions.
    const quint64 leftRevision = m_left.textView->editRevision();
    const quint64 rightRevision = m_right.textView->editRevision();
    // The job runs off the main thread and must not touch widgets, so the check boxes, texts and
    // URLs are read here and passed by value.
    const PLMTextDiffOptions options{m_ignoreWhitespaceButton->isChecked(), m_ignoreCaseButton->isChecked()};
    const QUrl leftLanguage = languageURL(m_left, Side::Left);
    const QUrl rightLanguage = languageURL(m_right, Side::Right);
    auto apply = m_lifetime.guard([this, generation, leftRevision, rightRevision](ComparisonOutcome outcome) {
        // Runs on the main thread some time after the texts were taken. If the left editor was at
        // revision 7 then and is at 8 now, the rows may point at the wrong lines, so the outcome
        // is dropped and the earlier result stays.
        if (generation != m_comparisonGeneration || leftRevision != m_left.textView->editRevision()
            || rightRevision != m_right.textView->editRevision()) {
            return;
        }
        m_diffResult = std::move(outcome.result);
        // Holds indexes into rows for the rows that differ. Rows of kinds Same, Changed, Same,
        // Added give 1 and 3, and m_currentChangePosition is a position in this list, not a row
        // index.
        m_changeRowIndexes.clear();
        for (std::size_t i = 0; i < m_diffResult->rows.size(); ++i) {
            if (m_diffResult->rows[i].kind != Kind::Same) {
                m_changeRowIndexes.push_back(i);
            }
        }
        // The position survives a new comparison while it is in range. At position 2 with four
        // changes left it stays 2, so after a change is resolved the one that follows it moves
        // into its place. With only two left it returns to 0, and with none it becomes -1.
        if (m_changeRowIndexes.empty()) {
            m_currentChangePosition = -1;
        } else if (m_currentChangePosition < 0 || std::size_t(m_currentChangePosition) >= m_changeRowIndexes.size()) {
            m_currentChangePosition = 0;
        }
        setComparing(false);
        const bool changes = !m_changeRowIndexes.empty();
        for (QPushButton *button : {m_previousButton, m_nextButton, m_applyToLeftButton, m_applyToRightButton}) {
            button->setEnabled(changes);
        }
        setStatus(m_diffResult->isIdentical() ? QStringLiteral("Identical")
                                              : QStringLiteral("%1 changed  •  %2 added  •  %3 removed")
                                                    .arg(m_diffResult->changedCount)
                                                    .arg(m_diffResult->addedCount)
                                                    .arg(m_diffResult->removedCount));
        for (const Side side : kSides) {
            PLMTextEditor *editor = document(side).textView;
            editor->setSyntaxRanges(std::move(side == Side::Left ? outcome.leftSyntax : outcome.rightSyntax),
                                    PLMTextHighlighter::paletteForTextColor(editor->palette().color(QPalette::Text)));
        }
        // Has to follow the update of the result, the index list and the position, since the line
        // colours are computed from all three.
        applyThemeAndDiffHighlights();
        Q_EMIT comparisonApplied();
    });
    // A queue of the window's own: a long comparison never holds up the
    // work of other features, and an edit or the closing of the window
    // cancels the one running.
    m_comparisonQueue->async([left, right, options, leftLanguage, rightLanguage,
                              cancellation = m_comparisonCancellation, apply = std::move(apply)]() mutable {
        // A job can be cancelled while it waits behind another one in the serial queue; it then
        // ends before doing any work on the texts.
        if (cancellation.isCancelled()) {
            return;
        }
        // The document separates lines with PS; the tools see LF.
        QString leftText = left;
        QString rightText = right;
        // Swaps one character for one, so every position in the copy is also the position in the
        // editor's document.
        leftText.replace(QChar::ParagraphSeparator, u'\n');
        rightText.replace(QChar::ParagraphSeparator, u'\n');
        std::optional<PLMTextDiffResult> result
            = PLMTextDiffEngine::compare(leftText, rightText, options, {}, cancellation);
        // An empty optional means the engine saw the cancellation. The second test catches a
        // cancellation that came after the engine had finished.
        if (!result || cancellation.isCancelled()) {
            return;
        }
        std::vector<PLMHighlightRange> leftSyntax
            = PLMTextHighlighter::highlightRanges(leftText, QStringLiteral("auto"), leftLanguage);
        // highlightRanges() is given no token and cannot be interrupted, so the job checks between
        // the two calls.
        if (cancellation.isCancelled()) {
            return;
        }
        ComparisonOutcome outcome{
            std::move(*result), std::move(leftSyntax),
            PLMTextHighlighter::highlightRanges(rightText, QStringLiteral("auto"), rightLanguage)};
        // Widgets may be changed on the main thread only, so the outcome is moved there; the apply
        // step then checks it against the current state once more.
        PLMDispatch::async(
            [apply = std::move(apply), outcome = std::move(outcome)]() mutable { apply(std::move(outcome)); });
    });
}

void PLMTextDiffWindowController::setComparing(bool comparing)
{
    m_comparing = comparing;
    m_progressIndicator->setVisible(isComparing());
}

void PLMTextDiffWindowController::setStatus(const QString &text)
{
    m_statusLabel->setText(text);
}

QString PLMTextDiffWindowController::statusText() const
{
    return m_statusLabel->text();
}

void PLMTextDiffWindowController::textDidChange(Side side)
{
    document(side).dirty = true;
    updateDocumentHeader(side);
    scheduleComparison();
}

// MARK: Navigation and apply

void PLMTextDiffWindowController::nextChange()
{
    const auto count = qint64(m_changeRowIndexes.size());
    if (count == 0) {
        QApplication::beep();
        return;
    }
    // Wraps from the last change to the first: with three changes, position 2 gives 3 % 3 = 0. The
    // zero count handled above would make this a division by zero.
    m_currentChangePosition = (m_currentChangePosition + 1) % count;
    showCurrentChange();
}

void PLMTextDiffWindowController::previousChange()
{
    const auto count = qint64(m_changeRowIndexes.size());
    if (count == 0) {
        QApplication::beep();
        return;
    }
    // Adding count - 1 steps back without going below zero: with three changes, position 0 gives 2
    // and position 1 gives 0. A C++ remainder takes the sign of its left operand, so the outer
    // step brings a negative one back into range.
    m_currentChangePosition = ((m_currentChangePosition + count - 1) % count + count) % count;
    showCurrentChange();
}

void PLMTextDiffWindowController::showCurrentChange()
{
    if (!m_diffResult || m_currentChangePosition < 0
        || std::size_t(m_currentChangePosition) >= m_changeRowIndexes.size()) {
        return;
    }
    const std::size_t index = m_changeRowIndexes[std::size_t(m_currentChangePosition)];
    if (index >= m_diffResult->rows.size()) {
        return;
    }
    const PLMTextDiffRow &row = m_diffResult->rows[index];
    for (const Side side : kSides) {
        const std::uint64_t line = lineOn(row, side);
        PLMTextEditor *editor = document(side).textView;
        const QTextBlock block = editor->document()->findBlockByNumber(int(line) - 1);
        // A row that exists on one side only leaves the other editor's cursor where it was. A line
        // that has gone since the comparison gives an invalid block and is skipped in the same
        // way.
        if (line == 0 || !block.isValid()) {
            continue;
        }
        // The whole line with its ending.
        QTextCursor cursor(block);
        // Selects up to the start of the next block, which includes the line break. The last block
        // has no next one, so the selection stops before its closing separator: a block at
        // position 10 with three characters has length 4 and ends at 13.
        cursor.setPosition(block.next().isValid() ? block.next().position() : block.position() + block.length() - 1,
                           QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
        editor->ensureCursorVisible();
    }
    auto number = [](std::uint64_t line) { return line == 0 ? QStringLiteral("—") : QString::number(line); };
    setStatus(QStringLiteral("Difference %1 of %2  •  left line %3  •  right line %4")
                  .arg(m_currentChangePosition + 1)
                  .arg(m_changeRowIndexes.size())
                  .arg(number(row.leftLineNumber), number(row.rightLineNumber)));
    // Both sides are recoloured so that the current-change colour leaves the previous row and
    // appears on the new one.
    applyLineKinds(Side::Left);
    applyLineKinds(Side::Right);
}

// Finds where a line missing on this side belongs. It walks up from the row above rowIndex to the
// nearest row that has a line here and returns that line's number. Counted from 1, this number is
// also the 0-based index of the block after it: if the nearest line is 4, the new one goes in at
// block index 4. With no such row the result is 0, the top of the text.
std::uint64_t PLMTextDiffWindowController::insertionIndexForRowIndex(std::size_t rowIndex, Side side) const
{
    if (!m_diffResult) {
        return 0;
    }
    for (std::size_t i = std::min(rowIndex, m_diffResult->rows.size()); i-- > 0;) {
        if (const std::uint64_t line = lineOn(m_diffResult->rows[i], side)) {
            return line;
        }
    }
    return 0;
}

// One undoable cursor edit of the affected line of the target; the other
// lines keep their text and endings.
void PLMTextDiffWindowController::copyCurrentChange(Side from)
{
    if (isLoading() || !m_diffResult || m_currentChangePosition < 0
        || std::size_t(m_currentChangePosition) >= m_changeRowIndexes.size()) {
        QApplication::beep();
        return;
    }
    const std::size_t index = m_changeRowIndexes[std::size_t(m_currentChangePosition)];
    const PLMTextDiffRow row = m_diffResult->rows[index];
    const Side to = otherSide(from);
    PLMTextEditor *target = document(to).textView;
    QTextDocument *text = target->document();
    const std::uint64_t source = lineOn(row, from);
    const std::uint64_t line = lineOn(row, to);
    // Comes from the compared copy of the text and not from the other editor. It is empty when the
    // source side has no line, and the removal branch does not use it.
    const QString lineText
        = (from == Side::Left ? m_diffResult->leftText(row) : m_diffResult->rightText(row)).toString();
    const auto blocks = std::uint64_t(text->blockCount());
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    if (source != 0 && line != 0) {
        if (line <= blocks) {
            const QTextBlock block = text->findBlockByNumber(int(line) - 1);
            cursor.setPosition(block.position());
            // Stops before the block's separator, so the line is replaced but not joined to the
            // next.
            cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
            cursor.insertText(lineText);
        }
    } else if (source != 0) {
        const std::uint64_t at = std::min(insertionIndexForRowIndex(index, to), blocks);
        if (at < blocks) {
            const QTextBlock block = text->findBlockByNumber(int(at));
            // Read before the insertion, which pushes the old line from block at to block at + 1;
            // its state is put back there afterwards.
            const int state = block.userState();
            cursor.setPosition(block.position());
            cursor.insertText(lineText + u'\n');
            // The new line takes the text's first ending; the old one keeps its own.
            text->findBlockByNumber(int(at)).setUserState(-1);
            text->findBlockByNumber(int(at) + 1).setUserState(state);
        } else {
            // No block follows the insertion point, so the break goes before the text here:
            // appending "c" to "a", "b" inserts a break and then "c".
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(u'\n' + lineText);
        }
    } else if (line != 0 && line <= blocks) {
        const QTextBlock block = text->findBlockByNumber(int(line) - 1);
        // A text document keeps at least one block, so removing the only line can do no more than
        // empty it.
        if (blocks == 1) {
            cursor.setPosition(0);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        } else if (block.next().isValid()) {
            // Takes the line together with its own break, and the following line moves up.
            cursor.setPosition(block.position());
            cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
        } else {
            // The last line has no break after it, so the one before it is removed instead. In
            // "a", break, "b" the last block starts at 2; the selection runs from 1 to the end and
            // leaves "a" without an empty line after it.
            cursor.setPosition(block.position() - 1);
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    // Puts the keyboard in the editor that was changed, so an undo typed next acts on this edit.
    target->setFocus(Qt::OtherFocusReason);
}

void PLMTextDiffWindowController::editorDidScroll(Side side)
{
    // Setting the other scroll bar emits its own valueChanged and calls this method again for that
    // side. Without the flag, the rounded position would be sent back to the editor being
    // scrolled.
    if (m_synchronizingScroll) {
        return;
    }
    const QScrollBar *source = document(side).textView->verticalScrollBar();
    QScrollBar *target = document(otherSide(side)).textView->verticalScrollBar();
    const double range = source->maximum() - source->minimum();
    // Matches the editors by relative position, not by line. A source at 50 of 200 gives 0.25,
    // which puts a target with a range of 400 at 100. A source that cannot scroll gives 0 and
    // avoids dividing by zero.
    const double fraction = range > 0 ? (source->value() - source->minimum()) / range : 0;
    const int targetRange = std::max(target->maximum() - target->minimum(), 0);
    m_synchronizingScroll = true;
    target->setValue(target->minimum()
                     + int(std::lround(std::clamp(targetRange * fraction, 0.0, double(targetRange)))));
    m_synchronizingScroll = false;
}
