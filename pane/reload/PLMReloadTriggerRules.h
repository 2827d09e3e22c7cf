// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// The rules behind a pane's reload triggers that need no pane. Pure; any
// thread.

// After the items whose location identities are `removed` go away: the row
// to select in their place. The first row after the last removed row that
// is not removed itself, else the nearest such row before the first removed
// row; -1 when no row was removed or none survives.
qsizetype PLMRowNearRemovedRows(const PLMItemList &items, const QSet<QString> &removed);

// How strongly a created item is highlighted `elapsed` seconds after its
// highlight started: two pulses, |sin(2 pi p)| over the duration (1.4 s);
// with reduced motion a steady 0.62 for 0.42 s. 0 outside the duration.
inline constexpr double kPLMCreatedItemFeedbackDuration = 1.4;
inline constexpr double kPLMCreatedItemFeedbackReducedDuration = 0.42;
inline constexpr double kPLMCreatedItemFeedbackReducedIntensity = 0.62;
double PLMCreatedItemFeedbackIntensity(double elapsed, bool reduceMotion);
double PLMCreatedItemFeedbackDurationSeconds(bool reduceMotion);

// While a transfer changes the folder a pane shows, its watcher lists the
// folder once, this long after the transfer was queued (so that a long one
// shows it has begun), then not before the transfer's end lists it.
inline constexpr std::chrono::milliseconds kPLMTransferWatcherReloadDelay{2000};

enum class PLMListingDepth { Folder, Flattened };

// Whether a listing of `shown` (a file URL) shows what changed in one of
// `folders`: the same folder (paths cleaned), or for a flattened listing,
// one below it too.
bool PLMListingShowsChangedFolder(const QUrl &shown, PLMListingDepth depth, const QList<QUrl> &folders);

// The transfers that change a pane's folder while they run, by job number,
// and what they allow the pane's watcher.
class PLMTransferReloadHold
{
public:
    void begin(quint64 job, std::chrono::milliseconds now);
    // False when the job was not held.
    bool end(quint64 job);
    // A transfer's end is due to be listed: the next watcher reload passes
    // the hold and the interval, at once.
    void setEndListingDue() { m_endListingDue = true; }
    bool isEndListingDue() const { return m_endListingDue; }
    void clear();
    bool isHolding() const { return !m_jobs.isEmpty(); }
    // How much longer a watcher reload waits at `now`, after one that started
    // at `lastReload` (`interval` apart when nothing holds); nothing while it
    // waits for a transfer's end.
    std::optional<std::chrono::milliseconds> watcherReloadWait(std::optional<std::chrono::milliseconds> lastReload,
                                                               std::chrono::milliseconds now,
                                                               std::chrono::milliseconds interval) const;
    // A watcher reload starts.
    void didReload();

private:
    QSet<quint64> m_jobs;
    std::chrono::milliseconds m_since{0};
    bool m_listedWhileHolding = false;
    bool m_endListingDue = false;
};
