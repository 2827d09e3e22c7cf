// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMFileDescriptor.h"

#include <QByteArray>

// Opens `relativePath` below `dirFd` without following any symbolic link on
// the way (openat2 with RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH), so a folder
// swapped for a link mid-transfer cannot lead reads or writes elsewhere.
// Kernels without openat2 get a plain openat. errno is set on failure.
PLMFileDescriptor PLMOpenBeneath(int dirFd, const QByteArray &relativePath, int flags, mode_t mode = 0);
