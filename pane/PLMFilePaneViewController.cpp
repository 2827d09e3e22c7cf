// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/PLMFilePaneViewController.h"

#include "core/PLMFolderChangeNotice.h"
#include "core/PLMMountDetection.h"
#include "core/PLMRemovalNotice.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneDelegate.h"
#include "pane/PLMFilePaneItemModel.h"
#include "pane/PLMFilePaneRootView.h"
#include "pane/PLMPaneChat.h"
#include "pane/columns/PLMPaneColumns.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/keyboard/PLMPaneKeyboard.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/location/PLMPaneHistory.h"
#include "pane/location/PLMPaneProviders.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/reload/PLMPaneReloadTriggers.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/status/PLMPaneStatus.h"
#include "pane/thumbnails/PLMPaneThumbnails.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMFileViewHost.h"
// The chrome collaborators die with the pane.
#include "pane/chrome/PLMPaneBreadcrumbs.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/submenus/PLMPaneSubmenus.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMDeviceProvider.h"

#include <QDir>

// Creates a file pane, wires its parts together, and handles focus, hidden files, rename results,
// changed settings and delayed work. The constructor hands the parts lambdas and pointers into the
// listing's items, and the handlers of their signals pass each change on to the other parts.
// Notifications about removed items and changed folders reach the pane on the main queue. Delayed
// work goes through schedule(), which ties it to m_lifetime, and the destructor ends that lifetime
// before the members go.
std::unique_ptr<PLMPane> PLMMakeFilePane(const QUrl &initialURL, PLMFilePaneOptions options, QObject *parent)
{
    return std::make_unique<PLMFilePaneViewController>(initialURL, std::move(options), parent);
}

