// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <functional>

class QLabel;

// The small widgets of a task list: a row's pause and cancel controls. They
// report clicks; the main window's status tasks act on them. Main thread
// only.

// A button that carries the identifier of the task it acts on. Like every
// push button it sends clicked() only when released inside itself.
class PLMTaskButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    QString taskIdentifier() const { return m_taskIdentifier; }
    void setTaskIdentifier(const QString &identifier) { m_taskIdentifier = identifier; }

private:
    QString m_taskIdentifier;
};

// What a click on a task's actions asks for.
enum class PLMTaskAction { TogglePause, Cancel };

// The cancel zone at the right of an actions cell: the "×" label (24) with
// 8 points on either side. Cell and table count the same zone, so a click
// means the same whichever of them receives it.
inline constexpr int PLMTaskCancelAreaWidth = 8 + 24 + 8;

// A task table whose "actions" column (the column whose horizontal header
// data for Qt::UserRole is "actions") reports clicks with taskActionClicked()
// instead of selecting: the rightmost kCancelAreaWidth points of the cell
// cancel, the rest toggles pause. Other clicks select as usual.
class PLMBackgroundTaskTableView : public QTableView
{
    Q_OBJECT

public:
    static constexpr int kCancelAreaWidth = PLMTaskCancelAreaWidth;

    using QTableView::QTableView;

Q_SIGNALS:
    void taskActionClicked(qint64 row, PLMTaskAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

// The actions cell: a "Pause"/"Resume" label and a red "×" that cancels,
// right-aligned. A click released inside the cell reports cancel in the
// rightmost kCancelAreaWidth points and pause elsewhere, the latter only
// while pausing is enabled (a task with a running process).
class PLMTaskActionsCellView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCancelAreaWidth = PLMTaskCancelAreaWidth;

    explicit PLMTaskActionsCellView(QWidget *parent = nullptr);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    bool isPauseEnabled() const { return m_pauseEnabled; }
    void setPauseEnabled(bool enabled);
    QString taskIdentifier() const { return m_taskIdentifier; }
    void setTaskIdentifier(const QString &identifier) { m_taskIdentifier = identifier; }

    QLabel *pauseLabel() const { return m_pauseLabel; }
    QLabel *cancelLabel() const { return m_cancelLabel; }

Q_SIGNALS:
    void actionClicked(const QString &identifier, PLMTaskAction action);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_pauseLabel = nullptr;
    QLabel *m_cancelLabel = nullptr;
    QString m_taskIdentifier;
    bool m_paused = false;
    bool m_pauseEnabled = true;
    bool m_pressed = false;
};
