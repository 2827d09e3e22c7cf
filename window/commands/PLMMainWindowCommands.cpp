// SPDX-License-Identifier: GPL-3.0-or-later
// The command registry, which gathers every feature's rows once, and the rows
// of the window's own commands (those of no feature folder of their own). A
// row of a feature the window does not offer names that feature; running it
// says so in the status line, in words.
#include "core/PLMCommandLabels.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCollectShelfSource.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/favorites/PLMPaneFavorites.h"
#include "pane/filter/PLMPaneInstantFilter.h"
#include "pane/listing/PLMPaneListing.h"
#include "pane/location/PLMPaneReveal.h"
#include "pane/rename/PLMPaneRename.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/viewmodes/PLMPaneViewModes.h"
#include "pane/viewstyle/PLMPaneViewStyle.h"
#include "pane/volumes/PLMPaneVolumes.h"
#include "platform/PLMFileManagerReveal.h"
#include "platform/PLMKeyDescription.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/chrome/PLMMainWindowChrome.h"
#include "window/commands/PLMWindowCommands.h"
#include "window/keys/PLMMainWindowKeys.h"
#include "window/layout/PLMCommandRows.h"
#include "window/opening/PLMMainWindowOpener.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/private/PLMMainWindowPrivate.h"
#include "window/private/PLMMainWindowState.h"
#include "window/status/PLMStatusRow.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <utility>

// Maps commands to the functions that run them. registerCommands builds a table of rows and hands
// them to the registrar; handleCommand later looks a command up, announces it and calls the row's
// run function with the window as host. That function gets the controller back from the host and
// acts on the active pane, on both panes, on the window or through the application. The struct has
// only static members and keeps no changing state of its own; that lives in the controller, its
// panes and the settings store. A command without a row is ignored.
struct PLMMainWindowCommandTable {
    using Row = PLMCommandRegistryRow;
    using C = PLMMainWindowController;
    using I = PLMCommandInvocation;
    using T = PLMCommandTarget;
    using A = PLMCommandAvailability;

    // Dereferences the active pane unchecked, so the caller must have one. handleCommand sees to
    // that: it returns before calling a run function when no pane is active.
    static PLMPane &pane(C &c) { return *c.activePane(); }
    // The Collect Shelf while it has the keyboard focus: select all and
    // deselect all act on its rows then.
    static PLMCollectShelfSource *focusedShelf(C &c)
    {
        // The shelf may be null, and one without the keyboard focus counts as absent, so callers
        // fall back to the active pane on a null result. With the shelf open but the focus in a
        // file list, select all therefore reaches the pane's items and not the shelf's rows.
        PLMCollectShelfSource *shelf = c.targets()->collectShelf();
        return shelf && shelf->hasKeyboardFocus() ? shelf : nullptr;
    }
    // The pane bars: both panes take the opposite of the left pane's state.
    static void togglePaneBar(C &c, PLMPaneBar bar)
    {
        const bool visible = !c.leftPane()->viewStyle().isBarVisible(bar);
        c.leftPane()->viewStyle().setBarVisible(bar, visible);
        c.rightPane()->viewStyle().setBarVisible(bar, visible);
    }
    // The command is a template argument because a run function receives only the host and the
    // invocation, and neither is asked here which command is running. Each bar command thus gets a
    // function of its own with the command fixed in it.
    template<PLMCommand command>
    static void toggleBar(PLMWindowHost &host, const I &)
    {
        // The result of barForCommand is dereferenced without a check, so a command may be passed
        // to bar only if that lookup knows a bar for it.
        C::of(host).bars()->toggle(*PLMMainWindowBars::barForCommand(command));
    }
    // Makes the whole row from one mention of the command, so the row's key and its function
    // cannot disagree. For ToggleStatusBar it gives that command, the target Window and
    // toggleBar<ToggleStatusBar>.
    template<PLMCommand command>
    static constexpr Row bar()
    {
        return built(command, T::Window, &toggleBar<command>);
    }
    static void toggleFileTypeColors(C &c)
    {
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        // The old value is read once and decides both the write and the message: if it was on,
        // false is stored and the status line says the colors are off.
        const bool wasOn = settings.boolForKey(QLatin1String(PLMSettingUseFileTypeColors));
        settings.setBool(!wasOn, QLatin1String(PLMSettingUseFileTypeColors));
        c.setStatusMessage(wasOn ? QStringLiteral("File type colors off") : QStringLiteral("File type colors on"));
    }
    // Passes a command on to the application's handler, for actions that do not belong to one
    // window. Only the invocation's value goes along; the key event does not. If no handler is
    // set, nothing happens and no message is shown.
    static void sendToApplication(PLMCommand command, const I &invocation)
    {
        if (const auto &perform = PLMMainWindowApplication().performCommand) {
            perform(command, invocation.value);
        }
    }
    // Tells whether the command came from one particular key press. The event is turned into the
    // keymap's text form and compared as a string, so the shortcut must be written in that form,
    // such as Num+. An invocation that carries no event gives false, and the null test has to come
    // first because the event is dereferenced after it.
    static bool eventShortcutIs(const I &invocation, const char *shortcut)
    {
        return invocation.event != nullptr
            && PLMKeymap::shortcutStringForEvent(*invocation.event) == QLatin1String(shortcut);
    }
    // Reports the theme that was applied. An empty name means there is nothing to report, and the
    // status line keeps its text.
    static void showTheme(C &c, const QString &applied)
    {
        if (!applied.isEmpty()) {
            c.setStatusMessage(QStringLiteral("Theme: %1").arg(applied));
        }
    }

