// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/foldersync/PLMSyncPresetStore.h"

#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"
#include "platform/PLMUserDefaults.h"

#include <QUuid>

namespace {

// Numbers (non-zero), and texts as the user defaults read them; anything
// else, or nothing, is false.
bool storedBool(const QVariant &value)
{
    // Numbers are tested as they are, so 0.5 is true here although storedInteger() cuts it to 0.
    if (const std::optional<double> number = PLMStoredNumber(value)) {
        return *number != 0;
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString) {
        // Surrounding blanks are dropped first. Text that is not a whole number parses as 0, so "
        // YES ", "1" and "-2" are true, while "on", "1.5" and "0" are false.
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text.toLongLong() != 0;
    }
    return false;
}

// Takes the same kinds of value as storedBool(), tried in the same order. A fraction is cut
// towards zero (2.9 gives 2), a bool gives 1 or 0, and text that is not a whole number gives 0.
qint64 storedInteger(const QVariant &value)
{
    if (const std::optional<double> number = PLMStoredNumber(value)) {
        return qint64(*number);
    }
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool() ? 1 : 0;
    }
    if (value.typeId() == QMetaType::QString) {
        return value.toString().trimmed().toLongLong();
    }
    return 0;
}

// Elements that are not text are dropped and the order of the rest is kept. A value that is not a
// list gives an empty list, so a damaged pattern entry does not cost the whole preset.
QStringList stringsOf(const QVariant &value)
{
    QStringList strings;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return strings;
    }
    for (const QVariant &element : value.toList()) {
        if (element.typeId() == QMetaType::QString) {
            strings.append(element.toString());
        }
    }
    return strings;
}

// Builds a plain list of variants, a form that stringsOf() reads back.
QVariantList stringList(const QStringList &strings)
{
    QVariantList list;
    for (const QString &string : strings) {
        list.append(string);
    }
    return list;
}

// A value of another type comes back as an empty string and is not converted, so a numeric id of 5
// does not become "5". Callers need just one isEmpty() test for both wrong and empty values.
QString nonEmptyString(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A stored value that is not a list counts as no presets. Saving and deleting start from this
// result and write it back whole, so their next write replaces such a value.
QVariantList storedArray()
{
    const QVariant stored = PLMSettingsStore::sharedStore().syncPresets();
    return stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
}

// The user flag comes last here but third in the struct, and deletes and changes are neighbouring
// bools. The braces fill the struct by position, so a change to its field order must be made here
// too.
PLMSyncPreset makePreset(const QString &identifier, const QString &name, qint64 mode, bool deletes, bool changes,
                         const PLMFolderCompareOptions &options, bool user)
{
    return PLMSyncPreset{identifier, name, user, mode, deletes, changes, options};
}

} // namespace

// The instance is built on the first call and lives until the program ends, which lets
// writeStored() hand out its address.
PLMSyncPresetStore &PLMSyncPresetStore::sharedStore()
{
    static PLMSyncPresetStore store;
    return store;
}

// These are made in code on each call and are not written to the stored array. Saving a preset
// called "Photos only" therefore adds a user preset beside the built-in one.
QList<PLMSyncPreset> PLMSyncPresetStore::builtInPresets()
{
    const PLMFolderCompareOptions defaults = PLMFolderCompareOptions::defaultOptions();
    PLMFolderCompareOptions verified = defaults;
    // Contents are compared in place of dates; the other options stay at their defaults.
    verified.compareContents = true;
    verified.compareDate = false;
    PLMFolderCompareOptions photos = defaults;
    // Both assignments replace the default pattern lists instead of adding to them.
    photos.includePatterns = {"*.jpg", "*.jpeg", "*.png", "*.heic", "*.tif", "*.tiff", "*.raw"};
    photos.excludePatterns = {".DS_Store", "._*"};
    return {
        makePreset("builtin.smart", "Smart two-way", PLMFolderSyncModeTwoWay, false, true, defaults, false),
        makePreset("builtin.mirror", "Mirror left -> right", PLMFolderSyncModeLeftToRight, true, true, defaults, false),
        makePreset("builtin.verified", "Verify contents", PLMFolderSyncModeTwoWay, false, true, verified, false),
        makePreset("builtin.photos", "Photos only", PLMFolderSyncModeTwoWay, false, true, photos, false),
    };
}

