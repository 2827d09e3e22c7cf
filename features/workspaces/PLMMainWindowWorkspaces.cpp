// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/workspaces/PLMMainWindowWorkspaces.h"

#include "customisation/PLMWorkspaceStore.h"
#include "features/workspaces/PLMWorkspaceSidebar.h"
#include "features/workspaces/PLMWorkspaceState.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"

#include <QDir>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// Counted after trimming, in UTF-16 units: 256 units are still looked up, 257 are refused before
// the store is read.
constexpr qsizetype kMaxWorkspaceNameLength = 256;

// Runs inside the timed work, so it uses nothing but its argument and leaves the window alone.
// Remote URLs are never reported, as a local path check cannot decide about them. Links are
// followed, so a link whose target is missing counts as missing too.
QList<QUrl> missingLocalURLs(const QList<QUrl> &urls)
{
    QList<QUrl> gone;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !PLMPathExists(PLMCleanLocalPathBytes(url), PLMLinks::Follow)) {
            gone.append(url);
        }
    }
    return gone;
}

} // namespace

// The host object as parent does two jobs: it deletes this object, and it lets of() find it again.
// The window is held by reference and has to stay valid as long as this object.
PLMMainWindowWorkspaces::PLMMainWindowWorkspaces(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

// The parent's child list is the only record of the instance, so there is no pointer to keep in
// step. The new object is not leaked: its constructor hands it to the host object.
PLMMainWindowWorkspaces &PLMMainWindowWorkspaces::of(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    if (auto *existing = owner->findChild<PLMMainWindowWorkspaces *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowWorkspaces(window);
}

// Without a sidebar place the service is still offered; saving and opening work, and
// showWorkspaces returns early.
void PLMMainWindowWorkspaces::attach(PLMWindowHost &host)
{
    PLMMainWindowWorkspaces &workspaces = of(host);
    host.offerService<PLMWorkspaceService>(workspaces);
    if (QWidget *place = workspaces.panels().sidebarPlace()) {
        workspaces.installSidebar(place);
    }
}

// The window offers its panels before its features attach.
PLMWindowPanelsService &PLMMainWindowWorkspaces::panels() const
{
    return *m_window.service<PLMWindowPanelsService>();
}

// Changes nothing in the window or the store. Both panes must exist, as they are dereferenced
// unchecked. applyWorkspaceState is the reverse and reads the same state back by key.
QVariantMap PLMMainWindowWorkspaces::currentWorkspaceState() const
{
    PLMWorkspaceWindowState state;
    state.left = PLMWorkspaceStateForPane(*m_window.leftPane());
    state.right = PLMWorkspaceStateForPane(*m_window.rightPane());
    state.rightActive = m_window.activePane() == m_window.rightPane();
    state.split = panels().paneSplitFraction();
    state.sidebar = panels().isSidebarVisible();
    state.preview = panels().isSidePreviewVisible();
    return PLMWorkspaceStateValue(state);
}

// Only starts the opening. The name and state are copied here and applied after the folder check,
// so a workspace edited or deleted in between still opens as it was when asked for.
void PLMMainWindowWorkspaces::openWorkspaceWithIdentifier(const QString &identifier)
{
    const std::optional<PLMWorkspace> workspace = PLMWorkspaceStore::sharedStore().workspaceWithIdentifier(identifier);
    if (!workspace) {
        return;
    }
    const QString name = workspace->name;
    const QVariantMap state = workspace->state;
    // The folders of both sides go into one list, so a single check under a single time limit
    // covers the whole workspace.
    const QList<QUrl> urls = PLMWorkspaceCandidateURLs(state.value(QStringLiteral("left")))
        + PLMWorkspaceCandidateURLs(state.value(QStringLiteral("right")));
    // The guard drops the call if this object is gone by the time the check ends; the bare this in
    // the capture relies on it.
    auto apply
        = m_lifetime.guard([this, name, state](const QList<QUrl> &gone) { applyWorkspaceState(name, state, gone); });
    // A folder on a mount that does not answer is kept: its pane reports it.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [urls, apply]() -> PLMBlock { return [apply, gone = missingLocalURLs(urls)]() mutable { apply(gone); }; },
        [apply]() mutable { apply(QList<QUrl>()); });
}

void PLMMainWindowWorkspaces::applyWorkspaceState(const QString &name, const QVariantMap &state,
                                                  const QList<QUrl> &gone)
{
    const QUrl home = QUrl::fromLocalFile(QDir::homePath() + u'/');
    const auto isGone = [&gone](const QUrl &url) { return gone.contains(url); };
    const struct {
        const char *key;
        PLMPane *pane;
    } sides[] = {{"left", m_window.leftPane()}, {"right", m_window.rightPane()}};
    for (const auto &side : sides) {
        // A side whose saved state yields no plan keeps the tabs it has; the other side is still
        // applied.
        if (const auto plan = PLMWorkspacePanePlanFromState(state.value(QLatin1String(side.key)), isGone, home)) {
            PLMApplyWorkspacePanePlan(*side.pane, *plan);
        }
    }
    panels().setPaneSplitFraction(PLMWorkspaceSplitFraction(state.value(QStringLiteral("split"))));
    // Goes through showWorkspaces, not just the visibility switch, so that the rows are fresh as
    // well.
    if (PLMWorkspaceBool(state.value(QStringLiteral("sidebar")))) {
        showWorkspaces();
    } else {
        panels().setSidebarVisible(false);
    }
    panels().setSidePreviewVisible(PLMWorkspaceBool(state.value(QStringLiteral("preview"))));
    m_window.setActivePane(PLMWorkspaceRightPaneActive(state.value(QStringLiteral("active"))) ? m_window.rightPane()
                                                                                              : m_window.leftPane());
    // Comes after both panes are set, so that the stored sessions hold the workspace's tabs and
    // not the ones it replaced.
    panels().persistPaneTabSessions();
    m_window.setStatusMessage(QStringLiteral("Workspace opened: %1").arg(name));
    Q_EMIT workspaceOpened(name);
}

// True means that a match was found and its opening started; workspaceOpened tells when the panes
// are set. Identifiers get a full pass of their own first: if the first workspace is named "abc"
// and the second has the identifier "abc", the text "abc" opens the second.
bool PLMMainWindowWorkspaces::openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier)
{
    const QString trimmed = nameOrIdentifier.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxWorkspaceNameLength) {
        return false;
    }
    const QList<PLMWorkspace> workspaces = PLMWorkspaceStore::sharedStore().workspaces();
    for (const PLMWorkspace &workspace : workspaces) {
        if (workspace.identifier == trimmed) {
            openWorkspaceWithIdentifier(workspace.identifier);
            return true;
        }
    }
    for (const PLMWorkspace &workspace : workspaces) {
        // Names that differ only in case match alike, so the first in the store's order is taken.
        if (workspace.name.compare(trimmed, Qt::CaseInsensitive) == 0) {
            openWorkspaceWithIdentifier(workspace.identifier);
            return true;
        }
    }
    return false;
}

