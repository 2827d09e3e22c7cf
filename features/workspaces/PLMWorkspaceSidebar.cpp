// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/workspaces/PLMWorkspaceSidebar.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMWorkspaceStore.h"
#include "pane/favorites/PLMFavorites.h"
#include "platform/PLMDispatch.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMTrashProvider.h"
#include "ui/PLMAlert.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <QSet>

namespace {

// A workspace row carries only the workspace role and a place row only the URL role, while section
// rows have neither. The click and menu handlers tell rows apart by this alone.
constexpr int kURLRole = Qt::UserRole + 1;
constexpr int kWorkspaceRole = Qt::UserRole + 2;
constexpr int kSymbolRole = Qt::UserRole + 3;

// Gives "/srv/data" and "/srv/data/" the same URL, with exactly one slash added where it is
// missing.
QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path.endsWith(u'/') ? path : path + u'/');
}

// Enabled but not selectable: a heading cannot become the selected row, and a click on it finds
// neither role and does nothing.
QStandardItem *sectionRow(const QString &title)
{
    auto *item = new QStandardItem(title);
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font();
    font.setPointSize(9);
    font.setBold(true);
    item->setFont(font);
    return item;
}

// The tooltip repeats the title so that it can be read in full when the sidebar is too narrow for
// it.
QStandardItem *leafRow(const QString &title, const QString &symbol)
{
    auto *item = new QStandardItem(title);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setData(symbol, kSymbolRole);
    item->setToolTip(title);
    return item;
}

} // namespace

// The fixed places come first in a set order, then the stored favourites in theirs. Folders and
// favourites are passed in, so the function needs no sidebar and reads no settings itself.
QList<PLMSidebarPlace> PLMSidebarPlaces(const QHash<QString, QString> &userFolders, const QVariantList &favorites)
{
    const QString home = QDir::homePath();
    QList<PLMSidebarPlace> places{
        {QStringLiteral("Home"), QStringLiteral("house"), folderURL(home)},
        {QStringLiteral("Desktop"), QStringLiteral("desktopcomputer"),
         PLMUserFolderFavoriteURL(userFolders, QStringLiteral("DESKTOP"), QStringLiteral("Desktop"))},
        {QStringLiteral("Documents"), QStringLiteral("doc"),
         PLMUserFolderFavoriteURL(userFolders, QStringLiteral("DOCUMENTS"), QStringLiteral("Documents"))},
        {QStringLiteral("Downloads"), QStringLiteral("arrow.down.circle"),
         PLMUserFolderFavoriteURL(userFolders, QStringLiteral("DOWNLOAD"), QStringLiteral("Downloads"))},
        {QStringLiteral("Applications"), QStringLiteral("square.grid.2x2"), PLMApplicationsProvider::applicationsURL()},
        {QStringLiteral("Trash"), QStringLiteral("trash"), PLMTrashProvider::trashURL()},
    };
    // Filled from the fixed places before any favourite is looked at, so a favourite for the
    // Downloads folder adds no second row. Fixed places are not checked against each other: if two
    // of them lead to the same folder, both stay.
    QSet<QString> seen;
    for (const PLMSidebarPlace &place : places) {
        seen.insert(PLMFavoriteIdentityForURL(place.url));
    }
    for (const QString &path : PLMStoredFavoritePaths(favorites)) {
        const QUrl url = folderURL(path);
        const QString identity = PLMFavoriteIdentityForURL(url);
        // Covers favourites stored twice as well as those for which no identity can be made.
        if (identity.isEmpty() || seen.contains(identity)) {
            continue;
        }
        seen.insert(identity);
        // The slash has to go first, because the file name of "/srv/data/" is empty while that of
        // "/srv/data" is "data".
        places.append({url.adjusted(QUrl::StripTrailingSlash).fileName(), QStringLiteral("star"), url});
    }
    return places;
}

