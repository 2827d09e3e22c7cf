// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QUrl>

// Small pieces the window's file operations share around their real work.

class PLMPane;

// Highlights created items in each pane that shows their parent folder. The
// folders are matched by file identity, so a pane showing the folder through
// a link or another mount of the volume matches too; the identities are read
// on a worker (a dead mount cannot freeze the window) and the panes are
// told on the main thread, when they still exist. Main thread.
void PLMFlashCreatedURLsInPanes(const QList<QUrl> &urls, const QList<PLMPane *> &panes);

// The end of an operation too short to be a job that changed `folders` and
// what `panes` show (the panes it acted in): posts the folder-change notice
// for both through the job tracker, so that these panes and every pane of
// every window showing one of the folders list it again. A job records the
// same in its changed folders instead. Main thread.
void PLMAnnounceChangedFolders(const QList<QUrl> &folders, const QList<PLMPane *> &panes = {});

// What `panes` show, each once (none for a pane that is gone): the folders an
// operation acting in them stands for.
QList<QUrl> PLMFoldersShownBy(const QList<PLMPane *> &panes);

// The folders holding `urls` (each once).
QList<QUrl> PLMFoldersOfURLs(const QList<QUrl> &urls);

// Selects `url` in `pane`: a pane showing its folder lists it again with
// the item selected; any other pane goes to the folder and selects it there.
// The item's folder, `changed` and what `panes` show are announced as
// changed in one notice, so that every window lists them again and no pane
// lists twice.
void PLMReloadRevealingURL(PLMPane *pane, const QUrl &url, const QList<QUrl> &changed = {},
                           const QList<PLMPane *> &panes = {});
// The same after a job's end told the panes: `pane`, which shows the item's
// folder, lists it again already, and selects the item once it holds it.
void PLMRevealListedURL(PLMPane *pane, const QUrl &url);

// The top-level items an extraction of archive entry URLs into `directory`
// creates, once each, in entry order: the directory with each entry's first
// path component. Entries whose first component is "", "/", "." or ".." are
// skipped. Empty for a directory that is not local. Pure.
QList<QUrl> PLMTopLevelDestinationURLsForArchiveEntryURLs(const QList<QUrl> &entryURLs, const QUrl &directory);
