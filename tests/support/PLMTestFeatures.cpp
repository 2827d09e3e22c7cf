// SPDX-License-Identifier: GPL-3.0-or-later
// Installs the program's window features when a test binary of the window
// starts, before any test asks the command registry.
#include "app/PLMWindowFeatures.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    PLMInstallWindowFeatures();
    return true;
}();

} // namespace
