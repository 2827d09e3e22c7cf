// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/location/PLMHistoryMenuEntry.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// A pane's back-and-forward history: at most twenty locations, oldest first,
// no two of the same location identity, and the index of the current one
// (-1 only while empty). Both panes of every window share one saved list
// ("general.history"), written whole by whichever pane recorded last. Pure;
// the pane keeps the list and calls these on the main thread.

inline constexpr qsizetype kPLMHistoryLimit = 20;

struct PLMDirectoryHistory {
    QList<QUrl> urls;
    qsizetype index = -1;

    // The saved strings (a path for a file URL, else the full URL) parsed in
    // order, each moving an older entry of its identity, then `url` appended
    // (when given), cut to the last twenty.
    static PLMDirectoryHistory fromStoredStrings(const QStringList &stored, const QUrl &url);
    // The last twenty entries as saved strings.
    QStringList storedStrings() const;

    // Records a visit: nothing when `url` is the current entry; otherwise the
    // forward entries are cut, an older entry of the same identity removed,
    // `url` appended and made current, and the oldest dropped beyond twenty.
    // Returns whether the list changed.
    bool record(const QUrl &url);

    bool canGoBack() const { return index > 0; }
    bool canGoForward() const { return index >= 0 && index < urls.size() - 1; }

    // The menu: the current entry and those before it, newest first, one
    // per path, at most twenty.
    QList<PLMHistoryMenuEntry> menuEntries() const;
    // "/" for the root, "~" for the home folder, else the path, else the URL.
    static QString menuTitleForURL(const QUrl &url);
};
