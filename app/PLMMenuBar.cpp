// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMMenuBar.h"

#include "core/PLMProductLinks.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "platform/PLMFileManagerReveal.h"
#include "ui/PLMMenuItems.h"
#include "window/commands/PLMCommandRegistry.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

constexpr const char *kCommandProperty = PLMMenuItemCommandProperty;

QStringList symbols(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names) {
        list.append(QLatin1String(name));
    }
    return list;
}

using C = PLMCommand;
// Between commands in a list: a separator.
constexpr PLMCommand kSeparator = PLMCommand::None;

} // namespace

PLMMenuBar::PLMMenuBar(Hooks hooks, QObject *parent) : QObject(parent), m_hooks(std::move(hooks))
{
    build();
    // Asked now, so that the first Files menu already knows.
    PLMFileManagerReveal::refreshAvailability();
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

QAction *PLMMenuBar::action(PLMCommand command)
{
    QAction *&entry = m_actions[command];
    if (entry == nullptr && m_hooks.windowAction) {
        entry = m_hooks.windowAction(command);
    }
    if (entry == nullptr) {
        entry = new QAction(PLMCommandRegistry::icon(command), PLMMenuTitle(PLMCommandRegistry::label(command)), this);
        entry->setProperty(kCommandProperty, PLMCommandNumber(command));
        entry->setShortcut(PLMKeySequenceForShortcutString(PLMCommandRegistry::keys(command).value(0)));
        connect(entry, &QAction::triggered, this, [this, command] { trigger(command, {}); });
    }
    return entry;
}

void PLMMenuBar::add(QMenu *menu, std::initializer_list<PLMCommand> commands)
{
    for (const PLMCommand command : commands) {
        if (command == kSeparator) {
            menu->addSeparator();
        } else {
            menu->addAction(action(command));
            m_itemCommands.append(command);
        }
    }
}

QAction *PLMMenuBar::place(QMenu *menu, PLMCommand command, const QString &title)
{
    // Another word for the command in this place: it shows the command's key
    // after a tab and runs the command's item.
    QAction *owner = action(command);
    const QString key = owner->shortcut().toString(QKeySequence::NativeText);
    QAction *entry = menu->addAction(owner->icon(), PLMMenuTitle(title) + (key.isEmpty() ? QString() : u'\t' + key));
    entry->setProperty(kCommandProperty, PLMCommandNumber(command));
    connect(entry, &QAction::triggered, owner, &QAction::trigger);
    m_itemCommands.append(command);
    return entry;
}

QAction *PLMMenuBar::valueItem(QMenu *menu, const QString &title, PLMCommand command, const QVariant &value,
                               const QString &shortcut)
{
    QAction *entry = menu->addAction(PLMMenuTitle(title));
    entry->setProperty(kCommandProperty, PLMCommandNumber(command));
    entry->setData(value);
    // Only shown: quick actions' and templates' keys are the main window's
    // own shortcuts.
    entry->setShortcut(PLMKeySequenceForShortcutString(shortcut));
    entry->setShortcutContext(Qt::WidgetShortcut);
    m_itemCommands.append(command);
    connect(entry, &QAction::triggered, this, [this, command, entry] { trigger(command, entry->data()); });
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
    if (m_showInFileManager && menu->actions().contains(m_showInFileManager)) {
        m_showInFileManager->setVisible(PLMFileManagerReveal::isAvailable());
    }
    if (!m_hooks.validator) {
        return;
    }
    const QList<QAction *> items = menu->actions();
    const bool readsTrash = std::any_of(items.begin(), items.end(), [](const QAction *item) {
        return commandOfItem(item) == PLMCommand::RestoreFromTrash;
    });
    // One snapshot of the window for the whole menu and the window's items.
    const Validator validate = m_hooks.validator(readsTrash);
    for (QAction *item : items) {
        const PLMCommand command = commandOfItem(item);
        // The window's own items took the snapshot already.
        if (command == PLMCommand::None || (m_hooks.windowAction && m_actions.value(command) == item)) {
            continue;
        }
        const PLMMenuItemValidation validation = validate(command, item->data());
        item->setEnabled(validation.enabled || PLMFocusedTextResponder(command));
        if (validation.checked) {
            item->setCheckable(true);
            item->setChecked(*validation.checked);
        }
        if (validation.title) {
            // A key this item only shows follows the title after a tab.
            const qsizetype tab = item->text().indexOf(u'\t');
            item->setText(PLMMenuTitle(*validation.title) + (tab < 0 ? QString() : item->text().mid(tab)));
        }
    }
}

void PLMMenuBar::build()
{
    QMenu *app = m_appMenu = addMenu(QStringLiteral("PelmarFileManager"));
    add(app, {C::NewWindow, C::ShowSettings, C::ResetSettingsToDefaults, kSeparator, C::Quit});

    QMenu *edit = addMenu(QStringLiteral("Edit"));
    add(edit, {C::Undo, C::Redo, kSeparator});
    place(edit, C::CutToClipboard, QStringLiteral("Cut"));
    place(edit, C::CopyToClipboard, QStringLiteral("Copy"));
    place(edit, C::PasteFromClipboard, QStringLiteral("Paste"));
    add(edit, {C::SelectAll, C::DeselectAll, kSeparator, C::TogglePaneFilter, C::ShowFind});

    QMenu *files = addMenu(QStringLiteral("Files"));
    add(files,
        {C::GetInfo, C::ShowPackageContents, C::ShowInFileManager, C::View, C::Edit, C::QuickLook,
         C::CalculateFolderSize, C::ShowFolderSync});
    add(files, {kSeparator});
    add(files, {C::NewFolder, C::NewFolderWithSelection, C::NewFile});
    m_showInFileManager = action(C::ShowInFileManager);
    m_showInFileManager->setVisible(false);
    m_templatesMenu
        = submenu(files, QStringLiteral("New from Template"), symbols({"doc.badge.gearshape", "doc.on.doc"}));
    connect(m_templatesMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_templatesMenu); });
    add(files,
        {C::ManageNewFileTemplates, C::Rename, C::BatchRename, C::ShowTextDiff, C::ShowFileHashes, C::VerifyFileByHash,
         C::SplitFileToTarget, C::JoinSplitFilesToTarget});
    add(files, {C::RestoreFromTrash, C::Delete, C::ForceDelete, kSeparator});
    add(files, {C::Copy, C::Move, C::DuplicateSelection, C::MakeSymlink, kSeparator});
    add(files, {C::CopyToClipboard, C::CutToClipboard, C::PasteFromClipboard, C::CopyPathToClipboard});
    add(submenu(files, QStringLiteral("Share to"), symbols({"square.and.arrow.up"})), {C::ShowShareSheet});
    add(files,
        {C::AddSelectionToCollectShelf, C::CopyShareLink, kSeparator, C::CompressSelection, C::ExtractSelection,
         C::ShowConvertDialog});
    add(submenu(files, QStringLiteral("Rotate"), symbols({"rotate.right", "rotate.left"})),
        {C::RotateImagesClockwise, C::RotateImagesCounterclockwise, C::RotateImages180, kSeparator,
         C::MirrorImagesHorizontally, C::MirrorImagesVertically});
    add(files, {C::ShowResizeImageDialog});

    QMenu *commands = addMenu(QStringLiteral("Commands"));
    add(commands,
        {C::GoBack, C::GoForward, C::ParentFolder, C::RootFolder, C::HomeFolder, C::ShowGoTo, C::TargetEqualsSource,
         C::SwapPanes});
    add(commands, {C::SwitchPane, kSeparator});
    add(commands,
        {C::ShowLeftResourcePopup, C::ShowRightResourcePopup, C::ShowHistory, C::ShowFavorites,
         C::OpenKeyboardContextMenu, kSeparator});
    add(commands,
        {C::DuplicateCurrentTab, C::CopyCurrentTabToOtherPane, C::TogglePinCurrentTab, C::ReopenClosedTab,
         C::SelectMostRecentlyUsedTab, C::SelectLeastRecentlyUsedTab, kSeparator});
    add(commands, {C::ShowCommandPalette, C::ShowQuickActions});
    m_quickActionsMenu = submenu(commands, QStringLiteral("Quick Actions"), symbols({"bolt.square", "bolt"}));
    connect(m_quickActionsMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_quickActionsMenu); });
    add(commands,
        {kSeparator, C::ShowConnections, C::OpenTerminal, C::FocusCommandBar, C::ShowBackgroundTaskManager, C::Refresh,
         kSeparator, C::RestartAsRoot});

    QMenu *view = addMenu(QStringLiteral("View"));
    add(view,
        {C::SetListViewMode, C::SetColumnViewMode, C::SetIconViewMode, C::SetLargeIconViewMode,
         C::ToggleFlattenHierarchy, C::ToggleFileTypeColors, kSeparator});
    QMenu *sort = submenu(view, QStringLiteral("Sort by"));
    add(sort, {C::SortByName, C::SortByExtension, C::SortBySize, C::SortByModified, C::SortByCreated});
    add(sort, {C::SortByAdded, C::SortByOpened, C::SortByKind, C::SortByPermissions, kSeparator});
    add(sort, {C::SortAscending, C::SortDescending});
    add(submenu(view, QStringLiteral("Group by")), {C::GroupNone, C::GroupByKind, C::GroupByModified});
    QMenu *columns = submenu(view, QStringLiteral("Columns"));
    QAction *name = columns->addAction(QStringLiteral("name"));
    name->setCheckable(true);
    name->setChecked(true);
    name->setEnabled(false);
    add(columns,
        {C::ToggleExtensionColumn, C::ToggleSizeColumn, C::ToggleModifiedColumn, C::ToggleCreatedColumn,
         C::ToggleAddedColumn, C::ToggleOpenedColumn, C::TogglePermissionsColumn, C::ToggleKindColumn});
    add(columns, {C::ToggleTagsColumn, C::ToggleFullPathColumn, C::ToggleDescriptionColumn});
    add(view, {kSeparator});
    QMenu *interface = submenu(view, QStringLiteral("Interface"));
    add(interface, {C::ToggleAIBar, C::ToggleStatusBar, C::ToggleButtonsBar, C::ToggleResourceBar});
    add(interface, {C::ToggleTabsBar, C::ToggleBreadcrumbsBar, C::ToggleColumnHeaders, C::ToggleStatsBar});
    add(interface, {kSeparator, C::ToggleSidebar, C::ToggleSidePreview, C::ToggleCollectShelf});
    QMenu *theme = submenu(view, QStringLiteral("Theme"));
    for (const QString &preset : m_hooks.appearancePresetNames ? m_hooks.appearancePresetNames() : QStringList()) {
        valueItem(theme, preset, C::SelectAppearanceTheme, preset);
    }
    add(theme, {kSeparator, C::PreviousAppearanceTheme, C::NextAppearanceTheme});
    add(view, {C::TogglePreviewTextWordWrap});
    add(submenu(view, QStringLiteral("Preview Zoom")),
        {C::ZoomPreviewImageIn, C::ZoomPreviewImageOut, C::ZoomPreviewImageToFit, kSeparator,
         C::OpenPreviewImageFullScreen});
    add(submenu(view, QStringLiteral("Preview Playback")),
        {C::TogglePreviewVideoPlayback, C::StopPreviewVideo, C::RewindPreviewVideo, C::ForwardPreviewVideo,
         C::TogglePreviewVideoFullScreen});
    add(submenu(view, QStringLiteral("Workspaces")), {C::SaveWorkspace, C::ShowWorkspaces});
    add(submenu(view, QStringLiteral("View Styles"), symbols({"rectangle.3.group", "square.grid.2x2"})),
        {C::ShowViewStyles, C::SaveCurrentViewStyle});
    add(view, {kSeparator, C::ResetWindowLayoutToDefaults, kSeparator, C::ToggleHidden});
    place(view, C::Refresh, QStringLiteral("Reload"));
    add(view, {kSeparator, C::ToggleToolbarShown, C::ToggleFullScreen});

    place(addMenu(QStringLiteral("More")), C::ShowSettings, QStringLiteral("Settings"));

    QMenu *help = m_helpMenu = addMenu(QStringLiteral("Help"));
    add(help, {C::OpenFeedbackPage, kSeparator, C::ShowAbout});
    action(C::OpenFeedbackPage)->setVisible(!PLMFeedbackPageURL().isEmpty());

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
    menu->clear();
    add(menu, {C::NewFileFromTemplate});
    bool first = true;
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInFileMenu) {
            continue;
        }
        if (std::exchange(first, false)) {
            menu->addSeparator();
        }
        valueItem(menu, entry.name, C::NewFileFromTemplate, entry.identifier, entry.shortcut)
            ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
    }
    menu->addSeparator();
    place(menu, C::ManageNewFileTemplates, QStringLiteral("Manage Templates…"));
}

