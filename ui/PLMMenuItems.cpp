// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMMenuItems.h"

#include <QHash>

namespace {

// The one table from symbol names to freedesktop icon names.
const QHash<QString, QString> &symbolIcons()
{
    // Built on the first call and shared by reference afterwards. Several symbols may map to one
    // icon, but each symbol gives just one icon name; when a symbol is listed twice, the later
    // entry wins. An entry does not promise that the theme in use has the icon:
    // PLMMenuImageWithSymbols checks that when it picks one.
    static const QHash<QString, QString> table = {
        {QStringLiteral("arrow.right.doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next")},
        {QStringLiteral("arrow.left"), QStringLiteral("go-previous")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("chevron.up"), QStringLiteral("go-up")},
        {QStringLiteral("chevron.down"), QStringLiteral("go-down")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy")},
        {QStringLiteral("plus.square.on.square"), QStringLiteral("edit-copy")},
        {QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("folder.fill.badge.plus"), QStringLiteral("folder-new")},
        {QStringLiteral("trash"), QStringLiteral("edit-delete")},
        {QStringLiteral("pencil"), QStringLiteral("edit-rename")},
        {QStringLiteral("archivebox"), QStringLiteral("archive-insert")},
        {QStringLiteral("tray.and.arrow.down"), QStringLiteral("archive-insert")},
        {QStringLiteral("tray.and.arrow.up"), QStringLiteral("archive-extract")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("tools-wizard")},
        {QStringLiteral("rotate.right"), QStringLiteral("object-rotate-right")},
        {QStringLiteral("rotate.left"), QStringLiteral("object-rotate-left")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("transform-scale")},
        {QStringLiteral("crop"), QStringLiteral("transform-crop")},
        {QStringLiteral("arrow.turn.down.right"), QStringLiteral("go-jump")},
        {QStringLiteral("location"), QStringLiteral("go-jump")},
        {QStringLiteral("doc.badge.plus"), QStringLiteral("document-new")},
        {QStringLiteral("doc"), QStringLiteral("text-x-generic")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("arrow.left.arrow.right.square"), QStringLiteral("folder-sync")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        {QStringLiteral("macwindow.badge.plus"), QStringLiteral("window-new")},
        {QStringLiteral("plus.rectangle.on.rectangle"), QStringLiteral("window-new")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high")},
        {QStringLiteral("lock"), QStringLiteral("object-locked")},
        {QStringLiteral("arrow.left.and.right"), QStringLiteral("object-flip-horizontal")},
        {QStringLiteral("arrow.up.and.down"), QStringLiteral("object-flip-vertical")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("edit-rename")},
        {QStringLiteral("number"), QStringLiteral("document-encrypted")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("checkmark")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("security-high")},
        {QStringLiteral("rectangle.split.2x1"), QStringLiteral("view-split-left-right")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("view-list-details")},
        {QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("merge")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("split")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-share")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("view-filter")},
        {QStringLiteral("tray.full"), QStringLiteral("mail-folder-inbox")},
        {QStringLiteral("command.square"), QStringLiteral("system-run")},
        {QStringLiteral("command"), QStringLiteral("system-run")},
        {QStringLiteral("bolt.square"), QStringLiteral("run-build")},
        {QStringLiteral("bolt"), QStringLiteral("run-build")},
        {QStringLiteral("doc.badge.gearshape"), QStringLiteral("document-new-from-template")},
        {QStringLiteral("pin.fill"), QStringLiteral("window-pin")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent")},
        {QStringLiteral("rectangle.3.group"), QStringLiteral("view-list-icons")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("view-grid")},
        {QStringLiteral("paintpalette"), QStringLiteral("color-management")},
        {QStringLiteral("textformat"), QStringLiteral("format-text-bold")},
        {QStringLiteral("arrow.left.arrow.right"), QStringLiteral("kompare")},
        {QStringLiteral("text.word.spacing"), QStringLiteral("format-text-wrap")},
        {QStringLiteral("list.bullet"), QStringLiteral("view-history")},
        {QStringLiteral("star.fill"), QStringLiteral("bookmarks")},
        {QStringLiteral("arrowshape.turn.up.backward"), QStringLiteral("edit-undo")},
        {QStringLiteral("chevron.left"), QStringLiteral("go-previous")},
        {QStringLiteral("chevron.right"), QStringLiteral("go-next")},
        {QStringLiteral("sidebar.right"), QStringLiteral("sidebar-expand-right")},
        {QStringLiteral("list.bullet.below.rectangle"), QStringLiteral("view-list-tree")},
        {QStringLiteral("square.grid.2x2.fill"), QStringLiteral("view-list-icons")},
        {QStringLiteral("eye"), QStringLiteral("view-visible")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-task")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh")},
        {QStringLiteral("network"), QStringLiteral("network-workgroup")},
        {QStringLiteral("gearshape"), QStringLiteral("configure")},
        {QStringLiteral("gearshape.2"), QStringLiteral("preferences-other")},
        {QStringLiteral("hand.raised"), QStringLiteral("security-high")},
        // Quick actions: the kinds' symbols and the default one.
        {QStringLiteral("app"), QStringLiteral("application-x-executable")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("media-playlist-shuffle")},
        {QStringLiteral("terminal"), QStringLiteral("utilities-terminal")},
        {QStringLiteral("bolt.fill"), QStringLiteral("run-build")},
        {QStringLiteral("plus"), QStringLiteral("list-add")},
        {QStringLiteral("minus"), QStringLiteral("list-remove")},
        // The side preview's controls.
        {QStringLiteral("xmark"), QStringLiteral("window-close")},
        {QStringLiteral("network.slash"), QStringLiteral("network-offline")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("gobackward.10"), QStringLiteral("media-seek-backward")},
        {QStringLiteral("goforward.10"), QStringLiteral("media-seek-forward")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop")},
    };
    return table;
}

// Key names longer than one character, matched with their exact case. "Delete" means the key that
// deletes backwards, so it gives Key_Backspace just as "Backspace" does, while "ForwardDelete"
// gives Key_Delete; swapping them would turn every such binding round. F11, F12, Escape, Insert,
// Menu and Help are left out here and are known only to PLMKeyCombinationForShortcutString.
const QHash<QString, int> &namedKeys()
{
    static const QHash<QString, int> keys = {
        {QStringLiteral("Return"), Qt::Key_Return},
        {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Space"), Qt::Key_Space},
        {QStringLiteral("Delete"), Qt::Key_Backspace},
        {QStringLiteral("ForwardDelete"), Qt::Key_Delete},
        {QStringLiteral("Backspace"), Qt::Key_Backspace},
        {QStringLiteral("F1"), Qt::Key_F1},
        {QStringLiteral("F2"), Qt::Key_F2},
        {QStringLiteral("F3"), Qt::Key_F3},
        {QStringLiteral("F4"), Qt::Key_F4},
        {QStringLiteral("F5"), Qt::Key_F5},
        {QStringLiteral("F6"), Qt::Key_F6},
        {QStringLiteral("F7"), Qt::Key_F7},
        {QStringLiteral("F8"), Qt::Key_F8},
        {QStringLiteral("F9"), Qt::Key_F9},
        {QStringLiteral("F10"), Qt::Key_F10},
        {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Left"), Qt::Key_Left},
        {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("Home"), Qt::Key_Home},
        {QStringLiteral("End"), Qt::Key_End},
        {QStringLiteral("PageUp"), Qt::Key_PageUp},
        {QStringLiteral("PageDown"), Qt::Key_PageDown},
    };
    return keys;
}

} // namespace

// Tries the name table first and then takes a single character as its own key. A name that is
// neither, such as "F11" or an empty text, gives Key_unknown.
int PLMKeyEquivalentForKey(const QString &keyName)
{
    QString name = keyName;
    // The keypad prefix is dropped and not reported, so "Num5" and "5" both give Key_5. A bare
    // "Num" becomes empty and ends as Key_unknown. Callers that must tell the keypad apart have to
    // look at the prefix before they call.
    if (name.startsWith(QLatin1String("Num"))) {
        name = name.mid(3);
    }
    if (const auto found = namedKeys().constFind(name); found != namedKeys().constEnd()) {
        return *found;
    }
    if (name.size() == 1) {
        // Qt's codes for letters, digits and ASCII punctuation equal the upper-case character: "q"
        // becomes "Q", 0x51, which is Key_Q. Without toUpper a lower-case letter would give a
        // number that is not its key.
        return name.front().toUpper().unicode();
    }
    return Qt::Key_unknown;
}

// Narrows PLMKeyCombinationForShortcutString to what a menu may own. An empty sequence therefore
// means either that the text names no key or that its key is one of those listed below.
QKeySequence PLMKeySequenceForShortcutString(const QString &shortcut)
{
    const std::optional<QKeyCombination> combination = PLMKeyCombinationForShortcutString(shortcut);
    if (!combination) {
        return QKeySequence();
    }
    // Modifiers play no part in this choice: Escape gives an empty sequence with or without Shift.
    // A key added to routedKeys below also needs a case here if menus are to leave it alone, or
    // else the menu action would claim it.
    switch (combination->key()) {
    case Qt::Key_F11:
    case Qt::Key_F12:
    case Qt::Key_Escape:
    case Qt::Key_Insert:
    case Qt::Key_Menu:
    case Qt::Key_Help:
        return QKeySequence();
    default:
        return QKeySequence(*combination);
    }
}

// The one place where a parsed shortcut becomes a Qt key; the menu sequences and the texts shown
// to people both come from it, so they cannot disagree about a binding. The result is empty when
// the text does not parse or its key name is unknown.
std::optional<QKeyCombination> PLMKeyCombinationForShortcutString(const QString &shortcut)
{
    const std::optional<PLMKeymap::ParsedShortcut> parsed = PLMKeymap::parseShortcutString(shortcut);
    if (!parsed) {
        return std::nullopt;
    }
    Qt::KeyboardModifiers modifiers;
    // The command flag becomes Ctrl, option becomes Alt and control becomes Meta, so "Cmd+Opt+T"
    // ends as Ctrl+Alt+T. The parsed control flag must not be set as ControlModifier, since a
    // binding with control would then collide with the same one with command.
    modifiers.setFlag(Qt::ControlModifier, parsed->command);
    modifiers.setFlag(Qt::AltModifier, parsed->option);
    modifiers.setFlag(Qt::MetaModifier, parsed->control);
    modifiers.setFlag(Qt::ShiftModifier, parsed->shift);
    QString name = parsed->keyName;
    // The keypad is kept as a modifier, so "Num5" becomes "5" with KeypadModifier and stays
    // distinct from the main row's "5". The length test leaves a bare "Num" as it is;
    // PLMKeyEquivalentForKey then strips it to nothing and the whole text gives no key.
    if (name.size() > 3 && name.startsWith(QLatin1String("Num"))) {
        name = name.mid(3);
        modifiers |= Qt::KeypadModifier;
    }
    // The keys menus leave to the key routing have names here too.
    static const QHash<QString, int> routedKeys = {
        {QStringLiteral("F11"), Qt::Key_F11},       {QStringLiteral("F12"), Qt::Key_F12},
        {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Insert"), Qt::Key_Insert},
        {QStringLiteral("Menu"), Qt::Key_Menu},     {QStringLiteral("Help"), Qt::Key_Help},
    };
    // The routed names are looked up first because PLMKeyEquivalentForKey answers Key_unknown for
    // them. The two tables have no name in common, so the order changes no result.
    int key = routedKeys.value(name, Qt::Key_unknown);
    if (key == Qt::Key_unknown) {
        key = PLMKeyEquivalentForKey(name);
    }
    // A shortcut with valid modifiers but an unknown key gives nothing at all, never a combination
    // of modifiers alone.
    if (key == Qt::Key_unknown) {
        return std::nullopt;
    }
    return QKeyCombination(modifiers, Qt::Key(key));
}

// Uses the full combination and not the menu sequence, so F11 or Escape can be shown although
// menus get no shortcut for them. A text that gives no key comes back unchanged, which also means
// an empty text stays empty.
QString PLMKeyText(const QString &shortcut)
{
    const std::optional<QKeyCombination> combination = PLMKeyCombinationForShortcutString(shortcut);
    return combination ? QKeySequence(*combination).toString(QKeySequence::NativeText) : shortcut;
}

QString PLMCommandKeyText(PLMCommand command)
{
    const QStringList keys = PLMKeymap::hotkeysForCommand(command);
    // The order of the bindings matters: the first one is shown and the others are not. The empty
    // check must come before first(), which may not be called on an empty list.
    return keys.isEmpty() ? QString() : PLMKeyText(keys.first());
}

QString PLMToolTipWithKey(const QString &text, PLMCommand command)
{
    const QString key = PLMCommandKeyText(command);
    // Both values go into one arg call, which fills the two places at once. With chained calls, a
    // "%2" inside the text itself would be taken for a place and filled with the key.
    return key.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, key);
}

// Only ever sets a shortcut: when the text gives no sequence, the action keeps the one it already
// had. To take a shortcut away, the caller has to clear it on the action.
void PLMApplyShortcutStringToMenuItem(const QString &shortcut, QAction *action)
{
    if (!action) {
        return;
    }
    const QKeySequence sequence = PLMKeySequenceForShortcutString(shortcut);
    if (!sequence.isEmpty()) {
        action->setShortcut(sequence);
    }
}

QString PLMIconNameForSymbol(const QString &symbol)
{
    // An unknown symbol gives a null string, which PLMMenuImageWithSymbols reads as a sign to try
    // the next one.
    return symbolIcons().value(symbol);
}

// The order of the list is the order of preference. For "crop" followed by "folder", a theme
// without "transform-crop" but with "folder" gives the folder icon.
QIcon PLMMenuImageWithSymbols(const QStringList &symbols)
{
    for (const QString &symbol : symbols) {
        const QString name = PLMIconNameForSymbol(symbol);
        // The theme is asked before the icon is made, so a mapped name the theme lacks moves on to
        // the next symbol and does not end the search with an empty icon. The answer depends on
        // the theme in use at the time of the call.
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return QIcon();
}

// Qt menus read a single "&" as the mark of the access key and "&&" as a plain ampersand, so "Copy
// & Move" becomes "Copy && Move". Apply it once only: a second pass would double the signs again
// and show two of them.
QString PLMMenuTitle(const QString &title)
{
    // QString::replace changes the string it is called on, hence the copy of the const argument.
    QString escaped = title;
    return escaped.replace(u'&', QLatin1String("&&"));
}
