// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMStatusTasks.h"

#include "jobs/PLMStatusTaskIdentifier.h"
#include "jobs/transfers/PLMTransferTiming.h"
#include "platform/PLMNameOrder.h"
#include "window/PLMMainWindowRules.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace {

// Keeps the records of long operations, running sums over them, and the figures a progress row
// displays. Records hold bytes and start time, while the progress that counts lives in the active
// set; figuresFor() joins the two. After a change refresh() stores the joined figures in the
// active sums and in those of the mapped window, so both agree. A task needs taskWithIdentifier()
// before setTaskFigures(), and counts as active only after setActiveProgress(). Cancel marks stand
// apart under their own lock, because workers read them from other threads.
constexpr double kIndeterminateUpTo = 0.05;

const QString &defaultType()
{
    static const QString type = QStringLiteral("Task");
    return type;
}

} // namespace

// Adds one entry to the sums (sign +1) or takes it out (-1). A removal must pass exactly the
// figures that were added: the byte sums are unsigned and would wrap around otherwise.
void PLMStatusTaskTotals::add(const Figures &figures, int sign)
{
    const auto apply = [sign](quint64 &sum, quint64 value) { sum = sign > 0 ? sum + value : sum - value; };
    m_progressSum += sign * figures.progress;
    apply(m_completedAll, figures.completedBytes);
    apply(m_totalAll, figures.totalBytes);
    // Bytes of a task with unknown total are left out here. With 40 of 100 bytes and 25 of
    // unknown, m_completedAll is 65 but m_completedKnown is 40, which can be compared with the
    // total of 100.
    if (figures.totalBytes != 0) {
        apply(m_completedKnown, figures.completedBytes);
    }
    if (figures.startedAt && figures.startedAt->isValid()) {
        const qint64 start = figures.startedAt->toMSecsSinceEpoch();
        if (sign > 0) {
            m_starts.insert(start);
        } else if (auto found = m_starts.find(start); found != m_starts.end()) {
            // Erases by iterator, not by value: tasks started in the same millisecond share a key,
            // and erasing the value would drop them all.
            m_starts.erase(found);
        }
    }
}

void PLMStatusTaskTotals::set(const QString &identifier, const Figures &figures)
{
    if (auto found = m_figures.find(identifier); found != m_figures.end()) {
        // The old figures leave the sums before they are overwritten. Going from 30 to 50 bytes,
        // the sum loses 30 and gains 50.
        add(*found, -1);
        *found = figures;
    } else {
        m_figures.insert(identifier, figures);
    }
    add(figures, +1);
}

void PLMStatusTaskTotals::remove(const QString &identifier)
{
    auto found = m_figures.find(identifier);
    // An unknown identifier is no error: a task may be removed before it ever became active.
    if (found == m_figures.end()) {
        return;
    }
    add(*found, -1);
    m_figures.erase(found);
    if (m_figures.isEmpty()) {
        // No drift of the floating sum survives an empty set.
        m_progressSum = 0;
    }
}

double PLMStatusTaskTotals::averageProgress() const
{
    if (m_figures.isEmpty()) {
        return 0;
    }
    // The clamp absorbs rounding in a sum that is added to and subtracted from many times.
    // Progress 0.2 and 0.6 give 0.4; each task weighs the same whatever its size.
    return std::clamp(m_progressSum / double(m_figures.size()), 0.0, 1.0);
}

std::optional<QDateTime> PLMStatusTaskTotals::earliestStart() const
{
    if (m_starts.empty()) {
        return std::nullopt;
    }
    // The multiset is sorted, so its first element is the earliest start.
    return QDateTime::fromMSecsSinceEpoch(*m_starts.begin(), Qt::UTC);
}

// A new record is not active yet. The reference points into the hash: removing the task ends it,
// and a later insert may move the entry, so do not keep it.
PLMBackgroundTask &PLMStatusTaskRegistry::taskWithIdentifier(const QString &identifier, const QString &type,
                                                             const QString &description)
{
    if (auto found = m_tasks.find(identifier); found != m_tasks.end()) {
        if (!type.isEmpty()) {
            found->type = type;
        }
        if (!description.isEmpty()) {
            found->taskDescription = PLMConciseStatusText(description);
        }
        return *found;
    }
    // An identifier used again would otherwise still count as cancelled, and its reports would be
    // dropped.
    clearCancelMark(identifier);
    PLMBackgroundTask record;
    record.identifier = identifier;
    record.type = type.isEmpty() ? defaultType() : type;
    record.taskDescription = PLMConciseStatusText(description.isEmpty() ? identifier : description);
    record.startedAt = QDateTime::currentDateTimeUtc();
    PLMBackgroundTask &stored = *m_tasks.insert(identifier, std::move(record));
    // A window may have been mapped before the record existed; this gives it the start time.
    refresh(identifier);
    return stored;
}

