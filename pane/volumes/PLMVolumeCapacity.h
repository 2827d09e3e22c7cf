// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <optional>

// Free and total space of a volume, asked without ever blocking the caller.
//
// At most one reading per volume path is in flight in the whole process: a
// question about a volume whose reading is still running waits for that
// reading instead of starting another, so a volume whose statvfs hangs (a
// dead network server) holds one pool thread however often panes navigate on
// it. Each reading runs on a serial queue of its own, never on the shared
// global queue, whose few threads must not be held by a hung call.
//
// Answers run on the main queue, in the order they were asked; the caller
// guards them with its lifetime. query() may be called from any thread.

struct PLMVolumeCapacity {
    std::optional<quint64> available; // bytes free for ordinary use
    std::optional<quint64> total;
};

class PLMVolumeCapacityQueries
{
public:
    using Answer = std::function<void(PLMVolumeCapacity)>;
    static void query(const QString &volumePath, Answer answer);

    // Test seam: what reads a volume (default statvfs); null restores it.
    // Counts the readings started since.
    static void setReaderForTesting(std::function<PLMVolumeCapacity(const QString &)> reader);
    static int readingsStartedForTesting();
};

// "%.2f GB of %.2f GB free" in decimal gigabytes, or "Storage information
// unavailable" when a value is missing.
QString PLMVolumeCapacityText(const PLMVolumeCapacity &capacity);
