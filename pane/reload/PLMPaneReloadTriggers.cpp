// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/reload/PLMPaneReloadTriggers.h"

#include "core/PLMFolderChangeNotice.h"
#include "core/PLMMountDetection.h"
#include "pane/listing/PLMListingPreparation.h"
#include "pane/location/PLMLocationIdentity.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMDirectoryWatcher.h"
#include "providers/PLMTrashProvider.h"

#include <QSet>

#include <algorithm>

namespace {
// Turns watcher reports, transfer ends, folder notices and a repeating timer into requests to list
// the pane again, and keeps the clock of created-item highlights. Watcher reports and transfer
// ends share one cancellable timer, which runs into reloadFromWatcher(); there the pause, a rename
// or listing under way and the transfer hold decide between listing now, later or not at all. What
// a rename or listing holds back survives as a flag until renamingDidEnd() or listingDidEnd()
// schedules it again. The pane must therefore report its location changes, applied rows and ends
// of renames and listings.
bool locationIsWatched(const QUrl &url)
{
    const QString scheme = url.scheme();
    for (const char *unwatched : {PLMProcessProviderScheme, PLMApplicationsProviderScheme, PLMArchiveURLScheme,
                                  PLMDeviceURLScheme, PLMCodexProviderScheme, PLMCodexChatScheme}) {
        if (scheme == QLatin1String(unwatched)) {
            return false;
        }
    }
    // A location turned down here gets no watcher, so it is listed again only through the other
    // triggers, such as foldersDidChange().
    return !PLMTrashProvider::isTrashURL(url) && !PLMURLIsOnRemoteFileSystem(url);
}
} // namespace

PLMPaneReloadTriggers::PLMPaneReloadTriggers(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
}

PLMPaneReloadTriggers::~PLMPaneReloadTriggers()
{
    // Ended before stop(), so that guarded blocks are already cut off while the timers and the
    // watcher are taken down.
    m_lifetime.end();
    stop();
}

PLMPaneReloadTriggers::Cancel PLMPaneReloadTriggers::schedule(std::chrono::milliseconds delay,
                                                              std::function<void()> block)
{
    // Each delayed block of this class is guarded here, so callers may capture `this` without a
    // check of their own.
    return m_sources.schedule(delay, m_lifetime.guard(std::move(block)));
}

void PLMPaneReloadTriggers::locationDidChange()
{
    updateProcessRefreshTimer();
    // A hold belongs to the folder shown when the transfer was queued.
    m_state.transferHold.clear();
    // Dropped before the new location is looked at: the early return below then leaves no watcher
    // on the folder just left, and isWatching() answers false.
    m_watcher.reset();
    const QUrl url = m_sources.currentURL();
    if (!locationIsWatched(url)) {
        return;
    }
    // A connection location passes: the watcher watches file URLs only.
    m_watcher = std::make_unique<PLMDirectoryWatcher>(url, m_lifetime.guard([this] { directoryWatcherDidChange(); }));
    m_watcher->start();
}

void PLMPaneReloadTriggers::stop()
{
    // Each member is emptied before its cancel runs, because a non-empty one means "scheduled" to
    // isReloadDue() and to the timer functions.
    for (Cancel *cancel : {&m_cancelWatcherReload, &m_cancelProcessRefresh, &m_cancelCreatedItemFeedback}) {
        if (*cancel) {
            std::exchange(*cancel, {})();
        }
    }
    m_watcher.reset();
}

void PLMPaneReloadTriggers::directoryWatcherDidChange()
{
    if (m_state.externalChangeNotificationsPaused) {
        return;
    }
    // Both conditions matter. With ByNotice the end can be due while nothing is scheduled yet; a
    // report then still schedules a reload, in case it comes before the notice.
    if (m_cancelWatcherReload && m_state.transferHold.isEndListingDue()) {
        return; // the transfer's end lists the folder at once; a late report must not put it off
    }
    scheduleReloadFromWatcher();
}

// Replaces the scheduled reload instead of adding one, which makes this the debounce: reports at
// 0, 100 and 200 ms give a single run at 450 ms. A delay of zero likewise pulls a waiting reload
// forward.
void PLMPaneReloadTriggers::scheduleReloadFromWatcher(std::chrono::milliseconds delay)
{
    if (m_cancelWatcherReload) {
        m_cancelWatcherReload();
    }
    m_cancelWatcherReload = schedule(delay, [this] {
        // Emptied first, since reloadFromWatcher() may schedule again and would otherwise cancel
        // the block that is running.
        m_cancelWatcherReload = {};
        reloadFromWatcher();
    });
}

