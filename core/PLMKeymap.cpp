// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"

#include "core/PLMKeyPressLookup.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "core/private/PLMCommandTable.h"
#include "platform/PLMNotificationCenter.h"

#include <QHash>

#include <mutex>

namespace {

// Turns key presses and shortcut texts into commands, and keeps the bindings behind that.
// Effective bindings are built from the built-in table, overlaid with the stored value, mended by
// the migration rules and put in canonical modifier order; KeymapCache holds the result with an
// index from text to commands. Its users lock its mutex and call refresh() before reading, so a
// changed stored value is picked up on the next question. Changes go the other way: the whole map
// is written to the settings store, never to the cache. A PLMKeyPressLookup on the thread's stack
// answers repeated questions about one press.
const PLMCommandRow *rowForCommand(PLMCommand command)
{
    const std::span<const PLMCommandRow> rows = PLMCommandRows();
    const int number = PLMCommandNumber(command);
    // Numbers start at 1 and row n is read at index n - 1, so the table has to stay in number
    // order. For 0 or a number past the end the result is null, which the title and group getters
    // turn into an empty text.
    if (number < 1 || number > int(rows.size())) {
        return nullptr;
    }
    return &rows[size_t(number - 1)];
}

QStringList textsOf(std::initializer_list<const char *> texts)
{
    QStringList list;
    list.reserve(int(texts.size()));
    for (const char *text : texts) {
        list.append(QString::fromUtf8(text));
    }
    return list;
}

QString id(int number)
{
    return QString::number(number);
}

QString id(PLMCommand command)
{
    return id(PLMCommandNumber(command));
}

// A stored list counts only as a list; its elements that are not texts are
// kept as empty texts, which never match.
std::optional<QStringList> storedList(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        return value.toStringList();
    }
    // Anything that is neither kind of list gives nullopt, which leaves the built-in list in
    // force. An empty list is a real answer and means no shortcuts.
    if (value.metaType() != QMetaType::fromType<QVariantList>()) {
        return std::nullopt;
    }
    QStringList list;
    for (const QVariant &element : value.toList()) {
        list.append(element.metaType() == QMetaType::fromType<QString>() ? element.toString() : QString());
    }
    return list;
}

void removeAll(QStringList &list, const QString &text)
{
    list.removeAll(text);
}

void appendUnlessPresent(QStringList &list, const QString &text)
{
    if (!list.contains(text)) {
        list.append(text);
    }
}

