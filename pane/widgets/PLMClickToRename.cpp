// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMClickToRename.h"

#include <QLineF>

// Decides whether a click on an already selected name should become a rename. pressed() arms and
// records the press, dragged() can spoil it, schedule() starts the wait at the release, and
// complete() checks everything again before calling renameRow. Rows, selection and time come only
// from the environment and the arguments.
PLMClickToRename::PLMClickToRename(Environment environment) : m_env(std::move(environment))
{
}

void PLMClickToRename::clear()
{
    ++m_token;
    m_pending = false;
    m_dragged = false;
    m_row = -1;
    m_point = {};
    m_timestamp = 0;
    m_snapshot.clear();
}

bool PLMClickToRename::pressed(const Press &press, bool active, bool renaming, const QList<qsizetype> &selection)
{
    const bool arm = press.plain && press.clickCount == 1 && active && !renaming && selection.size() == 1
        && selection.first() == press.row && press.row >= 0 && press.inNameColumn && bool(m_env.renameRow);
    // The second press of a double-click has a click count of 2 and ends here, where the new token
    // also disarms the timer still waiting from the first.
    if (!arm) {
        clear();
        return false;
    }
    ++m_token;
    m_pending = true;
    m_dragged = false;
    m_row = press.row;
    m_point = press.point;
    m_timestamp = press.timestamp;
    m_snapshot = selection;
    return true;
}

void PLMClickToRename::dragged(QPointF point)
{
    // Measured from the press and never undone by moving back. An offset of (3, 0) is still a
    // click, while (3, 1), about 3.16, is a drag.
    if (m_pending && QLineF(m_point, point).length() > kDragDistance) {
        m_dragged = true;
    }
}

void PLMClickToRename::schedule(QPointF point, double timestamp)
{
    if (!m_pending || m_dragged || !m_env.scheduler) {
        return;
    }
    const quint64 token = m_token;
    const qsizetype row = m_row;
    // The completion judges the release: where it was and how long after
    // the press.
    m_env.scheduler(m_env.doubleClickInterval + kExtraDelay, [this, token, row, point, timestamp] {
        if (!m_pending || m_dragged || m_row != row || m_token != token) {
            return;
        }
        if (m_env.isInWindow && !m_env.isInWindow()) {
            return;
        }
        complete(point, timestamp);
    });
}

bool PLMClickToRename::complete(QPointF point, double timestamp)
{
    if (!m_pending) {
        return false;
    }
    const QList<qsizetype> selection = m_env.selectedRows ? m_env.selectedRows() : QList<qsizetype>{};
    // A press at 10.0 s released at 10.5 s passes, one released at 10.7 s does not. A missing
    // callback makes the rename not due.
    const bool due = !m_dragged && m_env.rowAtPoint && m_env.rowAtPoint(point) == m_row
        && timestamp - m_timestamp <= kMaximumPressSeconds && m_env.isInNameColumn && m_env.isInNameColumn(point)
        && selection.size() == 1 && selection.first() == m_row && selection == m_snapshot && bool(m_env.renameRow);
    const qsizetype row = m_row;
    // Clears before the callback, so renameRow finds no pending state and may arm anew; the row is
    // copied first because clear() resets it to -1.
    clear();
    if (due) {
        m_env.renameRow(row);
    }
    return due;
}
