// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/PLMTransferHistory.h"

#include "platform/PLMStandardLocations.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

// An existing table is left as it is, so a column changed here does not reach databases already on
// disk.
constexpr char kCreateStatement[]
    = "CREATE TABLE IF NOT EXISTS transfers (id TEXT PRIMARY KEY,operation INTEGER NOT NULL,source TEXT NOT "
      "NULL,destination TEXT,status INTEGER NOT NULL,progress REAL NOT NULL,created_at REAL NOT NULL,updated_at REAL "
      "NOT NULL,error TEXT);";

// The first save of an id inserts the whole row. Later saves change only status, progress,
// updated_at and error, so operation, source, destination and created_at keep their first values.
constexpr char kSaveStatement[]
    = "INSERT INTO transfers (id, operation, source, destination, status, progress, created_at, updated_at, error) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET status=excluded.status, "
      "progress=excluded.progress, updated_at=excluded.updated_at, error=excluded.error;";

// SQLITE_TRANSIENT makes SQLite copy the bytes, needed because utf8 is gone when this returns.
void bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Keeps the milliseconds as a fraction: 1500 ms becomes 1.5.
double seconds(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QString PLMTransferHistory::defaultDatabasePath()
{
    return PLMApplicationSupportDirectory() + QStringLiteral("/transfers.sqlite");
}

PLMTransferHistory::PLMTransferHistory(const QString &path) : m_path(path)
{
}

// Rows still queued are written before this returns, as the writer takes them together with the
// stop flag. The join stays outside the lock because the writer needs the mutex to finish.
PLMTransferHistory::~PLMTransferHistory()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_writer.joinable()) {
        m_writer.join();
    }
}

void PLMTransferHistory::saveTask(const PLMTransferTaskSnapshot &task)
{
    saveTasks({task});
}

// Only queues the rows; the disk work happens in writeLoop. The thread starts with the first rows,
// under the lock so that two callers cannot both start it.
void PLMTransferHistory::saveTasks(const QList<PLMTransferTaskSnapshot> &tasks)
{
    if (m_path.isEmpty() || tasks.isEmpty()) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_queued.append(tasks);
        if (!m_writer.joinable()) {
            m_writer = std::thread([this] { writeLoop(); });
        }
    }
    m_wake.notify_one();
}

// The connection is opened, used and closed on this thread alone, so m_db needs no lock.
void PLMTransferHistory::writeLoop()
{
    open();
    for (;;) {
        QList<PLMTransferTaskSnapshot> batch;
        bool stopping = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queued.isEmpty(); });
            // Queue and flag are read under one lock, and the flag is acted on only after the
            // write, so the last batch is not lost.
            batch = std::exchange(m_queued, {});
            stopping = m_stopping;
        }
        // What queued up meanwhile goes in one transaction.
        write(batch);
        if (stopping) {
            break;
        }
    }
    sqlite3_close(m_db);
    m_db = nullptr;
}

void PLMTransferHistory::open()
{
    const QByteArray native = QFile::encodeName(m_path);
    if (sqlite3_open(native.constData(), &m_db) != SQLITE_OK) {
        // A failed open can still hand back a handle that must be closed. The null m_db then makes
        // write() drop each batch.
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    sqlite3_busy_timeout(m_db, 3000);
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, kCreateStatement, nullptr, nullptr, nullptr);
}

void PLMTransferHistory::write(const QList<PLMTransferTaskSnapshot> &tasks)
{
    if (!m_db || tasks.isEmpty()) {
        return;
    }
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, kSaveStatement, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    const bool inTransaction = sqlite3_exec(m_db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Queue order matters: an id queued at progress 0.2 and then 0.6 ends at 0.6.
    for (const PLMTransferTaskSnapshot &task : tasks) {
        bindText(statement, 1, task.identifier);
        sqlite3_bind_int(statement, 2, int(task.operation));
        bindText(statement, 3, task.sourceURL.toLocalFile());
        if (task.destinationURL.isEmpty()) {
            sqlite3_bind_null(statement, 4);
        } else {
            bindText(statement, 4, task.destinationURL.toLocalFile());
        }
        sqlite3_bind_int(statement, 5, int(task.status));
        sqlite3_bind_double(statement, 6, task.progress);
        sqlite3_bind_double(statement, 7, seconds(task.createdAt));
        sqlite3_bind_double(statement, 8, seconds(task.updatedAt));
        if (task.errorMessage) {
            bindText(statement, 9, *task.errorMessage);
        } else {
            sqlite3_bind_null(statement, 9);
        }
        sqlite3_step(statement);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    sqlite3_finalize(statement);
    // Without a transaction each row has committed on its own.
    if (inTransaction) {
        sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
    }
}
