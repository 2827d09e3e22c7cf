// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/PLMTestEnvironment.h"

#include <gtest/gtest.h>

// The main of every test binary: a fresh environment, the offscreen platform,
// one application object of type App, then the tests.
template<typename App>
int PLMRunTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PLMTestEnvironment::setUp();
    int result = 0;
    {
        App app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    PLMTestEnvironment::tearDown();
    return result;
}
