// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/ui/PLMWindowController.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "window/commands/PLMMenuValidation.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/layout/PLMStableSplitView.h"
#include "window/status/PLMStatusRow.h"
#include "window/transfers/PLMCopyMoveDispatch.h"
#include "window/transfers/PLMTransferFollowUp.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PLMCollectShelfSource;
class PLMCommandWindow;
class PLMCommandRows;
class PLMMainWindowAutomation;
class PLMMainWindowOpener;
class PLMMainWindowSplits;
class PLMMainWindowPaneDelegate;
class PLMForegroundTransferWindowController;
class PLMStatusTaskCenter;
class PLMStatusTaskRegistry;
struct PLMBackgroundTask;
class QTimer;
class PLMFilePaneViewController;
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
// opening items (opening/), outside requests (automation/), the panes'
// requests (panes/), and the command table with menu validation (commands/,
// which keeps friend access to run commands on the window). What stays here:
// the panes and focus, settings, the key handlers (PLMMainWindowKeys.cpp),
// the status line, path label and title (PLMMainWindowStatus.cpp), command
// targets, and the copy, move and transfer follow-up.
//
// Main thread only.
class PLMMainWindowController : public PLMWindowController, private PLMTransferFollowUpHost
{
    Q_OBJECT

public:
    // Builds the window (not shown) with the frame autosave name
    // "PLMMainWindowFrame", so that the first window restores and keeps the
    // saved frame.
    explicit PLMMainWindowController(QObject *parent = nullptr);
    ~PLMMainWindowController() override;

    PLMCommandWindow *commandWindow() const;

