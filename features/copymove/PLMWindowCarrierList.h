// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Registers the carriers of the kinds of location a main window copies
// between (PLMLocationCarrier.h), once per program; later calls do nothing.
// Main thread.
void PLMRegisterWindowCarriers();
