// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class PLMTransferTask;
struct PLMTransferTaskSnapshot;

// The one sound that follows a delete command: its engine tasks form a
// group, and when the last of them has reported a final state and at least
// one completed, the delete sound plays (when the setting allows it). A
// command whose tasks all failed or were cancelled stays silent. Main
// thread only.
class PLMDeleteFeedback
{
public:
    void trackDeleteFeedbackForTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks);
    // A task reached a final state; reports after the first are ignored.
    void finishDeleteFeedbackForTask(const PLMTransferTaskSnapshot &task);

    // The sound theme's "trash-empty" ("complete" where the theme lacks it),
    // restarted rather than overlapped; nothing when the setting is off.
    static void playDeleteFeedbackSound();

private:
    struct Group {
        quint64 remainingTaskCount = 0;
        bool hasSuccessfulTask = false;
    };
    QHash<QString, std::shared_ptr<Group>> m_groups;
};