// Builds the widgets but loads no rows; the list stays empty until setActive(true). Buttons and
// clicks are passed on as signals, so the sidebar needs to know nothing of the window or its
// panes.
PLMWorkspaceSidebar::PLMWorkspaceSidebar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMWorkspaceSidebarContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 8, 5, 8);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    auto *title = new QLabel(QStringLiteral("Workspaces"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_closeButton = new QToolButton;
    m_closeButton->setObjectName(QStringLiteral("PLMWorkspaceSidebarCloseButton"));
    m_closeButton->setText(QStringLiteral("×"));
    m_closeButton->setAccessibleName(QStringLiteral("Hide Workspace Sidebar"));
    m_closeButton->setToolTip(QStringLiteral("Hide Workspace Sidebar (Ctrl+Alt+B)."));
    m_closeButton->setFixedSize(24, 22);
    m_closeButton->setAutoRaise(true);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { Q_EMIT closeRequested(); });
    header->addWidget(m_closeButton);
    layout->addLayout(header);

    // Parented here because a view does not take ownership of the model it is given.
    m_model = new QStandardItemModel(this);
    m_outline = new QTreeView;
    m_outline->setObjectName(QStringLiteral("PLMWorkspaceSidebarOutline"));
    m_outline->setModel(m_model);
    m_outline->setHeaderHidden(true);
    m_outline->setRootIsDecorated(false);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setMinimumHeight(260);
    // With this policy the view emits customContextMenuRequested, to which showContextMenu is
    // connected below.
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click acts, also on the selected row; moving with the keys does not.
    connect(m_outline, &QTreeView::clicked, this, [this](const QModelIndex &index) { rowClicked(index); });
    connect(m_outline, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint &point) { showContextMenu(point); });
    layout->addWidget(m_outline, 1);

    auto *save = new QPushButton(QStringLiteral("Save Workspace..."));
    save->setObjectName(QStringLiteral("PLMWorkspaceSidebarSaveButton"));
    save->setToolTip(QStringLiteral("Save both panes, tabs, divider, sidebar, and preview as one workspace."));
    connect(save, &QPushButton::clicked, this, [this] { Q_EMIT saveWorkspaceRequested(); });
    layout->addWidget(save);
}

PLMWorkspaceSidebar::~PLMWorkspaceSidebar() = default;

// Switches between following the stores and resting. A repeated call with the same value returns
// at once, so observers are not registered twice and the rows are not rebuilt for nothing.
void PLMWorkspaceSidebar::setActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    // The old rows stay in the model while inactive. They may go stale, but the next activation
    // rebuilds them.
    if (!active) {
        m_workspacesObserver.remove();
        m_settingsObserver.remove();
        return;
    }
    // A notification delivered through the main queue can arrive after the sidebar is destroyed;
    // the weak pointer makes it harmless.
    const QPointer<PLMWorkspaceSidebar> self(this);
    const auto reload = [self](const PLMNotification &) {
        if (self) {
            self->reloadContents();
        }
    };
    PLMNotificationCenter &center = PLMNotificationCenter::defaultCenter();
    m_workspacesObserver = center.addObserver(QLatin1String(PLMWorkspacesDidChangeNotification), nullptr,
                                              PLMDispatch::mainQueue(), reload);
    // Edits of the favourites show at once.
    m_settingsObserver = center.addObserver(QLatin1String(PLMSettingsDidChangeNotification), nullptr,
                                            PLMDispatch::mainQueue(), reload);
    // Requested before the reload, which takes its user folders from the same shared object.
    PLMUserFolders::shared().refresh();
    reloadContents();
}

