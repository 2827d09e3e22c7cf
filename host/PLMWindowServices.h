// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMCommandRunner.h"
#include "platform/PLMErrorValue.h"

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class PLMCollectShelfSource;
class PLMDeleteFeedback;
class PLMDeviceProvider;
class PLMFileHistory;
class PLMPane;
class PLMProvider;
class PLMRemoteEditHost;
class PLMRemoteTransferService;
struct PLMMenuWindowState;
class PLMSidePreviewViewController;
class PLMStagingChain;
class PLMTransferTask;
struct PLMTransferTaskSnapshot;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QObject;
class QWidget;
enum class PLMProviderKind;
enum PLMTransferOperation : int;

// Services the window and its features offer one another through the host
// (PLMWindowHost::service()): small interfaces instead of each other's
// classes. Main thread only.

// Saved view styles: applying one to the active pane.
class PLMViewStyleService
{
public:
    virtual void applyViewStyleWithIdentifier(const QString &identifier) = 0;

protected:
    ~PLMViewStyleService() = default;
};

// The window's panels as a feature may change them: the side preview's place
// beside the panes, the split between the panes, the sidebar's place, the
// toolbar's view mode control and the panes' tab sessions (offered by the
// window).
class PLMWindowPanelsService
{
public:
    virtual bool isSidePreviewVisible() const = 0;
    virtual double sidePreviewWidth() const = 0;
    // The width the side preview takes when it next lays out, kept within
    // the preview's range.
    virtual void setSidePreviewWidth(double width) = 0;
    // Shows or hides the side preview and remembers it.
    virtual void setSidePreviewVisible(bool visible) = 0;
    // The toolbar follows the active pane's view mode.
    virtual void updateViewModeControl() = 0;
    // The left pane's share of the split between the panes.
    virtual double paneSplitFraction() const = 0;
    virtual void setPaneSplitFraction(double fraction) = 0;
    virtual bool isSidebarVisible() const = 0;
    // Shows or hides the sidebar's place and remembers it.
    virtual void setSidebarVisible(bool visible) = 0;
    // The sidebar's place in the splits, empty until a feature fills it.
    virtual QWidget *sidebarPlace() const = 0;
    // Saves both panes' tabs as the sessions the next run restores.
    virtual void persistPaneTabSessions() = 0;
    // After the settings were reset: the bars take their stored visibility
    // again and the command bar its stored tool.
    virtual void settingsWereReset() = 0;

protected:
    ~PLMWindowPanelsService() = default;
};

// Where a window command's items come from, for the commands that act on
// the Collect Shelf's items too (the items themselves:
// PLMWindowTargetsService::fileActionURLs), and what a batch rename leaves
// the window (offered by the window).
class PLMFileActionService
{
public:
    // Whether a command's items are the shelf's (it has the focus or runs
    // one of its actions) rather than the panes'.
    virtual bool fileActionsComeFromShelf() const = 0;
    // Items a batch rename renamed: Ctrl+Z puts the old names back, and
    // items that came from the shelf stay on it under their new names.
    virtual void recordBatchRename(const QList<QUrl> &sources, const QList<QUrl> &renamed) = 0;

protected:
    ~PLMFileActionService() = default;
};

// Opening items as the window's Open and Edit do (offered by the window).
class PLMItemOpeningService
{
public:
    // Opens local files by the editor settings.
    virtual void editResolvedURLs(const QList<QUrl> &urls) = 0;
    // Opens local files with their default applications; a staged copy that
    // would run as a program is confirmed first.
    virtual void openWithDefaultApplications(const QList<QUrl> &urls) = 0;
    // The same for files the user already agreed to open
    // (PLMWindowStagingService::confirmOpeningStagedURLs).
    virtual void openConfirmedWithDefaultApplications(const QList<QUrl> &urls) = 0;
    // What Open does with the pane's selection once its rule leaves it to
    // the window: the Applications catalogue launches the applications.
    virtual void openSelection(PLMPane &pane) = 0;

protected:
    ~PLMItemOpeningService() = default;
};

// Edit's side of the window: the editor the settings name, and where the
// remote edit sessions it started report (offered by the edit feature).
class PLMEditingService
{
public:
    // Opens local files by the editor settings.
    virtual void editResolvedURLs(const QList<QUrl> &urls) = 0;
    virtual PLMRemoteEditHost &remoteEditHost() = 0;

protected:
    ~PLMEditingService() = default;
};

