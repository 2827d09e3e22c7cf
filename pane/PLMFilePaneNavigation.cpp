// SPDX-License-Identifier: GPL-3.0-or-later
// Navigation: the one gate every change of location passes, the identities
// by which locations are compared and remembered, leaving removed folders,
// display names, and the history steps navigation records.
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMMountDetection.h"
#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMPaneStandIns.h"
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMTrashProvider.h"

#include "pane/columns/PLMPaneColumns.h"
#include "platform/PLMDispatch.h"

#include <QDir>
#include <QFileInfo>

QList<QUrl> PLMFilePaneViewController::mountedVolumeURLs() const
{
    if (m_options.mountedVolumeURLs) {
        return m_options.mountedVolumeURLs();
    }
    return PLMNonBlockingMountedVolumeURLs();
}

QString PLMFilePaneViewController::resourceIdentityForURL(const QUrl &url) const
{
    return PLMResourceIdentityForURL(url, mountedVolumeURLs());
}

void PLMFilePaneViewController::rememberCurrentURLForResource()
{
    m_history->rememberLocation(resourceIdentityForURL(currentURL()), currentURL());
}

PLMNavigationOutcome PLMFilePaneViewController::goToURL(const QUrl &target, const QUrl &parentOverrideURL)
{
    if (target.isEmpty() || !PLMNavigationAcceptsURL(target)) {
        return PLMNavigationOutcome::Ignored;
    }
    if (PLMURLIsCodexResource(target) && !PLMCodexConnectionEnabled()) {
        return PLMNavigationOutcome::Ignored;
    }
    m_listing->endResourceErrorAlert();
    const QString currentIdentity = PLMHistoryIdentityForURL(currentURL());
    if (!currentIdentity.isEmpty()) {
        m_instantFilter->savedStates().historyFilterStates.insert(currentIdentity, m_instantFilter->stateDictionary());
    }
    rememberCurrentURLForResource();

    const qsizetype tab = m_tabs.selectedTabIndex;
    const bool wasProcessViewer = isProcessViewer();
    const bool toProcessViewer = target.scheme() == QLatin1String(PLMProcessProviderScheme);
    const bool toChat = target.scheme() == QLatin1String(PLMCodexChatScheme);

    if (m_listing->flattenHierarchy() && PLMURLCannotBeFlattened(target)) {
        m_listing->setFlattenHierarchy(false, PLMFlattenListing::Later);
    }

    const auto setParentOverride = [this, tab, &parentOverrideURL] {
        if (parentOverrideURL.isEmpty()) {
            m_tabs.tabParentOverrideURLs.remove(tab);
        } else {
            m_tabs.tabParentOverrideURLs.insert(tab, parentOverrideURL);
        }
    };

    const QString targetIdentity = PLMHistoryIdentityForURL(target);
    if (targetIdentity == currentIdentity) {
        const PLMInstantFilterStates &saved = m_instantFilter->savedStates();
        if (const auto state = saved.tabFilterStates.constFind(tab); state != saved.tabFilterStates.constEnd()) {
            m_instantFilter->applyStateDictionary(*state);
        }
        setParentOverride();
        sendDidNavigate();
        sendDidBecomeActive();
        return PLMNavigationOutcome::SameLocation;
    }

    const bool locked = m_tabs.lockedTabIndexes.contains(tab);
    const bool lockedAllowsChanges = m_tabs.lockedTabDirectoryChangeIndexes.contains(tab);
    if (locked && !lockedAllowsChanges) {
        newTabWithURL(target);
        return PLMNavigationOutcome::OpenedInNewTab;
    }

    m_location.currentURL = target;

    QVariantMap filterState;
    PLMInstantFilterStates &savedFilters = m_instantFilter->savedStates();
    if (const auto remembered = savedFilters.historyFilterStates.constFind(targetIdentity);
        !targetIdentity.isEmpty() && remembered != savedFilters.historyFilterStates.constEnd()) {
        filterState = *remembered;
    } else if (const auto tabState = savedFilters.tabFilterStates.constFind(tab);
               tabState != savedFilters.tabFilterStates.constEnd()) {
        filterState = *tabState;
    }
    m_instantFilter->applyStateDictionary(filterState);
    savedFilters.tabFilterStates.insert(tab, m_instantFilter->stateDictionary());

    if (toProcessViewer && !wasProcessViewer) {
        m_columns->showProcessViewerColumns();
    } else if (wasProcessViewer && !toProcessViewer) {
        m_columns->restoreAfterProcessViewer();
    }
    setParentOverride();
    m_history->record(target);
    if (!(locked && lockedAllowsChanges) && tab >= 0 && tab < m_tabs.tabURLs.size()) {
        m_tabs.tabURLs[tab] = target;
    }
    m_volumes->selectEntryForURL(target);
    m_volumes->updateInfo();
    updateColumnTitles();
    refreshTabs();
    m_breadcrumbs->refresh();
    sendDidNavigate();
    updatePrimaryContentVisibility();
    restartWatcher();

    if (toChat) {
        // The agent-session issue shows its chat view here.
        m_listing->clear();
        if (m_view != nullptr) {
            m_selection.suppressSelectionNotifications = true;
            m_view->reloadVisibleContentView();
            m_selection.suppressSelectionNotifications = false;
            m_view->setStatusText(QStringLiteral("Codex chat"));
        }
    } else {
        reloadSelectingDefault(true);
    }
    return PLMNavigationOutcome::Navigated;
}

