// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

inline constexpr char PLMWorkspaceErrorDomain[] = "PLMWorkspaceError";
enum PLMWorkspaceErrorCode : qint64 {
    PLMWorkspaceErrorEmptyName = 1,
    PLMWorkspaceErrorUnstorableState = 2,
    PLMWorkspaceErrorNoSuchWorkspace = 3,
};
// Posted (object: the store) after every save or delete, on the thread that
// made it.
inline constexpr char PLMWorkspacesDidChangeNotification[] = "PLMWorkspacesDidChangeNotification";

// A saved workspace as handed out: a snapshot, changing it stores nothing.
struct PLMWorkspace {
    QString identifier;
    QString name;
    QVariantMap state; // kept as stored, not read here
    QDateTime modifiedAt;
};

// The saved workspaces: one list in the settings store's layout values,
// without a cache (every read goes to the store, every change rewrites the
// list). Elements it cannot read stay stored and are never matched.
// Main thread.
class PLMWorkspaceStore
{
public:
    static PLMWorkspaceStore &sharedStore();

    QVariantList storedDictionaries() const;
    static std::optional<PLMWorkspace> workspaceFromDictionary(const QVariant &element);
    // Sorted by name in the file browser's order.
    QList<PLMWorkspace> workspaces() const;
    std::optional<PLMWorkspace> workspaceWithIdentifier(const QString &identifier) const;
    // Replaces the first workspace whose name equals the trimmed name in any
    // letter case (keeping its identifier and position), else appends one.
    PLMResult<PLMWorkspace> saveWorkspaceNamed(const QString &name, const QVariantMap &state);
    // Removes every workspace with the identifier.
    PLMResult<void> deleteWorkspaceWithIdentifier(const QString &identifier);

private:
    PLMWorkspaceStore() = default;
    void store(const QVariantList &list);
};
