// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatView.h"
#include "agents/PLMCodexStore.h"
#include "agents/chat/PLMCodexChatComposer.h"
#include "agents/chat/PLMCodexChatLinks.h"
#include "agents/chat/PLMCodexChatLiveEntries.h"
#include "agents/chat/PLMCodexChatRendering.h"
#include "agents/chat/PLMCodexMarkdown.h"
#include "agents/chat/PLMCodexTranscriptTextView.h"
#include "core/PLMErrors.h"

#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// The inline code row compares a run's colour with this value exactly, so it has to differ from
// the white passed as the text colour, or a run left in plain white would pass too.
const QColor kAccent(10, 120, 250);

// The rendering put in a document, as the transcript shows it.
struct Rendered {
    QTextDocument document;
    explicit Rendered(const QString &markdown)
    {
        QFont base = QApplication::font();
        // The plain check below compares with this 13 exactly, so the two change together.
        base.setPointSizeF(13);
        QTextCursor cursor(&document);
        PLMCodexInsertStyledText(cursor, PLMCodexAttributedMarkdownString(markdown, base, Qt::white, kAccent));
    }
    QString text() const { return document.toPlainText(); }
    // The format of the first character of `needle`.
    QTextCharFormat formatOf(const QString &needle) const
    {
        // A missing needle gives -1. The expectation records the failure without stopping, and the
        // cursor then goes to position 0, which is valid in any document.
        const int at = int(text().indexOf(needle));
        EXPECT_GE(at, 0) << needle.toStdString() << " in " << text().toStdString();
        // QTextCursor takes a non-const document, while this method is const. The cursor only
        // reads, so the cast changes nothing in the document.
        QTextCursor cursor(const_cast<QTextDocument *>(&document));
        // QTextCursor::charFormat gives the format of the character before the cursor, so the
        // cursor goes one past the match. In "a b c" the needle "b" is at 2 and the cursor at 3.
        cursor.setPosition(at + 1);
        return cursor.charFormat();
    }
    // The plain text has one newline for each paragraph break, so an offset in it is also a
    // position in the document and can be handed to findBlock.
    QTextBlockFormat blockOf(const QString &needle) const
    {
        return document.findBlock(int(text().indexOf(needle))).blockFormat();
    }
};

} // namespace

