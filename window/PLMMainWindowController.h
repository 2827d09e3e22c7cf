// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/PLMMainWindow.h"

#include <QList>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class PLMCommandRows;
class PLMCommandWindow;
class PLMErrorValue;
class PLMPane;
class PLMFileHistory;
class PLMMainWindowAutomation;
class PLMMainWindowBars;
class PLMMainWindowChrome;
class PLMMainToolbar;
class PLMMainWindowFileHistory;
class PLMMainWindowKeys;
class PLMMainWindowOpener;
class PLMMainWindowPaneDelegate;
class PLMMainWindowSplits;
class PLMMainWindowStaging;
class PLMMainWindowTargets;
class PLMProvider;
enum class PLMProviderKind;
class PLMProgressWindows;
class PLMStatusRow;
class PLMStatusTaskCenter;
class PLMStatusTaskRegistry;
class QKeyEvent;

// One main window: two file panes side by side between the places of the
// workspace sidebar and the side preview, above the place of the Collect
// Shelf, in three nested split views; below them the status row, the command
// bar, the command output bar and the function-key row.
//
// Construction order: the window and its key handlers, the observers, the
// window's own state (each window has its own registry of status tasks), then
// the view tree (buildUI, PLMMainWindowLayout.cpp). The first layout pass
// after the window is shown restores the panel widths and the pane split and
// only then lets later resizes keep the pane proportion.
//
// The window owns its collaborators, each in a folder of its own: the splits
// and the command rows (layout/), the status row and status tasks (status/),
// the progress windows (progress/), opening items (opening/), outside
// requests (automation/), the panes' requests (panes/), the key handlers
// (keys/), the command targets (targets/), and the command registry with menu validation
// (commands/; each feature registers its own commands' rows, which run
// through this class's public interface). What
// stays here: the panes and focus, settings, and the status line, path label
// and title (PLMMainWindowStatus.cpp).
//
// Main thread only.
class PLMMainWindowController final : public PLMMainWindow
{
    Q_OBJECT

public:
    // The window behind a host: the window's own rows and the features that
    // still live in its folders reach it from the host they run with.
    static PLMMainWindowController &of(PLMWindowHost &host);

    // Builds the window (not shown); see PLMMainWindow::create.
    explicit PLMMainWindowController(QObject *parent = nullptr);
    ~PLMMainWindowController() override;

    PLMCommandWindow *commandWindow() const override;

    void showWindow() override;
    QObject *hostObject() override { return this; }
    PLMWindowJobs &jobs() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::OwnHandling; }

    // Panes and focus.
    PLMPane *leftPane() const override;
    PLMPane *rightPane() const override;
    PLMPane *activePane() const override;
    // The pane that is not active.
    PLMPane *targetPane() const override;
    void setActivePane(PLMPane *pane) override;
    // Gives the keyboard focus to the target pane, which becomes active.
    void switchPane();
    // The panes' delegate: their requests to this window.
    PLMMainWindowPaneDelegate *paneDelegate() const;

    // The split views, their places and remembered sizes.
    PLMMainWindowSplits *splits() const;

    // The rows.
    PLMStatusRow *statusRow() const;
    PLMCommandRows *rows() const;
    // The switches of the rows, the pane bars and the panels.
    PLMMainWindowBars *bars() const;
    PLMMainToolbar *toolbar() const;

    void resetWindowLayoutToDefaults() override;
    // Each session as edit/PLMRemoteEditRegistry.h says.
    void flushRemoteEditSessionsBeforeTermination() override;
    // The edit feature's, once it attached.
    PLMRemoteEditHost *remoteEditHost() const override;

    void restoreDetachedTabState(const QVariantMap &state) override;

    // Writes both panes' tabs where the next window restores them from.
    void persistPaneTabSessions();
    // Saving and opening named workspaces (workspaces/).

    // The status line (the status row's message), flashed to draw the eye;
    // statusRow() sets one without the flash.
    void setStatusMessage(const QString &message) override;
    void showProgressMessage(const QString &message) override;
    QString statusMessage() const;

    // Runs a command of the registry (commands/PLMCommandRegistry.h), numbered or
    // named; unknown identities do nothing. `event` is the key that asked
    // (read by Delete, Calculate Folder Size and Select Group), `value` the
    // menu item's own (a theme name).
    void handleCommand(PLMCommand command, QKeyEvent *event = nullptr, const QVariant &value = {}) override;

    MenuValidator menuValidator(TrashOrigins trashOrigins) const override;
    PLMMenuItemValidation validateCommand(PLMCommand command, const QVariant &value = {}) const override;

    // The file history, when it may run, and the delete sound
    // (services/PLMMainWindowFileHistory.h).
    PLMMainWindowFileHistory &history() const;
    PLMFileHistory &fileHistory() const;

    // Opening items: folders, "..", archive files (browsed), applications
    // and local files through the helper.
    PLMMainWindowOpener *opener() const;
    // Shows an error as a sheet on the window.
    void showError(const PLMErrorValue &error) override;
    void suppressOpenCommandsBriefly() override;
    // Local copies of items of archives, devices and connections for the
    // actions that need files (staging/).
    PLMMainWindowStaging *staging() const;

    // On what window commands act: the file action URLs, their destination,
    // the Collect Shelf.
    PLMMainWindowTargets *targets() const;
    // Makes the providers of the windows built after it is set (their panes',
    // and the device provider and connection transfers of their copies and
    // moves); empty: the real ones.
    using ProviderFactory = std::function<std::unique_ptr<PLMProvider>(PLMProviderKind)>;
    static void setProviderFactory(ProviderFactory factory);

    // Status tasks: the one progress channel of the window.
    PLMStatusTaskCenter *statusTaskCenter() const;
    const PLMStatusTaskRegistry &statusTasks() const;
    // The foreground progress windows that follow status tasks.
    PLMProgressWindows *progressWindows() const;

    // Keeps a tool window: the main window owns its controller until the
    // tool window closes; shows, centres and activates it.
    void keepUtilityWindow(PLMWindowController *controller) override;
    const QList<QPointer<PLMWindowController>> &utilityWindows() const;

    PLMMainWindowAutomation *automation() const override;

Q_SIGNALS:
    // A command ran (also the ones the window does not offer).
    void commandPerformed(PLMCommand command);

protected:
    void *findService(std::type_index type) const override;
    void addService(std::type_index type, void *service) override;

private:
    // Layout (PLMMainWindowLayout.cpp).
    void buildUI();
    // Every chrome colour, the window's appearance first (chrome/).
    void applyMainWindowChromeColors();
    void connectPaneDelegate();
    void buildToolbar();

    // The path label and the window title follow the active pane's folder
    // (PLMMainWindowStatus.cpp).
    void showActiveLocation();
    void focusChanged(QWidget *now);
    void settingsChanged();

    // What the window holds (window/private/PLMMainWindowState.h): a change
    // there rebuilds the window's own files, not every file that drives it.
    struct Private;
    std::unique_ptr<Private> d;
};
