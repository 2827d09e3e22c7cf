// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Writes a zip archive with a password in this process (libarchive), in the
// traditional zip encryption that `zip -P` writes and every unzip opens, so
// that the password never reaches a command line. `names` lie in `folder`
// and are stored under those names; folders are walked, links at the top are
// followed, links below are stored as links. Reports the bytes read so far
// and stops with the user-cancelled error when asked. Worker thread.
PLMOptionalError PLMWriteEncryptedZip(const QString &archivePath, const QByteArray &folder,
                                      const QList<QByteArray> &names, int level, const QString &password,
                                      const std::function<bool()> &isCancelled,
                                      const std::function<void(quint64 bytesRead)> &progress);
