// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMenuBar.h"

#include "core/PLMProductLinks.h"
#include "core/ui/PLMMenuItems.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>

namespace {

constexpr char kActionProperty[] = "plmAction";
constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";
constexpr bool kResponderChain = false;

QStringList symbols(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names) {
        list.append(QLatin1String(name));
    }
    return list;
}

// The focused widget's own slot of that name (a text field's copy()), if any.
QWidget *focusedResponder(const QByteArray &action)
{
    QWidget *focus = QApplication::focusWidget();
    const QByteArray signature = action + "()";
    for (QWidget *widget = focus; widget; widget = widget->parentWidget()) {
        if (widget->metaObject()->indexOfSlot(signature.constData()) >= 0) {
            return widget;
        }
        if (widget->isWindow()) {
            break;
        }
    }
    return nullptr;
}

} // namespace

PLMMenuBar::PLMMenuBar(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    build();
    lookForFileManager();
}

PLMMenuBar::~PLMMenuBar()
{
    qDeleteAll(m_menus);
}

QMenuBar *PLMMenuBar::attachToWindow(QMainWindow *window)
{
    auto *bar = new QMenuBar(window);
    for (QMenu *menu : std::as_const(m_menus)) {
        bar->addMenu(menu);
    }
    window->setMenuBar(bar);
    return bar;
}

QMenu *PLMMenuBar::addMenu(const QString &title)
{
    auto *menu = new QMenu(title);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    m_menus.append(menu);
    return menu;
}

QMenu *PLMMenuBar::submenu(QMenu *menu, const QString &title, const QStringList &symbolNames)
{
    QMenu *child = menu->addMenu(PLMMenuTitle(title));
    child->setIcon(PLMMenuImageWithSymbols(symbolNames));
    connect(child, &QMenu::aboutToShow, this, [this, child] { validateMenu(child); });
    return child;
}

void PLMMenuBar::setItemShortcut(QAction *action, const QString &shortcut)
{
    const QKeySequence sequence = PLMKeySequenceForShortcutString(shortcut);
    if (sequence.isEmpty()) {
        return;
    }
    if (m_claimedKeys.contains(sequence)) {
        // Shown, not owned: the first item in menu order fires.
        action->setText(action->text() + u'\t' + sequence.toString(QKeySequence::NativeText));
        return;
    }
    m_claimedKeys.insert(sequence);
    action->setShortcut(sequence);
}

QAction *PLMMenuBar::plainItem(QMenu *menu, const QString &title, const char *action, const char *shortcut,
                               bool toDelegate)
{
    QAction *item = menu->addAction(PLMMenuTitle(title));
    if (action) {
        const QByteArray name(action);
        item->setProperty(kActionProperty, name);
        m_itemActions.append({name, toDelegate});
        connect(item, &QAction::triggered, this,
                [this, item, name, toDelegate] { trigger(name, toDelegate, item->data()); });
    }
    if (shortcut) {
        setItemShortcut(item, QLatin1String(shortcut));
    }
    return item;
}

QAction *PLMMenuBar::commandItem(QMenu *menu, const QString &title, PLMCommand command, const char *action,
                                 bool toDelegate)
{
    QAction *item = plainItem(menu, title, action, nullptr, toDelegate);
    item->setData(command);
    item->setIcon(PLMMenuImageForCommand(command));
    const QStringList hotkeys = PLMKeymap::hotkeysForCommand(command);
    if (!hotkeys.isEmpty()) {
        setItemShortcut(item, hotkeys.first());
    }
    return item;
}

void PLMMenuBar::trigger(const QByteArray &action, bool toDelegate, const QVariant &sender)
{
    if (!toDelegate) {
        if (QWidget *responder = focusedResponder(action)) {
            QMetaObject::invokeMethod(responder, action.constData());
            return;
        }
    }
    if (m_hooks.perform) {
        m_hooks.perform(action, sender);
    }
}