// Rebuilds the whole list from the stores, so the selection is lost and indexes to the old rows no
// longer hold. While inactive it does nothing, which is why callers activate the sidebar first.
void PLMWorkspaceSidebar::reloadContents()
{
    if (!m_active) {
        return;
    }
    m_model->clear();
    QStandardItem *workspaces = sectionRow(QStringLiteral("WORKSPACES"));
    for (const PLMWorkspace &workspace : PLMWorkspaceStore::sharedStore().workspaces()) {
        QStandardItem *row = leafRow(workspace.name, QStringLiteral("rectangle.split.2x1"));
        // The row is tied to its workspace by identifier; the title is for display only.
        row->setData(workspace.identifier, kWorkspaceRole);
        workspaces->appendRow(row);
    }
    QStandardItem *places = sectionRow(QStringLiteral("PLACES"));
    const QVariantList favorites = PLMSettingsStore::sharedStore().arrayForKey(QLatin1String(PLMSettingFavorites));
    for (const PLMSidebarPlace &place : PLMSidebarPlaces(PLMUserFolders::shared().folders(), favorites)) {
        QStandardItem *row = leafRow(place.title, place.symbol);
        row->setData(place.url, kURLRole);
        places->appendRow(row);
    }
    m_model->appendRow(workspaces);
    m_model->appendRow(places);
    // Needed after each rebuild, since new rows start collapsed and the root items show no arrows
    // to open them with.
    m_outline->expandAll();
}

// Empty for a section, a place or an invalid index, so callers use it as the test for a workspace
// row.
QString PLMWorkspaceSidebar::workspaceIdentifierOfRow(const QModelIndex &index)
{
    return index.data(kWorkspaceRole).toString();
}

// Only emits a request; opening a workspace or moving a pane is left to whoever is connected.
void PLMWorkspaceSidebar::rowClicked(const QModelIndex &index)
{
    if (!index.isValid()) {
        return;
    }
    const QString identifier = workspaceIdentifierOfRow(index);
    if (!identifier.isEmpty()) {
        Q_EMIT openWorkspaceRequested(identifier);
        return;
    }
    const QUrl url = index.data(kURLRole).toUrl();
    if (!url.isEmpty()) {
        Q_EMIT navigateRequested(url);
    }
}

void PLMWorkspaceSidebar::showContextMenu(const QPoint &point)
{
    QModelIndex target = m_outline->indexAt(point);
    // A click below the last row falls back to the current row, so Delete then refers to that one.
    // If there is no current row either, the index stays invalid and the action is disabled.
    if (!target.isValid()) {
        target = m_outline->currentIndex();
    }
    QMenu menu(QStringLiteral("Sidebar"), this);
    QAction *remove = menu.addAction(QStringLiteral("Delete Workspace"));
    remove->setEnabled(!workspaceIdentifierOfRow(target).isEmpty());
    // exec runs its own event loop, in which a notification may rebuild the list. The persistent
    // index then turns invalid, and deleteWorkspaceAt finds no identifier and stops, where a plain
    // index could point to a wrong row.
    const QPersistentModelIndex persistent(target);
    connect(remove, &QAction::triggered, this, [this, persistent] { deleteWorkspaceAt(persistent); });
    // The point is in viewport coordinates, as indexAt expects, so it is mapped from the viewport
    // and not from the view's frame.
    menu.exec(m_outline->viewport()->mapToGlobal(point));
}

// Asks first and deletes only on the first button; any other answer leaves the store as it is. No
// row is removed here: the store's change notification brings the reload.
void PLMWorkspaceSidebar::deleteWorkspaceAt(const QModelIndex &index)
{
    const QString identifier = workspaceIdentifierOfRow(index);
    if (identifier.isEmpty()) {
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Delete workspace \"%1\"?").arg(index.data().toString()),
                                  QStringLiteral("This removes only the saved layout. It does not delete any files."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Delete"), QStringLiteral("Cancel")});
    // The identifier is captured by value, not the index, because the rows may be rebuilt while
    // the sheet is open. The handler does not use the sidebar, so the answer still works if the
    // sidebar is gone.
    PLMBeginAlertSheet(alert, window(), [identifier](PLMAlertAnswer answer) {
        if (answer == PLMAlertAnswer::FirstButton) {
            // Gone meanwhile: nothing to say. The list follows the store.
            (void)PLMWorkspaceStore::sharedStore().deleteWorkspaceWithIdentifier(identifier);
        }
    });
}
