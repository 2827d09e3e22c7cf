// SPDX-License-Identifier: GPL-3.0-or-later
// What makes a pane list again on its own, and the feedback after
// operations: the folder watcher (debounced 0.25 s after the last change, at
// most one reload per 0.35 s; while a transfer changes the folder, once 2 s
// into it and then not before its end; held back while renaming or listing,
// nothing while paused), the end of a transfer that changed the shown folder
// (through the same debounced reload), the process viewer's 3-second
// refresh, the created-item highlight and the selection near removed items.
//
// The watcher reports an overflow of the kernel's queue as a change like any
// other; since every reload lists the folder whole, nothing is lost.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMMountDetection.h"
#include "pane/PLMReloadTriggerRules.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMReduceMotion.h"
#include "providers/PLMDirectoryWatcher.h"
#include "providers/PLMTrashProvider.h"

namespace {
bool locationIsWatched(const QUrl &url)
{
    const QString scheme = url.scheme();
    for (const char *unwatched : {PLMProcessProviderScheme, PLMApplicationsProviderScheme, PLMArchiveURLScheme,
                                  PLMDeviceURLScheme, PLMCodexProviderScheme, PLMCodexChatScheme}) {
        if (scheme == QLatin1String(unwatched)) {
            return false;
        }
    }
    return !PLMTrashProvider::isTrashURL(url) && !PLMURLIsOnRemoteFileSystem(url);
}
} // namespace

