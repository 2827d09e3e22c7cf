// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "tests/support/PLMTestEnvironment.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define PLM_TEST_HAS_LSAN 1
#endif
#endif

// The offscreen platform warns about every window operation it lacks
// (raising, size hints); those lines hide real warnings.
inline void PLMTestMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// After each test, drops the delayed and main-queue blocks it left and waits
// for its serial and global blocks, so that none of them runs in the next.
class PLMDispatchResetListener : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &test) override
    {
        if (!PLMDispatch::resetForTesting()) {
            fprintf(stderr, "%s.%s left blocks running on its queues\n", test.test_suite_name(), test.name());
        }
    }
};

// Media libraries (GStreamer, PulseAudio) end their threads while the process
// exits, and the leak checker's thread stop can crash on a thread half gone.
// Tests that play media ask for the check while every thread is still idle.
inline void PLMLeakCheckBeforeTeardownIfAsked()
{
#ifdef PLM_TEST_HAS_LSAN
    if (qEnvironmentVariableIsSet("PLM_TEST_LEAK_CHECK_BEFORE_TEARDOWN")) {
        __lsan_do_leak_check();
    }
#endif
}

// The main of every test binary: a fresh environment, the offscreen platform,
// one application object of type App, then the tests; the dispatch layer
// shuts down before the application object goes.
template<typename App>
int PLMRunTests(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    PLMTestEnvironment::setUp();
    qInstallMessageHandler(PLMTestMessageHandler);
    int result = 0;
    {
        App app(argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(new PLMDispatchResetListener);
        result = RUN_ALL_TESTS();
        PLMDispatch::shutdown();
        PLMLeakCheckBeforeTeardownIfAsked();
    }
    return result;
}
