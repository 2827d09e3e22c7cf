// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PLMWindowHost;

// Opens `urls` in the application a stored setting names ("general.viewFilesWith",
// "general.editFilesWith"). `resolve` turns the stored value into the
// application and runs on a worker, since it may read the disk. Back on the
// main thread: when it found none, `missing` runs; else the status line says
// "<action> <names>", `opening` runs and the files open in the application,
// a failure showing as a sheet. Nothing runs once `host`'s window is gone.
// Main thread only.
void PLMOpenURLsWithStoredApplication(PLMWindowHost &host, const QList<QUrl> &urls, const QString &stored,
                                      std::optional<QUrl> (*resolve)(const QString &), const QString &action,
                                      std::function<void()> opening, std::function<void()> missing);
