// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/ui/PLMWindowController.h"
#include "pane/PLMFilePaneDelegate.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "transfer/PLMTransferEngine.h"
#include "transfer/PLMTransferTask.h"
#include "window/PLMMainWindowWidgets.h"
#include "window/PLMMenuValidation.h"
#include "window/PLMStableSplitView.h"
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
class PLMForegroundTransferWindowController;
class PLMStatusTaskRegistry;
struct PLMBackgroundTask;
class QTimer;
class PLMFilePaneViewController;
class PLMProvider;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;

// One main window: two file panes side by side between the places of the
// workspace sidebar and the side preview, above the place of the Collect
// Shelf, in three nested split views; below them the status row, the command
// bar, the command output bar and the function-key row.
//
// Construction order: the window and its key handlers, the observers, the
// window's own state and providers (archive, connection and device: each
// window has its own, and its own registry of status tasks), then the view
// tree (buildUI, PLMMainWindowLayout.cpp). The first layout pass after the
// window is shown restores the panel widths and the pane split and only then
// lets later resizes keep the pane proportion (paneSplitReady).
//
// The controller is split by concern: PLMMainWindowController.cpp
// (construction, settings, status tasks), PLMMainWindowLayout.cpp (the view
// tree), PLMMainWindowSplits.cpp (split limits, restores, reset),
// PLMMainWindowStatus.cpp (status line, path label, title),
// PLMMainWindowCommands.cpp (command numbers to actions),
// PLMMainWindowKeys.cpp (the key handlers), PLMMainWindowOpening.cpp
// (opening items) and PLMMainWindowPaneDelegate.cpp (the panes' requests).
//
// Widgets are held through QPointer: everything below the content view
// belongs to the window, and a caller may replace the central widget.
// Main thread only.
class PLMMainWindowController : public PLMWindowController, public PLMFilePaneDelegate, private PLMTransferFollowUpHost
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

    // Split views and remembered sizes.
    PLMStableSplitView *mainShelfSplitView() const { return m_mainShelfSplitView; }
    PLMStableSplitView *workspacePanelSplitView() const { return m_workspacePanelSplitView; }
    PLMTabEdgeDropSplitView *paneSplitView() const;
    double paneSplitFraction() const { return m_paneSplitFraction; }
    double workspaceSidebarWidth() const { return m_workspaceSidebarWidth; }
    double sidePreviewWidth() const { return m_sidePreviewWidth; }
    double collectShelfHeight() const { return m_collectShelfHeight; }
    bool isPaneSplitReady() const { return m_paneSplitReady; }
    double availablePaneSplitWidth() const;
    void restorePaneSplitFraction();
    void restoreDefaultPaneSplitAfterLayout();
    void restoreOptionalPanelWidths();
    // The places of the sidebar, preview and shelf (empty until their
    // features land; hidden at first).
    QWidget *sidebarView() const { return m_sidebarView; }
    QWidget *sidePreviewView() const { return m_sidePreviewView; }
    QWidget *collectShelfView() const { return m_collectShelfView; }
    bool isSidebarVisible() const;
    bool isSidePreviewVisible() const;
    bool isCollectShelfVisible() const;
    void setSidebarVisible(bool visible);
    void setSidePreviewVisible(bool visible);
    void setCollectShelfVisible(bool visible);

    // The rows.
    QWidget *statusRow() const;
    QWidget *commandRow() const;
    QWidget *commandOutputBar() const;
    QWidget *functionRow() const;
    QList<PLMFunctionBarButton *> functionButtons() const;
    QComboBox *commandField() const;
    PLMCommandBarPopUpButton *commandToolPopup() const;
    PLMHoverExpandingFeedbackButton *feedbackButton() const;
    QString selectedPathText() const;
    QString selectedPathToolTip() const;

    // Split fraction 0.5, the saved frame removed, the default frame on the
    // window's screen saved again, and a status message.
    void resetWindowLayoutToDefaults();

    // Uploads changed remote edit files before the application ends; returns
    // when done.
    void flushRemoteEditSessionsBeforeTermination();

    // Takes the state of a tab dragged out of another main window.
    void restoreDetachedTabState(const QVariantMap &state);

    // The status line: the concise form of `message` ("Ready" for nothing),
    // with a one-second colour flash when asked.
    enum class Flash { No, Yes };
    void setStatusMessage(const QString &message, Flash flash = Flash::Yes);
    QString statusMessage() const;
    QColor statusTextColor() const;
    quint64 statusFlashGeneration() const { return m_statusFlashGeneration; }
    void updateSelectedPathLabel();
    void updateWindowTitle();

    // Runs a command of the registry (PLMCommandRegistry.h), numbered or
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
    // typing; otherwise the window's file history (not there yet).
    void undo();
    void redo();

    // Opening: folders, "..", archive files (browsed), and local files
    // through the helper's "open-default".
    void openSelected();
    void showPackageContents();
    void openURLsWithDefaultApplicationsNonBlocking(const QList<QUrl> &urls, const QString &action);
    void finishWorkspaceLaunchWithPendingStatus(const QString &status, const PLMOptionalError &error);
    static QString workspaceLaunchDisplayNameForURLs(const QList<QUrl> &urls);
    // Says that no application is set to open the items; for a single item
    // it offers to choose one ("Open With…").
    void offerOpenWithForURLs(const QList<QUrl> &urls);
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

    // Status tasks (PLMMainWindowStatusTasks.cpp): the one progress channel
    // of the window. Workers make an identifier with PLMStatusTaskIdentifier,
    // report progress any number of times from any thread, poll
    // backgroundTaskIsCancelled between items and call finishStatusTask once.
    // Reports and finishes are queued to the main queue and applied there in
    // call order; a report for a cancelled identifier is dropped.
    PLMBackgroundTask &backgroundTaskWithIdentifier(const QString &identifier, const QString &type,
                                                    const QString &description);
    void updateStatusTask(const QString &identifier, double progress, const QString &title);
    void updateStatusTask(const QString &identifier, double progress, quint64 completedBytes, quint64 totalBytes,
                          const QString &title);
    void finishStatusTask(const QString &identifier, const QString &title);
    bool backgroundTaskIsCancelled(const QString &identifier) const;
    // Marks, stops the task's process, remote transfer and engine task, and
    // drops it from the status row (main thread).
    void cancelBackgroundTaskIdentifier(const QString &identifier, bool closeProgressWindow = true);
    // Stops (SIGSTOP) or continues (SIGCONT) the task's running process.
    void toggleBackgroundTaskPause(const QString &identifier);
    void recalculateStatusProgressWithTitle(const QString &title = QString());
    QList<const PLMBackgroundTask *> sortedBackgroundTasks() const;
    const PLMStatusTaskRegistry &statusTasks() const { return *m_statusTasks; }
    bool isStatusProgressRefreshTimerActive() const;
    // The status row's progress as shown.
    bool isStatusProgressVisible() const;
    bool isStatusProgressIndeterminate() const;
    double statusProgressFraction() const;
    QString statusPercentText() const;
    QString statusTransferText() const;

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

    // The window's own providers.
    PLMProvider *archiveProvider() const { return m_archiveProvider.get(); }
    PLMProvider *connectionProvider() const { return m_connectionProvider.get(); }
    PLMProvider *deviceProvider() const { return m_deviceProvider.get(); }

    // Outside requests (the URL scheme, the session bus, the command line).
    void openExternalURLs(const QList<QUrl> &urls);
    // Says that the Collect Shelf is not available yet; collects nothing.
    void collectExternalURLs(const QList<QUrl> &urls);
    void showCommandPalette();
    // Trimmed; false for an empty text, one over 256 characters, or no match.
    bool openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier);
    // Opens PLMFeedbackPageURL(); nothing when none is configured.
    void openFeedbackPage();

    QString automationWindowSummary() const;
    QStringList automationPaneFolderStrings() const;
    QStringList automationSelectedItemStrings() const;
    QStringList automationWorkspaceNames() const;

    // What the windows ask of the application; set once by it.
    struct ApplicationHooks {
        // Application commands: New Window, About, Quit, the feedback page.
        std::function<bool(PLMCommand, const QVariant &)> performCommand;
        // A tab dragged out of a window becomes a window of its own.
        std::function<bool(const QVariantMap &)> openDetachedTabState;
    };
    static void setApplicationHooks(ApplicationHooks hooks);

    // PLMFilePaneDelegate (PLMMainWindowPaneDelegate.cpp).
    void filePaneDidBecomeActive(PLMFilePaneViewController *pane) override;
    void filePaneDidNavigate(PLMFilePaneViewController *pane) override;
    void filePaneSelectionDidChange(PLMFilePaneViewController *pane) override;
    void filePaneOpenSelection(PLMFilePaneViewController *pane) override;
    bool filePaneCancelCutClipboardFromEscape(PLMFilePaneViewController *pane) override;
    void filePaneCopyTabURLToOtherPane(PLMFilePaneViewController *pane, const QUrl &url) override;
    bool filePaneDetachTabState(PLMFilePaneViewController *pane, const QVariantMap &state) override;
    void filePaneDidRenameURL(PLMFilePaneViewController *pane, const QUrl &oldURL, const QUrl &newURL) override;
    QList<QUrl> filePaneOppositeSelectionURLsForChatAttachment(PLMFilePaneViewController *pane) override;
    void filePaneRunCommand(PLMFilePaneViewController *pane, PLMCommand command, const QVariant &value) override;
    void filePaneAcceptDroppedURLs(PLMFilePaneViewController *pane, const QList<QUrl> &urls, const QUrl &directoryURL,
                                   bool move) override;

