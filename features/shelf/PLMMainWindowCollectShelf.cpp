// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMMainWindowCollectShelf.h"

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionProvider.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMErrors.h"
#include "features/shelf/PLMCollectShelfModel.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "host/PLMCollectShelfSource.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMFollowedStep.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMFileTags.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMParentURL.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMDeviceProvider.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Error codes of the shelf's refusals.
constexpr qint64 kHashNeedsFilesError = 2450;
constexpr qint64 kActionUnavailableError = 2451;
// Carries the sentence PLMCollectShelfTransferUnavailableReason gives when the fresh probe in
// transferCollectShelfURLs finds a reason against the copy or move.
constexpr qint64 kTransferUnavailableError = 2452;
constexpr qint64 kInvalidNameError = 2453;
constexpr qint64 kNoRenameError = 2454;

// What the window asks of its shelf: its command targets' items, Select
// All, a batch rename's new names and items from outside.
class ShelfSource final : public PLMCollectShelfSource
{
public:
    // Keeps no list of its own: each call reads the panel or the shelf afresh, and once the shelf
    // is gone the lists are empty, the questions answer false and the changes do nothing.
    explicit ShelfSource(PLMMainWindowCollectShelf *shelf) : m_shelf(shelf) { }
    QList<QUrl> selectedURLs() const override { return panel() ? panel()->selectedURLs() : QList<QUrl>(); }
    QList<QUrl> URLs() const override { return panel() ? panel()->URLs() : QList<QUrl>(); }
    bool hasKeyboardFocus() const override { return m_shelf && m_shelf->hasKeyboardFocus(); }
    bool canPerformAction(int kind, const QList<QUrl> &urls) const override
    {
        return m_shelf && m_shelf->canPerformAction(kind, urls);
    }
    void selectAll() override
    {
        if (panel()) {
            panel()->selectAllShelfItems();
        }
    }
    void deselectAll() override
    {
        if (panel()) {
            panel()->deselectAllShelfItems();
        }
    }
    void replaceURLs(const QList<QUrl> &from, const QList<QUrl> &to) override
    {
        if (panel()) {
            panel()->replaceURLs(from, to);
        }
    }
    void collectExternalURLs(const QList<QUrl> &urls) override
    {
        if (m_shelf) {
            m_shelf->collectExternalURLs(urls);
        }
    }

private:
    // Resolves the panel through both links, so one null test in a caller covers a destroyed shelf
    // as well as a missing panel.
    PLMCollectShelfViewController *panel() const { return m_shelf ? m_shelf->panel() : nullptr; }

    // Weak on purpose: the window's shelf service holds this source through a shared pointer and
    // may keep it after the shelf object is destroyed, when a QPointer reads as null.
    QPointer<PLMMainWindowCollectShelf> m_shelf;
};

// Re-reads the saved list whenever the window becomes active.
class ActivationFilter final : public QObject
{
public:
    ActivationFilter(std::function<void()> activated, QObject *parent)
        : QObject(parent), m_activated(std::move(activated))
    {
    }

protected:
    // Returns false in every case, so the watched window still handles the activation event
    // itself.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate) {
            m_activated();
        }
        return false;
    }

private:
    std::function<void()> m_activated;
};

QString itemName(const QUrl &url)
{
    return PLMCollectShelfItemName(url);
}

// Whether a move of `urls` into `folder` is made by the connection's server,
// decided as Move (F6) decides it.
bool movesWithinConnection(const QList<QUrl> &urls, const QUrl &folder)
{
    // Asks the copy planner with the folder as the sole target and reads just the chosen way. Any
    // result but Native, such as one that goes through a download, counts as not made by the
    // server.
    return PLMPlanCopy(PLMCopyStart::Command, PLMCopyMoveOperation::Move, urls, false, {folder}).way
        == PLMCopyWay::Native;
}

} // namespace

// Makes the shelf for a window that has both a shelf service and a place widget for it; without
// either the window simply has no shelf and of() returns null. The new object is not stored here,
// because its constructor makes it a child of the window's host object, which then deletes it.
void PLMMainWindowCollectShelf::attach(PLMWindowHost &host)
{
    if (PLMWindowShelfService *place = host.service<PLMWindowShelfService>(); place && place->collectShelfPlace()) {
        new PLMMainWindowCollectShelf(host, *place);
    }
}

// Finds the shelf by type among the direct children of the host object, which works because the
// constructor passes that object as parent. Giving the shelf another parent would make this return
// null.
PLMMainWindowCollectShelf *PLMMainWindowCollectShelf::of(PLMWindowHost &window)
{
    return window.hostObject()->findChild<PLMMainWindowCollectShelf *>(QString(), Qt::FindDirectChildrenOnly);
}

