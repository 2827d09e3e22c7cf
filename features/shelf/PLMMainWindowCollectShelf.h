// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "features/shelf/PLMCollectShelfRules.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "host/PLMWindowServices.h"
#include "platform/PLMLifetime.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class PLMCommandRegistrar;
class PLMWindowHost;
class QWidget;

// The main window's side of its Collect Shelf: it builds the panel into the
// window's shelf place (PLMWindowShelfService), gives the window's command
// targets the shelf as their source, and answers every handler of the panel:
// add the active pane's selection (command 119), take items from outside,
// open and reveal one item, copy or move a set into the active pane, hash,
// the twelve shelf actions through the window's own commands (with the
// file-action override), rename through the item's provider, and colour
// tags.
//
// What touches the disk (whether local items exist, their directory flag,
// tag writes) runs off the GUI thread: reasons for menus and tool tips come
// from the last probe of the list (refreshed when the list changes and when
// the window becomes active), and every run probes its own set first.
//
// Main thread only.
class PLMMainWindowCollectShelf final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's command into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);
    // Builds the panel into the window's shelf place (hidden with it).
    static void attach(PLMWindowHost &host);
    // The window's shelf; null before attach.
    static PLMMainWindowCollectShelf *of(PLMWindowHost &window);
    ~PLMMainWindowCollectShelf() override;

    PLMCollectShelfViewController *panel() const { return m_panel; }
    bool hasKeyboardFocus() const;

    void addSelectionToCollectShelf();
    void collectExternalURLs(const QList<QUrl> &urls);
    void openCollectShelfURL(const QUrl &url);
    void revealCollectShelfURL(const QUrl &url);
    QString transferUnavailableReason(const QList<QUrl> &urls, bool move) const;
    void transferCollectShelfURLs(const QList<QUrl> &urls, bool move);
    void hashCollectShelfURLs(const QList<QUrl> &urls);
    QString unavailableReasonForAction(int action, const QList<QUrl> &urls) const;
    bool canPerformAction(int action, const QList<QUrl> &urls) const;
    void performCollectShelfAction(int action, const QList<QUrl> &urls);
    void renameCollectShelfURL(const QUrl &url);
    void applyTag(const QString &name, const QList<QUrl> &urls);
    // Runs a checked rename (tests call it without the sheet).
    void renameCollectShelfURLToName(const QUrl &url, const QString &typedName);

    // The window command a shelf action runs (0 for Rename, which is the
    // shelf's own).
    static PLMCommand commandForAction(int action);

Q_SIGNALS:
    // A run finished (transfers handed on, tags written, renames done).
    void operationFinished();

private:
    void stageForHashes(const QList<QUrl> &urls);
    PLMMainWindowCollectShelf(PLMWindowHost &window, PLMWindowShelfService &shelfPlace);

    struct Probe {
        bool exists = false;
        std::optional<bool> isDirectory;
    };
    using Probes = QHash<QUrl, Probe>;
    // Reads each local item on a worker; `answer` runs on the main thread
    // while the window lives (a time-out answers with nothing known).
    void probe(const QList<QUrl> &urls, std::function<void(const Probes &)> answer);
    void refreshAvailability();
    PLMCollectShelfFacts facts(const Probes &probes) const;
    void dispatchTransfer(const QList<QUrl> &urls, bool move);
    // Items of one connection moved by its server into `folder`; the shelf
    // then holds them at their new places.
    void moveWithinConnection(const QList<QUrl> &urls, const QUrl &folder);
    void runAction(int action, const QList<QUrl> &inputs);
    void beep() const;
    // Offered by the window before its features attach.
    PLMWindowStagingService &staging() const;
    PLMWindowTransfersService &transfers() const;

    PLMWindowHost &m_window;
    PLMWindowShelfService &m_shelfPlace;
    QPointer<PLMCollectShelfViewController> m_panel;
    QPointer<QWidget> m_place;
    Probes m_availability; // the last probe of the whole list
    quint64 m_availabilityGeneration = 0;
    PLMLifetime m_lifetime; // last: guards the probes and tag writes
};
