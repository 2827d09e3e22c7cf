// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// Where the helper program PLMRemoteMountHelper is, looked up anew at each
// call from our own executable (/proc/self/exe), never through PATH: beside
// it (the build tree puts every program in one bin/ folder), then in the
// installed libexec folder relative to it. Only an executable regular file
// counts. Any thread.
std::optional<QString> PLMRemoteMountHelperExecutablePath();

// Test seam: a path used in place of the lookup ("" means "missing"); nullopt
// restores the lookup.
void PLMSetRemoteMountHelperPathForTesting(std::optional<QString> path);
