// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMReloadTriggerRules.h"

#include "pane/PLMFilePaneViewController.h"
#include "pane/location/PLMLocationIdentity.h"

#include <cmath>
#include <numbers>

// Picks the row to select after removals and works out how strongly a new item is highlighted. The
// row search marks the removed rows in one pass, then looks below the last of them and after that
// above the first. The intensity divides the elapsed time by the duration for the motion setting,
// so the two functions cannot disagree about the end.
qsizetype PLMRowNearRemovedRows(const PLMItemList &items, const QSet<QString> &removed)
{
    qsizetype first = -1;
    qsizetype last = -1;
    QList<bool> isRemoved(items.size(), false);
    for (qsizetype row = 0; row < items.size(); ++row) {
        if (removed.contains(PLMHistoryIdentityForURL(items.at(row)->url))) {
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
    // A survivor between removed rows is not considered: with rows 0 to 4 and 1 and 3 removed, the
    // result is 4, not 2.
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
    // Covers times before the start and from the end on.
    if (progress < 0 || progress >= 1) {
        return 0;
    }
    if (reduceMotion) {
        return kPLMCreatedItemFeedbackReducedIntensity;
    }
    // Peaks at a quarter and three quarters of the duration, with 0 at the start and halfway.
    return std::abs(std::sin(2 * std::numbers::pi * progress));
}
