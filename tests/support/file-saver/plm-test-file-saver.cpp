// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a file the way the program does, for the tests that run the save as
// another user (under setpriv):
//
//   plm-test-file-saver PATH CONTENTS
//
// PATH is taken as the bytes it is. Exits 0 when saved, else 1 with the
// error's text on standard error.
#include "platform/PLMFileReplacing.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: plm-test-file-saver PATH CONTENTS\n");
        return 2;
    }
    const PLMResult<void> saved = PLMWriteFileAtomically(QByteArray(argv[1]), QByteArray(argv[2]));
    if (!saved) {
        std::fprintf(stderr, "%s\n", saved.error().localizedDescription().toUtf8().constData());
        return 1;
    }
    return 0;
}