namespace {
// Where a pane showing `url` goes when `removedURLs` are removed: the
// surviving parent of a removed folder that is or holds it, or, for an
// archive location, of the removed archive file or its folder.
std::optional<QUrl> destinationAfterRemoving(const QUrl &url, const QList<QUrl> &removedURLs)
{
    if (url.scheme() == QLatin1String(PLMArchiveURLScheme)) {
        const QUrl archiveFile = PLMArchiveProvider::fileURLForArchiveURL(url).value_or(QUrl());
        if (auto archiveParent = PLMParentAfterRemovingURLs(archiveFile, removedURLs)) {
            return archiveParent;
        }
    }
    return PLMParentAfterRemovingURLs(url, removedURLs);
}
} // namespace

void PLMFilePaneViewController::itemsDidRemove(const QList<QUrl> &removedURLs)
{
    const std::optional<QUrl> destination = destinationAfterRemoving(currentURL(), removedURLs);
    if (!destination) {
        restoreSelectionNearRemovedURLsAfterNextReload(removedURLs);
        return;
    }
    const qsizetype tab = m_tabs.selectedTabIndex;
    const bool locked = m_tabs.lockedTabIndexes.remove(tab);
    if (const auto start = m_tabs.tabStartURLs.constFind(tab);
        start != m_tabs.tabStartURLs.constEnd() && destinationAfterRemoving(*start, removedURLs)) {
        m_tabs.tabStartURLs.insert(tab, *destination);
    }
    m_listing->forgetSelectionToRestore();
    goToURL(*destination);
    if (locked) {
        m_tabs.lockedTabIndexes.insert(tab);
        refreshTabs();
        sendDidNavigate();
    }
}

void PLMFilePaneViewController::volumeChanged(const QUrl &chosenURL)
{
    if (chosenURL.isEmpty()) {
        return;
    }
    rememberCurrentURLForResource();
    if (PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingGoRootOnDriveChange))) {
        goToURL(chosenURL);
        return;
    }
    const QUrl target = m_history->rememberedLocation(resourceIdentityForURL(chosenURL), chosenURL);
    m_volumes->updateInfo();
    if (!PLMTrashProvider::isTrashURL(chosenURL) || !target.isLocalFile()) {
        goToURL(target);
        return;
    }
    // Whether the remembered Trash folder still exists is a disk question.
    const quint64 generation = m_volumes->advanceInfoGeneration();
    auto go = m_lifetime.guard([this, generation, chosenURL, target](bool exists) {
        if (generation == m_volumes->infoGeneration()) {
            goToURL(exists ? target : chosenURL);
        }
    });
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)->async([target, go = std::move(go)]() mutable {
        const bool exists = QFileInfo(target.toLocalFile()).isDir();
        PLMDispatch::async([go = std::move(go), exists]() mutable { go(exists); });
    });
}

void PLMFilePaneViewController::goToHomeFolder()
{
    goToURL(QUrl::fromLocalFile(QDir::homePath() + u'/'));
}

QString PLMFilePaneViewController::displayNameForURL(const QUrl &url) const
{
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(PLMProcessProviderScheme)) {
        return QStringLiteral("Process Viewer");
    }
    if (scheme == QLatin1String(PLMApplicationsProviderScheme)) {
        return QStringLiteral("Applications");
    }
    if (PLMTrashProvider::isTrashURL(url) || PLMTrashProvider::isTrashRootURL(url)) {
        return QStringLiteral("Trash");
    }
    if (scheme == QLatin1String(PLMCodexProviderScheme)) {
        return QStringLiteral("Codex");
    }
    if (scheme == QLatin1String(PLMCodexChatScheme)) {
        return QStringLiteral("Codex Chat");
    }
    if (scheme == QLatin1String(PLMDeviceURLScheme)) {
        if (url.host() == QLatin1String("devices")) {
            return QStringLiteral("Devices");
        }
        if (url.fileName().isEmpty() || url.path() == QLatin1String("/")) {
            return QStringLiteral("Device");
        }
    }
    if (url.isLocalFile() && PLMCleanLocalPath(url) == QLatin1String("/")) {
        return PLMNonBlockingVolumeDisplayName(QUrl::fromLocalFile(QStringLiteral("/")));
    }
    const QString name = url.adjusted(QUrl::StripTrailingSlash).fileName();
    if (!name.isEmpty()) {
        return name;
    }
    if (!url.path().isEmpty()) {
        return url.path();
    }
    return url.toString();
}

namespace {
bool reached(PLMNavigationOutcome outcome)
{
    return outcome == PLMNavigationOutcome::Navigated || outcome == PLMNavigationOutcome::SameLocation;
}
} // namespace

void PLMFilePaneViewController::goBack()
{
    if (!m_history->canGoBack()) {
        return;
    }
    // Back into the folder that holds the one just left selects it.
    const QUrl left = currentURL();
    const QUrl target = m_history->urls().at(m_history->index() - 1);
    const QUrl revealBefore = m_listing->pendingRevealURL();
    if (left.isLocalFile() && target.isLocalFile()
        && PLMHistoryIdentityForURL(left.adjusted(QUrl::StripTrailingSlash | QUrl::RemoveFilename))
            == PLMHistoryIdentityForURL(target)) {
        m_listing->setPendingRevealURL(left);
    }
    if (!m_history->step(-1, [this](const QUrl &url) { return reached(goToURL(url)); })) {
        m_listing->setPendingRevealURL(revealBefore);
    }
}

void PLMFilePaneViewController::goForward()
{
    m_history->step(1, [this](const QUrl &url) { return reached(goToURL(url)); });
}

void PLMFilePaneViewController::showHistoryMenu()
{
    if (m_view != nullptr) {
        m_view->showHistoryMenu(m_history->menuEntries(), m_lifetime.guard([this](const QUrl &url) {
            if (!url.isEmpty()) {
                goToURL(url);
            }
        }));
    }
}
