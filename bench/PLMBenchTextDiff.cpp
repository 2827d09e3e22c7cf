// SPDX-License-Identifier: GPL-3.0-or-later
// The text tools' jobs: the diff engine on two files, the highlighter on one,
// and the Text Diff window on two large texts (its longest GUI events).
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "features/textcompare/PLMTextDiffEngine.h"
#include "features/textcompare/PLMTextDiffWindowController.h"
#include "platform/PLMHugePages.h"
#include "viewers/PLMTextEditor.h"
#include "viewers/PLMTextHighlighter.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>

#include <thread>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

// Reads and decodes a megabyte at a time into the text's own buffer, so the
// file's bytes never sit in memory whole beside their text.
std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringConverter::Utf8);
    // UTF-8 never takes fewer bytes than UTF-16 units.
    QString text(qsizetype(file.size()), Qt::Uninitialized);
    // As the job's own decoding does: huge pages where the system grants them.
    PLMAdviseHugePages(text.data(), std::size_t(text.size()) * sizeof(QChar));
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    QChar *out = text.data();
    qint64 read = 0;
    while ((read = file.read(chunk.data(), chunk.size())) > 0) {
        if (out - text.constData() + read > text.size()) {
            return std::nullopt; // the file grew meanwhile
        }
        out = decoder.appendToBuffer(out, QByteArrayView(chunk.constData(), read));
    }
    if (read < 0) {
        return std::nullopt;
    }
    text.truncate(out - text.constData());
    return text;
}

double peakMebibytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The peak, and what the process held before the job (its libraries).
QString peakMemory(double atStart)
{
    return QStringLiteral("peak memory: %1 MiB (%2 MiB before the job)")
        .arg(peakMebibytes(), 0, 'f', 1)
        .arg(atStart, 0, 'f', 1);
}

} // namespace

int PLMBenchTextDiff(const QStringList &arguments)
{
    const QStringList files = arguments.filter(QRegularExpression(QStringLiteral("^[^-]")));
    if (files.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: text-diff LEFT RIGHT [--ignore-whitespace] [--ignore-case]"));
    }
    const PLMTextDiffOptions options{arguments.contains(QStringLiteral("--ignore-whitespace")),
                                     arguments.contains(QStringLiteral("--ignore-case"))};
    const double atStart = peakMebibytes();
    const Clock::time_point start = Clock::now();
    // Reading and decoding count, as they do for diff. The window loads its
    // two sides at once; so does this.
    std::optional<QString> right;
    std::thread rightReader([&right, path = files[1]] { right = readText(path); });
    std::optional<QString> left = readText(files[0]);
    rightReader.join();
    if (!left || !right) {
        return PLMBenchUsageError(QStringLiteral("cannot read the files"));
    }
    const PLMTextDiffResult result = PLMTextDiffEngine::compare(*left, *right, options);
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("lines: %1 left, %2 right").arg(result.leftLineCount()).arg(result.rightLineCount()));
    PLMBenchPrint(QStringLiteral("rows: %1 (%2 changed, %3 added, %4 removed)")
                      .arg(result.rows.size())
                      .arg(result.changedCount)
                      .arg(result.addedCount)
                      .arg(result.removedCount));
    PLMBenchPrint(peakMemory(atStart));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchHighlight(const QStringList &arguments)
{
    const std::optional<QString> language = PLMBenchOptionValue(arguments, QStringLiteral("--language"));
    if (arguments.isEmpty() || !language) {
        return PLMBenchUsageError(QStringLiteral("usage: highlight FILE --language ID"));
    }
    const Clock::time_point start = Clock::now();
    const std::optional<QString> text = readText(arguments.first());
    if (!text) {
        return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(arguments.first()));
    }
    const std::vector<PLMHighlightRange> ranges = PLMTextHighlighter::highlightRanges(*text, *language);
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("characters: %1").arg(text->size()));
    PLMBenchPrint(QStringLiteral("coloured ranges: %1").arg(ranges.size()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchTextDiffWindow(const QStringList &arguments)
{
    if (arguments.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: text-diff-window LEFT RIGHT"));
    }
    PLMBenchApplication *application = PLMBenchApplication::instance();
    const double atStart = peakMebibytes();
    const Clock::time_point start = Clock::now();
    application->resetEventTimes();
    PLMTextDiffWindowController controller(QUrl::fromLocalFile(arguments[0]), QUrl::fromLocalFile(arguments[1]));
    controller.showWindow();
    // Idle again: compared, or a load failed (its message in the status line).
    if (!PLMBenchApplication::processEventsUntil([&] { return !controller.isComparing(); })
        || !controller.diffResult()) {
        return PLMBenchUsageError(QStringLiteral("no comparison: %1").arg(controller.statusText()));
    }
    PLMBenchPrint(QStringLiteral("changes: %1").arg(controller.changeRowIndexes().size()));
    application->reportLongestEvent(QStringLiteral("load and compare"));

    for (int step = 0; step < 200; ++step) {
        controller.nextChange();
        QCoreApplication::processEvents();
    }
    for (int step = 0; step < 50; ++step) {
        controller.previousChange();
        QCoreApplication::processEvents();
    }
    application->reportLongestEvent(QStringLiteral("navigation x250"));

    QScrollBar *scroll = controller.leftDocument().textView->verticalScrollBar();
    for (int step = 0; step < 100; ++step) {
        scroll->setValue(scroll->value() + scroll->pageStep());
        QCoreApplication::processEvents();
    }
    application->reportLongestEvent(QStringLiteral("page down x100 (both editors follow)"));

    controller.copyCurrentChange(PLMTextDiffSide::Left);
    QCoreApplication::processEvents();
    if (!PLMBenchApplication::processEventsUntil([&] { return !controller.isComparing(); })) {
        return PLMBenchUsageError(QStringLiteral("the comparison after apply did not end"));
    }
    application->reportLongestEvent(QStringLiteral("apply and compare again"));
    PLMBenchPrint(peakMemory(atStart));
    controller.window()->hide();
    PLMBenchPrintSeconds(Clock::now() - start);
    return 0;
}