// Order matters here: the panel is created and given its handlers first, then the source is
// published to the window, and last the availability cache gets its first probe.
PLMMainWindowCollectShelf::PLMMainWindowCollectShelf(PLMWindowHost &window, PLMWindowShelfService &shelfPlace)
    : QObject(window.hostObject()), m_window(window), m_shelfPlace(shelfPlace), m_place(shelfPlace.collectShelfPlace())
{
    QWidget *const place = m_place;
    m_panel = new PLMCollectShelfViewController;
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the panel to the place's layout makes it a child widget of the place, so the place
    // deletes it, not this object. That is why the methods below test m_panel before using it.
    layout->addWidget(m_panel);
    // Focus given to the place goes on to the panel, so code that knows just the place widget can
    // still focus the shelf.
    place->setFocusProxy(m_panel);

    // The handlers live in the panel, whose lifetime follows the place widget and not this object.
    // They therefore hold this weak pointer and test it before each use.
    const QPointer<PLMMainWindowCollectShelf> self(this);
    PLMCollectShelfViewController::Handlers handlers;
    handlers.close = [self] {
        if (self) {
            self->m_shelfPlace.setCollectShelfVisible(false);
        }
    };
    handlers.open = [self](const QUrl &url) {
        if (self) {
            self->openCollectShelfURL(url);
        }
    };
    handlers.reveal = [self](const QUrl &url) {
        if (self) {
            self->revealCollectShelfURL(url);
        }
    };
    handlers.transfer = [self](const QList<QUrl> &urls, bool move) {
        if (self) {
            self->transferCollectShelfURLs(urls, move);
        }
    };
    // An empty sentence means nothing speaks against the transfer, so a shelf that is gone gives
    // no reason. The action validation below answers false in the same situation.
    handlers.transferUnavailableReason = [self](const QList<QUrl> &urls, bool move) {
        return self ? self->transferUnavailableReason(urls, move) : QString();
    };
    handlers.hash = [self](const QList<QUrl> &urls) {
        if (self) {
            self->hashCollectShelfURLs(urls);
        }
    };
    handlers.action = [self](int action, const QList<QUrl> &urls) {
        if (self) {
            self->performCollectShelfAction(action, urls);
        }
    };
    handlers.actionValidation
        = [self](int action, const QList<QUrl> &urls) { return self && self->canPerformAction(action, urls); };
    handlers.actionUnavailableReason = [self](int action, const QList<QUrl> &urls) {
        return self ? self->unavailableReasonForAction(action, urls) : QString();
    };
    handlers.tag = [self](const QString &name, const QList<QUrl> &urls) {
        if (self) {
            self->applyTag(name, urls);
        }
    };
    m_panel->setHandlers(std::move(handlers));
    // The cached probe results belong to one state of the list, so a change of the list starts a
    // new probe. Until it answers, new items are missing from the cache and count as there.
    connect(m_panel->model(), &PLMCollectShelfModel::listChanged, this, [this] { refreshAvailability(); });
    shelfPlace.setCollectShelf(std::make_shared<ShelfSource>(this));
    // The filter is a child of this object, and Qt drops a destroyed filter from the objects it
    // watched, so no removal is needed. On activation the panel synchronizes first, so that the
    // probe after it covers the updated list.
    window.window()->installEventFilter(new ActivationFilter(
        [self] {
            if (self && self->m_panel) {
                self->m_panel->synchronize();
                self->refreshAvailability();
            }
        },
        this));
    // The connection above reports later changes; items already in the panel need this first
    // probe.
    refreshAvailability();
}

PLMMainWindowCollectShelf::~PLMMainWindowCollectShelf() = default;

// The window host must offer a staging service, since the result is a reference. The item opening
// and file tools services are instead tested where they are used.
PLMWindowStagingService &PLMMainWindowCollectShelf::staging() const
{
    return *m_window.service<PLMWindowStagingService>();
}

PLMWindowTransfersService &PLMMainWindowCollectShelf::transfers() const
{
    return *m_window.service<PLMWindowTransfersService>();
}

// The window's focusWidget() names the child that has, or would get, the focus inside this window,
// so the answer does not depend on the window being the active one. Focus on a widget nested in
// the panel, such as its list, counts as well.
bool PLMMainWindowCollectShelf::hasKeyboardFocus() const
{
    if (!m_place || !m_panel || m_place->isHidden()) {
        return false;
    }
    const QWidget *focus = m_window.window()->focusWidget();
    return focus && (focus == m_panel || m_panel->isAncestorOf(focus));
}

void PLMMainWindowCollectShelf::beep() const
{
    QApplication::beep();
}

