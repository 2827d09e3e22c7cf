// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>

// Anonymous usage events. This build carries no analytics service, so events
// are dropped; the start-up and termination sequence call it all the same.
class PLMAnalytics
{
public:
    static PLMAnalytics &sharedAnalytics();

    void start();
    bool isStarted() const { return m_started; }
    void recordEvent(const QString &name);
    // Sends what is queued without waiting for the answer.
    void flush();

private:
    std::atomic<bool> m_started{false};
};