void PLMPaneReloadTriggers::reloadFromWatcher()
{
    if (m_state.externalChangeNotificationsPaused) {
        return;
    }
    // Checked before the hold is asked, so a reload put off here does not use up the one listing a
    // running transfer allows.
    if (m_sources.renaming() || m_sources.listing()) {
        m_state.watcherReloadPending = true;
        return;
    }
    const std::chrono::milliseconds current = m_sources.now();
    // Nothing and zero differ: nothing drops this reload, zero runs it now. With the last reload
    // at 1000 ms, no transfer and now 1250 ms, the wait is 100 ms.
    const std::optional<std::chrono::milliseconds> wait
        = m_state.transferHold.watcherReloadWait(m_state.lastWatcherReloadTime, current, kPLMWatcherReloadInterval);
    if (!wait) {
        return; // the transfer's end lists the folder
    }
    if (wait->count() > 0) {
        scheduleReloadFromWatcher(*wait);
        return;
    }
    // Hold and time are updated before the signal, so that code run directly by it already finds
    // this reload counted.
    m_state.transferHold.didReload();
    m_state.lastWatcherReloadTime.emplace(current);
    Q_EMIT reloadRequested();
    if (m_watcher && m_sources.listing()) {
        // The listing that starts now shows what the watcher has yet to
        // report: a report of it would list the folder once more for nothing.
        m_watcher->absorbPendingChanges();
    }
}

// Also serves deferReload(), which sets the same flag. If a listing is under way once the delay is
// over, reloadFromWatcher() sets the flag again and listingDidEnd() takes over.
void PLMPaneReloadTriggers::renamingDidEnd()
{
    if (!m_sources.renaming() && m_state.watcherReloadPending) {
        m_state.watcherReloadPending = false;
        scheduleReloadFromWatcher();
    }
}

void PLMPaneReloadTriggers::listingDidEnd()
{
    if (m_state.watcherReloadPending) {
        m_state.watcherReloadPending = false;
        // A due transfer end skips the debounce here as well. A rename still open needs no check,
        // as reloadFromWatcher() tests it and keeps the reload pending.
        scheduleReloadFromWatcher(m_state.transferHold.isEndListingDue() ? std::chrono::milliseconds(0)
                                                                         : kPLMWatcherReloadDelay);
    }
}

bool PLMPaneReloadTriggers::showsChangedFolder(const QList<QUrl> &folders) const
{
    if (m_sources.locationKind() == PLMReloadLocationKind::Trash) {
        return std::any_of(folders.begin(), folders.end(),
                           [](const QUrl &folder) { return PLMTrashProvider::URLLooksInsideTrash(folder); });
    }
    return PLMListingShowsChangedFolder(
        m_sources.currentURL(), m_sources.flattened() ? PLMListingDepth::Flattened : PLMListingDepth::Folder, folders);
}

void PLMPaneReloadTriggers::foldersDidChange(const QList<QUrl> &folders)
{
    // The Trash shows the Trash folders of every volume under one location.
    const bool shown = PLMFolderChangeConcerns(m_sources.currentURL(), m_sources.flattened(), folders)
        || (m_sources.locationKind() == PLMReloadLocationKind::Trash && showsChangedFolder(folders));
    if (!shown) {
        return;
    }
    if (m_state.transferHold.isEndListingDue() && !m_state.externalChangeNotificationsPaused) {
        // The notice of a transfer's job: listed as the transfer's end lists,
        // at once and together with the watcher's trailing report.
        scheduleReloadFromWatcher(std::chrono::milliseconds(0));
        return;
    }
    // Reached while paused too: the pause silences the watcher's reports, not the notice of a
    // finished job.
    Q_EMIT changedFolderReloadRequested();
}

void PLMPaneReloadTriggers::transferWillChangeFolders(quint64 job, const QList<QUrl> &folders)
{
    // Only a transfer touching the folder shown at this moment is held; locationDidChange()
    // forgets it when the pane moves on.
    if (showsChangedFolder(folders)) {
        m_state.transferHold.begin(job, m_sources.now());
    }
}

void PLMPaneReloadTriggers::transferDidChangeFolders(quint64 job, const QList<QUrl> &folders,
                                                     PLMTransferEndListing listing)
{
    const bool held = m_state.transferHold.end(job);
    // The second test covers a pane that came to the folder after the transfer was queued: its job
    // was never held, yet its end must be listed.
    if (held || showsChangedFolder(folders)) {
        // Set even when nothing is scheduled here: with ByNotice, foldersDidChange() finds the
        // mark and lists at once.
        m_state.transferHold.setEndListingDue();
        if (listing == PLMTransferEndListing::AtOnce && !m_state.externalChangeNotificationsPaused) {
            // At once, not after the watcher's delay: the user waits to see the result.
            scheduleReloadFromWatcher(std::chrono::milliseconds(0));
        }
    }
}

// A chain of single timers: each run schedules the next while the location kind stays the same.
// Calling it again keeps the running timer and its due time.
void PLMPaneReloadTriggers::updateProcessRefreshTimer()
{
    const auto isProcessViewer = [this] { return m_sources.locationKind() == PLMReloadLocationKind::ProcessViewer; };
    if (!isProcessViewer()) {
        if (m_cancelProcessRefresh) {
            std::exchange(m_cancelProcessRefresh, {})();
        }
        return;
    }
    if (m_cancelProcessRefresh) {
        return;
    }
    m_cancelProcessRefresh = schedule(kPLMProcessRefreshInterval, [this, isProcessViewer] {
        // Must be emptied before the call at the end of the block, which would otherwise take the
        // timer for running and break the chain.
        m_cancelProcessRefresh = {};
        if (!isProcessViewer()) {
            return;
        }
        // A listing still under way makes this round skip its request, but the next one is
        // scheduled all the same.
        if (!m_sources.listing()) {
            Q_EMIT reloadRequested();
        }
        updateProcessRefreshTimer();
    });
}

