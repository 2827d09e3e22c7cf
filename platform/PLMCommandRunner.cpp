// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMCommandRunner.h"

#include "platform/PLMCommandOutputDecoder.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMHugePages.h"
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

// How long the worker collects output before it hands it on: about a frame,
// so that output looks live and the end of a run is seen at once.
constexpr double kReadInterval = 0.016;
// One UTF-8 byte makes at most one UTF-16 unit; the decoder adds at most a
// held-back sequence to what a read makes.
constexpr qsizetype kDecoderSlack = 128;
// A read at least this large starts a piece with room for
// kPLMCommandOutputPieceLength units, which the next reads fill.
constexpr qsizetype kLargeRead = 256 * 1024;

// Room for `units` of text. Large room is advised onto huge pages: the first
// touch of every small fresh page costs more than the text written there,
// many times more on some virtual machines.
QString textRoom(qsizetype units)
{
    QString text;
    text.reserve(units);
    PLMAdviseHugePages(text.data(), size_t(text.capacity()) * sizeof(QChar));
    return text;
}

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

// Text kept as the pieces it arrived in, the oldest going whole once the
// rest holds `limit` units: nothing is copied while it grows.
class TextTail
{
public:
    explicit TextTail(qsizetype limit) : m_limit(limit) { }
    // True when older text went.
    bool append(QString text)
    {
        m_length += text.size();
        // Small pieces (a slow writer's lines) join the last one: a piece of
        // its own each would cost more than its text.
        if (!m_pieces.empty() && m_pieces.back().size() < kPLMCommandOutputSmallPiece
            && text.size() < kPLMCommandOutputSmallPiece) {
            m_pieces.back() += text;
        } else {
            m_pieces.push_back(std::move(text));
        }
        bool dropped = false;
        while (m_pieces.size() > 1 && m_length - m_pieces.front().size() >= m_limit) {
            m_length -= m_pieces.front().size();
            m_pieces.pop_front();
            dropped = true;
        }
        return dropped;
    }
    std::deque<QString> &pieces() { return m_pieces; }
    qsizetype length() const { return m_length; }
    QString takeFront()
    {
        QString front = std::move(m_pieces.front());
        m_pieces.pop_front();
        m_length -= front.size();
        return front;
    }
    void clear()
    {
        m_pieces.clear();
        m_length = 0;
    }
    // The front piece was changed in place.
    void frontResized(qsizetype before) { m_length -= before - m_pieces.front().size(); }
    QString joined() const
    {
        QString whole;
        whole.reserve(m_length);
        for (const QString &piece : m_pieces) {
            whole += piece;
        }
        return whole;
    }

private:
    std::deque<QString> m_pieces;
    qsizetype m_length = 0;
    qsizetype m_limit;
};

} // namespace

struct PLMCommandRun::Shared {
    // Adds output that waits for the main thread, as the piece it was
    // decoded in (shared, not copied); beyond kPLMCommandOutputLimit the
    // oldest go. True when a delivery has to be queued. Lock held.
    bool addPendingLocked(QString text);

    std::mutex lock; // guards the fields below
    TextTail pending{kPLMCommandOutputLimit};
    bool pendingDropped = false;
    bool deliveryQueued = false;
    std::shared_ptr<PLMLongRunningProcess> process;
    std::atomic<bool> cancelled{false};
};

