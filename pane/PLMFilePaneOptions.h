// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPaneScheduler.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class PLMPane;
class QObject;

struct PLMFilePaneOptions {
    // Makes the provider of each kind; empty: the real providers
    // (PLMMakeRealPaneProvider).
    std::function<std::unique_ptr<PLMProvider>(PLMProviderKind)> providerFactory;
    // Empty: the main queue's timers.
    PLMPaneScheduler scheduler;
    // The mounted volumes for resource identities; empty: the local provider's.
    std::function<QList<QUrl>()> mountedVolumeURLs;
    // A monotonic clock for rate limits and highlights; empty: the steady
    // clock. Tests pass the manual clock's.
    std::function<std::chrono::milliseconds()> now;
    // Whether animations are reduced; empty: the desktop's setting
    // (PLMReduceMotionEnabled).
    std::function<bool()> reduceMotion;
};

// A file pane (PLMFilePaneViewController) for callers that need no more of it
// than PLMPane.
std::unique_ptr<PLMPane> PLMMakeFilePane(const QUrl &initialURL, PLMFilePaneOptions options = {},
                                         QObject *parent = nullptr);
