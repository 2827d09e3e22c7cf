// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/taskmanager/PLMBackgroundTaskManager.h"

#include "features/taskmanager/PLMBackgroundTaskTableModel.h"
#include "features/taskmanager/PLMTaskListWidgets.h"
#include "features/taskmanager/PLMTaskProgressDelegate.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Shows the window's status tasks in a separate table window and passes pause, cancel and open
// requests back to the tasks service. The manager is made on first use and its window on first
// show; after that both are reused. Task changes arrive through an observer that limits how often
// the table is rebuilt, and each refresh reads the service's whole task list again. User actions
// travel by task identifier, not by row, because rows can shift between refreshes.
struct ColumnWidth {
    int initial;
    int minimum;
};
// One entry per model column, in the order of the model's column numbers. A new column needs its
// entry here: a missing one would compile and give a width of 0.
constexpr ColumnWidth kColumnWidths[PLMBackgroundTaskTableModel::ColumnCount] = {
    {78, 70}, {270, 180}, {205, 180}, {170, 140}, {124, 118},
};
constexpr int kRowHeight = 34;

// The label has no parent until a layout takes it in. Its colour comes from a palette role, so it
// follows theme changes.
QLabel *secondaryLabel(const QString &text, int pointSize)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// Keeps one manager per host: a new one becomes a direct child of the host object, which is where
// the next call finds it. Returns null when the window offers no tasks service, so callers must
// check.
PLMBackgroundTaskManager *PLMBackgroundTaskManager::of(PLMWindowHost &host)
{
    QObject *owner = host.hostObject();
    if (auto *existing = owner->findChild<PLMBackgroundTaskManager *>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto *tasks = host.service<PLMWindowTasksService>();
    return tasks ? new PLMBackgroundTaskManager(*tasks, host.window(), owner) : nullptr;
}

PLMBackgroundTaskManager::PLMBackgroundTaskManager(PLMWindowTasksService &tasks, QWidget *parentWindow, QObject *parent)
    : QObject(parent), m_tasks(tasks), m_parentWindow(parentWindow), m_pendingRefresh(new QTimer(this))
{
    m_pendingRefresh->setSingleShot(true);
    connect(m_pendingRefresh, &QTimer::timeout, this, &PLMBackgroundTaskManager::refreshBackgroundTaskManagerWindow);
    // Notices can come before the window is built or while it is hidden; refreshSoon drops those,
    // and showing the window catches up.
    m_tasks.observeStatusTasks(this, [this] { refreshSoon(); });
}

PLMBackgroundTaskManager::~PLMBackgroundTaskManager()
{
    // The window belongs to the main window's widget, which may outlive us.
    delete m_window;
}

QWidget *PLMBackgroundTaskManager::window() const
{
    return m_window;
}

PLMBackgroundTaskTableView *PLMBackgroundTaskManager::tableView() const
{
    return m_table;
}

PLMBackgroundTaskTableModel *PLMBackgroundTaskManager::model() const
{
    return m_model;
}

QLabel *PLMBackgroundTaskManager::emptyLabel() const
{
    return m_emptyLabel;
}

// Centres the window only when it has just been built, so a later show keeps the place the user
// gave it. The refresh at the end is needed because changes are ignored while the window is
// hidden.
void PLMBackgroundTaskManager::showBackgroundTaskManager()
{
    const bool built = m_window != nullptr;
    if (!built) {
        buildWindow();
    }
    m_window->show();
    if (!built) {
        if (m_parentWindow) {
            const QRect around = m_parentWindow->frameGeometry();
            // Takes half the window's own size from the parent's centre to get the top left
            // corner: with the parent centred on (960, 540) and a size of 1080 by 456, that is
            // (421, 313).
            m_window->move(around.center() - m_window->rect().center());
        }
    }
    m_window->raise();
    m_window->activateWindow();
    refreshBackgroundTaskManagerWindow();
}

void PLMBackgroundTaskManager::buildWindow()
{
    // The Qt::Window flag makes this a top-level window although it has a parent, which still owns
    // it. Closing it only hides it, as delete-on-close is not set.
    m_window = new QWidget(m_parentWindow, Qt::Window);
    m_window->setObjectName(QStringLiteral("PLMBackgroundTaskManager"));
    m_window->setWindowTitle(QStringLiteral("Background Task Manager"));
    m_window->resize(1080, 456);
    m_window->setMinimumSize(860, 360);

    auto *layout = new QVBoxLayout(m_window);
    layout->setSpacing(10);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(secondaryLabel(QStringLiteral("Click a task to open its progress window."), 12));
    m_emptyLabel = secondaryLabel(QStringLiteral("No active background tasks."), 13);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_emptyLabel);

    m_table = new PLMBackgroundTaskTableView;
    // A view does not take ownership of its model or delegates, so both get the table as parent
    // and go with it.
    m_model = new PLMBackgroundTaskTableModel(m_table);
    m_table->setModel(m_model);
    m_table->setItemDelegateForColumn(PLMBackgroundTaskTableModel::ProgressColumn,
                                      new PLMTaskProgressDelegate(m_table));
    m_table->setMinimumHeight(250);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setShowGrid(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView *header = m_table->horizontalHeader();
    // Qt keeps a single minimum for the whole header, so the smallest one in the table, 70, is
    // used.
    header->setMinimumSectionSize(kColumnWidths[0].minimum);
    // The initial widths add up to 847. At the opening width of 1080, less 28 for the margins,
    // roughly 200 is left over for the stretched column.
    for (int column = 0; column < PLMBackgroundTaskTableModel::ColumnCount; ++column) {
        m_table->setColumnWidth(column, kColumnWidths[column].initial);
    }
    // The task column takes what the window gives beyond the initial widths.
    header->setSectionResizeMode(PLMBackgroundTaskTableModel::TaskColumn, QHeaderView::Stretch);
    layout->addWidget(m_table, 1);

    // Clicks in the actions column mean pause or cancel, so they must not open the progress window
    // as well.
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() != PLMBackgroundTaskTableModel::ActionsColumn) {
            openTaskAtRow(index.row());
        }
    });
    // Activation also covers the keyboard, such as Enter on the selected row.
    connect(m_table, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        if (index.column() != PLMBackgroundTaskTableModel::ActionsColumn) {
            openTaskAtRow(index.row());
        }
    });
    connect(m_table, &PLMBackgroundTaskTableView::taskActionClicked, this, [this](qint64 row, PLMTaskAction action) {
        // The row is turned into an identifier at once; a row the model no longer has is ignored.
        const std::optional<PLMBackgroundTaskRow> shown = m_model ? m_model->rowAt(int(row)) : std::nullopt;
        if (!shown) {
            return;
        }
        if (action == PLMTaskAction::Cancel) {
            cancelBackgroundTaskIdentifier(shown->identifier);
        } else {
            toggleBackgroundTaskPause(shown->identifier);
        }
    });
}