void PLMMenuBar::validateMenu(QMenu *menu)
{
    if (!m_hooks.validate) {
        return;
    }
    for (QAction *item : menu->actions()) {
        const QByteArray action = item->property(kActionProperty).toByteArray();
        if (action.isEmpty()) {
            continue;
        }
        const PLMMenuItemValidation validation = m_hooks.validate(action, item->data());
        item->setEnabled(validation.enabled || focusedResponder(action));
        if (validation.checked) {
            item->setCheckable(true);
            item->setChecked(*validation.checked);
        }
        if (validation.title) {
            setItemTitle(item, *validation.title);
        }
    }
}

void PLMMenuBar::setItemTitle(QAction *action, const QString &title)
{
    // A key this item only shows follows the title after a tab.
    const QString text = action->text();
    const qsizetype tab = text.indexOf(u'\t');
    action->setText(PLMMenuTitle(title) + (tab < 0 ? QString() : text.mid(tab)));
}

void PLMMenuBar::build()
{
    const bool R = kResponderChain;

    QMenu *app = addMenu(QStringLiteral("PelmarFileManager"));
    m_appMenu = app;
    commandItem(app, QStringLiteral("New Window"), 99, "newWindow");
    commandItem(app, QStringLiteral("Settings..."), 24, "showSettings");
    plainItem(app, QStringLiteral("Reset to Defaults..."), "resetSettingsToDefaults");
    app->addSeparator();
    plainItem(app, QStringLiteral("Quit PelmarFileManager"), "terminate", "Cmd+Q", R);

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    plainItem(edit, QStringLiteral("Undo"), "undo", "Cmd+Z");
    plainItem(edit, QStringLiteral("Redo"), "redo", "Cmd+Shift+Z");
    edit->addSeparator();
    plainItem(edit, QStringLiteral("Cut"), "cut", "Cmd+X", R);
    plainItem(edit, QStringLiteral("Copy"), "copy", "Cmd+C", R);
    plainItem(edit, QStringLiteral("Paste"), "paste", "Cmd+V", R);
    plainItem(edit, QStringLiteral("Select All"), "selectAll", "Cmd+A", R);
    commandItem(edit, QStringLiteral("Deselect All"), 56, "deselectAllItems");
    edit->addSeparator();
    commandItem(edit, QStringLiteral("Filter Active Pane"), 117, "togglePaneFilter");
    commandItem(edit, QStringLiteral("Find Files…"), 43, "showFind");

    QMenu *files = addMenu(QStringLiteral("Files"));
    commandItem(files, QStringLiteral("Info"), 20, "getInfo");
    commandItem(files, QStringLiteral("Show Package Contents"), 2, "showPackageContents");
    m_showInFileManager = plainItem(files, QStringLiteral("Show in File Manager"), "showInFinder", "Cmd+Opt+O");
    m_showInFileManager->setVisible(false);
    commandItem(files, QStringLiteral("View"), 3, "view");
    commandItem(files, QStringLiteral("Edit"), 4, "edit");
    plainItem(files, QStringLiteral("Quick Look"), "quickLook", "Ctrl+Q");
    commandItem(files, QStringLiteral("Calculate Folder Size"), 21, "calculateFolderSize");
    commandItem(files, QStringLiteral("Compare & Sync folders"), 98, "showFolderSync");
    files->addSeparator();
    commandItem(files, QStringLiteral("New Folder"), 8, "newFolder");
    commandItem(files, QStringLiteral("New Folder with Selection…"), 120, "newFolderWithSelection");
    commandItem(files, QStringLiteral("New File"), 53, "newFile");
    m_templatesMenu
        = submenu(files, QStringLiteral("New from Template"), symbols({"doc.badge.gearshape", "doc.on.doc"}));
    connect(m_templatesMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_templatesMenu); });
    plainItem(files, QStringLiteral("Manage New-File Templates…"), "manageNewFileTemplates")
        ->setIcon(PLMMenuImageWithSymbols(symbols({"doc.on.doc"})));
    commandItem(files, QStringLiteral("Rename"), 19, "rename");
    commandItem(files, QStringLiteral("Batch Rename..."), 104, "batchRename");
    commandItem(files, QStringLiteral("Compare Text Files…"), 129, "showTextDiff");
    commandItem(files, QStringLiteral("Calculate Hashes..."), 105, "showFileHashes");
    commandItem(files, QStringLiteral("Verify by Hash..."), 110, "verifyFileByHash");
    commandItem(files, QStringLiteral("Split File to Target..."), 114, "splitFileToTarget");
    commandItem(files, QStringLiteral("Join Split Files to Target..."), 111, "joinSplitFilesToTarget");
    commandItem(files, QStringLiteral("Restore from Trash"), 136, "restoreFromTrash");
    commandItem(files, QStringLiteral("Delete"), 9, "delete");
    commandItem(files, QStringLiteral("Delete Permanently"), 18, "forceDelete");
    files->addSeparator();
    commandItem(files, QStringLiteral("Copy to target pane"), 5, "copy");
    commandItem(files, QStringLiteral("Move to target pane"), 6, "move");
    commandItem(files, QStringLiteral("Duplicate"), 7, "duplicateSelection");
    plainItem(files, QStringLiteral("Make Symlink"), "makeSymlink", "Cmd+L")
        ->setIcon(PLMMenuImageWithSymbols(symbols({"link"})));
    files->addSeparator();
    plainItem(files, QStringLiteral("Copy to Clipboard"), "copy", "Cmd+C", R);
    plainItem(files, QStringLiteral("Cut to Clipboard"), "cut", "Cmd+X", R);
    plainItem(files, QStringLiteral("Paste from Clipboard"), "paste", "Cmd+V", R);
    plainItem(files, QStringLiteral("Copy Path to Clipboard"), "copyPathToClipboard", "Cmd+Shift+C");
    QMenu *share = submenu(files, QStringLiteral("Share to"), symbols({"square.and.arrow.up"}));
    commandItem(share, QStringLiteral("Share..."), 116, "showShareSheet");
    commandItem(files, QStringLiteral("Add to Collect Shelf"), 119, "addSelectionToCollectShelf");
    commandItem(files, QStringLiteral("Copy Share Link"), 97, "copyShareLink");
    files->addSeparator();
    commandItem(files, QStringLiteral("Compress to..."), 37, "compressSelection");
    commandItem(files, QStringLiteral("Extract to..."), 38, "extractSelection");
    commandItem(files, QStringLiteral("Convert to..."), 39, "showConvertDialog");
    QMenu *rotate = submenu(files, QStringLiteral("Rotate"), symbols({"rotate.right", "rotate.left"}));
    commandItem(rotate, QStringLiteral("Clockwise 90°"), 40, "rotateImagesClockwise");
    commandItem(rotate, QStringLiteral("Counterclockwise 90°"), 41, "rotateImagesCounterclockwise");
    commandItem(rotate, QStringLiteral("Rotate 180°"), 101, "rotateImages180");
    rotate->addSeparator();
    commandItem(rotate, QStringLiteral("Mirror Horizontally"), 102, "mirrorImagesHorizontally");
    commandItem(rotate, QStringLiteral("Mirror Vertically"), 103, "mirrorImagesVertically");
    commandItem(files, QStringLiteral("Resize Images..."), 42, "showResizeImageDialog");

    QMenu *commands = addMenu(QStringLiteral("Commands"));
    commandItem(commands, QStringLiteral("Back"), 48, "goBack");
    commandItem(commands, QStringLiteral("Forward"), 49, "goForward");
    commandItem(commands, QStringLiteral("Parent Folder"), 45, "goParentFolder");
    commandItem(commands, QStringLiteral("Root Folder"), 46, "goRootFolder");
    commandItem(commands, QStringLiteral("Home Folder"), 47, "goHomeFolder");
    commandItem(commands, QStringLiteral("Go to..."), 44, "showGoTo");
    commandItem(commands, QStringLiteral("Target = Source"), 10, "targetEqualsSource");
    commandItem(commands, QStringLiteral("Swap Panes"), 11, "swapPanesAction");
    commandItem(commands, QStringLiteral("Switch Pane"), 17, "switchPane");
    commands->addSeparator();
    commandItem(commands, QStringLiteral("Left Resource Popup"), 35, "showLeftResourcePopup");
    commandItem(commands, QStringLiteral("Right Resource Popup"), 36, "showRightResourcePopup");
    commandItem(commands, QStringLiteral("Open History"), 30, "showActivePaneHistory");
    commandItem(commands, QStringLiteral("Open Favorites"), 31, "showActivePaneFavorites");
    commandItem(commands, QStringLiteral("Open Context Menu"), 68, "openKeyboardContextMenu");
    commands->addSeparator();
    commandItem(commands, QStringLiteral("Duplicate Tab"), 14, "duplicateCurrentTab");
    commandItem(commands, QStringLiteral("Copy Tab to Other Panel"), 15, "copyCurrentTabToOtherPane");
    commandItem(commands, QStringLiteral("Pin / Unpin Tab"), 124, "togglePinCurrentTab", R);
    commandItem(commands, QStringLiteral("Reopen Closed Tab"), 125, "reopenClosedTab", R);
    commandItem(commands, QStringLiteral("Most Recently Used Tab"), 131, "selectMostRecentlyUsedTab", R);
    commandItem(commands, QStringLiteral("Least Recently Used Tab"), 132, "selectLeastRecentlyUsedTab", R);
    commands->addSeparator();
    commandItem(commands, QStringLiteral("Command Palette…"), 121, "showCommandPalette");
    commandItem(commands, QStringLiteral("Manage Quick Actions…"), 122, "showQuickActions");
    m_quickActionsMenu = submenu(commands, QStringLiteral("Quick Actions"), symbols({"bolt.square", "bolt"}));
    connect(m_quickActionsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_quickActionsMenu); });
    commands->addSeparator();
    commandItem(commands, QStringLiteral("Connections"), 23, "showConnections");
    commandItem(commands, QStringLiteral("Open Terminal Here"), 22, "openTerminal");
    commandItem(commands, QStringLiteral("Focus Command Bar"), 67, "focusCommandBar");
    commandItem(commands, QStringLiteral("Background Task Manager"), 33, "showBackgroundTaskManager");
    commandItem(commands, QStringLiteral("Refresh"), 12, "refresh");
    commands->addSeparator();
    commandItem(commands, QStringLiteral("Restart as Root (Administrator)"), 100, "restartAsRoot");

    QMenu *view = addMenu(QStringLiteral("View"));
    commandItem(view, QStringLiteral("Full"), 59, "setListViewMode");
    commandItem(view, QStringLiteral("Brief"), 60, "setColumnViewMode");
    commandItem(view, QStringLiteral("Thumbs"), 61, "setIconViewMode");
    commandItem(view, QStringLiteral("Large Icon View"), 62, "setLargeIconViewMode");
    commandItem(view, QStringLiteral("Flatten File Hierarchy"), 88, "toggleFlattenHierarchy");
    commandItem(view, QStringLiteral("Color Files by Type"), 128, "toggleFileTypeColors");
    view->addSeparator();
    QMenu *sort = submenu(view, QStringLiteral("Sort by"));
    commandItem(sort, QStringLiteral("Name"), 63, "sortByName");
    commandItem(sort, QStringLiteral("Extension"), 70, "sortByExtension");
    commandItem(sort, QStringLiteral("Size"), 65, "sortBySize");
    commandItem(sort, QStringLiteral("Date Modified"), 66, "sortByModified");
    commandItem(sort, QStringLiteral("Date Created"), 71, "sortByCreated");
    commandItem(sort, QStringLiteral("Date Added"), 72, "sortByAdded");
    commandItem(sort, QStringLiteral("Date Last Opened"), 73, "sortByOpened");
    commandItem(sort, QStringLiteral("Kind"), 64, "sortByKind");
    commandItem(sort, QStringLiteral("Permissions"), 74, "sortByPermissions");
    sort->addSeparator();
    commandItem(sort, QStringLiteral("Ascending"), 75, "sortAscending");
    commandItem(sort, QStringLiteral("Descending"), 76, "sortDescending");
    QMenu *group = submenu(view, QStringLiteral("Group by"));
    commandItem(group, QStringLiteral("None"), 133, "groupNone");
    commandItem(group, QStringLiteral("Kind"), 134, "groupByKind");
    commandItem(group, QStringLiteral("Date Modified"), 135, "groupByModified");
    QMenu *columns = submenu(view, QStringLiteral("Columns"));
    QAction *name = columns->addAction(QStringLiteral("name"));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    commandItem(columns, QStringLiteral("extension"), 77, "toggleExtensionColumn");
    commandItem(columns, QStringLiteral("size"), 78, "toggleSizeColumn");
    commandItem(columns, QStringLiteral("modified"), 79, "toggleModifiedColumn");
    commandItem(columns, QStringLiteral("created"), 80, "toggleCreatedColumn");
    commandItem(columns, QStringLiteral("added"), 81, "toggleAddedColumn");
    commandItem(columns, QStringLiteral("opened"), 82, "toggleOpenedColumn");
    commandItem(columns, QStringLiteral("permissions"), 83, "togglePermissionsColumn");
    commandItem(columns, QStringLiteral("kind"), 84, "toggleKindColumn");
    commandItem(columns, QStringLiteral("tags"), 85, "toggleTagsColumn");
    commandItem(columns, QStringLiteral("full path"), 86, "toggleFullPathColumn");
    commandItem(columns, QStringLiteral("description"), 87, "toggleDescriptionColumn");
    view->addSeparator();
    QMenu *interface = submenu(view, QStringLiteral("Interface"));
    commandItem(interface, QStringLiteral("AI Bar"), 89, "toggleAIBar");
    commandItem(interface, QStringLiteral("Status Bar"), 90, "toggleStatusBar");
    commandItem(interface, QStringLiteral("Buttons Bar"), 91, "toggleButtonsBar");
    commandItem(interface, QStringLiteral("Resource Bar"), 92, "toggleResourceBar");
    commandItem(interface, QStringLiteral("Tabs Bar"), 93, "toggleTabsBar");
    commandItem(interface, QStringLiteral("Breadcrumbs Bar"), 94, "toggleBreadcrumbsBar");
    commandItem(interface, QStringLiteral("Column Headers"), 95, "toggleColumnHeaders");
    commandItem(interface, QStringLiteral("Stats Bar"), 96, "toggleStatsBar");
    interface->addSeparator();
    commandItem(interface, QStringLiteral("Workspace Sidebar"), 108, "toggleSidebar");
    commandItem(interface, QStringLiteral("Preview Pane"), 109, "toggleSidePreview");
    commandItem(interface, QStringLiteral("Collect Shelf"), 118, "toggleCollectShelf");
    QMenu *theme = submenu(view, QStringLiteral("Theme"));
    if (m_hooks.appearancePresetNames) {
        for (const QString &preset : m_hooks.appearancePresetNames()) {
            plainItem(theme, preset, "selectAppearanceTheme")->setData(preset);
        }
    }
    theme->addSeparator();
    commandItem(theme, QStringLiteral("Previous Theme"), 113, "previousAppearanceTheme");
    commandItem(theme, QStringLiteral("Next Theme"), 112, "nextAppearanceTheme");
    commandItem(view, QStringLiteral("Preview Word Wrap"), 130, "togglePreviewTextWordWrap");
    QMenu *zoom = submenu(view, QStringLiteral("Preview Zoom"));
    plainItem(zoom, QStringLiteral("Zoom In"), "zoomPreviewImageIn", "Cmd++");
    plainItem(zoom, QStringLiteral("Zoom Out"), "zoomPreviewImageOut", "Cmd+-");
    plainItem(zoom, QStringLiteral("Zoom to Fit"), "zoomPreviewImageToFit", "Cmd+0");
    zoom->addSeparator();
    plainItem(zoom, QStringLiteral("Open Image Full Screen"), "openPreviewImageFullScreen");
    QMenu *playback = submenu(view, QStringLiteral("Preview Playback"));
    const std::pair<const char *, const char *> playbackItems[] = {
        {"Play / Pause", "togglePreviewVideoPlayback"},        {"Stop", "stopPreviewVideo"},
        {"Rewind 10 Seconds", "rewindPreviewVideo"},           {"Forward 10 Seconds", "forwardPreviewVideo"},
        {"Enter Full Screen", "togglePreviewVideoFullScreen"},
    };
    for (const auto &[title, action] : playbackItems) {
        plainItem(playback, QString::fromUtf8(title), action);
    }
    QMenu *workspaces = submenu(view, QStringLiteral("Workspaces"));
    commandItem(workspaces, QStringLiteral("Save Current Workspace..."), 106, "saveWorkspace");
    commandItem(workspaces, QStringLiteral("Show Workspaces"), 107, "showWorkspaces");
    QMenu *styles = submenu(view, QStringLiteral("View Styles"), symbols({"rectangle.3.group", "square.grid.2x2"}));
    commandItem(styles, QStringLiteral("Apply View Style…"), 127, "showViewStyles");
    commandItem(styles, QStringLiteral("Save Current View Style…"), 126, "saveCurrentViewStyle");
    view->addSeparator();
    plainItem(view, QStringLiteral("Reset Window Position and Size"), "resetWindowLayoutToDefaults");
    view->addSeparator();
    commandItem(view, QStringLiteral("Show Hidden Files"), 25, "toggleHidden");
    commandItem(view, QStringLiteral("Reload"), 12, "refresh");
    view->addSeparator();
    plainItem(view, QStringLiteral("Hide Toolbar"), "toggleToolbarShown", "Cmd+Opt+T", R);
    plainItem(view, QStringLiteral("Enter Full Screen"), "toggleFullScreen", "Ctrl+Cmd+F", R);

    QMenu *more = addMenu(QStringLiteral("More"));
    commandItem(more, QStringLiteral("Settings"), 24, "showSettings", R);

    QMenu *help = addMenu(QStringLiteral("Help"));
    m_helpMenu = help;
    plainItem(help, QStringLiteral("✉️ Request a Feature or Report a Bug"), "openFeedbackPage");
    help->actions().last()->setVisible(!PLMFeedbackPageURL().isEmpty());
    help->addSeparator();
    commandItem(help, QStringLiteral("About PelmarFileManager"), 32, "showAbout");

    rebuildTemplatesMenu();
    rebuildQuickActionsMenu();
}

