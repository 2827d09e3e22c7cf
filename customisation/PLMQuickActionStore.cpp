// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMQuickActionStore.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"

#include <QUuid>
#include <QVariantMap>

namespace {

// A text of the stored format, or none for any other type.
std::optional<QString> storedText(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    // The type is tested before any conversion, as toString() would also turn a number or a
    // boolean into text. A missing key gives an invalid variant and ends here too.
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return value.toString();
}

// A boolean of the stored format (a boolean or a number), or none.
std::optional<bool> storedSwitch(const QVariantMap &map, const char *key)
{
    const QVariant value = map.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Every whole number but zero counts as on, so 2 and -1 both read as true.
        return value.toLongLong() != 0;
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return std::nullopt;
    }
}

// The kind of a stored number or numeric text; anything else, or a number
// out of range, is an application.
PLMQuickActionKind storedKind(const QVariantMap &map)
{
    const QVariant value = map.value(QStringLiteral("kind"));
    bool ok = false;
    qint64 number = 0;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::Double: {
        const double real = value.toDouble();
        // The range is tested on the real number before the cast, since casting a NaN or a value
        // beyond qint64 is undefined; a NaN fails both comparisons. A fraction within the range is
        // cut, so 2.7 becomes 2, while 3.5 is refused.
        ok = real >= 0 && real <= 3;
        number = ok ? qint64(real) : 0;
        break;
    }
    case QMetaType::QString:
        // Blanks around the digits are allowed, so " 2 " is 2; "2.0" or "x" leaves ok false.
        number = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    // Integers and texts have had no range check yet, and a type the switch does not take leaves
    // ok false. Nothing but 0 to 3 may reach the cast below, or the enum would hold a value
    // without a name.
    if (!ok || number < 0 || number > 3) {
        return PLMQuickActionKind::Application;
    }
    return PLMQuickActionKind(number);
}

// Name and target decide whether an element is kept; every other field that is absent or of a
// wrong type falls back to a default, so one bad field does not cost the user the action.
std::optional<PLMQuickAction> actionFromStored(const QVariant &element)
{
    if (element.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = element.toMap();
    PLMQuickAction action;
    action.name = storedText(map, "name").value_or(QString());
    action.target = storedText(map, "target").value_or(QString());
    if (action.name.isEmpty() || action.target.isEmpty()) {
        return std::nullopt;
    }
    // Without a usable "id" the action keeps the identifier its initializer made. Loading does not
    // write it back, so it differs after each load until persist() has stored it.
    if (const std::optional<QString> identifier = storedText(map, "id"); identifier && !identifier->isEmpty()) {
        action.identifier = *identifier;
    }
    action.kind = storedKind(map);
    action.arguments = storedText(map, "arguments").value_or(QString());
    // value_or() steps in only for an absent or wrongly typed value: an empty stored symbol stays
    // empty. This default and those of the four switches below repeat the initializers of
    // PLMQuickAction and must change with them.
    action.symbolName = storedText(map, "symbol").value_or(QStringLiteral("bolt.fill"));
    action.shortcut = storedText(map, "shortcut").value_or(QString());
    action.showsInPalette = storedSwitch(map, "palette").value_or(true);
    action.showsInContextMenu = storedSwitch(map, "contextMenu").value_or(true);
    action.showsInToolbar = storedSwitch(map, "toolbar").value_or(false);
    action.showsInCommandsMenu = storedSwitch(map, "commandsMenu").value_or(false);
    return action;
}

// The settings file holds no NUL in a text (and no program argument can
// carry one): it is left out rather than costing the whole list.
QString storable(QString text)
{
    return text.remove(QChar(u'\0'));
}

// The keys must match those actionFromStored() reads. The kind goes out as a plain number, which
// storedKind() turns back into the enum, so renumbering the enum would change the meaning of lists
// already stored.
QVariantMap storedAction(const PLMQuickAction &action)
{
    return {
        {QStringLiteral("id"), storable(action.identifier)},
        {QStringLiteral("name"), storable(action.name)},
        {QStringLiteral("kind"), qint64(action.kind)},
        {QStringLiteral("target"), storable(action.target)},
        {QStringLiteral("arguments"), storable(action.arguments)},
        {QStringLiteral("symbol"), storable(action.symbolName)},
        {QStringLiteral("shortcut"), storable(action.shortcut)},
        {QStringLiteral("palette"), action.showsInPalette},
        {QStringLiteral("contextMenu"), action.showsInContextMenu},
        {QStringLiteral("toolbar"), action.showsInToolbar},
        {QStringLiteral("commandsMenu"), action.showsInCommandsMenu},
    };
}

} // namespace