// Limits refreshes during bursts of changes. The first change, or one after a quiet spell,
// refreshes at once; one that comes too early starts the timer, and further ones are absorbed
// until it fires. The last change of a burst is therefore still shown.
void PLMBackgroundTaskManager::refreshSoon()
{
    if (!m_window || !m_window->isVisible() || m_pendingRefresh->isActive()) {
        return;
    }
    // The elapsed time is read only once the clock has been started; before that it has no
    // meaning.
    const auto since = std::chrono::milliseconds(m_sinceRefresh.isValid() ? m_sinceRefresh.elapsed() : 0);
    if (!m_sinceRefresh.isValid() || since >= kMinimumRefreshInterval) {
        refreshBackgroundTaskManagerWindow();
        return;
    }
    // Waits only for the rest of the interval: if it were 500 ms and 200 ms had passed, the timer
    // would run for 300 ms.
    m_pendingRefresh->start(kMinimumRefreshInterval - since);
}

void PLMBackgroundTaskManager::refreshBackgroundTaskManagerWindow()
{
    if (!m_window || !m_model) {
        return;
    }
    // A direct refresh replaces a queued one, and restarting the clock here makes the limit count
    // from any refresh, whoever asked for it.
    m_pendingRefresh->stop();
    m_sinceRefresh.start();
    ++m_refreshCount;

    QList<PLMBackgroundTaskRow> rows;
    // One time for the whole pass, so that all rows are worked out against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const PLMStatusTaskState &task : m_tasks.statusTasks()) {
        rows.append(PLMBackgroundTaskRowFor(task, now));
    }
    m_emptyLabel->setVisible(rows.isEmpty());
    m_table->setVisible(!rows.isEmpty());
    // The model reports either a full reset or just the changed rows. Only a reset needs every
    // action cell set up again, since it removes the cell widgets.
    const PLMBackgroundTaskTableModel::Change change = m_model->setRows(rows);
    if (!change.reset) {
        updateActionCells(change.rows);
        return;
    }
    QList<int> all;
    for (int row = 0; row < rows.size(); ++row) {
        all.append(row);
    }
    updateActionCells(all);
}

