// SPDX-License-Identifier: GPL-3.0-or-later
// Breadcrumbs: the segments of the shown location (PLMBreadcrumbSegments)
// in the pane's breadcrumb bar, what clicks, drops and spring-loading on
// them do, and their menus (PLMBreadcrumbMenus).
#include "pane/chrome/PLMPaneBreadcrumbs.h"

#include "agents/PLMCodexProvider.h"
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "pane/location/PLMCodexChatNames.h"
#include "pane/location/PLMLocationIdentity.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "platform/PLMDispatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

// Connects one breadcrumb bar to its pane. `bar` makes the widget on first use, wires its signals
// and fills it through `refresh`, which reads the location from the sources and hands the lookups
// to PLMBreadcrumbSegmentsForURL. Clicks, drops and spring-loading come back as signals of this
// object, and menu choices pass through `performMenuAction`. Peer folders travel from the pane's
// listing to the global queue and then to the main queue, where they replace the submenu's
// contents. Until `bar` has been called, `refresh` does nothing.
PLMPaneBreadcrumbs::PLMPaneBreadcrumbs(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources))
{
}

PLMPaneBreadcrumbs::~PLMPaneBreadcrumbs()
{
    // A bar nobody placed has no parent to delete it.
    if (m_bar && m_bar->parent() == nullptr) {
        delete m_bar;
    }
}

void PLMPaneBreadcrumbs::refresh()
{
    if (!m_bar) {
        return;
    }
    PLMBreadcrumbContext context;
    // Lookups that are not set below, such as the volume name and the device name, use the
    // fallbacks of the segment rules.
    context.kind = m_sources.locationKind();
    // Without it a connection's first segment would read as its raw URL.
    context.connectionWithIdentifier = [](const QString &host) -> std::optional<PLMBreadcrumbConnection> {
        for (const PLMConnection &connection : PLMConnectionStore::sharedStore().connections()) {
            // QUrl turns hosts into lower case, so a stored identifier with capitals would not
            // match its own URL in an exact comparison.
            if (connection.identifier.compare(host, Qt::CaseInsensitive) == 0) {
                return PLMBreadcrumbConnection{connection.identifier, connection.name, connection.rootURL()};
            }
        }
        return std::nullopt;
    };
    context.codexProjectFolderForURL
        = [](const QUrl &url) { return PLMCodexProvider::projectCWDForURL(url).value_or(QString()); };
    context.codexChatTitleAndProject = [](const QUrl &url) -> std::optional<std::pair<QString, QUrl>> {
        const std::optional<PLMCodexChatNames::Names> names = PLMCodexChatNames::namesForChatURL(url);
        return names ? std::optional(std::pair(names->title, names->projectURL)) : std::nullopt;
    };
    m_bar->setSegments(PLMBreadcrumbSegmentsForURL(m_sources.currentURL(), context));
}

