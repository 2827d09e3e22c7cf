// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMCommandHistory.h"

// Holds the command bar's past lines and the place reached while browsing them. load and record
// both trim, avoid repeats, keep to the limit and end browsing, because a cursor into a changed
// list would point at another entry. navigate moves that cursor, where -1 means the field holds
// the user's own text.
void PLMCommandHistory::load(const QVariantList &stored)
{
    m_entries.clear();
    for (const QVariant &value : stored) {
        if (m_entries.size() >= kLimit) {
            break;
        }
        if (value.typeId() != QMetaType::QString) {
            continue;
        }
        const QString entry = value.toString().trimmed();
        if (!entry.isEmpty() && !m_entries.contains(entry)) {
            m_entries.append(entry);
        }
    }
    endBrowsing();
}

QVariantList PLMCommandHistory::storedValue() const
{
    QVariantList list;
    list.reserve(m_entries.size());
    for (const QString &entry : m_entries) {
        list.append(entry);
    }
    return list;
}

bool PLMCommandHistory::record(const QString &line)
{
    const QString entry = line.trimmed();
    if (entry.isEmpty()) {
        return false;
    }
    // Running an old line again moves it to the front: a, b, c becomes c, a, b after c.
    m_entries.removeAll(entry);
    m_entries.prepend(entry);
    while (m_entries.size() > kLimit) {
        m_entries.removeLast();
    }
    endBrowsing();
    return true;
}

std::optional<QString> PLMCommandHistory::navigate(int direction, const QString &fieldText)
{
    if (m_entries.isEmpty()) {
        return std::nullopt;
    }
    if (direction < 0) {
        if (m_cursor < 0) {
            m_draft = fieldText;
            m_cursor = 0;
        } else if (m_cursor + 1 < m_entries.size()) {
            // At the oldest entry the cursor stays, and Up returns that same entry again.
            ++m_cursor;
        }
        return m_entries.at(m_cursor);
    }
    if (m_cursor < 0) {
        return std::nullopt;
    }
    if (m_cursor == 0) {
        // Copied first, because endBrowsing clears the draft.
        const QString draft = m_draft;
        endBrowsing();
        return draft;
    }
    --m_cursor;
    return m_entries.at(m_cursor);
}

void PLMCommandHistory::endBrowsing()
{
    m_cursor = -1;
    m_draft.clear();
}

bool PLMCommandLineIsRecorded(const QString &typedLine)
{
    return !typedLine.isEmpty() && !typedLine.front().isSpace();
}
