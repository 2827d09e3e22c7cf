// SPDX-License-Identifier: GPL-3.0-or-later
// pelmar-bench command-output [--lines N]
//
// A shell line that floods its output, `yes | head -n N` (2,000,000 lines by
// default), run by a headless main window's command bar into its output bar,
// as a typed line would be: the job ends when the run has finished and the
// view shows its last line. Prints the lines the view holds, "longest event:
// N ms" (the longest single event the GUI thread handled meanwhile), then
// "seconds: X". Run it with QT_QPA_PLATFORM=offscreen and a HOME of its own.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"
#include "platform/PLMCommandRunner.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/commandbar/PLMMainWindowCommandBar.h"
#include "window/layout/PLMCommandRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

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
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->showWindow();
    controller->bars()->setVisible(PLMMainWindowBars::Bar::AI, true, false);
    // The window's first layout and paint are not the output's events: they
    // happen before the clock starts.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    PLMCommandRows *rows = controller->rows();
    PLMMainWindowCommandBar &bar = PLMMainWindowCommandBar::of(*controller);
    const QString line = QStringLiteral("yes | head -n %1").arg(lines);

    bool finished = false;
    QEventLoop loop;
    QTimer poll;
    const QString lastLine = QStringLiteral("y");
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (finished && !rows->isCommandOutputPending()) {
            loop.quit();
        }
    });
    QObject::connect(&bar, &PLMMainWindowCommandBar::taskFinished, [&] { finished = true; });
    PLMBenchApplication::instance()->resetEventTimes();
    const Clock::time_point start = Clock::now();
    bar.runTask(PLMShellLineRunRequest(QStringLiteral("/bin/sh"), line, QFile::encodeName(QDir::tempPath())),
                QStringLiteral("$ %1").arg(line));
    poll.start(1);
    loop.exec();
    const Clock::duration elapsed = Clock::now() - start;
    const Clock::duration longestEvent = PLMBenchApplication::instance()->longestEvent();
    const QTextDocument *document = rows->commandOutputView()->document();
    PLMBenchPrint(QStringLiteral("view lines: %1").arg(document->toPlainText().count(QLatin1Char('\n'))));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms")
                      .arg(std::chrono::duration_cast<std::chrono::milliseconds>(longestEvent).count()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
