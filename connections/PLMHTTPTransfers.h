// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"
#include "connections/PLMHTTPSession.h"
#include "providers/PLMProvider.h"

#include <QByteArray>

#include <functional>
#include <optional>

// The download and upload routines every HTTP protocol shares. Results and
// progress arrive on the main queue; progress is sampled by main-queue
// timers, ten times a second for downloads and four for uploads.

enum PLMHTTPTransferErrorCode : qint64 {
    PLMRemoteDownloadFailedError = 570,
    PLMRemoteUploadFailedError = 571,
};

// Lets a protocol turn an answer of 400 or above into its own error before
// the routine's 570 or 571; nothing keeps the routine's.
using PLMHTTPStatusError = std::function<std::optional<PLMErrorValue>(long status, const QByteArray &body)>;

// Downloads into `destination` (bytes of a local path) through a hidden
// sibling; an answer of 400 or above ends with 570 and the answer's text,
// or "Remote download failed.". Cancelling `transfer` ends with -999 and
// leaves nothing under the destination.
void PLMStartDownloadRequest(PLMHTTPRequest request, const QByteArray &destination, PLMTransferProgress progress,
                             PLMErrorCompletion completion, const PLMConnectionTransferRef &transfer,
                             PLMHTTPStatusError statusError = {});

// Sends `file` as the request's body, streamed between the request's
// `bodyFilePrefix` and `bodyFileSuffix`. A transfer already cancelled sends nothing and ends
// with -999 "Upload cancelled.". An answer of 400 or above ends with
// `statusError`'s error, else 571 with the answer's text or "Remote upload
// failed."; success reports (size, size, 1.0) once more first.
void PLMStartUploadRequest(PLMHTTPRequest request, const QByteArray &file, PLMTransferProgress progress,
                           PLMErrorCompletion completion, const PLMConnectionTransferRef &transfer,
                           PLMHTTPStatusError statusError = {});

// The size of a local file (bytes of a path); unknown is 0.
qint64 PLMProgressFileSize(const QByteArray &file);

// An answer's body as text: empty when it is not valid UTF-8.
QString PLMHTTPBodyText(const QByteArray &body);
