// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/PLMTestEnvironment.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

// The offscreen platform warns about every window operation it lacks
// (raising, size hints); those lines hide real warnings.
inline void PLMTestMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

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
    qInstallMessageHandler(PLMTestMessageHandler);
    int result = 0;
    {
        App app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