PLMBackgroundTask *PLMStatusTaskRegistry::task(const QString &identifier)
{
    auto found = m_tasks.find(identifier);
    return found == m_tasks.end() ? nullptr : &*found;
}

const PLMBackgroundTask *PLMStatusTaskRegistry::task(const QString &identifier) const
{
    auto found = m_tasks.find(identifier);
    return found == m_tasks.end() ? nullptr : &*found;
}

QList<const PLMBackgroundTask *> PLMStatusTaskRegistry::sortedTasks() const
{
    QList<const PLMBackgroundTask *> sorted;
    for (const PLMBackgroundTask &record : m_tasks) {
        sorted.append(&record);
    }
    std::sort(sorted.begin(), sorted.end(), [](const PLMBackgroundTask *a, const PLMBackgroundTask *b) {
        const int byType = PLMLocalizedStandardCompare(a->type, b->type);
        // Comparing identifiers within a type keeps the list steady between calls, as the hash
        // order is arbitrary.
        return byType != 0 ? byType < 0 : PLMLocalizedStandardCompare(a->identifier, b->identifier) < 0;
    });
    return sorted;
}

void PLMStatusTaskRegistry::setTaskFigures(const QString &identifier, double progress, quint64 completedBytes,
                                           quint64 totalBytes, const std::optional<QDateTime> &startedAt)
{
    PLMBackgroundTask *record = task(identifier);
    if (!record) {
        return;
    }
    // std::clamp passes NaN through, so it is turned into 0 first.
    record->progress = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    // A report without byte figures keeps the earlier ones: after 40 of 100 bytes, a report with 0
    // and 0 leaves 40 of 100.
    if (completedBytes != 0 || totalBytes != 0) {
        record->completedBytes = completedBytes;
        record->totalBytes = totalBytes;
    }
    if (startedAt && startedAt->isValid()) {
        record->startedAt = *startedAt;
    }
    // Carries the bytes and start into the sums. The record's progress is not used there, so this
    // call alone does not move the average.
    refresh(identifier);
}

void PLMStatusTaskRegistry::setActiveProgress(const QString &identifier, double progress)
{
    PLMStatusTaskTotals::Figures figures = figuresFor(identifier);
    // A NaN in the running sum would stay, since subtracting it again gives NaN too.
    figures.progress = std::clamp(std::isnan(progress) ? 0.0 : progress, 0.0, 1.0);
    m_active.set(identifier, figures);
    // The active set is already up to date; this passes the new progress on to the mapped window.
    refresh(identifier);
}

std::optional<double> PLMStatusTaskRegistry::activeProgress(const QString &identifier) const
{
    if (!m_active.contains(identifier)) {
        return std::nullopt;
    }
    return m_active.figures(identifier)->progress;
}

PLMStatusTaskTotals::Figures PLMStatusTaskRegistry::figuresFor(const QString &identifier) const
{
    PLMStatusTaskTotals::Figures figures;
    // Progress comes from the active set, not from the record, so a registered task that is not
    // active contributes 0.
    if (const auto active = m_active.figures(identifier)) {
        figures.progress = active->progress;
    }
    if (const PLMBackgroundTask *record = task(identifier)) {
        figures.completedBytes = record->completedBytes;
        figures.totalBytes = record->totalBytes;
        figures.startedAt = record->startedAt;
    }
    return figures;
}

// Updates only sets the identifier already belongs to; it does not make a task active.
void PLMStatusTaskRegistry::refresh(const QString &identifier)
{
    const PLMStatusTaskTotals::Figures figures = figuresFor(identifier);
    if (m_active.contains(identifier)) {
        m_active.set(identifier, figures);
    }
    if (Window *window = windowFor(identifier)) {
        m_windowTotals[window].set(identifier, figures);
    }
}

