// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>

class PLMCommandRegistrar;
class PLMBackgroundTaskTableModel;
class PLMBackgroundTaskTableView;
class PLMWindowHost;
class PLMWindowTasksService;
class QLabel;
class QTimer;
class QWidget;

// The Background Task Manager of one main window: a window listing every
// status task of that window with its type, description, progress, timing
// and actions (pause or resume a task run by an external process, cancel).
// A click elsewhere on a row opens the task's progress window.
//
// The window is built the first time it is shown and kept: closing only
// hides it, and showing it again shows the same window.
//
// Refreshing follows the status row (PLMWindowTasksService::observeStatusTasks:
// every report, finish and cancel, and each second while tasks are active),
// so it keeps no timer of its own except to hold back bursts: at most one
// refresh per kMinimumRefreshInterval, a refresh asked for sooner runs at the
// end of the interval. A refresh takes a snapshot of the registry and only
// rows whose shown values changed are redrawn. While the window is hidden
// nothing is refreshed; showing it refreshes at once.
//
// Every action looks the task up again: a row may name a task that ended
// since the last refresh, and acting on it does nothing. Main thread only.
class PLMBackgroundTaskManager final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    // The window's own, made on first use; none without the window's tasks.
    static PLMBackgroundTaskManager *of(PLMWindowHost &host);

    static constexpr std::chrono::milliseconds kMinimumRefreshInterval{100};

    // `parentWindow` is the main window: the manager's window is its own
    // top-level window but goes with it. `tasks` outlives the manager.
    PLMBackgroundTaskManager(PLMWindowTasksService &tasks, QWidget *parentWindow, QObject *parent = nullptr);
    ~PLMBackgroundTaskManager() override;

    // Shows the window, building it the first time, brings it to the front
    // and refreshes the list.
    void showBackgroundTaskManager();
    // Reloads the list now; nothing while the window was never built.
    void refreshBackgroundTaskManagerWindow();

    void cancelBackgroundTaskIdentifier(const QString &identifier);
    void toggleBackgroundTaskPause(const QString &identifier);
    // A click on a row outside its actions: the task's progress window.
    void openTaskAtRow(int row);

    // The window and its parts; none until it was built.
    QWidget *window() const;
    PLMBackgroundTaskTableView *tableView() const;
    PLMBackgroundTaskTableModel *model() const;
    QLabel *emptyLabel() const;
    // How many refreshes ran.
    quint64 refreshCount() const { return m_refreshCount; }

private:
    void buildWindow();
    void refreshSoon();
    void updateActionCells(const QList<int> &rows);

    PLMWindowTasksService &m_tasks;
    QPointer<QWidget> m_parentWindow;

    QPointer<QWidget> m_window;
    QPointer<PLMBackgroundTaskTableView> m_table;
    QPointer<PLMBackgroundTaskTableModel> m_model;
    QPointer<QLabel> m_emptyLabel;

    QTimer *m_pendingRefresh = nullptr;
    QElapsedTimer m_sinceRefresh;
    quint64 m_refreshCount = 0;
};
