// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench chat-render N: makes N chat blocks of a transcript (answers
// with code, prompts, one 5,000-line patch), renders them into a document,
// renders again after one stream event, and gives QTextDocument::setMarkdown
// the same text. Offscreen. --write-markdown FILE writes that text for the
// cmark-gfm reference of bench/chat-render-vs-markdown. Then a chat view
// (offscreen) opens a thread of the same N messages: the longest GUI event
// until it shows the newest ones.
#include "agents/PLMCodexDiff.h"
#include "agents/chat/PLMCodexChatRendering.h"
#include "agents/chat/PLMCodexChatView.h"
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTextDocument>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration elapsed)
{
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// One answer with a heading, bold text, a link, a list, a code block and a bare address, so that
// rendering meets each of them. The number i replaces every %1, the loop bound in the code
// included.
QString answer(int i)
{
    return QStringLiteral("## Step %1\nThe change keeps **the order** of `items` as written; see "
                          "[the notes](https://example.org/notes/%1).\n- first point\n- second point with `code`\n"
                          "```cpp\nfor (int i = 0; i < %1; ++i) {\n    total += values[i];\n}\n```\nDone: "
                          "https://example.org/run/%1.")
        .arg(i);
}

QString prompt(int i)
{
    return QStringLiteral("Please look at item %1\nand fix the test\nthat fails on CI.").arg(i);
}

// A patch of one file with one hunk, whose body has the given number of lines and ends in a
// newline.
QString patch(int lines)
{
    QString text = QStringLiteral("diff --git a/src/big.cpp b/src/big.cpp\n--- a/src/big.cpp\n+++ b/src/big.cpp\n"
                                  "@@ -1,%1 +1,%1 @@\n")
                       .arg(lines);
    for (int i = 0; i < lines; ++i) {
        text += (i % 3 == 0 ? u'-' : i % 3 == 1 ? u'+' : u' ') + QStringLiteral("line %1 of the file").arg(i) + u'\n';
    }
    return text;
}

// A chat view opens a thread of `messages` read on its load queue, as a
// pane shows a chat; prints the longest GUI event until the newest messages
// are shown.
int openThread(const QList<std::pair<QString, QString>> &messages)
{
    // Converted before the clock starts, so the opening time holds the view's work and not this
    // copying.
    QList<PLMCodexTranscriptMessage> transcript;
    transcript.reserve(messages.size());
    for (const auto &[role, text] : messages) {
        transcript.append({role, text, QStringLiteral("/p"), QStringLiteral("/p")});
    }
    PLMCodexChatView view;
    // The reader captures the transcript by value, since it is called on the load queue and should
    // not reach into this function's locals.
    view.setThreadReader([transcript](const QString &) {
        PLMCodexThreadContent content;
        // The record has to hold a value before the title can be written through it.
        content.record = PLMCodexThreadRecord{};
        content.record->title = QStringLiteral("Bench chat");
        content.messages = transcript;
        return content;
    });
    view.resize(900, 700);
    view.show();
    PLMBenchApplication *application = PLMBenchApplication::instance();
    // Lets the first paints of the empty view pass, so that the reset below leaves only the events
    // of opening the thread.
    PLMBenchApplication::processEventsUntilQuiet(std::chrono::milliseconds(100));
    application->resetEventTimes();
    const auto start = Clock::now();
    view.loadThreadID(QStringLiteral("bench-thread"));
    // The condition is asked at once, so this relies on the view reporting the load as under way
    // when loadThreadID() returns.
    if (!PLMBenchApplication::processEventsUntil([&view] { return !view.isTranscriptLoading(); })) {
        return PLMBenchUsageError(QStringLiteral("chat-render: the thread did not open"));
    }
    const auto shown = Clock::now() - start;
    PLMBenchPrint(
        QStringLiteral("thread of %1 messages opened: shown in %2 ms, longest event %3 ms (%4, %5 ms on the processor)")
            .arg(messages.size())
            .arg(milliseconds(shown), 0, 'f', 1)
            .arg(milliseconds(application->longestEvent()), 0, 'f', 2)
            .arg(application->longestEventDescription())
            .arg(milliseconds(application->longestEventProcessorTime()), 0, 'f', 2));
    return 0;
}

} // namespace