// The file tools' windows as other parts of the window open them (offered by
// the file tools).
class PLMFileToolsService
{
public:
    // Opens the File Hashes window on local files, its jobs shown by the
    // window; `closed` runs when that window closes.
    virtual void showFileHashes(const QList<QUrl> &files, std::function<void()> closed) = 0;

protected:
    ~PLMFileToolsService() = default;
};

// What window commands act on beyond the panes (offered by the window).
class PLMWindowTargetsService
{
public:
    // Every item on the Collect Shelf; none without a shelf.
    virtual QList<QUrl> collectShelfURLs() const = 0;
    // The items a window command acts on: a shelf action's, the shelf's
    // while it has the focus, else the active pane's selection.
    virtual QList<QUrl> fileActionURLs() const = 0;
    // A shelf action's destination; empty while none is set.
    virtual QUrl fileActionDestinationOverride() const = 0;
    // Where a window command puts its items: a shelf action's destination,
    // the active pane's folder while the shelf has the focus, else the
    // target pane's.
    virtual QUrl fileActionDestinationURL() const = 0;
    virtual bool fileActionUsesApplicationsResource() const = 0;
    // The first pane (left first) showing the local folder of `url`, else
    // `fallback`.
    virtual PLMPane *paneDisplayingDirectoryURL(const QUrl &url, PLMPane *fallback) const = 0;

protected:
    ~PLMWindowTargetsService() = default;
};

// The window's one staging chain, which makes local copies of archive,
// device and remote items with the window's tasks and questions (offered by
// the window).
class PLMWindowStagingService
{
public:
    virtual PLMStagingChain &chain() = 0;
    // Calls `proceed` unless one of `urls` is a staged copy that can run
    // code and the user declines to open it.
    virtual void confirmOpeningStagedURLs(const QList<QUrl> &urls, std::function<void()> proceed) = 0;
    // Asks for the password of the archive file `archiveFileURL` as a sheet
    // on the window; `answer` hears true when one was stored for it.
    virtual void promptForArchivePassword(const QUrl &archiveFileURL, std::function<void(bool stored)> answer) = 0;

protected:
    ~PLMWindowStagingService() = default;
};

// Showing local files as View does (offered by the viewing feature).
class PLMViewingService
{
public:
    // Shows local files by the viewer settings; `siblings` are what a viewer
    // may step through.
    virtual void viewResolvedURLs(const QList<QUrl> &urls, const QList<QUrl> &siblings) = 0;
    // An image the side preview shows, in the internal viewer, stepping
    // through the active pane's files when it is one of them. Local image
    // files only.
    virtual void openPreviewImageURLInInternalViewer(const QUrl &url) = 0;

protected:
    ~PLMViewingService() = default;
};

// The command bar as other features run lines in it (offered by the window).
class PLMCommandBarService
{
public:
    // Switches the bar to Terminal and runs a line made for the user there:
    // `line` is what the output shows and what decides, as for a typed line,
    // a clear, a cd or a folder ending in "/"; anything else runs `request`
    // (in the working folder when it names none). The history records `line`
    // only when `recordable`.
    virtual void runTerminalLine(const QString &line, PLMCommandRunRequest request, bool recordable) = 0;
    // Where lines run: the active pane's local folder, else the home folder.
    virtual QUrl commandWorkingDirectoryURL() const = 0;
    // After the settings were reset: the AI tools' Yolo box and chooser take
    // their stored values, the default terminal is detected again.
    virtual void settingsWereReset() = 0;

protected:
    ~PLMCommandBarService() = default;
};

// The command bar's row and output bar as the window lays them out, for the
// feature that runs lines in them (offered by the window). The widgets are
// the window's; each getter gives null once its widget is gone.
class PLMCommandRowsService
{
public:
    virtual QComboBox *commandField() const = 0;
    virtual QComboBox *commandToolPopup() const = 0;
    virtual QCheckBox *commandYoloCheckbox() const = 0;
    virtual QLabel *commandTokenLabel() const = 0;
    // Appends to the output bar's transcript (PLMCommandRows).
    virtual void appendCommandOutput(const QString &text, bool earlierDropped = false) = 0;
    virtual QString commandOutputTranscript() const = 0;
    // A run ended: what waits reaches the output view at once.
    virtual void flushCommandOutput() = 0;
    virtual void clearCommandOutput() = 0;
    // Runs `cleared` while `context` lives, each time the output is cleared.
    virtual QMetaObject::Connection observeCommandOutputCleared(QObject *context, std::function<void()> cleared) = 0;
    // Shows the command bar and remembers it.
    virtual void showCommandBar() = 0;
    // The active pane's local folder, else the home folder (Go to's base).
    virtual QUrl commandWorkingDirectoryURL() const = 0;

protected:
    ~PLMCommandRowsService() = default;
};

