// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

struct PLMItem;

// Whether an item stays visible; empty keeps every item.
using PLMListingFilter = std::function<bool(const PLMItem &item)>;
