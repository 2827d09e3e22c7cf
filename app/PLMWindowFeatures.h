// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Installs the features that make the main window (their rows, menu places,
// enabled rules and what they attach to each window) into the command
// registry, once, before the first window opens.
void PLMInstallWindowFeatures();
