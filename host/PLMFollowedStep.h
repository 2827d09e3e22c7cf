// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class PLMWindowJobs;

// What a step calls once it has ended, on the main thread: its error and the
// folders it changed (beyond those it was started with).
using PLMStepDone = std::function<void(const PLMOptionalError &error, const QList<QUrl> &changed)>;

// Runs a short operation (a rename, a link, a signal to a process, an
// administrator's step) as a job the window's tracker follows: it shows no
// task of its own, and however it ends the tracker posts `folders` and the
// ones it reports as the folder-change notice every pane of every window
// hears. `step` starts the work and calls `done` once. `after` runs with the
// step's error once the panes have been told, unless the job was cancelled
// (its window went: the job then ends at once, with the folders known so
// far). Main thread.
void PLMRunFollowedStep(PLMWindowJobs &jobs, const QString &type, const QList<QUrl> &folders,
                        const std::function<void(PLMStepDone done)> &step,
                        std::function<void(const PLMOptionalError &error)> after = {});
