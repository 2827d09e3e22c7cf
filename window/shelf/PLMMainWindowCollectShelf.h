// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "platform/PLMLifetime.h"
#include "window/shelf/PLMCollectShelfRules.h"
#include "window/shelf/PLMCollectShelfViewController.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class PLMMainWindowController;
class QWidget;

// The main window's side of its Collect Shelf: it builds the panel into the
// "PLMCollectShelf" place, gives the window's command targets the shelf as
// their source, and answers every handler of the panel: add the active
// pane's selection (command 119), take items from outside, open and reveal
// one item, copy or move a set into the active pane, hash, the twelve shelf
// actions through the window's own commands (with the file-action
// override), rename through the item's provider, and colour tags.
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
    // Builds the panel into `place` (hidden with it) for `window`.
    static PLMMainWindowCollectShelf &install(PLMMainWindowController &window, QWidget *place);
    // The window's shelf; null before install.
    static PLMMainWindowCollectShelf *of(const PLMMainWindowController &window);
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
    PLMMainWindowCollectShelf(PLMMainWindowController &window, QWidget *place);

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

    PLMMainWindowController &m_window;
    QPointer<PLMCollectShelfViewController> m_panel;
    QPointer<QWidget> m_place;
    Probes m_availability; // the last probe of the whole list
    quint64 m_availabilityGeneration = 0;
    PLMLifetime m_lifetime; // last: guards the probes and tag writes
};