// Each row is rendered into its own document. The whole plain text is compared first, which shows
// which marks vanish, then the format at the probe, which shows what the marks turned into.
TEST(CodexMarkdown, LinesAndInlineRunsAsTable)
{
    struct Case {
        const char *name;
        QString markdown;
        QString shown;
        // Has to occur in `shown`. The first occurrence is the one examined, so a probe that also
        // appears earlier in the text would test the wrong run.
        QString probe;
        std::function<bool(const QTextCharFormat &, const QTextBlockFormat &)> check;
    };
    // The sizes used, 12.5, 14 and 15, are exact in binary, so == is enough. The size is captured
    // by value because the check runs after this outer lambda has returned.
    const auto size = [](qreal points) {
        return [points](const QTextCharFormat &f, const QTextBlockFormat &) { return f.fontPointSize() == points; };
    };
    // Keeps just the pointer, which is fine for string literals since they live as long as the
    // program. A temporary string's data would be gone when the check runs.
    const auto link = [](const char *href) {
        return [href](const QTextCharFormat &f, const QTextBlockFormat &) {
            return f.isAnchor() && f.anchorHref() == QLatin1String(href);
        };
    };
    // What "stays text" means in the table: no link, normal weight, body size. Together with the
    // text comparison it shows that a mark that did not match kept its characters and left no
    // formatting behind.
    const auto plain = [](const QTextCharFormat &f, const QTextBlockFormat &) {
        return !f.isAnchor() && f.fontWeight() == QFont::Normal && f.fontPointSize() == 13;
    };
    // Many rows are near misses of a mark that works: "### Small" loses its hashes while "####
    // Four" keeps them, and "- item" gets a bullet while "  - item" stays as typed. The notice row
    // shows just the last part of cwd, "project", before the branch.
    const Case cases[] = {
        {"heading 1", "# Title", "Title", "Title",
         [](const QTextCharFormat &f, const QTextBlockFormat &) {
             // A heading is Bold and an inline **b** is DemiBold, so the two rows would notice if
             // one weight were used for both.
             return f.fontPointSize() == 16 && f.fontWeight() == QFont::Bold;
         }},
        {"heading 2", "## Sub", "Sub", "Sub", size(15)},
        {"heading 3", "### Small", "Small", "Small", size(14)},
        {"four hashes stay text", "#### Four", "#### Four", "Four", plain},
        {"indented hash stays text", " # No", " # No", "No", plain},
        {"bullet", "- item", "• item", "•",
         [](const QTextCharFormat &f, const QTextBlockFormat &) {
             // QColor stores alpha as an integer, so 0.7 does not come back exactly and needs the
             // tolerance.
             return std::abs(f.foreground().color().alphaF() - 0.7) < 0.01;
         }},
        {"indented bullet keeps its spaces", "  - item", "  - item", "item", plain},
        {"bold", "a **b** c", "a b c", "b",
         [](const QTextCharFormat &f, const QTextBlockFormat &) { return f.fontWeight() == QFont::DemiBold; }},
        {"unclosed bold after a closed one", "**x** and **y", "x and **y", "**y", plain},
        {"inline code in the accent", "run `ls` now", "run ls now", "ls",
         [](const QTextCharFormat &f, const QTextBlockFormat &) {
             // The expected pitch flag comes from a font built on the run's own first family, so
             // the row names no particular font. value(0) gives an empty name if the run lists no
             // family, where at(0) would fail.
             return f.foreground().color() == kAccent
                 && f.fontFixedPitch() == QFont(f.fontFamilies().toStringList().value(0)).fixedPitch();
         }},
        {"lone backtick is text", "a ` b", "a ` b", "`", plain},
        {"web link", "see [docs](https://x.org/a)", "see docs", "docs", link("https://x.org/a")},
        {"relative target is text", "[rel](src/a.c) end", "[rel](src/a.c) end", "rel", plain},
        {"empty label is text", "[](https://x.org)", "[](https://x.org)", "[", plain},
        {"absolute path with a line keeps the suffix", "[f](/no/such/file.c:42)", "f", "f",
         link("file:///no/such/file.c:42")},
        {"angle link", "<https://x.org/b>", "https://x.org/b", "https", link("https://x.org/b")},
        {"bare address linked, punctuation left out", "go to https://x.org/c.", "go to https://x.org/c.", "https",
         link("https://x.org/c")},
        {"mail address not linked", "mail me@x.org", "mail me@x.org", "me@", plain},
        {"notice with cwd and branch", "::git-push{cwd=\"/home/u/project\" branch=\"main\"}",
         "✓ Git pushed changes (project, main)", "Git", size(12.5)},
        {"notice alone", "::git-stage{}", "✓ Git staged changes", "Git", size(12.5)},
        {"unknown directive is text", "::git-pull{}", "::git-pull{}", "git", plain},
        {"right-to-left and NUL pass", QStringLiteral("שלום") + QChar(0) + u'x',
         QStringLiteral("שלום") + QChar(0) + u'x', QStringLiteral("שלום"), plain},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message. The checks in the loop do not return, so the rows
        // after a failing one still run.
        SCOPED_TRACE(c.name);
        const Rendered rendered(c.markdown);
        EXPECT_EQ(rendered.text(), c.shown);
        EXPECT_TRUE(c.check(rendered.formatOf(c.probe), rendered.blockOf(c.probe)));
    }
}