// Bindings older versions stored, brought up to date on every read.
void applyMigrationRules(PLMHotkeyMap &map)
{
    // Compares the complete list, order included, so a list the user extended is left alone:
    // {"Cmd+F"} matches for 23, {"Cmd+F", "F5"} does not. The texts are compared as spelled,
    // because the rules run before the modifiers are reordered.
    const auto is = [&map](int command, const QStringList &list) {
        const auto found = map.constFind(id(command));
        return found != map.constEnd() && *found == list;
    };
    const auto set = [&map](int command, const QStringList &list) { map.insert(id(command), list); };

    if (is(53, {QStringLiteral("Shift+F4")})) {
        set(53, {QStringLiteral("Shift+F7")});
    }
    if (is(23, {QStringLiteral("Cmd+F")})) {
        set(23, {QStringLiteral("Cmd+K")});
    }
    if (is(43, {QStringLiteral("Opt+F7")}) || is(43, {QStringLiteral("Cmd+F")})) {
        set(43, {QStringLiteral("Cmd+Shift+F")});
    }
    if (is(89, {QStringLiteral("Cmd+Shift+P")})) {
        set(89, {QStringLiteral("Cmd+Opt+Shift+P")});
    }
    // Matches this spelling only. Once the result has been through canonicalise and stored, the
    // text reads "Opt+Cmd+Q" and the rule no longer applies.
    if (is(109, {QStringLiteral("Cmd+Opt+Q")})) {
        set(109, {QStringLiteral("Shift+F3"), QStringLiteral("Cmd+Opt+Q")});
    }
    // The two commands move as a pair: if either list differs from the old one, both keep what
    // they have.
    if (is(51, {QStringLiteral("Ctrl+Tab")}) && is(52, {QStringLiteral("Ctrl+Shift+Tab")})) {
        set(51, {QStringLiteral("Cmd+Shift+]")});
        set(52, {QStringLiteral("Cmd+Shift+[")});
    }
    const QString forceDelete = QStringLiteral("Shift+F8");
    // Takes Shift+F8 away from the other commands before 18 claims it below. The lookup gives a
    // shared text to the first command in display order, so a leftover entry could win the key.
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        if (entry.key() != id(18) && entry->contains(forceDelete)) {
            removeAll(*entry, forceDelete);
        }
    }
    // Strips the old forms first and then puts both keys in front, so repeating the rule changes
    // nothing. {"Shift+Delete", "F9"} becomes {"Shift+F8", "Shift+ForwardDelete", "F9"}, and an
    // empty list still ends up with those two.
    QStringList forceDeleteList = map.value(id(18));
    for (const char *text : {"Shift+Delete", "Shift+ForwardDelete", "Shift+F8"}) {
        removeAll(forceDeleteList, QLatin1String(text));
    }
    // Linux desktops delete for good with Shift and the Delete key (the
    // other platform's forward delete), beside Shift+F8.
    forceDeleteList.prepend(QStringLiteral("Shift+ForwardDelete"));
    // Prepended last so that it comes first in the list.
    forceDeleteList.prepend(forceDelete);
    set(18, forceDeleteList);

    const QString ctrlHome = QStringLiteral("Ctrl+Home");
    const QString ctrlEnd = QStringLiteral("Ctrl+End");
    // Ctrl+End is dropped wherever it is found, also from 45; Ctrl+Home survives only in 45. The
    // loop edits the lists in place and adds or removes no map entries, so the iterator stays
    // valid.
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        if (entry->contains(ctrlHome) || entry->contains(ctrlEnd)) {
            removeAll(*entry, ctrlEnd);
            if (entry.key() != id(45)) {
                removeAll(*entry, ctrlHome);
            }
        }
    }
    QStringList parentList = map.value(id(45));
    // Has to come after the loop above, which can empty the list: {"Ctrl+End"} is empty by now and
    // becomes {"Cmd+Up", "Ctrl+PageUp", "Ctrl+Home"}. An empty stored list for 45 gets the same
    // three.
    if (parentList.isEmpty()) {
        parentList = {QStringLiteral("Cmd+Up"), QStringLiteral("Ctrl+PageUp")};
    }
    appendUnlessPresent(parentList, ctrlHome);
    set(45, parentList);

    // The replacement goes to the end of the list, and not twice: {"Cmd+Left", "F9"} becomes
    // {"F9", "Cmd+["}, while {"Cmd+Left", "Cmd+["} becomes {"Cmd+["}. A list without the old text
    // is untouched.
    const auto replaceArrow = [&map](int command, const QString &old, const QString &replacement) {
        auto entry = map.find(id(command));
        if (entry != map.end() && entry->contains(old)) {
            removeAll(*entry, old);
            appendUnlessPresent(*entry, replacement);
        }
    };
    replaceArrow(48, QStringLiteral("Cmd+Left"), QStringLiteral("Cmd+["));
    replaceArrow(49, QStringLiteral("Cmd+Right"), QStringLiteral("Cmd+]"));
}

// Lists keep their order; a text that becomes a duplicate of an earlier one
// after reordering is dropped.
void canonicalise(PLMHotkeyMap &map)
{
    for (auto entry = map.begin(); entry != map.end(); ++entry) {
        QStringList canonical;
        canonical.reserve(entry->size());
        for (const QString &text : std::as_const(*entry)) {
            const QString ordered = PLMKeymap::canonicalShortcutString(text);
            // Empty texts are kept even when repeated, so elements that were not texts hold their
            // places. Other repeats go: "Cmd+Opt+Q" followed by "Opt+Cmd+Q" leaves one
            // "Opt+Cmd+Q".
            if (ordered.isEmpty() || !canonical.contains(ordered)) {
                canonical.append(ordered);
            }
        }
        *entry = canonical;
    }
}

// The effective bindings of the last stored value seen, with an index from
// text to the commands that list it, in display order.
struct KeymapCache {
    std::mutex mutex;
    // Needed besides `stored`: a default QVariant may equal the value of a store with no bindings,
    // and the first refresh would then leave the map empty.
    bool valid = false;
    QVariant stored;
    PLMHotkeyMap map;
    QHash<QString, QList<PLMCommand>> index;

