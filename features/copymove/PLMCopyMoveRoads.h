// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyJob.h"

#include <QPointer>

#include <functional>

class PLMMainWindowCopyMove;
class PLMPane;

// A main window's roads for one copy job, which its carriers
// (PLMWindowCarrier) read: where the copy started and the panes it answers
// to. A command's messages restore the source pane's selection after a
// move; a drop's answer to the pane that received it, and end quietly once
// that pane is gone. A paste only puts, and tells `pasted`. Main thread.
class PLMCopyMoveRoads final : public PLMCopyRoads
{
public:
    using Placed = std::function<void(bool placed)>;
    PLMCopyMoveRoads(PLMMainWindowCopyMove &owner, PLMCopyStart start, PLMPane *sourcePane, PLMPane *receivingPane,
                     Placed pasted = {});

    // The window's roads behind `roads`; none for roads of no window.
    static const PLMCopyMoveRoads *of(const PLMCopyRoads &roads);

    // None once the window's copies are gone.
    PLMMainWindowCopyMove *owner() const;
    PLMCopyStart start() const { return m_start; }
    PLMPane *sourcePane() const;
    PLMPane *receivingPane() const;
    // Drops and the shelf answer to the pane that receives the items.
    bool answersToReceiver() const { return m_start != PLMCopyStart::Command; }
    const Placed &pasted() const { return m_pasted; }

    void refuse(const PLMErrorValue &error) override;
    void rejectApplicationsSource(const QString &action) override;
    void moveNatively(const QList<QUrl> &sources, const QUrl &folder) override;
    void relay(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation) override;

private:
    QPointer<PLMMainWindowCopyMove> m_owner;
    PLMCopyStart m_start;
    QPointer<PLMPane> m_source;
    QPointer<PLMPane> m_receiver;
    Placed m_pasted;
};