// The order of construction matters. The listing comes first, because the model, selection,
// rename, keyboard and thumbnails take the address of its items. m_currentURL is set before
// makeTabs(), the selection exists before makeRename(), and the columns before
// makeViewCollaborators(). Some lambdas name members that are made further down, such as
// m_viewModes in the keyboard's source, so they must not be called until those exist.
PLMFilePaneViewController::PLMFilePaneViewController(const QUrl &initialURL, PLMFilePaneOptions options,
                                                     QObject *parent)
    : PLMPane(parent), m_options(std::move(options))
{
    if (!m_options.mountedVolumeURLs) {
        m_options.mountedVolumeURLs = PLMNonBlockingMountedVolumeURLs;
    }
    // A start that is not a local file, an empty URL included, is replaced by the home folder. The
    // slash is added by hand because homePath() ends without one: /home/u becomes /home/u/.
    const QUrl start = initialURL.isLocalFile() ? initialURL : QUrl::fromLocalFile(QDir::homePath() + u'/');

    m_providers = std::make_unique<PLMPaneProviders>(m_options.providerFactory);
    // The QPointer turns null once the pane is destroyed, so the two callbacks that use it can
    // tell and do nothing.
    QPointer<PLMFilePaneViewController> pane(this);
    m_chat = std::make_unique<PLMPaneChat>(PLMPaneChat::Sources{
        .rootView = [this] { return m_rootView.data(); },
        .currentURL = [this] { return currentURL(); },
        .oppositeSelection = [pane]() -> QList<QUrl> {
            if (!pane || pane->delegate() == nullptr) {
                return {};
            }
            return pane->delegate()->filePaneOppositeSelectionURLsForChatAttachment(pane);
        },
        .openInNewTab =
            [pane](const QUrl &url) {
                if (pane) {
                    pane->tabs().newTabWithURL(url);
                }
            },
    });

    makeListing();
    makeChromeCollaborators();
    makeContextMenu();

    m_currentURL = start;
    makeTabs();
    m_showHidden = PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingShowHiddenFiles));
    m_history = std::make_unique<PLMPaneHistory>(start);

    // The model is given the address of the list and not a copy, so it sees new rows without being
    // handed them, but the list object itself must stay where it is.
    m_model = std::make_unique<PLMFilePaneItemModel>(&m_listing->items());
    PLMPaneSelectionModel::Source selectionSource;
    selectionSource.items = &m_listing->items();
    selectionSource.rowForURL = [this](const QUrl &url) { return m_listing->rowForURL(url); };
    selectionSource.currentURL = [this] { return currentURL(); };
    selectionSource.isApplicationsResource = [this] { return isApplicationsResource(); };
    selectionSource.view = [this] { return m_view; };
    selectionSource.facts = [this] { return m_listing->selectionFacts(); };
    m_selection = std::make_unique<PLMPaneSelectionModel>(std::move(selectionSource));
    connect(m_selection.get(), &PLMPaneSelectionModel::userDidSelect, this,
            &PLMFilePaneViewController::sendDidBecomeActive);
    connect(m_selection.get(), &PLMPaneSelectionModel::changed, this, [this](PLMPaneSelectionModel::Notify notify) {
        // Notify only decides whether the delegate hears of the change; the status text and the
        // look of the rows follow it in either case.
        m_status->update();
        if (notify == PLMPaneSelectionModel::Notify::Yes && m_delegate != nullptr) {
            m_delegate->filePaneSelectionDidChange(this);
        }
        m_viewModes->updateVisibleSelectionAppearance();
    });
    connect(m_selection.get(), &PLMPaneSelectionModel::focusRequested, this, &PLMFilePaneViewController::focus);
    makeRename();
    PLMPaneKeyboard::Source keys;
    keys.items = &m_listing->items();
    keys.view = [this] { return m_view; };
    keys.widget = [this]() -> QWidget * { return m_rootView.data(); };
    keys.viewMode = [this] { return m_viewModes->mode(); };
    // Without a delegate this answers false, meaning that no cut was cancelled.
    keys.cancelCutFromEscape
        = [this] { return m_delegate != nullptr && m_delegate->filePaneCancelCutClipboardFromEscape(this); };
    keys.focus = [this] { focus(); };
    keys.promptField = [this] { return m_chat->promptField(); };
    // The keyboard takes the selection and the rename by reference, so both have to be made above
    // and must not be replaced while it lives.
    m_keyboard = std::make_unique<PLMPaneKeyboard>(std::move(keys), *m_selection, *m_rename);
    m_columns = std::make_unique<PLMPaneColumns>();
    connect(m_columns.get(), &PLMPaneColumns::titlesChanged, m_model.get(), &PLMFilePaneItemModel::setCellTextContext);
    connect(m_columns.get(), &PLMPaneColumns::layoutChanged, this, [this] {
        if (m_rootView) {
            m_rootView->applyColumnLayout();
        }
    });
    makeViewCollaborators();
    PLMPaneThumbnails::Source thumbnailSource;
    thumbnailSource.items = &m_listing->items();
    thumbnailSource.viewMode = [this] { return m_viewModes->mode(); };
    thumbnailSource.timer = [this](std::chrono::milliseconds delay, std::function<void()> block) {
        return schedule(delay, std::move(block));
    };
    // The cast gives null when the device provider is of another type, and that null is passed on
    // to providerFetch.
    thumbnailSource.fetch
        = PLMThumbnailDownloads::providerFetch(dynamic_cast<PLMDeviceProvider *>(m_providers->device()));
    m_thumbnails = std::make_unique<PLMPaneThumbnails>(std::move(thumbnailSource));

    // A removed location is left for its surviving parent; otherwise the
    // next listing selects near the removed items.
    m_itemsDidRemoveObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &notification) {
            // A notification without `urls` yields an empty list here, as a missing value converts
            // to an empty QList.
            const auto removedURLs = notification.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>();
            if (const std::optional<QUrl> destination = PLMLocationAfterRemovingURLs(currentURL(), removedURLs)) {
                // The selection waiting to be restored belongs to the location that is gone, so it
                // is dropped before the tabs move to the destination.
                m_listing->forgetSelectionToRestore();
                if (m_tabs->followRemovedLocation(*destination, removedURLs)) {
                    // The window reads the tab's lock again.
                    sendDidNavigate();
                }
            } else {
                m_reloadTriggers->restoreSelectionNearRemovedURLsAfterNextReload(removedURLs);
            }
        });
    // A job in any window changed a folder: shown here, it is listed again.
    m_foldersDidChangeObserver = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMFoldersDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [this](const PLMNotification &notification) {
            m_reloadTriggers->foldersDidChange(
                notification.userInfo.value(QStringLiteral("folders")).value<QList<QUrl>>());
        });
    // Runs last, because the triggers' sources read the listing, the rename and the current
    // location, which all have to be in place.
    m_reloadTriggers->locationDidChange();
}

// Members are destroyed after this body, and child objects of the QObject base later still. The
// root view is therefore deleted by hand, while the model its widgets read is alive. Deleting a
// null root view does nothing.
PLMFilePaneViewController::~PLMFilePaneViewController()
{
    // Observer and timers first: nothing of ours may run while members die.
    m_itemsDidRemoveObserver.remove();
    m_foldersDidChangeObserver.remove();
    // Covers the blocks that schedule() wrapped in this lifetime's guard, including those still
    // waiting for their delay.
    m_lifetime.end();
    m_reloadTriggers->stop();
    // Its widgets read our model.
    delete m_rootView;
}