    // The caller must hold `mutex` and keep it while reading `map` or `index`. The functions
    // called here to build the map must not take it again, since std::mutex is not recursive.
    void refresh()
    {
        // The store is asked on each call and the values compared; no notification invalidates the
        // cache.
        QVariant current = PLMSettingsStore::sharedStore().hotkeyBindings();
        if (valid && current == stored) {
            return;
        }
        stored = std::move(current);
        map = PLMKeymap::effectiveHotkeyMap(stored);
        index.clear();
        // Walking the commands in display order is what makes the first entry of each index list
        // the winner of a shared text. Stored entries with unknown identifiers stay in `map` but
        // never reach the index.
        for (const PLMCommand command : PLMKeymap::editableCommands()) {
            for (const QString &text : map.value(id(command))) {
                QList<PLMCommand> &commands = index[text];
                // A list may hold several empty texts, which would otherwise enter the same
                // command more than once.
                if (!commands.contains(command)) {
                    commands.append(command);
                }
            }
        }
        valid = true;
    }
};

KeymapCache &cache()
{
    static KeymapCache instance;
    return instance;
}

// Writes the list of each command in the map, not just the changed ones, so after one edit the
// built-in lists of the others are stored too and override the table from then on.
void storeWhole(const PLMHotkeyMap &map)
{
    QVariantMap stored;
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        stored.insert(entry.key(), QVariant(entry.value()));
    }
    PLMSettingsStore::sharedStore().setHotkeyBindings(stored);
}

// Top of this thread's stack of live lookups, linked through m_outer; null when no press is being
// routed.
thread_local const PLMKeyPressLookup *t_keyPressLookup = nullptr;
thread_local quint64 t_lookupCount = 0;

// Expects a text already in canonical order, as the index keys are; any other order finds nothing.
// An empty text returns before the counter, the lock and the index, so the empty texts kept in
// lists cannot match.
PLMCommand lookup(const QString &text, PLMCommand excluding)
{
    if (text.isEmpty()) {
        return PLMCommand::None;
    }
    ++t_lookupCount;
    KeymapCache &keymap = cache();
    const std::lock_guard lock(keymap.mutex);
    keymap.refresh();
    const auto found = keymap.index.constFind(text);
    if (found == keymap.index.constEnd()) {
        return PLMCommand::None;
    }
    // With a text listed by commands A and B in that order, excluding A gives B. This lets a
    // caller ask who else holds a shortcut.
    for (const PLMCommand command : *found) {
        if (command != excluding) {
            return command;
        }
    }
    return PLMCommand::None;
}

// Fallback for presses that carry no characters; shortcutString asks here only then. An unlisted
// code gives an empty name, and so no shortcut.
QString keyNameForKeyCode(quint16 keyCode)
{
    switch (keyCode) {
    case PLMKeyCodeReturn:
    case PLMKeyCodeKeypadEnter:
        return QStringLiteral("Return");
    case PLMKeyCodeBackspace:
        return QStringLiteral("Delete");
    case PLMKeyCodeEscape:
        return QStringLiteral("Escape");
    case PLMKeyCodeHome:
        return QStringLiteral("Home");
    case PLMKeyCodePageUp:
        return QStringLiteral("PageUp");
    case PLMKeyCodeForwardDelete:
        return QStringLiteral("ForwardDelete");
    case PLMKeyCodeEnd:
        return QStringLiteral("End");
    case PLMKeyCodePageDown:
        return QStringLiteral("PageDown");
    default:
        break;
    }
    // The position in the array gives the number, so the order matters while the codes themselves
    // need not be consecutive: index 4 is F5.
    static constexpr quint16 kFunctionKeyCodes[] = {
        PLMKeyCodeF1, PLMKeyCodeF2, PLMKeyCodeF3, PLMKeyCodeF4,  PLMKeyCodeF5,  PLMKeyCodeF6,
        PLMKeyCodeF7, PLMKeyCodeF8, PLMKeyCodeF9, PLMKeyCodeF10, PLMKeyCodeF11, PLMKeyCodeF12,
    };
    for (int i = 0; i < 12; ++i) {
        if (kFunctionKeyCodes[i] == keyCode) {
            return QStringLiteral("F%1").arg(i + 1);
        }
    }
    return QString();
}

} // namespace

QString PLMKeymap::identifierForCommand(PLMCommand command)
{
    return id(command);
}

QString PLMKeymap::titleForCommand(PLMCommand command)
{
    const PLMCommandRow *row = rowForCommand(command);
    return row ? QString::fromUtf8(row->title) : QString();
}

QString PLMKeymap::groupForCommand(PLMCommand command)
{
    const PLMCommandRow *row = rowForCommand(command);
    return row ? QString::fromUtf8(row->group) : QString();
}

