// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

struct PLMConnection;

// Moves of remote items into another folder of the same connection, made by
// the server itself, and the pure rules around them.

enum PLMNativeMoveErrorCode : qint64 {
    PLMNativeMoveRefusedError = 601,
    PLMNativeMoveUnsupportedError = 603,
};

// Whether the provider identifier has a move request of its own.
bool PLMConnectionProviderHasNativeMove(const QString &provider);

// The remote path compared by the move rules: the decoded path, "/" when
// empty, trailing "/" removed down to one character.
QString PLMConnectionComparablePath(const QUrl &url);

// Where `item` lands when moved into `folder` of the same connection, or an
// empty URL when it cannot be said. A folder's trailing "/" is kept.
QUrl PLMConnectionNativeMoveDestinationURL(const QUrl &item, const QUrl &folder);

// The sentence that says why `items` cannot be moved into `folder`, or none.
// `connectionForHost` reads the saved record of a URL host.
std::optional<QString>
PLMNativeMoveRefusal(const QList<QUrl> &items, const QUrl &folder,
                     const std::function<std::optional<PLMConnection>(const QString &host)> &connectionForHost);

// One item's move request; the completion runs on the main queue.
using PLMNativeMoveStep = std::function<void(const QUrl &item, PLMErrorCompletion completion)>;
// The destinations of the items moved, in order, and the error that stopped
// the run.
using PLMNativeMoveCompletion = std::function<void(QList<QUrl> moved, PLMOptionalError error)>;

// Moves the items strictly one after another, each request started from the
// previous one's answer; the first failure stops the run. Every moved item is
// announced as removed at its old place.
void PLMRunNativeMoveSteps(const QList<QUrl> &items, const QUrl &folder, PLMNativeMoveStep step,
                           PLMNativeMoveCompletion completion);
