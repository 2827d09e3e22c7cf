// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// One entry of the history menu: its title and the location it opens.
struct PLMHistoryMenuEntry {
    QString title;
    QUrl url;
};
