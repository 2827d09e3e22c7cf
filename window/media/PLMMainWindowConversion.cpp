// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/media/PLMMainWindowConversion.h"

#include "core/PLMErrors.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/media/PLMMediaConverter.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTrash.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/archives/PLMBlockActionTarget.h"
#include "window/commands/PLMCommandRegistry.h"
#include "window/conversion/PLMConversionProgressWindow.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/targets/PLMMainWindowTargets.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/transfers/PLMPaneTransferTarget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace {

// Converts the selected images or videos into a folder, several files at a time. The dialog
// collects the options, has virtual sources staged as temporary files and hands the list to
// startConversion(), which builds one shared Run and fills its free slots through startNext().
// Each file converts on a worker queue and posts its progress and outcome back; itemEnded() then
// starts the next file or, after the last, calls finishRun(). The Run's counters have no lock, so
// workers must not touch them: they get copies of the request and share only the cancellation
// token and the destinations object.
constexpr char kAction[] = "Conversion";
const QString kTitle = QStringLiteral("Converting");

// The Trash records each item for restoring; one move at a time.
std::mutex &trashLock()
{
    // One lock for the whole process, so that runs of different windows also take turns.
    static std::mutex lock;
    return lock;
}

QString fileNameOf(const QUrl &url)
{
    return QString::fromUtf8(PLMLocalFileNameBytes(url));
}

} // namespace

// The state of one conversion run. The callbacks of its files hold it by shared pointer, so it
// lives until the last of them is gone, while the pane and the progress window may disappear
// earlier and are checked before each use. Files before `next` have been started; `running` of
// them have not ended yet, and `fractions` has an entry for exactly those.
struct PLMMainWindowConversion::Run {
    QList<QUrl> sources;
    QUrl folder;
    int formatID = 0;
    double quality = 0.85;
    PLMConversionOptions options;
    bool deleteSources = false;
    QPointer<PLMPane> resultPane;
    QPointer<PLMConversionProgressWindow> window;
    QString identifier;
    // One token for all files of the run: cancelling stops the running ones and keeps the waiting
    // ones from starting.
    std::shared_ptr<PLMCancellationToken> cancellation = std::make_shared<PLMCancellationToken>();
    int limit = 1;
    qsizetype next = 0;
    int running = 0;
    QHash<qsizetype, double> fractions; // of the running files
    // Counts every file that has ended, failed ones included; `failed` is a part of it.
    quint64 completed = 0;
    quint64 failed = 0;
    QList<QUrl> created;
};

PLMMainWindowConversion::PLMMainWindowConversion(PLMMainWindowController &window) : QObject(&window), m_window(window)
{
}

PLMMainWindowConversion::~PLMMainWindowConversion()
{
    // Workers see the mark within a poll and stop their ffmpeg.
    for (const std::weak_ptr<PLMCancellationToken> &weak : std::as_const(m_runCancellations)) {
        // The list holds weak pointers, so a token whose run is over locks to null and is skipped.
        if (const std::shared_ptr<PLMCancellationToken> token = weak.lock()) {
            token->cancel();
        }
    }
}

