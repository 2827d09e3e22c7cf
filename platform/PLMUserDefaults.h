// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

// The user defaults: a registered domain kept in memory (the built-in
// defaults, registered again at every start) under a persistent domain kept in
// one XML property list.
//
// Values are property-list values: bool, integer (qint64; int, uint and
// qlonglong are taken too), double, QString, QByteArray, QDateTime, and lists
// (QVariantList, QStringList) and maps (QVariantMap) of them, nested up to 512
// levels. They are kept in the form a new instance reads back from the file:
// integers as qint64, every list as a QVariantList, dates in UTC cut to the
// whole second; dates outside 1932-12-14 … 2069-01-19 (the range the property
// list library holds) are refused. Texts and keys holding U+0000 are refused,
// since the file cannot hold them.
//
// Reads take the stored value, else the registered one. The typed readers
// treat a stored value of an unusable type (a list where a number belongs, say)
// as absent, so a damaged or foreign value reads as the registered default;
// with neither, they read zero or empty.
//
// Writes change memory at once and reach the file on synchronize(), about a
// second after the last change (on a serial queue of its own) but never more
// than three seconds after the first change the file does not hold yet, and
// when the object is destroyed. The file is rewritten whole, aside and then
// renamed into place, with mode 0600; a missing folder is made with mode 0700.
// A file kept as a symbolic link stays one: its final target is rewritten.
//
// Several stores may share one file, in one process or several (the helper,
// a second instance before it hands over). Each write takes an exclusive
// flock on "<name>.lock" beside the file (waiting up to two seconds, else the
// write fails and stays pending), reads the file again, applies only the keys
// this store set or removed since its last write, and writes the result; the
// store's memory then holds what the file holds, with later changes on top.
// Between writes, a store does not see what others wrote.
//
// The file is read at construction and again at each write. A missing file is
// an empty persistent domain. Values of a kind the store does not hold (a UID,
// say) are skipped, inside lists and maps too. A file that cannot be parsed
// (not a property list, a root that is not a dictionary, an empty or oversized
// file, one nested too deeply) is moved aside to
// "<name>.damaged-<yyyyMMdd-HHmmss>" (then "-2", "-3" …) and reported once
// through takeLoadProblem(); the store then starts from the registered
// defaults alone (or, when found at a write, from its own changes) and its
// next write makes a fresh file. When it cannot be moved aside, or the file
// cannot be read at all (no permission, not a regular file), the problem is
// reported with an empty keptAsPath and nothing is ever written over it:
// synchronize() returns false.
//
// Thread-safe: every member may be called from any thread. The destructor
// writes pending changes; a delayed write that has not started by then never
// touches the file afterwards.

struct PLMUserDefaultsLoadProblem {
    QString filePath;   // the file that could not be read
    QString keptAsPath; // where it was moved; empty when it could not be moved
    QString reason;
};

class PLMUserDefaults
{
public:
    // The program's own defaults, in PLMUserDefaultsFilePath(); made on first
    // use (thread-safe) and destroyed at exit, which writes what is pending.
    static PLMUserDefaults &standardUserDefaults();

    explicit PLMUserDefaults(QString filePath);
    ~PLMUserDefaults();
    PLMUserDefaults(const PLMUserDefaults &) = delete;
    PLMUserDefaults &operator=(const PLMUserDefaults &) = delete;

    const QString &filePath() const;

    // Merges into the registered domain (existing registered keys are replaced).
    // Property-list values are kept in their stored form (above); other values
    // are kept as given, for objectForKey() alone. Never written to the file.
    void registerDefaults(const QVariantMap &defaults);
    QVariantMap registeredDefaults() const;

    QVariant objectForKey(const QString &key) const;
    bool hasStoredValue(const QString &key) const;

    // The typed readers: the stored value when it converts, else the
    // registered one when it converts, else zero or empty.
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
    // Integers; reals cut toward zero (when in range); booleans as 0 or 1;
    // texts holding a whole decimal number.
    qint64 integerForKey(const QString &key) const;
    // Reals, integers, booleans as 0 or 1, and texts holding a number.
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

// Whether a stored value is a number, and its value: integers of any width and
// finite reals. Booleans and texts are not numbers here (a true or a "3" where
// a number was written is a damaged value), nor are NaN and the infinities.
// Every reader of a number out of stored state or a dictionary from outside
// (layout values, saved window, tab and view state, the helper's listing)
// decides with this.
std::optional<double> PLMStoredNumber(const QVariant &value);
// A stored number that is whole and fits in qint64 (3.0 counts; 2.5 does not).
std::optional<qint64> PLMStoredInteger(const QVariant &value);

// The delay of a write after the last change (one second) and its cap after
// the first unsaved change (three seconds), unless a test of the delayed
// writes set shorter ones (std::nullopt restores them). Any thread; a change
// schedules its write with the values of the moment.
std::chrono::milliseconds PLMUserDefaultsWriteDelay();
void PLMSetUserDefaultsWriteDelayForTesting(std::optional<std::chrono::milliseconds> delay);
std::chrono::milliseconds PLMUserDefaultsMaximumWriteDelay();
void PLMSetUserDefaultsMaximumWriteDelayForTesting(std::optional<std::chrono::milliseconds> delay);
