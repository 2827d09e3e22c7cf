// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

// gtest opens every EXPECT_ and ASSERT_ with "switch (0) case 0: default:",
// which hides from clang the dangling else of such a macro written as the
// unbraced body of an if; GCC still sees it (-Wdangling-else) and a
// packager's GCC build with warnings as errors fails there. Without the
// opener clang reports the same place, so the clang builds of CI catch it.
#if defined(__clang__)
#undef GTEST_AMBIGUOUS_ELSE_BLOCKER_
#define GTEST_AMBIGUOUS_ELSE_BLOCKER_
#endif
