// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/location/PLMDirectoryHistory.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// Where a pane has been: its Back and Forward list, written to the list
// both panes share in the settings at each change, and the last location
// it showed in each resource (for the location pop-up). Main thread.
class PLMPaneHistory
{
public:
    // The shared saved list with `start` appended, written back at once.
    explicit PLMPaneHistory(const QUrl &start);

    const QList<QUrl> &urls() const { return m_history.urls; }
    qsizetype index() const { return m_history.index; }
    bool canGoBack() const { return m_history.canGoBack(); }
    bool canGoForward() const { return m_history.canGoForward(); }
    // The entries of the history menu, newest first.
    QList<PLMHistoryMenuEntry> menuEntries() const { return m_history.menuEntries(); }

    // A visit. Nothing while a step is under way: stepping records nothing.
    void record(const QUrl &url);
    // A list of `url` alone (restored tabs start afresh); not saved.
    void restart(const QUrl &url);
    // Steps `offset` entries (-1 back, 1 forward) when there is an entry
    // there and `go` reaches it; a refused step leaves the history where it
    // was, so that the next Back does not skip an entry.
    bool step(qsizetype offset, const std::function<bool(const QUrl &)> &go);

    // The last location shown in a resource (by its identity).
    void rememberLocation(const QString &resourceIdentity, const QUrl &url);
    QUrl rememberedLocation(const QString &resourceIdentity, const QUrl &fallback) const
    {
        return m_lastURLByResourceIdentity.value(resourceIdentity, fallback);
    }
    // The same for the resource of a URL (PLMResourceIdentityForURL over the
    // mounted `volumeURLs`); none remembered: `resourceURL`.
    void rememberLocation(const QUrl &url, const QList<QUrl> &volumeURLs);
    QUrl rememberedLocation(const QUrl &resourceURL, const QList<QUrl> &volumeURLs) const;

private:
    void save() const;

    PLMDirectoryHistory m_history;
    bool m_stepping = false;
    QHash<QString, QUrl> m_lastURLByResourceIdentity;
};
