// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/deletion/PLMDeleteFeedback.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMEventSound.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"

namespace {

// Every delete sound shares one slot, so a new one cuts the last one short.
constexpr quint32 kDeleteSoundSlot = 1;

} // namespace

void PLMDeleteFeedback::trackDeleteFeedbackForTasks(const QList<PLMTransferEngine::TaskRef> &tasks)
{
    if (tasks.isEmpty()) {
        return;
    }
    // The tasks of one command share this object through the hash, and it goes away once the last
    // identifier that points to it is taken out.
    auto group = std::make_shared<Group>();
    group->remainingTaskCount = quint64(tasks.size());
    for (const PLMTransferEngine::TaskRef &task : tasks) {
        if (task && !task->identifier().isEmpty()) {
            m_groups.insert(task->identifier(), group);
        }
    }
}

void PLMDeleteFeedback::finishDeleteFeedbackForTask(const PLMTransferTaskSnapshot &task)
{
    if (!task.isFinished()) {
        return;
    }
    // Taking the entry out is what makes a repeated report harmless: the second one finds no
    // group. The same goes for a task that was not tracked.
    const std::shared_ptr<Group> group = m_groups.take(task.identifier);
    if (!group) {
        return;
    }
    // Noted before the count is tested, so the last task's own success still counts. With two
    // tasks, a failure and then a success, the count goes 2, 1, 0 and the sound plays once.
    if (task.status == PLMTransferStatusDone) {
        group->hasSuccessfulTask = true;
    }
    // The count is unsigned, so going below zero would wrap to a huge number.
    if (group->remainingTaskCount > 0) {
        --group->remainingTaskCount;
    }
    if (group->remainingTaskCount == 0 && group->hasSuccessfulTask) {
        playDeleteFeedbackSound();
    }
}

void PLMDeleteFeedback::playDeleteFeedbackSound()
{
    if (!PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingPlayDeleteSound))) {
        return;
    }
    PLMEventSoundPlayer::shared().restart(kDeleteSoundSlot, QStringLiteral("trash-empty"), QStringLiteral("complete"));
}
