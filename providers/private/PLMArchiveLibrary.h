// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMResult.h"

#include <QString>

#include <optional>

// Extraction with libarchive inside the process, for archives whose password
// must never reach a command line (every local user can read those in /proc).
// The password is handed to libarchive in memory and wiped afterwards.
//
// Entries with an absolute path or a ".." component are refused, nothing is
// written through a symbolic link, owners and set-id bits are not restored.
// Errors: 1717 when an encrypted entry cannot be read (no password, or a
// wrong one), 1701 with libarchive's words for anything else, the
// cancellation error, or the file error of opening the archive.
PLMResult<void> PLMExtractArchiveInProcess(const QString &archivePath, const QString &destinationFolder,
                                           const std::optional<QString> &password,
                                           const PLMCancellationToken *cancellation);
