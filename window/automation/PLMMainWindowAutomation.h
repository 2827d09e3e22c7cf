// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMLifetime.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

class PLMPane;
class QWidget;

// One main window as outside requests see it (the URL scheme, the session
// bus, the command line): what they may ask of it and what they read back.
// It reads the window's title and its two panes; the commands it asks for
// and the status messages it has to show go to the window as signals.
// Main thread only.
class PLMMainWindowAutomation final : public QObject
{
    Q_OBJECT

public:
    explicit PLMMainWindowAutomation(QWidget *window, QObject *parent = nullptr);

    void setPanes(PLMPane *left, PLMPane *right);

    // A local folder opens itself, a local file its folder (where it is
    // revealed), other locations as they are: the first in the active pane,
    // the others in new tabs there.
    void openExternalURLs(const QList<QUrl> &urls);
    // The folders named on a command line: two fill the left and the right
    // pane, any other number opens as openExternalURLs() does.
    void openCommandLineFolders(const QList<QUrl> &folders);
    // Hands the items to the window's Collect Shelf (externalCollectRequested).
    void collectExternalURLs(const QList<QUrl> &urls);
    void showCommandPalette();
    // Trimmed; false for an empty text, one over 256 characters, or no match.
    bool openWorkspaceNamedOrIdentifier(const QString &nameOrIdentifier);
    // Who opens a workspace for the window.
    void setWorkspaceOpener(std::function<bool(const QString &nameOrIdentifier)> opener);

    // "Title — left folder | right folder".
    QString windowSummary() const;
    QStringList paneFolderStrings() const;
    QStringList selectedItemStrings() const;
    QStringList workspaceNames() const;

Q_SIGNALS:
    void externalURLsOpened(const QList<QUrl> &urls);
    void externalCollectRequested(const QList<QUrl> &urls);
    void commandRequested(PLMCommand command);
    void statusMessageRequested(const QString &message);

private:
    // The active pane, else the left one.
    PLMPane *activePane() const;

    QWidget *m_window = nullptr;
    std::function<bool(const QString &)> m_workspaceOpener;
    QPointer<PLMPane> m_leftPane;
    QPointer<PLMPane> m_rightPane;
    PLMLifetime m_lifetime; // last: guards the folder checks
};
