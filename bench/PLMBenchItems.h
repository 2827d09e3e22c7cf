// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "providers/PLMProvider.h"

// `count` listing items with generated names (digits, case, accents), sizes,
// dates and kinds, the same for every run; one folder in twenty.
PLMItemList PLMBenchGeneratedItems(qsizetype count);