PLMMainWindowConversion &PLMMainWindowConversion::of(PLMMainWindowController &window)
{
    // The window is the parent, so it owns this object, and a later call finds it among the direct
    // children instead of making a second one.
    if (auto *existing = window.findChild<PLMMainWindowConversion *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowConversion(window);
}

void PLMMainWindowConversion::showConvertDialog()
{
    PLMMainWindowTargets &targets = *m_window.targets();
    // With an override, or with the keyboard focus in the collect shelf, the refusal below is
    // asked of the active pane instead of the target pane.
    const bool override = !targets.fileActionDestinationOverride().isEmpty() || targets.collectShelfHasKeyboardFocus();
    if (targets.fileActionUsesApplicationsResource()) {
        m_window.copyMove()->rejectApplicationCatalogTransferForAction(QLatin1String(kAction));
        return;
    }
    const QList<QUrl> sources = targets.fileActionURLs();
    const QUrl folder = targets.fileActionDestinationURL();
    if (sources.isEmpty() || !folder.isLocalFile()) {
        return;
    }
    if (PLMPane *pane = override ? m_window.activePane() : m_window.targetPane()) {
        // Asked before the dialog opens, so that the user does not fill in options for a folder
        // the pane refuses.
        if (const std::optional<PLMErrorValue> refusal = PLMPaneTargetRefusal(*pane, folder, QLatin1String(kAction))) {
            m_window.showError(*refusal);
            return;
        }
    }
    const PLMConversionMediaKind kind = PLMConversionMediaKindForURLs(sources);
    // Any other kind of selection ends here without a message.
    if (kind != PLMConversionMediaKind::Images && kind != PLMConversionMediaKind::Videos) {
        return;
    }
    // Asked of the selection itself. After staging, the list holds temporary files in place of
    // virtual ones and could no longer tell whether the originals are local.
    const bool allLocal = PLMSelectedURLsAreAllLocalFiles(sources);
    const QList<PLMConversionFormat> formats = PLMConversionFormatsForMediaKind(kind);

    QMessageBox *alert = PLMAlert(QStringLiteral("Convert selection"),
                                  QStringLiteral("Output folder: %1").arg(PLMCleanLocalPath(folder)));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Convert"), QStringLiteral("Cancel")});
    auto *accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("convertAccessory"));
    // The size stays fixed while rows are shown and hidden; the stretch at the end takes up the
    // space they leave.
    accessory->setFixedSize(420, 220);
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *formatMenu = new QComboBox;
    formatMenu->setObjectName(QStringLiteral("conversionFormat"));
    for (const PLMConversionFormat &format : formats) {
        // The identifier travels as item data, so the order of the menu has no meaning.
        formatMenu->addItem(format.title, format.identifier);
    }
    auto *qualityLabel = new QLabel(QStringLiteral("Quality / compression"));
    auto *quality = new QSlider(Qt::Horizontal);
    quality->setObjectName(QStringLiteral("conversionQuality"));
    // Hundredths of 0.1 to 1.0; ten ticks, any value between them.
    quality->setRange(10, 100);
    quality->setValue(85);
    quality->setTickInterval(10);
    quality->setTickPosition(QSlider::TicksBelow);
    auto *codecLabel = new QLabel(QStringLiteral("Video codec"));
    auto *codec = new QComboBox;
    codec->setObjectName(QStringLiteral("videoCodec"));
    // The order matters here: the index of the chosen entry is passed on as videoCodecIndex, with
    // 0 for the default.
    codec->addItems({QStringLiteral("Auto / sensible default"), QStringLiteral("H.264 (libx264)"),
                     QStringLiteral("H.265 (libx265)"), QStringLiteral("VP9 (libvpx-vp9)"),
                     QStringLiteral("AV1 (libaom-av1)")});
    auto *crfLabel = new QLabel(QStringLiteral("Video CRF"));
    auto *crf = new QSlider(Qt::Horizontal);
    crf->setObjectName(QStringLiteral("videoCRF"));
    // A lower CRF means better quality and larger files.
    crf->setRange(0, 51);
    crf->setValue(23);
    crf->setTickInterval(3);
    crf->setTickPosition(QSlider::TicksBelow);
    auto *presetLabel = new QLabel(QStringLiteral("Encoding preset"));
    auto *preset = new QComboBox;
    preset->setObjectName(QStringLiteral("encodingPreset"));
    preset->addItems(
        {QStringLiteral("medium"), QStringLiteral("fast"), QStringLiteral("slow"), QStringLiteral("veryfast")});
    auto *deleteSources = new QCheckBox(QStringLiteral("Delete source files after successful conversion"));
    deleteSources->setObjectName(QStringLiteral("deleteSources"));
    // Deleting is offered only if every source is a local file.
    deleteSources->setEnabled(allLocal);
    for (QWidget *control : std::initializer_list<QWidget *>{formatMenu, qualityLabel, quality, codecLabel, codec,
                                                             crfLabel, crf, presetLabel, preset, deleteSources}) {
        stack->addWidget(control);
    }
    stack->addStretch(1);
    PLMSetAlertAccessoryView(alert, accessory);

    const QList<QWidget *> imageRows{qualityLabel, quality};
    const QList<QWidget *> encoderRows{codecLabel, codec, crfLabel, crf, presetLabel, preset};
    const auto applyVisibility = [kind, formatMenu, imageRows, encoderRows](QObject *) {
        for (QWidget *row : imageRows) {
            row->setVisible(kind == PLMConversionMediaKind::Images);
        }
        // Read again at each format change: identifier 199 hides the encoder rows, 200 shows them.
        // The image rows depend only on the kind and do not change while the dialog is open.
        const bool encoder = formatMenu->currentData().toInt() >= 200;
        for (QWidget *row : encoderRows) {
            row->setVisible(encoder);
        }
    };
    // Kept in a member because the connection must outlive this function; the next dialog replaces
    // it.
    m_conversionFormatActionTarget = std::make_unique<PLMBlockActionTarget>(applyVisibility);
    m_conversionFormatActionTarget->connectControl(formatMenu, &QComboBox::currentIndexChanged);
    // The menu was filled before the connection was made, so the first state has to be applied by
    // hand.
    applyVisibility(nullptr);

    // The answer handler holds plain pointers to the controls. They are children of the accessory,
    // so its QPointer tells whether they still exist.
    const QPointer<QWidget> weakAccessory(accessory);
    PLMBeginAlertSheet(alert, m_window.commandWindow(),
                       m_lifetime.guard([this, weakAccessory, sources, folder, allLocal, formatMenu, quality, codec,
                                         crf, preset, deleteSources](PLMAlertAnswer answer) {
                           // Comes before the answer is examined, so it applies to Cancel as well.
                           m_window.commandWindow()->suppressOpenCommandsBriefly();
                           if (answer != PLMAlertAnswer::FirstButton || !weakAccessory) {
                               return;
                           }
                           const int formatID = formatMenu->currentData().toInt();
                           // Back from hundredths: 85 becomes 0.85.
                           const double chosenQuality = quality->value() / 100.0;
                           PLMConversionOptions options;
                           options.videoCodecIndex = codec->currentIndex();
                           options.crf = crf->value();
                           options.preset
                               = preset->currentText().isEmpty() ? QStringLiteral("medium") : preset->currentText();
                           const bool trashSources = allLocal && deleteSources->isChecked();
                           // Staging reports back later, when the dialog may be gone; therefore
                           // all choices were read into values that the callback copies.
                           m_window.staging()->chain().resolveVirtualURLsToTemporaryFiles(
                               sources, QStringLiteral("convert"),
                               m_lifetime.guard([this, folder, formatID, chosenQuality, options,
                                                 trashSources](QList<QUrl> staged, PLMOptionalError error) {
                                   if (error) {
                                       // Staging can fail part of the way through; the files it
                                       // did produce are removed here, since no run will take them
                                       // over.
                                       PLMCleanupManagedTemporaryURLs(staged);
                                       m_window.showError(*error);
                                       return;
                                   }
                                   startConversion(staged, folder, formatID, chosenQuality, options, trashSources);
                               }));
                       }));
}

