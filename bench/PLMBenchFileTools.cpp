// SPDX-License-Identifier: GPL-3.0-or-later
// hash, split, join, rename-plan, rename-apply: the file tool engines.
//
// `pelmar-bench hash FILE [--algorithm N]` digests FILE (0 SHA-256, 1 SHA-512,
// 2 SHA-1, 3 MD5). `split FILE DIR SIZE [--format N]` cuts FILE into parts of
// SIZE bytes in DIR; `join PART OUTPUT` joins the family of PART into OUTPUT
// (its planning is printed, not measured). `rename-plan DIR PATTERN` plans a
// batch rename of every entry of DIR with PATTERN; `rename-apply DIR PATTERN`
// plans it (not measured) and applies it. Every job prints "seconds" of the
// engine call alone.
//
// With `--window` (offscreen) the same job runs through its window: `hash`
// in the File Hashes window (worker, throttled progress, model updates);
// `rename-plan` opens Batch Rename on the entries ("seconds": until the first
// preview is shown), then types the pattern one key every 30 ms and reports
// the longest GUI event; `rename-apply` previews the pattern and presses
// Rename ("seconds": until the completion); `split` and `join` open their
// window, fill it in and press Split or Join ("seconds": from the press to
// the completion; the opening is printed apart). `split-preview SOURCE_BYTES PART_MIB` times
// the split window's preview alone.
#include "bench/PLMBench.h"
#include "bench/PLMBenchApplication.h"

#include "core/PLMErrors.h"
#include "features/filetools/PLMBatchRenameWindowController.h"
#include "features/filetools/PLMFileHashWindowController.h"
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "jobs/filetools/PLMFileHashEngine.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "jobs/rename/PLMBatchRenameEngine.h"
#include "platform/PLMLocalPath.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <dirent.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

int failed(const PLMErrorValue &error)
{
    PLMBenchPrint(QStringLiteral("error: %1").arg(error.localizedDescription()));
    return 1;
}

QList<QUrl> entriesOf(const QString &folder)
{
    const QByteArray path = PLMBenchPathBytes(folder);
    QList<QUrl> urls;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.constData()), &::closedir);
    if (!dir) {
        return urls;
    }
    while (const dirent *entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            urls.append(PLMFileURLFromBytes(path + '/' + name));
        }
    }
    return urls;
}

// Waits in the event loop as the application does, asleep between events
// (a polling loop would take a core from the window's worker); the window's
// results arrive as events, and one timer wakes the loop at the limit. A
// periodic wake-up would be the bench's own cost inside the window's time:
// each woke the GUI thread, often onto the worker's processor.
bool waitInEventLoop(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::minutes(5))
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(limit);
    while (!done() && wake.isActive()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// A tool window opens in a program that shows its main window already: the
// first window of the process (platform window, style, fonts, the icon
// theme its toolbar loaded) is shown before the clock starts, so that the
// figure is the tool window's own. Without the theme, the first themed icon
// of a tool window read the theme's index inside the window's time.
void showFirstWindow()
{
    QWidget first;
    auto *layout = new QVBoxLayout(&first);
    layout->addWidget(new QLabel(QStringLiteral("Pelmar")));
    layout->addWidget(new QLineEdit(QStringLiteral("name")));
    layout->addWidget(new QTableView);
    layout->addWidget(new QProgressBar);
    layout->addWidget(new QPushButton(QIcon::fromTheme(QStringLiteral("folder")), QStringLiteral("OK")));
    first.show();
    QCoreApplication::processEvents();
    first.grab();
}

// A window's opening (building it, its first answers, filling it in) is
// printed apart: a split or join is timed from the press of its button.
void printOpening(Clock::duration elapsed)
{
    PLMBenchPrint(QStringLiteral("opening and filling in: %1 ms")
                      .arg(std::chrono::duration<double, std::milli>(elapsed).count(), 0, 'f', 1));
}

// What the window's GUI thread did while its job ran: the window's own cost,
// which a loaded machine does not inflate the way it does wall times.
void printGUIDuringJob(const PLMBenchApplication &application)
{
    const auto ms
        = [](Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); };
    PLMBenchPrint(QStringLiteral("GUI thread during the job: %1 events, busy %2 ms, %3 ms on the processor")
                      .arg(application.eventCount())
                      .arg(ms(application.busyTime()), 0, 'f', 1)
                      .arg(ms(application.busyProcessorTime()), 0, 'f', 1));
}

