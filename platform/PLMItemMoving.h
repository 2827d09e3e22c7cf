// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QUrl>

// Moving and copying one whole item (a file, a link or a folder tree) to a
// new path without ever replacing what stands there. Paths are native bytes.
// Blocking: never on the GUI thread. Thread-safe.

// Copies `from` (links not followed) to `to`: the copy is made under a
// hidden ".plm-" sibling of `to` and renamed into place with no-replace, so
// a failure leaves nothing under the final name and an item that appeared
// at `to` meanwhile is kept (file-exists error).
PLMResult<void> PLMCopyItemNoReplace(const QByteArray &from, const QByteArray &to);

// Renames `from` to `to` with no-replace; across file systems (EXDEV) the
// item is copied as above and the original removed afterwards. A source that
// may not be removed is refused before the copy. When the removal fails
// anyway (an immutable file), the copy is taken back only while nothing of
// the original has gone; otherwise both halves stay and the error, naming
// `from`, says where they are. Never removes the only full copy of a file.
PLMResult<void> PLMMoveItemNoReplace(const QByteArray &from, const QByteArray &to);

// The POSIX error number an error carries, itself or underneath; 0 for none.
int PLMPOSIXCodeOfError(const PLMErrorValue &error);

// The file URL of native path bytes, percent-encoded so that a name that is
// not UTF-8 keeps its bytes.
QUrl PLMFileURLForPathBytes(const QByteArray &path);
