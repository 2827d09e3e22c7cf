// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The figures every progress display shows the same way: the status row of a
// main window and the foreground transfer windows. Pure functions, any thread.

enum class PLMTimingElapsed { Omit, Include };

// One line of parts joined by "  ·  ": the elapsed time (with Include), the
// done and total sizes when the total is known, then either "Bytes sent to
// Linux; OS/server committing" (every byte handed over, fraction below 1) or
// the estimate "ETA hh:mm:ss" and the rate "x.xx MB/s" (decimal megabytes;
// never shown below 0.01). `now` is for tests.
QString PLMTransferTimingText(double fraction, quint64 completedBytes, quint64 totalBytes,
                              const std::optional<QDateTime> &startedAt, PLMTimingElapsed elapsed,
                              const QDateTime &now = QDateTime::currentDateTimeUtc());

// "hh:mm:ss" of whole seconds; hours take more digits when needed.
QString PLMTransferDurationText(qint64 seconds);

// What a bar shows for a fraction: a running operation (0 < f < 1) never
// shows a full bar (at most 0.99); the fraction is clamped to [0, 1].
double PLMProgressBarFraction(double fraction);

// "%3.0f%%": at most 99 while running (rounded down), else the rounded value.
QString PLMProgressPercentText(double fraction);
