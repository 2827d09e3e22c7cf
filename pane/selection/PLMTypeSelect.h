// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMKeyDescription.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractItemModel;

// Type-to-select of a pane's list and grids: printable keys typed with no modifier but
// Shift build a search text, and the first row whose name starts with it is
// selected. Names and text are compared folded as the name order folds them
// at its first level: case and accents ignored ("é" matches "E"). The text
// grows while keys come within the desktop's keyboard input interval and
// starts again after a longer pause or any named key (arrows, Return, …).
// A space extends a text already started but never starts one.
//
// The clock is injected so that tests drive the pause themselves. Main
// thread.
class PLMTypeSelect
{
public:
    // A monotonic clock.
    using Clock = std::function<std::chrono::milliseconds()>;

    // Empty clock: the steady clock; a zero interval: the desktop's keyboard
    // input interval.
    explicit PLMTypeSelect(Clock clock = {}, std::chrono::milliseconds interval = {});

    // Adds the key to the search text and returns the whole text, or an
    // empty text when the key does not type-select (a modifier other than
    // Shift, no printable text, a named key), which also forgets the text.
    // A modifier key pressed on its own changes nothing.
    QString typeKey(const PLMKeyDescription &key);
    void reset();
    // A key pressed in a view over `model` whose names are in `nameColumn`:
    // when it type-selects, the first matching row (-1: none matches);
    // nullopt when it does not, so that the view handles the key otherwise.
    // Keys the key map binds are its own, even plain letters.
    std::optional<qsizetype> rowForKey(const PLMKeyDescription &key, const QAbstractItemModel *model, int nameColumn);
    const QString &text() const { return m_text; }
    std::chrono::milliseconds interval() const { return m_interval; }

    // The first of `rowCount` rows whose name starts with `text` (folded),
    // or -1.
    static qsizetype firstMatchingRow(qsizetype rowCount, const std::function<QString(qsizetype row)> &nameAt,
                                      QStringView text);
    // `text` without case and accents.
    static QString folded(QStringView text);
    // Whether `name`, folded, starts with `foldedPrefix`. Folds only as much
    // of the name as it compares.
    static bool startsWithFolded(QStringView name, QStringView foldedPrefix);

private:
    Clock m_clock;
    std::chrono::milliseconds m_interval;
    std::chrono::milliseconds m_lastKey{0};
    QString m_text;
};
