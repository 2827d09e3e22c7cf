// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestMain.h"

#include <QCoreApplication>

// Runs the tests through PLMRunTests with a QCoreApplication.
int main(int argc, char **argv)
{
    return PLMRunTests<QCoreApplication>(argc, argv);
}
