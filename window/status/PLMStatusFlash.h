// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a new status message flashes the row to draw the eye.
enum class PLMStatusFlash { No, Yes };
