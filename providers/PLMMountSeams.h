// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>

// What the providers ask of mount detection and of the remote-mount helper.
// The defaults are the real answers (the cached mount table, the helper's
// listing client); tests replace them to fake network mounts or a stuck
// helper.
//
// The functions are called from provider queues, any thread; they must not
// touch a network volume (they answer from the cached mount table).
struct PLMMountSeams {
    // Whether a local path lies on a network file system.
    std::function<bool(const QString &path)> isOnNetworkMount;
    // Mount points of the browsable volumes, "/" first.
    std::function<QStringList()> mountedVolumePaths;
    // Lists a network-mounted folder through the helper program. The
    // completion runs once, on the main thread, with the helper's entry
    // dictionaries (the JSON answer's entries) or an error. Time-outs are the
    // runner's NSURLErrorDomain -1001.
    using HelperListCompletion = std::function<void(QVariantList entries, PLMOptionalError error)>;
    std::function<void(const QUrl &url, PLMHiddenItems hidden, std::chrono::milliseconds timeout,
                       HelperListCompletion completion)>
        listThroughHelper;
};

// Replaces the seams; fields left empty get their defaults. Thread-safe.
void PLMSetMountSeams(PLMMountSeams seams);
// The current seams, every field set.
PLMMountSeams PLMCurrentMountSeams();
