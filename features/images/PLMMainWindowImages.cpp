// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/images/PLMMainWindowImages.h"

#include "core/PLMErrors.h"
#include "features/images/PLMResizeImageSheet.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/images/PLMImageBatchJob.h"
#include "jobs/images/PLMImageWriteBack.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "media/PLMImageFiles.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"
#include "ui/PLMAlert.h"
#include "ui/PLMBlockActionTarget.h"

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>

namespace {

// The reference size when the first item cannot be read.
constexpr QSize kPLMDefaultResizeReference(1920, 1080);

// Builds the detail line of the progress window: the title "Resizing images" with a count of 3
// gives "Resizing images 3 images", and a count of 1 drops the last "s".
QString batchDetail(const QString &title, qsizetype count)
{
    return QStringLiteral("%1 %2 image%3").arg(title).arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

PLMMainWindowImages &PLMMainWindowImages::forWindow(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    // The host object's direct children serve as the registry, so no separate map is kept. The
    // constructor parents the new object to the same host object, which is how the next call finds
    // it and how it gets deleted.
    if (auto *existing = owner->findChild<PLMMainWindowImages *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowImages(window);
}

PLMMainWindowImages::PLMMainWindowImages(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
    // Without the window's transfers there is nowhere to write back to.
    if (auto *transfers = window.service<PLMWindowTransfersService>()) {
        // If the service is missing, m_writeBack stays null and is handed to the batch job that
        // way, unless setWriteBack supplies one.
        m_writeBack = std::make_shared<PLMProviderImageWriteBack>(transfers->deviceProvider(),
                                                                  transfers->remoteTransferService());
    }
}

PLMMainWindowImages::~PLMMainWindowImages() = default;

// The answer is all or nothing: a single folder or other file among the targets gives an empty
// list, which callers treat as nothing to do.
QList<QUrl> PLMMainWindowImages::imageItems() const
{
    const auto *targets = m_window.service<PLMWindowTargetsService>();
    const QList<QUrl> urls = targets ? targets->fileActionURLs() : QList<QUrl>();
    // Folders as the panes list them: the file system is not asked here.
    QSet<QUrl> folders;
    // Folders are gathered from both panes, and either pane may be null. A folder that neither
    // pane lists is not in this set.
    for (PLMPane *pane : {m_window.activePane(), m_window.targetPane()}) {
        if (pane == nullptr) {
            continue;
        }
        for (const PLMItemRef &item : pane->items()) {
            if (item->isDirectory()) {
                folders.insert(item->url);
            }
        }
    }
    return PLMURLsAreImagesOnly(urls, folders) ? urls : QList<QUrl>();
}

void PLMMainWindowImages::transformSelectedImages(PLMImageTransform transform)
{
    const QList<QUrl> items = imageItems();
    if (items.isEmpty()) {
        return;
    }
    // Rotating and mirroring always work in place, so the output folder is left empty and no sheet
    // is shown.
    stageAndStart(items, QStringLiteral("rotate"), QUrl(), Placement::InPlace, PLMTitleForImageTransform(transform),
                  PLMTransformImageOperation(transform));
}

// Common path of the transforms and the resize. The staging chain turns virtual items into local
// temporary files, then its callback starts the batch with the staged files to read and the
// selected items as originals.
void PLMMainWindowImages::stageAndStart(const QList<QUrl> &items, const QString &action, const QUrl &outputFolder,
                                        Placement placement, const QString &title, PLMImageOperation operation)
{
    auto *staging = m_window.service<PLMWindowStagingService>();
    if (staging == nullptr) {
        return;
    }
    // Staging can finish after the window has closed, so the callback must not rely on a bare
    // this.
    const QPointer<PLMMainWindowImages> self(this);
    staging->chain().resolveVirtualURLsToTemporaryFiles(
        items, action,
        [self, items, outputFolder, placement, title, operation](QList<QUrl> staged, PLMOptionalError error) {
            // With the window gone no batch will start, and so no finished handler will remove the
            // staged files; they are removed here instead.
            if (!self) {
                PLMCleanupManagedTemporaryURLs(staged);
                return;
            }
            // An error stops the whole batch, even if some items were staged.
            if (error) {
                self->m_window.showError(*error);
                return;
            }
            // An empty list without an error ends quietly, with neither a job nor a message.
            if (!staged.isEmpty()) {
                self->startImageOperation(staged, items, outputFolder, placement, title, operation);
            }
        });
}

void PLMMainWindowImages::showResizeImageDialog()
{
    const QList<QUrl> items = imageItems();
    if (m_window.activePane() == nullptr || items.isEmpty()) {
        return;
    }
    // This decides whether the sheet offers to resize in place: one archive, connection or device
    // item among many local ones is enough to leave copies as the only choice.
    const bool allLocal = std::all_of(items.begin(), items.end(), [](const QUrl &url) { return url.isLocalFile(); });
    // Only the first item supplies the reference size. If it is not local, reading it would mean
    // fetching it first, so the sheet opens at once with 1920 x 1080.
    if (!items.first().isLocalFile()) {
        openResizeSheet(items, allLocal, kPLMDefaultResizeReference);
        return;
    }
    // The first image's header is read off the GUI thread; a mount that does
    // not answer in time gives the default size.
    const QPointer<PLMMainWindowImages> self(this);
    // The path is taken from the URL here, so the work block needs nothing but these bytes.
    const QByteArray first = PLMCleanLocalPathBytes(items.first());
    PLMRunTimedWork(
        std::chrono::seconds(2),
        [self, items, allLocal, first]() -> PLMBlock {
            // A file whose size cannot be read falls back to the default too, so the sheet opens
            // in every outcome as long as the window is there.
            const QSize reference = PLMOrientedImageSize(first).value_or(kPLMDefaultResizeReference);
            return [self, items, allLocal, reference] {
                if (self) {
                    self->openResizeSheet(items, allLocal, reference);
                }
            };
        },
        [self, items, allLocal] {
            if (self) {
                self->openResizeSheet(items, allLocal, kPLMDefaultResizeReference);
            }
        });
}

void PLMMainWindowImages::openResizeSheet(const QList<QUrl> &items, bool allLocal, QSize reference)
{
    // Tested here and not when the command starts, because another sheet may have opened while the
    // size was being read.
    if (PLMWindowHasOpenSheet(m_window.window())) {
        return;
    }
    // The build stores a new adapter in the member, which destroys that of the previous sheet.
    const PLMResizeImageSheet sheet = PLMResizeImageSheet::build(reference, allLocal, m_conversionFormatActionTarget);
    const QPointer<PLMMainWindowImages> self(this);
    // The sheet object holds plain pointers to controls owned by the alert. This guard shows
    // whether they still exist before request() and output() read them.
    const QPointer<QMessageBox> alert(sheet.alert());
    PLMBeginAlertSheet(sheet.alert(), m_window.window(), [self, alert, sheet, items, allLocal](PLMAlertAnswer answer) {
        if (!self || !alert || answer != PLMAlertAnswer::FirstButton) {
            return;
        }
        // In place needs both the choice in the sheet and an all-local selection, so the rule does
        // not hang on the output box alone.
        self->resizeConfirmed(items, sheet.request(),
                              allLocal && sheet.output() == PLMResizeImageSheet::Output::InPlace);
    });
}

void PLMMainWindowImages::resizeConfirmed(const QList<QUrl> &items, const PLMImageResizeRequest &request, bool inPlace)
{
    // Only the fields of the chosen mode count. In percent mode the percentage must be above 0; in
    // pixel mode one usable side is enough, so 800 by 0 passes.
    const bool positive
        = request.percentMode ? request.percent > 0 : (request.pixelWidth >= 1 || request.pixelHeight >= 1);
    if (!positive) {
        m_window.showError(PLMError(1221, QStringLiteral("Enter a positive resize value.")));
        return;
    }
    QUrl folder;
    if (!inPlace) {
        PLMPane *target = m_window.targetPane();
        // The target pane is looked up on confirmation. A missing pane gives an empty URL, which
        // is not a local file, so it ends in the same error as a pane on a remote folder.
        folder = target ? target->currentURL() : QUrl();
        if (!folder.isLocalFile()) {
            m_window.showError(PLMError(1222, QStringLiteral("Open a local target folder for resized copies.")));
            return;
        }
    }
    stageAndStart(items, QStringLiteral("resize"), folder, inPlace ? Placement::InPlace : Placement::Copies,
                  QStringLiteral("Resizing images"), PLMResizeImageOperation(request));
}

void PLMMainWindowImages::startImageOperation(const QList<QUrl> &staged, const QList<QUrl> &givenOriginals,
                                              const QUrl &outputFolder, Placement placement, const QString &givenTitle,
                                              PLMImageOperation operation)
{
    // A batch needs at least one file and something to do with it; otherwise no job or progress
    // window is made.
    if (!operation || staged.isEmpty()) {
        return;
    }
    const bool inPlace = placement == Placement::InPlace;
    const QString title = givenTitle.isEmpty() ? QStringLiteral("Editing images") : givenTitle;
    auto *job = new PLMImageBatchJob({staged, givenOriginals, outputFolder, inPlace, title, std::move(operation)},
                                     m_writeBack);
    // The handlers below keep a copy of the identifier to address the progress window without
    // asking the job again.
    const QString identifier = job->identifier();
    const qsizetype count = staged.size();
    // Both panes' folders are given to the job before it starts, since the panes may show other
    // folders by the time it ends.
    job->addChangedFolders(PLMFoldersShownBy({m_window.activePane(), m_window.targetPane()}));
    m_window.jobs().startWithProgressWindow(job, title, title, batchDetail(title, count), quint64(count),
                                            QStringLiteral("Image"));
    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    // The panes are remembered as they were at the start, so the finished handler deals with the
    // pane the copies were meant for even if the user has switched since.
    const QPointer<PLMPane> activePane(m_window.activePane());
    const QPointer<PLMPane> targetPane(m_window.targetPane());
    // Passing this as the context ends the connection when this object is destroyed, which is why
    // the handlers can use m_window without a guard.
    connect(job, &PLMImageBatchJob::stepped, this,
            [this, identifier, title, count, startedAt](qsizetype done, const QString &name, bool itemEnded) {
                PLMJobWindowItem item{quint64(done), title, name, std::nullopt};
                // The fraction moves only when an item ends: after the second of 4 it is 0.5, with
                // the text "Images done: 2 of 4". Other steps only update the count and name
                // shown.
                if (itemEnded) {
                    const double fraction = count == 0 ? 1.0 : double(done) / double(count);
                    item.ended = PLMJobWindowItem::Ended{
                        fraction, QStringLiteral("Images done: %1 of %2").arg(done).arg(count), startedAt};
                }
                m_window.jobs().showProgressWindowItem(identifier, item);
            });
    connect(job, &PLMImageBatchJob::itemFailed, this,
            [this](const QString &message) { m_window.setStatusMessage(message); });
    connect(job, &PLMJob::finished, this,
            [this, job, identifier, activePane, targetPane, inPlace](const PLMOptionalError &,
                                                                     const QString &finalTitle, bool) {
                // New files are flashed only for copies that went to a separate pane. In-place
                // edits create no new entries to point out.
                if (targetPane && targetPane != activePane && !inPlace) {
                    PLMFlashCreatedURLsInPanes(job->results(), {targetPane.data()});
                }
                // The staged files are the job's input, so they may go only once it has finished.
                // The signal comes last, so its receivers find the cleanup already done.
                PLMCleanupManagedTemporaryURLs(job->request().staged);
                Q_EMIT batchFinished(identifier, finalTitle);
            });
}

namespace {

// Images only, written beside themselves or into the target pane.
PLMMenuItemValidation imagesRule(const PLMMenuWindowState &state, const QVariant &)
{
    // One rule serves the transforms and the resize dialog, so the condition on the target pane
    // applies to all of them.
    const PLMMenuPaneState &active = state.active;
    return {active.selectedItemCount > 0 && active.selectionIsImagesOnly
                && PLMMenuRules::targetTakesItems(state.target),
            std::nullopt, std::nullopt};
}

// With the transform as a template argument, each instance is a plain function of the handler's
// signature, and its address can go straight into the command table.
template<PLMImageTransform kind>
void transformImages(PLMWindowHost &host, const PLMCommandInvocation &)
{
    PLMMainWindowImages::forWindow(host).transformSelectedImages(kind);
}

} // namespace

void PLMMainWindowImages::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    registrar.add(PLMCommand::RotateImagesClockwise, T::Window, &transformImages<PLMImageTransform::RotateClockwise>,
                  &imagesRule);
    registrar.add(PLMCommand::RotateImagesCounterclockwise, T::Window,
                  &transformImages<PLMImageTransform::RotateCounterclockwise>, &imagesRule);
    registrar.add(PLMCommand::RotateImages180, T::Window, &transformImages<PLMImageTransform::Rotate180>, &imagesRule);
    registrar.add(PLMCommand::MirrorImagesHorizontally, T::Window,
                  &transformImages<PLMImageTransform::MirrorHorizontally>, &imagesRule);
    registrar.add(PLMCommand::MirrorImagesVertically, T::Window, &transformImages<PLMImageTransform::MirrorVertically>,
                  &imagesRule);
    registrar.add(
        PLMCommand::ShowResizeImageDialog, T::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { forWindow(host).showResizeImageDialog(); },
        &imagesRule);
    registrar.addMenuRun(
        {PLMMenuBarMenu::Files,
         170,
         "Rotate",
         "rotate.right rotate.left",
         {PLMCommand::RotateImagesClockwise, PLMCommand::RotateImagesCounterclockwise, PLMCommand::RotateImages180,
          kPLMMenuSeparator, PLMCommand::MirrorImagesHorizontally, PLMCommand::MirrorImagesVertically}});
    registrar.addMenuItems(PLMMenuBarMenu::Files, 180, {PLMCommand::ShowResizeImageDialog});
}
