// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/location/PLMPaneHistory.h"

#include "core/PLMSettingsStore.h"
#include "pane/location/PLMLocationIdentity.h"

// Keeps one pane's visited locations and writes them to the shared settings at the start and after
// each visit that changes the list. Stepping moves only the index, and neither it nor restart()
// saves. The last location of each resource is kept apart from this list, in a hash that a later
// visit to the same resource overwrites.
PLMPaneHistory::PLMPaneHistory(const QUrl &start)
    : m_history(PLMDirectoryHistory::fromStoredStrings(PLMSettingsStore::sharedStore().recentHistory(), start))
{
    save();
}

void PLMPaneHistory::save() const
{
    PLMSettingsStore::sharedStore().setRecentHistory(m_history.storedStrings());
}

void PLMPaneHistory::record(const QUrl &url)
{
    if (!m_stepping && m_history.record(url)) {
        save();
    }
}

void PLMPaneHistory::restart(const QUrl &url)
{
    m_history.urls = {url};
    m_history.index = 0;
}

bool PLMPaneHistory::step(qsizetype offset, const std::function<bool(const QUrl &)> &go)
{
    const qsizetype target = m_history.index + offset;
    if (m_history.index < 0 || target < 0 || target >= m_history.urls.size()) {
        return false;
    }
    // Navigation started by go() may call record() before it returns; the flag makes that call do
    // nothing, as recording would cut the forward entries and leave `target` pointing at the wrong
    // one.
    m_stepping = true;
    const bool reached = go(m_history.urls.at(target));
    m_stepping = false;
    if (reached) {
        m_history.index = target;
    }
    return reached;
}

void PLMPaneHistory::rememberLocation(const QString &resourceIdentity, const QUrl &url)
{
    if (!resourceIdentity.isEmpty() && !url.isEmpty()) {
        m_lastURLByResourceIdentity.insert(resourceIdentity, url);
    }
}

void PLMPaneHistory::rememberLocation(const QUrl &url, const QList<QUrl> &volumeURLs)
{
    rememberLocation(PLMResourceIdentityForURL(url, volumeURLs), url);
}

QUrl PLMPaneHistory::rememberedLocation(const QUrl &resourceURL, const QList<QUrl> &volumeURLs) const
{
    return rememberedLocation(PLMResourceIdentityForURL(resourceURL, volumeURLs), resourceURL);
}
