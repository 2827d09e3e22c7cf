// SPDX-License-Identifier: GPL-3.0-or-later
#include "PLMAgentHomeFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints SQLite's latest error text for the handle and aborts, so a broken setup ends the test
// process at once. A null handle is accepted, because sqlite3_open_v2() can leave one when it runs
// out of memory.
void fail(const char *what, sqlite3 *database)
{
    std::fprintf(stderr, "agent home fixture: %s: %s\n", what, database ? sqlite3_errmsg(database) : "no database");
    std::abort();
}

// sqlite3_exec() runs every statement in the string, which lets kSchema create both tables and the
// index in one call. The message is allocated by SQLite and must go back through sqlite3_free().
void run(sqlite3 *database, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(database, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "agent home fixture: %s: %s\n", sql, message ? message : "?");
        sqlite3_free(message);
        std::abort();
    }
}

// The agent's table: the columns the program reads among others it ignores.
constexpr char kSchema[] = R"sql(
create table threads (
    id text primary key,
    rollout_path text not null,
    created_at integer not null,
    updated_at integer not null,
    source text not null,
    model_provider text not null,
    cwd text not null,
    title text not null,
    sandbox_policy text not null default 'workspace-write',
    approval_mode text not null default 'on-request',
    tokens_used integer not null default 0,
    has_user_event integer not null default 0,
    archived integer not null default 0,
    archived_at integer,
    git_sha text,
    git_branch text,
    cli_version text not null default '0.0.0',
    first_user_message text not null default '',
    model text,
    preview text,
    updated_at_ms integer
);
create index threads_updated_at_ms on threads(updated_at_ms desc, id desc);
create table logs (id integer primary key, ts integer, level text, message text);
)sql";

// Compact JSON escapes line breaks inside strings, so the newline added here is the only raw one
// and a record always fills exactly one line.
QByteArray line(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject record(const char *type, const QJsonObject &payload)
{
    return {{QStringLiteral("timestamp"), QStringLiteral("2026-12-01T10:00:00.000Z")},
            {QStringLiteral("type"), QLatin1String(type)},
            {QStringLiteral("payload"), payload}};
}

} // namespace

