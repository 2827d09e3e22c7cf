// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QString>

// Reads a whole regular file, at most `limit` bytes of it. The cap holds
// whatever size the file reports (a file may grow while it is read). FIFOs,
// sockets and devices are refused without blocking.
//
// Errors: the file domain's read errors (no such file 260, no permission 257,
// …); a file that is not regular 256; a file over the limit 263
// (PLMFileReadTooLargeError).
PLMResult<QByteArray> PLMReadRegularFile(const QString &path, qint64 limit);
// The same for a path as bytes, as the file system gives it.
PLMResult<QByteArray> PLMReadRegularFile(const QByteArray &path, qint64 limit);
