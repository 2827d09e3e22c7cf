// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPaneStandIns.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/thumbnails/PLMPaneThumbnails.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMFileViewHost.h"
// The chrome collaborators die with the pane.
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "pane/widgets/PLMTabStrip.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMArchiveProvider.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMDirectoryWatcher.h"
#include "providers/PLMLocalProvider.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMTrashProvider.h"

#include <QDir>

namespace {
std::unique_ptr<PLMProvider> makeRealProvider(PLMProviderKind kind)
{
    switch (kind) {
    case PLMProviderKind::Local:
        return std::make_unique<PLMLocalProvider>();
    case PLMProviderKind::Trash:
        return std::make_unique<PLMTrashProvider>();
    case PLMProviderKind::Applications:
        return std::make_unique<PLMApplicationsProvider>();
    case PLMProviderKind::Process:
        return std::make_unique<PLMProcessProvider>();
    case PLMProviderKind::Archive:
        return std::make_unique<PLMArchiveProvider>();
    case PLMProviderKind::Device:
        return std::make_unique<PLMDeviceProvider>();
    case PLMProviderKind::Connection:
        return std::make_unique<PLMUnavailableProvider>(PLMConnectionURLScheme, QStringLiteral("Remote connections"));
    case PLMProviderKind::Codex:
    case PLMProviderKind::CodexChat:
        return std::make_unique<PLMUnavailableProvider>(PLMCodexProviderScheme, QStringLiteral("Agent sessions"));
    }
    return std::make_unique<PLMLocalProvider>();
}
} // namespace

