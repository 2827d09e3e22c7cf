// SPDX-License-Identifier: GPL-3.0-or-later
// The internal viewer: hex rows formatted through the hex view's row source,
// and viewers opened offscreen until they show their file.
#include "bench/PLMBench.h"

#include "bench/PLMBenchApplication.h"
#include "viewers/PLMHexRows.h"
#include "viewers/PLMHexView.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "viewers/PLMTextEditor.h"

#include <QFile>
#include <QTextDocument>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int PLMBenchHexRows(const QStringList &arguments)
{
    const std::optional<QString> from = PLMBenchOptionValue(arguments, QStringLiteral("--from"));
    const std::optional<QString> rows = PLMBenchOptionValue(arguments, QStringLiteral("--rows"));
    // The row count is required; only the offset has a default, the start of the file.
    if (arguments.isEmpty() || !rows) {
        return PLMBenchUsageError(QStringLiteral("usage: hex-rows FILE [--from OFFSET] --rows N"));
    }
    const quint64 offset = from ? from->toULongLong() : 0;
    // Opening the file is part of the measured time, as are the formatting and the counting.
    const Clock::time_point start = Clock::now();
    const std::shared_ptr<PLMHexRowSource> source = PLMHexRowSource::open(PLMBenchPathBytes(arguments.first()));
    if (!source) {
        return PLMBenchUsageError(QStringLiteral("cannot open %1").arg(arguments.first()));
    }
    // The division rounds down to the row that contains the offset, so output starts at a row
    // boundary. If a row held 16 bytes, offset 100 would start at row 6, which is byte 96.
    const QStringList texts = source->rows(offset / kPLMHexBytesPerRow, rows->toULongLong());
    qsizetype characters = 0;
    for (const QString &text : texts) {
        // One more per row, as a line break would add: three rows of 70 characters count as 213.
        characters += text.size() + 1;
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("rows: %1").arg(texts.size()));
    PLMBenchPrint(QStringLiteral("characters: %1").arg(characters));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchViewerOpen(const QStringList &arguments)
{
    QStringList files;
    bool hexEnd = false;
    // The switch may stand anywhere and applies to all files; every other argument is taken as a
    // file.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--hex-end")) {
            hexEnd = true;
        } else {
            files.append(argument);
        }
    }
    if (files.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: viewer-open FILE... [--hex-end]"));
    }
    PLMBenchApplication *app = PLMBenchApplication::instance();
    // Sums only the times until each text is whole. The jump to the end in hex mode is reported
    // per file and left out of the sum.
    Clock::duration total{};
    for (const QString &file : files) {
        // Reset for each file, so a slow event of one viewer is not reported for the next.
        app->resetEventTimes();
        const Clock::time_point start = Clock::now();
        auto viewer = std::make_unique<PLMInternalViewerWindowController>(PLMBenchFileURL(file));
        viewer->showWindow();
        // A long text's first screen shows, coloured, while the rest goes in.
        PLMBenchApplication::processEventsUntil([&] { return !viewer->isLoading() || viewer->isTextShown(); });
        const Clock::duration firstScreen = Clock::now() - start;
        // The wait before this one may end with text still going in, and its result is not looked
        // at; this one decides whether the file loaded. For a file that finishes loading before
        // its text is shown, both waits end together and the two times are nearly equal. A failure
        // ends the whole job, and later files are not opened.
        if (!PLMBenchApplication::processEventsUntil([&] { return !viewer->isLoading(); })) {
            return PLMBenchUsageError(QStringLiteral("%1 did not load").arg(file));
        }
        const Clock::duration whole = Clock::now() - start;
        total += whole;
        PLMBenchPrint(QStringLiteral("%1: first screen shown coloured in %2 ms, whole text in %3 ms, mode %4, longest "
                                     "event %5 ms (%6, %7 ms "
                                     "on the processor)")
                          .arg(QFile::decodeName(PLMBenchPathBytes(file)).section(u'/', -1))
                          .arg(milliseconds(firstScreen), 0, 'f', 1)
                          .arg(milliseconds(whole), 0, 'f', 1)
                          .arg(int(viewer->mode()))
                          .arg(milliseconds(app->longestEvent()), 0, 'f', 1)
                          .arg(app->longestEventDescription())
                          .arg(milliseconds(app->longestEventProcessorTime()), 0, 'f', 1));
        if (hexEnd) {
            viewer->setHexMode();
            PLMHexView *hex = viewer->hexView();
            // The file size read below is needed to find the last row, so the view must have its
            // file open first.
            if (!PLMBenchApplication::processEventsUntil([&] { return hex->isOpen(); })) {
                return PLMBenchUsageError(QStringLiteral("%1 did not open for hex").arg(file));
            }
            PLMBenchApplication::processEventsUntil([&] { return true; });
            // Rows are numbered from zero: of 10 rows the last is row 9.
            const quint64 last = PLMHexRowCount(hex->fileSize()) - 1;
            // A second reset, so that the longest event printed below belongs to the jump and not
            // to loading or to switching to hex.
            app->resetEventTimes();
            const Clock::time_point jump = Clock::now();
            hex->scrollToRow(last);
            // Row text arrives while events are processed, so painting before the row is cached
            // would not measure the finished picture.
            PLMBenchApplication::processEventsUntil([&] { return hex->isRowCached(last); });
            // repaint() paints before it returns, unlike update(), which only queues the painting.
            // The clock read after it therefore includes the drawing.
            hex->viewport()->repaint();
            const Clock::duration drawn = Clock::now() - jump;
            PLMBenchPrint(QStringLiteral("end of the file drawn %1 ms after the jump, longest event %2 ms")
                              .arg(milliseconds(drawn), 0, 'f', 2)
                              .arg(milliseconds(app->longestEvent()), 0, 'f', 2));
            PLMBenchPrint(QStringLiteral("last row: %1").arg(hex->displayedRowText(last)));
        }
        viewer->window()->close();
    }
    PLMBenchPrintSeconds(total);
    return 0;
}
