// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

// The user defaults: a registered domain kept in memory (the built-in
// defaults, registered again at every start) under a persistent domain kept in
// one XML property list.
//
// Values are property-list values: bool, integer (qint64), double, QString,
// QByteArray, QDateTime, and lists (QVariantList, QStringList) and maps
// (QVariantMap) of them.
//
// Reads take the stored value, else the registered one. The typed readers
// treat a stored value of an unusable type (a list where a number belongs, say)
// as absent, so a damaged or foreign value reads as the registered default.
//
// Writes change memory at once and reach the file on synchronize(), a short
// while after the last change, and when the object is destroyed. The file is
// rewritten whole, aside and then renamed into place.
//
// A file that cannot be parsed is moved aside to "<name>.damaged-<time>" and
// reported once through takeLoadProblem(); the store then starts from the
// registered defaults alone. When it cannot be moved aside, nothing is ever
// written over it.
//
// Thread-safe.

struct PLMUserDefaultsLoadProblem {
    QString filePath;     // the file that could not be read
    QString keptAsPath;   // where it was moved; empty when it could not be moved
    QString reason;
};

class PLMUserDefaults
{
public:
    // The program's own defaults, in PLMUserDefaultsFilePath().
    static PLMUserDefaults &standardUserDefaults();

    explicit PLMUserDefaults(QString filePath);
    ~PLMUserDefaults();
    PLMUserDefaults(const PLMUserDefaults &) = delete;
    PLMUserDefaults &operator=(const PLMUserDefaults &) = delete;

    const QString &filePath() const;

    // Merges into the registered domain (existing registered keys are replaced).
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    QVariant objectForKey(const QString &key) const;
    bool hasStoredValue(const QString &key) const;

    // A stored number reads as its decimal text.
    QString stringForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    // A list whose elements are all texts; otherwise as if absent.
    QStringList stringArrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    std::optional<QDateTime> dateForKey(const QString &key) const;
    // Numbers (non-zero is true) and the texts "YES", "true", "1" / "NO",
    // "false", "0" in any case read as booleans.
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;

    // Stores a property-list value; returns false (storing nothing) for any
    // other value. An invalid QVariant removes the key.
    bool setObject(const QVariant &value, const QString &key);
    void setString(const QString &value, const QString &key) { setObject(value, key); }
    void setBool(bool value, const QString &key) { setObject(value, key); }
    void setInteger(qint64 value, const QString &key) { setObject(value, key); }
    void setDouble(double value, const QString &key) { setObject(value, key); }
    void removeObjectForKey(const QString &key);

    // Writes pending changes now; false when the file could not be written
    // (the changes stay in memory and are tried again on the next call).
    bool synchronize();

    // The stored values alone.
    QVariantMap persistentDomain() const;

    // The damaged-file report, handed out once.
    std::optional<PLMUserDefaultsLoadProblem> takeLoadProblem();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
