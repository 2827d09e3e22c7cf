// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMItem.h"
#include "host/PLMWindowServices.h"
#include "jobs/edit/PLMRemoteEditSeams.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

class PLMCommandRegistrar;
class PLMWindowHost;
class PLMRemoteEditRegistry;

// The window's side of Edit (F4) and of the remote edit sessions: the
// command, opening files in the configured editor, and the messages, tasks
// and questions of the sessions it started (PLMRemoteEditRegistry.h). One
// per window, a child of its host object, offered as its PLMEditingService.
// Main thread only.
class PLMMainWindowEdit final : public QObject, public PLMRemoteEditHost, public PLMEditingService
{
    Q_OBJECT

public:
    // Puts Edit into the command registry: its row, menu place and rule.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Gives a window that just opened its edit side and restores the
    // sessions of earlier runs (once per process).
    static void attach(PLMWindowHost &window);
    // The window's edit side; null before it attached.
    static PLMMainWindowEdit *of(PLMWindowHost &window);

    // Attaches to `registry` (the process's by default) for the window's
    // life.
    explicit PLMMainWindowEdit(PLMWindowHost &window, PLMRemoteEditRegistry *registry = nullptr,
                               QObject *parent = nullptr);
    ~PLMMainWindowEdit() override;

    // Edit: the active pane's selection, staged where needed, opened for
    // editing; each staged connection file or archive entry moves to a
    // copy of its own and starts a session.
    void edit();
    // Opens local files by "general.editFilesWith". `watching`, when given,
    // is shown after the opening's own status message, so that the line
    // ends on what the sessions do.
    void editResolvedURLs(const QList<QUrl> &urls, const QString &watching);
    // The signatures of the connection items among `urls` as their servers
    // give them now, by URL, for the conflict check of their edits: taken
    // before the download, never from a listing the pane may hold since.
    void takeRemoteSignatures(const QList<QUrl> &urls, std::function<void(QHash<QString, QString>)> completion);

    PLMRemoteEditRegistry &registry() const { return *m_registry; }

    // PLMEditingService.
    void editResolvedURLs(const QList<QUrl> &urls) override;
    PLMRemoteEditHost &remoteEditHost() override { return *this; }

    // PLMRemoteEditHost.
    void showRemoteEditStatus(const QString &message) override;
    void showRemoteEditError(const PLMErrorValue &error) override;
    void confirmRemoteEditConflict(const QString &remoteName, const QString &unchecked,
                                   std::function<void(bool)> answer) override;
    void showRemoteEditUpload(PLMJob *job, const QString &title) override;
    void followRemoteEditJob(PLMJob *job) override;

private:
    void startSessions(const QList<QUrl> &selected, const QList<QUrl> &staged,
                       const QHash<QString, QString> &signatures);

    PLMWindowHost &m_window;
    PLMRemoteEditRegistry *m_registry;
    PLMLifetime m_lifetime; // last
};
