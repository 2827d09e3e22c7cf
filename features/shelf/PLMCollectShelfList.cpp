// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/shelf/PLMCollectShelfList.h"

#include <QSet>

#include <algorithm>

// Keeps an ordered list of URLs together with a log of the edits made to it, so that the edits can
// be replayed on a saved value that changed elsewhere. m_urls and m_keys run in parallel by row,
// and m_rows finds a row by key; an edit has to leave all three in agreement. Edits that add,
// remove or replace an item also append to m_changes, in order. merged() replays that log onto
// another list without touching this one, and reset() or acceptChanges() then empties it and sets
// a new base.
QString PLMCollectShelfList::keyForURL(const QUrl &url)
{
    // The encoded form is plain ASCII, so the Latin-1 conversion loses nothing.
    return QString::fromLatin1(url.toEncoded());
}

QList<QUrl> PLMCollectShelfList::urlsFromSavedValue(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) {
        return {};
    }
    // A QStringList converts as well, so both accepted types go through the same loop.
    const QVariantList items = value.toList();
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const QVariant &item : items) {
        if (item.typeId() != QMetaType::QString) {
            // One item of another type voids the whole value, while a string that is no usable URL
            // is only skipped below.
            return {};
        }
        const QUrl url = QUrl::fromEncoded(item.toString().toUtf8(), QUrl::StrictMode);
        // Only absolute references can be acted on later.
        if (url.isValid() && !url.scheme().isEmpty() && !url.isRelative()) {
            urls.append(url);
        }
    }
    return urls;
}

void PLMCollectShelfList::reindex()
{
    m_keys.clear();
    m_keys.reserve(m_urls.size());
    for (const QUrl &url : std::as_const(m_urls)) {
        m_keys.append(keyForURL(url));
    }
    m_rows.clear();
    m_rows.reserve(m_urls.size());
    // With duplicates from a hand-edited value the first row answers.
    for (qsizetype row = m_urls.size() - 1; row >= 0; --row) {
        // For keys A, B, A the inserts run over rows 2, 1, 0, so A ends up at row 0.
        m_rows.insert(m_keys.at(row), row);
    }
}

void PLMCollectShelfList::reset(const QList<QUrl> &urls)
{
    m_urls = urls;
    m_changes.clear();
    reindex();
    // Comes after reindex(), because savedValue() reads m_keys. The base is the list as encoded
    // here: if the stored value held strings that were dropped on reading, the two differ.
    m_baseKeys = savedValue();
}

void PLMCollectShelfList::acceptChanges()
{
    m_changes.clear();
    m_baseKeys = savedValue();
}

QList<qsizetype> PLMCollectShelfList::add(const QList<QUrl> &urls)
{
    QStringList keys;
    keys.reserve(urls.size());
    for (const QUrl &url : urls) {
        keys.append(keyForURL(url));
    }
    return add(urls, keys);
}

QList<qsizetype> PLMCollectShelfList::add(const QList<QUrl> &urls, const QStringList &keys)
{
    QList<qsizetype> rows;
    for (qsizetype index = 0; index < urls.size() && index < keys.size(); ++index) {
        const QString &key = keys.at(index);
        // m_rows grows inside the loop, so a URL given twice in one call is also caught here.
        if (key.isEmpty() || m_rows.contains(key)) {
            continue;
        }
        // The new row is the size before the append. With three items held, adding X, a held item
        // and Y returns rows 3 and 4.
        rows.append(m_urls.size());
        m_rows.insert(key, m_urls.size());
        m_urls.append(urls.at(index));
        m_keys.append(key);
        m_changes.append({Change::Kind::Add, key, urls.at(index)});
    }
    return rows;
}

qsizetype PLMCollectShelfList::removeRows(const QList<qsizetype> &rows)
{
    // Flags by row make the order of `rows` and repeated entries irrelevant.
    QList<bool> removed(m_urls.size(), false);
    qsizetype first = -1;
    for (qsizetype row : rows) {
        if (row >= 0 && row < m_urls.size()) {
            removed[row] = true;
            first = first < 0 ? row : std::min(first, row);
        }
    }
    if (first < 0) {
        return -1;
    }
    QList<QUrl> kept;
    QStringList keptKeys;
    kept.reserve(m_urls.size());
    keptKeys.reserve(m_urls.size());
    for (qsizetype row = 0; row < m_urls.size(); ++row) {
        if (removed.at(row)) {
            m_changes.append({Change::Kind::Remove, m_keys.at(row), {}});
        } else {
            kept.append(m_urls.at(row));
            keptKeys.append(m_keys.at(row));
        }
    }
    m_urls = std::move(kept);
    m_keys = std::move(keptKeys);
    // Row numbers after a gap have shifted, so the index is made anew, from the keys already at
    // hand instead of encoding each URL again as reindex() would.
    m_rows.clear();
    m_rows.reserve(m_urls.size());
    for (qsizetype row = m_keys.size() - 1; row >= 0; --row) {
        m_rows.insert(m_keys.at(row), row);
    }
    // Of five items, removing rows 1 and 3 gives 1; removing rows 3 and 4 leaves three items, so 3
    // is clamped to 2.
    return m_urls.isEmpty() ? -1 : std::min(first, m_urls.size() - 1);
}