    void showWindow() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::OwnHandling; }

    // Panes and focus.
    PLMFilePaneViewController *leftPane() const { return m_leftPane; }
    PLMFilePaneViewController *rightPane() const { return m_rightPane; }
    PLMFilePaneViewController *activePane() const { return m_activePane; }
    // The pane that is not active.
    PLMFilePaneViewController *targetPane() const;
    void setActivePane(PLMFilePaneViewController *pane);
    // Gives the keyboard focus to the target pane, which becomes active.
    void switchPane();
    // The panes' delegate: their requests to this window.
    PLMMainWindowPaneDelegate *paneDelegate() const { return m_paneDelegate; }

    // The split views, their places and remembered sizes.
    PLMMainWindowSplits *splits() const { return m_splits; }

    // The rows.
    PLMStatusRow *statusRow() const { return m_statusRow; }
    PLMCommandRows *rows() const { return m_rows; }

    // Split fraction 0.5, the saved frame removed, the default frame on the
    // window's screen saved again, and a status message.
    void resetWindowLayoutToDefaults();

    // Uploads changed remote edit files before the application ends; returns
    // when done.
    void flushRemoteEditSessionsBeforeTermination();

    // Takes the state of a tab dragged out of another main window.
    void restoreDetachedTabState(const QVariantMap &state);

    // The status line (the status row's message).
    using Flash = PLMStatusRow::Flash;
    void setStatusMessage(const QString &message, Flash flash = Flash::Yes);
    QString statusMessage() const;
    void updateSelectedPathLabel();
    void updateWindowTitle();

    // Runs a command of the registry (commands/PLMCommandRegistry.h), numbered or
    // named; unknown identities do nothing. `event` is the key that asked
    // (read by Delete, Calculate Folder Size and Select Group), `value` the
    // menu item's own (a theme name).
    void handleCommand(PLMCommand command, QKeyEvent *event = nullptr, const QVariant &value = {});
    // Shift held on a delete key (Backspace, Delete, F8).
    static bool eventIsShiftDelete(const QKeyEvent *event);

    // Menu validation: one snapshot of the window's state, read once per
    // menu opening; the validator answers for any command of that menu. The
    // Trash records of the selection are read only when asked for.
    enum class TrashOrigins { Skip, Read };
    using MenuValidator = std::function<PLMMenuItemValidation(PLMCommand command, const QVariant &value)>;
    MenuValidator menuValidator(TrashOrigins trashOrigins) const;
    PLMMenuItemValidation validateCommand(PLMCommand command, const QVariant &value = {}) const;

    // The "Select group" and "Deselect group" prompt: a wildcard pattern
    // applied to the active pane when the first button ends it.
    enum class PatternSelection { Select, Deselect };
    enum class PatternItems { All, FilesOnly };
    void promptSelectionPattern(PatternSelection selection, PatternItems items);
    // Opens the window's first menu from the keyboard.
    void focusMainMenu();
    // The active pane's context menu at its list.
    void openKeyboardContextMenu();

    // Undo and redo: a text field or view being edited undoes its own
    // typing; otherwise the status line says there is nothing to undo.
    void undo();
    void redo();

    // Opening items: folders, "..", archive files (browsed), applications
    // and local files through the helper.
    PLMMainWindowOpener *opener() const { return m_opener; }
    // Shows an error as a sheet on the window.
    void showError(const PLMErrorValue &error);

    // Command targets (PLMMainWindowTargets.cpp). The items a window command
    // acts on: the shelf action's override, else the shelf's selection (all
    // its items when none is selected) while the shelf has the focus, else the
    // active pane's selection.
    QList<QUrl> fileActionURLs() const;
    // The override, else the active pane's folder while the shelf has the
    // focus, else the target pane's folder.
    QUrl fileActionDestinationURL() const;
    bool fileActionUsesApplicationsResource() const;
    bool collectShelfHasKeyboardFocus() const;
    // The first pane (left first) whose folder has the standardized path of
    // `url`, else `fallback`.
    PLMFilePaneViewController *paneDisplayingDirectoryURL(const QUrl &url, PLMFilePaneViewController *fallback) const;
    // False, after showing the refusal, when the target pane shows the Trash,
    // the Applications catalogue or a flattened listing.
    bool targetPaneAcceptsIncomingItemsForAction(const QString &action);
    // Set by a shelf action for its own duration.
    void setFileActionOverride(const QList<QUrl> &urls, const QUrl &destination);
    void clearFileActionOverride();
    // The Collect Shelf, once there is one (tests give a stand-in).
    void setCollectShelfSource(std::shared_ptr<PLMCollectShelfSource> shelf);

    // Copy and move (PLMMainWindowLocalTransfer.cpp): the active pane's
    // selection into the target pane's folder.
    void copy();
    void move();
    // Local sources by the kind of the target pane's location.
    void copyLocalResolvedURLs(const QList<QUrl> &urls, PLMCopyMoveOperation operation,
                               PLMFilePaneViewController *sourcePane);
    // The target pane's folder when it is a local folder, else empty.
    QUrl localTargetDirectoryURL() const;
    // Checking, queueing and following local transfers (window/transfers/).
    PLMTransferFollowUp &transferFollowUp() const { return *m_transferFollowUp; }

    // Status tasks: the one progress channel of the window.
    PLMStatusTaskCenter *statusTaskCenter() const { return m_statusTaskCenter; }
    const PLMStatusTaskRegistry &statusTasks() const { return *m_statusTasks; }

    // Foreground progress windows (PLMMainWindowStatusTasks.cpp).
    PLMForegroundTransferWindowController *beginForegroundTransferWithTaskID(const QString &identifier,
                                                                             const QString &type, const QString &title,
                                                                             const QString &detail);
    // One window for the group; tasks that already ended count as done.
    PLMForegroundTransferWindowController *trackForegroundTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                                                        PLMTransferOperation operation);
    void attachConnectionTransfer(std::function<void()> cancelTransfer, const QString &identifier);
    void updateForegroundTransferWindow(PLMForegroundTransferWindowController *window, const QString &detail,
                                        const QString &currentItem);
    void closeForegroundTransferWindowIfFinished(PLMForegroundTransferWindowController *window);
    void detachForegroundTransferWindow(PLMForegroundTransferWindowController *window);
    void configureRunInBackgroundForWindow(PLMForegroundTransferWindowController *window);
    void showProgressWindowForTaskIdentifier(const QString &identifier);
    PLMForegroundTransferWindowController *foregroundTransferWindowForTask(const QString &identifier) const;
    // The click on the status row's progress.
    void openStatusTaskTarget();

    // Outside requests (the URL scheme, the session bus, the command line).
    PLMMainWindowAutomation *automation() const { return m_automation; }

    // What the windows ask of the application; set once by it.
    struct ApplicationHooks {
        // Application commands: New Window, About, Quit, the feedback page.
        std::function<bool(PLMCommand, const QVariant &)> performCommand;
        // A tab dragged out of a window becomes a window of its own.
        std::function<bool(const QVariantMap &)> openDetachedTabState;
    };
    static void setApplicationHooks(ApplicationHooks hooks);

