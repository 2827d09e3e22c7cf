// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

// The Collect Shelf's list of item references, without any view: it keeps
// the order in which items came, never holds two items with the same encoded
// URL (exact bytes: a trailing slash makes another item) nor an empty one,
// and never touches a file.
//
// Several windows keep a list each over one saved value. So that no window
// undoes another's work with a stale copy, a list remembers its own changes
// since it last took the saved value (adds, removals, replacements) and
// `merged` replays only those onto the value as it is now; the window then
// stores the result and takes it as its new list (`reset`).
//
// Value type; main thread in practice, no locking.
class PLMCollectShelfList
{
public:
    // The key an item is compared and saved by: its fully encoded URL.
    static QString keyForURL(const QUrl &url);
    // The saved form: a list of URL strings. Anything else (a number, a list
    // holding a non-string) reads as no items; strings that are no absolute
    // URL are dropped. Duplicates read as they are.
    static QList<QUrl> urlsFromSavedValue(const QVariant &value);

    const QList<QUrl> &urls() const { return m_urls; }
    qsizetype size() const { return m_urls.size(); }
    bool isEmpty() const { return m_urls.isEmpty(); }
    bool contains(const QUrl &url) const { return m_rows.contains(keyForURL(url)); }
    // The row of `url`, or -1.
    qsizetype rowOf(const QUrl &url) const { return rowOf(keyForURL(url)); }
    qsizetype rowOf(const QString &key) const { return m_rows.value(key, -1); }

    // Takes `urls` as they are (the saved value) and forgets own changes.
    void reset(const QList<QUrl> &urls);

    // Appends the items not yet held, in order; returns their rows.
    QList<qsizetype> add(const QList<QUrl> &urls);
    // The same with the items' keys (keyForURL) already made.
    QList<qsizetype> add(const QList<QUrl> &urls, const QStringList &keys);
    // Removes the given rows (any order; rows outside the list are ignored).
    // Returns the row to select afterwards: the first removed position,
    // clamped to the new last row; -1 when the list became empty or nothing
    // was removed.
    qsizetype removeRows(const QList<qsizetype> &rows);
    // Replaces, in place, every item equal to one of `from` by the item at
    // the same position of `to`; a later pair of the same old item wins. An
    // item whose replacement is already on the list is removed instead, so
    // no duplicate arises. Nothing happens unless both lists are non-empty
    // and of equal length. Returns whether anything changed.
    bool replace(const QList<QUrl> &from, const QList<QUrl> &to);
    // Removes everything; false when it was empty.
    bool clear();

    // The saved form of the list: one encoded URL string per item.
    QStringList savedValue() const;
    // The saved form as it was at the last reset.
    const QStringList &baseValue() const { return m_baseKeys; }
    // Whether own changes wait to be merged.
    bool hasChanges() const { return !m_changes.isEmpty(); }
    // Takes the list as it is now as the saved form (nobody else changed it
    // since the last reset): forgets own changes without rereading.
    void acceptChanges();
    // `stored` (the saved value as another window may have left it) with
    // this list's own changes since its last reset applied.
    QList<QUrl> merged(const QList<QUrl> &stored) const;

private:
    struct Change {
        enum class Kind { Add, Remove, Replace } kind;
        QString key;
        QUrl to; // Add: the item; Replace: the new item
    };
    void reindex();

    QList<QUrl> m_urls;
    QStringList m_keys;               // the key of each item, by row
    QHash<QString, qsizetype> m_rows; // key → row
    QStringList m_baseKeys;
    QList<Change> m_changes;
};
