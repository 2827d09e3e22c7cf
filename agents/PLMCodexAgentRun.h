// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// One prompt sent to the Codex agent: its command-line tool resumes the
// thread, reads the prompt on standard input and writes its events as JSON
// lines on standard output, and free text on standard error.

// Whether an attachment goes to the agent as an image (by its extension).
bool PLMCodexIsImageAttachment(const QUrl &url);

// A path as one line of the prompt's list of attached files: control
// characters written as escapes ("\n", "\x1b"), so that a file name cannot
// add lines to the prompt.
QString PLMCodexEscapedPromptPath(const QString &path);

// What a send runs: the arguments after the executable (paths as their
// bytes), the prompt as shown and written to standard input, and the
// images that went with it.
struct PLMCodexRunCommand {
    QList<QByteArray> arguments;
    QString prompt;
    QList<QUrl> imageURLs;
};

// The command for `prompt` in `threadID`; none when the id is not a valid
// thread id. A model that is not a valid slug is left out; attachments that
// are not file URLs are ignored.
std::optional<PLMCodexRunCommand> PLMCodexMakeRunCommand(const QString &prompt, const QString &model,
                                                         const QList<QUrl> &attachments, const QString &threadID);

// What a receiver makes of an event ahead of time, on the run's thread (an
// answer's styled text), so that the main thread only places it. Defined by
// the receiver.
struct PLMCodexPreparedEvent;

// One thing the run reports, in the order it came.
struct PLMCodexAgentEvent {
    enum class Kind {
        Answer,     // an "agent_message" event: the answer, status unchanged
        AnswerItem, // an assistant "message" item: the answer, "Receiving..."
        Reasoning,  // reasoning text (possibly empty): "Thinking..."
        TokenCount, // "Receiving..."
        ToolBegin,
        ToolEnd,
        ErrorText, // text the tool wrote on standard error
    };
    Kind kind = Kind::Answer;
    QString text;
    // Set by the run's preparer; none when there is none.
    std::shared_ptr<const PLMCodexPreparedEvent> prepared;

    friend bool operator==(const PLMCodexAgentEvent &, const PLMCodexAgentEvent &) = default;
};

// The event of one output line; none for an empty line, text that is not a
// JSON object and types that mean nothing here.
std::optional<PLMCodexAgentEvent> PLMCodexParseAgentEventLine(QByteArrayView line);

// Splits output into lines as it arrives. A line split across reads is
// whole once its line feed comes; a line longer than the cap is dropped
// (up to its line feed) rather than held.
class PLMCodexLineSplitter
{
public:
    static constexpr qsizetype kLineCap = 16 * 1024 * 1024;
    // The complete lines of `bytes`, without their line feeds.
    QList<QByteArray> append(QByteArrayView bytes);
    // The last line when the output ended without a line feed.
    std::optional<QByteArray> finish();

private:
    QByteArray m_partial;
    bool m_skipping = false;
};

// One run of the agent's tool: started on a thread of its own (it never
// waits on the GUI thread), in a process group of its own with the given
// environment, the prompt written to standard input and then closed.
// Output is split and parsed on that thread; events reach the main thread in
// order, a bounded number per turn of its event loop; while the main thread
// is behind, reading pauses, so the tool waits instead of memory growing.
//
// Signals on the main thread: eventsReceived() any number of times, then
// finished() once. stop() sends SIGTERM to the group and SIGKILL five
// seconds later. Destroying the run does not stop the tool: it runs to its
// end (and never past the program's), and its output is read and dropped.
class PLMCodexAgentRun final : public QObject
{
    Q_OBJECT
public:
    using EventPreparer = std::function<std::shared_ptr<const PLMCodexPreparedEvent>(const PLMCodexAgentEvent &)>;
    struct Request {
        QString executablePath;
        QList<QByteArray> arguments;
        QStringList environment; // "NAME=value"
        QByteArray input;
        // Called on the run's thread for each event before it is handed
        // over; must not touch the main thread's objects.
        EventPreparer prepare;
    };
    struct Result {
        // The exit status, 128 + the signal's number when a signal ended it.
        int status = -1;
        // Why it could not be started; empty when it ran.
        QString launchError;
    };

    static constexpr double kKillDelaySeconds = 5.0;
    // Events handed over per turn of the main loop.
    static constexpr qsizetype kEventsPerTurn = 2048;

    explicit PLMCodexAgentRun(QObject *parent = nullptr);
    ~PLMCodexAgentRun() override;

    void start(const Request &request);
    void stop();
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void eventsReceived(const QList<PLMCodexAgentEvent> &events);
    void finished(const PLMCodexAgentRun::Result &result);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared> &shared, const Request &request);
    void deliver();

    std::shared_ptr<Shared> m_shared;
    bool m_finished = false;
};
