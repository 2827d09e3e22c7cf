// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMenuBar.h"

#include "core/PLMProductLinks.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "ui/PLMMenuItems.h"
#include "window/commands/PLMCommandRegistry.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

constexpr const char *kCommandProperty = PLMMenuItemCommandProperty;
constexpr char kFileManagerService[] = "org.freedesktop.FileManager1";

QStringList symbols(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names) {
        list.append(QLatin1String(name));
    }
    return list;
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

QAction *PLMMenuBar::item(QMenu *menu, const QString &title, PLMCommand command, const QVariant &value,
                          const QString &shortcut)
{
    QAction *entry = menu->addAction(PLMMenuTitle(title));
    entry->setProperty(kCommandProperty, command);
    entry->setData(value);
    m_itemCommands.append(command);
    connect(entry, &QAction::triggered, this, [this, command, entry] { trigger(command, entry->data()); });
    if (PLMCommandIsNumbered(command)) {
        entry->setIcon(PLMMenuImageForCommand(command));
    }
    // Items with a value of their own (a template, a theme) carry their own
    // key, if any; plain command items take the registry's.
    QStringList keys;
    if (!shortcut.isNull()) {
        keys.append(shortcut);
    } else if (!value.isValid()) {
        keys = PLMCommandRegistry::keys(command);
    }
    if (!keys.isEmpty()) {
        setItemShortcut(entry, keys.first());
    }
    return entry;
}

PLMCommand PLMMenuBar::commandOfItem(const QAction *item)
{
    return item ? item->property(kCommandProperty).toInt() : PLMCommandNone;
}

void PLMMenuBar::trigger(PLMCommand command, const QVariant &value)
{
    if (m_hooks.perform) {
        m_hooks.perform(command, value);
    }
}