void PLMMenuBar::menuNeedsUpdate(QMenu *menu)
{
    if (menu && menu == m_templatesMenu) {
        rebuildTemplatesMenu();
    } else if (menu && menu == m_quickActionsMenu) {
        rebuildQuickActionsMenu();
    }
}

void PLMMenuBar::rebuildTemplatesMenu()
{
    QMenu *menu = m_templatesMenu;
    const QSet<QKeySequence> claimed = m_claimedKeys;
    menu->clear();
    commandItem(menu, QStringLiteral("Choose Template…"), 123, "newFileFromTemplate", kResponderChain);
    bool first = true;
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInFileMenu) {
            continue;
        }
        if (std::exchange(first, false)) {
            menu->addSeparator();
        }
        QAction *item = plainItem(menu, entry.name, "newFileFromTemplate", nullptr, kResponderChain);
        item->setData(entry.identifier);
        item->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        setItemShortcut(item, entry.shortcut);
    }
    menu->addSeparator();
    plainItem(menu, QStringLiteral("Manage Templates…"), "manageNewFileTemplates", nullptr, kResponderChain)
        ->setIcon(PLMMenuImageWithSymbols({QStringLiteral("doc.on.doc")}));
    m_claimedKeys = claimed;
}

void PLMMenuBar::rebuildQuickActionsMenu()
{
    QMenu *menu = m_quickActionsMenu;
    const QSet<QKeySequence> claimed = m_claimedKeys;
    menu->clear();
    int added = 0;
    for (const PLMQuickAction &entry : PLMQuickActionStore::sharedStore().actions()) {
        if (!entry.showsInCommandsMenu) {
            continue;
        }
        QAction *item = plainItem(menu, entry.name, "runQuickActionFromToolbar", nullptr, kResponderChain);
        item->setData(entry.identifier);
        item->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        setItemShortcut(item, entry.shortcut);
        ++added;
    }
    if (added == 0) {
        menu->addAction(QStringLiteral("No actions chosen for this menu"))->setEnabled(false);
    }
    menu->addSeparator();
    commandItem(menu, QStringLiteral("Manage Quick Actions…"), 122, "showQuickActions");
    m_claimedKeys = claimed;
}

