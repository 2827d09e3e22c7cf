// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The disk side of making new items: links, empty files and files with
// content. Nothing here replaces what stands at a name: links are made with
// symlinkat, empty files with O_CREAT|O_EXCL, files with content under a
// hidden name first and renamed into place without replacing. These block on
// the disk: workers only, except where a function says otherwise.

// What a folder of the active pane is, for the new-item commands. The device
// list root and every other scheme (Trash, applications, processes) are None.
enum class PLMNewItemFolderKind { None, Local, Connection, Archive, Device };
PLMNewItemFolderKind PLMNewItemFolderKindForURL(const QUrl &url);

// A name that is no single safe component ("", ".", "..", "/" or NUL in it).
PLMErrorValue PLMNewItemInvalidNameError(const QString &name);
// The pane already lists a file of the asked name (1722).
PLMErrorValue PLMNewItemFileExistsError();

// The name a link to the local `source` gets before numbering: its last
// component's bytes and " symlink". Pure.
QByteArray PLMSymlinkNameForSource(const QUrl &source);

struct PLMSymlinkRun {
    QList<QUrl> created; // in source order
    QUrl first;          // the first link's URL, also after a failure
    PLMOptionalError error;
};
// A link in `folder` to each local source (others are skipped), named
// PLMSymlinkNameForSource made unique; the target is the source's absolute
// path as bytes. A name taken between the check and the link moves on to
// the next number. Stops at the first failure.
PLMSymlinkRun PLMMakeSymlinks(const QList<QUrl> &sources, const QUrl &folder);

// An empty file at `url` (a local file URL), mode 0666 less the umask;
// fails with the file-exists error when anything stands there (a dangling
// link too).
PLMResult<void> PLMCreateEmptyFile(const QUrl &url);

// `data` as a new file at `url`: written to a hidden ".plm-new-…" sibling,
// then renamed into place without replacing. A failure leaves nothing under
// either name; the file-exists error when the name is taken.
PLMResult<void> PLMWriteNewFile(const QUrl &url, const QByteArray &data);

// A fresh folder "<prefix><UUID>" under the private temporary root holding
// `data` as the file `name` (a single safe component). Returns the file's
// URL; the caller removes its folder (PLMRemoveStagingFolderOf).
PLMResult<QUrl> PLMStageNewFile(const QString &prefix, const QString &name, const QByteArray &data);
// Removes the staging folder that holds `stagedFile`. Any thread.
void PLMRemoveStagingFolderOf(const QUrl &stagedFile);