const QList<PLMCommand> &PLMKeymap::editableCommands()
{
    // Built once on first use and returned by reference for the life of the program. The positions
    // in the table must be distinct and run from 1 to PLMCommandCount: a larger one would index
    // past the list, and a gap would leave None in it.
    static const QList<PLMCommand> commands = [] {
        QList<PLMCommand> ordered(PLMCommandCount, PLMCommand::None);
        for (const PLMCommandRow &row : PLMCommandRows()) {
            ordered[row.position - 1] = PLMCommandFromNumber(row.number);
        }
        return ordered;
    }();
    return commands;
}

PLMHotkeyMap PLMKeymap::defaultHotkeyMap()
{
    PLMHotkeyMap map;
    for (const PLMCommandRow &row : PLMCommandRows()) {
        map.insert(id(row.number), textsOf(row.defaults));
    }
    return map;
}

// Starts from the built-in lists, so a command missing from the stored map keeps its own. A value
// that is not a map, such as an invalid QVariant, gives the built-in bindings after the same two
// passes.
PLMHotkeyMap PLMKeymap::effectiveHotkeyMap(const QVariant &stored)
{
    PLMHotkeyMap map = defaultHotkeyMap();
    if (stored.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap entries = stored.toMap();
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
            if (const std::optional<QStringList> list = storedList(entry.value())) {
                map.insert(entry.key(), *list);
            }
        }
    }
    // Must run before canonicalise: the rules look for texts as they were written, such as
    // "Cmd+Opt+Q", and would miss the reordered "Opt+Cmd+Q". The second pass then also orders the
    // texts the rules add.
    applyMigrationRules(map);
    canonicalise(map);
    return map;
}

PLMHotkeyMap PLMKeymap::hotkeyMap()
{
    KeymapCache &keymap = cache();
    const std::lock_guard lock(keymap.mutex);
    keymap.refresh();
    // Returns a copy made under the lock, so callers may change it or keep it after a refresh.
    return keymap.map;
}

QStringList PLMKeymap::hotkeysForCommand(PLMCommand command)
{
    KeymapCache &keymap = cache();
    const std::lock_guard lock(keymap.mutex);
    keymap.refresh();
    return keymap.map.value(id(command));
}

QStringList PLMKeymap::keysForCommand(PLMCommand command)
{
    if (PLMCommandIsNumbered(command)) {
        return hotkeysForCommand(command);
    }
    for (const PLMNamedCommandKey &fixed : PLMNamedCommandKeys()) {
        if (fixed.command == command) {
            const QString key = QString::fromUtf8(fixed.key);
            // The lookup covers numbered commands only, so any hit means the key is taken and the
            // named command shows none.
            return commandForShortcut(key) == PLMCommand::None ? QStringList{key} : QStringList();
        }
    }
    return {};
}

void PLMKeymap::setHotkeys(const std::optional<QStringList> &hotkeys, PLMCommand command)
{
    // hotkeyMap() has released the lock by the time the store is written, so code that runs during
    // the write can read the key map. The new list is stored as given; the rules and the
    // reordering apply when it is next read.
    PLMHotkeyMap map = hotkeyMap();
    if (hotkeys) {
        map.insert(id(command), *hotkeys);
    } else {
        map.remove(id(command));
    }
    storeWhole(map);
}

void PLMKeymap::resetDefaultHotkeys()
{
    PLMSettingsStore::sharedStore().setHotkeyBindings(std::nullopt);
}

QStringList PLMKeymap::presetNames()
{
    QStringList names;
    for (const PLMPresetRow &preset : PLMPresetRows()) {
        names.append(QString::fromUtf8(preset.name));
    }
    return names;
}

void PLMKeymap::applyPreset(const QString &name)
{
    // Starting from the built-in lists drops the user's earlier bindings. A preset entry replaces
    // its command's list instead of adding to it.
    PLMHotkeyMap map = defaultHotkeyMap();
    for (const PLMPresetRow &preset : PLMPresetRows()) {
        if (name == QString::fromUtf8(preset.name)) {
            for (const PLMPresetEntry &entry : preset.entries) {
                map.insert(id(entry.number), textsOf(entry.shortcuts));
            }
        }
    }
    storeWhole(map);
}