// Takes a raw number rather than the enum, so a number outside it still gets a title. The cases
// must follow the values of PLMQuickActionKind.
QString PLMQuickActionKindTitle(qint64 kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Application");
    case 1:
        return QStringLiteral("Service");
    case 2:
        return QStringLiteral("Shortcut");
    case 3:
        return QStringLiteral("Shell Command");
    default:
        return QStringLiteral("Quick Action");
    }
}

QString PLMQuickActionIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

PLMQuickActionStore &PLMQuickActionStore::sharedStore()
{
    static PLMQuickActionStore store(PLMSettingsStore::sharedStore());
    return store;
}

PLMQuickActionStore::PLMQuickActionStore(PLMSettingsStore &settings) : m_settings(settings)
{
}

// The lock covers the load and the flag, not the callers' later use of m_actions, which rests on
// the main-thread rule. The mutex is not recursive, so this must not be called with m_loadLock
// held.
void PLMQuickActionStore::ensureActionsLoaded()
{
    const std::lock_guard lock(m_loadLock);
    if (m_loaded) {
        return;
    }
    m_actions.clear();
    const QVariant stored = m_settings.quickActionsValue(QLatin1String(PLMSettingQuickActionsItems));
    if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : stored.toList()) {
            if (std::optional<PLMQuickAction> action = actionFromStored(element)) {
                m_actions.append(std::move(*action));
            }
        }
    }
    // Set even when no list was stored or the value is no list: the store is then empty, and the
    // settings are not asked again until unloadForTesting().
    m_loaded = true;
}

// Builds the list and both derived keys in one pass over m_actions, so the three stored values
// agree. The notification comes last, so an observer that asks the store finds the new state
// already handed to the settings.
void PLMQuickActionStore::persist()
{
    // Before a load m_actions is empty, and writing it out would replace the stored list with
    // nothing.
    ensureActionsLoaded();
    QVariantList items;
    items.reserve(m_actions.size());
    bool hasToolbarItems = false;
    QVariantMap shortcutMap;
    for (const PLMQuickAction &action : std::as_const(m_actions)) {
        items.append(storedAction(action));
        hasToolbarItems = hasToolbarItems || action.showsInToolbar;
        if (!action.shortcut.isEmpty()) {
            // insert() overwrites an equal key, so of "Opt+Cmd+1" and a later "opt+cmd+1" the
            // second action's identifier remains. The lower case must match the lookup in
            // actionIdentifierForShortcutWithoutLoading().
            shortcutMap.insert(storable(action.shortcut.toLower()), storable(action.identifier));
        }
    }
    (void)m_settings.setQuickActions(items, hasToolbarItems, shortcutMap);
    PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMQuickActionsDidChangeNotification), this);
}

QList<PLMQuickAction> PLMQuickActionStore::actions()
{
    ensureActionsLoaded();
    return m_actions;
}

std::optional<PLMQuickAction> PLMQuickActionStore::actionWithIdentifier(const QString &identifier)
{
    ensureActionsLoaded();
    for (const PLMQuickAction &action : std::as_const(m_actions)) {
        if (action.identifier == identifier) {
            return action;
        }
    }
    return std::nullopt;
}

void PLMQuickActionStore::saveAction(const PLMQuickAction &action)
{
    // The same rule as in actionFromStored(): a record without a name or target would be dropped
    // on the next load.
    if (action.name.isEmpty() || action.target.isEmpty()) {
        return;
    }
    ensureActionsLoaded();
    const auto found = std::find_if(m_actions.begin(), m_actions.end(), [&](const PLMQuickAction &stored) {
        return stored.identifier == action.identifier;
    });
    if (found != m_actions.end()) {
        *found = action;
    } else {
        m_actions.append(action);
    }
    // Writes and posts even when the action equals the stored one, as the two are not compared.
    persist();
}

