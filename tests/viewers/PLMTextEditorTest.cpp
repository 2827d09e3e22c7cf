// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMTextEditor.h"
#include "tests/support/PLMTestWait.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMTextFindBar.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Exercises a text editor widget, its line number ruler, its colouring and its find bar, mostly
// through a real shown window. One plain test covers the ruler's numbering rule, and the tests on
// the fixture drive one editor through texts, loads, edits and scrolling. After a load or an edit
// they compare what the editor reports with what went in and with the document's own raw text, so
// that a separately kept copy cannot drift unnoticed. Work that finishes later runs from the event
// loop, so those tests wait for a callback or process events before they look.
TEST(PLMTextEditorTest, RulerLabels)
{
    using Numbers = std::optional<QList<quint64>>;
    // An unset display means lines are counted; a set one supplies the numbers, indexed by block.
    // A label of 0 stands for a line without a number.
    struct Case {
        const char *name;
        int index;
        int blocks;
        bool lastEmpty;
        Numbers display;
        quint64 label;
    };
    // Without a list the label is index + 1, so block 0 gives 1. Block 3 of 4 would give 4, but it
    // is the empty block after a final break and gives 0; an empty text's only block still gives
    // 1. With {10, 0, 12}, index 2 gives 12 and index 3, past the end, gives 0 instead of falling
    // back to 4.
    const Case cases[] = {
        {"first line", 0, 3, false, {}, 1},
        {"the empty line after a final break", 3, 4, true, {}, 0},
        {"the only line of an empty text", 0, 1, true, {}, 1},
        {"a given number", 0, 4, false, QList<quint64>{10, 0, 12}, 10},
        {"a given zero", 1, 4, false, QList<quint64>{10, 0, 12}, 0},
        {"the third given number", 2, 4, false, QList<quint64>{10, 0, 12}, 12},
        {"past the given list", 3, 4, false, QList<quint64>{10, 0, 12}, 0},
    };
    // The case name is streamed into the failure message, since the line number of the check is
    // the same for each case.
    for (const Case &c : cases) {
        EXPECT_EQ(PLMLineNumberRulerView::labelForBlock(c.index, c.blocks, c.lastEmpty, c.display), c.label) << c.name;
    }
}

// GoogleTest builds a new fixture, and so a new editor, for each test. Cases looped over inside
// one test share that editor, so each case has to set the state it depends on.
class PLMTextEditorWidgetTest : public ::testing::Test
{
protected:
    // Visible labels, wrapping and scroll positions depend on the size and on the window being
    // laid out. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        editor.resize(400, 300);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    // Reads the numbers from the labels the ruler has for the current view, top to bottom. Blocks
    // that are scrolled out or have no number do not appear, so the list can be shorter than the
    // block count.
    QList<quint64> shownNumbers() const
    {
        QList<quint64> numbers;
        for (const PLMLineNumberRulerView::Label &label : editor.ruler()->visibleLabels()) {
            numbers.append(label.number);
        }
        return numbers;
    }

    PLMTextEditor editor;
};

TEST_F(PLMTextEditorWidgetTest, RulerNumbersVisibleLines)
{
    // The final break leaves a fourth, empty block in the document; the expected list shows that
    // it gets no label.
    editor.setFileText(u"a\nb\nc\n"_qs);
    EXPECT_EQ(shownNumbers(), (QList<quint64>{1, 2, 3}));

    // A wrapped line has one number, at its first display line.
    editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // 400 wide letters cannot fit one row of a 400 pixel window, so the first block takes several
    // rows. The second label must then sit more than two line heights below the first.
    editor.setFileText(QString(400, u'w') + u"\nnext"_qs);
    const QList<PLMLineNumberRulerView::Label> labels = editor.ruler()->visibleLabels();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_GT(labels[1].top - labels[0].top, 2 * editor.fontMetrics().height());
    // Unwrapped again, each block is one step of the scroll bar. Value 499 below therefore puts
    // block 499, counted from zero, at the top, and its label is 500.
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);

    QString lines;
    for (int i = 1; i <= 2000; ++i) {
        lines += QString::number(i) + u'\n';
    }
    editor.setFileText(lines);
    editor.verticalScrollBar()->setValue(499);
    QCoreApplication::processEvents();
    ASSERT_FALSE(shownNumbers().isEmpty());
    EXPECT_EQ(shownNumbers().first(), 500u);

    // Of four blocks only the first and third are labelled: the given 0 hides the second, and the
    // fourth lies past the list.
    editor.setFileText(u"x\ny\nz\nw"_qs);
    editor.ruler()->setDisplayLineNumbers(QList<quint64>{10, 0, 12});
    EXPECT_EQ(shownNumbers(), (QList<quint64>{10, 12}));

    // labelForBlock() answers 1 for the only block of an empty text, yet the ruler shows no label
    // for it. Dropping the given numbers first makes sure that the empty result does not come from
    // the list.
    editor.setFileText(QString());
    editor.ruler()->setDisplayLineNumbers(std::nullopt);
    EXPECT_TRUE(shownNumbers().isEmpty());
}