QString PLMKeymap::keyNameForCharacter(char16_t character)
{
    switch (character) {
    case 3:
    case 10:
    case 13:
        return QStringLiteral("Return");
    case 8:
        return QStringLiteral("Backspace");
    case 9:
        return QStringLiteral("Tab");
    case 27:
        return QStringLiteral("Escape");
    case 32:
        return QStringLiteral("Space");
    case 127:
        return QStringLiteral("Delete");
    case PLMUpArrowFunctionKey:
        return QStringLiteral("Up");
    case PLMDownArrowFunctionKey:
        return QStringLiteral("Down");
    case PLMLeftArrowFunctionKey:
        return QStringLiteral("Left");
    case PLMRightArrowFunctionKey:
        return QStringLiteral("Right");
    case PLMInsertFunctionKey:
        return QStringLiteral("Insert");
    case PLMForwardDeleteFunctionKey:
        return QStringLiteral("ForwardDelete");
    case PLMHomeFunctionKey:
        return QStringLiteral("Home");
    case PLMEndFunctionKey:
        return QStringLiteral("End");
    case PLMPageUpFunctionKey:
        return QStringLiteral("PageUp");
    case PLMPageDownFunctionKey:
        return QStringLiteral("PageDown");
    case PLMMenuFunctionKey:
        return QStringLiteral("Menu");
    default:
        break;
    }
    // Relies on the twelve function key characters being consecutive: the one four above
    // PLMF1FunctionKey gives "F5".
    if (character >= PLMFunctionKeyCharacter(1) && character <= PLMFunctionKeyCharacter(12)) {
        return QStringLiteral("F%1").arg(int(character - PLMF1FunctionKey) + 1);
    }
    // Half of a surrogate pair is no character by itself, so the press gets no name.
    if (QChar::isSurrogate(character)) {
        return QString();
    }
    // Upper case makes "f" and "F" the same key; shortcutString decides whether Shift is written.
    return QString(QChar(character)).toUpper();
}

QString PLMKeymap::shortcutString(const PLMKeyDescription &key)
{
    const QString &characters = key.charactersIgnoringModifiers;
    QString keyName
        = characters.isEmpty() ? keyNameForKeyCode(key.keyCode) : keyNameForCharacter(characters.front().unicode());
    if (keyName.isEmpty()) {
        return QString();
    }
    const quint64 flags = key.modifierFlags;
    // Tells the keypad operators from the main ones: keypad "+" with Command gives "Cmd+Num+",
    // which parses back to Cmd and the key "Num+".
    if ((flags & PLMKeyModifierNumericPad)
        && (keyName == u"+" || keyName == u"-" || keyName == u"*" || keyName == u"/")) {
        keyName.prepend(QLatin1String("Num"));
    }
    const bool control = flags & PLMKeyModifierControl;
    const bool option = flags & PLMKeyModifierOption;
    const bool command = flags & PLMKeyModifierCommand;
    const bool singleLetter = keyName.size() == 1 && keyName.front().isLetter();
    // Shift alone with a letter is plain typing and is left out: Shift and A give "A". With
    // another modifier or a key that is not a letter it counts, as in "Cmd+Shift+A", "Shift+F4" or
    // "Shift+?".
    const bool shift = (flags & PLMKeyModifierShift) && (control || option || command || !singleLetter);

    // These words must come in the same order as in canonicalShortcutString, because commandForKey
    // looks the text up without reordering it.
    QString text;
    if (control) {
        text += QLatin1String("Ctrl+");
    }
    if (option) {
        text += QLatin1String("Opt+");
    }
    if (command) {
        text += QLatin1String("Cmd+");
    }
    if (shift) {
        text += QLatin1String("Shift+");
    }
    return text + keyName;
}

QString PLMKeymap::shortcutStringForEvent(const QKeyEvent &event)
{
    if (const PLMKeyPressLookup *press = PLMKeyPressLookup::current(event)) {
        return press->shortcut();
    }
    return shortcutString(PLMKeyDescriptionFromEvent(event));
}

std::optional<PLMKeymap::ParsedShortcut> PLMKeymap::parseShortcutString(const QString &shortcut)
{
    ParsedShortcut parsed;
    // A view into `shortcut`, cut from the front without copying; only the final key name is
    // copied.
    QStringView rest(shortcut);
    const struct {
        QLatin1String word;
        bool ParsedShortcut::*flag;
    } words[] = {
        {QLatin1String("Ctrl+"), &ParsedShortcut::control},
        {QLatin1String("Opt+"), &ParsedShortcut::option},
        {QLatin1String("Cmd+"), &ParsedShortcut::command},
        {QLatin1String("Shift+"), &ParsedShortcut::shift},
    };
    bool stripped = true;
    // Repeats until a pass strips nothing, since the words may come in any order. "Shift+Cmd+F"
    // loses "Shift+" in the first pass and "Cmd+" in the second; the third finds only "F". A
    // repeated word just sets its flag again.
    while (stripped) {
        stripped = false;
        for (const auto &word : words) {
            // Strictly longer, so something is always left for the key name: "Shift++" gives Shift
            // and "+", while "Cmd+" alone stays whole as a key name. Only an empty text therefore
            // fails to parse.
            if (rest.size() > word.word.size() && rest.startsWith(word.word)) {
                parsed.*word.flag = true;
                rest = rest.mid(word.word.size());
                stripped = true;
            }
        }
    }
    if (rest.isEmpty()) {
        return std::nullopt;
    }
    parsed.keyName = rest.toString();
    return parsed;
}

