// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench command-output [--lines N]
//
// A shell line that floods its output, `yes | head -n N` (2,000,000 lines by
// default), run by a headless main window's command bar into its output bar,
// as a typed line would be: the job ends when the run has finished and the
// view shows its last line. Prints the lines the view holds, "longest event:
// N ms" (the longest single event the GUI thread handled meanwhile), what
// that event was with the processor time it took (far less than its length:
// the thread waited for a processor or on the system) and when it began, the
// GUI thread's busy time, when the run ended, then "seconds: X". Run it with QT_QPA_PLATFORM=offscreen and a HOME of
// its own.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/commandbar/PLMCommandTools.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "platform/PLMCommandRunner.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMCommandRows.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int PLMBenchCommandOutput(const QStringList &arguments)
{
    const int lines
        = PLMBenchOptionValue(arguments, QStringLiteral("--lines")).value_or(QStringLiteral("2000000")).toInt();
    if (lines <= 0) {
        return PLMBenchUsageError(QStringLiteral("usage: pelmar-bench command-output [--lines N]"));
    }
    // As for anyone who has run a line before: the chooser's choice is
    // saved, so the run's end does not write the settings file for the
    // first time.
    PLMSettingsStore::sharedStore().setString(QLatin1String(PLMCommandToolTerminal),
                                              QLatin1String(PLMSettingCommandTool));
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->showWindow();
    controller->bars()->setVisible(PLMMainWindowBars::Bar::AI, true, false);
    // The window's first layout and paint are not the output's events: they
    // happen before the clock starts.
    PLMBenchApplication::processEventsFor(std::chrono::milliseconds(500));
    PLMCommandRows *rows = controller->rows();
    PLMMainWindowCommandBar &bar = PLMMainWindowCommandBar::of(*controller);
    const QString line = QStringLiteral("yes | head -n %1").arg(lines);

    bool finished = false;
    Clock::time_point finishedAt;
    QObject::connect(&bar, &PLMMainWindowCommandBar::taskFinished, [&] {
        finished = true;
        finishedAt = Clock::now();
    });
    PLMBenchApplication::instance()->resetEventTimes();
    const Clock::time_point start = Clock::now();
    bar.runTask(PLMShellLineRunRequest(QStringLiteral("/bin/sh"), line, QFile::encodeName(QDir::tempPath())),
                QStringLiteral("$ %1").arg(line));
    PLMBenchApplication::processEventsUntil([&] { return finished && !rows->isCommandOutputPending(); });
    const Clock::duration elapsed = Clock::now() - start;
    const Clock::duration longestEvent = PLMBenchApplication::instance()->longestEvent();
    const QTextDocument *document = rows->commandOutputView()->document();
    PLMBenchPrint(QStringLiteral("view lines: %1").arg(document->toPlainText().count(QLatin1Char('\n'))));
    const auto milliseconds = [](Clock::duration duration) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    };
    PLMBenchApplication *application = PLMBenchApplication::instance();
    PLMBenchPrint(QStringLiteral("longest event: %1 ms").arg(milliseconds(longestEvent)));
    PLMBenchPrint(QStringLiteral("longest event was: %1, %2 ms of processor time, began %3 ms in")
                      .arg(application->longestEventDescription())
                      .arg(milliseconds(application->longestEventProcessorTime()))
                      .arg(milliseconds(application->longestEventStart() - start)));
    PLMBenchPrint(QStringLiteral("GUI busy: %1 ms").arg(milliseconds(application->busyTime())));
    // How long the view took to show the last line after the run ended.
    PLMBenchPrint(QStringLiteral("run ended after: %1 ms").arg(milliseconds(finishedAt - start)));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
