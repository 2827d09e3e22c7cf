// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/archives/PLMMainWindowExtraction.h"

#include "connections/PLMLocationCapabilities.h"
#include "core/PLMErrors.h"
#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMListingErrors.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveLocations.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/commands/PLMCommandRegistry.h"
#include "window/conversion/PLMConversionProgressWindow.h"
#include "window/history/PLMFileOperationHelpers.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/transfers/PLMMainWindowCopyMove.h"
#include "window/transfers/PLMPaneTransferTarget.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Unpacks the archives selected in the active pane into the target pane's folder, one after
// another. A sheet asks for confirmation, archives that are not local files are first staged as
// temporary copies, and then a shared Job carries the state from step to step. extractNext() runs
// one archive on the job's serial queue, archiveEnded() records the outcome and calls
// extractNext() again, and finishJob() cleans up and reports. The steps rely on Job::next staying
// on the current archive until its outcome is settled, including a retry with a password.
const QString kTitle = QStringLiteral("Extracting archives");

QString fileNameOf(const QUrl &url)
{
    return QString::fromUtf8(PLMLocalFileNameBytes(url));
}

QString pathOf(const QUrl &url)
{
    return QString::fromUtf8(PLMCleanLocalPathBytes(url));
}

} // namespace

// State of one extraction run, kept alive by the shared pointers in the pending callbacks. The
// pane and the progress window are weak pointers, because either may go away while the job
// continues.
struct PLMMainWindowExtraction::Job {
    QList<QUrl> archives;
    QUrl destination;
    bool folderPerArchive = true;
    QPointer<PLMPane> targetPane;
    QPointer<PLMConversionProgressWindow> window;
    QString identifier;
    // Shared with the task's cancel handler and with the work on the queue, so a cancel reaches an
    // archive that is being unpacked.
    std::shared_ptr<PLMCancellationToken> cancellation = std::make_shared<PLMCancellationToken>();
    PLMDispatchQueueRef queue;
    // Index of the archive in progress. It moves on in archiveEnded() only, once no password
    // question is left open for that archive.
    qsizetype next = 0;
    bool passwordAsked = false; // for the archive at `next`
    // Counts failed archives too, so progress reaches the total even when some of them fail.
    quint64 finished = 0;
    quint64 failed = 0;
    QList<QUrl> created;
    QList<QUrl> stagedCopies; // removed when the job ends
};

PLMMainWindowExtraction::PLMMainWindowExtraction(PLMMainWindowController &window) : QObject(&window), m_window(window)
{
}

