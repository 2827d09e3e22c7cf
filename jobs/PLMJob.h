// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMLongRunningProcess.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One progress report of a job. The fraction shown is `fraction` when it is
// set, else the share of bytes done, else of items done.
struct PLMJobProgress {
    double fraction = -1;
    quint64 items = 0;
    quint64 totalItems = 0;
    quint64 bytes = 0;
    quint64 totalBytes = 0;
    // The item being worked on (display text).
    QString currentName;
    // The words the status line shows for this report.
    QString title;
    // For a job shown in a progress window of its own: the line under the
    // bar ("Files: 2 of 5") and when the work started; with no line the
    // window shows the status task alone.
    QString itemLine;
    QDateTime startedAt;

    // 0 to 1; 0 when nothing tells.
    double shownFraction() const;
};

// What a job may ask whoever shows it.
// ReplaceOrSkip: accepted replaces every taken name, declined skips them.
enum class PLMJobQuestionKind { Overwrite, Password, Consent, ReplaceOrSkip };
struct PLMJobQuestion {
    PLMJobQuestionKind kind = PLMJobQuestionKind::Consent;
    QString text;
    QString detail;
    QUrl url;
};
struct PLMJobAnswer {
    bool accepted = false;
    // A password, when one was asked for.
    QString text;
};

// Answers a job's questions: implemented by what shows jobs (the window's
// tracker). The answer comes on the main thread, at once or later.
class PLMJobQuestions
{
public:
    virtual ~PLMJobQuestions() = default;
    virtual void ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer) = 0;
};

// A file operation below the window: it does its work off the main thread,
// reports progress and its end through the signals below, stops when
// cancelled and names the folders it changed, so that every view showing one
// lists it again. Whoever starts a job hands it to a tracker to be shown; the
// job deletes itself after its end has been delivered, unless it has a
// parent.
//
// Main thread, except report(), complete() and isCancelled(), which a job's
// worker calls from any thread.
class PLMJob : public QObject
{
    Q_OBJECT

public:
    // `type` is the word the status task and the task list show ("Size",
    // "Upload"…); `description` what it works on.
    PLMJob(const QString &type, const QString &description, QObject *parent = nullptr);
    ~PLMJob() override;

    // Unique per job: the type word, a blank and a fresh identifier.
    const QString &identifier() const { return m_identifier; }
    const QString &type() const { return m_type; }
    const QString &description() const { return m_description; }

    // Starts the work, once.
    void start();
    // Asks the work to stop at its next check and ends the programs the job
    // adopted; the end still comes, marked cancelled. Any thread.
    void cancel();
    bool isCancelled() const;
    // False for work that cannot stop half-way: cancel() does nothing.
    bool isCancellable() const { return m_cancellable.load(); }
    bool isFinished() const { return m_finished; }

    // Who answers this job's questions; none: every question is declined.
    void setQuestions(PLMJobQuestions *questions) { m_questions = questions; }

    // The folders whose contents the job changed or removed, so far.
    const QList<QUrl> &changedFolders() const { return m_changedFolders; }
    // Records folders the job changed (each once), the one way they are
    // told: the job records what its work touches, and whoever starts it may
    // add what the job stands for (the folders the acting panes show).
    // Main thread.
    void addChangedFolders(const QList<QUrl> &folders);

Q_SIGNALS:
    void progressed(const PLMJobProgress &progress);
    // Once. `error` is empty on success and on a cancel; `title` is the
    // status line's last word on the job.
    void finished(const PLMOptionalError &error, const QString &title, bool cancelled);
    // Once, right before finished: the folders the job changed, whether it
    // is done, failed or cancelled part way. The tracker posts them as the
    // folder-change notice, so the panes list again before the handlers of
    // finished select or reveal what the job left.
    void changedFoldersSettled(const QList<QUrl> &folders);
    // An outside program now does the job's work: whoever shows the job
    // pauses it by stopping the program and cancels it by ending it.
    void childProcessStarted(const std::shared_ptr<PLMLongRunningProcess> &process);

protected:
    // Starts the work (main thread); the work ends with complete().
    virtual void run() = 0;

    // Any thread: delivered on the main thread, in order.
    void report(const PLMJobProgress &progress);
    void complete(const PLMOptionalError &error, const QString &title);
    // Main thread.
    void ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer);
    // Any thread: delivered on the main thread as childProcessStarted. A
    // cancel ends the program from now on; a program adopted after a cancel
    // is ended at once, so none outlives a cancel that came before it ran.
    void adoptChildProcess(std::shared_ptr<PLMLongRunningProcess> process);
    // The same for a worker to copy: it stays valid after the job is gone
    // (then it ends the program at once). Made on the main thread.
    std::function<void(std::shared_ptr<PLMLongRunningProcess>)> childAdopter();

    // Before start(), for work that cannot stop half-way (a batch rename
    // puts every name in place or none): a cancel is not passed on and the
    // end is never marked cancelled.
    void setCancellable(bool cancellable) { m_cancellable.store(cancellable); }

    // A cancel check for the worker to copy: it stays valid after the job
    // is gone (then it reads true).
    std::function<bool()> cancelCheck() const;
    // The same as a token, for work that takes one (its handlers run on the
    // cancelling thread); cancelled also when the job goes before its end.
    const PLMCancellationToken &cancellation() const { return m_shared->token; }

private:
    void deliverEnd(const PLMOptionalError &error, const QString &title);

    QString m_type;
    QString m_description;
    QString m_identifier;
    bool m_started = false;
    bool m_finished = false;
    std::atomic<bool> m_completing{false};
    std::atomic<bool> m_cancellable{true};
    struct Shared {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> gone{false};
        // Set with `cancelled` and `gone` under the lock, so a program is
        // either seen by the cancel or sees it.
        std::mutex lock;
        std::vector<std::shared_ptr<PLMLongRunningProcess>> children;
        PLMCancellationToken token;
        // Ends the children unless they are to be kept; true when kept.
        bool adopt(const std::shared_ptr<PLMLongRunningProcess> &process);
        void endChildren(std::atomic<bool> &mark);
    };
    std::shared_ptr<Shared> m_shared;
    PLMJobQuestions *m_questions = nullptr;
    QList<QUrl> m_changedFolders;
    // The same, for the check: a batch records a folder per item it starts.
    QSet<QUrl> m_changedFolderSet;
    PLMLifetime m_lifetime; // last: guards the deliveries queued to the main thread
};

Q_DECLARE_METATYPE(PLMJobProgress)
