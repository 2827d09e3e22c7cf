// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// The command bar's run lines, most recent first, no two equal, at most 32,
// and the browsing through them with Up and Down: browsing starts at the
// newest entry and keeps what the field held as a draft, which Down past the
// newest entry gives back. Main thread.
class PLMCommandHistory
{
public:
    static constexpr qsizetype kLimit = 32;

    // The stored list: non-text and blank items skipped, entries trimmed,
    // repeats dropped, the first 32 kept. Ends browsing.
    void load(const QVariantList &stored);
    QVariantList storedValue() const;
    const QStringList &entries() const { return m_entries; }

    // Puts `line` (trimmed) in front, removing an equal entry and the oldest
    // past 32, and ends browsing. False for a blank line.
    bool record(const QString &line);

    // Up (-1, older) or Down (+1, newer) from `fieldText`: the text the
    // field shows next, or none when nothing changes.
    std::optional<QString> navigate(int direction, const QString &fieldText);
    // The user edited the field: browsing ends.
    void endBrowsing();
    bool isBrowsing() const { return m_cursor >= 0; }

private:
    QStringList m_entries;
    qsizetype m_cursor = -1;
    QString m_draft;
};

// A line the history keeps: trimmed, and not typed with a leading blank (the
// shells' way of keeping a line out of the history).
bool PLMCommandLineIsRecorded(const QString &typedLine);
