// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/ui/PLMWindowController.h"
#include "platform/PLMLifetime.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class PLMCommandWindow;
class PLMFilePaneViewController;
class QSplitter;

// One main window: two file panes side by side above a status line.
// Main thread only.
class PLMMainWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    // Builds the window (not shown) with the frame autosave name
    // "PLMMainWindowFrame", so that the first window restores and keeps the
    // saved frame.
    explicit PLMMainWindowController(QObject *parent = nullptr);

    PLMCommandWindow *commandWindow() const;

    void showWindow() override;
    PLMWindowTheme windowTheme() const override { return PLMWindowTheme::OwnHandling; }

    // Split fraction 0.5, the saved frame removed, the default frame on the
    // window's screen saved again, and a status message.
    void resetWindowLayoutToDefaults();

    // Uploads changed remote edit files before the application ends; returns
    // when done.
    void flushRemoteEditSessionsBeforeTermination();

    // Takes the state of a tab dragged out of another main window.
    void restoreDetachedTabState(const QVariantMap &state);

    QString statusMessage() const;

    // Performs a command number (1-136). 32 and 99 go to the application as
    // the actions "showAbout" and "newWindow"; the others say in the status
    // line that they are not available yet until their features land.
    void handleCommand(PLMCommand command, QKeyEvent *event = nullptr);

    // Actions by name, from the table in PLMMainWindowActions.h. Returns
    // false for a name the table does not hold.
    enum class ActionSource { Delegate, Responder };
    bool performAction(const QByteArray &action, const QVariant &sender = {},
                       ActionSource source = ActionSource::Delegate);
    static bool respondsToAction(const QByteArray &action, ActionSource source = ActionSource::Delegate);
    // Whether a menu item with that action is enabled.
    bool validateAction(const QByteArray &action) const;

    // Undo and redo: a text field or view being edited undoes its own
    // typing; otherwise the window's file history (not there yet).
    void undo();
    void redo();

    // Outside requests (the URL scheme, the session bus, the command line).
    void openExternalURLs(const QList<QUrl> &urls);
    void collectExternalURLs(const QList<QUrl> &urls);
    void showCommandPalette();
    // Trimmed; false for an empty text, one over 256 characters, or no match.
    bool openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier);

    QString automationWindowSummary() const;
    QStringList automationPaneFolderStrings() const;
    QStringList automationSelectedItemStrings() const;
    QStringList automationWorkspaceNames() const;

    // Where actions for the application go ("showAbout", "newWindow"); set
    // once by the application.
    static void setApplicationActionSender(std::function<bool(const QByteArray &, const QVariant &)> sender);

Q_SIGNALS:
    // A command or action ran (for the features that are not there yet, and
    // for tests).
    void commandPerformed(PLMCommand command);
    void actionPerformed(const QByteArray &action, const QVariant &sender);
    void externalURLsOpened(const QList<QUrl> &urls);
    void externalURLsCollected(const QList<QUrl> &urls);

private:
    void applySplitFraction(double fraction);
    void flash(const QString &message);

    QSplitter *m_splitter = nullptr;
    PLMFilePaneViewController *m_leftPane = nullptr;
    PLMFilePaneViewController *m_rightPane = nullptr;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