    // Makes a row for a command that can run. The run function must not be null, since
    // handleCommand calls it unchecked for Built rows. The text action starts as null; named fills
    // it in where a row has one.
    static constexpr Row built(PLMCommand command, T target, Row::Run run)
    {
        return {command, target, A::Built, run, nullptr};
    }
    // Works on its own copy of the row and returns it. Without a text action the row comes back
    // unchanged. With one, the target given to built is replaced: SelectAll is built for
    // ActivePane and leaves here with the target FocusedText and the action selectAll.
    static constexpr Row named(Row row, const char *textAction = nullptr)
    {
        row.textAction = textAction;
        if (textAction) {
            row.target = T::FocusedText;
        }
        return row;
    }

    // Window commands that act on both panes or on the window itself.
    static void targetEqualsSource(C &c);
    static void swapPanes(C &c);
    static void toggleHidden(C &c);
    static void focusMainMenu(C &c);
    // The active pane's context menu at its list.
    static void openKeyboardContextMenu(C &c);
    // The "Select group" and "Deselect group" prompt: a wildcard pattern
    // applied to the active pane when the first button ends it.
    enum class PatternSelection { Select, Deselect };
    // This choice affects which items a Select prompt picks. A Deselect prompt makes the same call
    // for either value.
    enum class PatternItems { All, FilesOnly };
    static void promptSelectionPattern(C &c, PatternSelection selection, PatternItems items);

    // The window's own rows: those of no feature folder of their own.
    static void registerCommands(PLMCommandRegistrar &registrar);
};

