// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMKindBySuffix.h"

#include <gtest/gtest.h>

// The cache must answer as an uncached lookup would: a double suffix keeps
// its own entry, so "y.gz" never takes the kind of "x.tar.gz".
TEST(PLMKindBySuffix, CachedAnswersEqualFreshLookups)
{
    PLMKindBySuffix cached(QStringLiteral("Document"));
    const QStringList names{"x.tar.gz", "y.gz", "z.tar.gz", "A.PDF", "b.pdf", "README", ".bashrc", "c.unknownsuffix"};
    for (const QString &name : names) {
        PLMKindBySuffix fresh(QStringLiteral("Document"));
        EXPECT_EQ(cached.kindForName(name), fresh.kindForName(name)) << name.toStdString();
    }
    EXPECT_EQ(cached.kindForName(QStringLiteral("README")), QStringLiteral("Document"));
    EXPECT_NE(cached.kindForName(QStringLiteral("y.gz")), cached.kindForName(QStringLiteral("x.tar.gz")));
}