// Looks up which of the URLs exist and which are folders, and hands the result to `answer`. URLs
// that are not local files are left out, so a missing entry means "not looked at", not "not
// there". The disk work runs as timed work, because a slow mount would otherwise block the window.
void PLMMainWindowCollectShelf::probe(const QList<QUrl> &urls, std::function<void(const Probes &)> answer)
{
    QList<QUrl> local;
    for (const QUrl &url : urls) {
        if (url.isLocalFile()) {
            local.append(url);
        }
    }
    // With nothing to look up the answer comes at once, before probe() returns. Callers must not
    // count on code placed after the call running first.
    if (local.isEmpty()) {
        answer({});
        return;
    }
    // Callers capture a plain `this` in their answers, and the answer can come after the shelf is
    // destroyed, so it goes through the lifetime guard.
    auto deliver = m_lifetime.guard([answer](const Probes &probes) { answer(probes); });
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [local, deliver]() -> PLMBlock {
            Probes probes;
            probes.reserve(local.size());
            // Links are followed: a link to a folder counts as a folder, and a link whose target
            // is missing has no status. An item without a status still gets an entry, which lets
            // callers tell it from one that was not probed.
            for (const QUrl &url : local) {
                Probe probe;
                if (const std::optional<PLMPathStatus> info
                    = PLMStatusOfPath(PLMCleanLocalPathBytes(url), PLMLinks::Follow)) {
                    probe.exists = true;
                    probe.isDirectory = info->isFolder();
                }
                probes.insert(url, probe);
            }
            // The work hands back a block that delivers the result instead of calling `deliver`
            // itself while it is still reading the disk.
            return [deliver, probes]() mutable { deliver(probes); };
        },
        // A mount that does not answer: nothing counts as there.
        [deliver]() mutable { deliver(Probes()); });
}

// Refreshes the cache from which menus and buttons are answered without touching the disk. The old
// results stay in use until the new ones arrive.
void PLMMainWindowCollectShelf::refreshAvailability()
{
    if (!m_panel) {
        return;
    }
    const quint64 generation = ++m_availabilityGeneration;
    probe(m_panel->URLs(), [this, generation](const Probes &probes) {
        // Probes can overlap and finish out of order. If probe 4 is still running when probe 5
        // starts, the counter stands at 5, and the late answer of probe 4 is dropped instead of
        // overwriting the newer result.
        if (generation == m_availabilityGeneration) {
            m_availability = probes;
        }
    });
}

// Gathers what the shelf's rules need to know about items, destination and connections, so that
// the rules can be asked without knowing the window. The pane's values are read now; the lookups
// given as functions run when a rule calls them.
PLMCollectShelfFacts PLMMainWindowCollectShelf::facts(const Probes &probes) const
{
    PLMCollectShelfFacts facts;
    // The strict reading: an item without an entry counts as missing. It suits a fresh probe of
    // the very items in question; the methods that answer from the cache replace it with a lenient
    // one.
    facts.localItemExists = [probes](const QUrl &url) {
        const auto found = probes.constFind(url);
        return found != probes.constEnd() && found->exists;
    };
    // Without an active pane the destination keeps its default value, and it is left to the rules
    // to judge that.
    if (PLMPane *pane = m_window.activePane()) {
        facts.destination = pane->currentURL();
        facts.destinationFlattened = pane->isFlattened();
    }
    facts.connection = [](const QString &identifier) -> std::optional<PLMCollectShelfFacts::Connection> {
        const std::optional<PLMConnection> connection
            = PLMConnectionStore::sharedStore().connectionWithIdentifier(identifier);
        if (!connection) {
            return std::nullopt;
        }
        return PLMCollectShelfFacts::Connection{connection->provider, connection->providerTitle()};
    };
    // Moves across connections or out of one take the drop path, which
    // refuses on its own; a move the server makes is checked here first.
    facts.remoteMoveUnavailableReason = [](const QList<QUrl> &urls, const QUrl &destination) {
        return movesWithinConnection(urls, destination)
            ? PLMConnectionProvider().nativeMoveUnavailableReason(urls, destination).value_or(QString())
            : QString();
    };
    // May be null, and the function below then gives no reason against a move.
    PLMWindowTransfersService *transfers = m_window.service<PLMWindowTransfersService>();
    facts.deviceMoveUnavailableReason = [transfers](const QList<QUrl> &urls, const QUrl &destination) {
        return transfers
            ? transfers->deviceProvider().nativeMoveUnavailableReason(urls, destination).value_or(QString())
            : QString();
    };
    return facts;
}

// Collects the active pane's selection and shows the shelf. The message counts the selected items,
// not how many of them were new to the shelf.
void PLMMainWindowCollectShelf::addSelectionToCollectShelf()
{
    PLMPane *pane = m_window.activePane();
    const QList<QUrl> urls = pane ? pane->selectedURLs() : QList<QUrl>();
    if (urls.isEmpty() || !m_panel) {
        beep();
        return;
    }
    m_panel->addURLs(urls);
    m_shelfPlace.setCollectShelfVisible(true);
    m_window.setStatusMessage(PLMCollectShelfCountText(QStringLiteral("Collected %1 item%2"), urls.size()));
}

void PLMMainWindowCollectShelf::collectExternalURLs(const QList<QUrl> &urls)
{
    // Nothing beeps here, unlike for the menu command, because the items come from outside the
    // window.
    if (urls.isEmpty() || !m_panel) {
        return;
    }
    m_panel->addURLs(urls);
    m_shelfPlace.setCollectShelfVisible(true);
    m_window.setStatusMessage(
        PLMCollectShelfCountText(QStringLiteral("Collected %1 item%2 from the desktop"), urls.size()));
}