// Adds the rows to the registrar in table order. A new window command needs a row here, made with
// built if it can run, or written out with LeftOut and a null run function if it cannot.
void PLMMainWindowCommandTable::registerCommands(PLMCommandRegistrar &registrar)
{
    // The table is built on the first call and lasts until the program ends. The lambdas capture
    // nothing and get their controller from the host argument, so the same rows serve whichever
    // window runs the command.
    static const Row table[] = {
        built(PLMCommand::Open, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  c.activePane()->reveal().openPrimaryItem();
              }),
        built(PLMCommand::ShowPackageContents, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  c.opener()->showPackageContents(c.activePane());
              }),
        built(PLMCommand::TargetEqualsSource, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  targetEqualsSource(c);
              }),
        built(PLMCommand::SwapPanes, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  swapPanes(c);
              }),
        built(PLMCommand::Refresh, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).reload();
              }),
        built(PLMCommand::SwitchPane, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  c.switchPane();
              }),
        built(PLMCommand::Rename, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).rename().begin();
              }),
        built(PLMCommand::ToggleHidden, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  toggleHidden(c);
              }),
        built(PLMCommand::SelectGroup, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // Files only needs both the Num+ key and the setting. With the setting on, Num+
                  // selects matching files, while the same command started without a key event
                  // selects all matching items. The setting is read only once the key has matched.
                  const bool filesOnly = eventShortcutIs(invocation, "Num+")
                      && PLMSettingsStore::sharedStore().boolForKey(
                          QLatin1String(PLMSettingNumericPlusSelectFilesOnly));
                  promptSelectionPattern(c, PatternSelection::Select,
                                         filesOnly ? PatternItems::FilesOnly : PatternItems::All);
              }),
        built(PLMCommand::DeselectGroup, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // The key event is not looked at here, so the files-only setting has no
                  // influence on deselecting.
                  promptSelectionPattern(c, PatternSelection::Deselect, PatternItems::All);
              }),
        built(PLMCommand::InvertSelection, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).selection().invertSelection();
              }),
        built(PLMCommand::RestoreSelection, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // This is the plain restore. RestorePreviousSelection, further down, cancels a
                  // pending cut first and then calls the Escape form of the restore.
                  pane(c).selection().restorePreviousSelection();
              }),
        built(PLMCommand::ShowHistory, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).showHistoryMenu();
              }),
        built(PLMCommand::ShowFavorites, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).favorites()->showMenu();
              }),
        built(PLMCommand::ShowAbout, T::Application,
              [](PLMWindowHost &, const PLMCommandInvocation &invocation) {
                  // The host is left unnamed because this row needs nothing from the window; the
                  // application does the work.
                  sendToApplication(PLMCommand::ShowAbout, invocation);
              }),
        built(PLMCommand::FocusMainMenu, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  focusMainMenu(c);
              }),
        built(PLMCommand::ShowLeftResourcePopup, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // Names the left pane outright, whichever pane is active, so the row's target is
                  // Window. The right pane's row mirrors it.
                  c.leftPane()->volumes()->showMenuFromKeyboard();
              }),
        built(PLMCommand::ShowRightResourcePopup, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  c.rightPane()->volumes()->showMenuFromKeyboard();
              }),
        built(PLMCommand::ParentFolder, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).reveal().goToParentFolder();
              }),
        built(PLMCommand::RootFolder, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).reveal().goToRootFolder();
              }),
        built(PLMCommand::HomeFolder, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).goToHomeFolder();
              }),
        built(PLMCommand::GoBack, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).goBack();
              }),
        built(PLMCommand::GoForward, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).goForward();
              }),
        built(PLMCommand::ToggleSelection, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).selection().toggleCurrentSelection();
              }),
        named(built(PLMCommand::SelectAll, T::ActivePane,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        // A focused shelf takes the command and the pane's selection is left
                        // alone; the early return keeps the two from both being selected.
                        if (PLMCollectShelfSource *shelf = focusedShelf(c)) {
                            shelf->selectAll();
                            return;
                        }
                        pane(c).selection().selectAllItems();
                    }),
              "selectAll"),
        built(PLMCommand::DeselectAll, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // Same choice between shelf and pane as in SelectAll. This row has no text
                  // action, though, so its target stays ActivePane.
                  if (PLMCollectShelfSource *shelf = focusedShelf(c)) {
                      shelf->deselectAll();
                      return;
                  }
                  pane(c).selection().deselectAllItems();
              }),
        built(PLMCommand::SelectSameExtension, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).selection().selectItemsWithSameExtensionAsSelection();
              }),
        built(PLMCommand::DeselectSameExtension, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).selection().deselectItemsWithSameExtensionAsSelection();
              }),
        built(PLMCommand::SetListViewMode, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).viewModes().setMode(PLMViewMode::List);
              }),
        built(PLMCommand::SetColumnViewMode, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).viewModes().setMode(PLMViewMode::Columns);
              }),
        built(PLMCommand::SetIconViewMode, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).viewModes().setMode(PLMViewMode::Icons);
              }),
        built(PLMCommand::SetLargeIconViewMode, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).viewModes().setMode(PLMViewMode::LargeIcons);
              }),
        built(PLMCommand::OpenKeyboardContextMenu, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  openKeyboardContextMenu(c);
              }),
        built(PLMCommand::RestorePreviousSelection, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // A pending cut is cancelled first.
                  c.paneDelegate()->filePaneCancelCutClipboardFromEscape(&pane(c));
                  // The result of the cancel call is not looked at, so the selection is restored
                  // whether or not a cut was pending.
                  pane(c).selection().restorePreviousSelectionFromEscape();
              }),
        built(PLMCommand::ToggleFlattenHierarchy, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // Flattened listings show in the list.
                  const bool flatten = !pane(c).isFlattened();
                  // The list mode is set before the listing is flattened, so the flattened rows
                  // are not requested while the pane is still in columns or icons.
                  if (flatten) {
                      pane(c).viewModes().setMode(PLMViewMode::List);
                  }
                  // Turning flattening off leaves the view mode alone. A pane that was in Icons
                  // before flattening is switched to List and stays there afterwards, as the
                  // earlier mode is not remembered here.
                  pane(c).listing().setFlattenHierarchy(flatten);
              }),
        bar<PLMCommand::ToggleAIBar>(),
        bar<PLMCommand::ToggleStatusBar>(),
        bar<PLMCommand::ToggleButtonsBar>(),
        bar<PLMCommand::ToggleResourceBar>(),
        bar<PLMCommand::ToggleTabsBar>(),
        bar<PLMCommand::ToggleBreadcrumbsBar>(),
        bar<PLMCommand::ToggleColumnHeaders>(),
        bar<PLMCommand::ToggleStatsBar>(),
        built(PLMCommand::NewWindow, T::Application,
              [](PLMWindowHost &, const PLMCommandInvocation &invocation) {
                  sendToApplication(PLMCommand::NewWindow, invocation);
              }),
        bar<PLMCommand::ToggleSidebar>(),
        bar<PLMCommand::ToggleSidePreview>(),
        built(PLMCommand::NextAppearanceTheme, T::Application,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  // The step of 1 moves forward and -1, in the next row, moves back. Although the
                  // target is Application, the row uses the window, because the name of the
                  // applied theme goes to its status line.
                  showTheme(c, PLMCycleAppearanceTheme(1));
              }),
        built(PLMCommand::PreviousAppearanceTheme, T::Application,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  showTheme(c, PLMCycleAppearanceTheme(-1));
              }),
        {PLMCommand::ShareViaAirDrop, T::ActivePane, A::LeftOut, nullptr, nullptr},
        {PLMCommand::ShowShareSheet, T::ActivePane, A::LeftOut, nullptr, nullptr},
        built(PLMCommand::TogglePaneFilter, T::ActivePane,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  pane(c).instantFilter().toggle();
              }),
        bar<PLMCommand::ToggleCollectShelf>(),
        built(PLMCommand::ToggleFileTypeColors, T::Window,
              [](PLMWindowHost &host, const PLMCommandInvocation &) {
                  PLMMainWindowController &c = PLMMainWindowController::of(host);
                  toggleFileTypeColors(c);
              }),

        // Named commands.
        named(built(PLMCommand::ShowInFileManager, T::ActivePane,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        // The items come from the window's targets and not straight from the
                        // active pane, so the choice of what a file action applies to stays in one
                        // place.
                        PLMFileManagerReveal::showItems(c.targets()->fileActionURLs());
                    })),
        named(built(PLMCommand::SelectAppearanceTheme, T::Application,
                    [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        // The theme's name travels in the invocation's value. A caller that
                        // supplies no value passes an empty name.
                        showTheme(c, PLMSelectAppearanceTheme(invocation.value.toString()));
                    })),
        named(built(PLMCommand::ResetWindowLayoutToDefaults, T::Window,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        c.resetWindowLayoutToDefaults();
                    })),
        named(built(PLMCommand::ToggleToolbarShown, T::Window,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        // The window may have no toolbar, in which case the command does nothing.
                        if (c.toolbar()) {
                            // isHidden tells whether the toolbar itself was hidden, unlike
                            // isVisible, which is also false when a parent is not shown. A hidden
                            // toolbar gives true and is shown; a shown one gives false and is
                            // hidden.
                            c.toolbar()->setVisible(c.toolbar()->isHidden());
                        }
                    })),
        named(built(PLMCommand::ToggleFullScreen, T::Window,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        QWidget *window = c.window();
                        // The exclusive or flips the full-screen bit and keeps the others. A
                        // maximized window becomes maximized plus full screen, and a second run
                        // takes it back to maximized, where assigning a fixed state would lose
                        // that.
                        window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
                    })),
        named(built(PLMCommand::Quit, T::Application,
                    [](PLMWindowHost &, const PLMCommandInvocation &invocation) {
                        sendToApplication(PLMCommand::Quit, invocation);
                    })),
        named(built(PLMCommand::OpenFeedbackPage, T::Application,
                    [](PLMWindowHost &, const PLMCommandInvocation &invocation) {
                        sendToApplication(PLMCommand::OpenFeedbackPage, invocation);
                    })),
        named(built(PLMCommand::ExitFlattenedView, T::ActivePane,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        // Sets the state to false and does not toggle it, so running this on a
                        // pane that is not flattened cannot flatten it. The view mode is left as
                        // it is.
                        pane(c).listing().setFlattenHierarchy(false);
                    })),
        named(built(PLMCommand::GoToApplicationFolder, T::ActivePane,
                    [](PLMWindowHost &host, const PLMCommandInvocation &) {
                        PLMMainWindowController &c = PLMMainWindowController::of(host);
                        c.opener()->goToSelectedApplicationFolder(c.activePane());
                    })),
    };
    for (const Row &row : table) {
        registrar.add(row);
    }
}

