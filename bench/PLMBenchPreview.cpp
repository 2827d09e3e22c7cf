// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview's page work: one bounded read and its rendering, as a
// worker does it for the first page or a later one; and a main window whose
// preview follows the selection stepping through a folder.
#include "bench/PLMBench.h"

#include "bench/PLMBenchApplication.h"
#include "pane/PLMPane.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/preview/PLMMainWindowSidePreview.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QUrl>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The resident set now, in KiB.
qint64 residentKibibytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

} // namespace

int PLMBenchPreviewPage(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-page FILE [--offset N] [--hex]"));
    }
    const QByteArray path = QFile::encodeName(arguments.first());
    const std::optional<QString> offsetText = PLMBenchOptionValue(arguments, QStringLiteral("--offset"));
    const bool hex = arguments.contains(QStringLiteral("--hex"));
    const quint64 offset = offsetText ? offsetText->toULongLong() : 0;
    const QUrl url = QUrl::fromLocalFile(arguments.first());
    const qint64 before = residentKibibytes();

    const Clock::time_point start = Clock::now();
    quint64 bytes = 0;
    qsizetype characters = 0;
    if (offset == 0 && !hex) {
        // The first read: the decision, then text or the first hex window.
        const PLMPreviewRead read = PLMPreviewReadFile(path, 0, kPLMPreviewTextPageSize);
        if (!read.regular || read.error) {
            return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(arguments.first()));
        }
        const bool cut
            = quint64(read.bytes.size()) == kPLMPreviewTextPageSize && read.fileSize != kPLMPreviewTextPageSize;
        const PLMPreviewDecision decision = PLMFixedPreviewDecide(read.bytes, cut);
        const QByteArrayView shown = decision.text
            ? QByteArrayView(read.bytes)
            : QByteArrayView(read.bytes).first(std::min<qsizetype>(read.bytes.size(), kPLMPreviewHexPageSize));
        const PLMPreviewPage page
            = PLMPreviewRenderPage(shown, decision.text ? PLMPreviewMode::Text : PLMPreviewMode::Hex, !decision.text,
                                   decision.encoding, 0, cut, url);
        bytes = quint64(shown.size());
        characters = page.text.size();
    } else {
        const PLMPreviewMode mode = hex ? PLMPreviewMode::Hex : PLMPreviewMode::Text;
        const quint64 pageSize = PLMPreviewPageSize(mode, false);
        const PLMPreviewRead read = PLMPreviewReadFile(path, offset, pageSize);
        if (!read.regular || read.error) {
            return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(arguments.first()));
        }
        const bool cut = offset + quint64(read.bytes.size()) < read.fileSize;
        const PLMPreviewPage page
            = PLMPreviewRenderPage(read.bytes, mode, false, PLMPreviewEncoding::UTF8, offset, cut, url);
        bytes = quint64(read.bytes.size());
        characters = page.text.size();
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(bytes));
    PLMBenchPrint(QStringLiteral("characters: %1").arg(characters));
    PLMBenchPrint(QStringLiteral("memory growth KiB: %1").arg(residentKibibytes() - before));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchPreviewWindow(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-window DIR [--without-preview]"));
    }
    // The same steps with the panel hidden: what the window costs anyway.
    const bool withPreview = !arguments.contains(QStringLiteral("--without-preview"));
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(QUrl::fromLocalFile(QDir(arguments.first()).absolutePath() + u'/'));
    controller->window()->resize(1400, 900);
    controller->showWindow();
    const auto spinFor = [](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    PLMPane *pane = controller->leftPane();
    QElapsedTimer waited;
    waited.start();
    while ((pane->isListingInProgress() || pane->items().isEmpty()) && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    controller->bars()->setVisible(PLMMainWindowBars::Bar::SidePreview, withPreview, false);
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*controller)->panel();
    spinFor(500);

    PLMBenchApplication *application = PLMBenchApplication::instance();
    application->resetEventTimes();
    const qsizetype steps = std::min<qsizetype>(pane->items().size(), 1000);
    const Clock::time_point start = Clock::now();
    for (qsizetype step = 0; step < steps; ++step) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        controller->commandWindow()->keyDown(&down);
        // A user holding the key: about 30 steps a second, each shown.
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 30) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    spinFor(300);
    const Clock::duration elapsed = Clock::now() - start;
    const auto milliseconds
        = [](Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    PLMBenchPrint(QStringLiteral("steps: %1").arg(steps));
    PLMBenchPrint(QStringLiteral("last title: %1").arg(panel->titleText()));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms").arg(milliseconds(application->longestEvent()), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("longest event was: %1").arg(application->longestEventDescription()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