// Saved workspaces, for the window's outside entry points (offered by the
// workspaces feature).
class PLMWorkspaceService
{
public:
    // Trimmed; an identifier first, else a name in any letter case. False
    // for an empty text, one over 256 characters, or no match.
    virtual bool openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier) = 0;

protected:
    ~PLMWorkspaceService() = default;
};

// The window's copies and moves as other features and the window use them
// (offered by the copy and move feature).
class PLMWindowTransfersService
{
public:
    // The window's device provider.
    virtual PLMDeviceProvider &deviceProvider() = 0;
    // The window's transfers to and from connections.
    virtual PLMRemoteTransferService &remoteTransferService() = 0;
    // One local file to the connection URL `remoteURL` as a task of its own;
    // the completion gets -999 after a cancel.
    virtual void uploadSingleFile(const QUrl &localFile, const QUrl &remoteURL, bool allowOverwrite,
                                  const QString &title, std::function<void(PLMOptionalError)> completion)
        = 0;
    // The one refusal of a file command on the Applications catalogue.
    virtual void rejectApplicationCatalogTransferForAction(const QString &action) = 0;
    // Items dropped onto `pane` into `folder` once the pane's checks and
    // move question let them go (PLMPaneDropService::dropURLs): the engine,
    // staging and uploads, the file history.
    virtual void transferDroppedURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move) = 0;
    // Collect Shelf items with archive entries or device items among them
    // into the local folder `pane` shows, staged and sent as one copy job.
    virtual void copyShelfItems(PLMPane &pane, const QList<QUrl> &urls, bool move) = 0;
    // The clipboard's items into the folder `pane` shows, as one copy job on
    // the window's carriers (PLMCopyJob); `placed` hears once the put has
    // the items (true) or refused them (false).
    virtual void pasteURLs(PLMPane &pane, const QList<QUrl> &urls, bool move, std::function<void(bool placed)> placed)
        = 0;
    // Items of one connection moved by its server into `folder`; `moved`
    // gets the new URLs of the items moved, in the sources' order.
    virtual void moveWithinConnection(const QList<QUrl> &sources, const QUrl &folder,
                                      std::function<void(const QList<QUrl> &moved)> moved)
        = 0;

protected:
    ~PLMWindowTransfersService() = default;
};

// A drop onto a pane as the pane takes one (offered by the window).
class PLMPaneDropService
{
public:
    // Items sent into `folder` as a drop on `pane` sends them: its checks,
    // its move question, then the window's transfers.
    virtual void dropURLs(PLMPane &pane, const QList<QUrl> &urls, const QUrl &folder, bool move) = 0;

protected:
    ~PLMPaneDropService() = default;
};

// The window's sides of its copies and moves that stay the window's: the
// progress windows and status tasks of the engine's tasks, and the
// providers its carriers use (offered by the window).
class PLMTransferWindowService
{
public:
    // Every batch of engine task states, for the status row and the
    // progress windows.
    virtual void showTransferTaskProgress(const QList<PLMTransferTaskSnapshot> &tasks) = 0;
    // Queued engine tasks shown in one progress window.
    virtual void trackTransferTasks(const QList<std::shared_ptr<PLMTransferTask>> &tasks,
                                    PLMTransferOperation operation)
        = 0;
    // The status tasks `identifiers` fold into the operation that queued
    // them; `afterLast` runs once the last of them has ended.
    virtual void foldTransferTaskFinishes(const QStringList &identifiers, std::function<void()> afterLast = {}) = 0;
    // A provider of `kind` from the window's provider factory (tests set
    // one); null when none is set or it makes none.
    virtual std::unique_ptr<PLMProvider> makeProvider(PLMProviderKind kind) = 0;

protected:
    ~PLMTransferWindowService() = default;
};

// A pending cut's dimming, which Escape ends before anything else it does
// (offered by the clipboard feature).
class PLMClipboardCutService
{
public:
    // True when a cut was pending: its clipboard content is cleared and the
    // dimming ends; false when nothing changed.
    virtual bool cancelCutClipboardFromEscape() = 0;

protected:
    ~PLMClipboardCutService() = default;
};