bool PLMCommandRun::Shared::addPendingLocked(QString text)
{
    pendingDropped |= pending.append(std::move(text));
    if (pending.length() > kPLMCommandOutputLimit) {
        // What is left starts at a line when one starts near.
        QString &front = pending.pieces().front();
        const qsizetype before = front.size();
        pendingDropped |= keepTail(front, before - (pending.length() - kPLMCommandOutputLimit));
        pending.frontResized(before);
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
    processRequest.byteArguments = request.byteArguments;
    processRequest.environment = request.environment;
    std::function<QStringList()> makeEnvironment = request.makeEnvironment;
    std::function<QString()> makeExecutablePath = request.makeExecutablePath;
    std::function<void(const std::shared_ptr<PLMLongRunningProcess> &)> processStarted = request.processStarted;
    if (processRequest.environment.isEmpty() && !makeEnvironment) {
        processRequest.environment = QProcessEnvironment::systemEnvironment().toStringList();
    }
    processRequest.workingDirectory = request.workingDirectory;
    if (request.input && !request.input->isEmpty()) {
        processRequest.standardInput = request.input->toUtf8();
    }

    // Starting changes into the working folder, which may sit on a slow
    // mount: that happens on the worker too.
    const bool keepOutput = request.keepOutput;
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async(
            [shared, guard, processRequest, makeEnvironment, makeExecutablePath, processStarted, keepOutput]() mutable {
                if (processRequest.environment.isEmpty()) {
                    processRequest.environment = makeEnvironment();
                }
                if (makeExecutablePath) {
                    processRequest.executablePath = makeExecutablePath();
                }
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
                if (processStarted) {
                    processStarted(process);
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
                // The whole output, joined once at the end.
                TextTail output(kPLMCommandOutputLimit);
                bool outputDropped = false;
                // What one read interval collected goes over at once, so the main
                // thread has the whole of it before it shows any: text that the end
                // of a flood pushes out of the view is then never laid out.
                const auto hand = [&](TextTail &batch, bool batchDropped) {
                    if (batch.pieces().empty()) {
                        return;
                    }
                    if (keepOutput) {
                        outputDropped |= batchDropped;
                        for (const QString &piece : batch.pieces()) {
                            outputDropped |= output.append(piece);
                        }
                    }
                    bool queue = false;
                    {
                        const std::lock_guard lock(shared->lock);
                        if (batchDropped) {
                            // What still waits is older than the text that went.
                            shared->pending.clear();
                            shared->pendingDropped = true;
                        }
                        for (QString &piece : batch.pieces()) {
                            queue |= shared->addPendingLocked(std::move(piece));
                        }
                    }
                    if (queue) {
                        PLMDispatch::async([guard] {
                            if (guard) {
                                guard->deliverOutput();
                            }
                        });
                    }
                };
                // Read into the same memory each time: fresh pages cost more than
                // copying into used ones.
                QByteArray bytes;
                for (;;) {
                    // Beyond the limit only the latest pieces of a batch are kept.
                    TextTail batch(kPLMCommandOutputLimit);
                    bool batchDropped = false;
                    const auto add = [&](QString text) {
                        if (!text.isEmpty()) {
                            batchDropped |= batch.append(std::move(text));
                        }
                    };
                    QElapsedTimer interval;
                    interval.start();
                    bool exited = false;
                    // The text of this interval, one piece while its room lasts.
                    QString current;
                    do {
                        exited = process->waitForExit(std::max(0.0, kReadInterval - interval.nsecsElapsed() / 1e9));
                        process->takeOutput(bytes);
                        if (!bytes.isEmpty()) {
                            const qsizetype needed = bytes.size() + kDecoderSlack;
                            if (std::min(current.capacity(), kPLMCommandOutputPieceLength) - current.size() < needed) {
                                add(std::exchange(current, QString()));
                                current = textRoom(bytes.size() >= kLargeRead ? kPLMCommandOutputPieceLength : needed);
                            }
                            decoder.decodeAppending(bytes, current);
                        }
                    } while (!exited && interval.nsecsElapsed() < qint64(kReadInterval * 1e9));
                    add(std::exchange(current, QString()));
                    if (exited) {
                        add(decoder.finish());
                    }
                    hand(batch, batchDropped);
                    if (exited) {
                        break;
                    }
                }
                result.output = output.joined();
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
            TextTail &pending = m_shared->pending;
            if (!pending.pieces().empty()) {
                piece = pending.takeFront();
            }
            dropped = std::exchange(m_shared->pendingDropped, false);
            more = !pending.pieces().empty();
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
    if (shell.isEmpty()) {
        request.makeExecutablePath = &PLMCommandLineShell;
    }
    // zsh, bash, dash and fish all read "-l -c LINE" as a login shell running
    // the line.
    request.arguments = {QStringLiteral("-l"), QStringLiteral("-c"), line};
    request.workingDirectory = workingDirectory;
    return request;
}
