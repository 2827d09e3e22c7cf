// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QList>
#include <QString>
#include <QUrl>

// Small pieces the window's file operations share around their real work.

class PLMPane;

// Highlights created items in each pane that shows their parent folder. The
// folders are matched by file identity, so a pane showing the folder through
// a link or another mount of the volume matches too; the identities are read
// on a worker (a dead mount cannot freeze the window) and the panes are
// told on the main thread, when they still exist. Main thread.
void PLMFlashCreatedURLsInPanes(const QList<QUrl> &urls, const QList<PLMPane *> &panes);

// What `panes` show, each once (none for a pane that is gone): the folders an
// operation acting in them stands for.
QList<QUrl> PLMFoldersShownBy(const QList<PLMPane *> &panes);

// How a status line names items: "name" for one, "N items" for more.
QString PLMDisplayNameForURLs(const QList<QUrl> &urls);

// The folders holding `urls` (each once).
QList<QUrl> PLMFoldersOfURLs(const QList<QUrl> &urls);

// After the end of a job or step that told the panes what changed: selects
// the item `url` in `pane`. A pane showing its folder selects it once its
// listing holds it; any other pane goes to the folder and selects it there.
void PLMSelectArrivedURL(PLMPane *pane, const QUrl &url);
// The same for a pane that shows the item's folder: it lists once more
// when its listing has ended already.
void PLMRevealListedURL(PLMPane *pane, const QUrl &url);

// The top-level items an extraction of archive entry URLs into `directory`
// creates, once each, in entry order: the directory with each entry's first
// path component. Entries whose first component is "", "/", "." or ".." are
// skipped. Empty for a directory that is not local. Pure.
QList<QUrl> PLMTopLevelDestinationURLsForArchiveEntryURLs(const QList<QUrl> &entryURLs, const QUrl &directory);
