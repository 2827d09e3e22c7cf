// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/foldersync/PLMFolderSyncEngine.h"

#include <QList>
#include <QString>
#include <QVariantMap>

// A named set of folder sync settings: direction, delete permission, the row
// filter and the comparison options.
struct PLMSyncPreset {
    QString identifier; // "builtin.*" or an upper-case UUID for the user's
    QString name;
    bool userDefined = false;
    qint64 mode = PLMFolderSyncModeTwoWay; // kept as stored, even outside 0..2
    bool allowDeletes = false;
    bool changesOnly = true;
    PLMFolderCompareOptions options;
};

// Posted on the main thread after a save or a delete, with the store as object.
inline constexpr char PLMSyncPresetsDidChangeNotification[] = "PLMSyncPresetsDidChangeNotification";

// The four built-in presets, then the user's, stored as an array under
// "sync.presets.v1" through the settings store's own pair (no settings
// notice). Nothing is cached; every call reads or writes the stored array.
// Main thread.
class PLMSyncPresetStore
{
public:
    static PLMSyncPresetStore &sharedStore();

    QList<PLMSyncPreset> presets() const;
    std::optional<PLMSyncPreset> presetWithIdentifier(const QString &identifier) const;
    // Replaces the user preset of the same name (case-insensitive), keeping
    // its identifier, or appends a new one. The name is trimmed.
    PLMSyncPreset savePresetNamed(const QString &name, qint64 mode, bool allowDeletes, bool changesOnly,
                                  const PLMFolderCompareOptions &options);
    void deletePresetWithIdentifier(const QString &identifier);

    static QList<PLMSyncPreset> builtInPresets();
    static PLMFolderCompareOptions optionsFromDictionary(const QVariantMap &dictionary);
    static QVariantMap dictionaryForOptions(const PLMFolderCompareOptions &options);

private:
    void writeStored(const QVariantList &stored);
};
