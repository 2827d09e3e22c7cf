// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview's page work: one bounded read and its rendering, as a
// worker does it for the first page or a later one; and a main window whose
// preview follows the selection stepping through a folder.
#include "bench/PLMBench.h"

#include "bench/PLMBenchApplication.h"
#include "features/sidepreview/PLMMainWindowSidePreview.h"
#include "media/PLMThumbnailRendering.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewFind.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewMedia.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainWindowBars.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QUrl>

#include <atomic>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// The resident set now, in KiB.
qint64 residentKibibytes()
{
    // Gives 0 when the status file can't be opened or has no VmRSS line, so the callers' growth
    // figures need no error path of their own.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // For "VmRSS:   12345 kB" the six characters of the label go first, then the padding,
            // and the first word left is "12345". value(0) yields an empty array when nothing is
            // left, which converts to 0.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

} // namespace

// Times one page in one of two ways. At offset 0 without --hex the bytes themselves decide between
// text and hex. With another offset, or with --hex, the caller has fixed the mode and no decision
// is made.
int PLMBenchPreviewPage(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-page FILE [--offset N] [--hex]"));
    }
    const QByteArray path = QFile::encodeName(arguments.first());
    const std::optional<QString> offsetText = PLMBenchOptionValue(arguments, QStringLiteral("--offset"));
    const bool hex = arguments.contains(QStringLiteral("--hex"));
    // Text that is not a number converts to 0, the same as giving no offset, and so leads to the
    // first-read branch unless --hex is given.
    const quint64 offset = offsetText ? offsetText->toULongLong() : 0;
    const QUrl url = QUrl::fromLocalFile(arguments.first());
    // Sampled before the clock starts, so that reading /proc is not part of the measured time.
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
        // Cut means that the file goes on after these bytes. A read shorter than the page reached
        // the end, and a file exactly one page long fills the page with nothing after it. A full
        // page from a file one byte longer is cut.
        const bool cut
            = quint64(read.bytes.size()) == kPLMPreviewTextPageSize && read.fileSize != kPLMPreviewTextPageSize;
        const PLMPreviewDecision decision = PLMFixedPreviewDecide(read.bytes, cut);
        // A view into read.bytes, not a copy, so read must stay alive until the page is rendered.
        // Hex shows a shorter window of the bytes already read, without a second read. The minimum
        // is needed because first() may not be asked for more bytes than the array holds.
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
        // Here the end of the read is compared with the file size, since the page may start
        // anywhere. With offset 100, 50 bytes read and a size of 200, 150 is below 200 and the
        // page is cut; with a size of 150 it is not.
        const bool cut = offset + quint64(read.bytes.size()) < read.fileSize;
        // The encoding is fixed to UTF-8 because this branch has no decision to take one from. The
        // offset goes along, as the page does not have to begin at the file's start.
        const PLMPreviewPage page
            = PLMPreviewRenderPage(read.bytes, mode, false, PLMPreviewEncoding::UTF8, offset, cut, url);
        bytes = quint64(read.bytes.size());
        // QString counts UTF-16 code units, so a character outside the basic plane adds two to
        // this figure.
        characters = page.text.size();
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(bytes));
    PLMBenchPrint(QStringLiteral("characters: %1").arg(characters));
    PLMBenchPrint(QStringLiteral("memory growth KiB: %1").arg(residentKibibytes() - before));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

