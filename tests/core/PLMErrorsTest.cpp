// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMErrors.h"

#include <gtest/gtest.h>

// Checks the domain, code and text of the application's errors, and which errors count as a
// cancellation. The first two tests build errors through the helper functions and read them back;
// the last runs a table of domain and code pairs through the cancellation test.
TEST(PLMErrors, ApplicationErrorMessages)
{
    const PLMErrorValue plain = PLMError(1701);
    EXPECT_TRUE(plain.is(PLMErrorDomain, 1701));
    EXPECT_EQ(plain.localizedDescription(), QStringLiteral("Pelmar operation failed"));
    EXPECT_EQ(PLMError(5, QString()).localizedDescription(), QString());
    EXPECT_EQ(PLMError(5, QStringLiteral("Nope")).localizedDescription(), QStringLiteral("Nope"));
}

TEST(PLMErrors, CancellationErrorMessages)
{
    EXPECT_TRUE(PLMCancellationError().is(PLMCocoaErrorDomain, 3072));
    EXPECT_EQ(PLMCancellationError().localizedDescription(), QStringLiteral("Operation cancelled."));
    // An empty text falls back to the default here, whereas PLMError keeps an empty text that it
    // is given.
    EXPECT_EQ(PLMCancellationError(QString()).localizedDescription(), QStringLiteral("Operation cancelled."));
    EXPECT_EQ(PLMCancellationError(QStringLiteral("Stopped.")).localizedDescription(), QStringLiteral("Stopped."));
}

TEST(PLMErrors, WhatCountsAsCancellation)
{
    struct Case {
        const char *domain;
        qint64 code;
        bool cancellation;
    };
    // The code counts only together with its domain: -999 is a cancellation for URL errors but not
    // for POSIX ones.
    const Case cases[] = {
        {PLMCocoaErrorDomain, 3072, true},
        {PLMCocoaErrorDomain, 3071, false},
        {PLMURLErrorDomain, -999, true},
        {PLMURLErrorDomain, -1001, false},
        {PLMPOSIXErrorDomain, -999, false},
        // Find's own domain and the split and join engine's domain
        {PLMErrorDomain, 3072, true},
        {PLMErrorDomain, -999, false},
        {"PLMFileJoinError", 3072, true},
        {"PLMFileJoinError", 14, false},
        {"PLMFileHashError", 3072, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMErrorIsCancellation(PLMErrorValue(QLatin1String(c.domain), c.code)), c.cancellation)
            << c.domain << " " << c.code;
    }
    // Having no error, as an empty optional or a null pointer, is not a cancellation.
    EXPECT_FALSE(PLMErrorIsCancellation(PLMOptionalError()));
    EXPECT_FALSE(PLMErrorIsCancellation(static_cast<const PLMErrorValue *>(nullptr)));
}