// A local folder opens in the active pane. Everything else goes through the staging chain and on
// to its default application, including URLs that are not local, since probe() gives those no
// entry and so never reports them as folders.
void PLMMainWindowCollectShelf::openCollectShelfURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return;
    }
    probe({url}, [this, url](const Probes &probes) {
        PLMPane *pane = m_window.activePane();
        const auto found = probes.constFind(url);
        if (pane && found != probes.constEnd() && found->isDirectory.value_or(false)) {
            pane->goToURL(url);
            pane->focus();
            return;
        }
        // Staging can outlast the window, and its callback needs just the window, so it holds a
        // window pointer that can be tested instead of the shelf.
        const PLMWindowHostPointer window(m_window);
        staging().chain().resolveVirtualURLsToTemporaryFiles(
            {url}, QStringLiteral("open from Collect Shelf"), [window](QList<QUrl> staged, PLMOptionalError error) {
                if (!window) {
                    return;
                }
                if (error) {
                    window->showError(*error);
                    return;
                }
                // The staged copy stays until the staging root is cleaned at start.
                if (PLMItemOpeningService *opening = window->service<PLMItemOpeningService>()) {
                    opening->openWithDefaultApplications(staged);
                }
            });
    });
}

// A local item is revealed as such in the pane; for other URLs the pane goes to the parent folder
// without picking out the item. A URL without a parent leaves the pane as it is.
void PLMMainWindowCollectShelf::revealCollectShelfURL(const QUrl &url)
{
    PLMPane *pane = m_window.activePane();
    const QUrl parent = url.isEmpty() ? QUrl() : PLMParentURL(url);
    if (!pane || parent.isEmpty() || parent.toString().isEmpty()) {
        return;
    }
    if (url.isLocalFile()) {
        pane->reveal().revealURL(url);
    } else {
        pane->goToURL(parent);
    }
    pane->focus();
}

QString PLMMainWindowCollectShelf::transferUnavailableReason(const QList<QUrl> &urls, bool move) const
{
    // Items not probed yet count as there; the run probes again.
    PLMCollectShelfFacts known = facts(m_availability);
    const Probes availability = m_availability;
    known.localItemExists = [availability](const QUrl &url) {
        const auto found = availability.constFind(url);
        // An entry saying "not there" makes the item missing, while no entry at all makes it
        // present. An item collected a moment ago is thus not refused just because its probe is
        // still running.
        return found == availability.constEnd() || found->exists;
    };
    return PLMCollectShelfTransferUnavailableReason(
        urls, move ? PLMCollectShelfTransfer::Move : PLMCollectShelfTransfer::Copy, known);
}

void PLMMainWindowCollectShelf::transferCollectShelfURLs(const QList<QUrl> &urls, bool move)
{
    // Probes the items again and applies the strict facts, because the cached answer that enabled
    // the button may be out of date by now.
    probe(urls, [this, urls, move](const Probes &probes) {
        const QString reason = PLMCollectShelfTransferUnavailableReason(
            urls, move ? PLMCollectShelfTransfer::Move : PLMCollectShelfTransfer::Copy, facts(probes));
        if (!reason.isEmpty()) {
            m_window.showError(PLMError(kTransferUnavailableError, reason));
            return;
        }
        const QStringList kinds = PLMCollectShelfSortedKindNames(urls);
        // The question is asked for copies of mixed sets. Two local files and one archive entry
        // give two kind names and a question; three local files give one and start at once. A move
        // goes ahead without this question.
        if (move || kinds.size() < 2) {
            dispatchTransfer(urls, move);
            return;
        }
        PLMPane *pane = m_window.activePane();
        const QUrl destination = pane ? pane->currentURL() : QUrl();
        const QString where = destination.isLocalFile() ? PLMCleanLocalPath(destination) : destination.toString();
        // The count is filled in first and the two texts together in one call. A percent sign in a
        // folder name is then not taken for a place marker.
        QMessageBox *alert
            = PLMAlert(QStringLiteral("Copy mixed Shelf set?"),
                       QStringLiteral("Pelmar will copy %1 items from %2 to %3. Virtual items are staged only when "
                                      "their provider requires it; originals remain unchanged.")
                           .arg(urls.size())
                           .arg(kinds.join(QStringLiteral(", ")), where),
                       m_window.window());
        PLMConfigureAlertButtons(alert, {QStringLiteral("Copy All"), QStringLiteral("Cancel")});
        const QPointer<PLMMainWindowCollectShelf> self(this);
        PLMBeginAlertSheet(alert, m_window.window(), [self, urls](PLMAlertAnswer answer) {
            if (self && answer == PLMAlertAnswer::FirstButton) {
                self->dispatchTransfer(urls, false);
            }
        });
    });
}

