// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"

#include <QList>
#include <QUrl>

#include <functional>

// For each URL, whether it is a local folder (stat, following links), found
// on a worker of its own so that a hung mount never holds the GUI thread.
// `completion` runs on the main queue with the answers in input order, only
// while `owner` lasts. URLs that are not local are never folders here.
void PLMCheckLocalFoldersAsync(const QList<QUrl> &urls, const PLMLifetime &owner,
                               std::function<void(const QList<bool> &isFolder)> completion);