// Returns while the sheet is still open; the saving happens in the answer handler.
void PLMMainWindowWorkspaces::saveWorkspace()
{
    QMessageBox *alert = PLMAlert(QStringLiteral("Save Dual-Pane Workspace"),
                                  QStringLiteral("Pelmar will save both pane tabs, view modes, sorting, divider "
                                                 "position, sidebar, and preview state. Saving with an existing name "
                                                 "updates it."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Save"), QStringLiteral("Cancel")});
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("PLMWorkspaceNameField"));
    field->setFixedSize(380, 26);
    field->setPlaceholderText(QStringLiteral("Workspace name"));
    // Folders shown as Documents and Downloads propose "Documents - Downloads". Both values go
    // into one arg call, so a folder name that itself contains "%2" is not expanded again.
    field->setText(QStringLiteral("%1 - %2").arg(m_window.leftPane()->displayNameForCurrentURL(),
                                                 m_window.rightPane()->displayNameForCurrentURL()));
    field->selectAll();
    PLMSetAlertAccessoryView(alert, field);
    field->setFocus();
    // The answer comes later, when the field or this object may have been destroyed; the weak
    // pointers then read as null and the handler stops.
    const QPointer<QLineEdit> weakField(field);
    const QPointer<PLMMainWindowWorkspaces> self(this);
    PLMBeginAlertSheet(alert, m_window.window(), [self, weakField](PLMAlertAnswer answer) {
        if (!self || !weakField || answer != PLMAlertAnswer::FirstButton) {
            return;
        }
        // The state when the user confirms, not when the sheet opened.
        PLMResult<PLMWorkspace> saved
            = PLMWorkspaceStore::sharedStore().saveWorkspaceNamed(weakField->text(), self->currentWorkspaceState());
        if (!saved) {
            self->m_window.showError(saved.error());
            return;
        }
        // Reports the name from the stored workspace, not the text of the field.
        self->m_window.setStatusMessage(QStringLiteral("Workspace saved: %1").arg(saved->name));
        Q_EMIT self->workspaceSaved(saved->name);
    });
    // Asked for again once the sheet has begun, since showing a dialog may move the focus.
    field->setFocus();
}

// Keeps the store's order and leaves out workspaces without a name.
QStringList PLMMainWindowWorkspaces::workspaceNames() const
{
    QStringList names;
    for (const PLMWorkspace &workspace : PLMWorkspaceStore::sharedStore().workspaces()) {
        if (!workspace.name.isEmpty()) {
            names.append(workspace.name);
        }
    }
    return names;
}

// The new layout makes the place the sidebar's parent and so its owner. The sidebar itself only
// emits requests; the connections here turn them into actions on the window.
void PLMMainWindowWorkspaces::installSidebar(QWidget *place)
{
    m_sidebarPlace = place;
    m_sidebar = new PLMWorkspaceSidebar;
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_sidebar);
    place->installEventFilter(this);
    connect(m_sidebar, &PLMWorkspaceSidebar::navigateRequested, this, [this](const QUrl &url) {
        if (PLMPane *pane = m_window.activePane()) {
            pane->goToURL(url);
            pane->focus();
        }
    });
    connect(m_sidebar, &PLMWorkspaceSidebar::openWorkspaceRequested, this,
            [this](const QString &identifier) { openWorkspaceWithIdentifier(identifier); });
    connect(m_sidebar, &PLMWorkspaceSidebar::saveWorkspaceRequested, this, [this] { saveWorkspace(); });
    connect(m_sidebar, &PLMWorkspaceSidebar::closeRequested, this, [this] { panels().setSidebarVisible(false); });
    // A place that is already showing sends no further show event, so the starting state is read
    // here. Asking relative to the window gives the right answer even before the window itself is
    // on screen.
    m_sidebar->setActive(place->isVisibleTo(place->window()));
}

