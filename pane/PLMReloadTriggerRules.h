// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QSet>
#include <QString>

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
double PLMCreatedItemFeedbackIntensity(double elapsed, bool reduceMotion);
double PLMCreatedItemFeedbackDurationSeconds(bool reduceMotion);