// Takes over the staged files: finishRun() removes them once the run is over. The progress window
// and the status task are set up before the first worker starts, so that every report finds them.
void PLMMainWindowConversion::startConversion(const QList<QUrl> &sources, const QUrl &folder, int formatID,
                                              double quality, const PLMConversionOptions &options, bool deleteSources)
{
    if (sources.isEmpty()) {
        return;
    }
    auto run = std::make_shared<Run>();
    run->sources = sources;
    run->folder = folder;
    run->formatID = formatID;
    run->quality = quality;
    run->options = options;
    run->deleteSources = deleteSources;
    // The number of files converted side by side depends on the output format.
    run->limit = PLMConversionsAtOnce(formatID);
    run->resultPane = m_window.targets()->paneDisplayingDirectoryURL(folder, m_window.targetPane());
    run->window
        = PLMConversionProgressWindow::showConversionProgressForCount(quint64(sources.size()), m_window.window());
    m_progressWindow = run->window;
    run->identifier = PLMStatusTaskIdentifier(QStringLiteral("Convert"));
    PLMStatusTaskCenter *tasks = m_window.statusTaskCenter();
    PLMBackgroundTask &task = tasks->taskWithIdentifier(run->identifier, QStringLiteral("Convert"), kTitle);
    // Captures the token alone, not the run, so the status task does not keep the run alive.
    task.cancelConnectionTransfer = [token = run->cancellation] { token->cancel(); };
    tasks->updateTask(run->identifier, 0, kTitle);
    // Drops the tokens of finished runs, which would otherwise pile up for as long as the window
    // lives.
    m_runCancellations.removeIf([](const std::weak_ptr<PLMCancellationToken> &weak) { return weak.expired(); });
    m_runCancellations.append(run->cancellation);
    // With a limit of 2 and five sources, files 0 and 1 start here and `next` stays at 2;
    // itemEnded() starts the others one by one.
    while (run->running < run->limit && run->next < run->sources.size()) {
        startNext(run);
    }
}

