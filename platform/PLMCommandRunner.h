// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PLMLongRunningProcess;

// What a command-bar run starts: an argument vector (never through a shell of
// ours; a shell line is the shell's own argument), in a local folder, with an
// environment and optional standard input.
struct PLMCommandRunRequest {
    QString executablePath;
    QStringList arguments;
    // Given after `arguments` as they are: file names need not be UTF-8.
    QList<QByteArray> byteArguments;
    QByteArray workingDirectory; // local path bytes; empty: ours
    // Written to standard input as UTF-8, then closed; none: /dev/null.
    std::optional<QString> input;
    // "NAME=value" entries; empty: made by makeEnvironment on the worker
    // (it may look at the file system), else ours.
    QStringList environment;
    std::function<QStringList()> makeEnvironment;
    // When set, made on the worker in place of executablePath (it may look
    // at the file system or the password database).
    std::function<QString()> makeExecutablePath;
    // Called on the worker as soon as the process runs, before the run
    // itself looks at a cancel: whoever owns the run may end it from there.
    std::function<void(const std::shared_ptr<PLMLongRunningProcess> &)> processStarted;
    // Whether the result carries the whole output; without it, output
    // reaches outputReceived() only (a flood is not gathered a second time).
    bool keepOutput = true;
};

struct PLMCommandRunResult {
    // The exit status; 128 + the signal's number when a signal ended it; -1
    // when it never started.
    int status = -1;
    bool signalled = false;
    // Everything it wrote (standard output and error on one pipe), decoded
    // and without CSI sequences; the last kPLMCommandOutputLimit characters,
    // after a line saying that earlier output was dropped. Empty unless the
    // request kept the output; a launch failure's message either way.
    QString output;
    // Why it could not be started.
    PLMOptionalError launchError;
};

// The last this many UTF-16 units (16 MiB) of a run's output are kept.
inline constexpr qsizetype kPLMCommandOutputLimit = 8 * 1024 * 1024;
// The most UTF-16 units one outputReceived() carries.
inline constexpr qsizetype kPLMCommandOutputPieceLength = 4 * 1024 * 1024;
// Kept output is held as the pieces that came; one shorter than this joins
// the last held piece when that is short too.
inline constexpr qsizetype kPLMCommandOutputSmallPiece = 16 * 1024;
// The line that stands for output dropped at the front.
QString PLMCommandOutputDroppedLine();

// One run of an external program for the command bar. The process starts on
// a worker thread in its own process group; its output is read there,
// decoded (PLMCommandOutputDecoder) in pieces of at most
// kPLMCommandOutputPieceLength and handed to the main thread as those pieces,
// shared rather than copied, a few milliseconds' worth per turn of its event
// loop, so a fast writer never floods it: while the main thread is behind,
// pieces wait, and beyond kPLMCommandOutputLimit the oldest waiting text is
// dropped.
//
// Signals, on the main thread and in this order: started() once the process
// runs (not for a launch failure), outputReceived() any number of times, then
// finished() exactly once, after the last outputReceived(). The run deletes
// itself after finished() unless its parent went first.
//
// cancel() sends SIGTERM to the whole group, SIGKILL two seconds later; a
// child that keeps the output pipe open after the leader exited is killed
// with the group. Main thread only.
class PLMCommandRun final : public QObject
{
    Q_OBJECT

public:
    static PLMCommandRun *start(const PLMCommandRunRequest &request, QObject *parent = nullptr);
    ~PLMCommandRun() override;

    // The running process (for pause and cancel of a status task), from
    // started() to finished(); null otherwise.
    std::shared_ptr<PLMLongRunningProcess> process() const { return m_process; }
    void cancel();
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void started();
    // `earlierDropped`: output before `text` was dropped unseen.
    void outputReceived(const QString &text, bool earlierDropped);
    void finished(const PLMCommandRunResult &result);

private:
    struct Shared;
    explicit PLMCommandRun(QObject *parent);
    // Hands waiting pieces on until they run out (true) or the turn's time
    // is up, when it queues itself again (false).
    bool deliverOutput();
    void finish(PLMCommandRunResult result);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<PLMLongRunningProcess> m_process;
    bool m_finished = false;
};

// The shell of typed command lines: the login shell from the password
// database, "/bin/sh" when it names none.
QString PLMCommandLineShell();
// A shell line as a run: SHELL -l -c LINE in `workingDirectory`. An empty
// `shell` is PLMCommandLineShell(), looked up on the run's worker.
PLMCommandRunRequest PLMShellLineRunRequest(const QString &shell, const QString &line,
                                            const QByteArray &workingDirectory);

Q_DECLARE_METATYPE(PLMCommandRunResult)
