// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMNotificationCenter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

class QStandardItemModel;
class QTreeView;
class QToolButton;

// One row of the sidebar's "PLACES" section.
struct PLMSidebarPlace {
    QString title;
    QString symbol;
    QUrl url;
};

// Home, Desktop, Documents, Downloads, Applications and Trash, then each
// stored favourite folder not already listed (compared by
// PLMFavoriteIdentityForURL), titled by its last path component.
QList<PLMSidebarPlace> PLMSidebarPlaces(const QHash<QString, QString> &userFolders, const QVariantList &favorites);

// The workspace sidebar: the saved workspaces and the places, in two
// sections. A click on a workspace asks to open it, one on a place to show
// it in the active pane; the keyboard only moves the selection. It knows
// nothing of the window: it asks through its signals. It follows the store
// and the settings only while active. Main thread only.
class PLMWorkspaceSidebar final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMWorkspaceSidebar(QWidget *parent = nullptr);
    ~PLMWorkspaceSidebar() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    // Rebuilds the rows (only while active).
    void reloadContents();

    QTreeView *outlineView() const { return m_outline; }
    QStandardItemModel *model() const { return m_model; }
    // The workspace a row opens; empty for other rows.
    static QString workspaceIdentifierOfRow(const QModelIndex &index);
    // Asks to delete the workspace of `index` (alert sheet first).
    void deleteWorkspaceAt(const QModelIndex &index);

Q_SIGNALS:
    void navigateRequested(const QUrl &url);
    void openWorkspaceRequested(const QString &identifier);
    void saveWorkspaceRequested();
    void closeRequested();

private:
    void rowClicked(const QModelIndex &index);
    void showContextMenu(const QPoint &point);

    QStandardItemModel *m_model = nullptr;
    QTreeView *m_outline = nullptr;
    QToolButton *m_closeButton = nullptr;
    bool m_active = false;
    PLMNotificationObserver m_workspacesObserver;
    PLMNotificationObserver m_settingsObserver;
};