PLMBreadcrumbBar *PLMPaneBreadcrumbs::bar()
{
    if (m_bar) {
        return m_bar;
    }
    auto *bar = new PLMBreadcrumbBar;
    // Must be set before the `refresh` at the end, which returns at once while `m_bar` is null.
    m_bar = bar;
    connect(bar, &PLMBreadcrumbBar::segmentClicked, this, [this](const QUrl &url) {
        if (!url.isEmpty()) {
            Q_EMIT navigationRequested(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentDropped, this, [this](const QUrl &url, const QList<QUrl> &urls, bool move) {
        if (!url.isEmpty()) {
            // The bar reports the target first and the dropped URLs second; the signal takes them
            // the other way round.
            Q_EMIT dropRequested(urls, url, move ? PLMDropOperation::Move : PLMDropOperation::Copy);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringOpened, this, [this](const QUrl &url) {
        // Compares identities, not raw URLs, so hovering over the segment of the folder already
        // shown does not navigate again.
        if (!url.isEmpty() && PLMHistoryIdentityForURL(url) != PLMHistoryIdentityForURL(m_sources.currentURL())) {
            Q_EMIT navigationRequested(url);
        }
    });
    connect(bar, &PLMBreadcrumbBar::segmentSpringCancelled, this, [this](const QUrl &url) {
        // Only a segment that is now the shown location asks for the return; leaving any other one
        // changes nothing.
        if (PLMHistoryIdentityForURL(url) == PLMHistoryIdentityForURL(m_sources.currentURL())) {
            Q_EMIT springReturnRequested();
        }
    });
    // This is a stored function and not a connection, so Qt does not drop it when this object
    // dies. The bar may live longer, hence the QPointer: it then offers no menu.
    bar->menuProvider = [self = QPointer<PLMPaneBreadcrumbs>(this)](qsizetype index, const QUrl &url) -> QMenu * {
        return self ? self->menuForSegment(index, url) : nullptr;
    };
    connect(bar, &PLMBreadcrumbBar::emptyAreaClicked, this, &PLMPaneBreadcrumbs::beginSubpathEntry);
    PLMBreadcrumbPathField *field = bar->pathField();
    connect(field, &PLMBreadcrumbPathField::commitRequested, this, &PLMPaneBreadcrumbs::commitSubpathEntry);
    // Leaving the field commits the typed path just as an explicit commit does; only a cancel
    // request discards it.
    connect(field, &PLMBreadcrumbPathField::editingLeft, this, &PLMPaneBreadcrumbs::commitSubpathEntry);
    connect(field, &PLMBreadcrumbPathField::cancelRequested, this, &PLMPaneBreadcrumbs::cancelSubpathEntry);
    connect(field, &PLMBreadcrumbPathField::completionRequested, this, &PLMPaneBreadcrumbs::completeSubpathEntry);
    refresh();
    return bar;
}

QMenu *PLMPaneBreadcrumbs::menuForSegment(qsizetype index, const QUrl &url)
{
    if (url.isEmpty()) {
        return nullptr;
    }
    const bool first = index == 0;
    QList<PLMBreadcrumbMenuEntry> resources;
    if (first) {
        // Asked for at each opening, so the submenu shows the resources as they are now. Other
        // segments don't need them.
        resources = m_sources.resourceEntries();
    }
    const PLMBreadcrumbMenuPerform perform
        = [self = QPointer<PLMPaneBreadcrumbs>(this)](PLMBreadcrumbMenuAction action, const QUrl &target) {
              if (self) {
                  self->performMenuAction(action, target);
              }
          };
    QMenu *menu = PLMMakeBreadcrumbMenu(PLMBuildBreadcrumbMenu(url, first, resources), perform, PLMBreadcrumbIconForURL,
                                        nullptr);
    if (first) {
        return menu;
    }
    // The folders beside the segment's: listed by the pane's provider,
    // sorted and cut to size on the global queue, shown on the main queue
    // if the menu is still there.
    const QPointer<QMenu> submenu = menu->actions().last()->menu();
    auto fill = m_lifetime.guard([submenu, perform](const QList<PLMBreadcrumbMenuEntry> &entries) {
        if (submenu) {
            PLMFillBreadcrumbSubmenu(submenu, entries, perform, PLMBreadcrumbIconForURL);
        }
    });
    const QUrl parent = PLMBreadcrumbPeerParentURL(url);
    // The lambdas are mutable because they move their captures onward; in a non-mutable lambda the
    // captures are const and std::move would fall back to copying. The menu is returned with
    // "Loading…" in place and filled later.
    m_sources.listFolder(parent, [fill = std::move(fill), url](PLMItemList items, PLMOptionalError error) mutable {
        PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
            ->async([fill = std::move(fill), url, items = std::move(items), error = std::move(error)]() mutable {
                QList<PLMBreadcrumbMenuEntry> entries = PLMBreadcrumbPeerFolderEntries(items, error, url);
                PLMDispatch::async([fill = std::move(fill), entries = std::move(entries)]() mutable { fill(entries); });
            });
    });
    return menu;
}

void PLMPaneBreadcrumbs::performMenuAction(PLMBreadcrumbMenuAction action, const QUrl &url)
{
    // Entries without a URL, such as the disabled notes in a submenu, end here whatever their
    // action is.
    if (url.isEmpty()) {
        return;
    }
    // There is no default label, so a compiler can warn when a new action is added without a case.
    switch (action) {
    case PLMBreadcrumbMenuAction::None:
        return;
    case PLMBreadcrumbMenuAction::Open:
    case PLMBreadcrumbMenuAction::OpenPeer:
        Q_EMIT navigationRequested(url);
        return;
    case PLMBreadcrumbMenuAction::OpenInNewTab:
        Q_EMIT newTabRequested(url);
        return;
    case PLMBreadcrumbMenuAction::CopyPath:
        QGuiApplication::clipboard()->setText(PLMBreadcrumbPathText(url));
        return;
    case PLMBreadcrumbMenuAction::ChooseResource:
        Q_EMIT resourceChosen(url);
        return;
    }
}
