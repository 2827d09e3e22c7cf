// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointF>

#include <chrono>
#include <functional>

// Click-to-rename: a second plain click on the name of the one selected row
// starts an in-place rename once the double-click interval (plus 20 ms) has
// passed after the release, unless a second click, a drag of more than 3
// points, a held press of more than 0.65 s or a change of selection came
// first.
//
// States: clear or armed. Every arm and every clear bumps a token; a
// scheduled completion acts only when the token is still the one it saw,
// so at most one timer can act. The clock (event timestamps in seconds)
// and the scheduler are injected, so tests drive time themselves. Main
// thread.
class PLMClickToRename
{
public:
    // Runs `block` after `delay` on the main thread.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> block)>;

    struct Environment {
        Scheduler scheduler;
        std::chrono::milliseconds doubleClickInterval{400};
        std::function<qsizetype(QPointF)> rowAtPoint;
        std::function<bool(QPointF)> isInNameColumn;
        std::function<QList<qsizetype>()> selectedRows;
        std::function<bool()> isInWindow; // absent: yes
        // Absent: nothing arms.
        std::function<void(qsizetype)> renameRow;
    };

    // What a left mouse-down saw.
    struct Press {
        qsizetype row = -1;
        QPointF point;
        double timestamp = 0;
        int clickCount = 1;
        bool plain = true; // no Shift, Ctrl, Alt or Super
        bool inNameColumn = false;
    };

    inline static constexpr double kMaximumPressSeconds = 0.65;
    inline static constexpr double kDragDistance = 3.0;
    inline static constexpr std::chrono::milliseconds kExtraDelay{20};

    explicit PLMClickToRename(Environment environment);

    // Arms when the press is plain, single, in the name column of the one
    // selected row of the active pane and no rename is open; clears
    // otherwise. `selection` is the selection at the press.
    bool pressed(const Press &press, bool active, bool renaming, const QList<qsizetype> &selection);
    void dragged(QPointF point);
    // The release (or the end of tracking): schedules the completion.
    void schedule(QPointF point, double timestamp);
    // Starts the rename when it is due; clears the pending state either way.
    bool complete(QPointF point, double timestamp);
    void clear();

    bool isPending() const { return m_pending; }
    bool isDragged() const { return m_dragged; }
    qsizetype pendingRow() const { return m_row; }
    quint64 token() const { return m_token; }

private:
    Environment m_env;
    bool m_pending = false;
    bool m_dragged = false;
    qsizetype m_row = -1;
    QPointF m_point;
    double m_timestamp = 0;
    QList<qsizetype> m_snapshot;
    quint64 m_token = 0;
};
