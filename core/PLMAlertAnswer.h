// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The answer to an alert or sheet: the button that ended it, counted in the
// order the buttons were added, or None when it ended without one (closed by
// its owner, or no button was pressed).
enum class PLMAlertAnswer : int {
    None = -1,
    FirstButton = 0,
    SecondButton = 1,
    ThirdButton = 2,
};

// The answer of the button at `index` among the buttons in the order they were
// added; None for a negative index.
constexpr PLMAlertAnswer PLMAlertAnswerForButtonIndex(qsizetype index)
{
    return index < 0 ? PLMAlertAnswer::None : PLMAlertAnswer(int(index));
}
