// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/PLMJob.h"
#include "jobs/find/PLMFindSearch.h"
#include "platform/PLMDispatch.h"

#include <QByteArray>

#include <functional>
#include <memory>

// One Find search as a job: the walk runs on the Find window's serial queue
// and reports its counts; a cancel of the job stops the walk, and a search
// stopped through its state ends the job cancelled. It changes no folder.
class PLMFindJob final : public PLMJob
{
    Q_OBJECT

public:
    // `begin` runs on the queue before the walk (the typed root's check;
    // false: no walk, and the job ends saying so), `walked` there after it.
    PLMFindJob(PLMFindParameters parameters, std::shared_ptr<PLMFindSearchState> state, PLMFindSources sources,
               PLMFindSearchEvents events, PLMDispatchQueueRef queue, std::function<bool()> begin = {},
               std::function<void()> walked = {}, QObject *parent = nullptr);
    ~PLMFindJob() override;

    static QString runningTitle();
    // The window's words for a search that ended: "Done. 3 result(s), 10
    // item(s) scanned." or "Stopped. …".
    static QString endText(bool stopped, quint64 matched, quint64 scanned);

protected:
    void run() override;

private:
    PLMFindParameters m_parameters;
    std::shared_ptr<PLMFindSearchState> m_state;
    PLMFindSources m_sources;
    PLMFindSearchEvents m_events;
    PLMDispatchQueueRef m_queue;
    std::function<bool()> m_begin;
    std::function<void()> m_walked;
    PLMCancellationToken::Registration m_stop;
};

// What trashing or duplicating found items did.
struct PLMFindItemsOutcome {
    // Duplicate: the copies made.
    PLMFindResults made;
    // Trash: the items that went to the Trash.
    QList<QUrl> trashed;
    int failures = 0;
    // The items' folders and the Trash folders they went to.
    QList<QUrl> changedFolders;
    // The Find window's status line and the task's last word.
    QString title;
};

// Trashing or duplicating found items as a job: `work` runs on a worker of
// the global queue; its outcome's folders become the job's.
class PLMFindItemsJob final : public PLMJob
{
    Q_OBJECT

public:
    PLMFindItemsJob(const QString &type, const QString &description, std::function<PLMFindItemsOutcome()> work,
                    QObject *parent = nullptr);

    // Valid once the job ended.
    const PLMFindItemsOutcome &outcome() const { return m_outcome; }

protected:
    void run() override;

private:
    std::function<PLMFindItemsOutcome()> m_work;
    PLMFindItemsOutcome m_outcome;
};