void sleepInEventLoop(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

namespace {

int hashInWindow(const QUrl &file, qint64 algorithm)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    showFirstWindow();
    application->resetEventTimes();
    const Clock::time_point start = Clock::now();
    PLMFileHashWindowController window({file});
    const Clock::duration built = Clock::now() - start;
    window.showWindow();
    const Clock::duration shown = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("window built in %1 ms, shown in %2 ms")
                      .arg(std::chrono::duration<double, std::milli>(built).count(), 0, 'f', 1)
                      .arg(std::chrono::duration<double, std::milli>(shown).count(), 0, 'f', 1));
    if (algorithm != PLMFileHashSHA256) {
        window.algorithmPopup()->setCurrentIndex(int(algorithm));
        window.calculate();
    }
    if (!waitInEventLoop([&] { return !window.isCalculating(); })) {
        return failed(PLMError(1, QStringLiteral("the calculation did not end")));
    }
    const Clock::duration elapsed = Clock::now() - start;
    const PLMFileHashResult &result = window.results().value(0);
    if (result.error) {
        return failed(*result.error);
    }
    PLMBenchPrint(QStringLiteral("%1: %2").arg(PLMFileHashEngine::titleForAlgorithm(algorithm), result.hashValue));
    printGUIDuringJob(*application);
    application->reportLongestEvent(QStringLiteral("hash in the window"));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

// The same split through the window: its workers, throttled progress and
// status texts.
int splitInWindow(const QUrl &source, const QUrl &folder, quint64 partSize, qint64 format)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    showFirstWindow();
    const Clock::time_point opened = Clock::now();
    PLMFileSplitWindowController window(source, folder);
    window.showWindow();
    if (!waitInEventLoop([&] { return window.sourceSize() > 0; })) {
        return failed(PLMError(1, QStringLiteral("the source size did not arrive")));
    }
    window.formatPopup()->setCurrentIndex(int(format));
    window.sizeField()->setText(QString::number(double(partSize) / 1048576.0, 'f', 12));
    QList<QUrl> parts;
    window.setCompletionHandler([&parts](const QList<QUrl> &made) { parts = made; });
    bool ended = false;
    QObject::connect(&window, &PLMFileSplitWindowController::splitFailed, [&ended] { ended = true; });
    printOpening(Clock::now() - opened);
    application->resetEventTimes();
    const Clock::time_point start = Clock::now();
    window.split();
    if (!waitInEventLoop([&] { return ended || !parts.isEmpty(); }, std::chrono::hours(1)) || parts.isEmpty()) {
        return failed(PLMError(1, window.statusLabel()->text()));
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("parts: %1").arg(parts.size()));
    printGUIDuringJob(*application);
    application->reportLongestEvent(QStringLiteral("split in the window"));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int joinInWindow(const QUrl &part, const QUrl &output)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    showFirstWindow();
    const Clock::time_point opened = Clock::now();
    PLMFileJoinWindowController window({part}, output.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
    window.showWindow();
    if (!waitInEventLoop([&] { return window.plan().has_value() && window.isOutputChecked(); })) {
        return failed(PLMError(1, window.statusLabel()->text()));
    }
    window.outputNameField()->setText(output.fileName());
    QList<QUrl> joined;
    window.setCompletionHandler([&joined](const QList<QUrl> &made) { joined = made; });
    bool ended = false;
    QObject::connect(&window, &PLMFileJoinWindowController::joinFailed, [&ended] { ended = true; });
    if (!waitInEventLoop([&] { return window.joinButton()->isEnabled(); })) {
        return failed(PLMError(1, window.statusLabel()->text()));
    }
    printOpening(Clock::now() - opened);
    application->resetEventTimes();
    const Clock::time_point start = Clock::now();
    window.join();
    if (!waitInEventLoop([&] { return ended || !joined.isEmpty(); }, std::chrono::hours(1)) || joined.isEmpty()) {
        return failed(PLMError(1, window.statusLabel()->text()));
    }
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(window.plan()->totalBytes));
    printGUIDuringJob(*application);
    application->reportLongestEvent(QStringLiteral("join in the window"));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

} // namespace

