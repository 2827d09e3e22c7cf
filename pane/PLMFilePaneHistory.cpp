// SPDX-License-Identifier: GPL-3.0-or-later
// The pane's history: recording visits, Back and Forward, the history menu
// and the list both panes share in the settings.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMSettingsStore.h"
#include "pane/PLMDirectoryHistory.h"
#include "pane/PLMLocationIdentity.h"

namespace {
// Keeps the pane's visited locations and steps through them. The list and index live in
// m_navigation; recording and queries work on a PLMDirectoryHistory built by historyOf, and
// store() writes a changed one back. goBack and goForward instead move only the index, with
// navigatingHistory set so that recordHistoryURL ignores the step.
PLMDirectoryHistory historyOf(const PLMPaneNavigationState &navigation)
{
    return PLMDirectoryHistory{navigation.historyURLs, navigation.historyIndex};
}

void store(PLMPaneNavigationState &navigation, PLMDirectoryHistory history)
{
    navigation.historyURLs = std::move(history.urls);
    navigation.historyIndex = history.index;
}
} // namespace

void PLMFilePaneViewController::initialiseHistory(const QUrl &start)
{
    // The list built from the stored strings and the start location is written straight back, so
    // settings and pane agree from the beginning.
    store(m_navigation, PLMDirectoryHistory::fromStoredStrings(PLMSettingsStore::sharedStore().recentHistory(), start));
    persistRecentHistoryURLs();
}

void PLMFilePaneViewController::persistRecentHistoryURLs()
{
    PLMSettingsStore::sharedStore().setRecentHistory(historyOf(m_navigation).storedStrings());
}

void PLMFilePaneViewController::recordHistoryURL(const QUrl &url)
{
    if (m_navigation.navigatingHistory) {
        return;
    }
    PLMDirectoryHistory history = historyOf(m_navigation);
    // When record() reports no change, neither the pane's state nor the settings are touched.
    if (history.record(url)) {
        store(m_navigation, std::move(history));
        persistRecentHistoryURLs();
    }
}

bool PLMFilePaneViewController::canGoBack() const
{
    return historyOf(m_navigation).canGoBack();
}

bool PLMFilePaneViewController::canGoForward() const
{
    return historyOf(m_navigation).canGoForward();
}

// Back and Forward move the index only when the pane really goes there: a
// refused step (an agent location without its connection, a locked tab)
// leaves the history where it was, so the next Back does not skip an entry.
void PLMFilePaneViewController::goBack()
{
    if (!canGoBack()) {
        return;
    }
    const QUrl left = currentURL();
    // Held in a local until the outcome is known: from index 3 the target is entry 2, and
    // historyIndex stays 3 if the step is refused.
    const qsizetype index = m_navigation.historyIndex - 1;
    const QUrl target = m_navigation.historyURLs.at(index);
    const QUrl revealBefore = m_listing.pendingRevealURL;
    // Going back from a local folder to its parent marks the folder just left for reveal. Leaving
    // /a/b for /a matches, because removing the file name and the trailing slash from /a/b gives
    // /a. It is set before goToURL so that the new listing can find it.
    if (left.isLocalFile() && target.isLocalFile()
        && PLMHistoryIdentityForURL(left.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveFilename))
            == PLMHistoryIdentityForURL(target)) {
        m_listing.pendingRevealURL = left;
    }
    // Without the flag, a visit recorded during goToURL would enter the history as a new one
    // instead of a step within it.
    m_navigation.navigatingHistory = true;
    const PLMNavigationOutcome outcome = goToURL(target);
    m_navigation.navigatingHistory = false;
    // SameLocation counts as arrived too; otherwise the index would stay put and the next Back
    // would try the same entry again.
    if (outcome == PLMNavigationOutcome::Navigated || outcome == PLMNavigationOutcome::SameLocation) {
        m_navigation.historyIndex = index;
    } else {
        // A refused step puts back whatever reveal was pending before.
        m_listing.pendingRevealURL = revealBefore;
    }
}

void PLMFilePaneViewController::goForward()
{
    if (!canGoForward()) {
        return;
    }
    const qsizetype index = m_navigation.historyIndex + 1;
    m_navigation.navigatingHistory = true;
    const PLMNavigationOutcome outcome = goToURL(m_navigation.historyURLs.at(index));
    m_navigation.navigatingHistory = false;
    if (outcome == PLMNavigationOutcome::Navigated || outcome == PLMNavigationOutcome::SameLocation) {
        m_navigation.historyIndex = index;
    }
}

QList<PLMHistoryMenuEntry> PLMFilePaneViewController::historyMenuEntries() const
{
    return historyOf(m_navigation).menuEntries();
}

// A menu choice is an ordinary visit: navigatingHistory is not set here, so it can be recorded
// like any other.
void PLMFilePaneViewController::historyMenuClicked(const QUrl &url)
{
    if (!url.isEmpty()) {
        goToURL(url);
    }
}

void PLMFilePaneViewController::showHistoryMenu()
{
    if (m_view != nullptr) {
        m_view->showHistoryMenu(historyMenuEntries(),
                                m_lifetime.guard([this](const QUrl &url) { historyMenuClicked(url); }));
    }
}
