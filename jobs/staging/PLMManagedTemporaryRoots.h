// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The folders staged copies live in, all inside the staging root
// (PLMStagingDirectory()): a UUID folder of "RemoteFiles", "DeviceTemp",
// "Share", "RemoteDrag" (remote items dropped onto another connection) or
// "ProviderFiles" (items got through their provider's getURL) for one
// staging step, and the archive provider's
// "plm-archive-open-<UUID>" and "plm-archive-<UUID>" folders. Each is made for
// one step and removed as a whole; nothing else is ever removed here.

enum class PLMStagingArea { RemoteFiles, DeviceTemp, Share, RemoteDrag, ProviderFiles };

// A new, empty UUID folder of the area (0700), its parents made and checked
// without following links. Blocking: never on the GUI thread.
PLMResult<QString> PLMMakeStagingFolder(PLMStagingArea area);

// The managed folder that holds `url`, or none: only file URLs below
// `stagingRoot` (default the staging root's path) in one of the folders
// above. Pure: the path is compared as text, cleaned, links not resolved.
std::optional<QUrl> PLMManagedTemporaryRootForURL(const QUrl &url, const QString &stagingRoot = {});

// Removes, on a background queue, every managed folder that holds one of the
// URLs; others are ignored, failures too. The removal walks down from the
// staging root without following links, so it never leaves it. Any thread.
void PLMCleanupManagedTemporaryURLs(const QList<QUrl> &urls);
// The same, waiting for the removal: for workers and tests.
void PLMCleanupManagedTemporaryURLsNow(const QList<QUrl> &urls, const QString &stagingRoot = {});

// Clears the execute (and set-id) bits of every regular file at or below
// each staged URL, links not followed, so that a staged copy never runs by a
// double click; folders stay searchable. Other URLs are left alone. Blocking.
void PLMRemoveExecuteBitsFromStagedURLs(const QList<QUrl> &urls);

// An error when an item of `bytes` does not fit into what the staging root
// has free; it names both sizes. Blocking.
PLMResult<void> PLMCheckStagingSpace(const QString &name, quint64 bytes);
