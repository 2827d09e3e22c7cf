// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/reload/PLMReloadTriggerRules.h"

#include "pane/location/PLMLocationIdentity.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <numbers>

// Holds the arithmetic behind the reload triggers: which row replaces removed ones, how strong a
// highlight is, which folder changes a listing shows and how long a watcher reload waits during
// transfers. The free functions depend on their arguments alone; only the transfer hold keeps
// state. Its begin() and end() track jobs, watcherReloadWait() answers without changing anything,
// and didReload() must follow when the reload really starts, or the same permission is given
// again.
qsizetype PLMRowNearRemovedRows(const PLMItemList &items, const QSet<QString> &removed)
{
    qsizetype first = -1;
    qsizetype last = -1;
    QList<bool> isRemoved(items.size(), false);
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (removed.contains(PLMHistoryIdentityForItemURL(items.at(row)->url))) {
            isRemoved[row] = true;
            if (first < 0) {
                first = row;
            }
            last = row;
        }
    }
    if (first < 0) {
        return -1;
    }
    // With rows 1 and 3 of 0 to 4 removed, the search starts at 4 and returns it, passing over the
    // surviving row 2 between them.
    for (qsizetype row = last + 1; row < items.size(); ++row) {
        if (!isRemoved.at(row)) {
            return row;
        }
    }
    for (qsizetype row = first - 1; row >= 0; --row) {
        if (!isRemoved.at(row)) {
            return row;
        }
    }
    return -1;
}

double PLMCreatedItemFeedbackDurationSeconds(bool reduceMotion)
{
    return reduceMotion ? kPLMCreatedItemFeedbackReducedDuration : kPLMCreatedItemFeedbackDuration;
}

double PLMCreatedItemFeedbackIntensity(double elapsed, bool reduceMotion)
{
    const double progress = elapsed / PLMCreatedItemFeedbackDurationSeconds(reduceMotion);
    // Also catches a time before the start, which gives a negative progress.
    if (progress < 0 || progress >= 1) {
        return 0;
    }
    if (reduceMotion) {
        return kPLMCreatedItemFeedbackReducedIntensity;
    }
    // Over 1.4 s the peaks lie at 0.35 s and 1.05 s, with zero at 0.7 s between them; the absolute
    // value turns the sine's negative half into the second pulse.
    return std::abs(std::sin(2 * std::numbers::pi * progress));
}

bool PLMListingShowsChangedFolder(const QUrl &shown, PLMListingDepth depth, const QList<QUrl> &folders)
{
    if (!shown.isLocalFile()) {
        return false;
    }
    const QString path = QDir::cleanPath(shown.toLocalFile());
    // The closing slash keeps "/a/bc" from counting as below "/a/b"; the root already ends in one.
    const QString prefix = path.endsWith(u'/') ? path : path + u'/';
    return std::any_of(folders.begin(), folders.end(), [&](const QUrl &folder) {
        if (!folder.isLocalFile()) {
            return false;
        }
        const QString changed = QDir::cleanPath(folder.toLocalFile());
        return changed == path || (depth == PLMListingDepth::Flattened && changed.startsWith(prefix));
    });
}

void PLMTransferReloadHold::begin(quint64 job, std::chrono::milliseconds now)
{
    // Only the first of overlapping jobs starts the clock: with jobs begun at 0 and 1500 ms, the
    // listing is still allowed at 2000 ms.
    if (m_jobs.isEmpty()) {
        m_since = now;
        m_listedWhileHolding = false;
        m_endListingDue = false;
    }
    m_jobs.insert(job);
}

bool PLMTransferReloadHold::end(quint64 job)
{
    return m_jobs.remove(job);
}

void PLMTransferReloadHold::clear()
{
    m_jobs.clear();
    m_endListingDue = false;
}

std::optional<std::chrono::milliseconds>
PLMTransferReloadHold::watcherReloadWait(std::optional<std::chrono::milliseconds> lastReload,
                                         std::chrono::milliseconds now, std::chrono::milliseconds interval) const
{
    if (m_endListingDue) {
        return std::chrono::milliseconds(0); // the user waits for the copies to show
    }
    if (isHolding()) {
        if (m_listedWhileHolding) {
            return std::nullopt;
        }
        // Held since 10000 ms and asked at 10250 ms, the answer is 1750 ms.
        const std::chrono::milliseconds due = m_since + kPLMTransferWatcherReloadDelay;
        return now >= due ? std::chrono::milliseconds(0) : due - now;
    }
    if (!lastReload || now - *lastReload >= interval) {
        return std::chrono::milliseconds(0);
    }
    return interval - (now - *lastReload);
}

void PLMTransferReloadHold::didReload()
{
    // A listing for a finished transfer is not charged to others still running, which keep their
    // own single listing.
    if (m_endListingDue) {
        m_endListingDue = false;
    } else if (isHolding()) {
        m_listedWhileHolding = true;
    }
}
