// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/taskmanager/PLMTaskListWidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Turns clicks on a task's pause and cancel controls into signals. There are two ways in: the
// table answers a press and names the row, while the cell widget waits for the release and names
// the task identifier. Both measure the cancel zone from the cell's right edge. Neither changes a
// task or its own look after a click; the label changes when setPaused() or setPauseEnabled() is
// called.
constexpr int kEdgeSpacing = 8;

QFont sizedFont(const QFont &base, int pointSize, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

} // namespace

void PLMBackgroundTaskTableView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The index is invalid for a press below the last row or beside the last column; such a press
    // goes on to the normal table handling.
    if (index.isValid() && model()
        && model()->headerData(index.column(), Qt::Horizontal, Qt::UserRole).toString() == u"actions") {
        const QRect cell = visualRect(index);
        // Both values are in viewport coordinates. For a cell at x 600 that is 140 wide, a press
        // from 700 on cancels and one from 600 up to 700 toggles pause.
        const bool cancel = event->position().x() >= cell.x() + cell.width() - kCancelAreaWidth;
        Q_EMIT taskActionClicked(index.row(), cancel ? PLMTaskAction::Cancel : PLMTaskAction::TogglePause);
        // The actions never select the row.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

PLMTaskActionsCellView::PLMTaskActionsCellView(QWidget *parent) : QWidget(parent)
{
    m_pauseLabel = new QLabel(QStringLiteral("Pause"));
    m_pauseLabel->setAlignment(Qt::AlignCenter);
    m_pauseLabel->setFont(sizedFont(font(), 11, QFont::Medium));
    m_pauseLabel->setFixedSize(70, 24);
    // The mouse passes through both labels to the cell, whose handlers work with positions in the
    // cell's own coordinates.
    m_pauseLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_cancelLabel = new QLabel(QStringLiteral("×"));
    m_cancelLabel->setAlignment(Qt::AlignCenter);
    m_cancelLabel->setFont(sizedFont(font(), 17, QFont::Bold));
    m_cancelLabel->setFixedSize(24, 24);
    m_cancelLabel->setToolTip(QStringLiteral("Cancel task"));
    m_cancelLabel->setStyleSheet(QStringLiteral("QLabel { color: #ff3b30; border-radius: 11px; }"));
    m_cancelLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, kEdgeSpacing, 0);
    layout->setSpacing(kEdgeSpacing);
    // The stretch takes all spare width and keeps the labels at the right edge, from which the
    // cancel zone is counted.
    layout->addStretch(1);
    layout->addWidget(m_pauseLabel, 0, Qt::AlignVCenter);
    layout->addWidget(m_cancelLabel, 0, Qt::AlignVCenter);
    // Applies the style sheet once; the member's default alone would leave the label unstyled.
    setPauseEnabled(true);
}

void PLMTaskActionsCellView::setPaused(bool paused)
{
    m_paused = paused;
    m_pauseLabel->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
}

void PLMTaskActionsCellView::setPauseEnabled(bool enabled)
{
    // Only the label's look and the answer to a click change. The widget itself stays enabled,
    // because cancelling must keep working when pausing does not.
    m_pauseEnabled = enabled;
    const QPalette colours = palette();
    const QString text
        = (enabled ? colours.color(QPalette::WindowText) : colours.color(QPalette::Disabled, QPalette::WindowText))
              .name();
    const QString background = enabled ? colours.color(QPalette::Button).name() : QStringLiteral("transparent");
    m_pauseLabel->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 5px; }").arg(text, background));
}

void PLMTaskActionsCellView::mousePressEvent(QMouseEvent *event)
{
    // A cell without a task identifier ignores the press, as there would be nothing to name in the
    // signal. The event is accepted in any case, so it does not travel on to the parent and select
    // the row.
    m_pressed = event->button() == Qt::LeftButton && !m_taskIdentifier.isEmpty();
    event->accept();
}

void PLMTaskActionsCellView::mouseReleaseEvent(QMouseEvent *event)
{
    // The flag is cleared before any return, so a press leads to one action at most, and a release
    // outside the cell gives it up.
    const bool pressed = std::exchange(m_pressed, false);
    const QPointF at = event->position();
    if (!pressed || event->button() != Qt::LeftButton || !rect().contains(at.toPoint())) {
        return;
    }
    const bool cancel = at.x() >= width() - kCancelAreaWidth;
    // Cancel does not depend on m_pauseEnabled. In a cell 140 wide, x 100 cancels and x 99 toggles
    // pause, or does nothing while pausing is disabled.
    if (cancel || m_pauseEnabled) {
        Q_EMIT actionClicked(m_taskIdentifier, cancel ? PLMTaskAction::Cancel : PLMTaskAction::TogglePause);
    }
}
