// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a transfer copies or moves; the name alone, for the files that only
// pass it on (the copy job is PLMCopyJob.h).
enum class PLMCopyMoveOperation { Copy, Move };