// Milliseconds on a clock that tests or owners may supply through the options. The default is the
// steady clock, so setting the system time neither stretches nor cuts a wait. The values are good
// only for differences between two calls, not as dates.
std::chrono::milliseconds PLMFilePaneViewController::now() const
{
    if (m_options.now) {
        return m_options.now();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// The option overrides the system setting. It is asked at each use rather than stored here.
bool PLMFilePaneViewController::reduceMotion() const
{
    return m_options.reduceMotion ? m_options.reduceMotion() : PLMReduceMotionEnabled();
}

void PLMFilePaneViewController::restartWatcher()
{
    // Comes before the early return below: the process scheme is itself unwatched, so the 3-second
    // refresh would otherwise never start there.
    updateProcessRefreshTimer();
    // A hold belongs to the folder shown when the transfer was queued.
    m_reloadTriggers.transferHold.clear();
    // The old watcher goes before the location is judged, so an unwatched location ends up with
    // none instead of one for the previous folder.
    m_watcher.reset();
    if (!locationIsWatched(currentURL())) {
        return;
    }
    // A connection location passes: the watcher watches file URLs only.
    m_watcher = std::make_unique<PLMDirectoryWatcher>(currentURL(),
                                                      m_lifetime.guard([this] { directoryWatcherDidChange(); }));
    m_watcher->start();
}

// Entry for the watcher and for a transfer's end alike. A change that arrives while paused is
// dropped, not remembered.
void PLMFilePaneViewController::directoryWatcherDidChange()
{
    if (m_wiring.externalChangeNotificationsPaused) {
        return;
    }
    scheduleReloadFromWatcher();
}

void PLMFilePaneViewController::scheduleReloadFromWatcher()
{
    scheduleReloadFromWatcherAfter(kPLMWatcherReloadDelay);
}

// One timer slot serves the debounce: each call cancels the waiting reload and starts over.
// Changes at 0, 100 and 200 ms with the usual 250 ms delay give a single reload at 450 ms.
void PLMFilePaneViewController::scheduleReloadFromWatcherAfter(std::chrono::milliseconds delay)
{
    if (m_cancelWatcherReload) {
        m_cancelWatcherReload();
    }
    m_cancelWatcherReload = schedule(delay, [this] {
        // Emptied before the reload runs, because reloadFromWatcher() may schedule again; clearing
        // afterwards would drop the handle of that new timer.
        m_cancelWatcherReload = {};
        reloadFromWatcher();
    });
}

void PLMFilePaneViewController::reloadFromWatcher()
{
    // Asked again here, since the pause may have begun during the delay.
    if (m_wiring.externalChangeNotificationsPaused) {
        return;
    }
    // Any number of held-back reloads fold into one flag. For a rename,
    // resumeDeferredWatcherReloadAfterInPlaceRename() takes it up once the editor has closed.
    if (m_selection.inPlaceRenaming || m_listing->isInProgress()) {
        m_reloadTriggers.watcherReloadPending = true;
        return;
    }
    // Read once, so that the time the wait is judged by is also the time stored as the last
    // reload.
    const std::chrono::milliseconds current = now();
    const std::optional<std::chrono::milliseconds> wait = m_reloadTriggers.transferHold.watcherReloadWait(
        m_reloadTriggers.lastWatcherReloadTime, current, kPLMWatcherReloadInterval);
    if (!wait) {
        return; // the transfer's end lists the folder
    }
    // Waits out the rest of the interval in the same timer slot. A further change may replace this
    // wait with the shorter debounce delay, but the interval is checked again when that fires.
    if (wait->count() > 0) {
        scheduleReloadFromWatcherAfter(*wait);
        return;
    }
    // The hold and the time are noted as the reload starts, so the interval counts from start to
    // start, not from the end of a listing.
    m_reloadTriggers.transferHold.didReload();
    m_reloadTriggers.lastWatcherReloadTime.emplace(current);
    // A reload nobody asked for must not disturb: it picks no default row, does not scroll and
    // shows no progress.
    reloadSelectingDefault(PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = false});
}

// In the trash a changed folder need not be the shown URL itself, so any folder that looks inside
// a trash counts. Elsewhere the depth matters: a flattened listing also shows what lies in
// subfolders.
bool PLMFilePaneViewController::showsChangedFolder(const QList<QUrl> &folders) const
{
    if (isTrashResource()) {
        return std::any_of(folders.begin(), folders.end(),
                           [](const QUrl &folder) { return PLMTrashProvider::URLLooksInsideTrash(folder); });
    }
    return PLMListingShowsChangedFolder(
        currentURL(), m_listing->flattenHierarchy() ? PLMListingDepth::Flattened : PLMListingDepth::Folder, folders);
}

// Only a transfer touching the shown folder opens a hold. It is kept under the job's number, so
// that the end of the same job can close it.
void PLMFilePaneViewController::transferWillChangeFolders(quint64 job, const QList<QUrl> &folders)
{
    if (showsChangedFolder(folders)) {
        m_reloadTriggers.transferHold.begin(job, now());
    }
}

void PLMFilePaneViewController::transferDidChangeFolders(quint64 job, const QList<QUrl> &folders)
{
    // Ended before anything else is tested, so the job's hold is closed in any case. A hold
    // cleared by restartWatcher() gives false here, and the folders then decide for the location
    // now shown.
    const bool held = m_reloadTriggers.transferHold.end(job);
    if (held || showsChangedFolder(folders)) {
        // Marked before scheduling, so the reload that follows finds the mark when it asks the
        // hold how long to wait.
        m_reloadTriggers.transferHold.setEndListingDue();
        directoryWatcherDidChange();
    }
}

// The renaming flag must be cleared before this is called, as endInPlaceRename() does; otherwise
// the pending reload stays put. It goes through the debounce again rather than listing at once.
void PLMFilePaneViewController::resumeDeferredWatcherReloadAfterInPlaceRename()
{
    if (!m_selection.inPlaceRenaming && m_reloadTriggers.watcherReloadPending) {
        m_reloadTriggers.watcherReloadPending = false;
        scheduleReloadFromWatcher();
    }
}

// Brings the timer in line with the location and may be called at any time: it stops the timer
// outside the process viewer, starts it inside, and leaves a running one alone so that repeated
// calls do not postpone the refresh.
void PLMFilePaneViewController::updateProcessRefreshTimer()
{
    if (!isProcessViewer()) {
        if (m_cancelProcessRefresh) {
            std::exchange(m_cancelProcessRefresh, {})();
        }
        return;
    }
    if (m_cancelProcessRefresh) {
        return;
    }
    m_cancelProcessRefresh = schedule(kPLMProcessRefreshInterval, [this] {
        // The timer fires once. Without emptying the handle, the call at the end would take it for
        // a running timer and refreshing would stop after one round.
        m_cancelProcessRefresh = {};
        if (!isProcessViewer()) {
            return;
        }
        // A listing still under way makes this round pass without a reload, so slow listings do
        // not pile up; the next round is set either way.
        if (!m_listing->isInProgress()) {
            reloadSelectingDefault(
                PLMReloadOptions{.selectDefault = false, .scrollSelection = false, .showProgress = false});
        }
        updateProcessRefreshTimer();
    });
}

// Call this while the removed items are still listed, since the neighbour is looked up among the
// current rows. What is kept is the neighbour's URL, not its row number, because rows shift once
// the items are gone.
void PLMFilePaneViewController::restoreSelectionNearRemovedURLsAfterNextReload(const QList<QUrl> &urls)
{
    if (urls.isEmpty() || items().isEmpty()) {
        return;
    }
    QSet<QString> removed;
    for (const QUrl &url : urls) {
        if (QString identity = PLMHistoryIdentityForURL(url); !identity.isEmpty()) {
            removed.insert(std::move(identity));
        }
    }
    if (removed.isEmpty()) {
        return;
    }
    // Negative when no row is fit to take the selection; the next listing then gets no request.
    const qsizetype row = PLMRowNearRemovedRows(items(), removed);
    if (row < 0) {
        return;
    }
    m_listing->restoreSelectionAfterNextListing(QList<QUrl>{items().at(row)->url});
}

// Seconds derived from now() plus one: 2500 ms gives 3.5, and a clock at 0 still gives 1.0. Times
// handed to createdItemFeedbackIntensityForURL() must be on this scale, because stored starts are
// subtracted from them.
double PLMFilePaneViewController::createdItemFeedbackNow() const
{
    // Kept above zero: the sign of a stored start tells pending from active.
    return 1.0 + double(now().count()) / 1000.0;
}

void PLMFilePaneViewController::flashURLs(const QList<QUrl> &urls)
{
    if (!PLMDispatch::isMainThread()) {
        PLMDispatch::runOnMain(m_lifetime, [this, urls] { flashURLs(urls); });
        return;
    }
    if (urls.isEmpty() || isCodexChat()) {
        return;
    }
    // One time for the whole batch, so its items light up and fade together.
    const double time = createdItemFeedbackNow();
    for (const QUrl &url : urls) {
        const QString identity = PLMHistoryIdentityForURL(url);
        if (identity.isEmpty()) {
            continue;
        }
        const bool listed = m_listing->rows().containsIdentity(identity);
        // A listed item starts now; one not listed yet is stored negated and waits for
        // activatePendingCreatedItemFeedbackIfVisible(). Inserting replaces an older entry, so
        // flashing an item again restarts its highlight.
        m_reloadTriggers.createdItemFeedbackStartTimes.insert(identity, listed ? time : -time);
    }
    if (!m_reloadTriggers.createdItemFeedbackStartTimes.isEmpty()) {
        ensureCreatedItemFeedbackTimer();
        updateVisibleSelectionAppearance();
    }
}

void PLMFilePaneViewController::activatePendingCreatedItemFeedbackIfVisible()
{
    auto &starts = m_reloadTriggers.createdItemFeedbackStartTimes;
    if (starts.isEmpty()) {
        return;
    }
    const double time = createdItemFeedbackNow();
    for (auto it = starts.begin(); it != starts.end();) {
        if (it.value() < 0 && m_listing->rows().containsIdentity(it.key())) {
            // The highlight counts from the moment the row is there, not from the request, so a
            // slow listing does not use it up.
            it.value() = time;
        } else if (it.value() < 0 && time + it.value() > kPLMCreatedItemFeedbackPendingExpiry) {
            // For a pending entry the sum is its waiting time: stored -10 at time 12 has waited 2
            // s. erase() already yields the next entry, hence no increment.
            it = starts.erase(it);
            continue;
        }
        ++it;
    }
    ensureCreatedItemFeedbackTimer();
}

void PLMFilePaneViewController::ensureCreatedItemFeedbackTimer()
{
    if (m_cancelCreatedItemFeedback) {
        return;
    }
    const auto &starts = m_reloadTriggers.createdItemFeedbackStartTimes;
    // Pending entries alone need no frames, as there is nothing to draw for them yet.
    if (std::none_of(starts.cbegin(), starts.cend(), [](double start) { return start > 0; })) {
        return;
    }
    m_cancelCreatedItemFeedback = schedule(kPLMCreatedItemFeedbackFrame, [this] {
        // Emptied first, because the update ends by asking for the next frame and would be refused
        // while a handle is set.
        m_cancelCreatedItemFeedback = {};
        updateCreatedItemFeedback();
    });
}

void PLMFilePaneViewController::updateCreatedItemFeedback()
{
    const double time = createdItemFeedbackNow();
    const double duration = PLMCreatedItemFeedbackDurationSeconds(reduceMotion());
    // Active entries end after the highlight's duration, pending ones after their expiry.
    m_reloadTriggers.createdItemFeedbackStartTimes.removeIf([&](const QHash<QString, double>::iterator &it) {
        const double start = it.value();
        return start > 0 ? time - start >= duration : time + start > kPLMCreatedItemFeedbackPendingExpiry;
    });
    // Repainted after the removal, so the last frame draws finished items without highlight.
    updateVisibleSelectionAppearance();
    ensureCreatedItemFeedbackTimer();
}

double PLMFilePaneViewController::createdItemFeedbackIntensityForURL(const QUrl &url, double seconds) const
{
    const double start = m_reloadTriggers.createdItemFeedbackStartTimes.value(PLMHistoryIdentityForURL(url), 0);
    // Covers both an unknown item, which reads as 0, and a pending one, which is negative.
    if (start <= 0) {
        return 0;
    }
    return PLMCreatedItemFeedbackIntensity(seconds - start, reduceMotion());
}

void PLMFilePaneViewController::stopReloadTriggers()
{
    for (PLMPaneTimerCancel *cancel : {&m_cancelWatcherReload, &m_cancelProcessRefresh, &m_cancelCreatedItemFeedback}) {
        if (*cancel) {
            // The member is emptied before the cancel function runs, so no stale handle is left
            // behind.
            std::exchange(*cancel, {})();
        }
    }
    m_watcher.reset();
}
