// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMCommandOutputFeed.h"
#include "platform/PLMCommandRunner.h"

#include "tests/support/PLMTestWait.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// The feed and the view it fills.
struct Feed {
    QPlainTextEdit view;
    PLMCommandOutputFeed feed{&view};

    void settle()
    {
        ASSERT_TRUE(PLMWaitFor([this] { return !feed.isFeeding(); }, std::chrono::seconds(60)));
    }
    // The lines the view shows, the line being written last.
    QStringList lines() const { return view.toPlainText().split(u'\n'); }
    QString firstLine() const { return lines().first(); }
    QString lastFullLine() const
    {
        const QStringList shown = lines();
        return shown.size() < 2 ? QString() : shown.at(shown.size() - 2);
    }
};

// Line `number`, made `width` units long by a run of dots when it is shorter.
QString numberedLine(int number, int width = 0)
{
    const QString digits = QString::number(number);
    return digits + QString(std::max<qsizetype>(0, width - digits.size()), u'.');
}

QString numberedLines(int first, int count, int width = 0)
{
    QString text;
    for (int line = first; line < first + count; ++line) {
        text += numberedLine(line, width) + u'\n';
    }
    return text;
}

TEST(PLMCommandOutputFeedTest, ViewKeepsTheLastLinesAndSaysWhatWentBefore)
{
    struct FeedCase {
        const char *name;
        std::vector<int> chunkLines; // lines per append
        bool dropped;
        // Appends cut the text every this many units instead, mid-line.
        qsizetype cutEvery = 0;
        int lineWidth = 0;
    };
    const FeedCase cases[] = {
        {"a few lines stay whole", {3, 4}, false},
        {"exactly the limit", {50000, 50000}, false},
        {"many small appends past the limit", std::vector<int>(30, 5000), true},
        {"one flood past the limit", {250000}, true},
        // The cut in what waits falls inside an append, lines span appends.
        {"appends cut mid-line past the limit", {130000}, true, 7777},
        {"a few lines cut mid-line", {20}, false, 5},
        // Long lines end their blocks sooner, and still share them.
        {"long lines", {3000}, false, 0, 300},
    };
    for (const FeedCase &entry : cases) {
        Feed feed;
        int total = 0;
        for (const int lines : entry.chunkLines) {
            const QString text = numberedLines(total, lines, entry.lineWidth);
            const qsizetype cut = entry.cutEvery > 0 ? entry.cutEvery : text.size();
            for (qsizetype from = 0; from < text.size(); from += cut) {
                feed.feed.append(text.mid(from, cut));
            }
            total += lines;
        }
        feed.settle();
        const QString note = PLMCommandOutputDroppedLine().trimmed();
        const int kept = std::min<int>(total, PLMCommandOutputFeed::kViewLineLimit);
        // The lines, the empty line being written and the note.
        const QStringList shown = feed.lines();
        EXPECT_EQ(shown.size(), kept + 1 + (entry.dropped ? 1 : 0)) << entry.name;
        EXPECT_EQ(feed.firstLine(), entry.dropped ? note : numberedLine(0, entry.lineWidth)) << entry.name;
        EXPECT_EQ(feed.lastFullLine(), numberedLine(total - 1, entry.lineWidth)) << entry.name;
        if (entry.dropped) {
            EXPECT_EQ(shown.at(1), numberedLine(total - kept, entry.lineWidth)) << entry.name;
        }
        // Lines share blocks: a block per line would cost more than the text.
        EXPECT_LT(feed.view.document()->blockCount(), kept / 8 + 3) << entry.name;
        // The view ends at its last line, once the text and the scroll range
        // have both grown.
        const QScrollBar *bar = feed.view.verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << entry.name;
        // The transcript is far below its limit: it has every line.
        EXPECT_EQ(feed.feed.transcript(), numberedLines(0, total, entry.lineWidth)) << entry.name;
        // Nobody edits output: no undo record holds a copy of it.
        EXPECT_EQ(feed.view.document()->availableUndoSteps(), 0) << entry.name;
    }
}

TEST(PLMCommandOutputFeedTest, LineEndsOfEveryKindEndOneLine)
{
    const struct {
        QStringList appends;
        QString shown;
    } cases[] = {
        {{QStringLiteral("a\r\nb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a\rb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a") + QChar::ParagraphSeparator + QStringLiteral("b")}, QStringLiteral("a\nb")},
        {{QStringLiteral("a") + QChar::LineSeparator + QStringLiteral("b")}, QStringLiteral("a\nb")},
        // A CRLF whose halves came in two pieces is still one line end.
        {{QStringLiteral("a\r"), QStringLiteral("\nb\n")}, QStringLiteral("a\nb\n")},
        {{QStringLiteral("a\r"), QStringLiteral("\r\nb")}, QStringLiteral("a\n\nb")},
    };
    for (const auto &entry : cases) {
        Feed feed;
        for (const QString &text : entry.appends) {
            feed.feed.append(text);
            feed.settle();
        }
        EXPECT_EQ(feed.view.toPlainText(), entry.shown) << entry.appends.join(u'|').toStdString();
    }
}

TEST(PLMCommandOutputFeedTest, OutputLostOnTheWayEmptiesTheViewFirst)
{
    Feed feed;
    feed.feed.append(numberedLines(0, 70000));
    feed.settle();
    // The runner dropped output between the two: what the view shows is
    // older than the gap.
    feed.feed.append(QStringLiteral("after\n"), true);
    EXPECT_TRUE(feed.feed.isFeeding());
    feed.settle();
    EXPECT_EQ(feed.view.toPlainText(), PLMCommandOutputDroppedLine() + QStringLiteral("after\n"));
    EXPECT_EQ(feed.feed.transcript(), PLMCommandOutputDroppedLine() + numberedLines(0, 70000) + "after\n");
}

TEST(PLMCommandOutputFeedTest, TranscriptKeepsItsTail)
{
    Feed feed;
    const QString block = QString(1023, u'y') + u'\n';
    const QString chunk = block.repeated(1024); // 1 Mi units
    for (int index = 0; index < 12; ++index) {
        feed.feed.append(chunk);
    }
    feed.feed.append(QStringLiteral("last\n"));
    const QString transcript = feed.feed.transcript();
    EXPECT_TRUE(transcript.startsWith(PLMCommandOutputDroppedLine()));
    EXPECT_LE(transcript.size(), kPLMCommandOutputLimit + PLMCommandOutputDroppedLine().size());
    EXPECT_TRUE(transcript.endsWith(QStringLiteral("y\nlast\n")));
    feed.settle();
    EXPECT_EQ(feed.lastFullLine(), QStringLiteral("last"));
    feed.feed.clear();
    EXPECT_TRUE(feed.feed.isEmpty());
    EXPECT_TRUE(feed.view.toPlainText().isEmpty());
}

TEST(PLMCommandOutputFeedTest, AppendsAtTheEndWithoutSettingTheTextAgain)
{
    Feed feed;
    feed.feed.append(QStringLiteral("one\ntw"));
    feed.settle();
    // A selection the user made survives later output.
    QTextCursor selection(feed.view.document());
    selection.setPosition(0);
    selection.setPosition(3, QTextCursor::KeepAnchor);
    feed.view.setTextCursor(selection);
    feed.feed.append(QStringLiteral("o\nthree"));
    feed.settle();
    EXPECT_EQ(feed.view.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    EXPECT_EQ(feed.view.textCursor().selectedText(), QStringLiteral("one"));
}

} // namespace
