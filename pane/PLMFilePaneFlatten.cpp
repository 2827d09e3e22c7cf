// SPDX-License-Identifier: GPL-3.0-or-later
// The flattened listing: which locations can be flattened, the background
// scan (PLMFlattenScan) and its progress sheet.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMErrors.h"
#include "pane/PLMFlattenScan.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMSandboxAccessManager.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>

// Lists a folder and its subfolders as one flat listing in the background, with a sheet that lets
// the user cancel. startFlattenedListingIfWanted decides whether that applies, schedules the sheet
// and hands over to listFlattenedItemsAtURL, which scans on a worker queue and answers on the main
// queue. The scan generation ties the steps together: the sheet opens, cancels and closes only
// while its number is still the current one.
bool PLMFilePaneViewController::canFlattenCurrentURL() const
{
    const QUrl &url = currentURL();
    return url.isLocalFile() && !isProcessViewer() && !isTrashResource()
        && url.scheme() != QLatin1String(PLMArchiveURLScheme);
}

// True means a scan has been queued and the completion will get its answer; false means no scan
// was started and the completion was not called.
bool PLMFilePaneViewController::startFlattenedListingIfWanted(const QUrl &url, PLMHiddenItems hidden,
                                                              quint64 scanGeneration, bool showProgress,
                                                              PLMListCompletion completion)
{
    if (!m_location.flattenHierarchy) {
        return false;
    }
    if (showProgress) {
        // Drops the start still pending from an earlier listing, so at most one delayed sheet is
        // waiting.
        if (m_cancelFlattenProgress) {
            m_cancelFlattenProgress();
        }
        m_cancelFlattenProgress = schedule(kPLMFlattenProgressDelay, [this, scanGeneration] {
            showFlattenProgressForGenerationNumber(scanGeneration);
        });
    }
    if (!canFlattenCurrentURL()) {
        return false;
    }
    listFlattenedItemsAtURL(url, hidden, scanGeneration, std::move(completion));
    return true;
}

void PLMFilePaneViewController::listFlattenedItemsAtURL(const QUrl &url, PLMHiddenItems hidden, quint64 scanGeneration,
                                                        PLMListCompletion completion)
{
    PLMFlattenScanRequest request;
    request.folderPath = PLMCleanLocalPath(url);
    request.hidden = hidden;
    request.token = m_flattenScanWatch.beginScan();
    request.stillCurrent = m_flattenScanWatch.stillCurrentPredicate(scanGeneration);
    // A scan that finished just before the user pressed Cancel still answers
    // as cancelled: Cancel always leaves flattening off.
    completion = m_lifetime.guard(
        [this, scanGeneration, completion = std::move(completion)](PLMItemList items, PLMOptionalError error) {
            // Example: scan 7 succeeds with 300 items, but Cancel was pressed while 7 was still
            // current, so the items are dropped and the cancellation error goes out. If the
            // generation is already 8, or the scan failed by itself, the answer passes through
            // unchanged.
            if (!error && scanGeneration == m_flatten.flattenScanGeneration.load()
                && m_flatten.flattenScanCancelled.load()) {
                completion({}, PLMCancellationError(QString::fromLatin1(kPLMFlattenCancelledMessage)));
                return;
            }
            completion(std::move(items), std::move(error));
        });
    // The worker gets values only; its answer comes back to the main queue,
    // where the pipeline checks the generations.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([url, request = std::move(request), completion = std::move(completion)]() mutable {
            // Access to the folder is held for exactly the length of the scan: taken before run()
            // and given back before the answer is posted.
            PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(url);
            // Shared ownership lets the main-queue lambda move the item list out through the
            // pointer, although its own captures are const.
            auto result = std::make_shared<PLMResult<PLMItemList>>(PLMFlattenScan::run(request));
            if (access) {
                access->invalidate();
            }
            PLMDispatch::async([result, completion = std::move(completion)] {
                if (*result) {
                    completion(std::move(*result).value(), std::nullopt);
                } else {
                    completion({}, result->error());
                }
            });
        });
}

void PLMFilePaneViewController::showFlattenProgressForGenerationNumber(quint64 scanGeneration)
{
    // This runs after a delay, so everything is checked again: the listing may have finished, been
    // replaced or lost its window, or a sheet may already be up.
    if (scanGeneration != m_flatten.flattenScanGeneration.load() || !m_listing.listingInProgress
        || !m_location.flattenHierarchy || m_view == nullptr || !m_view->hasWindow()
        || m_flatten.flattenProgressAlertShown) {
        return;
    }
    PLMPaneSheet sheet;
    sheet.messageText = QStringLiteral("Flattening file hierarchy");
    sheet.informativeText = QStringLiteral("Scanning subfolders. You can cancel without changing the pane.");
    sheet.buttonTitles = {QStringLiteral("Cancel")};
    sheet.busyIndicator = true;
    sheet.accessoryText = currentURL().toLocalFile();
    m_flatten.flattenProgressAlertShown = true;
    m_view->beginSheet(sheet, m_lifetime.guard([this, scanGeneration](const PLMPaneSheetResponse &response) {
        m_flatten.flattenProgressAlertShown = false;
        // None is what dismissFlattenProgressForGeneration passes when it closes the sheet itself,
        // so only a real button press counts as a cancel.
        if (response.answer != PLMAlertAnswer::None && scanGeneration == m_flatten.flattenScanGeneration.load()) {
            m_flatten.flattenUserCancelled = true;
            m_flatten.flattenScanCancelled.store(true);
            m_flattenScanWatch.cancelScan();
        }
    }));
}

void PLMFilePaneViewController::dismissFlattenProgressForGeneration(quint64 scanGeneration)
{
    if (m_cancelFlattenProgress) {
        // The member is emptied before the stored function runs, so a second dismissal finds
        // nothing to cancel.
        std::exchange(m_cancelFlattenProgress, {})();
    }
    // A late dismissal from an older scan must not close the sheet of the current one.
    if (scanGeneration == m_flatten.flattenScanGeneration.load() && m_flatten.flattenProgressAlertShown
        && m_view != nullptr) {
        m_flatten.flattenProgressAlertShown = false;
        m_view->endSheet(PLMAlertAnswer::None);
    }
}
