// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCommandRunner.h"

#include "platform/PLMCommandOutputDecoder.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLongRunningProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

// How long the worker collects output before it hands it on: short enough
// to look live, long enough that a fast writer makes few pieces.
constexpr double kReadInterval = 0.03;
// The most one outputReceived() carries (64 KiB of UTF-16), so that what the
// main thread does with a piece stays small.
constexpr qsizetype kPieceLength = 32 * 1024;
// How long one turn of the main thread's event loop hands pieces on before
// it lets other events in.
constexpr qint64 kDeliveryBudgetMs = 8;

// Keeps the last `limit` units of `text`, cut at a line start when one is
// near; true when something was cut.
bool keepTail(QString &text, qsizetype limit)
{
    if (text.size() <= limit) {
        return false;
    }
    qsizetype cut = text.size() - limit;
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), cut);
    if (lineEnd >= 0 && lineEnd - cut < 4096) {
        cut = lineEnd + 1;
    }
    text.remove(0, cut);
    return true;
}

// How many units of `text` from `from` go into a piece with `room` left,
// never splitting a surrogate pair.
qsizetype pieceLength(const QString &text, qsizetype from, qsizetype room)
{
    qsizetype length = std::min(text.size() - from, room);
    if (from + length < text.size() && length > 1 && text.at(from + length - 1).isHighSurrogate()) {
        --length;
    }
    return length;
}

} // namespace

struct PLMCommandRun::Shared {
    // Adds output that waits for the main thread, in pieces of at most
    // kPieceLength; beyond kPLMCommandOutputLimit the oldest pieces go.
    // True when a delivery has to be queued. Lock held.
    bool addPendingLocked(const QString &text);

    std::mutex lock; // guards the fields below
    std::deque<QString> pending;
    qsizetype pendingLength = 0;
    bool pendingDropped = false;
    bool deliveryQueued = false;
    std::shared_ptr<PLMLongRunningProcess> process;
    std::atomic<bool> cancelled{false};
};

bool PLMCommandRun::Shared::addPendingLocked(const QString &text)
{
    qsizetype from = 0;
    while (from < text.size()) {
        if (pending.empty() || pending.back().size() >= kPieceLength) {
            pending.emplace_back();
            pending.back().reserve(kPieceLength);
        }
        QString &piece = pending.back();
        const qsizetype length = pieceLength(text, from, kPieceLength - piece.size());
        piece.append(QStringView(text).mid(from, length));
        from += length;
        pendingLength += length;
    }
    if (pendingLength > kPLMCommandOutputLimit) {
        while (pending.size() > 1 && pendingLength - pending.front().size() >= kPLMCommandOutputLimit) {
            pendingLength -= pending.front().size();
            pending.pop_front();
            pendingDropped = true;
        }
        // What is left starts at a line when one starts near.
        const qsizetype before = pending.front().size();
        pendingDropped |= keepTail(pending.front(), before - (pendingLength - kPLMCommandOutputLimit));
        pendingLength -= before - pending.front().size();
    }
    return !std::exchange(deliveryQueued, true);
}

QString PLMCommandOutputDroppedLine()
{
    return QStringLiteral("[Earlier output was dropped.]\n");
}

PLMCommandRun::PLMCommandRun(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>())
{
}

PLMCommandRun::~PLMCommandRun()
{
    // Nobody is left to see the output: the run ends with its owner.
    if (!m_finished) {
        cancel();
    }
}

void PLMCommandRun::cancel()
{
    m_shared->cancelled.store(true);
    std::shared_ptr<PLMLongRunningProcess> process;
    {
        const std::lock_guard guard(m_shared->lock);
        process = m_shared->process;
    }
    if (process) {
        process->terminate();
    }
}

