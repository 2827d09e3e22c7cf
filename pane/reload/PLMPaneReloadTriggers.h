// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/reload/PLMReloadTriggerRules.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PLMDirectoryWatcher;
class PLMListingRows;

inline constexpr std::chrono::milliseconds kPLMWatcherReloadDelay{250};
inline constexpr std::chrono::milliseconds kPLMWatcherReloadInterval{350};
inline constexpr std::chrono::milliseconds kPLMProcessRefreshInterval{3000};
inline constexpr std::chrono::milliseconds kPLMCreatedItemFeedbackFrame{33};
inline constexpr double kPLMCreatedItemFeedbackPendingExpiry = 30.0;

// What lists a shown folder again when a transfer that changed it ends: the
// end itself, or the folder-change notice the transfer's job posts next
// (foldersDidChange), which then lists it as the end would have.
enum class PLMTransferEndListing { AtOnce, ByNotice };

// What the pane shows, as far as its reload triggers care.
enum class PLMReloadLocationKind { Ordinary, ProcessViewer, Trash, CodexChat };

struct PLMPaneReloadTriggerState {
    // A watcher reload held back by a rename or a listing under way.
    bool watcherReloadPending = false;
    bool externalChangeNotificationsPaused = false;
    // Location identity to the start of its highlight on the feedback clock;
    // negative: waiting for the item to be listed.
    QHash<QString, double> createdItemFeedbackStartTimes;
    // When the last watcher reload started, on the pane's clock; none yet.
    std::optional<std::chrono::milliseconds> lastWatcherReloadTime;
    PLMTransferReloadHold transferHold;
};

// What makes a pane list again on its own, and the feedback after
// operations: the folder watcher (debounced 0.25 s after the last change, at
// most one reload per 0.35 s; while a transfer changes the folder, once 2 s
// into it and then not before its end; held back while renaming or listing,
// nothing while paused), the end of a transfer that changed the shown folder
// (at once, with no debounce), the process viewer's 3-second
// refresh, the created-item highlight and the selection near removed items.
// Reads the pane through the sources; asks for a listing through
// reloadRequested(). Main thread, except flashURLs().
//
// The watcher reports an overflow of the kernel's queue as a change like any
// other; since every reload lists the folder whole, nothing is lost.
class PLMPaneReloadTriggers : public QObject
{
    Q_OBJECT

public:
    using Cancel = std::function<void()>;
    struct Sources {
        // Runs a block on the main thread after a delay (the pane's clock);
        // the answer cancels it until it starts.
        std::function<Cancel(std::chrono::milliseconds delay, std::function<void()> block)> schedule;
        // A monotonic clock.
        std::function<std::chrono::milliseconds()> now;
        std::function<bool()> reduceMotion;
        std::function<QUrl()> currentURL;
        std::function<PLMReloadLocationKind()> locationKind;
        std::function<bool()> flattened;
        std::function<bool()> renaming;
        std::function<bool()> listing;
        // The rows shown (identity to row) and their items; outlive this.
        const PLMListingRows *rows = nullptr;
        const PLMItemList *items = nullptr;
    };

    explicit PLMPaneReloadTriggers(Sources sources, QObject *parent = nullptr);
    ~PLMPaneReloadTriggers() override;

    // The location changed: watches it (when it can be watched) and starts
    // or stops the process refresh.
    void locationDidChange();
    void stop();
    bool isWatching() const { return m_watcher != nullptr; }
    // While paused, outside changes of the shown folder are ignored and no
    // reload is kept for later; set around work that writes many files there.
    void setExternalChangeNotificationsPaused(bool paused) { m_state.externalChangeNotificationsPaused = paused; }
    bool externalChangeNotificationsPaused() const { return m_state.externalChangeNotificationsPaused; }

    // The folder watcher's change handler (main thread).
    void directoryWatcherDidChange();
    bool isReloadDeferred() const { return m_state.watcherReloadPending; }
    // A watcher reload is scheduled or held back: the folder will be listed again.
    bool isReloadDue() const { return m_cancelWatcherReload || m_state.watcherReloadPending; }
    // A listing dropped while renaming: one runs once the rename ends.
    void deferReload() { m_state.watcherReloadPending = true; }
    // A rename ended: a watcher reload it held back runs now.
    void renamingDidEnd();
    // A listing was applied: highlights waiting for their item start.
    void rowsDidChange();
    // A listing ended: a watcher reload it held back runs now.
    void listingDidEnd();

    // A transfer job that changes `folders` was queued, or has ended. While
    // one changes the shown folder the watcher lists it at most once; its end
    // lists it once, at once, through the watcher's reload (with ByNotice,
    // when the notice that follows arrives).
    void transferWillChangeFolders(quint64 job, const QList<QUrl> &folders);
    void transferDidChangeFolders(quint64 job, const QList<QUrl> &folders,
                                  PLMTransferEndListing listing = PLMTransferEndListing::AtOnce);
    // Whether the listing shows what changed in one of `folders`.
    bool showsChangedFolder(const QList<QUrl> &folders) const;
    // A job changed `folders` (the folder-change notice, heard by every
    // pane of every window): a shown folder among them is listed again at
    // once (changedFolderReloadRequested()), as the job's own window used to
    // ask its panes by hand. Archive, connection and Trash folders count too.
    void foldersDidChange(const QList<QUrl> &folders);

    // Highlights created items, now or once they are listed. Any thread.
    void flashURLs(const QList<QUrl> &urls);
    // 0 to 1: how strongly a created item is highlighted at `seconds` on the
    // feedback clock (createdItemFeedbackNow()).
    double createdItemFeedbackIntensityForURL(const QUrl &url, double seconds) const;
    double createdItemFeedbackNow() const;
    // Highlights running or waiting for their item.
    qsizetype createdItemFeedbackCount() const { return m_state.createdItemFeedbackStartTimes.size(); }

    // After the items at `urls` go away, the next listing selects the row
    // nearest to them (selectionNearRemovedItems()).
    void restoreSelectionNearRemovedURLsAfterNextReload(const QList<QUrl> &urls);

Q_SIGNALS:
    // A quiet listing: no default selection, no scrolling, no progress.
    void reloadRequested();
    // A listing as after the pane's own operations (PLMPane::reload()).
    void changedFolderReloadRequested();
    // The highlights changed: the visible rows are drawn again.
    void appearanceChanged();
    // The item the next listing selects.
    void selectionNearRemovedItems(const QUrl &url);

private:
    void scheduleReloadFromWatcher(std::chrono::milliseconds delay = kPLMWatcherReloadDelay);
    void reloadFromWatcher();
    void updateProcessRefreshTimer();
    void ensureCreatedItemFeedbackTimer();
    void updateCreatedItemFeedback();
    Cancel schedule(std::chrono::milliseconds delay, std::function<void()> block);

    Sources m_sources;
    PLMPaneReloadTriggerState m_state;
    Cancel m_cancelWatcherReload;
    Cancel m_cancelProcessRefresh;
    Cancel m_cancelCreatedItemFeedback;
    std::unique_ptr<PLMDirectoryWatcher> m_watcher;
    PLMLifetime m_lifetime; // last: ends before the members its blocks use
};
