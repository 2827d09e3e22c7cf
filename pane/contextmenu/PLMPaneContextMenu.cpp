// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/contextmenu/PLMPaneContextMenu.h"

#include "core/PLMCommandLabels.h"
#include "core/PLMKeymap.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "providers/PLMProvider.h"
#include "providers/PLMTrashProvider.h"
#include "ui/PLMMenuItems.h"

#include <QFileInfo>
#include <QMenu>

using Action = PLMCommand;
using Entry = PLMContextMenuEntry;

// Turns a description of the selection and its location into a tree of plain menu entries, and
// such a tree into a QMenu. PLMBuildSelectionContextMenu() does the first half: buildMenu()
// chooses the groups that fit the location, then showKeys() writes the shortcuts into the finished
// tree. PLMMakeContextMenu() does the second: it walks the entries, reuses the window's own action
// where an entry matches it, and otherwise creates an action that reports to the perform callback.
// The append functions add entries in display order, and the last of them looks at what is already
// there to place its separators, so the order of the calls matters.
QString PLMContextMenuEntry::shortcutText() const
{
    return shortcut.isEmpty() ? QString() : PLMKeyText(shortcut);
}

// One folder or parent row makes the whole selection fail, as does a URL that is neither local, in
// an archive nor on a connection. An empty selection gives true, so a caller that needs files must
// check for that itself.
bool PLMContextSelectionIsRegularFiles(const QList<PLMContextMenuItem> &selection)
{
    return std::all_of(selection.cbegin(), selection.cend(), [](const PLMContextMenuItem &item) {
        const QString scheme = item.url.scheme();
        return !item.isDirectory && !item.isParent
            && (item.url.isLocalFile() || scheme == QLatin1String(PLMArchiveURLScheme)
                || scheme == QLatin1String(PLMConnectionURLScheme));
    });
}

namespace {
// Builds the entry list; the keys come afterwards (showKeys()).
class MenuBuilder
{
public:
    // Keeps a reference, so the input must outlive the builder. buildMenu() creates the builder on
    // its stack and drops it when the list is done.
    explicit MenuBuilder(const PLMContextMenuInput &input) : m_input(input) { }

    // The command's entry under its label (PLMCommandLabel).
    static Entry item(Action action, const QStringList &symbols = {}, const QString &accessibleText = {})
    {
        // Using the command's own label is what later lets sharedItem() match the entry to the
        // window's action; a different title rules that out.
        return item(PLMCommandLabel(action), action, symbols, accessibleText);
    }
    // Under a word of this place ("Launch" in the Applications folder).
    static Entry item(const QString &title, Action action, const QStringList &symbols = {},
                      const QString &accessibleText = {})
    {
        Entry entry;
        entry.title = title;
        entry.command = action;
        entry.symbols = symbols;
        entry.accessibleText = accessibleText;
        return entry;
    }
    static Entry separator()
    {
        Entry entry;
        entry.kind = Entry::Kind::Separator;
        return entry;
    }
    // A role marks a submenu whose content is supplied by the fillSubmenu callback when the QMenu
    // is made; until then its children may stay empty.
    static Entry submenu(const QString &title, const QStringList &symbols = {},
                         PLMContextSubmenuRole role = PLMContextSubmenuRole::None)
    {
        Entry entry;
        entry.kind = Entry::Kind::Submenu;
        entry.title = title;
        entry.symbols = symbols;
        entry.role = role;
        return entry;
    }

