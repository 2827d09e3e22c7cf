// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/PLMTransferTaskSnapshot.h"

#include <QList>
#include <QString>

#include <mutex>

struct sqlite3;

// The history of transfer tasks: one row per task in "transfers.sqlite",
// inserted at creation and brought up to date on every publish. Only written,
// never read back by the program.
//
// Every failure (opening, a busy database past the 3-second time-out, a full
// disk) is ignored: tasks run and are announced all the same. The connection
// uses a write-ahead log with synchronous=NORMAL, so a save costs no fsync.
// Thread-safe: one lock serialises the connection; callers may hold a task's
// lock, never the other way round.
class PLMTransferHistory
{
public:
    // "transfers.sqlite" in the application support folder.
    static QString defaultDatabasePath();

    // An empty path keeps no history.
    explicit PLMTransferHistory(const QString &path);
    ~PLMTransferHistory();
    PLMTransferHistory(const PLMTransferHistory &) = delete;
    PLMTransferHistory &operator=(const PLMTransferHistory &) = delete;

    bool isOpen() const;
    void saveTask(const PLMTransferTaskSnapshot &task);
    // Many rows in one transaction (an enqueue of many sources).
    void saveTasks(const QList<PLMTransferTaskSnapshot> &tasks);

private:
    void saveLocked(const PLMTransferTaskSnapshot &task);

    mutable std::mutex m_mutex;
    sqlite3 *m_db = nullptr;
};