void PLMMainWindowWorkspaces::showWorkspaces()
{
    if (!m_sidebarPlace) {
        return;
    }
    panels().setSidebarVisible(true);
    // Must precede the reload, which an inactive sidebar ignores. If the sidebar was active
    // already, this call does nothing and the explicit reload is what refreshes the rows.
    m_sidebar->setActive(true);
    m_sidebar->reloadContents();
}

// The ToParent events follow the place's own showing and hiding, so minimising the window does not
// stop the sidebar. The event is only observed and goes on to the place.
bool PLMMainWindowWorkspaces::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sidebarPlace && m_sidebar) {
        if (event->type() == QEvent::ShowToParent) {
            m_sidebar->setActive(true);
        } else if (event->type() == QEvent::HideToParent) {
            m_sidebar->setActive(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

// The handlers capture nothing and look up the instance from the host they are given, so one
// registration serves every window.
void PLMMainWindowWorkspaces::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::SaveWorkspace, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).saveWorkspace(); });
    registrar.add(PLMCommand::ShowWorkspaces, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).showWorkspaces(); });
    registrar.addMenuRun(
        {PLMMenuBarMenu::View, 110, "Workspaces", nullptr, {PLMCommand::SaveWorkspace, PLMCommand::ShowWorkspaces}});
}