// Label tops are added up from the first shown block; they must be where
// the view itself puts each block, wrapped, scrolled or in a font whose
// line height is not a whole pixel.
TEST_F(PLMTextEditorWidgetTest, RulerLabelsSitOnTheirBlocks)
{
    struct Case {
        const char *name;
        double pointSize;
        QPlainTextEdit::LineWrapMode wrap;
        // A scroll bar value. With wrapping it counts display rows, not blocks, so 40 there lies
        // before block 40.
        int scrolledTo;
    };
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += (i % 7 == 3 ? QString(150, u'w') : QString::number(i)) + u'\n';
    }
    const Case cases[] = {
        {"plain", 10, QPlainTextEdit::NoWrap, 0},
        {"scrolled", 10, QPlainTextEdit::NoWrap, 120},
        {"wrapped", 10, QPlainTextEdit::WidgetWidth, 0},
        {"wrapped and scrolled", 10, QPlainTextEdit::WidgetWidth, 40},
        {"fractional font", 10.3, QPlainTextEdit::NoWrap, 0},
        {"fractional font, wrapped", 11.7, QPlainTextEdit::WidgetWidth, 17},
    };
    for (const Case &c : cases) {
        // Font and wrap mode are set for each case before the text and the scroll position,
        // because both decide the row heights and how many rows a scroll value passes.
        QFont font = editor.font();
        font.setPointSizeF(c.pointSize);
        editor.setFont(font);
        editor.setLineWrapMode(c.wrap);
        editor.setFileText(text);
        editor.verticalScrollBar()->setValue(c.scrolledTo);
        QCoreApplication::processEvents();
        const QList<PLMLineNumberRulerView::Label> labels = editor.ruler()->visibleLabels();
        // Keeps the loop below from passing with few or no labels to compare.
        ASSERT_GT(labels.size(), 3) << c.name;
        for (const PLMLineNumberRulerView::Label &label : labels) {
            // A cursor made from a block stands at its start, so its rectangle gives the top of
            // the block's first row. That is in viewport coordinates while labels use the ruler's,
            // hence the way through global coordinates.
            const QTextCursor at(editor.document()->findBlockByNumber(label.blockIndex));
            const int top = editor.cursorRect(at).top();
            EXPECT_EQ(label.top, editor.ruler()->mapFromGlobal(editor.viewport()->mapToGlobal(QPoint(0, top))).y())
                << c.name << " block " << label.blockIndex;
        }
    }
}