PLMProvider *PLMFilePaneViewController::providerForURL(const QUrl &url)
{
    return m_providers->forURL(url);
}

// Reloads only on a real change: setting true twice in a row asks for one listing.
void PLMFilePaneViewController::setShowHidden(bool show)
{
    if (m_showHidden != show) {
        m_showHidden = show;
        reload();
    }
}

// For a chat location the prompt takes the keyboard and the file selection is left alone.
// Otherwise a first item is selected if needed before the view gets the focus, so there is a row
// for the keys to start from. Both paths report the pane as active, even with no view.
void PLMFilePaneViewController::focus()
{
    if (PLMURLIsCodexChat(currentURL())) {
        m_chat->focusPrompt();
        sendDidBecomeActive();
        return;
    }
    m_selection->selectFirstDisplayItemIfNeeded();
    if (m_view != nullptr) {
        m_view->focusContentView();
    }
    sendDidBecomeActive();
}

// Needs m_listing and m_selection, and must run before the keyboard is built, which takes
// *m_rename.
void PLMFilePaneViewController::makeRename()
{
    PLMPaneRename::Source source;
    source.items = &m_listing->items();
    source.rowForURL = [this](const QUrl &url) { return m_listing->rowForURL(url); };
    source.locationAllowsRename = [this] {
        // One match is enough to refuse: the process viewer, the applications place, the trash and
        // locations inside archives do not allow renaming.
        return !isProcessViewer() && !isApplicationsResource() && !isTrashResource()
            && currentURL().scheme() != QLatin1String(PLMArchiveURLScheme);
    };
    source.provider = [this](const QUrl &url) { return providerForURL(url); };
    source.view = [this] { return m_view; };
    m_rename = std::make_unique<PLMPaneRename>(std::move(source), *m_selection);
    connect(m_rename.get(), &PLMPaneRename::listViewNeeded, this, [this] { m_viewModes->setMode(PLMViewMode::List); });
    // The reload triggers read isActive() through their `renaming` source; this tells them when
    // that state is over.
    connect(m_rename.get(), &PLMPaneRename::ended, this, [this] { m_reloadTriggers->renamingDidEnd(); });
    connect(m_rename.get(), &PLMPaneRename::focusRequested, this, &PLMFilePaneViewController::focus);
    connect(m_rename.get(), &PLMPaneRename::renamed, this, [this](const QUrl &oldURL, const QUrl &newURL) {
        if (m_delegate != nullptr) {
            m_delegate->filePaneDidRenameURL(this, oldURL, newURL);
        }
        // Set before reload(), so the listing it starts knows which item to reveal. After a.txt
        // becomes b.txt, the new listing looks for b.txt, as the old URL is no longer there.
        m_listing->setPendingRevealURL(newURL);
        reload();
    });
    // The clicked item stays selected over the reload the rename brings.
    connect(m_rename.get(), &PLMPaneRename::clickSelected, this, [this](const QUrl &url) {
        // Drops a waiting reveal, such as the one the `renamed` handler sets, which would compete
        // with the click. If a.txt was renamed to b.txt by clicking c.txt, b.txt is no longer to
        // be revealed and c.txt is selected after the next listing.
        m_listing->setPendingRevealURL({});
        m_listing->restoreSelectionAfterNextListing(QList<QUrl>{url});
        focus();
    });
}

// Brings the pane in line with changed settings. The general appearance goes first, so that what a
// view style sets can be laid over it.
void PLMFilePaneViewController::settingsChanged()
{
    if (m_rootView) {
        m_rootView->applyAppearance();
    }
    m_viewStyle->applyBarVisibility(); // a view style's row height outlasts the font's
    m_tabs->refresh();
    m_breadcrumbs->refresh();
    if (m_rootView) {
        m_rootView->updateHeader();
    }
    // The rows at hand are sorted again, as a setting may affect their order, and only then
    // redrawn. No new listing is asked for here.
    m_listing->sortItemsUsingCurrentOrder();
    m_viewModes->reloadVisibleContentView();
}

// Runs the block on the main queue after the delay and returns a function that cancels it. The
// guard is put on before a scheduler is chosen, so a scheduler from the options gets the same
// protected block as the default one.
PLMPaneTimerCancel PLMFilePaneViewController::schedule(std::chrono::milliseconds delay, std::function<void()> block)
{
    auto guarded = m_lifetime.guard(std::move(block));
    if (m_options.scheduler) {
        return m_options.scheduler(delay, std::move(guarded));
    }
    auto item = PLMDispatch::afterCancellable(delay, PLMDispatch::mainQueue(), std::move(guarded));
    return [item] { item->cancel(); };
}