// Sorts the items into three groups and picks one route for the whole set. Two local files and an
// archive entry bound for a local folder leave `remote` empty and `staged` with one item, so all
// three go to the copy job together. The tests below run from the most special case to the most
// general and depend on that order.
void PLMMainWindowCollectShelf::dispatchTransfer(const QList<QUrl> &urls, bool move)
{
    PLMPane *pane = m_window.activePane();
    if (!pane) {
        return;
    }
    const QUrl destination = pane->currentURL();
    QList<QUrl> local, staged, remote;
    for (const QUrl &url : urls) {
        switch (PLMCollectShelfSourceKindForURL(url)) {
        case PLMCollectShelfSourceKind::Local:
            local.append(url);
            break;
        case PLMCollectShelfSourceKind::Archive:
        case PLMCollectShelfSourceKind::Device:
            staged.append(url);
            break;
        case PLMCollectShelfSourceKind::Remote:
        // Unsupported items are grouped with the connection items so that the drop path gets to
        // judge them, instead of their being left out of the set unnoticed.
        case PLMCollectShelfSourceKind::Unsupported:
            remote.append(url);
            break;
        }
    }
    // Must come before the general test for connection items, which would otherwise send this move
    // down the drop path too.
    if (move && !remote.isEmpty() && movesWithinConnection(urls, destination)) {
        moveWithinConnection(urls, destination);
        return;
    }
    // Other connection items take the panes' drop path, which sends a set by
    // its kinds (download, upload, remote to remote through a staging folder)
    // or refuses it whole.
    if (!remote.isEmpty()) {
        // Passes the full list, not just `remote`, so that a mixed set stays together. The signal
        // after it follows as soon as the call returns and does not say that the transfer has
        // ended.
        m_window.service<PLMPaneDropService>()->dropURLs(*pane, urls, destination, move);
        Q_EMIT operationFinished();
        return;
    }
    if (staged.isEmpty()) {
        // Local items take the drop path: its checks, its move question,
        // the engine, the file history.
        m_window.service<PLMPaneDropService>()->dropURLs(*pane, local, destination, move);
        Q_EMIT operationFinished();
        return;
    }
    // Into a connection, a device, an archive or the Trash: the drop path,
    // which stages them and uploads or adds the copies, or refuses the
    // target with its own sentence.
    if (!destination.isLocalFile() || pane->isTrashResource()) {
        m_window.service<PLMPaneDropService>()->dropURLs(*pane, urls, destination, move);
        Q_EMIT operationFinished();
        return;
    }
    // Archive entries and device items into a local folder: the copy job
    // stages them and sends the whole set through the engine at once.
    transfers().copyShelfItems(*pane, urls, move);
    Q_EMIT operationFinished();
}

void PLMMainWindowCollectShelf::moveWithinConnection(const QList<QUrl> &urls, const QUrl &folder)
{
    // The shelf's references are changed when the move reports back, not beforehand, so items that
    // were not moved keep their old URLs.
    transfers().moveWithinConnection(urls, folder, m_lifetime.guard([this, urls](const QList<QUrl> &moved) {
        // The steps run in order: the first items are the moved ones.
        const qsizetype count = std::min(urls.size(), moved.size());
        if (m_panel && count > 0) {
            m_panel->replaceURLs(urls.first(count), moved.first(count));
        }
        PLMFlashCreatedURLsInPanes(moved, {m_window.leftPane(), m_window.rightPane()});
        Q_EMIT operationFinished();
    }));
}

// Checks the whole set before anything is staged, so that one folder or missing item refuses it
// without a needless download or extraction.
void PLMMainWindowCollectShelf::hashCollectShelfURLs(const QList<QUrl> &urls)
{
    probe(urls, [this, urls](const Probes &probes) {
        for (const QUrl &url : urls) {
            const auto found = probes.constFind(url);
            // The folder flag is optional, and an unset one does not equal false. An item whose
            // type is unknown is therefore not accepted as a file.
            const bool file = found != probes.constEnd() && found->exists && found->isDirectory == false;
            // Virtual items would be staged first; they count as files here.
            if ((url.isLocalFile() && !file)
                || PLMCollectShelfSourceKindForURL(url) == PLMCollectShelfSourceKind::Unsupported) {
                m_window.showError(PLMError(kHashNeedsFilesError,
                                            QStringLiteral("Hash requires files. Remove folders or unavailable items "
                                                           "from this Shelf selection.")));
                return;
            }
        }
        stageForHashes(urls);
    });
}