// Runs each registering function in the list with the same registrar, in the order given. A
// further group of window rows is added by putting its function in this list; it must take the
// registrar and return nothing.
void PLMRegisterWindowCommands(PLMCommandRegistrar &registrar)
{
    // The window's own rows, then its menu runs.
    for (void (*registerRows)(PLMCommandRegistrar &) : {
             &PLMMainWindowCommandTable::registerCommands,
             &PLMRegisterWindowMenuRuns,
         }) {
        registerRows(registrar);
    }
}

// Runs one command in this window. The row decides what happens: a Built row is called, a LeftOut
// row produces a message. The row's target and text action are not consulted here, so a caller
// that wants a text field to handle the command must settle that before calling.
void PLMMainWindowController::handleCommand(PLMCommand command, QKeyEvent *event, const QVariant &value)
{
    const PLMCommandRegistryRow *row = PLMCommandRegistry::row(command);
    // An unknown command is dropped silently. The active pane is required for all commands, even
    // those aimed at the application, because many run functions dereference it without a test.
    if (row == nullptr || !d->activePane) {
        return;
    }
    // The signal goes out before the command runs, so listeners still see the state from before
    // it. It is also sent for LeftOut commands, which then only show a message; it does not mean
    // that the command succeeded.
    Q_EMIT commandPerformed(command);
    switch (row->availability) {
    case PLMCommandAvailability::Built:
        // The event pointer may be null and is only passed along, so run functions must test it
        // before use, as eventShortcutIs does.
        row->run(*this, PLMCommandInvocation{event, value});
        return;
    case PLMCommandAvailability::LeftOut:
        // LeftOut rows hold a null run function, so this branch must not call it. The command's
        // title is put into the message instead.
        setStatusMessage(
            QStringLiteral("“%1” is not available on this system").arg(PLMCommandRegistry::title(command)));
        return;
    }
}

