// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Joining the parts of a split file. So far only the test the pane's context
// menu uses to offer the join.
class PLMFileJoinEngine
{
public:
    // Whether `fileName` looks like one part of a split file, without regard
    // to case: an extension of 2 to 6 digits ("movie.001"), "part" or "chunk"
    // and 1 to 6 digits ("a.part3"), a name ending in ".", "_" or "-" and two
    // letters ("backup_aa"), or "x" and two letters ("xab", split's own
    // names). False for an empty name. Pure; any thread.
    static bool isRecognizedPartFilename(const QString &fileName);
};