// Works in three stages: the chain turns the items into local files, a background block checks
// them, and a last block returns to the window. The staged copies must be cleaned up on the ways
// out where no hash window takes them over.
void PLMMainWindowCollectShelf::stageForHashes(const QList<QUrl> &urls)
{
    const PLMWindowHostPointer window(m_window);
    staging().chain().resolveVirtualURLsToTemporaryFiles(
        urls, QStringLiteral("calculate hashes for"),
        [window, count = urls.size()](QList<QUrl> staged, PLMOptionalError error) {
            // With the window gone nobody is left to use the copies, so they are removed at once.
            if (!window) {
                PLMCleanupManagedTemporaryURLs(staged);
                return;
            }
            if (error) {
                window->showError(*error);
                return;
            }
            // The staged items' directory flags are read off the GUI thread.
            PLMDispatch::globalQueue()->async([window, staged, count] {
                QList<QUrl> files;
                for (const QUrl &url : staged) {
                    // A staged result that is not a local file gets no status and so drops out of
                    // `files`, as does a folder.
                    const std::optional<PLMPathStatus> status = url.isLocalFile()
                        ? PLMStatusOfPath(PLMCleanLocalPathBytes(url), PLMLinks::Follow)
                        : std::nullopt;
                    if (status && !status->isFolder()) {
                        files.append(url);
                    }
                }
                PLMDispatch::async([window, staged, files, count] {
                    // The check is for the full number. Three items of which one turns out to be a
                    // folder leave two files, which is below three, so the set is refused instead
                    // of showing hashes for a part of it.
                    if (!window || files.size() < count) {
                        PLMCleanupManagedTemporaryURLs(staged);
                        if (window) {
                            window->showError(PLMError(kHashNeedsFilesError,
                                                       QStringLiteral("Hash requires files. Remove folders or "
                                                                      "unavailable items from this Shelf selection.")));
                        }
                        return;
                    }
                    PLMFileToolsService *tools = window->service<PLMFileToolsService>();
                    if (!tools) {
                        PLMCleanupManagedTemporaryURLs(staged);
                        return;
                    }
                    // The staged copies go with the hash window.
                    tools->showFileHashes(files, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
                });
            });
        });
}

QString PLMMainWindowCollectShelf::unavailableReasonForAction(int action, const QList<QUrl> &urls) const
{
    // Uses the cached probes with the lenient reading of missing entries, as for transfers;
    // performCollectShelfAction checks again with a fresh probe.
    PLMCollectShelfFacts known = facts(m_availability);
    const Probes availability = m_availability;
    known.localItemExists = [availability](const QUrl &url) {
        const auto found = availability.constFind(url);
        return found == availability.constEnd() || found->exists;
    };
    return PLMCollectShelfActionUnavailableReason(action, urls, known);
}

bool PLMMainWindowCollectShelf::canPerformAction(int action, const QList<QUrl> &urls) const
{
    // Derived from the sentence itself, so an item is disabled exactly when there is a reason to
    // show for it.
    return unavailableReasonForAction(action, urls).isEmpty();
}

// Maps a shelf action to the window command that carries it out. Rename is not in the table, since
// performCollectShelfAction handles it before asking here, and a new action needs a case or it
// ends up as None.
PLMCommand PLMMainWindowCollectShelf::commandForAction(int action)
{
    switch (action) {
    case PLMCollectShelfActionDuplicate:
        return PLMCommand::DuplicateSelection;
    case PLMCollectShelfActionBatchRename:
        return PLMCommand::BatchRename;
    case PLMCollectShelfActionCompareText:
        return PLMCommand::ShowTextDiff;
    case PLMCollectShelfActionMakeSymlinks:
        return PLMCommand::MakeSymlink;
    case PLMCollectShelfActionCompress:
        return PLMCommand::CompressSelection;
    case PLMCollectShelfActionConvert:
        return PLMCommand::ShowConvertDialog;
    case PLMCollectShelfActionRotateRight:
        return PLMCommand::RotateImagesClockwise;
    case PLMCollectShelfActionRotateLeft:
        return PLMCommand::RotateImagesCounterclockwise;
    case PLMCollectShelfActionRotate180:
        return PLMCommand::RotateImages180;
    case PLMCollectShelfActionMirrorHorizontally:
        return PLMCommand::MirrorImagesHorizontally;
    case PLMCollectShelfActionMirrorVertically:
        return PLMCommand::MirrorImagesVertically;
    default:
        break;
    }
    return PLMCommand::None;
}

// Checks the action against a fresh probe, then takes one of three ways: rename asks for a name,
// compress may stage its inputs first, and the others run as window commands on the items as they
// are.
void PLMMainWindowCollectShelf::performCollectShelfAction(int action, const QList<QUrl> &urls)
{
    probe(urls, [this, action, urls](const Probes &probes) {
        const QString reason = PLMCollectShelfActionUnavailableReason(action, urls, facts(probes));
        if (!reason.isEmpty()) {
            m_window.showError(PLMError(kActionUnavailableError, reason));
            return;
        }
        if (action == PLMCollectShelfActionRename) {
            // Rename works on a single item, the first of the list, and first() needs a list that
            // is not empty.
            renameCollectShelfURL(urls.first());
            return;
        }
        // The lookup may give no row, so the pointer is tested before its availability is read.
        const PLMCommandRegistryRow *row = PLMCommandRegistry::row(commandForAction(action));
        const bool offered = row && row->availability == PLMCommandAvailability::Built;
        // Compress stages virtual inputs first; a command the window does
        // not offer says so before anything is staged.
        if (offered && action == PLMCollectShelfActionCompress
            && !PLMCollectShelfURLsAreAvailableLocalItems(urls, facts(probes))) {
            const QPointer<PLMMainWindowCollectShelf> self(this);
            staging().chain().resolveVirtualURLsToTemporaryFiles(
                urls, QStringLiteral("compress"),
                [self, action, count = urls.size()](QList<QUrl> staged, PLMOptionalError error) {
                    if (!self) {
                        return;
                    }
                    if (error) {
                        self->m_window.showError(*error);
                        return;
                    }
                    // Compresses when each input came back. Had four items been given and three
                    // staged, the archive would lack one without saying so, so nothing is run.
                    if (staged.size() == count) {
                        self->runAction(action, staged);
                    }
                });
            return;
        }
        runAction(action, urls);
    });
}

// Hands the items to the window as if they were the command's selection, with the active pane's
// folder as the place to work in, or an empty URL when there is no pane.
void PLMMainWindowCollectShelf::runAction(int action, const QList<QUrl> &inputs)
{
    PLMPane *pane = m_window.activePane();
    m_shelfPlace.runCommandOnItems(commandForAction(action), inputs, pane ? pane->currentURL() : QUrl());
    Q_EMIT operationFinished();
}

void PLMMainWindowCollectShelf::renameCollectShelfURL(const QUrl &url)
{
    if (url.isEmpty()) {
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Rename Shelf Item"),
                                  QStringLiteral("Rename in place through the item's source provider. The Shelf "
                                                 "reference updates automatically."),
                                  m_window.window());
    PLMConfigureAlertButtons(alert, {QStringLiteral("Rename"), QStringLiteral("Cancel")});
    // When the item's name is the same as its whole URL without the password, there is no proper
    // name to edit and the field starts empty.
    auto *field = new QLineEdit(itemName(url) == url.toString(QUrl::RemovePassword) ? QString() : itemName(url));
    field->setPlaceholderText(QStringLiteral("New name"));
    field->setFixedSize(340, 24);
    field->setObjectName(QStringLiteral("PLMCollectShelfRenameField"));
    PLMSetAlertAccessoryView(alert, field);
    // Focus and selection are set after the field has been placed in the alert, so that typing
    // replaces the old name right away.
    field->setFocus();
    field->selectAll();
    const QPointer<PLMMainWindowCollectShelf> self(this);
    // The answer arrives later, when the field may already have been deleted, so its text is read
    // through a weak pointer.
    const QPointer<QLineEdit> guardedField(field);
    PLMBeginAlertSheet(alert, m_window.window(), [self, url, guardedField](PLMAlertAnswer answer) {
        if (self && guardedField && answer == PLMAlertAnswer::FirstButton) {
            self->renameCollectShelfURLToName(url, guardedField->text());
        }
    });
}

// Checks run from cheap to costly: the trimmed name, then whether it changes anything, then the
// provider. Typing " a.txt " for an item called a.txt trims to the same name and ends quietly,
// with no error and no step started.
void PLMMainWindowCollectShelf::renameCollectShelfURLToName(const QUrl &url, const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (const QString problem = PLMCollectShelfNameProblem(name); !problem.isEmpty()) {
        m_window.showError(PLMError(kInvalidNameError, problem));
        return;
    }
    const QString current = itemName(url);
    if (name == current) {
        return;
    }
    PLMPane *pane = m_window.activePane();
    PLMProvider *provider = nullptr;
    // The provider is looked up through the active pane; an unsupported source is not even asked
    // for one and gets the same refusal as a missing provider.
    if (pane && PLMCollectShelfSourceKindForURL(url) != PLMCollectShelfSourceKind::Unsupported) {
        provider = pane->providerForURL(url);
    }
    if (!provider) {
        m_window.showError(PLMError(kNoRenameError, QStringLiteral("This Shelf source cannot rename items safely.")));
        return;
    }
    m_window.showProgressMessage(QStringLiteral("Renaming %1…").arg(current));
    probe({url}, [this, url, name, provider](const Probes &probes) {
        const auto found = probes.constFind(url);
        // Items that are not local have no probe entry, so their folder flag stays unset, meaning
        // "unknown" and not "a file".
        const std::optional<bool> isDirectory = found != probes.constEnd() ? found->isDirectory : std::optional<bool>();
        // The new URL is worked out before the rename, since the provider reports just success or
        // failure. The same value then serves the refresh, the shelf's reference and the flash in
        // the panes.
        const QUrl renamed = PLMCollectShelfRenamedURL(url, name, facts(probes), isDirectory);
        // A failed rename changed nothing: only a success names folders.
        PLMRunFollowedStep(
            m_window.jobs(), QStringLiteral("Rename"), {},
            [provider, url, name, renamed,
             panes = PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()})](const PLMStepDone &done) {
                // The folders in `panes` were collected when the step was set up, so they are
                // those the panes showed then, even if the user has moved on since.
                provider->renameURL(url, name, [done, url, renamed, panes](PLMOptionalError error) {
                    done(error, error ? QList<QUrl>() : PLMFoldersOfURLs({url, renamed}) + panes);
                });
            },
            m_lifetime.guard([this, url, name, renamed](const PLMOptionalError &error) {
                if (error) {
                    m_window.showError(*error);
                    m_window.setStatusMessage(QStringLiteral("Rename failed"));
                    Q_EMIT operationFinished();
                    return;
                }
                if (m_panel) {
                    // Runs after a successful rename, so a failed one leaves the shelf pointing at
                    // the old URL, which is still valid.
                    m_panel->replaceURLs({url}, {renamed});
                }
                PLMFlashCreatedURLsInPanes({renamed}, {m_window.leftPane(), m_window.rightPane()});
                m_window.setStatusMessage(QStringLiteral("Renamed to %1").arg(name));
                Q_EMIT operationFinished();
            }));
    });
}

