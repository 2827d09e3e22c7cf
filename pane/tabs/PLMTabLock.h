// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a tab is locked. A locked tab opens every other location in a new
// tab; one that allows directory changes moves within its root and keeps
// that root as its location.
enum class PLMTabLock { None, Locked, LockedAllowingDirectoryChanges };
