// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/archives/PLMMainWindowExtraction.h"

#include "connections/PLMLocationCapabilities.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMPaneTransferTarget.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/archives/PLMArchiveExtraction.h"
#include "jobs/archives/PLMExtractionJob.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveLocations.h"
#include "ui/PLMAlert.h"
#include "ui/PLMConversionProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Extracts the archives selected in the active pane into the target pane's folder.
// extractSelection picks the archives out of the selection and asks in a sheet; the answer leads
// to startExtraction directly, or through the staging chain when at least one archive has to be
// copied to a local file first. startExtraction runs the job, feeds its signals to a progress
// window and removes the staged copies at the end. The sheet, the staging and the job all answer
// later, so their callbacks go through m_lifetime or hold guarded pointers to the pane, the check
// box and the window.
QString pathOf(const QUrl &url)
{
    return QString::fromUtf8(PLMCleanLocalPathBytes(url));
}

} // namespace

// The host object becomes the parent: that is what lets of() find this object again, and Qt
// deletes it along with the host.
PLMMainWindowExtraction::PLMMainWindowExtraction(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

// The lookup goes by type among direct children, with no name. A new object needs no storing here,
// because its constructor makes it a child that the next call finds.
PLMMainWindowExtraction &PLMMainWindowExtraction::of(PLMWindowHost &window)
{
    if (auto *existing
        = window.hostObject()->findChild<PLMMainWindowExtraction *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowExtraction(window);
}

bool PLMMainWindowExtraction::isArchiveURL(const QUrl &url)
{
    return url.isLocalFile() && PLMArchiveLocations::isSupportedArchiveFileURL(url);
}

void PLMMainWindowExtraction::extractSelection()
{
    PLMPane *active = m_window.activePane();
    PLMPane *target = m_window.targetPane();
    if (active == nullptr || target == nullptr) {
        return;
    }
    // Refused before the selection is read, so the message comes even when nothing is selected.
    if (active->isApplicationsResource()) {
        m_window.service<PLMWindowTransfersService>()->rejectApplicationCatalogTransferForAction(
            QStringLiteral("Extraction"));
        return;
    }
    const QList<QUrl> candidates = active->selectedURLs();
    if (candidates.isEmpty()) {
        return;
    }
    const QUrl destination = target->currentURL();
    // A target pane that shows a connection or the inside of an archive ends the command here
    // without a message, since the job writes into a local folder.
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
    // One flag covers the entire list: with two local archives and one on a connection, all three
    // URLs go through the staging chain together.
    bool needsStaging = false;
    for (const QUrl &url : candidates) {
        if (isArchiveURL(url)) {
            archives.append(url);
        } else if (isStageableArchiveURL(url)) {
            archives.append(url);
            needsStaging = true;
        }
    }
    // Selected items that are not archives are passed over silently. Five selected items with two
    // archives among them give a sheet that speaks of 2; none at all gives no sheet.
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
    // The sheet is answered after this method has returned, and by then the check box or the pane
    // may be deleted. Plain pointers would dangle in the callback.
    const QPointer<QCheckBox> box(perArchive);
    const QPointer<PLMPane> targetPane(target);
    PLMBeginAlertSheet(
        alert, m_window.window(),
        m_lifetime.guard([this, archives, box, targetPane, destination, needsStaging](PLMAlertAnswer answer) {
            m_window.suppressOpenCommandsBriefly();
            if (answer != PLMAlertAnswer::FirstButton) {
                return;
            }
            // The target pane's folder as the sheet closes.
            const QUrl folder = targetPane ? targetPane->currentURL() : destination;
            if (!folder.isLocalFile()) {
                return;
            }
            // Without the check box its preset answer holds: a folder for each archive.
            const bool perArchive = box == nullptr || box->isChecked();
            if (!needsStaging) {
                startExtraction(archives, folder, perArchive);
                return;
            }
            // The extraction starts only when staging has answered. An error is shown and nothing
            // is extracted; an empty list without an error ends quietly. The resulting URLs are
            // passed twice, as the archives to read and as the copies to clean up when the job
            // ends.
            m_window.service<PLMWindowStagingService>()->chain().resolveVirtualURLsToTemporaryFiles(
                archives, QStringLiteral("extract"),
                m_lifetime.guard([this, folder, perArchive](QList<QUrl> urls, PLMOptionalError error) {
                    if (error) {
                        m_window.showError(*error);
                        return;
                    }
                    if (!urls.isEmpty()) {
                        startExtraction(urls, folder, perArchive, urls);
                    }
                }));
        }));
}

// Refuses local URLs, while isArchiveURL demands them, so a URL passes at most one of the two
// tests. A path ending in a slash names a folder and is refused even if its name looks like an
// archive's.
bool PLMMainWindowExtraction::isStageableArchiveURL(const QUrl &url)
{
    if (url.isLocalFile() || url.path().endsWith(QLatin1Char('/'))) {
        return false;
    }
    return PLMCapabilitiesForURL(url).needsStaging
        && PLMArchiveLocations::formatForArchiveFileURL(url) != PLMArchiveFormat::Unsupported;
}

void PLMMainWindowExtraction::startExtraction(const QList<QUrl> &archives, const QUrl &destinationFolder,
                                              bool folderPerArchive, const QList<QUrl> &stagedCopies)
{
    // No job will run here, so no finished signal would remove the copies; they are removed at
    // once.
    if (archives.isEmpty()) {
        PLMCleanupManagedTemporaryURLs(stagedCopies);
        return;
    }
    auto *job = new PLMExtractionJob(archives, destinationFolder, folderPerArchive);
    job->setPasswordPrompt(m_lifetime.guard([this](const QUrl &archive, std::function<void(bool given)> answer) {
        m_window.service<PLMWindowStagingService>()->promptForArchivePassword(archive, std::move(answer));
    }));
    const QPointer<PLMPane> targetPane = m_window.targetPane();
    const QPointer<PLMConversionProgressWindow> window
        = PLMConversionProgressWindow::showConversionProgressForCount(quint64(archives.size()), m_window.window());
    window->setWindowTitle(QStringLiteral("Extracting"));
    window->setCounterText(QStringLiteral("0 of %1 extracted").arg(archives.size()));
    // Only the latest window is remembered here. The connections below capture their own pointer,
    // so an earlier job that still runs keeps writing to its own window.
    m_progressWindow = window;
    connect(job, &PLMExtractionJob::logged, this, [window](const QString &line) {
        if (window) {
            window->appendConversionLogLine(line);
        }
    });
    // With 5 archives, a finished count of 3 and a failed count of 1, the counter reads "3 of 5
    // extracted, 1 failed"; without failures the last part is empty.
    connect(job, &PLMExtractionJob::archiveEnded, this, [window, job] {
        if (window) {
            window->setProgressValue(job->finishedCount());
            window->setCounterText(
                QStringLiteral("%1 of %2 extracted%3")
                    .arg(job->finishedCount())
                    .arg(job->archives().size())
                    .arg(job->failedCount() > 0 ? QStringLiteral(", %1 failed").arg(job->failedCount()) : QString()));
        }
    });
    job->addChangedFolders(PLMFoldersShownBy({targetPane.data()}));
    m_window.jobs().start(job, PLMExtractionJob::runningTitle());
    connect(job, &PLMJob::finished, this,
            [job, window, targetPane, stagedCopies](const PLMOptionalError &, const QString &, bool cancelled) {
                // Stands before the checks on window and cancellation, so the copies go after
                // success, failure and cancel alike, even if the progress window was closed.
                PLMCleanupManagedTemporaryURLs(stagedCopies);
                if (window) {
                    if (cancelled) {
                        window->setCounterText(QStringLiteral("Extraction cancelled."));
                        window->appendConversionLogLine(QStringLiteral("Cancelled."));
                    } else {
                        window->setCounterText(
                            job->failedCount() == 0
                                ? QStringLiteral("Extraction complete.")
                                : QStringLiteral("Extraction complete. %1 failed.").arg(job->failedCount()));
                    }
                }
                // Also runs after a cancel, so items that were created before it are still
                // highlighted.
                if (targetPane) {
                    PLMFlashCreatedURLsInPanes(job->created(), {targetPane.data()});
                }
            });
}

// The handler calls of(), so a window gets its extraction object only when the command first runs
// there.
void PLMMainWindowExtraction::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(
        PLMCommand::ExtractSelection, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).extractSelection(); },
        &PLMMenuRules::enabledWithSelectionForTarget);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 150, {PLMCommand::ExtractSelection});
}