void PLMStatusTaskRegistry::removeTask(const QString &identifier)
{
    m_tasks.remove(identifier);
    m_active.remove(identifier);
    // With record and progress gone the figures are all zero, so a window still mapped drops the
    // task's bytes and start but keeps its entry until it is unmapped.
    refresh(identifier);
}

bool PLMStatusTaskRegistry::isCancelled(const QString &identifier) const
{
    if (identifier.isEmpty()) {
        return false;
    }
    // Workers poll this while the main thread marks and clears, so each access to the set takes
    // the lock.
    const std::lock_guard lock(m_cancelledLock);
    return m_cancelled.contains(identifier);
}

void PLMStatusTaskRegistry::markCancelled(const QString &identifier)
{
    const std::lock_guard lock(m_cancelledLock);
    m_cancelled.insert(identifier);
}

void PLMStatusTaskRegistry::clearCancelMark(const QString &identifier)
{
    const std::lock_guard lock(m_cancelledLock);
    m_cancelled.remove(identifier);
}

void PLMStatusTaskRegistry::mapWindow(const QString &identifier, Window *window)
{
    // Leaving the old window first keeps an identifier in the totals of one window at a time. A
    // null window therefore just unmaps.
    unmapWindow(identifier);
    if (!window) {
        return;
    }
    m_windowByTask.insert(identifier, window);
    m_windowTotals[window].set(identifier, figuresFor(identifier));
}

void PLMStatusTaskRegistry::unmapWindow(const QString &identifier)
{
    auto found = m_windowByTask.find(identifier);
    if (found == m_windowByTask.end()) {
        return;
    }
    Window *window = *found;
    m_windowByTask.erase(found);
    const auto totals = m_windowTotals.find(window);
    if (totals != m_windowTotals.end()) {
        totals->second.remove(identifier);
        // Dropping the empty entry lets windowHasTasks() and windows() go by the presence of a
        // key, and leaves no pointer to a window without tasks.
        if (totals->second.count() == 0) {
            m_windowTotals.erase(totals);
        }
    }
}

void PLMStatusTaskRegistry::detachWindow(Window *window)
{
    const auto found = m_windowTotals.find(window);
    if (found == m_windowTotals.end()) {
        return;
    }
    // identifiers() returns a copy of the keys; the totals are erased only after the loop has used
    // them.
    for (const QString &identifier : found->second.identifiers()) {
        m_windowByTask.remove(identifier);
    }
    m_windowTotals.erase(found);
}

PLMStatusTaskRegistry::Window *PLMStatusTaskRegistry::windowFor(const QString &identifier) const
{
    return m_windowByTask.value(identifier, nullptr);
}

bool PLMStatusTaskRegistry::windowHasTasks(Window *window) const
{
    return window && m_windowTotals.contains(window);
}

const PLMStatusTaskTotals *PLMStatusTaskRegistry::windowTotals(Window *window) const
{
    const auto found = m_windowTotals.find(window);
    // The pointer is valid only while the window has a mapped task, because the last unmapping
    // erases the totals.
    return found == m_windowTotals.end() ? nullptr : &found->second;
}

QList<PLMStatusTaskRegistry::Window *> PLMStatusTaskRegistry::windows() const
{
    QList<Window *> windows;
    for (const auto &[window, totals] : m_windowTotals) {
        windows.append(window);
    }
    return windows;
}

PLMStatusProgressPresentation PLMStatusProgressPresentationFor(const PLMStatusTaskTotals &active, const QDateTime &now)
{
    PLMStatusProgressPresentation shown;
    const qsizetype count = active.count();
    if (count == 0) {
        return shown;
    }
    const double average = active.averageProgress();
    shown.visible = true;
    // An average of 0.03 without byte totals shows "--"; with totals it shows its percentage.
    // Exactly 0 is not indeterminate and gets an ordinary bar.
    if (active.totalBytes() == 0 && average > 0 && average <= kIndeterminateUpTo) {
        shown.indeterminate = true;
        shown.percentText = QStringLiteral("--");
    } else {
        shown.barFraction = PLMProgressBarFraction(average);
        shown.percentText = PLMProgressPercentText(average);
    }
    // Takes the completed bytes of known totals only, so that done and total cover the same tasks.
    shown.transferText = PLMTransferTimingText(average, active.completedBytesOfKnownTotals(), active.totalBytes(),
                                               active.earliestStart(), PLMTimingElapsed::Omit, now);
    return shown;
}
