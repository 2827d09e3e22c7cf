// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "core/PLMExternalURLs.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class PLMMainWindow;

// What other programs ask of the running application: "pelmar:" URLs, files
// and options of a (second) launch, and the session-bus commands. Everything
// lands in the frontmost main window.
//
// Local files and folders open at once; any other location sent from outside
// ("plm-connection:", "plm-archive:" …) opens only after the user confirms,
// since any program or web page can send such a URL. Main thread only.
class PLMExternalEntryPoints : public QObject
{
    Q_OBJECT

public:
    struct Hooks {
        // Shows the frontmost main window (a new one when none is open).
        std::function<PLMMainWindow *()> showFrontmostMainWindow;
        std::function<PLMMainWindow *()> frontmostMainWindowController;
        std::function<QStringList()> windowSummaries;
        // A standalone viewer for a document.
        std::function<void(const QString &path)> openFile;
        // Commands: New Window, Toggle Collect Shelf.
        std::function<void(PLMCommand command)> performCommand;
        // Asks whether to open locations sent from outside; answers later.
        std::function<void(const QList<QUrl> &urls, std::function<void(bool)> answer)> confirmOutsideLocations;
        // The system beep.
        std::function<void()> beep;
    };

    explicit PLMExternalEntryPoints(Hooks hooks, QObject *parent = nullptr);

    // Scheme URLs and file URLs, in order; other URLs are ignored.
    void openURLs(const QList<QUrl> &urls);
    // A launch's arguments: "--new-window", "--command-palette",
    // "--toggle-collect-shelf", URLs and paths (relative ones against
    // `workingDirectory`; after "--" every argument is one). Two folders fill
    // the two panes. None at all shows the frontmost window.
    void handleArguments(const QStringList &arguments, const QString &workingDirectory);

    // The scripting commands. An error is a code (PLMScriptError…) and text.
    // Collect checks its items and hands them to the frontmost window's
    // Collect Shelf (others than local files once the user confirms); it
    // answers how many it was given.
    struct Reply {
        QVariant value;
        int errorCode = 0;
        QString errorMessage;
    };
    QStringList windows() const;
    QStringList panes() const;
    QStringList selectedItems() const;
    QStringList workspaces() const;
    Reply openWorkspace(const QString &nameOrIdentifier);
    Reply collect(const QVariantList &items);
    Reply reveal(const QVariantList &items);
    Reply showCommandPalette();

    // The confirmation the application uses: an alert on the frontmost main
    // window.
    static void askToOpenOutsideLocations(PLMMainWindow *controller, const QList<QUrl> &urls,
                                          std::function<void(bool)> answer);

private:
    // Opens (or collects) local items at once, others once the user
    // confirms.
    enum class Delivery { Open, Collect };
    void deliver(PLMMainWindow *controller, const QList<QUrl> &urls, Delivery delivery = Delivery::Open);

    Hooks m_hooks;
    PLMLifetime m_lifetime; // last: guards answers queued with `this`
};
