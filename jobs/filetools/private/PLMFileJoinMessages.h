// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QString>

// An error of the split and join engine's domain with the code's own
// message; `name` fills the messages that name a part or a file.
PLMErrorValue PLMFileJoinErrorWithCode(qint64 code, const QString &name = {});
