// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMSettingsKeys.h"
#include "platform/PLMNotificationCenter.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

class PLMUserDefaults;

// Posted after every settings write, sender the store (the key map posts it
// with no sender after storing key bindings). Its user info holds the changed
// keys under PLMSettingsChangedKeysKey; a notice without that entry may have
// changed anything.
inline constexpr char PLMSettingsDidChangeNotification[] = "PLMSettingsDidChangeNotification";
inline constexpr char PLMSettingsChangedKeysKey[] = "keys";

// The key names of file-type group `group` (1 to 8).
QString PLMFileTypeColorKey(unsigned long group);
QString PLMFileTypeExtensionsKey(unsigned long group);
inline constexpr int kPLMFileTypeGroupCount = 8;

// What went wrong with the settings file at start; told to the user once.
struct PLMSettingsLoadProblem {
    enum class Kind {
        Damaged,    // could not be parsed; kept aside, or left as it was when that failed
        Unreadable, // exists but cannot be read (permission, not a file)
        CannotSave, // the settings folder or file cannot be written
    };
    Kind kind = Kind::Damaged;
    QString filePath;
    QString keptAsPath; // where a damaged file was moved; empty when it stayed
    QString reason;
};

// The one gateway to the user's settings.
//
// At construction the registered defaults (every key of PLMSettingsKeys.h
// that has one, plus the colours of the appearance preset "System") are
// registered with the user defaults, retired keys are removed and invalid
// stored values repaired; nothing else is stored. Reads come from the stored
// value, else the registered one.
//
// Writes store the value, synchronise and post PLMSettingsDidChangeNotification
// on the calling thread (the main thread). Layout keys (window frames, the
// split fraction) are written without the notice.
//
// Reads are thread-safe. fileTypeTextColorForFileName() keeps the parsed
// extension lists and drops them on every write.
class PLMSettingsStore
{
public:
    // The process-wide store over the standard user defaults; made once,
    // thread-safely.
    static PLMSettingsStore &sharedStore();

    // A store over `defaults` (which must outlive it) posting on `center`.
    explicit PLMSettingsStore(PLMUserDefaults &defaults,
                              PLMNotificationCenter &center = PLMNotificationCenter::defaultCenter());
    ~PLMSettingsStore();
    PLMSettingsStore(const PLMSettingsStore &) = delete;
    PLMSettingsStore &operator=(const PLMSettingsStore &) = delete;

    // The registered defaults (81 keys), rebuilt at every call.
    static QVariantMap defaults();
    static const QStringList &retiredKeys();
    void registerDefaults();
    void validateStoredSettings();

    // Reads
    QString stringForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    bool hasStoredValue(const QString &key) const;
    // The colour of a "#RRGGBB" setting, or `fallback` when it is empty or
    // not hexadecimal.
    QColor colorForKey(const QString &key, const QColor &fallback) const;
    // Need a QGuiApplication.
    QFont fileListFont() const;
    QFont previewTextFont() const;
    // The readable text colour of the file's type group, or none when file
    // type colours are off or no group matches. Main thread (reads the
    // application palette for the fallbacks).
    std::optional<QColor> fileTypeTextColorForFileName(const QString &fileName, bool selected) const;

    // Writes (main thread), each followed by the change notice.
    void setString(const QString &value, const QString &key);
    void setBool(bool value, const QString &key);
    void setInteger(qint64 value, const QString &key);
    void setDouble(double value, const QString &key);
    void setArray(const QVariantList &value, const QString &key);
    void setColor(const QColor &color, const QString &key);
    void applyAppearancePresetNamed(const QString &name);
    // Removes every registered key, registers and repairs again, then posts.
    void resetDefaults();
    void flushChange(const QStringList &keys = {});

    // Observes changes that may touch `key`; the callback runs on the posting
    // thread.
    [[nodiscard]] PLMNotificationObserver observeKey(const QString &key, std::function<void()> callback) const;
    // The same, delivered on `queue` (widgets observe on the main queue: a
    // notice may be posted from any thread).
    [[nodiscard]] PLMNotificationObserver observeKey(const QString &key, PLMDispatchQueueRef queue,
                                                     std::function<void()> callback) const;
    // Whether a change notice may have touched `key`.
    static bool notificationConcernsKey(const PLMNotification &notification, const QString &key);

    // Appearance presets (data in PLMAppearancePresets.cpp).
    static const QStringList &appearancePresetNames();
    // The 39 colour values of the preset, or of "System" for an unknown name.
    static QVariantMap appearancePresetValuesForName(const QString &name);

    // "hotkeys.bindings" as stored (an invalid QVariant when there is none),
    // and its write (std::nullopt removes it), which posts the change notice.
    QVariant hotkeyBindings() const;
    void setHotkeyBindings(const std::optional<QVariantMap> &bindings);

    // The folder access grants ("security.scopedFolderBookmarks"), read and
    // written whole, synchronised at once, without the change notice.
    QVariantMap folderAccessGrants() const;
    void setFolderAccessGrants(const QVariantMap &grants);

    // The user's folder sync presets ("sync.presets.v1"), read and written
    // whole without the change notice (their store posts its own).
    QVariant syncPresets() const;
    void setSyncPresets(const QVariantList &presets);

    // The quick action keys (PLMSettingQuickActions*) as stored, an invalid
    // QVariant when absent; written together and synchronised, without the
    // change notice (their store posts its own). False when the values could
    // not be stored.
    QVariant quickActionsValue(const QString &key) const;
    bool setQuickActions(const QVariantList &items, bool hasToolbarItems, const QVariantMap &shortcutMap);

    // The panes' recent locations ("general.history"), oldest first, written
    // after every navigation without the change notice (nothing redraws for
    // it).
    QStringList recentHistory() const;
    void setRecentHistory(const QStringList &entries);

    // The side preview's word wrap, written without the change notice (the
    // panel that toggles it is the only reader while it lives).
    bool previewWordWrap() const;
    void setPreviewWordWrap(bool wrap);

    // Layout state, written without the change notice.
    QByteArray windowFrameForName(const QString &name) const;
    void setWindowFrameForName(const QByteArray &frame, const QString &name);
    void removeWindowFrameForName(const QString &name);
    bool hasWindowFrameForName(const QString &name) const;
    double mainPaneSplitFraction() const;
    void setMainPaneSplitFraction(double fraction);
    // A layout value (a pane's sort, column widths and visible columns; the
    // window's split fraction, sidebar, preview and shelf sizes) as stored:
    // an invalid QVariant when there is none, so that a caller can tell a
    // number from a damaged value. Writing an invalid QVariant removes it;
    // a value that is no property-list value stores nothing.
    QVariant layoutValueForKey(const QString &key) const;
    void setLayoutValue(const QVariant &value, const QString &key);

    // Writes pending changes now (at termination).
    bool synchronize();
    // The start-up problem with the settings file, handed out once.
    std::optional<PLMSettingsLoadProblem> takeLoadProblem();

private:
    void store(const QVariant &value, const QString &key);
    void checkApplicationValue(const QString &key, const QString &defaultValue);
    void checkAllowedValue(const QString &key, const QStringList &allowed, const QString &defaultValue);
    void repairFontSize(const QString &key);
    void noteLoadProblem();

    struct Private;
    std::unique_ptr<Private> d;
};