// Must be called while the items still contain the rows going away: their position picks the
// neighbour. The signal goes out right away, and nothing is sent when no row matches.
void PLMPaneReloadTriggers::restoreSelectionNearRemovedURLsAfterNextReload(const QList<QUrl> &urls)
{
    const PLMItemList &items = *m_sources.items;
    if (urls.isEmpty() || items.isEmpty()) {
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
    const qsizetype row = PLMRowNearRemovedRows(items, removed);
    if (row >= 0) {
        Q_EMIT selectionNearRemovedItems(items.at(row)->url);
    }
}

// Seconds on the pane's clock plus one: 2500 ms gives 3.5, and a clock at zero gives 1.0. An item
// waiting since then is stored as -3.5.
double PLMPaneReloadTriggers::createdItemFeedbackNow() const
{
    // Kept above zero: the sign of a stored start tells pending from active.
    return 1.0 + double(m_sources.now().count()) / 1000.0;
}

void PLMPaneReloadTriggers::flashURLs(const QList<QUrl> &urls)
{
    if (!PLMDispatch::isMainThread()) {
        PLMDispatch::runOnMain(m_lifetime, [this, urls] { flashURLs(urls); });
        return;
    }
    if (urls.isEmpty() || m_sources.locationKind() == PLMReloadLocationKind::CodexChat) {
        return;
    }
    const double time = createdItemFeedbackNow();
    for (const QUrl &url : urls) {
        const QString identity = PLMHistoryIdentityForURL(url);
        if (identity.isEmpty()) {
            continue;
        }
        const bool listed = m_sources.rows->containsIdentity(identity);
        // Inserting replaces an earlier start, so an item flashed again begins its highlight anew.
        m_state.createdItemFeedbackStartTimes.insert(identity, listed ? time : -time);
    }
    if (!m_state.createdItemFeedbackStartTimes.isEmpty()) {
        ensureCreatedItemFeedbackTimer();
        Q_EMIT appearanceChanged();
    }
}

void PLMPaneReloadTriggers::rowsDidChange()
{
    auto &starts = m_state.createdItemFeedbackStartTimes;
    if (starts.isEmpty()) {
        return;
    }
    const double time = createdItemFeedbackNow();
    for (auto it = starts.begin(); it != starts.end();) {
        // A waiting item starts at the present time, not when it was asked for, so its highlight
        // is seen in full. Adding the negative value gives the time waited: -3.5 at 34.0 is 30.5
        // s, past the 30 s limit, and the entry goes.
        if (it.value() < 0 && m_sources.rows->containsIdentity(it.key())) {
            it.value() = time;
        } else if (it.value() < 0 && time + it.value() > kPLMCreatedItemFeedbackPendingExpiry) {
            it = starts.erase(it);
            continue;
        }
        ++it;
    }
    ensureCreatedItemFeedbackTimer();
}

void PLMPaneReloadTriggers::ensureCreatedItemFeedbackTimer()
{
    if (m_cancelCreatedItemFeedback) {
        return;
    }
    const auto &starts = m_state.createdItemFeedbackStartTimes;
    // Waiting entries alone need no frames; rowsDidChange() calls this again once one of them is
    // listed.
    if (std::none_of(starts.cbegin(), starts.cend(), [](double start) { return start > 0; })) {
        return;
    }
    m_cancelCreatedItemFeedback = schedule(kPLMCreatedItemFeedbackFrame, [this] {
        m_cancelCreatedItemFeedback = {};
        updateCreatedItemFeedback();
    });
}

void PLMPaneReloadTriggers::updateCreatedItemFeedback()
{
    const double time = createdItemFeedbackNow();
    const double duration = PLMCreatedItemFeedbackDurationSeconds(m_sources.reduceMotion());
    // Running entries go after their full duration, waiting ones after the expiry. The signal
    // follows the removal, so the last drawing shows the rows without highlight.
    m_state.createdItemFeedbackStartTimes.removeIf([&](const QHash<QString, double>::iterator &it) {
        const double start = it.value();
        return start > 0 ? time - start >= duration : time + start > kPLMCreatedItemFeedbackPendingExpiry;
    });
    Q_EMIT appearanceChanged();
    ensureCreatedItemFeedbackTimer();
}

double PLMPaneReloadTriggers::createdItemFeedbackIntensityForURL(const QUrl &url, double seconds) const
{
    const double start = m_state.createdItemFeedbackStartTimes.value(PLMHistoryIdentityForURL(url), 0);
    // Covers both an unknown item (0) and one still waiting (negative).
    if (start <= 0) {
        return 0;
    }
    return PLMCreatedItemFeedbackIntensity(seconds - start, m_sources.reduceMotion());
}