// Applies one tag choice to a set of local items; an empty name clears the tags. A set with even
// one item that is not local is refused whole, before anything is written.
void PLMMainWindowCollectShelf::applyTag(const QString &name, const QList<QUrl> &urls)
{
    // The test for an empty list is needed because all_of is true for one, which would start a
    // step with nothing to do.
    const bool allLocal
        = !urls.isEmpty() && std::all_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
    if (!allLocal) {
        beep();
        return;
    }
    m_window.showProgressMessage(name.isEmpty() ? QStringLiteral("Clearing tags…")
                                                : QStringLiteral("Applying %1 tag…").arg(name));
    QList<QByteArray> paths;
    // The paths are worked out here, so the background block needs nothing but plain bytes and the
    // name.
    for (const QUrl &url : urls) {
        paths.append(PLMCleanLocalPathBytes(url));
    }
    // Tags live in the items' attributes: their folders list again, also
    // after a partial run.
    auto count = std::make_shared<qsizetype>(0);
    // The counter is shared between the step and its end handler: done() passes on an error and
    // folders but no number, so the count of tagged items travels this way.
    PLMRunFollowedStep(
        m_window.jobs(), QStringLiteral("Tags"),
        PLMFoldersOfURLs(urls) + PLMFoldersShownBy({m_window.leftPane(), m_window.rightPane()}),
        [paths, name, count](const PLMStepDone &done) {
            // Each item is read and written afresh off the GUI thread; a failure
            // leaves the others to go on, and the last error is the one shown.
            // Tag writes touch the disk: a queue of their own, not the global one.
            PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.shelf-tags"))
                ->async([paths, name, done, count] {
                    qsizetype tagged = 0;
                    std::optional<PLMErrorValue> lastError;
                    for (const QByteArray &path : paths) {
                        PLMResult<QStringList> current = PLMReadFileTags(path);
                        if (!current) {
                            lastError = current.error();
                            continue;
                        }
                        const QStringList tags = PLMCollectShelfTagsAfterChoice(*current, name);
                        // An item that already has the wanted tags is not written again but still
                        // counts. Of four items, one unreadable and one already right, two are
                        // written and the message says three.
                        if (tags != *current) {
                            if (const PLMResult<void> written = PLMWriteFileTags(path, tags); !written) {
                                lastError = written.error();
                                continue;
                            }
                        }
                        ++tagged;
                    }
                    // The counter is set in the block that calls done(), and before that call, so
                    // the end handler reads the final number and no other thread touches it.
                    PLMDispatch::async([done, count, tagged, lastError] {
                        *count = tagged;
                        done(lastError, {});
                    });
                });
        },
        m_lifetime.guard([this, name, count](const PLMOptionalError &error) {
            // An error does not end the handler: after a partial run the user sees both the error
            // and the number of items that did succeed.
            if (error) {
                m_window.showError(*error);
            }
            m_window.setStatusMessage(
                name.isEmpty() ? PLMCollectShelfCountText(QStringLiteral("Cleared tags from %1 item%2"), *count)
                               : PLMCollectShelfCountText(QStringLiteral("Tagged %1 item%2 ") + name, *count));
            Q_EMIT operationFinished();
        }));
}

namespace {

// Adding needs a selection; the process viewer's rows are no files.
PLMMenuItemValidation addSelectionRule(const PLMMenuWindowState &state, const QVariant &)
{
    const PLMMenuPaneState &active = state.active;
    // Sets just the enabled state and leaves the other two validation values unset.
    return {active.selectedItemCount > 0 && !active.isProcessViewer, std::nullopt, std::nullopt};
}

} // namespace

void PLMMainWindowCollectShelf::registerCommands(PLMCommandRegistrar &registrar)
{
    // One registration serves the windows it is invoked in, so the handler looks up the shelf of
    // the invoking window each time. In a window without a shelf the command does nothing.
    registrar.add(
        PLMCommand::AddSelectionToCollectShelf, PLMCommandTarget::ActivePane,
        [](PLMWindowHost &host, const PLMCommandInvocation &) {
            if (PLMMainWindowCollectShelf *shelf = of(host)) {
                shelf->addSelectionToCollectShelf();
            }
        },
        &addSelectionRule);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 120, {PLMCommand::AddSelectionToCollectShelf});
}
