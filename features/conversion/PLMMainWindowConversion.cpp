// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/conversion/PLMMainWindowConversion.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMPaneTransferTarget.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/media/PLMConversionJob.h"
#include "jobs/media/PLMMediaConverter.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMAlert.h"
#include "ui/PLMBlockActionTarget.h"
#include "ui/PLMConversionProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace {

// Asks how the selected images or videos are to be converted, then runs the conversion as a job.
// The sheet's answer is copied into plain values, the sources are resolved to files on disk, and
// startConversion() hands them to a PLMConversionJob whose signals feed a progress window. Sheet,
// staging and job all finish later through callbacks, so those are tied to this object's lifetime
// and check the widgets and panes they use. Temporary copies are cleaned up when staging fails or
// when the job finishes.
constexpr char kAction[] = "Conversion";

} // namespace

PLMMainWindowConversion::PLMMainWindowConversion(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

PLMMainWindowConversion::~PLMMainWindowConversion() = default;

PLMMainWindowConversion &PLMMainWindowConversion::of(PLMWindowHost &window)
{
    // This lookup works because the constructor makes the object a child of the host object; that
    // parent also deletes it. No separate pointer is kept, and a second call finds the first
    // call's object.
    if (auto *existing
        = window.hostObject()->findChild<PLMMainWindowConversion *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowConversion(window);
}

void PLMMainWindowConversion::showConvertDialog()
{
    const std::optional<PLMFolderActionItems> items = PLMFolderActionItemsForCommand(m_window, QLatin1String(kAction));
    if (!items) {
        return;
    }
    const QList<QUrl> sources = items->sources;
    const QUrl folder = items->folder;
    const PLMConversionMediaKind kind = PLMConversionMediaKindForURLs(sources);
    // A selection of some other kind ends here without a message, since the formats and the rows
    // below exist for images and videos only.
    if (kind != PLMConversionMediaKind::Images && kind != PLMConversionMediaKind::Videos) {
        return;
    }
    // Decides whether deleting the sources may be offered. Sources that are not local are
    // converted from staged files, so trashing the job's inputs would not remove the items the
    // user selected.
    const bool allLocal = PLMSelectedURLsAreAllLocalFiles(sources);
    const QList<PLMConversionFormat> formats = PLMConversionFormatsForMediaKind(kind);

    QMessageBox *alert = PLMAlert(QStringLiteral("Convert selection"),
                                  QStringLiteral("Output folder: %1").arg(PLMCleanLocalPath(folder)));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Convert"), QStringLiteral("Cancel")});
    auto *accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("convertAccessory"));
    accessory->setFixedSize(420, 220);
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *formatMenu = new QComboBox;
    formatMenu->setObjectName(QStringLiteral("conversionFormat"));
    for (const PLMConversionFormat &format : formats) {
        // The identifier travels as item data, so the title can change freely without affecting
        // which format is chosen.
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
    // The position in this list, not its text, is handed on as videoCodecIndex: choosing H.265
    // gives 2. Reordering or inserting entries changes what the job is told.
    codec->addItems({QStringLiteral("Auto / sensible default"), QStringLiteral("H.264 (libx264)"),
                     QStringLiteral("H.265 (libx265)"), QStringLiteral("VP9 (libvpx-vp9)"),
                     QStringLiteral("AV1 (libaom-av1)")});
    auto *crfLabel = new QLabel(QStringLiteral("Video CRF"));
    auto *crf = new QSlider(Qt::Horizontal);
    crf->setObjectName(QStringLiteral("videoCRF"));
    crf->setRange(0, 51);
    crf->setValue(23);
    crf->setTickInterval(3);
    crf->setTickPosition(QSlider::TicksBelow);
    auto *presetLabel = new QLabel(QStringLiteral("Encoding preset"));
    auto *preset = new QComboBox;
    preset->setObjectName(QStringLiteral("encodingPreset"));
    // Here the text itself is passed on, so the order matters only for the default: the first
    // entry, "medium", is preselected.
    preset->addItems(
        {QStringLiteral("medium"), QStringLiteral("fast"), QStringLiteral("slow"), QStringLiteral("veryfast")});
    auto *deleteSources = new QCheckBox(QStringLiteral("Delete source files after successful conversion"));
    deleteSources->setObjectName(QStringLiteral("deleteSources"));
    deleteSources->setEnabled(allLocal);
    for (QWidget *control : std::initializer_list<QWidget *>{formatMenu, qualityLabel, quality, codecLabel, codec,
                                                             crfLabel, crf, presetLabel, preset, deleteSources}) {
        stack->addWidget(control);
    }
    stack->addStretch(1);
    PLMSetAlertAccessoryView(alert, accessory);

    const QList<QWidget *> imageRows{qualityLabel, quality};
    const QList<QWidget *> encoderRows{codecLabel, codec, crfLabel, crf, presetLabel, preset};
    // The image rows depend on the media kind, which is fixed for this sheet; the encoder rows
    // follow the chosen format. A format identifier of 199 hides the encoder rows, 200 shows them.
    const auto applyVisibility = [kind, formatMenu, imageRows, encoderRows](QObject *) {
        for (QWidget *row : imageRows) {
            row->setVisible(kind == PLMConversionMediaKind::Images);
        }
        const bool encoder = formatMenu->currentData().toInt() >= 200;
        for (QWidget *row : encoderRows) {
            row->setVisible(encoder);
        }
    };
    // Kept in a member because the connection must go on working after this function returns. The
    // next dialog replaces it.
    m_conversionFormatActionTarget = std::make_unique<PLMBlockActionTarget>(applyVisibility);
    m_conversionFormatActionTarget->connectControl(formatMenu, &QComboBox::currentIndexChanged);
    // The formats were added before the signal was connected, so the rows for the preselected one
    // must be set by hand once.
    applyVisibility(nullptr);

    // The controls captured below as raw pointers live inside the accessory, so this one guard
    // tells whether they can still be read.
    const QPointer<QWidget> weakAccessory(accessory);
    PLMBeginAlertSheet(alert, m_window.window(),
                       m_lifetime.guard([this, weakAccessory, sources, folder, allLocal, formatMenu, quality, codec,
                                         crf, preset, deleteSources](PLMAlertAnswer answer) {
                           // Runs for Cancel too, which is why it stands before the check of the
                           // answer.
                           m_window.suppressOpenCommandsBriefly();
                           if (answer != PLMAlertAnswer::FirstButton || !weakAccessory) {
                               return;
                           }
                           const int formatID = formatMenu->currentData().toInt();
                           // Turns the slider's hundredths into a fraction: the default 85 becomes
                           // 0.85.
                           const double chosenQuality = quality->value() / 100.0;
                           PLMConversionOptions options;
                           options.videoCodecIndex = codec->currentIndex();
                           options.crf = crf->value();
                           options.preset
                               = preset->currentText().isEmpty() ? QStringLiteral("medium") : preset->currentText();
                           // `allLocal` is tested again so that the deletion does not depend on
                           // the checkbox's enabled state alone.
                           const bool trashSources = allLocal && deleteSources->isChecked();
                           // From here on only copied values are used, because the sheet and its
                           // controls may be gone by the time the files are ready.
                           m_window.service<PLMWindowStagingService>()->chain().resolveVirtualURLsToTemporaryFiles(
                               sources, QStringLiteral("convert"),
                               m_lifetime.guard([this, folder, formatID, chosenQuality, options,
                                                 trashSources](QList<QUrl> staged, PLMOptionalError error) {
                                   // One failure stops the whole run: whatever was already staged
                                   // is cleaned up and no job is started.
                                   if (error) {
                                       PLMCleanupManagedTemporaryURLs(staged);
                                       m_window.showError(*error);
                                       return;
                                   }
                                   startConversion(staged, folder, formatID, chosenQuality, options, trashSources);
                               }));
                       }));
}

void PLMMainWindowConversion::startConversion(const QList<QUrl> &sources, const QUrl &folder, int formatID,
                                              double quality, const PLMConversionOptions &options, bool deleteSources)
{
    // Without sources neither a job nor a progress window is made.
    if (sources.isEmpty()) {
        return;
    }
    // The same m_destinations object goes to each run of this window, so runs that overlap work
    // with one shared record rather than one apiece.
    auto *job = new PLMConversionJob({sources, folder, formatID, quality, options, deleteSources}, m_destinations,
                                     m_ffmpegLocator);
    // The pane is chosen when the run starts, not when it ends. It may be closed in between, hence
    // the QPointer and the test before highlighting.
    const QPointer<PLMPane> resultPane
        = m_window.service<PLMWindowTargetsService>()->paneDisplayingDirectoryURL(folder, m_window.targetPane());
    const QPointer<PLMConversionProgressWindow> window
        = PLMConversionProgressWindow::showConversionProgressForCount(quint64(sources.size()), m_window.window());
    // The member follows the latest run only. The lambdas below capture their own `window`, so an
    // earlier run keeps writing to its own progress window after a new one starts.
    m_progressWindow = window;
    // This and the next two connections are made before the job is started, so that its first
    // lines and counts are not missed.
    connect(job, &PLMConversionJob::logged, this, [window](const QString &line) {
        if (window) {
            window->appendConversionLogLine(line);
        }
    });
    connect(job, &PLMJob::progressed, this, [window, job] {
        if (window) {
            window->setProgressValue(quint64(job->doneAmount()));
        }
    });
    connect(job, &PLMConversionJob::fileEnded, this, [window, job] {
        if (window) {
            // With five sources, three completed and one failed the text reads "3 of 5 converted,
            // 1 failed"; the last part is left out while nothing has failed.
            window->setCounterText(
                QStringLiteral("%1 of %2 converted%3")
                    .arg(job->completedCount())
                    .arg(job->request().sources.size())
                    .arg(job->failedCount() > 0 ? QStringLiteral(", %1 failed").arg(job->failedCount()) : QString()));
        }
    });
    // Collects the folders these two panes show at the start; a pane that moves elsewhere during
    // the run is not added.
    job->addChangedFolders(PLMFoldersShownBy({resultPane.data(), m_window.activePane()}));
    m_window.jobs().start(job, PLMConversionJob::runningTitle());
    // The ending is worded from the cancelled flag and failedCount(), so a run in which single
    // files failed still reads as complete, with the number of failures added.
    connect(job, &PLMJob::finished, this,
            [job, window, resultPane](const PLMOptionalError &, const QString &, bool cancelled) {
                if (window) {
                    if (cancelled) {
                        window->setCounterText(QStringLiteral("Conversion cancelled."));
                        window->appendConversionLogLine(QStringLiteral("Cancelled."));
                    } else {
                        window->setProgressValue(job->completedCount());
                        window->setCounterText(
                            job->failedCount() == 0
                                ? QStringLiteral("Conversion complete.")
                                : QStringLiteral("Conversion complete. %1 failed.").arg(job->failedCount()));
                    }
                }
                // Also reached after a cancel, so files finished before it are highlighted too.
                if (resultPane) {
                    PLMFlashCreatedURLsInPanes(job->created(), {resultPane.data()});
                }
                // Staged inputs have to stay until now because the job reads them. The list can
                // also hold ordinary local files, so this relies on the cleanup leaving alone what
                // is not a managed temporary.
                PLMCleanupManagedTemporaryURLs(job->request().sources);
            });
}

void PLMMainWindowConversion::registerCommands(PLMCommandRegistrar &registrar)
{
    // of() makes the window's object the first time the command is used there.
    registrar.add(
        PLMCommand::ShowConvertDialog, PLMCommandTarget::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).showConvertDialog(); },
        &PLMMenuRules::enabledWithSelectionForTarget);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 160, {PLMCommand::ShowConvertDialog});
}