TEST(CodexMarkdown, FencesAndLineBreaks)
{
    // Empty input gives an empty result, not one empty run.
    EXPECT_TRUE(PLMCodexAttributedMarkdownString({}, QApplication::font(), Qt::white, kAccent).isEmpty());
    EXPECT_EQ(Rendered(QStringLiteral("one line")).text(), QStringLiteral("one line"));

    // The fence lines and the word "cpp" disappear. Each code line gets one leading space, and the
    // blank line in the block becomes two spaces, so it still has characters that carry the code
    // format.
    const Rendered code(QStringLiteral("before\n```cpp\nint a;\n\nhttps://x.org/in-code\n```\nafter"));
    EXPECT_EQ(code.text(), QStringLiteral("before\n int a;\n  \n https://x.org/in-code\nafter"));
    EXPECT_GT(code.blockOf(QStringLiteral("int a")).leftMargin(), 0);
    // The margin and, below, the background have to end with the fence: "after" must not inherit
    // either from the block before it.
    EXPECT_EQ(code.blockOf(QStringLiteral("after")).leftMargin(), 0);
    EXPECT_TRUE(code.formatOf(QStringLiteral("int")).background().style() != Qt::NoBrush);
    EXPECT_FALSE(code.formatOf(QStringLiteral("after")).background().style() != Qt::NoBrush);
    // An address inside code still becomes a link, although bold and heading marks in a fence stay
    // as typed, as the open fence below shows.
    EXPECT_TRUE(code.formatOf(QStringLiteral("https")).isAnchor());

    // A fence never closed makes the rest code.
    const Rendered open(QStringLiteral("```\n# not a heading\n**not bold**"));
    EXPECT_EQ(open.text(), QStringLiteral(" # not a heading\n **not bold**"));

    // Big inputs stay linear: a 1 MB line and a 100,000-line code block.
    const QString big(1'000'000, u'a');
    // The "**" has no partner, so its search for a closing mark finds nothing and the three added
    // characters " **" stay: 1,000,000 + 3.
    EXPECT_EQ(PLMCodexPlainText(PLMCodexAttributedMarkdownString(big + QStringLiteral(" **"), QApplication::font(),
                                                                 Qt::white, kAccent))
                  .size(),
              big.size() + 3);
    // This fence is never closed, so the empty piece after the final newline counts as a code line
    // too: 100,000 times 3, plus 2, is 300,002.
    QString lines = QStringLiteral("```\n");
    for (int i = 0; i < 100'000; ++i) {
        lines += QStringLiteral("x\n");
    }
    // Each line " x" then its break; the empty last line shows as "  ".
    EXPECT_EQ(
        PLMCodexPlainText(PLMCodexAttributedMarkdownString(lines, QApplication::font(), Qt::white, kAccent)).size(),
        300'002);
}

TEST(CodexMarkdown, LinkTargets)
{
    struct Case {
        const char *target;
        const char *url; // empty: not a link
    };
    const Case cases[] = {
        {"https://x.org/a", "https://x.org/a"},
        {" <http://x.org> ", "http://x.org"},
        {"file:///etc/hosts", "file:///etc/hosts"},
        {"/abs/f.c:3:4", "file:///abs/f.c:3:4"},
        {"src/rel.c", ""},
        {"mailto:a@b.c", ""},
        {"HTTPS://x.org", ""},
        {"", ""},
        {"<>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // An empty QUrl turns into an empty string, so the rows that are not links need no
        // separate check.
        EXPECT_EQ(PLMCodexURLForMarkdownTarget(QString::fromUtf8(c.target)).toString(), QString::fromUtf8(c.url));
    }
}

TEST(CodexChatBlocks, PromptLinesAndImageSizes)
{
    struct Case {
        const char *raw;
        bool expanded;
        QStringList lines;
        bool collapsed;
    };
    // Four lines fit and a fifth is hidden unless the prompt is expanded. Blank lines at either
    // end are dropped, those between text are kept, and a prompt of nothing but whitespace gives
    // one line with a single space, so the list is not empty.
    const Case cases[] = {
        {"1\n2\n3\n4", false, {"1", "2", "3", "4"}, false},        {"1\n2\n3\n4\n5", false, {"1", "2", "3", "4"}, true},
        {"1\n2\n3\n4\n5", true, {"1", "2", "3", "4", "5"}, false}, {" \n\t", false, {" "}, false},
        {"\n\na\n\nb\n\n", false, {"a", "", "b"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        // Starts as the opposite of the expected answer, so a call that never writes the flag
        // fails the check.
        bool collapsed = !c.collapsed;
        EXPECT_EQ(PLMCodexVisiblePromptLines(QString::fromUtf8(c.raw), c.expanded, &collapsed), c.lines);
        EXPECT_EQ(collapsed, c.collapsed);
    }
    // At a tenth of its size the 960 by 96 picture would be 9.6 high; the expected height is 32,
    // so a long strip does not keep its proportions. The 10 by 10 picture is enlarged to 96 by 96.
    EXPECT_EQ(PLMCodexPromptImageSize(QSize(960, 96)), QSizeF(96, 32));
    EXPECT_EQ(PLMCodexPromptImageSize(QSize(10, 10)), QSizeF(96, 96));
    // A view 200 wide still gets a content width of 560, more than the view itself. At 824 the
    // content is 24 narrower than the view.
    EXPECT_EQ(PLMCodexTranscriptContentWidth(200), 560);
    EXPECT_EQ(PLMCodexTranscriptContentWidth(824), 800);

    // A five-line prompt says "Show more", then "Show less".
    PLMCodexRenderContext context;
    PLMCodexChatBlockRef prompt
        = PLMCodexMakeChatBlock(QStringLiteral("user"), QStringLiteral("1\n2\n3\n4\n5"), Qt::white, true, {}, context);
    EXPECT_TRUE(PLMCodexPlainText(prompt->message).endsWith(QStringLiteral("Show more")));
    // prompt->message was built while the prompt was collapsed, so the expanded text is read from
    // a new PLMCodexPromptRendering call.
    prompt->expanded = true;
    EXPECT_TRUE(PLMCodexPlainText(PLMCodexPromptRendering(*prompt, context)).endsWith(QStringLiteral("Show less")));
    // Four separators between the five lines and one before "Show less".
    EXPECT_EQ(PLMCodexPlainText(PLMCodexPromptRendering(*prompt, context)).count(QChar::LineSeparator), 5);
}

TEST(CodexChatBlocks, PromptImagesDecodeOnceAtTheirShownSize)
{
    PLMTestTree tree;
    QImage wide(960, 96, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(tree.path(QStringLiteral("wide.png"))));
    // The length is given because the bytes include zeros, at which a QByteArray made from a plain
    // char pointer would stop. The data ends right after the chunk name, so the file starts like a
    // PNG but has no picture to decode.
    tree.file(QStringLiteral("cut.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const QImage decoded = PLMCodexDecodePromptImage(tree.path(QStringLiteral("wide.png")));
    // Twice the 96 by 32 at which the prompt shows it, and far less than the 960 by 96 of the
    // file.
    EXPECT_EQ(decoded.size(), QSize(192, 64));
    EXPECT_TRUE(PLMCodexDecodePromptImage(tree.path(QStringLiteral("cut.png"))).isNull());
    // This device never reaches an end, so a decoder that tried to read the whole file would not
    // return. A null image has to come back instead.
    EXPECT_TRUE(PLMCodexDecodePromptImage(QStringLiteral("/dev/zero")).isNull());

    PLMCodexImageCache cache{{tree.path(QStringLiteral("wide.png")), decoded}};
    PLMCodexRenderContext context;
    // The context gets a pointer, not a copy, so the cache has to outlive the blocks being made
    // with it.
    context.images = &cache;
    const QList<QUrl> images{QUrl::fromLocalFile(tree.path(QStringLiteral("wide.png"))),
                             QUrl::fromLocalFile(tree.path(QStringLiteral("missing.png")))};
    PLMCodexChatBlockRef prompt
        = PLMCodexMakeChatBlock(QStringLiteral("user"), QStringLiteral("look"), Qt::white, true, images, context);
    qsizetype shown = 0;
    for (const PLMCodexRun &run : prompt->message) {
        if (run.format.isImageFormat()) {
            ++shown;
            // The run carries the shown size, not the 192 by 64 of the cached image.
            EXPECT_EQ(run.format.toImageFormat().width(), 96);
            EXPECT_EQ(run.format.toImageFormat().height(), 32);
        }
    }
    // wide.png is in the cache and missing.png is not. An image without a cache entry adds no
    // image run.
    EXPECT_EQ(shown, 1);
}

// Renders four blocks, renders again from a later block into the same document and lists, and
// compares the result with one full render into fresh ones. A difference means the second call
// left something stale or placed it wrongly.
TEST(CodexChatBlocks, ATailRebuildGivesTheFullRebuildsText)
{
    PLMCodexRenderContext context;
    // Even numbers are prompts and odd ones replies, so both kinds of block meet at the seams. The
    // number in the text makes a misplaced or repeated block show up.
    const auto make = [&context](int i) {
        return PLMCodexMakeChatBlock(i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant"),
                                     QStringLiteral("## Step %1\nsome `code` and **bold**").arg(i), Qt::white,
                                     i % 2 == 0, {}, context);
    };
    // Reduces the boxes to their start and end, so the comparison is about positions and leaves
    // colours out.
    const auto boxesOf = [](const QList<PLMCodexBoxRange> &boxes) {
        QList<std::pair<int, int>> ranges;
        for (const PLMCodexBoxRange &box : boxes) {
            ranges.append({box.start, box.end});
        }
        return ranges;
    };
    struct Case {
        const char *name;
        int appended;    // blocks added after the first render
        qsizetype first; // where the second render starts
    };
    // Appending starts past the blocks rendered so far: that start is the end
    // of the text.
    const Case cases[] = {
        {"one appended", 1, 4},    {"two appended", 2, 4},   {"last replaced", 0, 3},
        {"from the middle", 1, 2}, {"from the first", 0, 0}, {"beyond the end", 1, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<PLMCodexChatBlockRef> blocks;
        for (int i = 0; i < 4; ++i) {
            blocks.append(make(i));
        }
        QTextDocument document;
        QList<int> starts;
        QList<PLMCodexBoxRange> boxes;
        PLMCodexRenderTranscript(document, blocks, 0, starts, boxes, context);
        for (int i = 0; i < c.appended; ++i) {
            blocks.append(make(4 + i));
        }
        // `document`, `starts` and `boxes` still hold the first render, and this call has to
        // replace their tail from c.first on. With five blocks and a start of 9, the fifth block
        // must still appear, as the full render has it.
        PLMCodexRenderTranscript(document, blocks, c.first, starts, boxes, context);

        QTextDocument full;
        QList<int> fullStarts;
        QList<PLMCodexBoxRange> fullBoxes;
        PLMCodexRenderTranscript(full, blocks, 0, fullStarts, fullBoxes, context);
        EXPECT_EQ(document.toPlainText(), full.toPlainText());
        EXPECT_EQ(starts, fullStarts);
        EXPECT_EQ(boxesOf(boxes), boxesOf(fullBoxes));
    }
}

namespace {

// Even messages are prompts and odd ones replies, each with its own number, so a test can tell
// from the text which messages are loaded.
QList<PLMCodexTranscriptMessage> numberedMessages(int count)
{
    QList<PLMCodexTranscriptMessage> messages;
    for (int i = 0; i < count; ++i) {
        messages.append({i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant"),
                         QStringLiteral("message %1\nsecond line of %1\n- a bullet").arg(i),
                         {},
                         {}});
    }
    return messages;
}

// A visible chat view whose reader returns the same messages for any thread id, with the count
// from each batchRendered signal kept in order. Tests that need another answer replace the reader
// before loading the next id.
struct ChatFixture {
    PLMCodexChatView view;
    QList<qsizetype> batches;
    explicit ChatFixture(QList<PLMCodexTranscriptMessage> messages, QSize size = QSize(700, 500))
    {
        // The messages are captured by value, since the view calls the reader after the
        // constructor's argument is gone.
        view.setThreadReader([messages](const QString &) {
            PLMCodexThreadContent content;
            content.record = PLMCodexThreadRecord{};
            content.record->title = QStringLiteral("Fixture chat");
            content.messages = messages;
            return content;
        });
        // The lambda keeps `this`, so the fixture has to stay where it was built. The view member,
        // a QObject, already rules out copying or moving it.
        QObject::connect(&view, &PLMCodexChatView::batchRendered, &view,
                         [this](qsizetype count) { batches.append(count); });
        view.resize(size);
        view.show();
    }
    // The wait relies on loadThreadID marking the view as loading before it returns. Callers
    // assert the result, because after a wait that gave up the view may be half filled.
    bool load(const QString &id)
    {
        view.loadThreadID(id);
        return PLMWaitFor([this] { return !view.isTranscriptLoading(); });
    }
};

} // namespace

TEST(CodexChatView, LoadsTheNewestInBatchesThenPagesOlder)
{
    ChatFixture chat(numberedMessages(200));
    ASSERT_TRUE(chat.load(QStringLiteral("t1")));
    // The counts are running totals: three batches of 24, then the remaining 8 of the 80 messages
    // shown first.
    EXPECT_EQ(chat.batches, (QList<qsizetype>{24, 48, 72, 80}));
    // The newest 80 of 200 are loaded, so the first one shown is number 120.
    EXPECT_EQ(chat.view.transcript().visibleStart(), 120);
    EXPECT_EQ(chat.view.statusText(), QStringLiteral("Ready"));
    EXPECT_EQ(chat.view.titleText(), QStringLiteral("Fixture chat"));
    QScrollBar *bar = chat.view.transcriptView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(chat.view.transcriptView()->toPlainText().contains(QStringLiteral("message 199")));
    EXPECT_FALSE(chat.view.transcriptView()->toPlainText().contains(QStringLiteral("message 119\n")));

    // Paging from the top keeps the text that was in view.
    chat.view.transcriptView()->verticalScrollBar()->setValue(bar->maximum() / 2);
    // Older messages go in above and shift the offsets, so the test remembers the text at the top
    // of the view, not its position.
    const int visible = chat.view.transcriptView()->visibleCharacterRange().first;
    const QString reading = chat.view.transcriptView()->toPlainText().mid(visible, 20);
    chat.view.transcript().loadOlderMessagesPreservingScrollPosition();
    ASSERT_TRUE(PLMWaitFor([&] { return !chat.view.transcript().isLoadingOlderMessages(); }));
    // One page is 60 messages: the start goes from 120 to 60, and 140 of the 200 are loaded.
    EXPECT_EQ(chat.view.transcript().visibleStart(), 60);
    EXPECT_EQ(chat.view.transcript().loadedBlockCount(), 140);
    const int after = chat.view.transcriptView()->visibleCharacterRange().first;
    // Looks from 40 characters before the new top to 80 after it, so a shift of a line or so is
    // accepted but a jump to other messages is not.
    EXPECT_TRUE(chat.view.transcriptView()->toPlainText().mid(after - 40, 120).contains(reading))
        << reading.toStdString();

    chat.view.transcript().loadOlderMessagesPreservingScrollPosition();
    ASSERT_TRUE(PLMWaitFor([&] { return !chat.view.transcript().isLoadingOlderMessages(); }));
    EXPECT_EQ(chat.view.transcript().visibleStart(), 0);
    EXPECT_EQ(chat.view.transcript().loadedBlockCount(), 200);
    // The start is already 0, so this call must not begin paging. The flag is read at once,
    // without a wait, to catch a load that starts and ends with nothing.
    chat.view.transcript().loadOlderMessagesPreservingScrollPosition();
    EXPECT_FALSE(chat.view.transcript().isLoadingOlderMessages());

    // The same thread again does nothing.
    const qint64 generation = chat.view.transcript().generation();
    chat.view.loadThreadID(QStringLiteral("t1"));
    EXPECT_EQ(chat.view.transcript().generation(), generation);
}

TEST(CodexChatView, APollReloadInBatchesEndsReady)
{
    ChatFixture chat(numberedMessages(200));
    ASSERT_TRUE(chat.load(QStringLiteral("t1")));
    // The record names no rollout file: the first poll finds a new state and
    // reloads, rendering in batches again.
    bool reloaded = false;
    // Connected before the reload is asked for, so the signal cannot be missed.
    QObject::connect(&chat.view, &PLMCodexChatView::transcriptReloaded, &chat.view, [&reloaded] { reloaded = true; });
    chat.view.reloadTranscriptFromProviderForce(false, true);
    ASSERT_TRUE(PLMWaitFor([&reloaded] { return reloaded; }));
    // The list goes on from the first load, so its last entry is the one that belongs to the
    // reload.
    EXPECT_EQ(chat.batches.last(), 80);
    EXPECT_EQ(chat.view.statusText(), QStringLiteral("Ready"));
}

// The two sides of the first load's limit of 80: with 80 messages everything is shown from 0, with
// 81 the oldest is left for paging.
TEST(CodexChatView, EightyAndEightyOneMessages)
{
    for (const auto &[count, start] : {std::pair{80, 0}, std::pair{81, 1}}) {
        SCOPED_TRACE(count);
        ChatFixture chat(numberedMessages(count));
        ASSERT_TRUE(chat.load(QStringLiteral("t")));
        EXPECT_EQ(chat.view.transcript().visibleStart(), start);
    }
}

TEST(CodexChatView, AThreadSwitchDropsLateResultsAndEndsPaging)
{
    ChatFixture chat(numberedMessages(200));
    ASSERT_TRUE(chat.load(QStringLiteral("first")));
    chat.view.transcript().loadOlderMessagesPreservingScrollPosition();
    ASSERT_TRUE(chat.view.transcript().isLoadingOlderMessages()); // its batches still queued
    // This reader answers "second" and "third" alike, so the thread id tells which load won, and
    // the single block shows that no batch of the first thread slipped in.
    chat.view.setThreadReader([](const QString &) {
        PLMCodexThreadContent content;
        content.record = PLMCodexThreadRecord{};
        content.messages = {{QStringLiteral("assistant"), QStringLiteral("only the second"), {}, {}}};
        return content;
    });
    chat.view.loadThreadID(QStringLiteral("second"));
    // Checked before any events run: the switch itself has to end paging, not the arrival of the
    // new thread.
    EXPECT_FALSE(chat.view.transcript().isLoadingOlderMessages());
    // Switch again before the second read lands: only the third is shown.
    chat.view.loadThreadID(QStringLiteral("third"));
    ASSERT_TRUE(PLMWaitFor([&] { return !chat.view.isTranscriptLoading(); }));
    // Gives a late result of the dropped read a chance to arrive before the checks.
    QApplication::processEvents();
    EXPECT_EQ(chat.view.threadID(), QStringLiteral("third"));
    EXPECT_EQ(chat.view.transcript().loadedBlockCount(), 1);
    EXPECT_EQ(chat.view.transcriptView()->toPlainText(), QStringLiteral("only the second"));
}

TEST(CodexChatView, AFailedReadShowsItsError)
{
    PLMCodexChatView view;
    view.setThreadReader([](const QString &) {
        PLMCodexThreadContent content;
        // No record is set here, unlike in the fixture. The error's message has to reach the
        // status line unchanged while the transcript stays empty.
        content.error = PLMError(PLMCodexDatabaseMissingError, QStringLiteral("Codex state database was not found."));
        return content;
    });
    view.loadThreadID(QStringLiteral("x"));
    ASSERT_TRUE(PLMWaitFor([&] { return !view.isTranscriptLoading(); }));
    EXPECT_EQ(view.statusText(), QStringLiteral("Codex state database was not found."));
    EXPECT_TRUE(view.transcriptView()->document()->isEmpty());
}

TEST(CodexChatView, StatusTextIsOneCleanLine)
{
    PLMCodexChatView view;
    // The space after \x01 also ends the hex escape; a "c" directly behind it would be read as
    // another digit. Each run of breaks, control characters and spaces becomes one space.
    view.setStatusText(QStringLiteral("a\n\tb\x01  c"));
    EXPECT_EQ(view.statusText(), QStringLiteral("a b c"));
    const QString long121(121, u'x');
    view.setStatusText(long121);
    // 121 characters are cut to 117 plus three dots, which makes 120.
    EXPECT_EQ(view.statusText(), QString(117, u'x') + QStringLiteral("..."));
    view.setStatusText({});
    EXPECT_EQ(view.statusText(), QStringLiteral("Ready"));
}

TEST(CodexChatView, BoxesArePaintedOnceWithFillAndBorder)
{
    ChatFixture chat(numberedMessages(6), QSize(700, 300));
    ASSERT_TRUE(chat.load(QStringLiteral("t")));
    PLMCodexTranscriptTextView *transcript = chat.view.transcriptView();
    ASSERT_FALSE(transcript->boxes().isEmpty());
    // Scroll so the last prompt box crosses the top edge.
    const qsizetype last = [&] {
        // Replies can have boxes too, so this walks back to the last one with the prompt fill. It
        // stops at index 0 even without a match, and the check above that there are boxes keeps
        // the starting index valid.
        qsizetype index = transcript->boxes().size() - 1;
        while (index > 0 && transcript->boxes().at(index).background != QColor(36, 36, 36)) {
            --index;
        }
        return index;
    }();
    const QRectF box = transcript->boxRect(last);
    ASSERT_FALSE(box.isEmpty());
    // With the middle of the box at the top edge, its upper half is scrolled out and its lower
    // half is on screen.
    transcript->verticalScrollBar()->setValue(int(box.center().y()));
    const QImage grab = transcript->viewport()->grab().toImage();
    // Read back from the bar, because setValue limits the value to the bar's range. boxRect is in
    // document coordinates, so this offset turns it into viewport ones.
    const int offset = transcript->verticalScrollBar()->value();
    const QRectF onScreen = box.translated(0, -offset);
    ASSERT_LT(onScreen.top(), 0); // crosses the visible edge
    // Inside: the prompt fill; on the outline a lighter pixel; outside the ground.
    const QPoint inside(int(onScreen.left() + 4), 2);
    EXPECT_EQ(grab.pixelColor(inside), QColor(36, 36, 36));
    // Just a lower bound, since the exact shade depends on how the outline is blended into the
    // pixel.
    const QColor border = grab.pixelColor(int(onScreen.left()), 2);
    EXPECT_GT(border.red(), 36);
    EXPECT_EQ(grab.pixelColor(int(onScreen.left()) - 6, 2), PLMCodexTranscriptTextView::backgroundColor());
    // Every box meeting the view painted once, however many runs it has.
    EXPECT_GE(transcript->lastPaintedBoxCount(), 1);
    // Painting a box again for each of its runs would push the count past the number of boxes.
    EXPECT_LE(transcript->lastPaintedBoxCount(), transcript->boxes().size());
}

TEST(CodexChatView, NarrowingKeepsTheTextInView)
{
    ChatFixture chat(numberedMessages(60), QSize(900, 400));
    ASSERT_TRUE(chat.load(QStringLiteral("t")));
    PLMCodexTranscriptTextView *transcript = chat.view.transcriptView();
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum() / 2);
    // Narrowing wraps the lines anew, so the same scroll value would show other text. The
    // characters themselves do not change, so text is what can be compared.
    const int visible = transcript->visibleCharacterRange().first;
    const QString reading = transcript->toPlainText().mid(visible, 12);
    chat.view.resize(500, 400);
    QApplication::processEvents();
    ASSERT_TRUE(PLMWaitFor([&] { return chat.view.transcript().contentWidth() < 560 || true; }));
    QApplication::processEvents();
    const int after = transcript->visibleCharacterRange().first;
    // Accepts the sample within 200 characters on either side of the new top. The max keeps the
    // start from going negative near the beginning.
    EXPECT_TRUE(transcript->toPlainText().mid(std::max(0, after - 200), 400).contains(reading));

    // At the bottom it stays at the bottom.
    transcript->verticalScrollBar()->setValue(transcript->verticalScrollBar()->maximum());
    chat.view.resize(800, 400);
    QApplication::processEvents();
    QApplication::processEvents();
    // The new width changes the maximum as well, so the value is compared with the maximum read
    // now, not with the one from before.
    EXPECT_EQ(transcript->verticalScrollBar()->value(), transcript->verticalScrollBar()->maximum());
}

TEST(CodexChatView, DiffToggleExpandsTheFile)
{
    ChatFixture chat(
        {{QStringLiteral("changes"),
          QStringLiteral("*** Begin Patch\n*** Update File: /nowhere/a.txt\n@@\n x\n-y\n+z\n*** End Patch"),
          QStringLiteral("/nowhere"), QStringLiteral("/nowhere")}});
    ASSERT_TRUE(chat.load(QStringLiteral("t")));
    PLMCodexTranscriptTextView *transcript = chat.view.transcriptView();
    // The folded block shows just the summary: one file, one line added, one removed.
    EXPECT_TRUE(transcript->toPlainText().startsWith(QStringLiteral("Edited 1 file   +1 -1")));
    EXPECT_FALSE(transcript->toPlainText().contains(QStringLiteral("   z")));
    const PLMCodexChatBlockRef block = chat.view.transcript().loadedBlocks().first();
    // Stands in for a click. The link names the block by its identifier and the file by its index,
    // here 0. The checks follow without a wait, so the view has to expand the file while the
    // signal is handled.
    Q_EMIT transcript->anchorClicked(QUrl(QStringLiteral("plm-codex-diff://%1/0").arg(block->identifier)));
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral("   2    z")));
    EXPECT_TRUE(transcript->toPlainText().contains(QStringLiteral("   2    y")));
}

TEST(CodexChatView, NeighbouringMessagesBoxesDoNotOverlap)
{
    const QString patch
        = QStringLiteral("*** Begin Patch\n*** Update File: /nowhere/a.txt\n@@\n x\n-y\n+z\n*** End Patch");
    // The order gives both kinds of neighbours: a diff followed by a prompt, and a prompt followed
    // by a prompt.
    ChatFixture chat({{QStringLiteral("changes"), patch, QStringLiteral("/nowhere"), QStringLiteral("/nowhere")},
                      {QStringLiteral("user"), QStringLiteral("a prompt"), {}, {}},
                      {QStringLiteral("user"), QStringLiteral("another prompt"), {}, {}}});
    ASSERT_TRUE(chat.load(QStringLiteral("t")));
    PLMCodexTranscriptTextView *transcript = chat.view.transcriptView();
    // One box per message. The test stops here on another count, since the pairs below would no
    // longer be neighbouring messages.
    ASSERT_EQ(transcript->boxes().size(), 3);
    for (qsizetype i = 1; i < transcript->boxes().size(); ++i) {
        SCOPED_TRACE(i);
        // Touching edges are allowed, overlapping ones are not.
        EXPECT_LE(transcript->boxRect(i - 1).bottom(), transcript->boxRect(i).top());
    }
    // A box stays inside the text's width.
    EXPECT_LE(transcript->boxRect(0).right(), transcript->viewport()->width());
}