PLMFilePaneViewController::PLMFilePaneViewController(const QUrl &initialURL, PLMFilePaneOptions options,
                                                     QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    if (!m_options.providerFactory) {
        m_options.providerFactory = makeRealProvider;
    }
    const QUrl start = initialURL.isLocalFile() ? initialURL : QUrl::fromLocalFile(QDir::homePath() + u'/');

    m_localProvider = m_options.providerFactory(PLMProviderKind::Local);
    m_archiveProvider = m_options.providerFactory(PLMProviderKind::Archive);
    m_applicationsProvider = m_options.providerFactory(PLMProviderKind::Applications);
    m_trashProvider = m_options.providerFactory(PLMProviderKind::Trash);
    m_processProvider = m_options.providerFactory(PLMProviderKind::Process);
    m_connectionProvider = m_options.providerFactory(PLMProviderKind::Connection);
    m_deviceProvider = m_options.providerFactory(PLMProviderKind::Device);

    makeListing();
    makeChromeCollaborators();

    m_location.currentURL = start;
    m_tabs.tabURLs = {start};
    m_location.showHidden = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowHiddenFiles));
    m_history = std::make_unique<PLMPaneHistory>(start);

    m_model = std::make_unique<PLMFilePaneItemModel>(&items());
    m_columns = std::make_unique<PLMPaneColumns>();
    connect(m_columns.get(), &PLMPaneColumns::layoutChanged, this, [this] {
        if (m_rootView) {
            m_rootView->applyColumnLayout();
        }
    });
    connect(m_columns.get(), &PLMPaneColumns::toggleRequested, this,
            &PLMFilePaneViewController::toggleColumnWithIdentifier);
    PLMPaneThumbnails::Source thumbnailSource;
    thumbnailSource.items = &items();
    thumbnailSource.viewMode = [this] { return viewMode(); };
    thumbnailSource.timer = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    thumbnailSource.fetch
        = PLMThumbnailDownloads::providerFetch(dynamic_cast<PLMDeviceProvider *>(m_deviceProvider.get()));
    m_thumbnails = std::make_unique<PLMPaneThumbnails>(std::move(thumbnailSource));

    m_itemsDidRemoveObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &notification) {
            itemsDidRemove(notification.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    restartWatcher();
}

PLMFilePaneViewController::~PLMFilePaneViewController()
{
    // Observer and timers first: nothing of ours may run while members die.
    m_itemsDidRemoveObserver.remove();
    m_lifetime.end();
    stopReloadTriggers();
    // Its widgets read our model.
    delete m_rootView;
    // Rows nobody placed have no parent to delete them.
    if (m_tabStrip && m_tabStrip->parent() == nullptr) {
        delete m_tabStrip;
    }
}

PLMProvider *PLMFilePaneViewController::providerForURL(const QUrl &url)
{
    switch (PLMProviderKindForURL(url)) {
    case PLMProviderKind::Trash:
        return m_trashProvider.get();
    case PLMProviderKind::Applications:
        return m_applicationsProvider.get();
    case PLMProviderKind::Archive:
        return m_archiveProvider.get();
    case PLMProviderKind::Connection:
        return m_connectionProvider.get();
    case PLMProviderKind::Device:
        return m_deviceProvider.get();
    case PLMProviderKind::Codex:
        if (!m_codexProvider) {
            m_codexProvider = m_options.providerFactory(PLMProviderKind::Codex);
        }
        return m_codexProvider.get();
    case PLMProviderKind::Process:   // only the current location may be the process viewer
    case PLMProviderKind::CodexChat: // never listed: the chat view shows it
    case PLMProviderKind::Local:
        break;
    }
    return m_localProvider.get();
}

PLMProvider *PLMFilePaneViewController::providerForCurrentURL()
{
    if (isProcessViewer()) {
        return m_processProvider.get();
    }
    return providerForURL(currentURL());
}

bool PLMFilePaneViewController::isProcessViewer() const
{
    return currentURL().scheme() == QLatin1String(PLMProcessProviderScheme);
}

bool PLMFilePaneViewController::isApplicationsResource() const
{
    return currentURL().scheme() == QLatin1String(PLMApplicationsProviderScheme);
}

bool PLMFilePaneViewController::isTrashResource() const
{
    return PLMTrashProvider::isTrashURL(currentURL()) || PLMTrashProvider::URLLooksInsideTrash(currentURL());
}

bool PLMFilePaneViewController::isCodexChat() const
{
    return currentURL().scheme() == QLatin1String(PLMCodexChatScheme);
}

void PLMFilePaneViewController::setShowHidden(bool show)
{
    if (m_location.showHidden != show) {
        m_location.showHidden = show;
        reload();
    }
}

void PLMFilePaneViewController::setInPlaceRenaming(bool renaming)
{
    m_selection.inPlaceRenaming = renaming;
    resumeDeferredWatcherReloadAfterInPlaceRename();
}

PLMPaneTimerCancel PLMFilePaneViewController::schedule(std::chrono::milliseconds delay, std::function<void()> block)
{
    auto guarded = m_lifetime.guard(std::move(block));
    if (m_options.scheduler) {
        return m_options.scheduler(delay, std::move(guarded));
    }
    auto item = PLMDispatch::afterCancellable(delay, PLMDispatch::mainQueue(), std::move(guarded));
    return [item] { item->cancel(); };
}

void PLMFilePaneViewController::sendDidNavigate()
{
    if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneDidNavigate(this);
    }
}

void PLMFilePaneViewController::sendDidBecomeActive()
{
    if (m_wiring.delegate != nullptr) {
        m_wiring.delegate->filePaneDidBecomeActive(this);
    }
}

void PLMFilePaneViewController::setTabLocked(qsizetype index, bool locked, bool allowDirectoryChanges)
{
    if (locked) {
        m_tabs.lockedTabIndexes.insert(index);
    } else {
        m_tabs.lockedTabIndexes.remove(index);
    }
    if (locked && allowDirectoryChanges) {
        m_tabs.lockedTabDirectoryChangeIndexes.insert(index);
    } else {
        m_tabs.lockedTabDirectoryChangeIndexes.remove(index);
    }
}

void PLMFilePaneViewController::setTabStartURL(qsizetype index, const QUrl &url)
{
    m_tabs.tabStartURLs.insert(index, url);
}
