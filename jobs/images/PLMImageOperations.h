// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/PLMImageEdits.h"
#include "platform/PLMResult.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// The file work of one image edit, run by an image batch's worker: the edit
// from a source file into a new file, and placing that file, either over
// the source (in place) or under the first free name of an output folder.
// Paths are bytes. Thread-safe; never on the GUI thread.

// Codes of PLMErrorDomain besides the media library's (1223, 1224, 1227,
// 1228).
enum PLMImageBatchErrorCode : qint64 {
    PLMResizeSourceUnreadableError = 1225,
    PLMResizeUndecodableError = 1226,
    PLMImageInPlaceUnsupportedError = 1229,
};

// Reads `source`, edits it and writes the result to `destination`, which
// must not exist.
using PLMImageOperation = std::function<PLMResult<void>(const QByteArray &source, const QByteArray &destination)>;
PLMImageOperation PLMTransformImageOperation(PLMImageTransform transform);
PLMImageOperation PLMResizeImageOperation(const PLMImageResizeRequest &request);

// A new hidden ".plm-image-<UUID>.<ext>" path beside `path` (its extension,
// "img" without one).
QByteArray PLMTemporaryImagePathBeside(const QByteArray &path);

// Where an in-place edit of `path` writes: beside the final target when
// `path` is a symbolic link, so the link stays a link.
QByteArray PLMInPlaceImagePath(const QByteArray &path);

// Puts the contents of `temporaryPath` in the place of `path` as every save
// does (PLMReplaceFileContents): the original keeps its owner, mode,
// attributes and other names, and stays as it was on failure.
PLMResult<void> PLMReplaceImageFile(const QByteArray &path, const QByteArray &temporaryPath);

// Renames `hiddenPath` into `folder` under "name.ext", else "name 2.ext",
// "name 3.ext" … without ever replacing anything; the claimed URL.
PLMResult<QUrl> PLMClaimImageCopyName(const QByteArray &hiddenPath, const QUrl &folder, const QByteArray &fileName);

// True when `urls` is not empty, none is a folder (as the caller's listing
// knows them, in `folders`) and every name's extension is an image type.
bool PLMURLsAreImagesOnly(const QList<QUrl> &urls, const QSet<QUrl> &folders);
