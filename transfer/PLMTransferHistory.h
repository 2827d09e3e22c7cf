// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "transfer/PLMTransferTaskSnapshot.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// The history of transfer tasks: one row per task in "transfers.sqlite",
// inserted at creation and brought up to date on every publish. Only written,
// never read back by the program.
//
// Rows are written by a thread of its own, in the order they were saved: a
// save only queues a copy, so neither the GUI thread (which enqueues tasks)
// nor a worker holding a task's lock (which the window reads the task under)
// ever waits for the disk. The database is opened on that thread too, with
// the first save.
//
// Every failure (opening, a busy database past the 3-second time-out, a full
// disk) is ignored: tasks run and are announced all the same. The connection
// uses a write-ahead log with synchronous=NORMAL, so a save costs no fsync.
// Thread-safe.
class PLMTransferHistory
{
public:
    // "transfers.sqlite" in the application support folder.
    static QString defaultDatabasePath();

    // An empty path keeps no history.
    explicit PLMTransferHistory(const QString &path);
    // Writes what is still queued, then closes.
    ~PLMTransferHistory();
    PLMTransferHistory(const PLMTransferHistory &) = delete;
    PLMTransferHistory &operator=(const PLMTransferHistory &) = delete;

    void saveTask(const PLMTransferTaskSnapshot &task);
    // Many rows in one transaction (an enqueue of many sources).
    void saveTasks(const QList<PLMTransferTaskSnapshot> &tasks);

private:
    void writeLoop();
    void open();
    void write(const QList<PLMTransferTaskSnapshot> &tasks);

    const QString m_path;
    std::mutex m_mutex; // the queue and the stop flag
    std::condition_variable m_wake;
    QList<PLMTransferTaskSnapshot> m_queued;
    bool m_stopping = false;
    std::thread m_writer;    // started with the first save
    sqlite3 *m_db = nullptr; // the writer's own
};