// The window's file history, which its transfers, renames and features
// record in, and what Undo and Redo need of the window (offered by the
// window).
class PLMFileHistoryService
{
public:
    // Undo and redo of the window's file operations.
    virtual PLMFileHistory &fileHistory() = 0;
    // The delete sound, which follows the engine's deletes to their end.
    virtual PLMDeleteFeedback &deleteFeedback() = 0;
    // The text field being edited in the window, whose own typing Undo and
    // Redo reach before the file history; null when none is.
    virtual QWidget *editedTextField() const = 0;

protected:
    ~PLMFileHistoryService() = default;
};

// The transfer engine's delete as the window's copies and moves run it
// (offered by the copy and move feature).
class PLMEngineDeleteService
{
public:
    // Queues `urls` in the engine's delete (to the Trash, or for good when
    // the setting says so) from a worker, since queueing stats them. The
    // tasks are one job of the window's, with a progress window, Retry after
    // a failure and the delete sound; when `undoable`, one "Delete" record
    // of the file history waits for them.
    virtual void deleteThroughEngine(const QList<QUrl> &urls, bool undoable) = 0;

protected:
    ~PLMEngineDeleteService() = default;
};

// One status task of the window as a list of tasks shows it.
struct PLMStatusTaskState {
    QString identifier;
    QString type;
    QString description;
    double progress = 0; // 0 to 1
    quint64 completedBytes = 0;
    quint64 totalBytes = 0; // 0: unknown
    QDateTime startedAt;    // invalid: unknown
    bool paused = false;
    // Run by an external process that still runs, so it can pause (a
    // process that has exited may have its number reused).
    bool pausable = false;
};

// The window's status tasks and their progress windows, for the features
// that list them (offered by the window). A task named by an identifier that
// ended meanwhile is left alone.
class PLMWindowTasksService
{
public:
    // Every task, by type, then identifier, in file-name order.
    virtual QList<PLMStatusTaskState> statusTasks() const = 0;
    virtual bool hasStatusTask(const QString &identifier) const = 0;
    // Cancels the task with its process and transfer; its progress window
    // closes when no other task is left in it.
    virtual void cancelStatusTask(const QString &identifier) = 0;
    // Stops or continues the task's process.
    virtual void toggleStatusTaskPause(const QString &identifier) = 0;
    virtual void showProgressWindowForStatusTask(const QString &identifier) = 0;
    // Runs `changed` while `context` lives, each time the status row is
    // recalculated: after every report, finish and cancel, and once a second
    // while tasks are active.
    virtual QMetaObject::Connection observeStatusTasks(QObject *context, std::function<void()> changed) = 0;

protected:
    ~PLMWindowTasksService() = default;
};

// The window's side of its Collect Shelf: the place it keeps for the panel,
// the shelf its commands and outside requests reach, and runs of its
// commands on the shelf's items (offered by the window).
class PLMWindowShelfService
{
public:
    // The shelf's place below the panes, empty until the shelf fills it.
    virtual QWidget *collectShelfPlace() const = 0;
    // Shows or hides the place, as Toggle Collect Shelf does, and remembers it.
    virtual void setCollectShelfVisible(bool visible) = 0;
    // The shelf the window's command targets read; none by default.
    virtual void setCollectShelf(std::shared_ptr<PLMCollectShelfSource> shelf) = 0;
    // Runs a window command on `items` with `destination` as their
    // destination, for that run only.
    virtual void runCommandOnItems(PLMCommand command, const QList<QUrl> &items, const QUrl &destination) = 0;

protected:
    ~PLMWindowShelfService() = default;
};

// The window's side of its side preview: the place beside the panes that the
// preview fills, the first look at the window's keys, and word of the active
// pane's selection (offered by the window).
class PLMWindowSidePreviewPlaceService
{
public:
    // The place, empty until the preview fills it; the window shows and
    // hides it (Shift+F3, the menu, the toolbar, a workspace).
    virtual QWidget *sidePreviewPlace() const = 0;
    // The first handler of the window's key chain; true takes the key.
    virtual void setPreviewKeyHandler(std::function<bool(QKeyEvent *)> handler) = 0;
    // Calls `changed` while `context` lives whenever the active pane's
    // selection or location changes, and after another pane becomes active.
    virtual void observeActivePaneSelection(QObject *context, std::function<void()> changed) = 0;

protected:
    ~PLMWindowSidePreviewPlaceService() = default;
};

// The side preview as the window reads it for its menus (offered by the
// side preview feature).
class PLMSidePreviewService
{
public:
    // The panel; null once it is gone.
    virtual PLMSidePreviewViewController *panel() const = 0;
    // The preview's word wrap, zoom and playback facts of `state`.
    virtual void readMenuState(PLMMenuWindowState &state) const = 0;

protected:
    ~PLMSidePreviewService() = default;
};
