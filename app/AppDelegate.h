// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMApplicationDelegate.h"
#include "platform/PLMNotificationCenter.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class PLMApplicationCommands;
class PLMCommandWindow;
class PLMInternalViewerWindowController;
class PLMMainWindowController;
class QWidget;

// The application delegate: owns the main windows and the standalone document
// viewers, decides the start-up order, picks the frontmost main window that
// menu actions and outside requests go to, opens further main windows, ends
// the application when a main window closes, and runs the termination
// sequence. Main thread only.
class AppDelegate : public QObject, public PLMApplicationDelegate
{
    Q_OBJECT

public:
    enum class TextDiffQuitAnswer { SaveChanges, Cancel, DontSave };

    // What quitting asks of the Text Diff windows and of the user; tests give
    // their own.
    struct TerminationHooks {
        std::function<bool()> hasUnsavedTextDiffChanges;
        std::function<void(std::function<void(bool success)>)> saveAllTextDiffWindows;
        std::function<TextDiffQuitAnswer()> askToSaveTextDiffChanges;
    };

    // How a settings change re-themes a window that is not a main window.
    enum class WindowTheme { Untouched, Feature, System };

    AppDelegate();
    ~AppDelegate() override;

    void applicationDidFinishLaunching() override;
    PLMTerminateReply applicationShouldTerminate() override;
    void applicationWillTerminate() override;
    bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

    // A new main window, not shown. Without a persistent frame it neither
    // restores nor overwrites the saved main window frame.
    PLMMainWindowController *createMainWindowController(bool persistentFrame);
    void showMainWindowController(PLMMainWindowController *controller, bool center);
    // Shows the frontmost main window, or a new one with the saved frame.
    void showFrontmostMainWindow();
    PLMMainWindowController *frontmostMainWindowController() const;

    PLMMainWindowController *mainWindowController() const { return m_mainWindowController; }
    const QList<PLMMainWindowController *> &mainWindowControllers() const { return m_mainWindowControllers; }
    const QList<PLMInternalViewerWindowController *> &fileViewers() const { return m_fileViewers; }
    bool isTerminatingAfterMainWindowClose() const { return m_terminatingAfterMainWindowClose; }

    // Menu actions by name ("newWindow"). Actions the delegate does not
    // implement go to the frontmost main window's action table.
    bool respondsToAction(const QByteArray &action) const;
    bool performAction(const QByteArray &action, const QVariant &sender = {});
    // Whether a menu item with that action is enabled.
    bool validateAction(const QByteArray &action) const;

    static WindowTheme themeForWindow(const QWidget *window);

    // The menu bar, About window, outside entry points and action dispatch.
    PLMApplicationCommands *commands() const { return m_commands.get(); }

    void setTerminationHooks(TerminationHooks hooks) { m_terminationHooks = std::move(hooks); }
    // Where start-up reads the modifier keys held at launch; tests give their own.
    void setKeyboardModifiersSource(std::function<Qt::KeyboardModifiers()> source)
    {
        m_keyboardModifiers = std::move(source);
    }

public Q_SLOTS:
    // New Window: offset from the frontmost main window, or centred.
    void newWindow(const QVariant &sender = {});
    // A main window for a tab dragged out of a pane; `sender` is the tab's
    // state map with the drop point under "screenX" and "screenY".
    void openDetachedTabState(const QVariant &sender);

private:
    void mainWindowWillClose(PLMCommandWindow *window);
    void appearanceSettingsDidChange();
    void reportDefaultsLoadProblem(QWidget *window);
    void orderFrontAndActivate(PLMMainWindowController *controller);

    PLMMainWindowController *m_mainWindowController = nullptr;
    QList<PLMMainWindowController *> m_mainWindowControllers;
    QList<PLMInternalViewerWindowController *> m_fileViewers;
    bool m_terminatingAfterMainWindowClose = false;
    PLMNotificationObserver m_settingsObserver;
    TerminationHooks m_terminationHooks;
    std::function<Qt::KeyboardModifiers()> m_keyboardModifiers;
    std::unique_ptr<PLMApplicationCommands> m_commands;
};
