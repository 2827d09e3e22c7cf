// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class PLMCommandRegistrar;
class PLMWindowHost;
class PLMWorkspaceSidebar;

// Saving the window's panes as a named workspace and opening one again, and
// the workspace sidebar in the window's sidebar place. One per window, a
// child of its host object. Main thread only.
class PLMMainWindowWorkspaces final : public QObject, public PLMWorkspaceService
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // Offers the window's workspaces and fills its sidebar place.
    static void attach(PLMWindowHost &host);
    // The window's own, made on first use.
    static PLMMainWindowWorkspaces &of(PLMWindowHost &window);

    explicit PLMMainWindowWorkspaces(PLMWindowHost &window);

    QVariantMap currentWorkspaceState() const;
    // Checks the tab folders off the GUI thread, then applies both panes,
    // the split and the active pane, and saves the tab sessions. An unknown
    // identifier does nothing.
    void openWorkspaceWithIdentifier(const QString &identifier);
    // Trimmed; an identifier first, else a name in any letter case. False
    // for an empty text, one over 256 characters, or no match.
    bool openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier) override;
    // The save sheet: a name proposed from both panes' folders.
    void saveWorkspace();
    QStringList workspaceNames() const;

    // Puts the sidebar into its place in the window; it is live while the
    // place is shown.
    void installSidebar(QWidget *place);
    PLMWorkspaceSidebar *sidebar() const { return m_sidebar; }
    // Shows the sidebar's place with fresh rows.
    void showWorkspaces();

Q_SIGNALS:
    // A workspace finished opening (its panes are set).
    void workspaceOpened(const QString &name);
    void workspaceSaved(const QString &name);

private:
    void applyWorkspaceState(const QString &name, const QVariantMap &state, const QList<QUrl> &gone);

    bool eventFilter(QObject *watched, QEvent *event) override;
    PLMWindowPanelsService &panels() const;

    PLMWindowHost &m_window;
    QWidget *m_sidebarPlace = nullptr;
    PLMWorkspaceSidebar *m_sidebar = nullptr;
    PLMLifetime m_lifetime; // last: guards the folder checks
};