void PLMMainWindowConversion::startNext(const std::shared_ptr<Run> &run)
{
    const qsizetype index = run->next++;
    run->running += 1;
    // The entry marks the file as running; itemProgress() drops reports for an index without one.
    run->fractions.insert(index, 0);
    PLMConversionRequest request{run->sources.at(index), run->folder, run->formatID, run->quality, run->options};
    auto progress
        = m_lifetime.guard([this, run, index](const PLMConversionReport &report) { itemProgress(run, index, report); });
    auto ended = m_lifetime.guard([this, run, index](const PLMConversionOutcome &outcome) {
        itemEnded(run, index, outcome.success, outcome.created, outcome.error);
    });
    PLMConversionHooks hooks;
    // The hooks carry plain pointers. The worker's lambda below also captures both shared
    // pointers, which keeps the objects alive until the conversion returns, even if this object is
    // destroyed meanwhile.
    hooks.destinations = m_destinations.get();
    hooks.cancellation = run->cancellation.get();
    hooks.ffmpegPath = m_ffmpegLocator;
    // Called from the worker, so the report is posted on instead of touching the run or the
    // widgets there.
    hooks.progress = [progress](const PLMConversionReport &report) {
        PLMDispatch::async([progress, report]() mutable { progress(report); });
    };
    // A worker of its own: the conversion blocks on its engine.
    PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.convert"));
    queue->async([request, hooks, ended = std::move(ended), destinations = m_destinations, token = run->cancellation,
                  trash = run->deleteSources]() mutable {
        const PLMConversionOutcome outcome = PLMConvertURL(request, hooks);
        // The source goes to the Trash only after its own conversion succeeded, and not if the run
        // was cancelled in the meantime.
        if (outcome.success && trash && !token->isCancelled()) {
            // Covers only the move to the Trash, so the conversions themselves still run side by
            // side.
            const std::lock_guard guard(trashLock());
            // A source that stays where it is changes nothing else.
            (void)PLMTrashItemAtURL(request.source);
        }
        // Posted after the Trash step, so that the reload in finishRun() comes when the sources
        // have already been moved.
        PLMDispatch::async([ended = std::move(ended), outcome]() mutable { ended(outcome); });
    });
}

void PLMMainWindowConversion::itemProgress(const std::shared_ptr<Run> &run, qsizetype index,
                                           const PLMConversionReport &report)
{
    // Posted reports can arrive after the file has ended or the run was cancelled; writing one
    // would put the index back into `fractions` and count the file twice.
    if (!run->fractions.contains(index) || run->cancellation->isCancelled()) {
        return;
    }
    // Stops at 0.99: a file counts as whole only when itemEnded() adds it to `completed`.
    run->fractions[index] = std::clamp(report.fraction, 0.0, 0.99);
    if (run->window) {
        run->window->appendConversionLogLine(report.message);
    }
    updateBar(*run);
}