void PLMMenuBar::rebuildQuickActionsMenu()
{
    QMenu *menu = m_quickActionsMenu;
    menu->clear();
    int added = 0;
    for (const PLMQuickAction &entry : PLMQuickActionStore::sharedStore().actions()) {
        if (entry.showsInCommandsMenu) {
            valueItem(menu, entry.name, C::RunQuickAction, entry.identifier, entry.shortcut)
                ->setIcon(PLMMenuImageWithSymbols({entry.symbolName}));
            ++added;
        }
    }
    if (added == 0) {
        menu->addAction(QStringLiteral("No actions chosen for this menu"))->setEnabled(false);
    }
    add(menu, {kSeparator, C::ShowQuickActions});
}

QMenu *PLMMenuBar::dockMenu()
{
    // The caller owns this menu: items of its own, made like the menu bar's.
    auto *menu = new QMenu(QStringLiteral("Dock"));
    for (const PLMCommand command : {C::NewWindow, C::ShowCommandPalette, C::ToggleCollectShelf}) {
        QAction *entry = menu->addAction(PLMCommandRegistry::icon(command), PLMCommandRegistry::label(command));
        entry->setProperty(kCommandProperty, PLMCommandNumber(command));
        connect(entry, &QAction::triggered, this, [this, command] { trigger(command, {}); });
    }
    return menu;
}

QAction *PLMMenuBar::actionForCommand(PLMCommand command) const
{
    const auto found = m_actions.constFind(command);
    return found == m_actions.constEnd() ? nullptr : *found;
}

QList<PLMCommand> PLMMenuBar::itemCommands() const
{
    return m_itemCommands;
}