// Cells are reused while they exist, so every call must set the identifier and both pause states
// again. Rows the model does not have are skipped.
void PLMBackgroundTaskManager::updateActionCells(const QList<int> &rows)
{
    for (const int row : rows) {
        const std::optional<PLMBackgroundTaskRow> shown = m_model->rowAt(row);
        if (!shown) {
            continue;
        }
        const QModelIndex index = m_model->index(row, PLMBackgroundTaskTableModel::ActionsColumn);
        auto *cell = qobject_cast<PLMTaskActionsCellView *>(m_table->indexWidget(index));
        if (!cell) {
            // A reset drops the view's cell widgets; new ones for the rows.
            cell = new PLMTaskActionsCellView;
            connect(cell, &PLMTaskActionsCellView::actionClicked, this,
                    [this](const QString &identifier, PLMTaskAction action) {
                        if (action == PLMTaskAction::Cancel) {
                            cancelBackgroundTaskIdentifier(identifier);
                        } else {
                            toggleBackgroundTaskPause(identifier);
                        }
                    });
            // The table takes ownership of the cell here.
            m_table->setIndexWidget(index, cell);
        }
        cell->setTaskIdentifier(shown->identifier);
        cell->setPaused(shown->paused);
        cell->setPauseEnabled(shown->pauseEnabled);
    }
}

// Only forwards the request; the table shows the result at the next refresh.
void PLMBackgroundTaskManager::cancelBackgroundTaskIdentifier(const QString &identifier)
{
    m_tasks.cancelStatusTask(identifier);
}

void PLMBackgroundTaskManager::toggleBackgroundTaskPause(const QString &identifier)
{
    // The row may be older than the service's list, so the task can have ended since it was drawn.
    if (!m_tasks.hasStatusTask(identifier)) {
        return;
    }
    m_tasks.toggleStatusTaskPause(identifier);
    // Pausing recalculates nothing in the status row: the label follows now.
    refreshBackgroundTaskManagerWindow();
}

void PLMBackgroundTaskManager::openTaskAtRow(int row)
{
    const std::optional<PLMBackgroundTaskRow> shown = m_model ? m_model->rowAt(row) : std::nullopt;
    if (shown) {
        m_tasks.showProgressWindowForStatusTask(shown->identifier);
    }
}

void PLMBackgroundTaskManager::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowBackgroundTaskManager, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) {
                      // The first run of the command is what creates the manager; without a tasks
                      // service it does nothing.
                      if (PLMBackgroundTaskManager *manager = of(host)) {
                          manager->showBackgroundTaskManager();
                      }
                  });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 50, {PLMCommand::ShowBackgroundTaskManager});
}