void PLMMainWindowConversion::updateBar(const Run &run)
{
    double running = 0;
    for (const double fraction : run.fractions) {
        running += fraction;
    }
    // With 1 of 4 files completed and two running at 0.5 and 0.25, this is 1.75: the window gets 1
    // whole file, the status task 1.75 / 4 = 0.4375. The division holds because startConversion()
    // turns away an empty list.
    const double done = double(run.completed) + running;
    if (run.window) {
        run.window->setProgressValue(quint64(done));
    }
    m_window.statusTaskCenter()->updateTask(run.identifier, done / double(run.sources.size()), kTitle);
}

void PLMMainWindowConversion::itemEnded(const std::shared_ptr<Run> &run, qsizetype index, bool success,
                                        const QUrl &created, const PLMOptionalError &error)
{
    // The slot and the fraction are released first, so that updateBar() does not count the file
    // twice and startNext() finds room.
    run->running -= 1;
    run->fractions.remove(index);
    const bool cancelled = run->cancellation->isCancelled();
    // A file that succeeded in spite of a cancel still counts and is flashed later. One that the
    // cancel cut short is not reported as failed.
    if (!cancelled || success) {
        run->completed += 1;
        if (success) {
            if (!created.isEmpty()) {
                run->created.append(created);
            }
        } else {
            run->failed += 1;
        }
        if (run->window && error && !PLMErrorIsCancellation(*error)) {
            // Files run side by side: the line names its file.
            run->window->appendConversionLogLine(
                QStringLiteral("%1: %2").arg(fileNameOf(run->sources.at(index)), error->localizedDescription()));
        }
        if (run->window) {
            run->window->setCounterText(
                QStringLiteral("%1 of %2 converted%3")
                    .arg(run->completed)
                    .arg(run->sources.size())
                    .arg(run->failed > 0 ? QStringLiteral(", %1 failed").arg(run->failed) : QString()));
        }
        updateBar(*run);
    }
    if (!cancelled && run->next < run->sources.size()) {
        startNext(run);
    }
    // After a cancel, nothing new starts, but files still running must come back first: with two
    // running, only the second to end gets here with 0. That is also why finishRun() is called
    // once per run.
    if (run->running == 0 && (cancelled || run->next >= run->sources.size())) {
        finishRun(run);
    }
}

void PLMMainWindowConversion::finishRun(const std::shared_ptr<Run> &run)
{
    const bool cancelled = run->cancellation->isCancelled();
    if (run->window) {
        if (cancelled) {
            run->window->setCounterText(QStringLiteral("Conversion cancelled."));
            run->window->appendConversionLogLine(QStringLiteral("Cancelled."));
        } else {
            // Replaces the last rounded-down value with the exact number of ended files.
            run->window->setProgressValue(run->completed);
            run->window->setCounterText(run->failed == 0
                                            ? QStringLiteral("Conversion complete.")
                                            : QStringLiteral("Conversion complete. %1 failed.").arg(run->failed));
        }
    }
    // Only a run that was not cancelled marks its task as finished here.
    if (!cancelled) {
        m_window.statusTaskCenter()->finishTask(run->identifier,
                                                run->failed == 0 ? QStringLiteral("Conversion complete")
                                                                 : QStringLiteral("Conversion finished with errors"));
    }
    if (run->resultPane) {
        // Reloaded before the flash, because the new files are not in the old listing. After a
        // cancel, this still covers the files finished before it.
        run->resultPane->reload();
        PLMFlashCreatedURLsInPanes(run->created, {run->resultPane.data()});
    }
    // The active pane may be showing the sources, some of them now in the Trash. It is skipped if
    // it is the result pane, which was just reloaded.
    if (PLMPane *active = m_window.activePane(); active != nullptr && active != run->resultPane) {
        active->reload();
    }
    // Staged sources may go only now: no file is running any more, so no worker still reads them.
    PLMCleanupManagedTemporaryURLs(run->sources);
}

void PLMMainWindowConversion::registerCommands(PLMCommandRegistrar &registrar)
{
    // The lambda captures nothing; of() finds the window's converter and creates it the first time
    // the command is used.
    registrar.add(PLMCommand::ShowConvertDialog, PLMCommandTarget::Window,
                  [](PLMMainWindowController &c, const PLMCommandInvocation &) { of(c).showConvertDialog(); });
}
