// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

#include <QUrl>

#include <functional>

// What a location that cannot be read as local files offers to copy one of
// its files to a local path: the connection providers adopt it. Progress and
// the completion come on the main thread; the completion comes exactly once,
// with the cancellation error after the returned cancel was called. The
// provider writes `localFileURL` only (made with O_EXCL; it must not exist)
// and leaves a partial file to the caller.
using PLMDownloadProgress = std::function<void(double fraction, qint64 completedBytes, qint64 totalBytes)>;
using PLMDownloadCancel = std::function<void()>;

class PLMFileDownloading
{
public:
    virtual ~PLMFileDownloading() = default;
    virtual PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                          PLMErrorCompletion completion)
        = 0;
};