bool PLMCollectShelfList::replace(const QList<QUrl> &from, const QList<QUrl> &to)
{
    if (from.isEmpty() || from.size() != to.size()) {
        return false;
    }
    QHash<QString, QUrl> map;
    for (qsizetype index = 0; index < from.size(); ++index) {
        const QString key = keyForURL(from.at(index));
        if (!key.isEmpty()) {
            map.insert(key, to.at(index));
        }
    }
    bool changed = false;
    QList<QUrl> result;
    result.reserve(m_urls.size());
    QSet<QString> seen;
    for (const QUrl &url : std::as_const(m_urls)) {
        const QString key = keyForURL(url);
        const auto found = map.constFind(key);
        QUrl item = url;
        // A pair that maps an item to itself or to an empty URL is passed over and logs nothing.
        if (found != map.constEnd() && keyForURL(*found) != key && !keyForURL(*found).isEmpty()) {
            item = *found;
            m_changes.append({Change::Kind::Replace, key, item});
            changed = true;
        }
        const QString itemKey = keyForURL(item);
        // The first occurrence keeps its place. With A, B, C and A replaced by B, row 0 becomes B,
        // the old B is dropped, and B, C remain.
        if (seen.contains(itemKey)) {
            changed = true;
            continue;
        }
        seen.insert(itemKey);
        result.append(item);
    }
    if (changed) {
        m_urls = std::move(result);
        reindex();
    }
    return changed;
}

bool PLMCollectShelfList::clear()
{
    if (m_urls.isEmpty()) {
        return false;
    }
    // Logged key by key, so that merged() removes just the items this list held and keeps those
    // another window has added since.
    for (const QString &key : std::as_const(m_keys)) {
        m_changes.append({Change::Kind::Remove, key, {}});
    }
    m_urls.clear();
    m_keys.clear();
    m_rows.clear();
    return true;
}

QStringList PLMCollectShelfList::savedValue() const
{
    QStringList strings;
    strings.reserve(m_keys.size());
    for (const QString &key : m_keys) {
        if (!key.isEmpty()) {
            strings.append(key);
        }
    }
    return strings;
}

QList<QUrl> PLMCollectShelfList::merged(const QList<QUrl> &stored) const
{
    QList<QUrl> result = stored;
    // Mirrors the keys in `result`, so that membership tests need no scan.
    QSet<QString> keys;
    for (const QUrl &url : stored) {
        keys.insert(keyForURL(url));
    }
    // Removals come in runs (a selection, a clear); each run filters once.
    QSet<QString> pendingRemovals;
    const auto flushRemovals = [&] {
        if (pendingRemovals.isEmpty()) {
            return;
        }
        result.removeIf([&](const QUrl &url) { return pendingRemovals.contains(keyForURL(url)); });
        keys.subtract(pendingRemovals);
        pendingRemovals.clear();
    };
    for (const Change &change : m_changes) {
        switch (change.kind) {
        case Change::Kind::Remove:
            pendingRemovals.insert(change.key);
            break;
        case Change::Kind::Add:
            // Removals logged earlier must take effect first. For stored A, B, C with A removed
            // and then added again, A would otherwise still count as held and the add be skipped;
            // flushed first, the result is B, C, A.
            flushRemovals();
            if (!keys.contains(change.key)) {
                keys.insert(change.key);
                result.append(change.to);
            }
            break;
        case Change::Kind::Replace: {
            flushRemovals();
            const QString toKey = keyForURL(change.to);
            const bool targetHeld = keys.contains(toKey);
            // If another window has already removed the old item, the loop finds nothing and the
            // replacement is not added.
            for (qsizetype row = 0; row < result.size(); ++row) {
                if (keyForURL(result.at(row)) != change.key) {
                    continue;
                }
                // The new item is already in the stored list, so only the old one goes: stored A,
                // B with A replaced by B gives B.
                if (targetHeld) {
                    result.removeAt(row);
                } else {
                    result[row] = change.to;
                    keys.insert(toKey);
                }
                keys.remove(change.key);
                break;
            }
            break;
        }
        }
    }
    // Applies a run of removals that no later add or replacement has flushed.
    flushRemovals();
    return result;
}
