// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>

#include <chrono>
#include <functional>

// The application of the jobs that need widgets. It times every event the
// GUI thread dispatches from its event loop (events sent from inside another
// event count as part of it), so a job can ask how long the GUI thread was
// busy and what its longest event was. Main thread.
class PLMBenchApplication final : public QApplication
{
public:
    using Duration = std::chrono::steady_clock::duration;

    PLMBenchApplication(int &argc, char **argv);

    static PLMBenchApplication *instance();

    bool notify(QObject *receiver, QEvent *event) override;

    // Forgets the figures below.
    void resetEventTimes();
    Duration longestEvent() const { return m_longest; }
    // The longest event's receiver and type, and the processor time the GUI
    // thread spent in it: far less than its length means the thread waited
    // for a processor (a loaded machine) rather than worked.
    QString longestEventDescription() const { return m_longestDescription; }
    Duration longestEventProcessorTime() const { return m_longestProcessor; }
    std::chrono::steady_clock::time_point longestEventStart() const { return m_longestStart; }
    Duration busyTime() const { return m_busy; }
    qint64 eventCount() const { return m_count; }

    // Prints "STEP: longest event X ms (receiver and type, processor time)", then forgets
    // the figures, so that each step of a window job is measured alone.
    void reportLongestEvent(const QString &step);
    // Runs the event loop until `done` answers true, five minutes at most;
    // returns its last answer.
    static bool processEventsUntil(const std::function<bool()> &done);

private:
    int m_depth = 0;
    Duration m_longest{};
    Duration m_longestProcessor{};
    std::chrono::steady_clock::time_point m_longestStart;
    QString m_longestDescription;
    Duration m_busy{};
    qint64 m_count = 0;
};
