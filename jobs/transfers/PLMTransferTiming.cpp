// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMTransferTiming.h"

#include "core/PLMHumanSize.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Turns a transfer's fraction, byte counts and start time into the texts and bar value shown for
// it. Each function works from its arguments alone, with the current time passed in, and treats a
// fraction that is not a number as 0.
constexpr double kMinimumRateSeconds = 0.25;
constexpr double kMinimumShownRate = 0.01;
constexpr double kEstimateFromFractionAbove = 0.01;

const QString &partSeparator()
{
    static const QString separator = QStringLiteral("  ·  ");
    return separator;
}

} // namespace

QString PLMTransferDurationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    // Hours are not wrapped into days: 90061 seconds give 25:01:01.
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

QString PLMTransferTimingText(double fraction, quint64 completedBytes, quint64 totalBytes,
                              const std::optional<QDateTime> &startedAt, PLMTimingElapsed elapsed, const QDateTime &now)
{
    // NaN needs its own test, since clamp would let it through.
    const double p = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    const bool known = startedAt.has_value() && startedAt->isValid();
    // A clock set back would give a negative time; it counts as 0.
    const double seconds = known ? std::max(0.0, double(startedAt->msecsTo(now)) / 1000.0) : 0.0;
    const double done = double(completedBytes);
    const double total = double(totalBytes);

    QStringList parts;
    if (elapsed == PLMTimingElapsed::Include) {
        parts.append(QStringLiteral("Elapsed %1").arg(PLMTransferDurationText(std::llround(seconds))));
    }
    if (totalBytes > 0) {
        parts.append(QStringLiteral("%1 of %2")
                         .arg(PLMHumanSize(std::min(completedBytes, totalBytes)), PLMHumanSize(totalBytes)));
    }
    if (p < 1 && totalBytes > 0 && completedBytes >= totalBytes) {
        // Everything is written; the system is still flushing or the server
        // confirming, so an estimate would only mislead.
        parts.append(QStringLiteral("Bytes sent to Linux; OS/server committing"));
        return parts.join(partSeparator());
    }

    QString estimate = QStringLiteral("--");
    if (p >= 1) {
        estimate = PLMTransferDurationText(0);
    } else if (completedBytes > 0 && completedBytes < totalBytes && known && seconds > kMinimumRateSeconds
               && done / seconds > 0) {
        // Bytes give the better estimate: 250 of 1000 in 10 s is 25 a second, so the other 750
        // need 30 s.
        estimate = PLMTransferDurationText(qint64(std::ceil((total - done) / (done / seconds))));
    } else if (p > kEstimateFromFractionAbove && known) {
        // Without usable byte counts the fraction serves: 0.25 after 10 s means 40 s in all, so 30
        // s remain.
        estimate = PLMTransferDurationText(qint64(std::ceil(std::max(0.0, seconds / p - seconds))));
    }
    parts.append(QStringLiteral("ETA %1").arg(estimate));

    if (completedBytes > 0 && known && seconds >= kMinimumRateSeconds) {
        const double rate = done / 1000000.0 / seconds;
        // A very slow transfer shows 0.01, not a 0.00 that would look stalled.
        parts.append(rate < kMinimumShownRate ? QStringLiteral("0.01 MB/s") : QString::asprintf("%.2f MB/s", rate));
    }
    return parts.join(partSeparator());
}

double PLMProgressBarFraction(double fraction)
{
    const double p = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // Only a finished transfer fills the bar: 0.997 is held at 0.99.
    return (p > 0 && p < 1) ? std::min(p, 0.99) : p;
}

QString PLMProgressPercentText(double fraction)
{
    const double p = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // Rounded down while running, so 99.6 shows 99%, never an early 100%.
    const double percent = (p > 0 && p < 1) ? std::floor(std::min(100 * p, 99.0)) : std::round(100 * p);
    return QString::asprintf("%3.0f%%", percent);
}
