// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a listing request asks for besides the items.
struct PLMReloadOptions {
    bool selectDefault = false;
    bool scrollSelection = true;
    bool showProgress = true;
};
