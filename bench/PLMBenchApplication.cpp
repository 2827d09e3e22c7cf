// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/PLMBenchApplication.h"

PLMBenchApplication::PLMBenchApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

PLMBenchApplication *PLMBenchApplication::instance()
{
    return static_cast<PLMBenchApplication *>(QCoreApplication::instance());
}

bool PLMBenchApplication::notify(QObject *receiver, QEvent *event)
{
    if (m_depth > 0) {
        return QApplication::notify(receiver, event);
    }
    ++m_depth;
    const auto start = std::chrono::steady_clock::now();
    const bool result = QApplication::notify(receiver, event);
    const Duration elapsed = std::chrono::steady_clock::now() - start;
    --m_depth;
    m_longest = std::max(m_longest, elapsed);
    m_busy += elapsed;
    ++m_count;
    return result;
}

void PLMBenchApplication::resetEventTimes()
{
    m_longest = {};
    m_busy = {};
    m_count = 0;
}
