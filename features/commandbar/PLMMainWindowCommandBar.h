// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/commandbar/PLMCommandHistory.h"
#include "features/commandbar/PLMCommandLine.h"
#include "host/PLMWindowServices.h"
#include "jobs/commands/PLMCommandJob.h"
#include "platform/PLMCommandRunner.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class PLMCommandRegistrar;
class PLMCommandRowsService;
class PLMWindowHost;

// The command bar of one main window: the command field with its history and
// keys, the lines it runs, the runs' status tasks and the output bar.
//
// A line is cleared, changes the active pane's folder (a lone path ending in
// "/", or a plain cd in the terminal mode), goes to the AI tools as a prompt,
// or runs in the login shell (SHELL -l -c LINE) in the working folder. Each
// run is a PLMCommandJob shown by the window's tracker as a status task
// ("Command <UUID>") holding the run's process, so the Background Task
// Manager can stop it; while runs are going the field, the
// tool chooser and the Yolo box are disabled. A line typed with a leading
// blank runs without entering the history.
//
// The window's command rows (PLMCommandRowsService) hold its widgets. Made
// when the window opens, a child of its host object; main thread only.
class PLMMainWindowCommandBar final : public QObject, public PLMCommandBarService
{
    Q_OBJECT

public:
    // Puts the feature's commands (Open Terminal, Focus Command Bar) into the
    // command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Makes the window's command bar and its AI tools and offers the bar.
    static void attach(PLMWindowHost &host);
    // The window's own, made on first use; the window offers its command
    // rows (every main window does).
    static PLMMainWindowCommandBar &of(PLMWindowHost &window);

    // Runs the field's text.
    void runCommand();
    // A line made for the user (a quick action's), in the terminal mode:
    // `line` is what the output shows and what decides, as for a typed line,
    // a clear, a cd or a folder ending in "/"; anything else runs `request`
    // (in the working folder when it names none). The history records
    // `line` only when `recordable`.
    void runPreparedLine(const QString &line, PLMCommandRunRequest request, bool recordable);
    // The same in the terminal mode, chosen first (PLMCommandBarService).
    void runTerminalLine(const QString &line, PLMCommandRunRequest request, bool recordable) override;
    // The shell typed lines run in; empty (the default) is the account's
    // login shell, looked up when a line runs.
    void setLineShell(const QString &shell) { m_lineShell = shell; }
    // Shows the command bar and puts the caret at the end of the field.
    void focusCommandBar();

    // Where a run's output goes besides the output bar.
    enum class ContextReceiver { None, AIContext };
    // Starts `request` at once: "\n<header>\nworking directory: <path>\n
    // status: running...\n", the live output, "\nexit: <status>\n". With
    // AIContext the header, the whole output and the exit line are added to
    // aiContext() at the end. Returns the run's job, shown by the window's
    // tracker (it ends by itself).
    PLMCommandJob *runTask(const PLMCommandRunRequest &request, const QString &header,
                           ContextReceiver contextReceiver = ContextReceiver::None);
    bool isTaskRunning() const { return m_runningTasks > 0; }

    // The active pane's local folder, else the home folder.
    QUrl commandWorkingDirectoryURL() const override;
    // The AI tools take their stored settings again.
    void settingsWereReset() override;
    // The active pane's selected folder (a link's target folder), never the
    // parent entry; else commandWorkingDirectoryURL().
    QUrl terminalWorkingDirectoryURL() const;

    // Prompts and AI tool output since the last Clear.
    const QString &aiContext() const { return m_aiContext; }
    // An agent run's prompt line, before the run's own output.
    void appendAIContext(const QString &text);
    void appendCommandOutput(const QString &text);
    void clearCommandOutput();

    // "terminal" for the Terminal entry and when nothing is chosen; else the
    // chosen tool's identifier.
    QString selectedCommandTool() const;
    // Who runs prompts for the AI tools (set by them); a prompt with none is
    // reported as unavailable.
    using AgentRun = std::function<void(const QString &line, const QUrl &workingDirectory)>;
    void setAgentRunHandler(AgentRun handler) { m_agentRun = std::move(handler); }
    void updateCommandPlaceholder();

    const PLMCommandHistory &history() const { return m_history; }

Q_SIGNALS:
    // A run ended and its end was shown; the controls are enabled again when
    // none is left.
    void taskFinished();
    void aiContextChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PLMMainWindowCommandBar(PLMWindowHost &window, PLMCommandRowsService &commandRows);
    PLMCommandRowsService &rows() const { return m_rows; }
    void wireField();
    void loadCommandHistory();
    void recordCommandHistoryEntry(const QString &typedLine);
    void refreshCommandHistoryPopup();
    void navigateCommandHistory(int direction);
    void setCommandFieldStringFromHistory(const QString &text);
    // Clear, a change of folder or a chained cd's refusal; false when the
    // line is to run.
    bool performWithoutRunning(const PLMCommandLineAction &action);
    void changeFolder(const QString &path, const QString &line, const QString &prompt);
    void setControlsEnabled(bool enabled);
    void showRunEnd(const QString &header, ContextReceiver contextReceiver, const PLMCommandRunResult &result);

    PLMWindowHost &m_window;
    PLMCommandRowsService &m_rows;
    PLMCommandHistory m_history;
    QString m_aiContext;
    int m_runningTasks = 0;
    // The field had the focus when the runs began, and where it went: the
    // field takes it back at the end unless the user moved it meanwhile.
    bool m_fieldHadFocus = false;
    QPointer<QWidget> m_focusWhileRunning;
    AgentRun m_agentRun;
    QString m_lineShell;
};