void PLMMenuBar::validateMenu(QMenu *menu)
{
    if (!m_hooks.validator) {
        return;
    }
    const QList<QAction *> items = menu->actions();
    const bool readsTrash = std::any_of(items.begin(), items.end(), [](const QAction *item) {
        return commandOfItem(item) == PLMCommandRestoreFromTrash;
    });
    // One snapshot of the window for the whole menu.
    const Validator validate = m_hooks.validator(readsTrash);
    for (QAction *item : items) {
        const PLMCommand command = commandOfItem(item);
        if (command == PLMCommandNone) {
            continue;
        }
        const PLMMenuItemValidation validation = validate(command, item->data());
        item->setEnabled(validation.enabled || PLMFocusedTextResponder(command));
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
    QMenu *app = addMenu(QStringLiteral("PelmarFileManager"));
    m_appMenu = app;
    item(app, QStringLiteral("New Window"), PLMCommandNewWindow);
    item(app, QStringLiteral("Settings..."), PLMCommandShowSettings);
    item(app, QStringLiteral("Reset to Defaults..."), PLMCommandResetSettingsToDefaults);
    app->addSeparator();
    item(app, QStringLiteral("Quit PelmarFileManager"), PLMCommandQuit);

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    item(edit, QStringLiteral("Undo"), PLMCommandUndo);
    item(edit, QStringLiteral("Redo"), PLMCommandRedo);
    edit->addSeparator();
    item(edit, QStringLiteral("Cut"), PLMCommandCutToClipboard);
    item(edit, QStringLiteral("Copy"), PLMCommandCopyToClipboard);
    item(edit, QStringLiteral("Paste"), PLMCommandPasteFromClipboard);
    item(edit, QStringLiteral("Select All"), PLMCommandSelectAll);
    item(edit, QStringLiteral("Deselect All"), PLMCommandDeselectAll);
    edit->addSeparator();
    item(edit, QStringLiteral("Filter Active Pane"), PLMCommandTogglePaneFilter);
    item(edit, QStringLiteral("Find Files…"), PLMCommandShowFind);

    QMenu *files = addMenu(QStringLiteral("Files"));
    item(files, QStringLiteral("Info"), PLMCommandGetInfo);
    item(files, QStringLiteral("Show Package Contents"), PLMCommandShowPackageContents);
    m_showInFileManager = item(files, QStringLiteral("Show in File Manager"), PLMCommandShowInFileManager);
    m_showInFileManager->setVisible(false);
    item(files, QStringLiteral("View"), PLMCommandView);
    item(files, QStringLiteral("Edit"), PLMCommandEdit);
    item(files, QStringLiteral("Quick Look"), PLMCommandQuickLook);
    item(files, QStringLiteral("Calculate Folder Size"), PLMCommandCalculateFolderSize);
    item(files, QStringLiteral("Compare & Sync folders"), PLMCommandShowFolderSync);
    files->addSeparator();
    item(files, QStringLiteral("New Folder"), PLMCommandNewFolder);
    item(files, QStringLiteral("New Folder with Selection…"), PLMCommandNewFolderWithSelection);
    item(files, QStringLiteral("New File"), PLMCommandNewFile);
    m_templatesMenu
        = submenu(files, QStringLiteral("New from Template"), symbols({"doc.badge.gearshape", "doc.on.doc"}));
    connect(m_templatesMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_templatesMenu); });
    item(files, QStringLiteral("Manage New-File Templates…"), PLMCommandManageNewFileTemplates)
        ->setIcon(PLMMenuImageWithSymbols(symbols({"doc.on.doc"})));
    item(files, QStringLiteral("Rename"), PLMCommandRename);
    item(files, QStringLiteral("Batch Rename..."), PLMCommandBatchRename);
    item(files, QStringLiteral("Compare Text Files…"), PLMCommandShowTextDiff);
    item(files, QStringLiteral("Calculate Hashes..."), PLMCommandShowFileHashes);
    item(files, QStringLiteral("Verify by Hash..."), PLMCommandVerifyFileByHash);
    item(files, QStringLiteral("Split File to Target..."), PLMCommandSplitFileToTarget);
    item(files, QStringLiteral("Join Split Files to Target..."), PLMCommandJoinSplitFilesToTarget);
    item(files, QStringLiteral("Restore from Trash"), PLMCommandRestoreFromTrash);
    item(files, QStringLiteral("Delete"), PLMCommandDelete);
    item(files, QStringLiteral("Delete Permanently"), PLMCommandForceDelete);
    files->addSeparator();
    item(files, QStringLiteral("Copy to target pane"), PLMCommandCopy);
    item(files, QStringLiteral("Move to target pane"), PLMCommandMove);
    item(files, QStringLiteral("Duplicate"), PLMCommandDuplicateSelection);
    item(files, QStringLiteral("Make Symlink"), PLMCommandMakeSymlink)
        ->setIcon(PLMMenuImageWithSymbols(symbols({"link"})));
    files->addSeparator();
    item(files, QStringLiteral("Copy to Clipboard"), PLMCommandCopyToClipboard);
    item(files, QStringLiteral("Cut to Clipboard"), PLMCommandCutToClipboard);
    item(files, QStringLiteral("Paste from Clipboard"), PLMCommandPasteFromClipboard);
    item(files, QStringLiteral("Copy Path to Clipboard"), PLMCommandCopyPathToClipboard);
    QMenu *share = submenu(files, QStringLiteral("Share to"), symbols({"square.and.arrow.up"}));
    item(share, QStringLiteral("Share..."), PLMCommandShowShareSheet);
    item(files, QStringLiteral("Add to Collect Shelf"), PLMCommandAddSelectionToCollectShelf);
    item(files, QStringLiteral("Copy Share Link"), PLMCommandCopyShareLink);
    files->addSeparator();
    item(files, QStringLiteral("Compress to..."), PLMCommandCompressSelection);
    item(files, QStringLiteral("Extract to..."), PLMCommandExtractSelection);
    item(files, QStringLiteral("Convert to..."), PLMCommandShowConvertDialog);
    QMenu *rotate = submenu(files, QStringLiteral("Rotate"), symbols({"rotate.right", "rotate.left"}));
    item(rotate, QStringLiteral("Clockwise 90°"), PLMCommandRotateImagesClockwise);
    item(rotate, QStringLiteral("Counterclockwise 90°"), PLMCommandRotateImagesCounterclockwise);
    item(rotate, QStringLiteral("Rotate 180°"), PLMCommandRotateImages180);
    rotate->addSeparator();
    item(rotate, QStringLiteral("Mirror Horizontally"), PLMCommandMirrorImagesHorizontally);
    item(rotate, QStringLiteral("Mirror Vertically"), PLMCommandMirrorImagesVertically);
    item(files, QStringLiteral("Resize Images..."), PLMCommandShowResizeImageDialog);

    QMenu *commands = addMenu(QStringLiteral("Commands"));
    item(commands, QStringLiteral("Back"), PLMCommandGoBack);
    item(commands, QStringLiteral("Forward"), PLMCommandGoForward);
    item(commands, QStringLiteral("Parent Folder"), PLMCommandParentFolder);
    item(commands, QStringLiteral("Root Folder"), PLMCommandRootFolder);
    item(commands, QStringLiteral("Home Folder"), PLMCommandHomeFolder);
    item(commands, QStringLiteral("Go to..."), PLMCommandShowGoTo);
    item(commands, QStringLiteral("Target = Source"), PLMCommandTargetEqualsSource);
    item(commands, QStringLiteral("Swap Panes"), PLMCommandSwapPanes);
    item(commands, QStringLiteral("Switch Pane"), PLMCommandSwitchPane);
    commands->addSeparator();
    item(commands, QStringLiteral("Left Resource Popup"), PLMCommandShowLeftResourcePopup);
    item(commands, QStringLiteral("Right Resource Popup"), PLMCommandShowRightResourcePopup);
    item(commands, QStringLiteral("Open History"), PLMCommandShowHistory);
    item(commands, QStringLiteral("Open Favorites"), PLMCommandShowFavorites);
    item(commands, QStringLiteral("Open Context Menu"), PLMCommandOpenKeyboardContextMenu);
    commands->addSeparator();
    item(commands, QStringLiteral("Duplicate Tab"), PLMCommandDuplicateCurrentTab);
    item(commands, QStringLiteral("Copy Tab to Other Panel"), PLMCommandCopyCurrentTabToOtherPane);
    item(commands, QStringLiteral("Pin / Unpin Tab"), PLMCommandTogglePinCurrentTab);
    item(commands, QStringLiteral("Reopen Closed Tab"), PLMCommandReopenClosedTab);
    item(commands, QStringLiteral("Most Recently Used Tab"), PLMCommandSelectMostRecentlyUsedTab);
    item(commands, QStringLiteral("Least Recently Used Tab"), PLMCommandSelectLeastRecentlyUsedTab);
    commands->addSeparator();
    item(commands, QStringLiteral("Command Palette…"), PLMCommandShowCommandPalette);
    item(commands, QStringLiteral("Manage Quick Actions…"), PLMCommandShowQuickActions);
    m_quickActionsMenu = submenu(commands, QStringLiteral("Quick Actions"), symbols({"bolt.square", "bolt"}));
    connect(m_quickActionsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_quickActionsMenu); });
    commands->addSeparator();
    item(commands, QStringLiteral("Connections"), PLMCommandShowConnections);
    item(commands, QStringLiteral("Open Terminal Here"), PLMCommandOpenTerminal);
    item(commands, QStringLiteral("Focus Command Bar"), PLMCommandFocusCommandBar);
    item(commands, QStringLiteral("Background Task Manager"), PLMCommandShowBackgroundTaskManager);
    item(commands, QStringLiteral("Refresh"), PLMCommandRefresh);
    commands->addSeparator();
    item(commands, QStringLiteral("Restart as Root (Administrator)"), PLMCommandRestartAsRoot);

    QMenu *view = addMenu(QStringLiteral("View"));
    item(view, QStringLiteral("Full"), PLMCommandSetListViewMode);
    item(view, QStringLiteral("Brief"), PLMCommandSetColumnViewMode);
    item(view, QStringLiteral("Thumbs"), PLMCommandSetIconViewMode);
    item(view, QStringLiteral("Large Icon View"), PLMCommandSetLargeIconViewMode);
    item(view, QStringLiteral("Flatten File Hierarchy"), PLMCommandToggleFlattenHierarchy);
    item(view, QStringLiteral("Color Files by Type"), PLMCommandToggleFileTypeColors);
    view->addSeparator();
    QMenu *sort = submenu(view, QStringLiteral("Sort by"));
    item(sort, QStringLiteral("Name"), PLMCommandSortByName);
    item(sort, QStringLiteral("Extension"), PLMCommandSortByExtension);
    item(sort, QStringLiteral("Size"), PLMCommandSortBySize);
    item(sort, QStringLiteral("Date Modified"), PLMCommandSortByModified);
    item(sort, QStringLiteral("Date Created"), PLMCommandSortByCreated);
    item(sort, QStringLiteral("Date Added"), PLMCommandSortByAdded);
    item(sort, QStringLiteral("Date Last Opened"), PLMCommandSortByOpened);
    item(sort, QStringLiteral("Kind"), PLMCommandSortByKind);
    item(sort, QStringLiteral("Permissions"), PLMCommandSortByPermissions);
    sort->addSeparator();
    item(sort, QStringLiteral("Ascending"), PLMCommandSortAscending);
    item(sort, QStringLiteral("Descending"), PLMCommandSortDescending);
    QMenu *group = submenu(view, QStringLiteral("Group by"));
    item(group, QStringLiteral("None"), PLMCommandGroupNone);
    item(group, QStringLiteral("Kind"), PLMCommandGroupByKind);
    item(group, QStringLiteral("Date Modified"), PLMCommandGroupByModified);
    QMenu *columns = submenu(view, QStringLiteral("Columns"));
    QAction *name = columns->addAction(QStringLiteral("name"));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    item(columns, QStringLiteral("extension"), PLMCommandToggleExtensionColumn);
    item(columns, QStringLiteral("size"), PLMCommandToggleSizeColumn);
    item(columns, QStringLiteral("modified"), PLMCommandToggleModifiedColumn);
    item(columns, QStringLiteral("created"), PLMCommandToggleCreatedColumn);
    item(columns, QStringLiteral("added"), PLMCommandToggleAddedColumn);
    item(columns, QStringLiteral("opened"), PLMCommandToggleOpenedColumn);
    item(columns, QStringLiteral("permissions"), PLMCommandTogglePermissionsColumn);
    item(columns, QStringLiteral("kind"), PLMCommandToggleKindColumn);
    item(columns, QStringLiteral("tags"), PLMCommandToggleTagsColumn);
    item(columns, QStringLiteral("full path"), PLMCommandToggleFullPathColumn);
    item(columns, QStringLiteral("description"), PLMCommandToggleDescriptionColumn);
    view->addSeparator();
    QMenu *interface = submenu(view, QStringLiteral("Interface"));
    item(interface, QStringLiteral("AI Bar"), PLMCommandToggleAIBar);
    item(interface, QStringLiteral("Status Bar"), PLMCommandToggleStatusBar);
    item(interface, QStringLiteral("Buttons Bar"), PLMCommandToggleButtonsBar);
    item(interface, QStringLiteral("Resource Bar"), PLMCommandToggleResourceBar);
    item(interface, QStringLiteral("Tabs Bar"), PLMCommandToggleTabsBar);
    item(interface, QStringLiteral("Breadcrumbs Bar"), PLMCommandToggleBreadcrumbsBar);
    item(interface, QStringLiteral("Column Headers"), PLMCommandToggleColumnHeaders);
    item(interface, QStringLiteral("Stats Bar"), PLMCommandToggleStatsBar);
    interface->addSeparator();
    item(interface, QStringLiteral("Workspace Sidebar"), PLMCommandToggleSidebar);
    item(interface, QStringLiteral("Preview Pane"), PLMCommandToggleSidePreview);
    item(interface, QStringLiteral("Collect Shelf"), PLMCommandToggleCollectShelf);
    QMenu *theme = submenu(view, QStringLiteral("Theme"));
    if (m_hooks.appearancePresetNames) {
        for (const QString &preset : m_hooks.appearancePresetNames()) {
            item(theme, preset, PLMCommandSelectAppearanceTheme, preset);
        }
    }
    theme->addSeparator();
    item(theme, QStringLiteral("Previous Theme"), PLMCommandPreviousAppearanceTheme);
    item(theme, QStringLiteral("Next Theme"), PLMCommandNextAppearanceTheme);
    item(view, QStringLiteral("Preview Word Wrap"), PLMCommandTogglePreviewTextWordWrap);
    QMenu *zoom = submenu(view, QStringLiteral("Preview Zoom"));
    item(zoom, QStringLiteral("Zoom In"), PLMCommandZoomPreviewImageIn);
    item(zoom, QStringLiteral("Zoom Out"), PLMCommandZoomPreviewImageOut);
    item(zoom, QStringLiteral("Zoom to Fit"), PLMCommandZoomPreviewImageToFit);
    zoom->addSeparator();
    item(zoom, QStringLiteral("Open Image Full Screen"), PLMCommandOpenPreviewImageFullScreen);
    QMenu *playback = submenu(view, QStringLiteral("Preview Playback"));
    for (const PLMCommand command :
         {PLMCommandTogglePreviewVideoPlayback, PLMCommandStopPreviewVideo, PLMCommandRewindPreviewVideo,
          PLMCommandForwardPreviewVideo, PLMCommandTogglePreviewVideoFullScreen}) {
        item(playback, PLMCommandRegistry::title(command), command);
    }
    QMenu *workspaces = submenu(view, QStringLiteral("Workspaces"));
    item(workspaces, QStringLiteral("Save Current Workspace..."), PLMCommandSaveWorkspace);
    item(workspaces, QStringLiteral("Show Workspaces"), PLMCommandShowWorkspaces);
    QMenu *styles = submenu(view, QStringLiteral("View Styles"), symbols({"rectangle.3.group", "square.grid.2x2"}));
    item(styles, QStringLiteral("Apply View Style…"), PLMCommandShowViewStyles);
    item(styles, QStringLiteral("Save Current View Style…"), PLMCommandSaveCurrentViewStyle);
    view->addSeparator();
    item(view, QStringLiteral("Reset Window Position and Size"), PLMCommandResetWindowLayoutToDefaults);
    view->addSeparator();
    item(view, QStringLiteral("Show Hidden Files"), PLMCommandToggleHidden);
    item(view, QStringLiteral("Reload"), PLMCommandRefresh);
    view->addSeparator();
    item(view, QStringLiteral("Hide Toolbar"), PLMCommandToggleToolbarShown);
    item(view, QStringLiteral("Enter Full Screen"), PLMCommandToggleFullScreen);

    QMenu *more = addMenu(QStringLiteral("More"));
    item(more, QStringLiteral("Settings"), PLMCommandShowSettings);

    QMenu *help = addMenu(QStringLiteral("Help"));
    m_helpMenu = help;
    item(help, QStringLiteral("✉️ Request a Feature or Report a Bug"), PLMCommandOpenFeedbackPage)
        ->setVisible(!PLMFeedbackPageURL().isEmpty());
    help->addSeparator();
    item(help, QStringLiteral("About PelmarFileManager"), PLMCommandShowAbout);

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
    item(menu, QStringLiteral("Choose Template…"), PLMCommandNewFileFromTemplate);
    bool first = true;
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInFileMenu) {
            continue;
        }
        if (std::exchange(first, false)) {
            menu->addSeparator();
        }
        item(menu, entry.name, PLMCommandNewFileFromTemplate, entry.identifier, entry.shortcut)
            ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
    }
    menu->addSeparator();
    item(menu, QStringLiteral("Manage Templates…"), PLMCommandManageNewFileTemplates)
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
        item(menu, entry.name, PLMCommandRunQuickAction, entry.identifier, entry.shortcut)
            ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        ++added;
    }
    if (added == 0) {
        menu->addAction(QStringLiteral("No actions chosen for this menu"))->setEnabled(false);
    }
    menu->addSeparator();
    item(menu, QStringLiteral("Manage Quick Actions…"), PLMCommandShowQuickActions);
    m_claimedKeys = claimed;
}

QMenu *PLMMenuBar::dockMenu()
{
    auto *menu = new QMenu(QStringLiteral("Dock"));
    const std::pair<const char *, PLMCommand> items[] = {
        {"New Window", PLMCommandNewWindow},
        {"Command Palette…", PLMCommandShowCommandPalette},
        {"Collect Shelf", PLMCommandToggleCollectShelf},
    };
    for (const auto &[title, command] : items) {
        QAction *entry = menu->addAction(PLMMenuImageForCommand(command), QString::fromUtf8(title));
        entry->setProperty(kCommandProperty, command);
        connect(entry, &QAction::triggered, this, [this, command = command] { trigger(command, {}); });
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
                } else if (commandOfItem(item) == command) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

QList<PLMCommand> PLMMenuBar::itemCommands() const
{
    return m_itemCommands;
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