PLMCommandRun *PLMCommandRun::start(const PLMCommandRunRequest &request, QObject *parent)
{
    static const int registered = qRegisterMetaType<PLMCommandRunResult>();
    Q_UNUSED(registered);
    auto *run = new PLMCommandRun(parent);
    const std::shared_ptr<Shared> shared = run->m_shared;
    const QPointer<PLMCommandRun> guard(run);
    PLMLongRunningProcess::Request processRequest;
    processRequest.executablePath = request.executablePath;
    processRequest.arguments = request.arguments;
    processRequest.environment
        = request.environment.isEmpty() ? QProcessEnvironment::systemEnvironment().toStringList() : request.environment;
    processRequest.workingDirectory = request.workingDirectory;
    if (request.input && !request.input->isEmpty()) {
        processRequest.standardInput = request.input->toUtf8();
    }

    // Starting changes into the working folder, which may sit on a slow
    // mount: that happens on the worker too.
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([shared, guard, processRequest] {
        PLMCommandRunResult result;
        PLMOptionalError launchError;
        const std::shared_ptr<PLMLongRunningProcess> process
            = PLMLongRunningProcess::start(processRequest, &launchError);
        if (!process) {
            result.launchError = launchError ? launchError : PLMErrorValue::fromErrno(ENOENT);
            const QString message = result.launchError->localizedDescription();
            result.output = message.isEmpty() ? QStringLiteral("Launch failed") : message;
            PLMDispatch::async([guard, result] {
                if (guard) {
                    guard->finish(result);
                }
            });
            return;
        }
        {
            const std::lock_guard lock(shared->lock);
            shared->process = process;
        }
        PLMDispatch::async([guard, process] {
            if (guard) {
                guard->m_process = process;
                Q_EMIT guard->started();
            }
        });
        if (shared->cancelled.load()) {
            process->terminate();
        }

        PLMCommandOutputDecoder decoder;
        bool outputDropped = false;
        const auto hand = [&](const QString &text) {
            if (text.isEmpty()) {
                return;
            }
            result.output += text;
            if (result.output.size() > kPLMCommandOutputLimit + kPLMCommandOutputLimit / 4) {
                outputDropped |= keepTail(result.output, kPLMCommandOutputLimit);
            }
            bool queue = false;
            {
                const std::lock_guard lock(shared->lock);
                queue = shared->addPendingLocked(text);
            }
            if (queue) {
                PLMDispatch::async([guard] {
                    if (guard) {
                        guard->deliverOutput();
                    }
                });
            }
        };
        for (;;) {
            const bool exited = process->waitForExit(kReadInterval);
            hand(decoder.decode(process->takeOutput()));
            if (exited) {
                break;
            }
        }
        hand(decoder.finish());
        outputDropped |= keepTail(result.output, kPLMCommandOutputLimit);
        if (outputDropped) {
            result.output.prepend(PLMCommandOutputDroppedLine());
        }
        result.signalled = process->signalled();
        result.status = result.signalled ? 128 + process->terminationStatus() : process->terminationStatus();
        PLMDispatch::async([guard, result] {
            if (guard) {
                guard->finish(result);
            }
        });
    });
    return run;
}

bool PLMCommandRun::deliverOutput()
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QString piece;
        bool dropped = false;
        bool more = false;
        {
            const std::lock_guard lock(m_shared->lock);
            if (!m_shared->pending.empty()) {
                piece = std::move(m_shared->pending.front());
                m_shared->pending.pop_front();
                m_shared->pendingLength -= piece.size();
            }
            dropped = std::exchange(m_shared->pendingDropped, false);
            more = !m_shared->pending.empty();
            // Stays queued while pieces are left: this turn queues the next.
            m_shared->deliveryQueued = more;
        }
        if (!piece.isEmpty() || dropped) {
            const QPointer<PLMCommandRun> guard(this);
            Q_EMIT outputReceived(piece, dropped);
            if (!guard) {
                return false;
            }
        }
        if (!more) {
            return true;
        }
        if (clock.elapsed() >= kDeliveryBudgetMs) {
            const QPointer<PLMCommandRun> guard(this);
            PLMDispatch::async([guard] {
                if (guard) {
                    guard->deliverOutput();
                }
            });
            return false;
        }
    }
}

void PLMCommandRun::finish(PLMCommandRunResult result)
{
    // Output handed over before the end is delivered before it, a turn of
    // the event loop at a time.
    if (!deliverOutput()) {
        const QPointer<PLMCommandRun> guard(this);
        PLMDispatch::async([guard, result = std::move(result)]() mutable {
            if (guard) {
                guard->finish(std::move(result));
            }
        });
        return;
    }
    m_finished = true;
    m_process.reset();
    {
        const std::lock_guard lock(m_shared->lock);
        m_shared->process.reset();
    }
    Q_EMIT finished(result);
    deleteLater();
}

QString PLMCommandLineShell()
{
    const struct passwd *account = ::getpwuid(::getuid());
    if (account && account->pw_shell && *account->pw_shell) {
        return QFile::decodeName(account->pw_shell);
    }
    return QStringLiteral("/bin/sh");
}

PLMCommandRunRequest PLMShellLineRunRequest(const QString &shell, const QString &line,
                                            const QByteArray &workingDirectory)
{
    PLMCommandRunRequest request;
    request.executablePath = shell;
    // zsh, bash, dash and fish all read "-l -c LINE" as a login shell running
    // the line.
    request.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), line};
    request.workingDirectory = workingDirectory;
    return request;
}
