// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class PLMMainWindowController;
class PLMPane;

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
    // The processor time of the GUI thread within busyTime().
    Duration busyProcessorTime() const { return m_busyProcessor; }
    qint64 eventCount() const { return m_count; }

    // Prints "STEP: longest event X ms (receiver and type, processor time)", then forgets
    // the figures, so that each step of a window job is measured alone.
    void reportLongestEvent(const QString &step);
    // Runs the event loop, asleep between events as the application's own
    // loop is, until `done` answers true (asked after each wake-up), `limit`
    // at most; returns its last answer. A polling loop would take a core
    // from the workers the figures are about.
    static bool processEventsUntil(const std::function<bool()> &done,
                                   std::chrono::milliseconds limit = std::chrono::minutes(5));
    // Runs the event loop until no event has come for `quiet` (the paints
    // and late deliveries of a step), `limit` at most.
    static void processEventsUntilQuiet(std::chrono::milliseconds quiet,
                                        std::chrono::milliseconds limit = std::chrono::minutes(1));
    // Runs the event loop for `duration`, asleep between events.
    static void processEventsFor(std::chrono::milliseconds duration);

private:
    // Wakes a waiting loop now and then, so that a condition no event
    // announces is still seen; its events are not counted.
    class WakeUp;

    int m_depth = 0;
    const QObject *m_wakeUp = nullptr;
    std::chrono::steady_clock::time_point m_lastEventEnd = std::chrono::steady_clock::now();
    Duration m_longest{};
    Duration m_longestProcessor{};
    std::chrono::steady_clock::time_point m_longestStart;
    QString m_longestDescription;
    Duration m_busy{};
    Duration m_busyProcessor{};
    qint64 m_count = 0;
};

// The pane holds a finished listing with items and no reload waits.
bool PLMBenchPaneListed(const PLMPane &pane);
// A shown 1400×900 main window whose left pane, made active, has listed
// `folder` (an absolute path); none when it did not list within the wait.
std::unique_ptr<PLMMainWindowController> PLMBenchWindowListing(const QString &folder);