QString PLMKeymap::canonicalShortcutString(const QString &shortcut)
{
    const std::optional<ParsedShortcut> parsed = parseShortcutString(shortcut);
    if (!parsed) {
        return shortcut;
    }
    QString text;
    if (parsed->control) {
        text += QLatin1String("Ctrl+");
    }
    if (parsed->option) {
        text += QLatin1String("Opt+");
    }
    if (parsed->command) {
        text += QLatin1String("Cmd+");
    }
    if (parsed->shift) {
        text += QLatin1String("Shift+");
    }
    return text + parsed->keyName;
}

PLMCommand PLMKeymap::commandForShortcut(const QString &shortcut, PLMCommand excluding)
{
    return lookup(canonicalShortcutString(shortcut), excluding);
}

PLMCommand PLMKeymap::namedCommandForShortcut(const QString &shortcut)
{
    const QString canonical = canonicalShortcutString(shortcut);
    for (const PLMNamedCommandKey &fixed : PLMNamedCommandKeys()) {
        // The table's key is reordered as well, so it may be written with its modifiers in any
        // order.
        if (!canonical.isEmpty() && canonicalShortcutString(QString::fromUtf8(fixed.key)) == canonical) {
            return fixed.command;
        }
    }
    return PLMCommand::None;
}

PLMCommand PLMKeymap::commandForEvent(const QKeyEvent &event)
{
    if (const PLMKeyPressLookup *press = PLMKeyPressLookup::current(event)) {
        return press->command();
    }
    return commandForKey(PLMKeyDescriptionFromEvent(event));
}

PLMCommand PLMKeymap::commandForKey(const PLMKeyDescription &key)
{
    // Texts made from key events are already in the canonical order.
    const QString text = shortcutString(key);
    // Matches by text rather than by event, so a key description made separately still gets the
    // answer already found for the press.
    if (const PLMKeyPressLookup *press = PLMKeyPressLookup::current(text)) {
        return press->command();
    }
    return lookup(text, PLMCommand::None);
}

// The members are initialised in the order they are declared, each from the one before. The
// command comes from lookup() and not commandForKey(), so an enclosing lookup does not answer for
// this one. It stays fixed while the object lives, even if the bindings change meanwhile.
PLMKeyPressLookup::PLMKeyPressLookup(const QKeyEvent &event)
    : m_decoded(event)
    , m_shortcut(PLMKeymap::shortcutString(m_decoded.key()))
    , m_command(lookup(m_shortcut, PLMCommand::None))
    , m_outer(t_keyPressLookup)
{
    t_keyPressLookup = this;
}

PLMKeyPressLookup::~PLMKeyPressLookup()
{
    // Restores the enclosing lookup, so objects must be destroyed on the thread that made them and
    // in reverse order, as local variables are. Otherwise the pointer could be left on a destroyed
    // object.
    t_keyPressLookup = m_outer;
}

const PLMKeyPressLookup *PLMKeyPressLookup::current(const QKeyEvent &event)
{
    // Asks the innermost object only; the ones around it are not searched. On null the callers
    // decode the event themselves.
    return t_keyPressLookup && t_keyPressLookup->m_decoded.matches(event) ? t_keyPressLookup : nullptr;
}

const PLMKeyPressLookup *PLMKeyPressLookup::current(const QString &shortcut)
{
    // A press without a name has an empty text, and two such presses need not be the same key, so
    // empty never matches.
    return t_keyPressLookup && !shortcut.isEmpty() && t_keyPressLookup->m_shortcut == shortcut ? t_keyPressLookup
                                                                                               : nullptr;
}

quint64 PLMKeymapLookupCount()
{
    // Counts lookups of non-empty texts, found or not; answers taken from a live PLMKeyPressLookup
    // add nothing.
    return t_lookupCount;
}