Q_SIGNALS:
    // A command ran (for the features that are not there yet, and for tests).
    void commandPerformed(PLMCommand command);
    void externalURLsOpened(const QList<QUrl> &urls);
    void externalCollectRequested(const QList<QUrl> &urls);
    // The first layout pass restored the saved sizes.
    void paneSplitDidBecomeReady();

private:
    friend struct PLMMainWindowCommandTable;

    // Layout (PLMMainWindowLayout.cpp).
    void buildUI();
    void buildSplitViews();
    void buildStatusRow();
    void buildCommandRow();
    void buildCommandOutputBar();
    void buildFunctionRow();
    void installKeyHandlers();
    void runFirstLayoutPass();
    void applyRowColours();

    // Splits (PLMMainWindowSplits.cpp).
    void splitViewDidResizeSubviews(PLMStableSplitView *split);
    void paneSplitDidResize();

    // Status line (PLMMainWindowStatus.cpp).
    void flashStatusMessage();

    // Commands (PLMMainWindowCommands.cpp).
    void notAvailableYet(const QString &what);
    void runFunctionRowAction(PLMCommand command);
    void swapPanes();
    void targetEqualsSource();
    void toggleHidden();
    void clearCommandOutput();
    void hideCommandOutput();
    void copyAllCommandOutput();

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

    // Providers: one of each per window.
    std::unique_ptr<PLMProvider> m_archiveProvider;
    std::unique_ptr<PLMProvider> m_connectionProvider;
    std::unique_ptr<PLMProvider> m_deviceProvider;

    // Splits and sizes.
    QPointer<PLMStableSplitView> m_mainShelfSplitView;
    QPointer<PLMStableSplitView> m_workspacePanelSplitView;
    QPointer<PLMStableSplitView> m_paneSplitView;
    QPointer<QWidget> m_leftPaneView;
    QPointer<QWidget> m_rightPaneView;
    QPointer<QWidget> m_sidebarView;
    QPointer<QWidget> m_sidePreviewView;
    QPointer<QWidget> m_collectShelfView;
    double m_workspaceSidebarWidth = 0;
    double m_sidePreviewWidth = 0;
    double m_collectShelfHeight = 0;
    double m_paneSplitFraction = 0.5;
    bool m_paneSplitReady = false;
    bool m_paneSplitRestoring = false;
    bool m_optionalPanelSplitRestoring = false;
    bool m_firstLayoutPassScheduled = false;

    // Rows.
    QPointer<PLMAdaptiveWindowStackView> m_statusRow;
    QPointer<PLMStatusTextLabel> m_statusLabel;
    QPointer<PLMClickableProgressIndicator> m_statusProgress;
    QPointer<PLMStatusTextLabel> m_statusPercentLabel;
    QPointer<PLMStatusTextLabel> m_statusTransferInfoLabel;
    QPointer<PLMHoverExpandingFeedbackButton> m_feedbackButton;
    QPointer<PLMAdaptiveWindowStackView> m_commandRow;
    QPointer<PLMStatusTextLabel> m_selectedPathLabel;
    QPointer<PLMCommandBarPopUpButton> m_commandToolPopup;
    QPointer<QCheckBox> m_commandYoloCheckbox;
    QPointer<QLabel> m_commandTokenLabel;
    QPointer<QComboBox> m_commandField;
    QPointer<PLMAdaptiveWindowStackView> m_commandOutputBar;
    QPointer<QPlainTextEdit> m_commandOutputView;
    QPointer<QWidget> m_commandAreaSpacer;
    QPointer<PLMAdaptiveWindowStackView> m_functionRow;
    QList<QPointer<PLMFunctionBarButton>> m_functionButtons;

    // Status line.
    QString m_statusMessage = QStringLiteral("Ready");
    QColor m_statusNormalTextColor;
    quint64 m_statusFlashGeneration = 0;
    QString m_commandOutputTranscript;

    // Status tasks (the registry's cancel set is read from workers under its
    // lock) and the engine's follow-up.
    void applyStatusTaskUpdate(const QString &identifier, double progress, quint64 completedBytes, quint64 totalBytes,
                               const QString &title);
    enum class Announce { No, Yes };
    void applyFinishStatusTask(const QString &identifier, const QString &title, Announce announce);
    void updateStatusProgressRefreshTimerForActiveTaskCount(qsizetype count);
    void releaseForegroundWindowIfUnused(PLMForegroundTransferWindowController *window);
    PLMForegroundTransferWindowController *makeForegroundTransferWindow(const QString &title, const QString &detail);
    std::unique_ptr<PLMStatusTaskRegistry> m_statusTasks;
    QPointer<QTimer> m_statusProgressRefreshTimer;
    double m_statusProgressLastFraction = 0;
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
