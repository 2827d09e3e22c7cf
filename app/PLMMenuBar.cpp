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
    entry->setProperty(kCommandProperty, PLMCommandNumber(command));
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
    return item ? PLMCommandFromNumber(item->property(kCommandProperty).toInt()) : PLMCommand::None;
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
        return commandOfItem(item) == PLMCommand::RestoreFromTrash;
    });
    // One snapshot of the window for the whole menu.
    const Validator validate = m_hooks.validator(readsTrash);
    for (QAction *item : items) {
        const PLMCommand command = commandOfItem(item);
        if (command == PLMCommand::None) {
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
    item(app, QStringLiteral("New Window"), PLMCommand::NewWindow);
    item(app, QStringLiteral("Settings..."), PLMCommand::ShowSettings);
    item(app, QStringLiteral("Reset to Defaults..."), PLMCommand::ResetSettingsToDefaults);
    app->addSeparator();
    item(app, QStringLiteral("Quit PelmarFileManager"), PLMCommand::Quit);

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    item(edit, QStringLiteral("Undo"), PLMCommand::Undo);
    item(edit, QStringLiteral("Redo"), PLMCommand::Redo);
    edit->addSeparator();
    item(edit, QStringLiteral("Cut"), PLMCommand::CutToClipboard);
    item(edit, QStringLiteral("Copy"), PLMCommand::CopyToClipboard);
    item(edit, QStringLiteral("Paste"), PLMCommand::PasteFromClipboard);
    item(edit, QStringLiteral("Select All"), PLMCommand::SelectAll);
    item(edit, QStringLiteral("Deselect All"), PLMCommand::DeselectAll);
    edit->addSeparator();
    item(edit, QStringLiteral("Filter Active Pane"), PLMCommand::TogglePaneFilter);
    item(edit, QStringLiteral("Find Files…"), PLMCommand::ShowFind);

    QMenu *files = addMenu(QStringLiteral("Files"));
    item(files, QStringLiteral("Info"), PLMCommand::GetInfo);
    item(files, QStringLiteral("Show Package Contents"), PLMCommand::ShowPackageContents);
    m_showInFileManager = item(files, QStringLiteral("Show in File Manager"), PLMCommand::ShowInFileManager);
    m_showInFileManager->setVisible(false);
    item(files, QStringLiteral("View"), PLMCommand::View);
    item(files, QStringLiteral("Edit"), PLMCommand::Edit);
    item(files, QStringLiteral("Quick Look"), PLMCommand::QuickLook);
    item(files, QStringLiteral("Calculate Folder Size"), PLMCommand::CalculateFolderSize);
    item(files, QStringLiteral("Compare & Sync folders"), PLMCommand::ShowFolderSync);
    files->addSeparator();
    item(files, QStringLiteral("New Folder"), PLMCommand::NewFolder);
    item(files, QStringLiteral("New Folder with Selection…"), PLMCommand::NewFolderWithSelection);
    item(files, QStringLiteral("New File"), PLMCommand::NewFile);
    m_templatesMenu
        = submenu(files, QStringLiteral("New from Template"), symbols({"doc.badge.gearshape", "doc.on.doc"}));
    connect(m_templatesMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_templatesMenu); });
    item(files, QStringLiteral("Manage New-File Templates…"), PLMCommand::ManageNewFileTemplates)
        ->setIcon(PLMMenuImageWithSymbols(symbols({"doc.on.doc"})));
    item(files, QStringLiteral("Rename"), PLMCommand::Rename);
    item(files, QStringLiteral("Batch Rename..."), PLMCommand::BatchRename);
    item(files, QStringLiteral("Compare Text Files…"), PLMCommand::ShowTextDiff);
    item(files, QStringLiteral("Calculate Hashes..."), PLMCommand::ShowFileHashes);
    item(files, QStringLiteral("Verify by Hash..."), PLMCommand::VerifyFileByHash);
    item(files, QStringLiteral("Split File to Target..."), PLMCommand::SplitFileToTarget);
    item(files, QStringLiteral("Join Split Files to Target..."), PLMCommand::JoinSplitFilesToTarget);
    item(files, QStringLiteral("Restore from Trash"), PLMCommand::RestoreFromTrash);
    item(files, QStringLiteral("Delete"), PLMCommand::Delete);
    item(files, QStringLiteral("Delete Permanently"), PLMCommand::ForceDelete);
    files->addSeparator();
    item(files, QStringLiteral("Copy to target pane"), PLMCommand::Copy);
    item(files, QStringLiteral("Move to target pane"), PLMCommand::Move);
    item(files, QStringLiteral("Duplicate"), PLMCommand::DuplicateSelection);
    item(files, QStringLiteral("Make Symlink"), PLMCommand::MakeSymlink)
        ->setIcon(PLMMenuImageWithSymbols(symbols({"link"})));
    files->addSeparator();
    item(files, QStringLiteral("Copy to Clipboard"), PLMCommand::CopyToClipboard);
    item(files, QStringLiteral("Cut to Clipboard"), PLMCommand::CutToClipboard);
    item(files, QStringLiteral("Paste from Clipboard"), PLMCommand::PasteFromClipboard);
    item(files, QStringLiteral("Copy Path to Clipboard"), PLMCommand::CopyPathToClipboard);
    QMenu *share = submenu(files, QStringLiteral("Share to"), symbols({"square.and.arrow.up"}));
    item(share, QStringLiteral("Share..."), PLMCommand::ShowShareSheet);
    item(files, QStringLiteral("Add to Collect Shelf"), PLMCommand::AddSelectionToCollectShelf);
    item(files, QStringLiteral("Copy Share Link"), PLMCommand::CopyShareLink);
    files->addSeparator();
    item(files, QStringLiteral("Compress to..."), PLMCommand::CompressSelection);
    item(files, QStringLiteral("Extract to..."), PLMCommand::ExtractSelection);
    item(files, QStringLiteral("Convert to..."), PLMCommand::ShowConvertDialog);
    QMenu *rotate = submenu(files, QStringLiteral("Rotate"), symbols({"rotate.right", "rotate.left"}));
    item(rotate, QStringLiteral("Clockwise 90°"), PLMCommand::RotateImagesClockwise);
    item(rotate, QStringLiteral("Counterclockwise 90°"), PLMCommand::RotateImagesCounterclockwise);
    item(rotate, QStringLiteral("Rotate 180°"), PLMCommand::RotateImages180);
    rotate->addSeparator();
    item(rotate, QStringLiteral("Mirror Horizontally"), PLMCommand::MirrorImagesHorizontally);
    item(rotate, QStringLiteral("Mirror Vertically"), PLMCommand::MirrorImagesVertically);
    item(files, QStringLiteral("Resize Images..."), PLMCommand::ShowResizeImageDialog);

    QMenu *commands = addMenu(QStringLiteral("Commands"));
    item(commands, QStringLiteral("Back"), PLMCommand::GoBack);
    item(commands, QStringLiteral("Forward"), PLMCommand::GoForward);
    item(commands, QStringLiteral("Parent Folder"), PLMCommand::ParentFolder);
    item(commands, QStringLiteral("Root Folder"), PLMCommand::RootFolder);
    item(commands, QStringLiteral("Home Folder"), PLMCommand::HomeFolder);
    item(commands, QStringLiteral("Go to..."), PLMCommand::ShowGoTo);
    item(commands, QStringLiteral("Target = Source"), PLMCommand::TargetEqualsSource);
    item(commands, QStringLiteral("Swap Panes"), PLMCommand::SwapPanes);
    item(commands, QStringLiteral("Switch Pane"), PLMCommand::SwitchPane);
    commands->addSeparator();
    item(commands, QStringLiteral("Left Resource Popup"), PLMCommand::ShowLeftResourcePopup);
    item(commands, QStringLiteral("Right Resource Popup"), PLMCommand::ShowRightResourcePopup);
    item(commands, QStringLiteral("Open History"), PLMCommand::ShowHistory);
    item(commands, QStringLiteral("Open Favorites"), PLMCommand::ShowFavorites);
    item(commands, QStringLiteral("Open Context Menu"), PLMCommand::OpenKeyboardContextMenu);
    commands->addSeparator();
    item(commands, QStringLiteral("Duplicate Tab"), PLMCommand::DuplicateCurrentTab);
    item(commands, QStringLiteral("Copy Tab to Other Panel"), PLMCommand::CopyCurrentTabToOtherPane);
    item(commands, QStringLiteral("Pin / Unpin Tab"), PLMCommand::TogglePinCurrentTab);
    item(commands, QStringLiteral("Reopen Closed Tab"), PLMCommand::ReopenClosedTab);
    item(commands, QStringLiteral("Most Recently Used Tab"), PLMCommand::SelectMostRecentlyUsedTab);
    item(commands, QStringLiteral("Least Recently Used Tab"), PLMCommand::SelectLeastRecentlyUsedTab);
    commands->addSeparator();
    item(commands, QStringLiteral("Command Palette…"), PLMCommand::ShowCommandPalette);
    item(commands, QStringLiteral("Manage Quick Actions…"), PLMCommand::ShowQuickActions);
    m_quickActionsMenu = submenu(commands, QStringLiteral("Quick Actions"), symbols({"bolt.square", "bolt"}));
    connect(m_quickActionsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_quickActionsMenu); });
    commands->addSeparator();
    item(commands, QStringLiteral("Connections"), PLMCommand::ShowConnections);
    item(commands, QStringLiteral("Open Terminal Here"), PLMCommand::OpenTerminal);
    item(commands, QStringLiteral("Focus Command Bar"), PLMCommand::FocusCommandBar);
    item(commands, QStringLiteral("Background Task Manager"), PLMCommand::ShowBackgroundTaskManager);
    item(commands, QStringLiteral("Refresh"), PLMCommand::Refresh);
    commands->addSeparator();
    item(commands, QStringLiteral("Restart as Root (Administrator)"), PLMCommand::RestartAsRoot);

    QMenu *view = addMenu(QStringLiteral("View"));
    item(view, QStringLiteral("Full"), PLMCommand::SetListViewMode);
    item(view, QStringLiteral("Brief"), PLMCommand::SetColumnViewMode);
    item(view, QStringLiteral("Thumbs"), PLMCommand::SetIconViewMode);
    item(view, QStringLiteral("Large Icon View"), PLMCommand::SetLargeIconViewMode);
    item(view, QStringLiteral("Flatten File Hierarchy"), PLMCommand::ToggleFlattenHierarchy);
    item(view, QStringLiteral("Color Files by Type"), PLMCommand::ToggleFileTypeColors);
    view->addSeparator();
    QMenu *sort = submenu(view, QStringLiteral("Sort by"));
    item(sort, QStringLiteral("Name"), PLMCommand::SortByName);
    item(sort, QStringLiteral("Extension"), PLMCommand::SortByExtension);
    item(sort, QStringLiteral("Size"), PLMCommand::SortBySize);
    item(sort, QStringLiteral("Date Modified"), PLMCommand::SortByModified);
    item(sort, QStringLiteral("Date Created"), PLMCommand::SortByCreated);
    item(sort, QStringLiteral("Date Added"), PLMCommand::SortByAdded);
    item(sort, QStringLiteral("Date Last Opened"), PLMCommand::SortByOpened);
    item(sort, QStringLiteral("Kind"), PLMCommand::SortByKind);
    item(sort, QStringLiteral("Permissions"), PLMCommand::SortByPermissions);
    sort->addSeparator();
    item(sort, QStringLiteral("Ascending"), PLMCommand::SortAscending);
    item(sort, QStringLiteral("Descending"), PLMCommand::SortDescending);
    QMenu *group = submenu(view, QStringLiteral("Group by"));
    item(group, QStringLiteral("None"), PLMCommand::GroupNone);
    item(group, QStringLiteral("Kind"), PLMCommand::GroupByKind);
    item(group, QStringLiteral("Date Modified"), PLMCommand::GroupByModified);
    QMenu *columns = submenu(view, QStringLiteral("Columns"));
    QAction *name = columns->addAction(QStringLiteral("name"));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    item(columns, QStringLiteral("extension"), PLMCommand::ToggleExtensionColumn);
    item(columns, QStringLiteral("size"), PLMCommand::ToggleSizeColumn);
    item(columns, QStringLiteral("modified"), PLMCommand::ToggleModifiedColumn);
    item(columns, QStringLiteral("created"), PLMCommand::ToggleCreatedColumn);
    item(columns, QStringLiteral("added"), PLMCommand::ToggleAddedColumn);
    item(columns, QStringLiteral("opened"), PLMCommand::ToggleOpenedColumn);
    item(columns, QStringLiteral("permissions"), PLMCommand::TogglePermissionsColumn);
    item(columns, QStringLiteral("kind"), PLMCommand::ToggleKindColumn);
    item(columns, QStringLiteral("tags"), PLMCommand::ToggleTagsColumn);
    item(columns, QStringLiteral("full path"), PLMCommand::ToggleFullPathColumn);
    item(columns, QStringLiteral("description"), PLMCommand::ToggleDescriptionColumn);
    view->addSeparator();
    QMenu *interface = submenu(view, QStringLiteral("Interface"));
    item(interface, QStringLiteral("AI Bar"), PLMCommand::ToggleAIBar);
    item(interface, QStringLiteral("Status Bar"), PLMCommand::ToggleStatusBar);
    item(interface, QStringLiteral("Buttons Bar"), PLMCommand::ToggleButtonsBar);
    item(interface, QStringLiteral("Resource Bar"), PLMCommand::ToggleResourceBar);
    item(interface, QStringLiteral("Tabs Bar"), PLMCommand::ToggleTabsBar);
    item(interface, QStringLiteral("Breadcrumbs Bar"), PLMCommand::ToggleBreadcrumbsBar);
    item(interface, QStringLiteral("Column Headers"), PLMCommand::ToggleColumnHeaders);
    item(interface, QStringLiteral("Stats Bar"), PLMCommand::ToggleStatsBar);
    interface->addSeparator();
    item(interface, QStringLiteral("Workspace Sidebar"), PLMCommand::ToggleSidebar);
    item(interface, QStringLiteral("Preview Pane"), PLMCommand::ToggleSidePreview);
    item(interface, QStringLiteral("Collect Shelf"), PLMCommand::ToggleCollectShelf);
    QMenu *theme = submenu(view, QStringLiteral("Theme"));
    if (m_hooks.appearancePresetNames) {
        for (const QString &preset : m_hooks.appearancePresetNames()) {
            item(theme, preset, PLMCommand::SelectAppearanceTheme, preset);
        }
    }
    theme->addSeparator();
    item(theme, QStringLiteral("Previous Theme"), PLMCommand::PreviousAppearanceTheme);
    item(theme, QStringLiteral("Next Theme"), PLMCommand::NextAppearanceTheme);
    item(view, QStringLiteral("Preview Word Wrap"), PLMCommand::TogglePreviewTextWordWrap);
    QMenu *zoom = submenu(view, QStringLiteral("Preview Zoom"));
    item(zoom, QStringLiteral("Zoom In"), PLMCommand::ZoomPreviewImageIn);
    item(zoom, QStringLiteral("Zoom Out"), PLMCommand::ZoomPreviewImageOut);
    item(zoom, QStringLiteral("Zoom to Fit"), PLMCommand::ZoomPreviewImageToFit);
    zoom->addSeparator();
    item(zoom, QStringLiteral("Open Image Full Screen"), PLMCommand::OpenPreviewImageFullScreen);
    QMenu *playback = submenu(view, QStringLiteral("Preview Playback"));
    for (const PLMCommand command :
         {PLMCommand::TogglePreviewVideoPlayback, PLMCommand::StopPreviewVideo, PLMCommand::RewindPreviewVideo,
          PLMCommand::ForwardPreviewVideo, PLMCommand::TogglePreviewVideoFullScreen}) {
        item(playback, PLMCommandRegistry::title(command), command);
    }
    QMenu *workspaces = submenu(view, QStringLiteral("Workspaces"));
    item(workspaces, QStringLiteral("Save Current Workspace..."), PLMCommand::SaveWorkspace);
    item(workspaces, QStringLiteral("Show Workspaces"), PLMCommand::ShowWorkspaces);
    QMenu *styles = submenu(view, QStringLiteral("View Styles"), symbols({"rectangle.3.group", "square.grid.2x2"}));
    item(styles, QStringLiteral("Apply View Style…"), PLMCommand::ShowViewStyles);
    item(styles, QStringLiteral("Save Current View Style…"), PLMCommand::SaveCurrentViewStyle);
    view->addSeparator();
    item(view, QStringLiteral("Reset Window Position and Size"), PLMCommand::ResetWindowLayoutToDefaults);
    view->addSeparator();
    item(view, QStringLiteral("Show Hidden Files"), PLMCommand::ToggleHidden);
    item(view, QStringLiteral("Reload"), PLMCommand::Refresh);
    view->addSeparator();
    item(view, QStringLiteral("Hide Toolbar"), PLMCommand::ToggleToolbarShown);
    item(view, QStringLiteral("Enter Full Screen"), PLMCommand::ToggleFullScreen);

    QMenu *more = addMenu(QStringLiteral("More"));
    item(more, QStringLiteral("Settings"), PLMCommand::ShowSettings);

    QMenu *help = addMenu(QStringLiteral("Help"));
    m_helpMenu = help;
    item(help, QStringLiteral("✉️ Request a Feature or Report a Bug"), PLMCommand::OpenFeedbackPage)
        ->setVisible(!PLMFeedbackPageURL().isEmpty());
    help->addSeparator();
    item(help, QStringLiteral("About PelmarFileManager"), PLMCommand::ShowAbout);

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
    item(menu, QStringLiteral("Choose Template…"), PLMCommand::NewFileFromTemplate);
    bool first = true;
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInFileMenu) {
            continue;
        }
        if (std::exchange(first, false)) {
            menu->addSeparator();
        }
        item(menu, entry.name, PLMCommand::NewFileFromTemplate, entry.identifier, entry.shortcut)
            ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
    }
    menu->addSeparator();
    item(menu, QStringLiteral("Manage Templates…"), PLMCommand::ManageNewFileTemplates)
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
        item(menu, entry.name, PLMCommand::RunQuickAction, entry.identifier, entry.shortcut)
            ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
        ++added;
    }
    if (added == 0) {
        menu->addAction(QStringLiteral("No actions chosen for this menu"))->setEnabled(false);
    }
    menu->addSeparator();
    item(menu, QStringLiteral("Manage Quick Actions…"), PLMCommand::ShowQuickActions);
    m_claimedKeys = claimed;
}

QMenu *PLMMenuBar::dockMenu()
{
    auto *menu = new QMenu(QStringLiteral("Dock"));
    const std::pair<const char *, PLMCommand> items[] = {
        {"New Window", PLMCommand::NewWindow},
        {"Command Palette…", PLMCommand::ShowCommandPalette},
        {"Collect Shelf", PLMCommand::ToggleCollectShelf},
    };
    for (const auto &[title, command] : items) {
        QAction *entry = menu->addAction(PLMMenuImageForCommand(command), QString::fromUtf8(title));
        entry->setProperty(kCommandProperty, PLMCommandNumber(command));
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