TEST_F(PLMTextEditorWidgetTest, LineEndingsRoundTrip)
{
    // Qt's plain text turns paragraph and line separators into \n and no-break spaces into spaces,
    // so a round trip through it would lose these. The texts mix endings, end with and without a
    // break, and include the empty one.
    const QString texts[] = {
        u"a\r\nb\r\n"_qs, u"a\nb\r\nc\rd"_qs, u"one\rtwo\r"_qs, u"p\u2029q\u2028r\n"_qs, u""_qs, u"\u00a0x"_qs,
    };
    for (const QString &text : texts) {
        editor.setFileText(text);
        EXPECT_EQ(editor.fileText(), text) << text.toStdString();
        EXPECT_FALSE(editor.document()->isUndoAvailable());
    }
    // A new line takes the text's first ending; the others keep theirs.
    editor.setFileText(u"a\r\nb\nc"_qs);
    // Typing a break at the end of "b" splits off a new block. "b" keeps its \n, and "new" gets
    // \r\n, the ending after "a". lineText() gives the same lines with \n throughout.
    QTextCursor cursor(editor.document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText(u"\nnew"_qs);
    EXPECT_EQ(editor.fileText(), u"a\r\nb\nnew\r\nc"_qs);
    EXPECT_EQ(editor.lineText(), u"a\nb\nnew\nc"_qs);
}

TEST_F(PLMTextEditorWidgetTest, UserEditsAndColoursAreTold)
{
    int edits = 0;
    QObject::connect(&editor, &PLMTextEditor::userEdited, [&edits] { ++edits; });
    editor.setFileText(u"if x\nfi"_qs);
    EXPECT_EQ(edits, 0);
    // Colours reach the visible blocks' layouts, not the text or its undo.
    editor.setSyntaxRanges({{0, 2, PLMSyntaxRole::Keyword}, {5, 2, PLMSyntaxRole::Keyword}},
                           PLMTextHighlighter::paletteForTextColor(Qt::black));
    EXPECT_EQ(edits, 0);
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    // Ranges count from the start of the whole text. "if x" and its break fill 0 to 4, so the
    // range at 5 falls at the start of the second block and the first block has just one format.
    const QList<QTextLayout::FormatRange> formats = editor.document()->firstBlock().layout()->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 2);
    EXPECT_EQ(editor.document()->lastBlock().layout()->formats().size(), 1);
    editor.setLineKinds({0, PLMTextEditor::kNoLineKind}, {Qt::red});
    EXPECT_EQ(edits, 0);
    // The cursor is still at the start, so the text becomes "zif x". This is the first change that
    // counts, for the signal and for the revision alike.
    QTest::keyClick(&editor, Qt::Key_Z);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(editor.editRevision(), 1u);
    // The kept copy of the text follows every kind of edit.
    QTextCursor cursor(editor.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(u"\nnew\u00a0line"_qs);
    // Positions 1 to 5 of "zif x" select "if x". The removal is the last step on the undo stack,
    // so undo() brings back just those four characters and leaves the inserted line in place.
    cursor.setPosition(1);
    cursor.setPosition(5, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
    editor.undo();
    EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
    // The no-break space must still be there; the document's plain text would have made it a
    // space.
    EXPECT_EQ(editor.lineText(), u"zif x\nfi\nnew\u00a0line"_qs);
}

// A large text goes in slices from the event loop: read-only meanwhile,
// then the same text, endings and edit tracking as setFileText(); a later
// text drops a load still running.
TEST_F(PLMTextEditorWidgetTest, LoadInSlices)
{
    editor.setFileText(u"old\n"_qs);
    // Becomes null once the document is deleted. The load puts another document in its place, and
    // the old one may outlive the load's end, so its deletion is waited for separately.
    const QPointer<QTextDocument> old = editor.document();
    int edits = 0;
    QObject::connect(&editor, &PLMTextEditor::userEdited, [&edits] { ++edits; });
    QString text;
    for (int i = 0; i < 20000; ++i) {
        // Every third number is followed by a paragraph separator, an "x" and \r, so it makes two
        // blocks. The 20000 numbers give 26666 breaks and, with the empty one at the end, 26667
        // blocks.
        text += QString::number(i) + (i % 3 == 0 ? u"\r\n"_qs : i % 3 == 1 ? u"\n"_qs : u"\u2029x\r"_qs);
    }
    PLMPreparedText prepared;
    // prepareText() needs no editor and can run off the GUI thread. Joining before the result is
    // moved on makes sure it is complete.
    std::thread worker([&] { prepared = PLMTextEditor::prepareText(text); });
    worker.join();
    int finished = 0;
    editor.loadPreparedText(std::move(prepared), [&finished] { ++finished; });
    EXPECT_TRUE(editor.isLoadingText());
    EXPECT_TRUE(editor.isReadOnly());
    // Typed while the load runs, this key must leave no trace: the edit count stays 0 and the text
    // equals the loaded one.
    QTest::keyClick(&editor, Qt::Key_Z);
    ASSERT_TRUE(PLMWaitFor([&] { return finished == 1; }));
    EXPECT_FALSE(editor.isLoadingText());
    EXPECT_FALSE(editor.isReadOnly());
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(editor.fileText(), text);
    EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
    EXPECT_FALSE(editor.document()->isUndoAvailable());
    EXPECT_TRUE(PLMWaitFor([&] { return old.isNull(); })) << "the old document is taken apart";
    // Runs landing below the shown lines still grow the scroll range, to
    // what the same text taken at once gives.
    PLMTextEditor whole;
    whole.resize(editor.size());
    whole.show();
    whole.setFileText(text);
    QCoreApplication::processEvents();
    EXPECT_GT(editor.verticalScrollBar()->maximum(), 19000);
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum());
    editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_FALSE(editor.ruler()->visibleLabels().isEmpty());
    // The last block is the empty one after the final break and has no label, so the last label
    // belongs to the block before it: 26665 of 26667.
    EXPECT_EQ(editor.ruler()->visibleLabels().last().blockIndex, editor.document()->blockCount() - 2);
    editor.verticalScrollBar()->setValue(0);

    editor.moveCursor(QTextCursor::Start);
    QTest::keyClick(&editor, Qt::Key_Z);
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
    EXPECT_EQ(editor.fileText(), u"z"_qs + text);

    editor.loadPreparedText(PLMTextEditor::prepareText(text), [&finished] { ++finished; });
    EXPECT_TRUE(editor.isLoadingText());
    editor.setFileText(u"new\r\n"_qs);
    EXPECT_FALSE(editor.isLoadingText());
    EXPECT_FALSE(editor.isReadOnly());
    // Gives any slice left over from the dropped load time to run. Had it gone on, its callback
    // would make the count 2 or its text would replace the new one.
    QTest::qWait(50);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(editor.fileText(), u"new\r\n"_qs);
}

// A text shown by its start goes on from there: the same text, endings and
// edit tracking as one load of the whole, with the view and cursor left
// where they were; a start that was edited, one not cut after a line break
// or one whose text is not the whole's start is loaded again whole.
TEST_F(PLMTextEditorWidgetTest, ContinuesFromItsStart)
{
    QString text;
    for (int i = 0; i < 6000; ++i) {
        text += QString::number(i) + (i % 3 == 0 ? u"\r\n"_qs : i % 3 == 1 ? u"\n"_qs : u"\u2029x\r"_qs);
    }
    // The first match is inside "2500\n", since 500 is followed by a separator and 1500 by \r\n.
    // The start thus holds the numbers 0 to 2500, and cutting two characters earlier ends it at
    // "250", inside a line.
    const qsizetype cut = text.indexOf(u"500\n"_qs) + 4; // after a line's break
    struct Case {
        const char *name;
        qsizetype headLength;
        bool edit;
        bool differs; // the same lines, another text (decoded otherwise)
        bool continues;
    };
    const Case cases[] = {
        {"a start cut after a break", cut, false, false, true},
        {"an edited start", cut, true, false, false},
        {"a start cut inside a line", cut - 2, false, false, false},
        {"a start that is not the text's", cut, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int finished = 0;
        QString head = text.first(c.headLength);
        if (c.differs) {
            // Changes the leading 0 to 9, which keeps length and line breaks the same. Only a
            // comparison of the characters can tell this start from the real one.
            head[0] = u'9';
        }
        editor.loadPreparedText(PLMTextEditor::prepareText(head), [&finished] { ++finished; });
        ASSERT_TRUE(PLMWaitFor([&] { return finished == 1; }));
        // After the undo the text is the same as before, yet the case expects a whole load: an
        // edit that was taken back still counts as one.
        if (c.edit) {
            editor.moveCursor(QTextCursor::Start);
            QTest::keyClick(&editor, Qt::Key_Z);
            editor.document()->undo();
        }
        // Block 40 and scroll value 20 both differ from the 0 that a whole load leaves, so the
        // checks below can tell which way was taken.
        QTextCursor at(editor.document()->findBlockByNumber(40));
        editor.setTextCursor(at);
        editor.verticalScrollBar()->setValue(20);
        editor.continuePreparedText(PLMTextEditor::prepareText(text), [&finished] { ++finished; });
        EXPECT_TRUE(editor.isReadOnly());
        ASSERT_TRUE(PLMWaitFor([&] { return finished == 2; }));
        EXPECT_FALSE(editor.isReadOnly());
        EXPECT_EQ(editor.fileText(), text);
        EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
        EXPECT_FALSE(editor.document()->isUndoAvailable());
        EXPECT_EQ(editor.textCursor().blockNumber(), c.continues ? 40 : 0);
        EXPECT_EQ(editor.verticalScrollBar()->value(), c.continues ? 20 : 0);
    }
}

// A document built on another thread goes in whole: the same text, endings
// and raw copy as a load in slices; over the start the last load put in, the
// view and cursor stay; a load still going in is dropped.
TEST_F(PLMTextEditorWidgetTest, TakesADocumentBuiltOnAWorker)
{
    QString text;
    for (int i = 0; i < 6000; ++i) {
        text += QString::number(i) + (i % 3 == 0 ? u"\r\n"_qs : i % 3 == 1 ? u"\n"_qs : u"\u2029x\r"_qs);
    }
    const qsizetype cut = text.indexOf(u"500\n"_qs) + 4;
    struct Case {
        const char *name;
        QString text;
        qsizetype headLength; // 0: none shown before
        bool keepsView;
        bool loadUnderWay; // a sliced load of another text is still going in
        bool editable;
    };
    const Case cases[] = {
        {"over its start", text, cut, true, false, false},
        {"over its start, asked not to keep the view", text, cut, false, false, false},
        {"over another text", text, 0, true, false, true},
        {"while a load goes in", text, 0, true, true, true},
        {"an empty text", QString(), 0, false, false, false},
        {"no ending at the end", u"a\r\nb\nlast"_qs, 0, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A read-only view that selects by keys stays one through the loads.
        const Qt::TextInteractionFlags flags = c.editable ? Qt::TextInteractionFlags(Qt::TextEditorInteraction)
                                                          : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
        // Qt's setReadOnly() replaces the interaction flags with its own set, so the flags have to
        // be set after it or selecting by keys would be lost.
        editor.setReadOnly(!c.editable);
        editor.setTextInteractionFlags(flags);
        editor.setFileText(c.headLength > 0 ? c.text.first(c.headLength) : u"other\n"_qs.repeated(3000));
        bool droppedLoadFinished = false;
        if (c.loadUnderWay) {
            // Long enough to be still going in when the built document arrives; the assertion
            // below confirms that it has started.
            editor.loadPreparedText(PLMTextEditor::prepareText(u"slices\n"_qs.repeated(200'000)),
                                    [&droppedLoadFinished] { droppedLoadFinished = true; });
            ASSERT_TRUE(editor.isLoadingText());
        }
        QTextCursor at(editor.document()->findBlockByNumber(40));
        // One selected character, so that a kept view has to keep the anchor as well as the
        // cursor's position.
        at.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        editor.setTextCursor(at);
        editor.verticalScrollBar()->setValue(20);
        PLMBuiltText built;
        // The document is built on the worker while this thread waits in join(), so the result is
        // complete before it is handed over.
        std::thread([&] {
            built = PLMTextEditor::buildText(PLMTextEditor::prepareText(c.text), editor.textLook());
        }).join();
        editor.adoptBuiltText(std::move(built), c.keepsView);
        // Asking is not enough: the view stays only if the text shown before was the new one's
        // start. "over another text" asks for it and still goes back to the top.
        const bool kept = c.keepsView && c.headLength > 0;
        EXPECT_FALSE(editor.isLoadingText());
        EXPECT_EQ(editor.isReadOnly(), !c.editable);
        EXPECT_EQ(editor.textInteractionFlags(), flags);
        EXPECT_EQ(editor.fileText(), c.text);
        EXPECT_EQ(editor.toPlainText().size(), editor.rawText().size());
        EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
        EXPECT_FALSE(editor.document()->isUndoAvailable());
        EXPECT_FALSE(editor.document()->isModified());
        EXPECT_EQ(editor.textCursor().blockNumber(), kept ? 40 : 0);
        EXPECT_EQ(editor.textCursor().hasSelection(), kept);
        EXPECT_EQ(editor.verticalScrollBar()->value(), kept ? 20 : 0);
        // An edit afterwards is one, and is told.
        if (c.editable) {
            int edits = 0;
            // The counter lives for this block only while the editor goes on to the next case, so
            // the connection is ended before the counter is gone.
            const QMetaObject::Connection told
                = QObject::connect(&editor, &PLMTextEditor::userEdited, [&edits] { ++edits; });
            QTest::keyClick(&editor, Qt::Key_Z);
            EXPECT_EQ(edits, 1);
            EXPECT_EQ(editor.rawText(), editor.document()->toRawText());
            QObject::disconnect(told);
        }
        // Lets a leftover slice of the dropped load run while its flag still exists, so that a
        // late callback would be seen.
        QCoreApplication::processEvents();
        EXPECT_FALSE(droppedLoadFinished);
    }
}

// A text too long to colour whole is coloured where the view is: at its
// start, and at its end once the view goes there.
TEST_F(PLMTextEditorWidgetTest, ColoursTheLinesInView)
{
    QString text;
    for (int i = 0; i < 20'000; ++i) {
        text += u"int value%1 = %1; // line\n"_qs.arg(i);
    }
    editor.setFileText(text);
    // Counts the blocks between the top and bottom edge of the viewport, once for those with
    // colours and once for those with text. Empty blocks have nothing to colour, so the two
    // numbers match when the whole view is coloured.
    const auto colouredBlocks = [&] {
        const int first = editor.cursorForPosition(QPoint(0, 0)).blockNumber();
        const int last = editor.cursorForPosition(QPoint(0, editor.viewport()->height() - 1)).blockNumber();
        int coloured = 0;
        int withText = 0;
        for (int number = first; number <= last; ++number) {
            const QTextBlock block = editor.document()->findBlockByNumber(number);
            withText += block.text().isEmpty() ? 0 : 1;
            coloured += block.layout()->formats().isEmpty() ? 0 : 1;
        }
        return std::pair(coloured, withText);
    };
    editor.setVisibleSyntax(u"objc"_qs, PLMTextHighlighter::paletteForTextColor(Qt::black));
    QCoreApplication::processEvents();
    auto [coloured, visible] = colouredBlocks();
    // Without this, a view with no text would pass the next check as 0 equal to 0.
    EXPECT_GT(visible, 5);
    EXPECT_EQ(coloured, visible);
    editor.moveCursor(QTextCursor::End);
    QCoreApplication::processEvents();
    EXPECT_GT(editor.cursorForPosition(QPoint(0, 0)).blockNumber(), 19'000);
    std::tie(coloured, visible) = colouredBlocks();
    EXPECT_EQ(coloured, visible);
    // The last line's comment has the comment's colour.
    const QTextBlock last = editor.document()->lastBlock().previous();
    const QList<QTextLayout::FormatRange> formats = last.layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats.last().format.foreground().color(),
              PLMTextHighlighter::paletteForTextColor(Qt::black).color(PLMSyntaxRole::Comment));
    // Whole ranges end it.
    editor.setSyntaxRanges({}, PLMTextHighlighter::paletteForTextColor(Qt::black));
    EXPECT_TRUE(editor.visibleSyntaxLanguage().isEmpty());
}

TEST_F(PLMTextEditorWidgetTest, FindBarSearchesIncrementally)
{
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    // Adding both widgets to the layout makes the host their parent, and it deletes them when it
    // goes out of scope.
    auto *editorInHost = new PLMTextEditor;
    auto *bar = new PLMTextFindBar(editorInHost);
    layout->addWidget(bar);
    layout->addWidget(editorInHost);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Matches start at 6, 11 and 22 in three different spellings, so finding all of them with
    // "beta" shows that case is ignored.
    editorInHost->setFileText(u"alpha Beta\nbeta gamma\nBETA"_qs);
    editorInHost->setFocus();
    QTest::keyClick(editorInHost, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), u"be"_qs);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 6);
    // A search that went on from the end of the current match would jump to 11 here.
    QTest::keyClicks(bar->field(), u"ta"_qs);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 6) << "typing extends the match in place";
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 11);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 22);
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 6) << "wraps at the end";
    // Backwards from the first match at 6 there is nothing earlier, so the search goes round to
    // the last one at 22.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(editorInHost->textCursor().selectionStart(), 22) << "wraps at the start";
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(editorInHost->hasFocus());
}

} // namespace