// Times each stage with a clock of its own: parsing the patch, making the blocks, a full render, a
// render of the tail, setMarkdown, a larger patch, and last the opening of a thread. Only the
// block making becomes the closing "seconds" figure; the rest are printed as facts.
int PLMBenchChatRender(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench chat-render N [--write-markdown FILE]"));
    }
    bool ok = false;
    const int count = arguments.first().toInt(&ok);
    if (!ok || count < 1) {
        return PLMBenchUsageError(QStringLiteral("chat-render: N must be a positive number"));
    }
    QList<std::pair<QString, QString>> messages; // role, text
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Puts the one patch in the middle: index 5 of 10. With N = 1 it is index 0, so there is a
        // patch for every N, and it is then the only message.
        if (i == count / 2) {
            messages.append({QStringLiteral("changes"), patch(5000)});
        } else {
            // Even places are prompts and odd ones answers, whichever side of the patch they fall
            // on.
            messages.append({i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant"),
                             i % 2 == 0 ? prompt(i) : answer(i)});
        }
    }
    QStringList markdownParts;
    for (const auto &[role, text] : messages) {
        // The fence makes setMarkdown take the patch as code instead of reading its '-' and '+'
        // lines as list items. The patch ends in a newline, which puts the closing fence on a line
        // of its own.
        markdownParts.append(role == u"changes" ? QStringLiteral("```diff\n") + text + QStringLiteral("```") : text);
    }
    // The blank line keeps messages apart; with a single newline, the last line of one and the
    // first of the next could run into one paragraph.
    const QString markdown = markdownParts.join(QStringLiteral("\n\n"));
    if (const std::optional<QString> file = PLMBenchOptionValue(arguments, QStringLiteral("--write-markdown"))) {
        QFile out(*file);
        if (!out.open(QIODevice::WriteOnly) || out.write(markdown.toUtf8()) < 0) {
            return PLMBenchUsageError(QStringLiteral("cannot write %1").arg(*file));
        }
    }

    PLMCodexRenderContext context;
    context.contentWidth = 776;
    context.accent = QGuiApplication::palette().color(QPalette::Highlight);

    // Block making: what the GUI thread does per message (patches are
    // parsed on the load queue, so their parse is timed apart).
    const auto parseStart = Clock::now();
    // Has one entry per message, so that the loop below can use the same index; messages other
    // than the patch keep an empty list.
    QList<QList<PLMCodexDiffFile>> parsed(messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i).first == u"changes") {
            parsed[i] = PLMCodexParsePatch(messages.at(i).second, QStringLiteral("/p"), QStringLiteral("/p"));
        }
    }
    const auto parseElapsed = Clock::now() - parseStart;

    const auto makeStart = Clock::now();
    QList<PLMCodexChatBlockRef> blocks;
    blocks.reserve(messages.size());
    // Walks the messages and not the blocks, because parsed goes by message index and a message
    // that yields no block is left out of blocks.
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const auto &[role, text] = messages.at(i);
        PLMCodexChatBlockRef block = role == u"changes"
            ? PLMCodexMakeDiffBlock(text, parsed.at(i))
            : PLMCodexMakeChatBlock(role, text, Qt::white, role == u"user", {}, context);
        if (block) {
            blocks.append(std::move(block));
        }
    }
    const auto makeElapsed = Clock::now() - makeStart;
    // The patch shown open, as after a click on its toggle.
    for (const PLMCodexChatBlockRef &block : std::as_const(blocks)) {
        // Has to happen before the render below, so that the rebuild includes the patch's lines.
        // The reference to the block is const, but the files it points to can still be changed.
        for (PLMCodexDiffFile &file : block->diffFiles) {
            file.expanded = true;
        }
    }

    QTextDocument document;
    // With undo on, the document would record each insertion and the figure would include that
    // work. The markdown document below gets the same setting and width, so that the two compare
    // alike.
    document.setUndoRedoEnabled(false);
    document.setTextWidth(800);
    // Both renders get the same two lists: the first fills them for the whole document, and the
    // render of the tail goes on from them, so nothing may clear them in between.
    QList<int> starts;
    QList<PLMCodexBoxRange> boxes;
    const auto rebuildStart = Clock::now();
    PLMCodexRenderTranscript(document, blocks, 0, starts, boxes, context);
    // QTextDocument may leave part of its layout for later. Asking for the size finishes it, so
    // the time covers the layout as well as the text.
    const QSizeF size = document.documentLayout()->documentSize();
    const auto rebuildElapsed = Clock::now() - rebuildStart;

    // One stream event: a new answer at the end; only the tail is rendered.
    blocks.append(PLMCodexMakeChatBlock(QStringLiteral("assistant"), answer(count), Qt::white, false, {}, context));
    // The new block was made before this, so the clock sees rendering and layout only. After 100
    // blocks the new one has index 100, which is size() - 1 and the place where this render
    // begins.
    const auto streamStart = Clock::now();
    PLMCodexRenderTranscript(document, blocks, blocks.size() - 1, starts, boxes, context);
    document.documentLayout()->documentSize();
    const auto streamElapsed = Clock::now() - streamStart;

    QTextDocument markdownDocument;
    markdownDocument.setUndoRedoEnabled(false);
    markdownDocument.setTextWidth(800);
    const auto markdownStart = Clock::now();
    // This text was joined before the streamed answer was made, so it matches the full rebuild and
    // not the longer document after it.
    markdownDocument.setMarkdown(markdown);
    markdownDocument.documentLayout()->documentSize();
    const auto markdownElapsed = Clock::now() - markdownStart;

    const auto patchStart = Clock::now();
    QList<PLMCodexDiffFile> resolved = PLMCodexParsePatch(patch(10000), QStringLiteral("/p"), QStringLiteral("/p"));
    QStringList fileLines;
    for (int i = 0; i < 10000; ++i) {
        // The wording has to stay that of patch(), since the patch's lines are resolved against
        // these.
        fileLines.append(QStringLiteral("line %1 of the file").arg(i));
    }
    // first() needs at least one parsed file; patch() writes a single file header, which gives it
    // one.
    PLMCodexResolveLineNumbers(resolved.first(), fileLines);
    const auto patchElapsed = Clock::now() - patchStart;

    // The count of blocks includes the streamed answer: 100 messages that each yield a block print
    // as 101.
    PLMBenchPrint(QStringLiteral("blocks: %1, %2 characters, %3 boxes, %4 px tall")
                      .arg(blocks.size())
                      .arg(document.characterCount())
                      .arg(boxes.size())
                      .arg(qRound(size.height())));
    PLMBenchPrint(QStringLiteral("patch parse (load queue): %1 ms").arg(milliseconds(parseElapsed), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("full rebuild and layout: %1 ms").arg(milliseconds(rebuildElapsed), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("stream-event rebuild: %1 ms").arg(milliseconds(streamElapsed), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("10,000-line patch resolved against 10,000 lines: %1 ms")
                      .arg(milliseconds(patchElapsed), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("setMarkdown and layout: %1 ms").arg(milliseconds(markdownElapsed), 0, 'f', 2));
    // The same time once more in seconds with six places. Its label keeps it apart from the
    // closing "seconds:" line.
    PLMBenchPrint(QStringLiteral("setMarkdown seconds: %1")
                      .arg(std::chrono::duration<double>(markdownElapsed).count(), 0, 'f', 6));
    // Runs before the closing line because it prints a line of its own, and "seconds: X" has to be
    // the last. When the thread does not open, its status is returned and no "seconds" line
    // follows.
    if (const int failed = openThread(messages)) {
        return failed;
    }
    PLMBenchPrint(QStringLiteral("block making (the seconds below)"));
    PLMBenchPrintSeconds(makeElapsed);
    return 0;
}
