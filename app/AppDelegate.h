// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMAdministratorAlert.h"
#include "app/PLMApplicationDelegate.h"
#include "app/PLMMainWindowList.h"
#include "app/PLMTerminationSequence.h"
#include "platform/PLMNotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class PLMApplicationCommands;
class PLMCommandWindow;
class PLMFeatureDarknessWatcher;
class PLMInternalViewerWindowController;
class PLMMainWindow;
class PLMTransferAnalyticsObserver;

// The application delegate: the start-up order, menu actions, and the glue
// between the application object and its parts: the main window list
// (PLMMainWindowList), the termination sequence (PLMTerminationSequence),
// the re-theming of tool windows (PLMWindowRetheming) and the settings
// problem alert (PLMSettingsProblemAlert). Main thread only.
class AppDelegate : public QObject, public PLMApplicationDelegate
{
    Q_OBJECT

public:
    using TextDiffQuitAnswer = PLMTerminationSequence::TextDiffQuitAnswer;
    using TerminationHooks = PLMTerminationSequence::Hooks;

    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching() override;
    // The command line's arguments as PLMExternalArgumentsFromBytes gives
    // them; without a call, the application's own.
    void setLaunchArguments(const QStringList &arguments) { m_launchArguments = arguments; }
    PLMTerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

    PLMMainWindowList &mainWindows() { return m_mainWindows; }
    // A new main window, not shown.
    PLMMainWindow *createMainWindowController(PLMMainWindowFrame frame) { return m_mainWindows.create(frame); }
    // Shows the frontmost main window, or a new one with the saved frame.
    void showFrontmostMainWindow();
    PLMMainWindow *frontmostMainWindowController() const { return m_mainWindows.frontmost(); }
    PLMMainWindow *mainWindowController() const { return m_mainWindows.newest(); }
    const QList<PLMMainWindow *> &mainWindowControllers() const { return m_mainWindows.controllers(); }
    const QList<PLMInternalViewerWindowController *> &fileViewers() const { return m_fileViewers; }
    bool isTerminatingAfterMainWindowClose() const { return m_termination.isUnderWay(); }
    PLMTerminationSequence::State terminationState() const { return m_termination.state(); }

    // The menu bar, About window, outside entry points and where commands go.
    PLMApplicationCommands *commands() const { return m_commands.get(); }

    void setTerminationHooks(TerminationHooks hooks) { m_termination.setHooks(std::move(hooks)); }
    // Where start-up reads the modifier keys held at launch; tests give their own.
    void setKeyboardModifiersSource(std::function<Qt::KeyboardModifiers()> source)
    {
        m_keyboardModifiers = std::move(source);
    }

public Q_SLOTS:
    // New Window: offset from the frontmost main window, or centred.
    void newWindow(const QVariant &sender = {});
    // A main window for a tab dragged out of a pane: the tab's state map
    // with the drop point under "screenX" and "screenY".
    void openDetachedTabState(const QVariantMap &state);

private:
    std::optional<QStringList> m_launchArguments;
    void observeSettingsChanges();

    PLMMainWindowList m_mainWindows;
    PLMTerminationSequence m_termination;
    QList<PLMInternalViewerWindowController *> m_fileViewers;
    PLMNotificationObserver m_settingsObserver;
    // The desktop turning dark or light re-themes the tool windows too.
    std::unique_ptr<PLMFeatureDarknessWatcher> m_paletteWatcher;
    // Reports finished transfers to analytics (which drops them unless it is
    // switched on).
    std::unique_ptr<PLMTransferAnalyticsObserver> m_transferAnalytics;
    std::function<Qt::KeyboardModifiers()> m_keyboardModifiers;
    std::unique_ptr<PLMApplicationCommands> m_commands;
    PLMAdministratorAlert m_administratorAlert;
};
