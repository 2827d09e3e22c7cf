// SPDX-License-Identifier: GPL-3.0-or-later
#include "customisation/PLMWorkspaceStore.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNameOrder.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMPropertyList.h"

#include <QUuid>

#include <algorithm>

namespace {

// Stores named workspaces as a list of maps under one settings key and converts those maps to
// PLMWorkspace values. Reads run from storedDictionaries through workspaceFromDictionary, which
// refuses a map it cannot parse, and the lookups build on the parsed result. A save or delete
// loads the raw list, edits it and passes it to store, which writes the whole list back and then
// posts the change notification. Because the raw list is edited and not the parsed one, elements
// that do not parse survive each change.
const QString kID = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kState = QStringLiteral("state");
const QString kModified = QStringLiteral("modified");

PLMErrorValue workspaceError(PLMWorkspaceErrorCode code, const QString &message)
{
    return PLMErrorValue(QLatin1String(PLMWorkspaceErrorDomain), code, message);
}

// A missing key and a value of another type both give an empty string, so a number under "name" is
// not turned into text and callers need one isEmpty test.
QString textField(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

} // namespace

PLMWorkspaceStore &PLMWorkspaceStore::sharedStore()
{
    static PLMWorkspaceStore store;
    return store;
}

QVariantList PLMWorkspaceStore::storedDictionaries() const
{
    const QVariant stored = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMWorkspacesSavedKey));
    // Any other stored type reads as an empty list, so the next successful save replaces that
    // value with a list of one element.
    return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
}

std::optional<PLMWorkspace> PLMWorkspaceStore::workspaceFromDictionary(const QVariant &element)
{
    if (element.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariantMap map = element.toMap();
    const QString identifier = textField(map, kID);
    const QString name = textField(map, kName);
    const QVariant state = map.value(kState);
    // All three are required, but an empty state map passes, as its type is tested and not its
    // content.
    if (identifier.isEmpty() || name.isEmpty() || state.typeId() != QMetaType::QVariantMap) {
        return std::nullopt;
    }
    const QVariant modified = map.value(kModified);
    // A missing or non-numeric time does not reject the workspace; it becomes 0, the start of 1970
    // in UTC. The stored unit is seconds with a fraction: 1700000000.25 becomes 1700000000250 ms.
    const double seconds = isNumber(modified) ? modified.toDouble() : 0;
    return PLMWorkspace{identifier, name, state.toMap(),
                        QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000), Qt::UTC)};
}

QList<PLMWorkspace> PLMWorkspaceStore::workspaces() const
{
    QList<PLMWorkspace> list;
    for (const QVariant &element : storedDictionaries()) {
        if (std::optional<PLMWorkspace> workspace = workspaceFromDictionary(element)) {
            list.append(std::move(*workspace));
        }
    }
    // The stable sort keeps names that compare equal in their stored order, so repeated reads list
    // them alike.
    std::stable_sort(list.begin(), list.end(), [](const PLMWorkspace &a, const PLMWorkspace &b) {
        return PLMLocalizedStandardLessThan(a.name, b.name);
    });
    return list;
}

std::optional<PLMWorkspace> PLMWorkspaceStore::workspaceWithIdentifier(const QString &identifier) const
{
    for (const PLMWorkspace &workspace : workspaces()) {
        if (workspace.identifier == identifier) {
            return workspace;
        }
    }
    return std::nullopt;
}

PLMResult<PLMWorkspace> PLMWorkspaceStore::saveWorkspaceNamed(const QString &name, const QVariantMap &state)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return workspaceError(PLMWorkspaceErrorEmptyName, QStringLiteral("Enter a workspace name."));
    }
    if (!PLMPropertyListValue(state)) {
        return workspaceError(PLMWorkspaceErrorUnstorableState,
                              QStringLiteral("The current workspace state could not be saved."));
    }
    QVariantList list = storedDictionaries();
    // The index counts raw elements, including those that do not parse, so it can be used directly
    // to overwrite the match below.
    qsizetype matched = -1;
    QString identifier;
    for (qsizetype index = 0; index < list.size(); ++index) {
        // An element that does not read as a workspace is kept, never matched.
        const std::optional<PLMWorkspace> workspace = workspaceFromDictionary(list.at(index));
        if (workspace && workspace->name.compare(trimmed, Qt::CaseInsensitive) == 0) {
            matched = index;
            identifier = workspace->identifier;
            break;
        }
    }
    // Empty here means that nothing matched, since workspaceFromDictionary refuses an element with
    // an empty identifier.
    if (identifier.isEmpty()) {
        identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    // The matched element is replaced whole, not merged: saving "work" over "Work" also changes
    // the stored spelling, and other keys of the old map are dropped.
    const QVariantMap element{{kID, identifier},
                              {kName, trimmed},
                              {kState, state},
                              {kModified, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0}};
    if (matched >= 0) {
        list[matched] = element;
    } else {
        list.append(element);
    }
    store(list);
    // The optional has a value here: identifier and trimmed name are not empty and the state is a
    // map, which is what the parser requires. Parsing the element also gives the caller the time
    // as a later read would.
    return *workspaceFromDictionary(element);
}

PLMResult<void> PLMWorkspaceStore::deleteWorkspaceWithIdentifier(const QString &identifier)
{
    QVariantList list = storedDictionaries();
    const qsizetype removed = list.removeIf([&](const QVariant &element) {
        const std::optional<PLMWorkspace> workspace = workspaceFromDictionary(element);
        return workspace && workspace->identifier == identifier;
    });
    // Nothing was removed, so the list is not rewritten and no notification goes out.
    if (removed == 0) {
        return workspaceError(PLMWorkspaceErrorNoSuchWorkspace, QStringLiteral("The workspace no longer exists."));
    }
    store(list);
    return {};
}

void PLMWorkspaceStore::store(const QVariantList &list)
{
    // The order matters: an observer may read the workspaces from its handler, so the new list has
    // to be handed over before the post.
    PLMSettingsStore::sharedStore().setLayoutValue(list, QLatin1String(PLMWorkspacesSavedKey));
    PLMNotificationCenter::defaultCenter().post({QLatin1String(PLMWorkspacesDidChangeNotification), this, {}});
}
