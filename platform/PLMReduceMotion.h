// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the desktop asks for reduced motion: the GSettings key
// "enable-animations" of "org.gnome.desktop.interface" is false. Where that
// schema (or key) is not installed the answer is false. Read once per
// process (the first call) and kept; any thread.
bool PLMReduceMotionEnabled();