QMenu *PLMMenuBar::dockMenu()
{
    auto *menu = new QMenu(QStringLiteral("Dock"));
    const std::tuple<const char *, PLMCommand, const char *> items[] = {
        {"New Window", 99, "newWindow"},
        {"Command Palette…", 121, "showCommandPalette"},
        {"Collect Shelf", 118, "toggleCollectShelf"},
    };
    for (const auto &[title, command, action] : items) {
        QAction *item = menu->addAction(PLMMenuImageForCommand(command), QString::fromUtf8(title));
        item->setData(command);
        const QByteArray name(action);
        connect(item, &QAction::triggered, this, [this, name, command] { trigger(name, true, command); });
    }
    return menu;
}

QAction *PLMMenuBar::actionForCommand(PLMCommand command) const
{
    for (QMenu *menu : m_menus) {
        QList<QMenu *> pending{menu};
        while (!pending.isEmpty()) {
            QMenu *current = pending.takeFirst();
            for (QAction *item : current->actions()) {
                if (item->menu()) {
                    pending.append(item->menu());
                } else if (item->data() == QVariant(command) && !item->property(kActionProperty).isNull()) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

QList<PLMMenuBar::ItemAction> PLMMenuBar::itemActions() const
{
    return m_itemActions;
}

void PLMMenuBar::setFileManagerAvailable(bool available)
{
    if (m_showInFileManager) {
        m_showInFileManager->setVisible(available);
    }
}

void PLMMenuBar::lookForFileManager()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) {
        return;
    }
    // Asked without waiting: the item appears when the answer comes.
    const QString service = QLatin1String(kFileManagerService);
    QDBusPendingCall running = bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), service);
    auto *watcher = new QDBusPendingCallWatcher(running, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, service](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isValid() && reply.value()) {
            setFileManagerAvailable(true);
        }
    });
    QDBusPendingCall activatable = bus.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
    auto *activatableWatcher = new QDBusPendingCallWatcher(activatable, this);
    connect(activatableWatcher, &QDBusPendingCallWatcher::finished, this,
            [this, service](QDBusPendingCallWatcher *call) {
                call->deleteLater();
                const QDBusPendingReply<QStringList> reply = *call;
                if (reply.isValid() && reply.value().contains(service)) {
                    setFileManagerAvailable(true);
                }
            });
}
