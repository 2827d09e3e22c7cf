// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

#include <optional>

// Every component that deletes, moves away or trashes items announces it, so
// that panes showing a removed folder can move to the nearest surviving parent.

// Posted with no sender; user-info "urls" holds the removed URLs as a
// QList<QUrl>. Always delivered on the main thread.
inline constexpr char PLMItemsDidRemoveNotification[] = "PLMItemsDidRemoveNotification";

// Posts PLMItemsDidRemoveNotification for `urls` (nothing for an empty list).
// On the main thread the observers have run when this returns; from any other
// thread the post is queued to the main thread.
void PLMNotifyRemovedURLs(const QList<QUrl> &urls);

// The URL a pane showing `shownURL` should show after `removedURLs` were
// removed, or nothing when it is not affected: the parent of the outermost
// removed folder that is or contains the shown location. File URLs are
// compared cleaned, with a leading "/private" before "/var", "/tmp" and
// "/etc" folded away; other URLs must agree in scheme, host, port and query.
// Removing "/" never moves a pane. Pure; any thread.
std::optional<QUrl> PLMParentAfterRemovingURLs(const QUrl &shownURL, const QList<QUrl> &removedURLs);