// Sends the target pane to the active pane's address. The active pane itself does not move, and
// its selection is not carried over.
void PLMMainWindowCommandTable::targetEqualsSource(C &c)
{
    c.targetPane()->goToURL(c.activePane()->currentURL());
}

void PLMMainWindowCommandTable::swapPanes(C &c)
{
    // Both addresses are read before either pane moves. With the left pane at A and the right at
    // B, the left goes to B and the right to A; reading the left address after its move could give
    // B again and leave both panes in the same folder.
    const QUrl left = c.leftPane()->currentURL();
    const QUrl right = c.rightPane()->currentURL();
    c.leftPane()->goToURL(right);
    c.rightPane()->goToURL(left);
}

void PLMMainWindowCommandTable::toggleHidden(C &c)
{
    // The new state comes from the active pane alone and is given to both, so panes that differ
    // are brought into line. If the active pane hides such files and the other shows them, both
    // show them afterwards. The stored setting gets the same value.
    const bool show = !c.activePane()->showHidden();
    c.leftPane()->setShowHidden(show);
    c.rightPane()->setShowHidden(show);
    PLMSettingsStore::sharedStore().setBool(show, QLatin1String(PLMSettingShowHiddenFiles));
    c.setStatusMessage(show ? QStringLiteral("Hidden files shown") : QStringLiteral("Hidden files hidden"));
}

