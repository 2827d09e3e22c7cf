// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestMain.h"

int main(int argc, char **argv)
{
    return PLMRunTests<PLMTestApplication>(argc, argv);
}
