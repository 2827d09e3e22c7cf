// SPDX-License-Identifier: GPL-3.0-or-later
// The flatten stage: the switch, the background scan (PLMFlattenScan) and
// its progress sheet.
#include "pane/listing/PLMPaneListing.h"

#include "core/PLMErrors.h"
#include "pane/PLMFilePaneView.h"
#include "pane/PLMFilePaneViewTypes.h"
#include "pane/listing/PLMFlattenScan.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/listing/PLMReloadOptions.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMSandboxAccessManager.h"

bool PLMPaneListing::setFlattenHierarchy(bool flatten, PLMFlattenListing listing)
{
    if (flatten == m_flattenHierarchy) {
        return false;
    }
    if (flatten && listing == PLMFlattenListing::Now && !m_host.canFlatten()) {
        if (PLMFilePaneView *view = m_host.view()) {
            view->setStatusText(QStringLiteral("Flatten file hierarchy works in normal local folders."));
        }
        return false;
    }
    m_flattenHierarchy = flatten;
    m_flattenUserCancelled = false;
    if (flatten) {
        // A scan cancelled earlier must not answer the next one as cancelled.
        m_flattenScanCancelled.store(false);
    } else {
        m_flattenScanCancelled.store(true);
        ++m_flattenScanGeneration;
    }
    Q_EMIT flattenHierarchyChanged(flatten);
    if (listing == PLMFlattenListing::Now) {
        reload(PLMReloadOptions{.selectDefault = true, .scrollSelection = true, .showProgress = true});
    }
    return true;
}

bool PLMPaneListing::startFlattenedListingIfWanted(const QUrl &url, PLMHiddenItems hidden, quint64 scanGeneration,
                                                   bool showProgress, PLMListCompletion completion)
{
    if (!m_flattenHierarchy) {
        return false;
    }
    if (showProgress) {
        if (m_cancelFlattenProgress) {
            m_cancelFlattenProgress();
        }
        m_cancelFlattenProgress = schedule(
            kPLMFlattenProgressDelay, [this, scanGeneration] { showFlattenProgressForGeneration(scanGeneration); });
    }
    if (!m_host.canFlatten()) {
        return false;
    }
    listFlattenedItemsAtURL(url, hidden, scanGeneration, std::move(completion));
    return true;
}

void PLMPaneListing::listFlattenedItemsAtURL(const QUrl &url, PLMHiddenItems hidden, quint64 scanGeneration,
                                             PLMListCompletion completion)
{
    PLMFlattenScanRequest request;
    request.folderPath = PLMCleanLocalPathBytes(url);
    request.hidden = hidden;
    request.token = m_flattenScanWatch->beginScan();
    request.stillCurrent = m_flattenScanWatch->stillCurrentPredicate(scanGeneration);
    // A scan that finished just before the user pressed Cancel still answers
    // as cancelled: Cancel always leaves flattening off.
    completion = m_lifetime.guard(
        [this, scanGeneration, completion = std::move(completion)](PLMItemList items, PLMOptionalError error) {
            if (!error && scanGeneration == m_flattenScanGeneration.load() && m_flattenScanCancelled.load()) {
                completion({}, PLMCancellationError(QString::fromLatin1(kPLMFlattenCancelledMessage)));
                return;
            }
            completion(std::move(items), std::move(error));
        });
    // The worker gets values only; its answer comes back to the main queue,
    // where the pipeline checks the generations. The scan reads the disk for
    // as long as it takes, so it has a queue of its own: on the global queue
    // a scan stuck on a dead mount would hold a thread the preparation of
    // large listings needs.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.flatten-scan"))
        ->async([url, request = std::move(request), completion = std::move(completion)]() mutable {
            PLMSandboxAccessTokenRef access = PLMSandboxAccessManager::sharedManager().startAccessingURL(url);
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

void PLMPaneListing::showFlattenProgressForGeneration(quint64 scanGeneration)
{
    PLMFilePaneView *view = m_host.view();
    if (scanGeneration != m_flattenScanGeneration.load() || !m_inProgress || !m_flattenHierarchy || view == nullptr
        || !view->hasWindow() || m_flattenProgressShown) {
        return;
    }
    PLMPaneSheet sheet;
    sheet.messageText = QStringLiteral("Flattening file hierarchy");
    sheet.informativeText = QStringLiteral("Scanning subfolders. You can cancel without changing the pane.");
    sheet.buttonTitles = {QStringLiteral("Cancel")};
    sheet.busyIndicator = true;
    sheet.accessoryText = m_host.currentURL().toLocalFile();
    m_flattenProgressShown = true;
    view->beginSheet(sheet, m_lifetime.guard([this, scanGeneration](const PLMPaneSheetResponse &response) {
        m_flattenProgressShown = false;
        if (response.answer != PLMAlertAnswer::None && scanGeneration == m_flattenScanGeneration.load()) {
            m_flattenUserCancelled = true;
            m_flattenScanCancelled.store(true);
            m_flattenScanWatch->cancelScan();
        }
    }));
}

void PLMPaneListing::dismissFlattenProgressForGeneration(quint64 scanGeneration)
{
    if (m_cancelFlattenProgress) {
        std::exchange(m_cancelFlattenProgress, {})();
    }
    PLMFilePaneView *view = m_host.view();
    if (scanGeneration == m_flattenScanGeneration.load() && m_flattenProgressShown && view != nullptr) {
        m_flattenProgressShown = false;
        view->endSheet(PLMAlertAnswer::None);
    }
}