// Opens a real main window on DIR, waits for its listing, then either times the media files given
// or steps the selection down the folder. The order matters: events are counted only after the
// listing and the panel have settled.
int PLMBenchPreviewWindow(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-window DIR [--without-preview] [--media FILE...]"));
    }
    // The same steps with the panel hidden: what the window costs anyway.
    const bool withPreview = !arguments.contains(QStringLiteral("--without-preview"));
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(QUrl::fromLocalFile(QDir(arguments.first()).absolutePath() + u'/'));
    controller->window()->resize(1400, 900);
    controller->showWindow();
    // Keeps the window alive for a fixed time without entering a nested loop. processEvents
    // returns as soon as nothing is pending, so the elapsed time is checked again and again, and
    // the 20 ms bound keeps a busy queue from overrunning by much.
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
    // An ended listing alone is not enough: the steps need rows to move through. The limit of 60
    // seconds also ends the wait for a folder that has no items.
    while ((pane->isListingInProgress() || pane->items().isEmpty()) && waited.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    controller->bars()->setVisible(PLMMainWindowBars::Bar::SidePreview, withPreview, false);
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*controller)->panel();
    // Lets the work set off by showing the window and the panel run out before anything is
    // measured.
    spinFor(500);

    PLMBenchApplication *application = PLMBenchApplication::instance();
    const auto milliseconds
        = [](Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    // Media files: the time until the first frame is painted (a movie), the
    // player is ready (sound alone) or the message is up, and the longest GUI
    // event meanwhile.
    if (const qsizetype media = arguments.indexOf(QStringLiteral("--media")); media >= 0) {
        // Everything after --media is taken as a file name, so the option and its files must come
        // last on the command line.
        Clock::duration total{};
        for (const QString &file : arguments.mid(media + 1)) {
            // Reset for each file, so that the longest event printed belongs to this file and not
            // to the one before.
            application->resetEventTimes();
            const Clock::time_point start = Clock::now();
            panel->previewURLs({QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath())});
            QElapsedTimer limit;
            limit.start();
            // Being controllable is enough when the video view is hidden, which is the case of
            // sound alone. With the view visible a picture must have arrived too, otherwise the
            // time would stop before the first frame.
            const auto shown = [panel] {
                const PLMPreviewVideoPlayerView *view = panel->media()->view();
                return panel->media()->canControl()
                    && (!view->isVisibleTo(view->window()) || !view->picture().isNull());
            };
            // The message is recognised by its exact title, so this text has to stay the same as
            // the panel's. Without a match, a file that can't be played would run to the 20 second
            // limit.
            while (!shown() && panel->messageTitleText() != QLatin1String("Cannot play this video")
                   && limit.elapsed() < 20'000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            const Clock::duration elapsed = Clock::now() - start;
            total += elapsed;
            // Runs after the time was taken, so it adds nothing to the total, but the longest
            // event is read after it and covers these 300 ms as well.
            spinFor(300);
            PLMBenchPrint(
                QStringLiteral("media %1: %2 in %3 ms, longest event %4 ms")
                    .arg(QFileInfo(file).fileName(),
                         panel->media()->canControl() ? QStringLiteral("playable") : QStringLiteral("message"))
                    .arg(milliseconds(elapsed), 0, 'f', 1)
                    .arg(milliseconds(application->longestEvent()), 0, 'f', 2));
        }
        PLMBenchPrintSeconds(total);
        return 0;
    }
    // Drops what opening and listing cost, so that the longest event comes from the stepping
    // alone.
    application->resetEventTimes();
    // The cap bounds the run: 1000 steps of 30 ms take at least 30 seconds.
    const qsizetype steps = std::min<qsizetype>(pane->items().size(), 1000);
    const Clock::time_point start = Clock::now();
    for (qsizetype step = 0; step < steps; ++step) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        // Called directly instead of being posted. The 30 ms below start after it returns, so a
        // slow step lengthens the run and does not eat into the time events get.
        controller->commandWindow()->keyDown(&down);
        // A user holding the key: about 30 steps a second, each shown.
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 30) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Lets the last selection's preview arrive before the title is read. It is part of the time:
    // 1000 steps give at least 30.3 seconds, so compare runs with and without the preview, not the
    // bare figure.
    spinFor(300);
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("steps: %1").arg(steps));
    PLMBenchPrint(QStringLiteral("last title: %1").arg(panel->titleText()));
    PLMBenchPrint(QStringLiteral("longest event: %1 ms").arg(milliseconds(application->longestEvent()), 0, 'f', 2));
    PLMBenchPrint(QStringLiteral("longest event was: %1").arg(application->longestEventDescription()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchPreviewFind(const QStringList &arguments)
{
    // The flag may stand anywhere, so it is taken out before FILE and QUERY are counted and read
    // by position.
    const QStringList positional = [&] {
        QStringList list = arguments;
        list.removeAll(QStringLiteral("--backward"));
        return list;
    }();
    if (positional.size() != 2) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-find FILE QUERY [--backward]"));
    }
    const bool backward = arguments.contains(QStringLiteral("--backward"));
    PLMPreviewByteFindRequest request;
    request.path = QFile::encodeName(positional.at(0));
    const Clock::time_point start = Clock::now();
    // As the preview does: the encoding from the first bytes, the query in it.
    const PLMPreviewRead first = PLMPreviewReadFile(request.path, 0, kPLMPreviewTextPageSize);
    if (!first.regular || first.error) {
        return PLMBenchUsageError(QStringLiteral("cannot read %1").arg(positional.at(0)));
    }
    const bool cut = quint64(first.bytes.size()) < first.fileSize;
    const PLMPreviewDecision decision = PLMFixedPreviewDecide(first.bytes, cut);
    // Bytes that are not text have no encoding to search in. Latin-1 stands in because it has
    // exactly one byte for each of its characters.
    const PLMPreviewEncoding encoding = decision.text ? decision.encoding : PLMPreviewEncoding::Latin1;
    request.query = PLMPreviewQueryBytes(positional.at(1), encoding);
    request.fileSize = first.fileSize;
    request.direction = backward ? -1 : 1;
    // A backward search begins at the end of the file, a forward one at its first byte.
    request.start = backward ? first.fileSize : 0;
    // UTF-16 units are two bytes wide, and a hit at an odd offset would join halves of two
    // characters. "AB" in big endian is 00 41 00 42; a search for U+4100, the bytes 41 00, would
    // otherwise match at offset 1.
    request.alignment = encoding == PLMPreviewEncoding::UTF16LE || encoding == PLMPreviewEncoding::UTF16BE ? 2 : 1;
    // Nothing sets this flag here, so the search is not cut short by it.
    const std::atomic<bool> cancelled(false);
    // The first page was read before any search starts: the growth is the
    // search's own.
    const qint64 before = residentKibibytes();
    const PLMPreviewByteFindResult result = PLMPreviewFindBytes(request, cancelled);
    const Clock::duration elapsed = Clock::now() - start;
    if (result.error) {
        return PLMBenchUsageError(result.error->localizedDescription());
    }
    // A query that does not occur is a valid result: it prints "none" and still exits with 0. Only
    // a failed read or search is an error.
    PLMBenchPrint(result.offset == kPLMPreviewNoOffset ? QStringLiteral("offset: none")
                                                       : QStringLiteral("offset: %1").arg(result.offset));
    PLMBenchPrint(QStringLiteral("memory growth KiB: %1").arg(residentKibibytes() - before));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchPreviewThumbnail(const QStringList &arguments)
{
    const std::optional<QString> pixelsText = PLMBenchOptionValue(arguments, QStringLiteral("--pixels"));
    QStringList files;
    // The word after --pixels is its value and must not be taken for a file: "--pixels 512 a.png"
    // leaves only a.png in the list.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (arguments.at(index) == QLatin1String("--pixels")) {
            ++index;
        } else {
            files.append(arguments.at(index));
        }
    }
    if (files.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: preview-thumbnail FILE... [--pixels N]"));
    }
    // Applies to the image branch only; the PDF call below takes no size.
    const int pixels = pixelsText ? pixelsText->toInt() : 2048;
    static const QMimeDatabase database;
    // The preview's worker for the page.
    const PLMDispatchQueueRef queue
        = PLMDispatch::makeSerialQueue(QStringLiteral("pelmar-bench.preview"), PLMQualityOfService::UserInitiated);
    // The MIME database is loaded once, when the panes first list, long
    // before any preview: not part of the time.
    database.mimeTypeForFile(files.first(), QMimeDatabase::MatchExtension);
    const Clock::time_point start = Clock::now();
    qsizetype made = 0;
    for (const QString &file : files) {
        QImage image;
        // The type is judged by the file's name alone, so no content is read for the choice and
        // the time goes to the rendering.
        if (database.mimeTypeForFile(file, QMimeDatabase::MatchExtension).inherits(QStringLiteral("application/pdf"))) {
            // As the preview does: pdftoppm in a killable child. The loop
            // sleeps until the page comes, leaving the processors to it.
            bool done = false;
            QEventLoop loop;
            // The callback writes to this iteration's locals by reference, so the iteration may
            // not end before it has run. The wait below sees to that.
            queue->async([file, &image, &done, &loop] {
                PLMPreviewRenderPDFFirstPage(file, PLMCancellationToken(), [&](QImage page, bool) {
                    image = std::move(page);
                    done = true;
                    loop.quit();
                });
            });
            // A quit() before exec() has no effect, and exec() would then wait for ever. The flag
            // skips the loop when the page has already come.
            if (!done) {
                loop.exec();
            }
        } else {
            image = PLMRenderLocalThumbnail(file, pixels);
        }
        // A file that gives no picture is left out of the count but does not stop the run, so the
        // output can read "pictures: 2 of 3" with exit code 0.
        made += image.isNull() ? 0 : 1;
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("pictures: %1 of %2").arg(made).arg(files.size()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}
