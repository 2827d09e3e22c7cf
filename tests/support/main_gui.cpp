// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/PLMTestMain.h"

#include <QGuiApplication>

// Runs the tests through PLMRunTests with a QGuiApplication.
int main(int argc, char **argv)
{
    return PLMRunTests<QGuiApplication>(argc, argv);
}