void PLMMainWindowCommandTable::focusMainMenu(C &c)
{
    QMenuBar *bar = c.commandWindow()->menuBar();
    // A missing menu bar is treated like an empty one. The return below then leaves the focus
    // where it was, and menus.first() is never reached with an empty list.
    const QList<QAction *> menus = bar ? bar->actions() : QList<QAction *>();
    if (menus.isEmpty()) {
        return;
    }
    // The bar takes the focus before its first menu is made active, so that the keyboard can move
    // on from that menu.
    bar->setFocus(Qt::ShortcutFocusReason);
    bar->setActiveAction(menus.first());
}

void PLMMainWindowCommandTable::openKeyboardContextMenu(C &c)
{
    QWidget *list = c.activePane()->view();
    // If the focus is on a widget inside the pane's view, the menu is placed relative to that
    // widget, which may be only a part of the view. With the focus elsewhere, the whole view is
    // used.
    if (QWidget *focus = QApplication::focusWidget(); focus && list->isAncestorOf(focus)) {
        list = focus;
    }
    // Near the upper left of the list, below the header.
    c.activePane()->contextMenu().showFromKeyboard(list->mapToGlobal(QPoint(24, std::min(48, list->height() / 2))));
}

// Asks for a pattern in a sheet and applies it once the user answers. The function returns before
// that, so the selection work is in the callback, and what it needs is captured by value.
void PLMMainWindowCommandTable::promptSelectionPattern(C &c, PatternSelection selection, PatternItems items)
{
    const bool selecting = selection == PatternSelection::Select;
    const bool filesOnly = items == PatternItems::FilesOnly;
    QMessageBox *alert
        = PLMAlert(selecting ? QStringLiteral("Select group") : QStringLiteral("Deselect group"),
                   filesOnly ? QStringLiteral("Use wildcards like *, *.md, test*, or report?.pdf. Files only.")
                             : QStringLiteral("Use wildcards like *, *.md, test*, or report?.pdf"));
    // The button order matters: the callback acts on the first button, so the confirming one has
    // to stay ahead of Cancel.
    PLMConfigureAlertButtons(
        alert, {selecting ? QStringLiteral("Select") : QStringLiteral("Deselect"), QStringLiteral("Cancel")});
    // The alert is the field's parent and so owns it. The text starts as a selected *, so
    // confirming at once matches everything, and typing replaces it.
    auto *field = new QLineEdit(QStringLiteral("*"), alert);
    field->setObjectName(QStringLiteral("selectionPatternField"));
    field->setFixedSize(280, 24);
    field->selectAll();
    PLMSetAlertAccessoryView(alert, field);
    // The active pane is fixed when the prompt opens, so the pattern goes to that pane even if
    // another becomes active in the meantime. The guarded pointers turn null if the pane, the
    // field or the window is destroyed while the sheet is open.
    const QPointer<PLMPane> pane(c.activePane());
    const QPointer<QLineEdit> text(field);
    const QPointer<PLMMainWindowController> window(&c);
    PLMBeginAlertSheet(alert, c.window(), [window, pane, text, selecting, filesOnly](PLMAlertAnswer response) {
        // Any answer but the first button leaves the selection untouched, as does the loss of one
        // of the guarded objects.
        if (response != PLMAlertAnswer::FirstButton || !window || !pane || !text) {
            return;
        }
        const QString pattern = text->text();
        // Deselect is tested first, so filesOnly matters only when selecting. With *.md, a
        // files-only prompt calls the file variant, and otherwise the general one is called.
        if (!selecting) {
            pane->selection().deselectItemsMatchingPattern(pattern);
        } else if (filesOnly) {
            pane->selection().selectFileItemsMatchingPattern(pattern);
        } else {
            pane->selection().selectItemsMatchingPattern(pattern);
        }
    });
    // The focus is set after the sheet has begun, so that typing goes into the pattern field.
    field->setFocus();
}
