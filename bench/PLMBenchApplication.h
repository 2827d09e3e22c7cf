// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

#include <chrono>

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
    Duration busyTime() const { return m_busy; }
    qint64 eventCount() const { return m_count; }

private:
    int m_depth = 0;
    Duration m_longest{};
    Duration m_busy{};
    qint64 m_count = 0;
};
