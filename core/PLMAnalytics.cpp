// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMAnalytics.h"

PLMAnalytics &PLMAnalytics::sharedAnalytics()
{
    static PLMAnalytics analytics;
    return analytics;
}

void PLMAnalytics::start()
{
    m_started = true;
}

void PLMAnalytics::recordEvent(const QString &name)
{
    Q_UNUSED(name);
}

void PLMAnalytics::flush()
{
}