// An unknown identifier changes nothing: no write and no notification. The first match ends the
// loop, so the index is not used again on the shortened list.
void PLMQuickActionStore::removeActionWithIdentifier(const QString &identifier)
{
    ensureActionsLoaded();
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        if (m_actions.at(i).identifier == identifier) {
            m_actions.removeAt(i);
            persist();
            return;
        }
    }
}

// The result is the finished message for the user, not the shortcut. Reserved keys are tried
// first, so a clash with a command is reported before one with another action.
std::optional<QString> PLMQuickActionStore::shortcutConflictForAction(const PLMQuickAction &action,
                                                                      const QStringList &reserved)
{
    const QString shortcut = action.shortcut.trimmed();
    if (shortcut.isEmpty()) {
        return std::nullopt;
    }
    for (const QString &taken : reserved) {
        if (taken.compare(shortcut, Qt::CaseInsensitive) == 0) {
            return QStringLiteral("%1 is already assigned to a Pelmar command.").arg(shortcut);
        }
    }
    ensureActionsLoaded();
    for (const PLMQuickAction &other : std::as_const(m_actions)) {
        // Skipping the action's own identifier lets an edited action keep its shortcut without
        // clashing with its stored self.
        if (other.identifier == action.identifier || other.shortcut.isEmpty()) {
            continue;
        }
        if (other.shortcut.compare(shortcut, Qt::CaseInsensitive) == 0) {
            // Both values go into one arg() call, which replaces in a single pass, so a "%1" or
            // "%2" typed into a shortcut or a name stays as it is.
            return QStringLiteral("%1 is already assigned to %2.").arg(shortcut, other.name);
        }
    }
    return std::nullopt;
}

bool PLMQuickActionStore::hasToolbarActionsWithoutLoading() const
{
    const QVariant flag = m_settings.quickActionsValue(QLatin1String(PLMSettingQuickActionsHasToolbarItems));
    // The flag persist() wrote settles the answer. If it is absent or no boolean, the raw list is
    // scanned instead, up to the first element whose "toolbar" switch is on; without a list the
    // answer is false.
    if (flag.typeId() == QMetaType::Bool) {
        return flag.toBool();
    }
    const QVariant items = m_settings.quickActionsValue(QLatin1String(PLMSettingQuickActionsItems));
    for (const QVariant &element : items.toList()) {
        if (element.typeId() == QMetaType::QVariantMap && storedSwitch(element.toMap(), "toolbar").value_or(false)) {
            return true;
        }
    }
    return false;
}

std::optional<QString> PLMQuickActionStore::actionIdentifierForShortcutWithoutLoading(const QString &shortcut) const
{
    // Needed for the list search below, where an action without a shortcut reads as an empty text
    // and would match an empty one.
    if (shortcut.isEmpty()) {
        return std::nullopt;
    }
    const QVariant map = m_settings.quickActionsValue(QLatin1String(PLMSettingQuickActionsShortcutMap));
    if (map.typeId() == QMetaType::QVariantMap) {
        const QVariant identifier = map.toMap().value(shortcut.toLower());
        if (identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty()) {
            return identifier.toString();
        }
        // When the map exists its answer is final: persist() writes it together with the list, so
        // a key it lacks is not searched for there.
        return std::nullopt;
    }
    // Lists stored before the map existed: the first action with that key.
    const QVariant items = m_settings.quickActionsValue(QLatin1String(PLMSettingQuickActionsItems));
    for (const QVariant &element : items.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap stored = element.toMap();
        if (storedText(stored, "shortcut").value_or(QString()).compare(shortcut, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // The first element with the shortcut ends the search even when it has no identifier. One
        // made up at loading exists only in memory, so none is the answer here.
        const QString identifier = storedText(stored, "id").value_or(QString());
        return identifier.isEmpty() ? std::nullopt : std::optional<QString>(identifier);
    }
    return std::nullopt;
}

void PLMQuickActionStore::replaceActions(QList<PLMQuickAction> actions)
{
    {
        // The block ends the lock before persist(), which takes the same mutex again through
        // ensureActionsLoaded(). With m_loaded already set, that call returns at once instead of
        // reading the stored list over the new one.
        const std::lock_guard lock(m_loadLock);
        m_actions = std::move(actions);
        m_loaded = true;
    }
    persist();
}

void PLMQuickActionStore::unloadForTesting()
{
    const std::lock_guard lock(m_loadLock);
    m_loaded = false;
    m_actions.clear();
}
