// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct sqlite3;

// Writes a whole home folder of the Codex agent, as the agent lays it out, for
// tests and benchmarks (no real agent is ever run): "state_5.sqlite" with the
// `threads` table (the columns the program reads and some it does not) and a
// table of its own, ".codex-global-state.json", "session_index.jsonl",
// "models_cache.json" and rollout JSON-lines files under "sessions/".
//
// The database stays open in the fixture (WAL mode by default), as the agent
// keeps it open while it runs; holdExclusiveLock() plays a writer that holds
// it. Point CODEX_HOME at home() to make the program read it.
class PLMAgentHomeFixture
{
public:
    enum class Journal { WAL, Rollback };

    struct Thread {
        QString id;
        QString title;
        QString cwd;
        QString source = QStringLiteral("cli");
        QString model = QStringLiteral("gpt-5.4");
        QString modelProvider = QStringLiteral("openai");
        qint64 updatedAtMs = 0;
        qint64 tokensUsed = 0;
        QString rolloutPath;
        QString preview;
        QString firstUserMessage;
        bool archived = false;
    };

    // Makes `home` (and its parents) and the empty database in it.
    explicit PLMAgentHomeFixture(const QString &home, Journal journal = Journal::WAL);
    ~PLMAgentHomeFixture();
    PLMAgentHomeFixture(const PLMAgentHomeFixture &) = delete;
    PLMAgentHomeFixture &operator=(const PLMAgentHomeFixture &) = delete;

    const QString &home() const { return m_home; }
    QString path(const QString &relative) const { return m_home + u'/' + relative; }

    void addThread(const Thread &thread);
    // Many threads in one transaction.
    void addThreads(const QList<Thread> &threads);
    // Runs SQL as the agent would (rows with NULL or odd bytes); false on error.
    bool execute(const QByteArray &sql);

    // Takes an exclusive lock, as a writer in the middle of a transaction does,
    // until releaseLock(). In rollback mode it keeps every reader out.
    void holdExclusiveLock();
    void releaseLock();

    void writeGlobalState(const QJsonObject &state);
    // One {"id", "thread_name"} object a line.
    void writeSessionIndex(const QList<QPair<QString, QString>> &names);
    void writeFile(const QString &relative, const QByteArray &content);
    // A rollout file of the given lines (each with its line break) under
    // "sessions/"; returns its path.
    QString writeRollout(const QString &name, const QList<QByteArray> &lines);

    // Rollout lines of the agent's record kinds.
    static QByteArray userMessageLine(const QString &text);
    static QByteArray agentMessageLine(const QString &text);
    static QByteArray assistantResponseLine(const QStringList &parts);
    static QByteArray toolCallLine(const QString &payloadType, const QString &name, const std::optional<QString> &input,
                                   const std::optional<QString> &arguments);
    static QByteArray toolOutputLine(const QString &output);

    // Benchmark homes: `threads` chats spread over `projects` working folders
    // (the first project has the largest share), half of them under saved
    // roots; returns the largest project's folder.
    QString addBenchmarkThreads(int threads, int projects);
    // A rollout of about `bytes` of mixed records (prompts, answers, tool
    // calls and their output, patches) or of tool output only.
    enum class RolloutMix { Mixed, ToolOutputOnly };
    QString writeBenchmarkRollout(const QString &name, qint64 bytes, RolloutMix mix);

private:
    QString m_home;
    sqlite3 *m_database = nullptr;
    bool m_locked = false;
};