int PLMBenchSplitPreview(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: split-preview SOURCE_BYTES PART_SIZE_MIB"));
    }
    const quint64 sourceSize = arguments.at(0).toULongLong();
    const quint64 partSize = PLMSplitPartSizeFromText(arguments.at(1), PLMSplitSizeMiB, QLocale::c());
    const Clock::time_point start = Clock::now();
    const PLMSplitPreview preview
        = PLMSplitPreviewFor(sourceSize, partSize, QStringLiteral("data.bin"), PLMSplitFormatNumeric);
    const Clock::duration elapsed = Clock::now() - start;
    PLMBenchPrint(preview.text);
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchHash(const QStringList &arguments)
{
    if (arguments.isEmpty()) {
        return PLMBenchUsageError(QStringLiteral("usage: hash FILE [--algorithm N] [--window]"));
    }
    const qint64 algorithm = PLMBenchOptionValue(arguments, QStringLiteral("--algorithm")).value_or("0").toLongLong();
    if (arguments.contains(QStringLiteral("--window"))) {
        return hashInWindow(PLMBenchFileURL(arguments.first()), algorithm);
    }
    const Clock::time_point start = Clock::now();
    const PLMResult<QString> digest = PLMFileHashEngine::hashFileAtURL(PLMBenchFileURL(arguments.first()), algorithm);
    const Clock::duration elapsed = Clock::now() - start;
    if (!digest) {
        return failed(digest.error());
    }
    PLMBenchPrint(QStringLiteral("%1: %2").arg(PLMFileHashEngine::titleForAlgorithm(algorithm), digest.value()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchSplit(const QStringList &arguments)
{
    if (arguments.size() < 3) {
        return PLMBenchUsageError(QStringLiteral("usage: split FILE DIR SIZE [--format N] [--window]"));
    }
    const qint64 format = PLMBenchOptionValue(arguments, QStringLiteral("--format")).value_or("0").toLongLong();
    const QUrl source = PLMBenchFileURL(arguments.at(0));
    if (arguments.contains(QStringLiteral("--window"))) {
        return splitInWindow(source, PLMBenchFileURL(arguments.at(1)), arguments.at(2).toULongLong(), format);
    }
    const Clock::time_point start = Clock::now();
    const PLMResult<QList<QUrl>> parts = PLMFileJoinEngine::splitFileAtURL(
        source, PLMBenchFileURL(arguments.at(1)), QString::fromUtf8(PLMLocalFileNameBytes(source)),
        arguments.at(2).toULongLong(), format);
    const Clock::duration elapsed = Clock::now() - start;
    if (!parts) {
        return failed(parts.error());
    }
    PLMBenchPrint(QStringLiteral("parts: %1").arg(parts->size()));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int PLMBenchJoin(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(QStringLiteral("usage: join PART OUTPUT [--window]"));
    }
    if (arguments.contains(QStringLiteral("--window"))) {
        return joinInWindow(PLMBenchFileURL(arguments.at(0)), PLMBenchFileURL(arguments.at(1)));
    }
    const PLMResult<PLMFileJoinPlan> plan = PLMFileJoinEngine::planForSelectedURLs({PLMBenchFileURL(arguments.at(0))});
    if (!plan) {
        return failed(plan.error());
    }
    PLMBenchPrint(plan->validationMessage);
    const Clock::time_point start = Clock::now();
    const PLMResult<void> joined = PLMFileJoinEngine::joinPlan(*plan, PLMBenchFileURL(arguments.at(1)));
    const Clock::duration elapsed = Clock::now() - start;
    if (!joined) {
        return failed(joined.error());
    }
    PLMBenchPrint(QStringLiteral("bytes: %1").arg(plan->totalBytes));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

namespace {

int renameInWindow(const QList<QUrl> &urls, const QString &pattern, bool apply)
{
    PLMBenchApplication *application = PLMBenchApplication::instance();
    const Clock::time_point start = Clock::now();
    auto window = std::make_unique<PLMBatchRenameWindowController>(urls);
    window->showWindow();
    const auto previewed = [&window] { return !window->isPlanPending(); };
    if (!waitInEventLoop(previewed)) {
        return failed(PLMError(1, QStringLiteral("no preview")));
    }
    Clock::duration elapsed = Clock::now() - start;
    application->reportLongestEvent(QStringLiteral("open and first preview"));
    if (!apply) {
        // Typed as a person types: one key every 30 ms, each a new request.
        window->patternField()->clear();
        for (const QChar key : pattern) {
            window->patternField()->insert(QString(key));
            sleepInEventLoop(std::chrono::milliseconds(30));
        }
        if (!waitInEventLoop(previewed)) {
            return failed(PLMError(1, QStringLiteral("no preview")));
        }
        PLMBenchPrint(window->summaryText());
        application->reportLongestEvent(QStringLiteral("typing %1 keys").arg(pattern.size()));
        PLMBenchPrintSeconds(elapsed);
        return 0;
    }
    window->patternField()->setText(pattern);
    if (!waitInEventLoop(previewed)) {
        return failed(PLMError(1, QStringLiteral("no preview")));
    }
    PLMBenchPrint(window->summaryText());
    bool completed = false;
    window->setCompletionHandler([&completed](const QList<QUrl> &) { completed = true; });
    application->resetEventTimes();
    const Clock::time_point applying = Clock::now();
    window->applyButton()->click();
    if (!waitInEventLoop([&] { return completed || !window->isRenaming(); }) || !completed) {
        return failed(PLMError(1, QStringLiteral("the rename failed")));
    }
    elapsed = Clock::now() - applying;
    printGUIDuringJob(*application);
    application->reportLongestEvent(QStringLiteral("rename"));
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

int renamePlanOrApply(const QStringList &arguments, bool apply)
{
    if (arguments.size() < 2) {
        return PLMBenchUsageError(
            QStringLiteral("usage: %1 DIR PATTERN [--window]").arg(apply ? "rename-apply" : "rename-plan"));
    }
    const QList<QUrl> urls = entriesOf(arguments.at(0));
    if (arguments.contains(QStringLiteral("--window"))) {
        return renameInWindow(urls, arguments.at(1), apply);
    }
    PLMBatchRenameOptions options;
    options.pattern = arguments.at(1);
    Clock::time_point start = Clock::now();
    const QList<PLMBatchRenameItem> plan = PLMBatchRenameEngine::planForURLs(urls, options);
    Clock::duration elapsed = Clock::now() - start;
    qsizetype ready = 0;
    for (const PLMBatchRenameItem &item : plan) {
        ready += item.status == QLatin1String(kPLMBatchRenameReady) ? 1 : 0;
    }
    PLMBenchPrint(QStringLiteral("items: %1, ready: %2").arg(plan.size()).arg(ready));
    if (apply) {
        start = Clock::now();
        const PLMResult<void> applied = PLMBatchRenameEngine::applyPlan(plan);
        elapsed = Clock::now() - start;
        if (!applied) {
            return failed(applied.error());
        }
    }
    PLMBenchPrintSeconds(elapsed);
    return 0;
}

} // namespace

int PLMBenchRenamePlan(const QStringList &arguments)
{
    return renamePlanOrApply(arguments, false);
}

int PLMBenchRenameApply(const QStringList &arguments)
{
    return renamePlanOrApply(arguments, true);
}