// Returns the instance that the window owns as a direct child, creating it on first use. It is
// deleted with the window.
PLMMainWindowExtraction &PLMMainWindowExtraction::of(PLMMainWindowController &window)
{
    if (auto *existing = window.findChild<PLMMainWindowExtraction *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowExtraction(window);
}

bool PLMMainWindowExtraction::isArchiveURL(const QUrl &url)
{
    return url.isLocalFile() && PLMArchiveLocations::isSupportedArchiveFileURL(url);
}

// Checks the panes and the selection, asks the user, and starts the job from the sheet's callback,
// so it returns before anything is extracted. Selected items that are not archives are left out
// without a message.
void PLMMainWindowExtraction::extractSelection()
{
    PLMPane *active = m_window.activePane();
    PLMPane *target = m_window.targetPane();
    if (active == nullptr || target == nullptr) {
        return;
    }
    if (active->isApplicationsResource()) {
        m_window.copyMove()->rejectApplicationCatalogTransferForAction(QStringLiteral("Extraction"));
        return;
    }
    const QList<QUrl> candidates = active->selectedURLs();
    if (candidates.isEmpty()) {
        return;
    }
    const QUrl destination = target->currentURL();
    // Extraction writes to a local folder only; any other target ends the command here.
    if (!destination.isLocalFile()) {
        return;
    }
    if (const std::optional<PLMErrorValue> refusal
        = PLMPaneTargetRefusal(*target, destination, QStringLiteral("Extraction"))) {
        m_window.showError(*refusal);
        return;
    }
    // Archives on connections, devices or inside other archives are staged
    // as local copies once the sheet is answered.
    QList<QUrl> archives;
    // One archive that needs staging sends the whole list through the staging chain. With two
    // local archives and one on a connection, the sheet counts 3 and all three are resolved
    // together.
    bool needsStaging = false;
    for (const QUrl &url : candidates) {
        if (isArchiveURL(url)) {
            archives.append(url);
        } else if (isStageableArchiveURL(url)) {
            archives.append(url);
            needsStaging = true;
        }
    }
    if (archives.isEmpty()) {
        return;
    }

    QMessageBox *alert
        = PLMAlert(QStringLiteral("Extract archives"),
                   QStringLiteral("Extract %1 archive(s) to target pane:").arg(archives.size()), m_window.window());
    auto *accessory = new QWidget;
    accessory->setFixedSize(520, 72);
    auto *stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto *folderLabel = new QLabel(QStringLiteral("Output folder: %1").arg(pathOf(destination)));
    folderLabel->setWordWrap(true);
    folderLabel->setForegroundRole(QPalette::PlaceholderText);
    auto *perArchive = new QCheckBox(QStringLiteral("Create a separate folder for each archive"));
    perArchive->setChecked(true);
    stack->addWidget(folderLabel);
    stack->addWidget(perArchive);
    PLMSetAlertAccessoryView(alert, accessory);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Extract"), QStringLiteral("Cancel")});
    // The sheet's callback runs later, when the checkbox and the pane may already be gone, so both
    // are held weakly.
    const QPointer<QCheckBox> box(perArchive);
    const QPointer<PLMPane> targetPane(target);
    PLMBeginAlertSheet(
        alert, m_window.window(),
        m_lifetime.guard([this, archives, box, targetPane, destination, needsStaging](PLMAlertAnswer answer) {
            // Stands before the check of the answer, so it also runs when the user cancels.
            m_window.commandWindow()->suppressOpenCommandsBriefly();
            if (answer != PLMAlertAnswer::FirstButton) {
                return;
            }
            // The target pane's folder as the sheet closes.
            const QUrl folder = targetPane ? targetPane->currentURL() : destination;
            // The pane may have moved to a location that is not local while the sheet was open, so
            // the earlier check is repeated.
            if (!folder.isLocalFile()) {
                return;
            }
            // If the checkbox no longer exists, its initial state applies: a separate folder for
            // each archive.
            const bool perArchive = box == nullptr || box->isChecked();
            if (!needsStaging) {
                startExtraction(archives, folder, perArchive);
                return;
            }
            m_window.staging()->chain().resolveVirtualURLsToTemporaryFiles(
                archives, QStringLiteral("extract"),
                m_lifetime.guard([this, folder, perArchive](QList<QUrl> urls, PLMOptionalError error) {
                    // An error in staging is shown and ends the command; no archive is extracted
                    // then.
                    if (error) {
                        m_window.showError(*error);
                        return;
                    }
                    if (!urls.isEmpty()) {
                        // The resolved list is passed twice, as the archives to unpack and as the
                        // list that finishJob() hands to the cleanup.
                        startExtraction(urls, folder, perArchive, urls);
                    }
                }));
        }));
}

bool PLMMainWindowExtraction::isStageableArchiveURL(const QUrl &url)
{
    // A path that ends in a slash names a folder, and local files are the business of
    // isArchiveURL().
    if (url.isLocalFile() || url.path().endsWith(QLatin1Char('/'))) {
        return false;
    }
    return PLMCapabilitiesForURL(url).needsStaging
        && PLMArchiveLocations::formatForArchiveFileURL(url) != PLMArchiveFormat::Unsupported;
}

// Builds the Job, opens its progress window, registers the status task and starts the first
// archive. It returns while the job is still running; from here on the callbacks hold the Job.
void PLMMainWindowExtraction::startExtraction(const QList<QUrl> &archives, const QUrl &destinationFolder,
                                              bool folderPerArchive, const QList<QUrl> &stagedCopies)
{
    // With nothing to extract no job is created, so finishJob() will not run and the copies have
    // to be cleaned up here.
    if (archives.isEmpty()) {
        PLMCleanupManagedTemporaryURLs(stagedCopies);
        return;
    }
    auto job = std::make_shared<Job>();
    job->stagedCopies = stagedCopies;
    job->archives = archives;
    job->destination = destinationFolder;
    job->folderPerArchive = folderPerArchive;
    job->targetPane = m_window.targetPane();
    job->window
        = PLMConversionProgressWindow::showConversionProgressForCount(quint64(archives.size()), m_window.window());
    job->window->setWindowTitle(QStringLiteral("Extracting"));
    job->window->setCounterText(QStringLiteral("0 of %1 extracted").arg(archives.size()));
    m_progressWindow = job->window;
    // Archives may sit on a mount that stops answering: the job's own queue.
    job->queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.extract"));
    job->identifier = PLMStatusTaskIdentifier(QStringLiteral("Extract"));
    PLMStatusTaskCenter *tasks = m_window.statusTaskCenter();
    PLMBackgroundTask &task = tasks->taskWithIdentifier(job->identifier, QStringLiteral("Extract"), kTitle);
    // Captures the token alone and not the Job, so the task entry does not keep the whole job
    // alive.
    task.cancelConnectionTransfer = [token = job->cancellation] { token->cancel(); };
    tasks->updateTask(job->identifier, 0, kTitle);
    extractNext(job);
}

// Starts the archive at `next`, or ends the job when none is left or it was cancelled.
// archiveEnded() calls it for the next archive, and also for the same one after a password was
// given; `next` is unchanged then.
void PLMMainWindowExtraction::extractNext(const std::shared_ptr<Job> &job)
{
    if (job->next >= job->archives.size() || job->cancellation->isCancelled()) {
        finishJob(job);
        return;
    }
    const QUrl archive = job->archives.at(job->next);
    if (job->window) {
        const QUrl destination = job->destination;
        // The log shows the folder that belongs to this archive, or the common output folder when
        // no separate folders were asked for.
        const QString shownDestination = job->folderPerArchive
            ? pathOf(PLMChildFileURL(destination, PLMExtractionFolderName(PLMLocalFileNameBytes(archive))))
            : pathOf(destination);
        job->window->appendConversionLogLine(
            QStringLiteral("extract %1 -> %2").arg(fileNameOf(archive), shownDestination));
    }
    auto ended
        = m_lifetime.guard([this, job](const PLMArchiveExtractionOutcome &outcome) { archiveEnded(job, outcome); });
    // The work captures copies of what it needs and nothing of this object or its window, so it
    // can run on the queue while they change or go away.
    job->queue->async([archive, destination = job->destination, perArchive = job->folderPerArchive,
                       token = job->cancellation, ended = std::move(ended)]() mutable {
        PLMArchiveExtractionOutcome outcome
            = PLMExtractArchiveIntoFolder(archive, destination, perArchive, token.get());
        // The outcome is posted back instead of being handled on the queue, because archiveEnded()
        // works with widgets and the job's counters.
        PLMDispatch::async([ended = std::move(ended), outcome = std::move(outcome)]() mutable { ended(outcome); });
    });
}

// Settles the outcome of the archive at `next`: ask for a password, end a cancelled job, or count
// the result and go on. It may run twice with the same outcome, the second time after the user has
// declined to give a password.
void PLMMainWindowExtraction::archiveEnded(const std::shared_ptr<Job> &job, const PLMArchiveExtractionOutcome &outcome)
{
    const QUrl archive = job->archives.at(job->next);
    // Either sign is enough: the token may be set although the archive ended normally, or the
    // extraction may report the cancellation as its error.
    const bool cancelled
        = job->cancellation->isCancelled() || (outcome.error && PLMErrorIsCancellation(*outcome.error));
    if (outcome.error && !cancelled && !job->passwordAsked && PLMListErrorAsksForArchivePassword(*outcome.error)) {
        // Asked once for this archive; the answer is tried once.
        job->passwordAsked = true;
        m_window.staging()->promptForArchivePassword(archive, m_lifetime.guard([this, job, outcome](bool given) {
            if (given) {
                extractNext(job);
            } else {
                // passwordAsked is still set, so this second pass skips the question and records
                // the original error as a failure.
                archiveEnded(job, outcome);
            }
        }));
        return;
    }
    // The archive is settled from here on. The password flag belongs to it alone and is reset, so
    // that the next archive may ask once as well.
    job->next += 1;
    job->passwordAsked = false;
    if (cancelled) {
        finishJob(job);
        return;
    }
    job->finished += 1;
    if (outcome.error) {
        job->failed += 1;
    } else {
        // A failed archive adds nothing here, so finishJob() announces only what successful
        // extractions created.
        job->created.append(outcome.created);
    }
    const quint64 total = quint64(job->archives.size());
    if (job->window) {
        for (const QString &note : outcome.notes) {
            job->window->appendConversionLogLine(note);
        }
        if (outcome.error) {
            job->window->appendConversionLogLine(
                QStringLiteral("%1: %2").arg(fileNameOf(archive), outcome.error->localizedDescription()));
        }
        job->window->setProgressValue(job->finished);
        // With 3 archives of which the second failed, the text after it reads "2 of 3 extracted, 1
        // failed".
        job->window->setCounterText(
            QStringLiteral("%1 of %2 extracted%3")
                .arg(job->finished)
                .arg(total)
                .arg(job->failed > 0 ? QStringLiteral(", %1 failed").arg(job->failed) : QString()));
    }
    // The fraction counts failures as done: 2 of 3 gives about 0.67. The total is not zero, since
    // startExtraction() turns away an empty list.
    m_window.statusTaskCenter()->updateTask(job->identifier, double(job->finished) / double(total), kTitle);
    extractNext(job);
}

// Reached when the list is used up and when the job is cancelled, so the staged copies are cleaned
// up on both paths.
void PLMMainWindowExtraction::finishJob(const std::shared_ptr<Job> &job)
{
    // The exchange empties the job's list while handing it over, so the same copies cannot be
    // passed to the cleanup twice.
    PLMCleanupManagedTemporaryURLs(std::exchange(job->stagedCopies, {}));
    const bool cancelled = job->cancellation->isCancelled();
    if (job->window) {
        if (cancelled) {
            job->window->setCounterText(QStringLiteral("Extraction cancelled."));
            job->window->appendConversionLogLine(QStringLiteral("Cancelled."));
        } else {
            job->window->setCounterText(job->failed == 0
                                            ? QStringLiteral("Extraction complete.")
                                            : QStringLiteral("Extraction complete. %1 failed.").arg(job->failed));
        }
    }
    if (!cancelled) {
        m_window.statusTaskCenter()->finishTask(job->identifier,
                                                job->failed == 0 ? QStringLiteral("Extraction complete")
                                                                 : QStringLiteral("Extraction finished with errors"));
    }
    // Done after a cancel as well, because archives finished before it have already left items in
    // the folder.
    PLMAnnounceChangedFolders(PLMFoldersOfURLs(job->created), {job->targetPane.data()});
    if (job->targetPane) {
        PLMFlashCreatedURLsInPanes(job->created, {job->targetPane.data()});
    }
}

void PLMMainWindowExtraction::registerCommands(PLMCommandRegistrar &registrar)
{
    // The handler captures nothing and finds the extraction object through of(), which creates it
    // on the window's first use of the command.
    registrar.add(PLMCommand::ExtractSelection, PLMCommandTarget::ActivePane,
                  [](PLMMainWindowController &c, const PLMCommandInvocation &) { of(c).extractSelection(); });
}
