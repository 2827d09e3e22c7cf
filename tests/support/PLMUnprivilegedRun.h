// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Tests whose permission checks must bite, in binaries that otherwise run as
// root (they mount, chown or read what nobody may):
//
//     if (::geteuid() == 0) {
//         if (PLMIsUnprivilegedRerun()) GTEST_SKIP() << "could not drop privileges";
//         EXPECT_EQ(PLMRunTestUnprivileged("Suite.Name"), 0);
//         return;
//     }

// Runs the tests of this binary that `filter` selects again as nobody
// (setpriv, no groups, no capabilities), with /tmp as TMPDIR and no session
// bus, and waits for them; their exit status, or -1 when they could not run.
// Their output goes to this binary's output.
int PLMRunTestUnprivileged(const QString &filter);

// Whether this process is such a re-run.
bool PLMIsUnprivilegedRerun();
