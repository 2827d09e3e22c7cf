// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class PLMForegroundTransferWindowController;
class PLMLongRunningProcess;

// The status tasks of one main window: every long operation is one record
// keyed by a text identifier ("Type UUID", a name where one task per target
// is meant, or an engine task's bare UUID).
//
// States of an identifier: not registered → registered (record only) →
// active (record and a progress entry, counted in the status row) → finished
// (gone) or cancelled (gone, identifier in the cancel set until it is
// registered anew or finished).
//
// Figures: the status row shows the average progress of the active tasks,
// their byte sums and earliest start; a foreground window the same over the
// identifiers mapped to it. Both are running sums kept as tasks change, so an
// update costs O(log n) however many tasks are active.
//
// Threads: everything is main-thread only except the cancel set, which
// workers read through isCancelled() under its own lock.

// The record of one status task.
struct PLMBackgroundTask {
    QString identifier;
    QString type;            // "Task" when none is known
    QString taskDescription; // one concise line
    double progress = 0;     // 0 to 1
    quint64 completedBytes = 0;
    quint64 totalBytes = 0; // 0: unknown
    QDateTime startedAt;
    // The external tool doing the work: pause stops its process group,
    // cancel terminates it.
    std::shared_ptr<PLMLongRunningProcess> process;
    std::function<void()> cancelConnectionTransfer;
    bool paused = false;
    bool cancelled = false;
};

// Running sums over a set of identifiers.
class PLMStatusTaskTotals
{
public:
    struct Figures {
        double progress = 0;
        quint64 completedBytes = 0;
        quint64 totalBytes = 0;
        std::optional<QDateTime> startedAt;
    };

    void set(const QString &identifier, const Figures &figures);
    void remove(const QString &identifier);
    bool contains(const QString &identifier) const { return m_figures.contains(identifier); }
    std::optional<Figures> figures(const QString &identifier) const
    {
        const auto found = m_figures.constFind(identifier);
        return found == m_figures.cend() ? std::nullopt : std::optional<Figures>(*found);
    }
    qsizetype count() const { return m_figures.size(); }
    QList<QString> identifiers() const { return m_figures.keys(); }
    // Some identifier of the set (the only one when it has one); O(1).
    QString anyIdentifier() const { return m_figures.isEmpty() ? QString() : m_figures.cbegin().key(); }

    double averageProgress() const;
    // Over every entry.
    quint64 completedBytes() const { return m_completedAll; }
    quint64 totalBytes() const { return m_totalAll; }
    // Over entries whose total is known.
    quint64 completedBytesOfKnownTotals() const { return m_completedKnown; }
    std::optional<QDateTime> earliestStart() const;

private:
    void add(const Figures &figures, int sign);

    QHash<QString, Figures> m_figures;
    double m_progressSum = 0;
    quint64 m_completedAll = 0;
    quint64 m_totalAll = 0;
    quint64 m_completedKnown = 0;
    std::multiset<qint64> m_starts; // msecs since the epoch
};

class PLMStatusTaskRegistry
{
public:
    using Window = PLMForegroundTransferWindowController;

    // The record of `identifier`, made when missing (type "Task" for an empty
    // type, the identifier as description for an empty one; its cancel mark
    // is cleared). An existing record takes a non-empty type and
    // description.
    PLMBackgroundTask &taskWithIdentifier(const QString &identifier, const QString &type, const QString &description);
    PLMBackgroundTask *task(const QString &identifier);
    const PLMBackgroundTask *task(const QString &identifier) const;
    // All records by type, then identifier, in file-name order.
    QList<const PLMBackgroundTask *> sortedTasks() const;

    // Stores figures in the record; byte counts only when either is not 0,
    // the start only when given.
    void setTaskFigures(const QString &identifier, double progress, quint64 completedBytes, quint64 totalBytes,
                        const std::optional<QDateTime> &startedAt);
    // Makes the task active with this progress (clamped).
    void setActiveProgress(const QString &identifier, double progress);
    std::optional<double> activeProgress(const QString &identifier) const;
    bool isActive(const QString &identifier) const { return m_active.contains(identifier); }
    qsizetype activeCount() const { return m_active.count(); }
    QList<QString> activeIdentifiers() const { return m_active.identifiers(); }
    const PLMStatusTaskTotals &activeTotals() const { return m_active; }
    // Removes the record and the progress entry (the window mapping stays).
    void removeTask(const QString &identifier);

    // Cancel marks: any thread.
    bool isCancelled(const QString &identifier) const;
    void markCancelled(const QString &identifier);
    void clearCancelMark(const QString &identifier);

    // Foreground windows (several identifiers may share one).
    void mapWindow(const QString &identifier, Window *window);
    void unmapWindow(const QString &identifier);
    // Removes every mapping to the window.
    void detachWindow(Window *window);
    Window *windowFor(const QString &identifier) const;
    bool windowHasTasks(Window *window) const;
    // Progress of a mapped identifier counts only while it is active; bytes
    // and start come from its record.
    const PLMStatusTaskTotals *windowTotals(Window *window) const;
    QList<Window *> windows() const;

private:
    PLMStatusTaskTotals::Figures figuresFor(const QString &identifier) const;
    void refresh(const QString &identifier);

    QHash<QString, PLMBackgroundTask> m_tasks;
    PLMStatusTaskTotals m_active;
    QHash<QString, Window *> m_windowByTask; // windows outlive their mappings
    std::map<Window *, PLMStatusTaskTotals> m_windowTotals;

    mutable std::mutex m_cancelledLock;
    QSet<QString> m_cancelled;
};

// What the status row shows for the active tasks.
struct PLMStatusProgressPresentation {
    bool visible = false;       // bar and percentage
    bool indeterminate = false; // barely started, no byte totals: the bar animates
    double barFraction = 0;     // unused while indeterminate
    QString percentText;        // "--" while indeterminate
    QString transferText;       // timing without the elapsed part; empty when hidden
};
PLMStatusProgressPresentation PLMStatusProgressPresentationFor(const PLMStatusTaskTotals &active,
                                                               const QDateTime &now = QDateTime::currentDateTimeUtc());