// The folder must exist before the open, since SQLite creates the file but not its parents. The
// schema has no "if not exists", so a home that already holds these tables aborts here: give each
// fixture a fresh one.
PLMAgentHomeFixture::PLMAgentHomeFixture(const QString &home, Journal journal) : m_home(home)
{
    QDir().mkpath(home + QLatin1String("/sessions"));
    const QByteArray file = QFile::encodeName(home + QLatin1String("/state_5.sqlite"));
    if (sqlite3_open_v2(file.constData(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        fail("open", m_database);
    }
    run(m_database, journal == Journal::WAL ? "pragma journal_mode=wal" : "pragma journal_mode=delete");
    run(m_database, kSchema);
}

PLMAgentHomeFixture::~PLMAgentHomeFixture()
{
    // Rolls back a transaction still held before the connection closes.
    releaseLock();
    sqlite3_close_v2(m_database);
}

void PLMAgentHomeFixture::addThread(const Thread &thread)
{
    addThreads({thread});
}

// Uses one prepared insert for all rows. The "begin" aborts if a transaction is already open on
// this connection, so call releaseLock() before adding threads. A repeated id breaks the primary
// key and aborts too.
void PLMAgentHomeFixture::addThreads(const QList<Thread> &threads)
{
    run(m_database, "begin");
    sqlite3_stmt *insert = nullptr;
    // Fourteen columns take thirteen parameters, because ?3 fills both created_at and updated_at.
    // Columns not named here keep their defaults, so archived_at stays NULL even for an archived
    // thread.
    const char *sql = "insert into threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, "
                      "title, tokens_used, archived, first_user_message, model, preview, updated_at_ms) "
                      "values (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";
    if (sqlite3_prepare_v2(m_database, sql, -1, &insert, nullptr) != SQLITE_OK) {
        fail("prepare insert", m_database);
    }
    for (const Thread &thread : threads) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the array dies
        // when the lambda returns. An unset QString is stored as empty text, not NULL; rows with
        // NULL have to go through execute().
        const auto text = [insert](int index, const QString &value) {
            const QByteArray bytes = value.toUtf8();
            sqlite3_bind_text(insert, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        };
        text(1, thread.id);
        text(2, thread.rolloutPath);
        // Whole seconds here, the full value in updated_at_ms: 1760000000999 gives 1760000000, and
        // the last 999 ms survive only in parameter 13.
        sqlite3_bind_int64(insert, 3, thread.updatedAtMs / 1000);
        text(4, thread.source);
        text(5, thread.modelProvider);
        text(6, thread.cwd);
        text(7, thread.title);
        sqlite3_bind_int64(insert, 8, thread.tokensUsed);
        sqlite3_bind_int(insert, 9, thread.archived ? 1 : 0);
        text(10, thread.firstUserMessage);
        text(11, thread.model);
        text(12, thread.preview);
        sqlite3_bind_int64(insert, 13, thread.updatedAtMs);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            fail("insert", m_database);
        }
        // A stepped statement refuses new bindings until it is reset. Old values would survive the
        // reset, but each pass binds all thirteen again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    run(m_database, "commit");
}

// Reports failure to the caller where run() would abort. It shares the fixture's connection, so
// changes made while the lock is held are undone by releaseLock().
bool PLMAgentHomeFixture::execute(const QByteArray &sql)
{
    return sqlite3_exec(m_database, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

void PLMAgentHomeFixture::holdExclusiveLock()
{
    // The flag makes a second call harmless, where a nested "begin" would abort. In WAL mode the
    // lock stops other writers only, and readers go on seeing the last committed state.
    if (!m_locked) {
        run(m_database, "begin exclusive");
        // Gives the open transaction a real uncommitted write, in a table apart from the threads.
        run(m_database, "insert into logs (ts, level, message) values (0, 'info', 'writing')");
        m_locked = true;
    }
}

void PLMAgentHomeFixture::releaseLock()
{
    // Rolling back drops the log row, so holding the lock leaves no trace in the data. Without a
    // held lock this does nothing.
    if (m_locked) {
        run(m_database, "rollback");
        m_locked = false;
    }
}

// Replaces the whole file. QSaveFile writes to a temporary file and renames it on commit(), so a
// program reading at the same time finds the old content or the new, never half of it. A short
// write counts as failure.
void PLMAgentHomeFixture::writeFile(const QString &relative, const QByteArray &content)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        std::fprintf(stderr, "agent home fixture: cannot write %s\n", qPrintable(target));
        std::abort();
    }
}

void PLMAgentHomeFixture::writeGlobalState(const QJsonObject &state)
{
    writeFile(QStringLiteral(".codex-global-state.json"), QJsonDocument(state).toJson());
}

// Keeps the order and any repeated ids of the list, one line for each pair. An empty list leaves
// an empty file, and a later call replaces the earlier names.
void PLMAgentHomeFixture::writeSessionIndex(const QList<QPair<QString, QString>> &names)
{
    QByteArray content;
    for (const auto &[id, name] : names) {
        content += line({{QStringLiteral("id"), id},
                         {QStringLiteral("thread_name"), name},
                         {QStringLiteral("updated_at"), QStringLiteral("2026-12-01T10:00:00Z")}});
    }
    writeFile(QStringLiteral("session_index.jsonl"), content);
}

QString PLMAgentHomeFixture::writeRollout(const QString &name, const QList<QByteArray> &lines)
{
    QByteArray content;
    for (const QByteArray &each : lines) {
        content += each;
        // Lines from the static helpers already end in a break, while handwritten ones may not. An
        // empty entry becomes a blank line.
        if (!each.endsWith('\n')) {
            content += '\n';
        }
    }
    const QString relative = QStringLiteral("sessions/") + name;
    writeFile(relative, content);
    return path(relative);
}

QByteArray PLMAgentHomeFixture::userMessageLine(const QString &text)
{
    return line(record("event_msg",
                       {{QStringLiteral("type"), QStringLiteral("user_message")},
                        {QStringLiteral("message"), text},
                        {QStringLiteral("images"), QJsonArray()}}));
}

QByteArray PLMAgentHomeFixture::agentMessageLine(const QString &text)
{
    return line(record("event_msg",
                       {{QStringLiteral("type"), QStringLiteral("agent_message")}, {QStringLiteral("message"), text}}));
}

// Each part becomes its own block in the content array, so a text split over several blocks can be
// tested. No parts give an empty array.
QByteArray PLMAgentHomeFixture::assistantResponseLine(const QStringList &parts)
{
    QJsonArray content;
    for (const QString &part : parts) {
        content.append(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")}, {QStringLiteral("text"), part}});
    }
    return line(record("response_item",
                       {{QStringLiteral("type"), QStringLiteral("message")},
                        {QStringLiteral("role"), QStringLiteral("assistant")},
                        {QStringLiteral("content"), content}}));
}

// An absent optional leaves its key out, while an empty string writes the key with an empty value.
// The call_id is the same constant as in toolOutputLine(), which pairs a call with its output, but
// all calls in a file share it.
QByteArray PLMAgentHomeFixture::toolCallLine(const QString &payloadType, const QString &name,
                                             const std::optional<QString> &input,
                                             const std::optional<QString> &arguments)
{
    QJsonObject payload{{QStringLiteral("type"), payloadType},
                        {QStringLiteral("name"), name},
                        {QStringLiteral("call_id"), QStringLiteral("call_1")}};
    if (input) {
        payload.insert(QStringLiteral("input"), *input);
    }
    if (arguments) {
        payload.insert(QStringLiteral("arguments"), *arguments);
    }
    return line(record("response_item", payload));
}

QByteArray PLMAgentHomeFixture::toolOutputLine(const QString &output)
{
    return line(record("response_item",
                       {{QStringLiteral("type"), QStringLiteral("function_call_output")},
                        {QStringLiteral("call_id"), QStringLiteral("call_1")},
                        {QStringLiteral("output"), output}}));
}

QString PLMAgentHomeFixture::addBenchmarkThreads(int threads, int projects)
{
    const QString base = QStringLiteral("/home/bench/work");
    QJsonArray saved;
    // One saved root for every twenty projects and at least one: 200 projects give 10, and 10
    // projects give 1. The minimum also keeps the modulo by savedCount below from dividing by
    // zero.
    const int savedCount = std::max(1, projects / 20);
    for (int i = 0; i < savedCount; ++i) {
        saved.append(QStringLiteral("%1/saved-%2").arg(base).arg(i));
    }
    writeGlobalState({{QStringLiteral("project-order"), saved}});
    QList<Thread> rows;
    rows.reserve(threads);
    QList<QPair<QString, QString>> names;
    for (int i = 0; i < threads; ++i) {
        // A tenth of the threads in the first project, the rest spread out;
        // even projects lie below saved roots.
        const int project = i % 10 == 0 ? 0 : 1 + (i % std::max(1, projects - 1));
        Thread thread;
        // Zero padding keeps the ids in numeric order as text: 42 gives
        // "019a00000042-bench-thread". The ids depend on i alone, so a second call on the same
        // home repeats them and aborts in addThreads().
        thread.id = QStringLiteral("019a%1-bench-thread").arg(i, 8, 10, QLatin1Char('0'));
        // With 10 saved roots, project 12 gives "saved-2/src/module" and project 9 gives
        // "project-9".
        thread.cwd = project % 2 == 0 ? QStringLiteral("%1/saved-%2/src/module").arg(base).arg(project % savedCount)
                                      : QStringLiteral("%1/project-%2").arg(base).arg(project);
        if (project == 0) {
            thread.cwd = QStringLiteral("%1/saved-0/src").arg(base);
        }
        // Every seventh title is empty; the others carry terminal colour codes and a tab, as
        // awkward input for whatever shows them.
        thread.title = i % 7 == 0 ? QString() : QStringLiteral("Fix the \x1b[1mbuild\x1b[0m of\tpart %1").arg(i);
        thread.preview = QStringLiteral("Look at the failing test in part %1 and fix it").arg(i);
        thread.firstUserMessage = thread.preview;
        // Threads are one minute apart, so a higher number is always newer: thread 3 gets
        // 1760000180000.
        thread.updatedAtMs = 1'760'000'000'000 + qint64(i) * 60'000;
        thread.tokensUsed = 1000 + i;
        // Only the path is recorded; no rollout file is written for these rows.
        thread.rolloutPath = path(QStringLiteral("sessions/%1.jsonl").arg(thread.id));
        // Archived threads have numbers ending in 1 and "exec" threads numbers ending in 3, so
        // neither kind falls in project 0, which takes those ending in 0.
        thread.archived = i % 50 == 1;
        thread.source = i % 40 == 3 ? QStringLiteral("exec") : QStringLiteral("cli");
        if (i % 5 == 0) {
            names.append({thread.id, QStringLiteral("Named chat %1").arg(i)});
        }
        rows.append(thread);
    }
    addThreads(rows);
    writeSessionIndex(names);
    // This is the saved root itself; the threads of project 0 work in "src" below it.
    return QStringLiteral("%1/saved-0").arg(base);
}

// Streams straight into the target instead of building the content in memory as writeRollout()
// does. It creates no folders, so a name with a subfolder needs that folder to exist already.
QString PLMAgentHomeFixture::writeBenchmarkRollout(const QString &name, qint64 bytes, RolloutMix mix)
{
    const QString target = path(QStringLiteral("sessions/") + name);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "agent home fixture: cannot write %s\n", qPrintable(target));
        std::abort();
    }
    const QString words = QStringLiteral("The build fails because the parser keeps a stale pointer. ").repeated(8);
    const QString output = QStringLiteral("src/parser.cpp:120: warning: unused variable\n").repeated(90);
    const QString patch = QStringLiteral("*** Begin Patch\n*** Update File: src/parser.cpp\n@@\n-    old();\n+    "
                                         "fresh();\n*** End Patch\n")
                              .repeated(6);
    // The arguments are JSON kept as a string, so their quotes are escaped once more when the
    // record is written.
    const QString arguments = QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{QStringLiteral("command"),
                         QJsonArray{QStringLiteral("bash"), QStringLiteral("-lc"), QStringLiteral("make test")}}})
            .toJson(QJsonDocument::Compact));
    QList<QByteArray> cycle;
    if (mix == RolloutMix::Mixed) {
        cycle = {userMessageLine(QStringLiteral("Please fix the parser. ") + words.left(200)),
                 line(record("response_item",
                             {{QStringLiteral("type"), QStringLiteral("reasoning")},
                              {QStringLiteral("summary"), QJsonArray{words}}})),
                 toolCallLine(QStringLiteral("function_call"), QStringLiteral("shell"), std::nullopt, arguments),
                 toolOutputLine(output),
                 toolCallLine(QStringLiteral("custom_tool_call"), QStringLiteral("apply_patch"), patch, std::nullopt),
                 toolOutputLine(QStringLiteral("Success. Updated the following files:\nM src/parser.cpp")),
                 assistantResponseLine({words}),
                 agentMessageLine(words),
                 line(record("event_msg",
                             {{QStringLiteral("type"), QStringLiteral("token_count")},
                              {QStringLiteral("info"), QJsonObject{{QStringLiteral("total"), 12345}}}}))};
    } else {
        // Alternates a long output of 4050 characters with one cut to 1500, which ends in the
        // middle of a line.
        cycle = {toolOutputLine(output), toolOutputLine(output.left(1500))};
    }
    qint64 written = 0;
    // The size is checked only between cycles, so the file ends on a complete record and may
    // exceed `bytes` by up to a cycle. Zero or less gives an empty file.
    while (written < bytes) {
        for (const QByteArray &each : std::as_const(cycle)) {
            written += file.write(each);
        }
    }
    // Flushes the buffered data, so the caller can read the file as soon as it has the path.
    file.close();
    return target;
}
