// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

// Every job that changes what a folder holds announces the folder when it
// ends, so that every pane of every window that shows it lists it again:
// local folders, archive folders, connection folders and the Trash alike
// (local folders are also watched; the others only hear this).

// Posted with no sender; user-info "folders" holds the changed folders as a
// QList<QUrl>. Always delivered on the main thread.
inline constexpr char PLMFoldersDidChangeNotification[] = "PLMFoldersDidChangeNotification";

// Posts PLMFoldersDidChangeNotification for `folders` (nothing for an empty
// list). On the main thread the observers have run when this returns; from
// any other thread the post is queued to the main thread.
void PLMNotifyChangedFolders(const QList<QUrl> &folders);

// Whether a listing of `shown` (with everything below it when `below`) shows
// what changed in one of `folders`. File URLs are compared cleaned; others
// must agree in scheme, host, port and query, and in their cleaned path,
// trailing slashes aside. Pure; any thread.
bool PLMFolderChangeConcerns(const QUrl &shown, bool below, const QList<QUrl> &folders);