// Entries that fail the checks are skipped in the result but stay in the stored array.
QList<PLMSyncPreset> PLMSyncPresetStore::presets() const
{
    QList<PLMSyncPreset> presets = builtInPresets();
    for (const QVariant &value : storedArray()) {
        if (value.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap entry = value.toMap();
        const QString identifier = nonEmptyString(entry.value("id"));
        const QString name = nonEmptyString(entry.value("name"));
        const QVariant options = entry.value("options");
        // Identifier, name and an options map are required. The remaining fields have fallbacks:
        // without "mode" the preset gets 0, and without "deletes" or "changes" it gets false.
        if (identifier.isEmpty() || name.isEmpty() || options.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        presets.append(makePreset(identifier, name, storedInteger(entry.value("mode")),
                                  storedBool(entry.value("deletes")), storedBool(entry.value("changes")),
                                  optionsFromDictionary(options.toMap()), true));
    }
    return presets;
}

// The match is exact, including case. Built-in presets come first in presets(), so they win over a
// stored entry with the same identifier.
std::optional<PLMSyncPreset> PLMSyncPresetStore::presetWithIdentifier(const QString &identifier) const
{
    for (const PLMSyncPreset &preset : presets()) {
        if (preset.identifier == identifier) {
            return preset;
        }
    }
    return std::nullopt;
}

// An existing entry is replaced whole and nothing of it but the identifier survives. The result is
// built from the arguments, not read back from the settings.
PLMSyncPreset PLMSyncPresetStore::savePresetNamed(const QString &name, qint64 mode, bool allowDeletes, bool changesOnly,
                                                  const PLMFolderCompareOptions &options)
{
    const QString trimmed = name.trimmed();
    QVariantList stored = storedArray();
    QVariantMap entry{{"name", trimmed},
                      {"mode", mode},
                      {"deletes", allowDeletes},
                      {"changes", changesOnly},
                      {"options", dictionaryForOptions(options)}};
    // Case folding makes "HOLIDAY" find a stored "Holiday". The stored name is compared untrimmed,
    // and the first match ends the search.
    const QString folded = trimmed.toCaseFolded();
    qsizetype found = -1;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QVariant storedName = stored.at(i).toMap().value("name");
        if (stored.at(i).typeId() == QMetaType::QVariantMap && storedName.typeId() == QMetaType::QString
            && storedName.toString().toCaseFolded() == folded) {
            found = i;
            break;
        }
    }
    const QString newIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (found >= 0) {
        const QVariant oldIdentifier = stored.at(found).toMap().value("id");
        // Keeping the old identifier lets code that remembers it still find the preset. The new
        // one steps in when the stored id is not text.
        entry.insert("id", oldIdentifier.typeId() == QMetaType::QString ? oldIdentifier.toString() : newIdentifier);
        // Assigning in place keeps the preset's position in the list.
        stored[found] = entry;
    } else {
        entry.insert("id", newIdentifier);
        stored.append(entry);
    }
    writeStored(stored);
    return makePreset(entry.value("id").toString(), trimmed, mode, allowDeletes, changesOnly, options, true);
}

// Drops every map entry with this identifier and keeps the rest, including entries that presets()
// cannot read. The array is written and the notification posted even when nothing matched.
void PLMSyncPresetStore::deletePresetWithIdentifier(const QString &identifier)
{
    QVariantList kept;
    for (const QVariant &value : storedArray()) {
        if (value.typeId() == QMetaType::QVariantMap && value.toMap().value("id") == QVariant(identifier)) {
            continue;
        }
        kept.append(value);
    }
    writeStored(kept);
}

// Saves and deletes both end here. The array is stored before the notification goes out, so an
// observer that calls presets() gets the new list.
void PLMSyncPresetStore::writeStored(const QVariantList &stored)
{
    PLMSettingsStore::sharedStore().setSyncPresets(stored);
    PLMDispatch::runOnMain(
        [this] { PLMNotificationCenter::defaultCenter().post(PLMSyncPresetsDidChangeNotification, this); });
}

PLMFolderCompareOptions PLMSyncPresetStore::optionsFromDictionary(const QVariantMap &dictionary)
{
    // Options without a key below keep their default values. The seven that have one are
    // overwritten in every case, so a missing key means false or an empty list, not the default.
    PLMFolderCompareOptions options = PLMFolderCompareOptions::defaultOptions();
    options.includeSubfolders = storedBool(dictionary.value("subfolders"));
    options.includeHiddenItems = storedBool(dictionary.value("hidden"));
    options.compareSize = storedBool(dictionary.value("size"));
    options.compareDate = storedBool(dictionary.value("date"));
    options.compareContents = storedBool(dictionary.value("contents"));
    options.includePatterns = stringsOf(dictionary.value("include"));
    options.excludePatterns = stringsOf(dictionary.value("exclude"));
    return options;
}

// The keys must stay the same as those in optionsFromDictionary(), or a saved option reads back as
// false or empty.
QVariantMap PLMSyncPresetStore::dictionaryForOptions(const PLMFolderCompareOptions &options)
{
    return {{"subfolders", options.includeSubfolders},
            {"hidden", options.includeHiddenItems},
            {"size", options.compareSize},
            {"date", options.compareDate},
            {"contents", options.compareContents},
            {"include", stringList(options.includePatterns)},
            {"exclude", stringList(options.excludePatterns)}};
}