    const PLMContextMenuInput &m_input;
};

// Judges by the name alone, without opening the file. `image` is written only once the first check
// has passed, so callers set it to false beforehand.
bool isImageOrMovieFile(const PLMContextMenuItem &item, bool *image)
{
    // With a trailing slash, fileName() would return an empty string.
    const QString name = item.url.adjusted(QUrl::StripTrailingSlash).fileName();
    if (item.isDirectory || item.isParent || QFileInfo(name).suffix().isEmpty()) {
        return false;
    }
    *image = PLMFileNameIsImage(name);
    return *image || PLMFileNameIsMovie(name);
}

// True when the selection is all images or all movies. A single item of another type ends the loop
// at once.
bool selectionCanConvert(const PLMContextMenuInput &input)
{
    if (input.location == PLMContextMenuInput::Location::Applications || input.selection.isEmpty()) {
        return false;
    }
    int images = 0;
    for (const PLMContextMenuItem &item : input.selection) {
        bool image = false;
        if (!isImageOrMovieFile(item, &image)) {
            return false;
        }
        images += image ? 1 : 0;
    }
    // Of three files, three images or none (all movies) pass; two images and one movie do not.
    return images == 0 || images == input.selection.size();
}

// Stricter than selectionCanConvert(): a movie is refused too, and so is the process viewer. The
// check for an empty selection is needed because all_of is true for an empty range.
bool selectionCanEditImages(const PLMContextMenuInput &input)
{
    if (input.location == PLMContextMenuInput::Location::Applications || input.selection.isEmpty()
        || input.processViewer) {
        return false;
    }
    return std::all_of(input.selection.cbegin(), input.selection.cend(), [](const PLMContextMenuItem &item) {
        bool image = false;
        return isImageOrMovieFile(item, &image) && image;
    });
}

// Every item must be a local file that the caller has flagged as a supported archive; one that is
// not takes Extract away from the whole selection. An archive inside another archive is not a
// local file and so does not count.
bool selectionCanExtract(const PLMContextMenuInput &input)
{
    if (input.location == PLMContextMenuInput::Location::Applications || input.selection.isEmpty()
        || input.processViewer) {
        return false;
    }
    return std::all_of(input.selection.cbegin(), input.selection.cend(), [](const PLMContextMenuItem &item) {
        return !item.isDirectory && item.url.isLocalFile() && item.isSupportedArchive;
    });
}

void appendShowInFileManager(QList<Entry> &menu, const PLMContextMenuInput &input)
{
    if (input.fileManagerAvailable) {
        menu.append(MenuBuilder::item(PLMCommand::ShowInFileManager));
    }
}

// Entries the user's store hides from context menus are skipped, so the result can be empty even
// when the store is not. Callers decide whether an empty submenu is shown.
QList<Entry> storeEntries(const QList<PLMContextMenuStoreEntry> &store, Action action)
{
    QList<Entry> entries;
    for (const PLMContextMenuStoreEntry &stored : store) {
        if (!stored.showsInContextMenu) {
            continue;
        }
        Entry entry = MenuBuilder::item(stored.name, action, {stored.symbolName}, stored.name);
        // The identifier tells perform which stored item was picked, since all entries of one
        // store share a command. When set, it also stops showKeys() from repeating the command's
        // key on each of them and sharedItem() from replacing them with the window's action.
        entry.representedObject = stored.identifier;
        entries.append(entry);
    }
    return entries;
}

// Builds the complete menu for the Trash. Without a selection only the two selection commands at
// the end remain.
void appendTrashMenu(QList<Entry> &menu, const MenuBuilder &b)
{
    const PLMContextMenuInput &input = b.m_input;
    if (!input.selection.isEmpty()) {
        Entry restore = b.item(QStringLiteral("Restore"), PLMCommand::RestoreFromTrash,
                               {QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrowshape.turn.up.backward")});
        // A check supplied with the input takes the place of the Trash provider's.
        const auto canRestore = input.canRestoreURL ? input.canRestoreURL : &PLMTrashProvider::canRestoreURL;
        // One item that cannot be restored disables the entry for the whole selection. The entry
        // stays in the menu and gets a tooltip that says why.
        restore.enabled = std::all_of(input.selection.cbegin(), input.selection.cend(),
                                      [&canRestore](const PLMContextMenuItem &item) { return canRestore(item.url); });
        if (!restore.enabled) {
            restore.toolTip = QStringLiteral("Restore is available for items moved to Trash by Pelmar. You can still "
                                             "drag this item to a folder.");
        }
        menu.append(restore);
        menu.append(b.item(QStringLiteral("Delete Forever…"), PLMCommand::ForceDelete,
                           {QStringLiteral("trash.slash"), QStringLiteral("trash")}, QStringLiteral("Delete Forever")));
        menu.append(b.separator());
        // Open is offered for exactly one item, Quick Look for any number.
        if (input.selection.size() == 1) {
            menu.append(b.item(PLMCommand::Open));
        }
        menu.append(b.item(PLMCommand::QuickLook));
        appendShowInFileManager(menu, input);
        menu.append(b.item(PLMCommand::CopyPathToClipboard));
        menu.append(b.item(PLMCommand::GetInfo));
        menu.append(b.separator());
    }
    menu.append(b.item(PLMCommand::SelectAll));
    menu.append(b.item(QStringLiteral("Deselect"), PLMCommand::DeselectAll));
}

// Builds the complete menu for the Applications location. Here ordinary commands appear under
// other words: "Uninstall" runs Delete and "Launch" runs Open, so whoever performs the command
// must take the location into account.
void appendApplicationsMenu(QList<Entry> &menu, const MenuBuilder &b)
{
    const PLMContextMenuInput &input = b.m_input;
    if (!input.selection.isEmpty()) {
        menu.append(b.item(QStringLiteral("Uninstall"), PLMCommand::Delete, {QStringLiteral("trash")}));
        Entry folder
            = b.item(QStringLiteral("Go to app folder"), PLMCommand::GoToApplicationFolder, {QStringLiteral("folder")});
        // Edit goes to the app folder here, View launches: their keys.
        folder.keyCommand = PLMCommand::Edit;
        menu.append(folder);
        menu.append(b.separator());
        Entry launch = b.item(QStringLiteral("Launch"), PLMCommand::Open,
                              {QStringLiteral("play.fill"), QStringLiteral("arrow.up.right.square")});
        launch.keyCommand = PLMCommand::View;
        menu.append(launch);
        appendShowInFileManager(menu, input);
        menu.append(b.separator());
    }
    menu.append(b.item(PLMCommand::SelectAll));
    menu.append(b.item(QStringLiteral("Deselect"), PLMCommand::DeselectAll));
    if (!input.selection.isEmpty()) {
        menu.append(b.separator());
        menu.append(b.item(PLMCommand::GetInfo));
    }
}

void appendNewGroup(QList<Entry> &menu, const MenuBuilder &b)
{
    const PLMContextMenuInput &input = b.m_input;
    menu.append(b.item(PLMCommand::NewFolder, {QStringLiteral("folder.badge.plus")}));
    // Needs a selection, a local current folder and a list that is not flattened; failing any of
    // these, only the plain New Folder is offered.
    if (!input.selection.isEmpty() && input.currentURL.isLocalFile() && !input.flattened) {
        menu.append(b.item(PLMCommand::NewFolderWithSelection,
                           {QStringLiteral("folder.badge.plus"), QStringLiteral("folder.fill.badge.plus")},
                           QStringLiteral("New Folder with Selection")));
    }
    menu.append(b.item(PLMCommand::NewFile, {QStringLiteral("doc.badge.plus"), QStringLiteral("doc")}));
    // Shown even while the store is empty, so the place is known.
    Entry templates = b.submenu(QStringLiteral("New from Template"),
                                {QStringLiteral("doc.badge.gearshape"), QStringLiteral("doc.on.doc")});
    templates.children = storeEntries(input.templates, PLMCommand::NewFileFromTemplate);
    menu.append(templates);
    // Left out while the pane shows the inside of an archive.
    if (input.currentURL.scheme() != QLatin1String(PLMArchiveURLScheme)) {
        menu.append(b.item(PLMCommand::OpenTerminal));
    }
}

// `regularFiles` is the caller's result for the same selection, passed in so that both menu levels
// agree on it. Batch Rename, File Hashes and the symlink entry do not depend on it.
Entry miscSubmenu(const MenuBuilder &b, bool regularFiles)
{
    const PLMContextMenuInput &input = b.m_input;
    Entry misc = b.submenu(QStringLiteral("Misc"), {QStringLiteral("ellipsis.circle"), QStringLiteral("gearshape")});
    misc.accessibleText = QStringLiteral("Miscellaneous file actions");
    QList<Entry> &children = misc.children;
    // Checked here as well as in appendShowInFileManager(), because the separator must go with the
    // entry; otherwise the submenu would begin with a separator.
    if (input.fileManagerAvailable) {
        appendShowInFileManager(children, input);
        children.append(b.separator());
    }
    children.append(b.item(PLMCommand::BatchRename,
                           {QStringLiteral("character.cursor.ibeam"), QStringLiteral("pencil.and.list.clipboard")},
                           QStringLiteral("Batch Rename")));
    children.append(b.item(PLMCommand::ShowFileHashes, {QStringLiteral("number"), QStringLiteral("checkmark.seal")},
                           QStringLiteral("File Hashes")));
    const bool single = input.selection.size() == 1;
    // Verifying and splitting work on exactly one regular file; two files, or one folder, get
    // neither.
    if (single && regularFiles) {
        children.append(b.item(PLMCommand::VerifyFileByHash,
                               {QStringLiteral("checkmark.shield"), QStringLiteral("checkmark.seal")},
                               QStringLiteral("Verify by Hash")));
        children.append(b.item(PLMCommand::SplitFileToTarget,
                               {QStringLiteral("rectangle.split.3x1"), QStringLiteral("square.stack.3d.down.right")},
                               QStringLiteral("Split File")));
    }
    // One local file with a recognized part name is enough, so a selection of a part and some
    // other file still offers the join. The selection as a whole must consist of regular files.
    const bool hasPart = std::any_of(input.selection.cbegin(), input.selection.cend(), [](const auto &item) {
        return item.url.isLocalFile() && PLMFileJoinEngine::isRecognizedPartFilename(item.url.fileName());
    });
    if (regularFiles && hasPart) {
        children.append(b.item(PLMCommand::JoinSplitFilesToTarget,
                               {QStringLiteral("arrow.triangle.merge"), QStringLiteral("square.stack.3d.up")},
                               QStringLiteral("Join Split Files")));
    }
    children.append(b.separator());
    children.append(b.item(PLMCommand::MakeSymlink, {QStringLiteral("link")}));
    return misc;
}

// Needs a non-empty selection, because the share link check below reads its first item;
// buildMenu() makes sure of that. Folders lose Open, Open With, View and Edit, but keep the
// remaining groups.
void appendSelectionGroup(QList<Entry> &menu, const MenuBuilder &b)
{
    const PLMContextMenuInput &input = b.m_input;
    const bool regularFiles = PLMContextSelectionIsRegularFiles(input.selection);
    if (regularFiles) {
        menu.append(b.item(PLMCommand::Open));
        // Added without children; the callback for its role fills it when the QMenu is made.
        menu.append(b.submenu(QStringLiteral("Open With"), {}, PLMContextSubmenuRole::OpenWith));
    }
    menu.append(b.separator());
    if (regularFiles) {
        menu.append(b.item(PLMCommand::View));
        menu.append(b.item(PLMCommand::Edit));
    }
    menu.append(b.item(PLMCommand::QuickLook));
    menu.append(b.item(PLMCommand::AddSelectionToCollectShelf,
                       {QStringLiteral("tray.and.arrow.down"), QStringLiteral("tray.full")}));
    // Unlike the templates submenu, this one is left out when no action is shown.
    if (QList<Entry> actions = storeEntries(input.quickActions, PLMCommand::RunQuickAction); !actions.isEmpty()) {
        Entry quick
            = b.submenu(QStringLiteral("Quick Actions"), {QStringLiteral("bolt.square"), QStringLiteral("bolt")});
        quick.children = std::move(actions);
        menu.append(quick);
    }
    menu.append(b.item(PLMCommand::Rename, {QStringLiteral("pencil")}));
    // A comparison needs exactly two files, so one or three selected files do not offer it.
    if (input.selection.size() == 2 && regularFiles) {
        menu.append(b.item(PLMCommand::ShowTextDiff,
                           {QStringLiteral("rectangle.split.2x1"), QStringLiteral("arrow.left.arrow.right")},
                           QStringLiteral("Compare Text Files")));
    }
    menu.append(miscSubmenu(b, regularFiles));
    menu.append(b.separator());
    menu.append(b.item(PLMCommand::SelectAll));
    menu.append(b.item(QStringLiteral("Deselect"), PLMCommand::DeselectAll));
    menu.append(b.separator());
    menu.append(b.item(PLMCommand::Copy, {QStringLiteral("doc.on.clipboard"), QStringLiteral("doc.on.doc")}));
    menu.append(
        b.item(PLMCommand::Move, {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("arrow.right")}));
    menu.append(b.item(PLMCommand::DuplicateSelection,
                       {QStringLiteral("doc.on.doc"), QStringLiteral("plus.square.on.square")}));
    menu.append(b.separator());
    menu.append(b.item(PLMCommand::CopyToClipboard));
    menu.append(b.item(PLMCommand::CutToClipboard));
    menu.append(b.item(PLMCommand::PasteFromClipboard));
    menu.append(b.item(PLMCommand::CopyPathToClipboard));
    // The first item's scheme decides for the whole selection.
    if (input.selection.first().url.scheme() == QLatin1String(PLMConnectionURLScheme)) {
        menu.append(b.item(PLMCommand::CopyShareLink, {QStringLiteral("link")}));
    }
    menu.append(b.separator());
    menu.append(b.submenu(QStringLiteral("Tags"), {}, PLMContextSubmenuRole::Tags));
    menu.append(b.separator());
    menu.append(b.item(PLMCommand::Delete, {QStringLiteral("trash")}));
}

// Adds the file tool entries and Get Info. It has to run last, since it looks at the entries
// already in the list to decide on separators.
void appendTail(QList<Entry> &menu, const MenuBuilder &b)
{
    const PLMContextMenuInput &input = b.m_input;
    if (!menu.isEmpty()) {
        menu.append(b.separator());
    }
    if (selectionCanConvert(input)) {
        menu.append(b.item(PLMCommand::ShowConvertDialog,
                           {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("wand.and.stars")},
                           QStringLiteral("Convert")));
    }
    // One movie among the images removes Rotate and Resize, while a selection of movies alone
    // still has Convert from the check above.
    if (selectionCanEditImages(input)) {
        Entry rotate
            = b.submenu(QStringLiteral("Rotate"), {QStringLiteral("rotate.right"), QStringLiteral("rotate.left")});
        rotate.children = {
            b.item(PLMCommand::RotateImagesClockwise, {QStringLiteral("rotate.right")},
                   QStringLiteral("Rotate Clockwise")),
            b.item(PLMCommand::RotateImagesCounterclockwise, {QStringLiteral("rotate.left")},
                   QStringLiteral("Rotate Counterclockwise")),
            b.item(PLMCommand::RotateImages180, {QStringLiteral("rotate.right")}, QStringLiteral("Rotate 180")),
            b.separator(),
            b.item(PLMCommand::MirrorImagesHorizontally, {QStringLiteral("arrow.left.and.right")}),
            b.item(PLMCommand::MirrorImagesVertically, {QStringLiteral("arrow.up.and.down")}),
        };
        menu.append(rotate);
        menu.append(b.item(PLMCommand::ShowResizeImageDialog,
                           {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("crop")},
                           QStringLiteral("Resize Images")));
    }
    // Takes any selection, folders included, except in the process viewer.
    if (!input.selection.isEmpty() && !input.processViewer) {
        menu.append(b.item(PLMCommand::CompressSelection,
                           {QStringLiteral("archivebox"), QStringLiteral("tray.and.arrow.down")},
                           QStringLiteral("Compress")));
    }
    if (selectionCanExtract(input)) {
        menu.append(b.item(PLMCommand::ExtractSelection,
                           {QStringLiteral("tray.and.arrow.up"), QStringLiteral("archivebox")},
                           QStringLiteral("Extract")));
    }
    if (!input.selection.isEmpty()) {
        // The Services submenu stood between two separators; without it one
        // separator is enough.
        if (!menu.isEmpty() && menu.last().kind != Entry::Kind::Separator) {
            // Reached when one of the tool entries was added above. When none was, the separator
            // from the top of this function is still the last entry and a second one would double
            // it.
            menu.append(b.separator());
        }
        menu.append(b.item(PLMCommand::GetInfo));
    }
}
} // namespace

namespace {
// Every command entry shows its command's first key (a store entry none):
// keys are written once, in the key map and its fixed keys.
void showKeys(QList<Entry> &entries, const PLMContextMenuInput &input)
{
    for (Entry &entry : entries) {
        // Descends before the kind is checked: a submenu gets no key itself, but the items inside
        // it do.
        showKeys(entry.children, input);
        // An entry can run one command and show another's key: "Launch" runs Open and shows the
        // key of View.
        const PLMCommand command = entry.keyCommand != PLMCommand::None ? entry.keyCommand : entry.command;
        if (entry.kind != Entry::Kind::Item || command == PLMCommand::None || !entry.representedObject.isEmpty()) {
            continue;
        }
        // A lookup supplied with the input takes the place of the key map.
        const QStringList keys
            = input.hotkeysForCommand ? input.hotkeysForCommand(command) : PLMKeymap::keysForCommand(command);
        // value(0) gives an empty string for an empty list, so a command without a key shows none.
        entry.shortcut = keys.value(0);
    }
}

// Declared ahead because the public function below calls it. The definition follows in a later
// unnamed namespace block, which is the same namespace within this source file.
QList<Entry> buildMenu(const PLMContextMenuInput &input);
} // namespace

QList<PLMContextMenuEntry> PLMBuildSelectionContextMenu(const PLMContextMenuInput &input)
{
    QList<Entry> menu = buildMenu(input);
    // Runs on the finished list, because keyCommand is set on some entries only after they are
    // made.
    showKeys(menu, input);
    return menu;
}

namespace {
// Trash and Applications return a complete menu of their own; only an ordinary location goes on to
// the creation, selection and tail groups.
QList<Entry> buildMenu(const PLMContextMenuInput &input)
{
    const MenuBuilder b(input);
    QList<Entry> menu;
    // Comes before the switch, so the way out of the flattened view heads the menu in every
    // location.
    if (input.flattened) {
        menu.append(b.item(PLMCommand::ExitFlattenedView,
                           {QStringLiteral("arrow.up.left.and.down.right.and.arrow.up.right.and.down.left"),
                            QStringLiteral("rectangle.compress.vertical")}));
        menu.append(b.separator());
    }
    switch (input.location) {
    case PLMContextMenuInput::Location::Trash:
        appendTrashMenu(menu, b);
        return menu;
    case PLMContextMenuInput::Location::Applications:
        appendApplicationsMenu(menu, b);
        return menu;
    case PLMContextMenuInput::Location::Ordinary:
        break;
    }
    if (!input.processViewer) {
        appendNewGroup(menu, b);
    }
    // The selection group already contains Paste, so it is added separately only when nothing is
    // selected. In the process viewer without a selection neither branch applies, and the tail
    // adds nothing either: unless the list is flattened, the menu is empty.
    if (!input.selection.isEmpty()) {
        appendSelectionGroup(menu, b);
    } else if (!input.processViewer) {
        menu.append(b.item(PLMCommand::PasteFromClipboard));
    }
    appendTail(menu, b);
    return menu;
}
} // namespace

namespace {
using CommandAction = std::function<QAction *(PLMCommand)>;

// The window's item for an entry that is its command as every menu shows it.
QAction *sharedItem(const Entry &entry, const CommandAction &commandAction)
{
    // Each condition is something the window's action could not show or pass on: a disabled state,
    // a stored identifier, a tooltip, another command's key or a different title. "Go to app
    // folder", for example, carries the key of Edit and therefore gets an action of its own.
    if (!commandAction || !entry.enabled || !entry.representedObject.isEmpty() || !entry.toolTip.isEmpty()
        || entry.keyCommand != PLMCommand::None || entry.title != PLMCommandLabel(entry.command)) {
        return nullptr;
    }
    QAction *action = commandAction(entry.command);
    // Visibility belongs to the action, so one hidden in the window would be missing here too.
    // Null makes fillMenu() create a separate action instead.
    return action && action->isVisible() ? action : nullptr;
}

// Calls itself for submenus and hands the same callbacks down, so an item behaves alike at every
// depth. Any of the callbacks may be empty: items then do nothing, role submenus keep only their
// own children, and no action is shared.
void fillMenu(QMenu *menu, const QList<Entry> &entries, const std::function<void(PLMCommand, const QString &)> &perform,
              const std::function<void(PLMContextSubmenuRole, QMenu *)> &fillSubmenu,
              const CommandAction &commandAction)
{
    for (const Entry &entry : entries) {
        switch (entry.kind) {
        case Entry::Kind::Separator:
            menu->addSeparator();
            break;
        case Entry::Kind::Submenu: {
            QMenu *submenu = menu->addMenu(PLMMenuImageWithSymbols(entry.symbols), PLMMenuTitle(entry.title));
            submenu->setTitle(PLMMenuTitle(entry.title));
            if (!entry.accessibleText.isEmpty()) {
                submenu->menuAction()->setToolTip(entry.accessibleText);
            }
            // The entry's own children go in first, so whatever the callback adds for the role
            // comes after them.
            fillMenu(submenu, entry.children, perform, fillSubmenu, commandAction);
            if (entry.role != PLMContextSubmenuRole::None && fillSubmenu) {
                fillSubmenu(entry.role, submenu);
            }
            break;
        }
        case Entry::Kind::Item: {
            // A shared action keeps its own connections and is not tied to perform, so choosing it
            // runs what the window set up. Adding it to the menu does not transfer ownership, and
            // it outlives the menu.
            if (QAction *shared = sharedItem(entry, commandAction)) {
                menu->addAction(shared);
                break;
            }
            QAction *action = menu->addAction(PLMMenuImageWithSymbols(entry.symbols), PLMMenuTitle(entry.title));
            // Only shown: the window's key routing runs the commands.
            action->setShortcut(PLMKeySequenceForShortcutString(entry.shortcut));
            // With the default window context, Qt could find the same key on this action and on
            // one of the window's, treat it as ambiguous and trigger neither.
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setEnabled(entry.enabled);
            if (!entry.toolTip.isEmpty()) {
                action->setToolTip(entry.toolTip);
            }
            // Copied because `entry` refers into the caller's list, which may be gone by the time
            // the user picks the item.
            const PLMCommand what = entry.command;
            const QString represented = entry.representedObject;
            // The menu is the context object, so the connection ends with it. The lambda holds its
            // own copy of perform.
            QObject::connect(action, &QAction::triggered, menu, [perform, what, represented] {
                if (perform) {
                    perform(what, represented);
                }
            });
            break;
        }
        }
    }
}
} // namespace

// Finds the window's action whose command property carries the number of this command; the first
// match wins. A null window gives an empty list and so a null result, as does a command that has
// no action there.
QAction *PLMWindowItemForCommand(const QWidget *window, PLMCommand command)
{
    const QList<QAction *> items = window ? window->actions() : QList<QAction *>();
    const auto found = std::find_if(items.begin(), items.end(), [command](const QAction *item) {
        return item->property(PLMMenuItemCommandProperty).toInt() == PLMCommandNumber(command);
    });
    return found == items.end() ? nullptr : *found;
}

// The menu belongs to `parent`; with a null parent the caller has to delete it. The entries are
// read only during this call and need not be kept afterwards.
QMenu *PLMMakeContextMenu(const QString &title, const QList<PLMContextMenuEntry> &entries,
                          const std::function<void(PLMCommand, const QString &)> &perform,
                          const std::function<void(PLMContextSubmenuRole, QMenu *)> &fillSubmenu, QWidget *parent,
                          const CommandAction &commandAction)
{
    auto *menu = new QMenu(title, parent);
    // QMenu shows no tooltips by default, and without this the reason for a disabled Restore would
    // stay hidden.
    menu->setToolTipsVisible(true);
    fillMenu(menu, entries, perform, fillSubmenu, commandAction);
    return menu;
}
