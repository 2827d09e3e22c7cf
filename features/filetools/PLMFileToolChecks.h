// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMToolWindowLaunching.h"
#include "platform/PLMErrorValue.h"

#include <QList>
#include <QUrl>

#include <optional>

// The checks the file tools make before their window opens: which of the
// items suit the tool, and the refusal when none or too many do. Pure: the
// directory flags were read before (off the GUI thread); any thread.

inline constexpr qint64 kPLMBatchRenameNothingError = 2410;
inline constexpr qint64 kPLMBatchRenameNotLocalError = 2411;
inline constexpr qint64 kPLMHashNoFileError = 2420;
inline constexpr qint64 kPLMVerifyHashFileError = 2421;
inline constexpr qint64 kPLMSplitFileError = 2430;
inline constexpr qint64 kPLMSplitTargetError = 2431;
inline constexpr qint64 kPLMJoinPartError = 2432;
inline constexpr qint64 kPLMJoinTargetError = 2433;

// What a launcher opens with, or why it refuses.
struct PLMLaunchChoice {
    QList<QUrl> items;
    QUrl target; // split and join: the target folder
    PLMOptionalError refusal;
};

PLMLaunchChoice PLMChooseBatchRename(const QList<QUrl> &urls);
PLMLaunchChoice PLMChooseFileHashes(const QList<PLMLaunchItem> &selection);
PLMLaunchChoice PLMChooseHashVerification(const QList<PLMLaunchItem> &selection);
PLMLaunchChoice PLMChooseSplit(const QList<PLMLaunchItem> &selection, const PLMLaunchItem &target);
// The whole selection goes to the join window once one of its file URLs is
// named like a split part; the part test reads only the name.
PLMLaunchChoice PLMChooseJoin(const QList<PLMLaunchItem> &selection, const PLMLaunchItem &target);