Q_SIGNALS:
    // A command ran (also the ones the window does not offer).
    void commandPerformed(PLMCommand command);

private:
    friend struct PLMMainWindowCommandTable;

    // Layout (PLMMainWindowLayout.cpp).
    void buildUI();
    void installKeyHandlers();
    void applyRowColours();

    // Commands (commands/PLMMainWindowCommands.cpp).
    void notAvailableYet(const QString &what);
    void runFunctionRowAction(PLMCommand command);
    void swapPanes();
    void targetEqualsSource();
    void toggleHidden();

    // Keys (PLMMainWindowKeys.cpp).
    bool quickActionKeyHandler(QKeyEvent *event);
    bool renameKeyHandler(QKeyEvent *event);
    bool panePriorityKeyHandler(QKeyEvent *event);
    bool paneKeyHandler(QKeyEvent *event);

    void focusChanged(QWidget *now);
    void settingsChanged();

    // Panes and focus.
    PLMFilePaneViewController *m_leftPane = nullptr;
    PLMFilePaneViewController *m_rightPane = nullptr;
    PLMFilePaneViewController *m_activePane = nullptr;
    bool m_changingActivePane = false;
    PLMMainWindowPaneDelegate *m_paneDelegate = nullptr;
    PLMMainWindowAutomation *m_automation = nullptr;
    PLMMainWindowOpener *m_opener = nullptr;
    void connectPaneDelegate();

    // Splits.
    PLMMainWindowSplits *m_splits = nullptr;
    QPointer<QWidget> m_leftPaneView;
    QPointer<QWidget> m_rightPaneView;
    bool m_firstLayoutPassScheduled = false;

    // Rows.
    PLMStatusRow *m_statusRow = nullptr;
    PLMCommandRows *m_rows = nullptr;

    // Status tasks (the registry's cancel set is read from workers under its
    // lock) and the engine's follow-up.
    PLMStatusTaskCenter *m_statusTaskCenter = nullptr;
    void connectStatusTasks();
    void releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window);
    PLMForegroundTransferWindowController *makeForegroundTransferWindow(const QString &title, const QString &detail);
    std::unique_ptr<PLMStatusTaskRegistry> m_statusTasks;
    QList<PLMForegroundTransferWindowController *> m_utilityWindows;
    // The transfer follow-up's view of the window (PLMMainWindowTransferProgress.cpp).
    QList<PLMFilePaneViewController *> transferPanes() const override;
    QWidget *transferSheetWindow() const override;
    void transferSheetDidClose() override;
    void showTransferError(const PLMErrorValue &error) override;
    void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) override;
    void trackQueuedTransferTasks(const QList<PLMTransferEngine::TaskRef> &tasks,
                                  PLMTransferOperation operation) override;
    std::unique_ptr<PLMTransferFollowUp> m_transferFollowUp;

    // Command targets.
    std::optional<QList<QUrl>> m_fileActionURLOverride;
    QUrl m_fileActionDestinationOverride;
    std::shared_ptr<PLMCollectShelfSource> m_collectShelf;
    void rejectApplicationCatalogTransferForAction(const QString &action);
    void runCopyMove(PLMCopyMoveOperation operation);

    PLMNotificationObserver m_settingsObserver;
    QMetaObject::Connection m_focusConnection;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
