// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/commandbar/PLMCommandTools.h"
#include "platform/PLMCommandRunner.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class PLMCommandRowsService;
class PLMWindowHost;
class QLabel;

// The AI command-line agents of a main window's command bar: the tools
// found when the window is built (on a worker, handed over whole), the tool
// chooser with the saved choice ("command.tool"), the Yolo box with its
// mark and its confirmation, the token label, and the one-time detection of
// the default terminal ("terminal.app").
//
// Switching Yolo on asks once per run of the program, naming what the tools
// may then do unasked; while Yolo is on for an AI tool the row shows a mark.
// The chooser and the Yolo box report user changes only (activated,
// clicked), so the window's own refills never save a choice.
//
// The window's command bar (PLMMainWindowCommandBar) hands prompts to
// runPrompt and runs the requests; its run ends re-enable the Yolo box.
//
// One per window, a child of its host object. Main thread only.
class PLMMainWindowAgents final : public QObject
{
    Q_OBJECT

public:
    // `rows` are the window's command rows, which outlive this object.
    PLMMainWindowAgents(PLMWindowHost &window, PLMCommandRowsService &rows);
    ~PLMMainWindowAgents() override;
    // The window's own, made on first use; the window offers its command
    // rows (every main window does).
    static PLMMainWindowAgents &of(PLMWindowHost &window);

    // Once, when the window is built: the chooser with Terminal alone,
    // detection of the tools and of the default terminal.
    void start();

    // The tools found; empty until detection ends.
    const PLMDetectedCommandTools &detectedCommandTools() const { return m_detectedCommandTools; }
    // Refills the chooser from the tools and selects the saved, the
    // previous or the first tool (PLMChooseCommandTool).
    void configureCommandToolPopupWithTools(const PLMDetectedCommandTools &tools);
    // The selected identifier; "terminal" when nothing is selected.
    QString selectedCommandTool() const;
    // Selects a tool of the chooser as the user would.
    void selectCommandTool(const QString &tool);
    // The chooser's action: the Yolo box and the token label follow the
    // tool, and the choice is saved unless the chooser is being refilled.
    void commandToolChanged();
    // Whether a Yolo run is shown as such: an AI tool with Yolo on.
    bool isYoloMarkShown() const;
    // After a settings reset: the Yolo box from "command.yolo", the chooser
    // refilled from the tools found at the window's build, and the default
    // terminal detected again.
    void settingsWereReset();
    // The default terminal's detection, when "terminal.appDetected" is NO.
    void detectDefaultTerminalAsync();

    // What an agent run needs of the command bar.
    struct RunHooks {
        // The prompts and tool output since the last clear.
        std::function<QString()> aiContext;
        std::function<void(const QString &text)> appendAIContext;
        std::function<void(const QString &text)> appendOutput;
        // Runs the request under the header; its header, output and exit
        // line are added to the AI context at its end.
        std::function<void(const PLMCommandRunRequest &request, const QString &header)> runTask;
        // Whether a command bar process runs: the Yolo box waits for its end.
        std::function<bool()> taskRunning;
    };
    void setRunHooks(RunHooks hooks) { m_runHooks = std::move(hooks); }
    // A line typed while an AI tool is selected: the prompt with the
    // window's folders and selection, run by the selected tool in
    // `workingFolder` (a local folder). A tool not detected, or one without
    // a known command line, only says so in the output.
    void runPrompt(const QString &line, const QUrl &workingFolder);
    // "Tokens: N" for the AI context, or the transcript while the context is
    // empty; a long text is counted on a worker and the label follows.
    void updateCommandTokenLabel(const QString &aiContext);

    // Emitted once the tools' detection has ended and the chooser is
    // refilled.
Q_SIGNALS:
    void commandToolsDetected();

private:
    bool hasRowControls() const;
    void connectCommandBar();
    void detectCommandToolsAsync();
    void yoloClicked(bool checked);
    void updateYoloMark();
    void runTool(const QString &tool, const QString &line, const QUrl &workingFolder, const QString &llamaModel);

    PLMWindowHost &m_window;
    PLMCommandRowsService &m_rows;
    PLMDetectedCommandTools m_detectedCommandTools;
    std::optional<QStringList> m_searchedDirectories; // once detection ended
    bool m_configuringCommandToolPopup = false;
    QPointer<QLabel> m_yoloMark;
    RunHooks m_runHooks;
    quint64 m_tokenCountGeneration = 0;
    PLMLifetime m_lifetime; // last: guards answers from workers
};
