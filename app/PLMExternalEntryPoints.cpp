// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMExternalEntryPoints.h"

#include "ui/PLMAlert.h"
#include "window/PLMMainWindow.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/opening/PLMLocalFolderCheck.h"

#include <QPointer>

namespace {

// Turns requests from outside into actions on a main window, which it reaches through the hooks
// and does not own. URLs, launch arguments and scripting commands come in by separate methods;
// locations named by scheme URLs and scripts meet in deliver, which sends some at once and holds
// the others for confirmation. Launch paths first go through an asynchronous folder check, after
// which folders go to the window and the rest return to openURLs. Scripting commands report
// failure in a Reply, where error code 0 means success.
constexpr int kListedLocations = 5;

} // namespace

// The two window hooks and performCommand must be set, since calling an empty std::function
// throws; the others are tested before use and may be left empty.
PLMExternalEntryPoints::PLMExternalEntryPoints(Hooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
}

void PLMExternalEntryPoints::deliver(PLMMainWindow *controller, const QList<QUrl> &urls, Delivery delivery)
{
    QList<QUrl> now;
    QList<QUrl> later;
    // Order is kept within each list but not across them: local A, remote B, local C sends A and C
    // now and B after the answer.
    for (const QUrl &url : urls) {
        (PLMExternalURLOpensWithoutConfirmation(url) ? now : later).append(url);
    }
    // Captures only the delivery kind, by value, because a copy of it runs again after this method
    // has returned.
    const auto send = [delivery](PLMMainWindow *target, const QList<QUrl> &list) {
        if (!target || list.isEmpty()) {
            return;
        }
        if (delivery == Delivery::Collect) {
            target->automation()->collectExternalURLs(list);
        } else {
            target->automation()->openExternalURLs(list);
        }
    };
    send(controller, now);
    // With no hook to ask the user, the locations that need confirming are dropped, not opened.
    if (later.isEmpty() || !m_hooks.confirmOutsideLocations) {
        return;
    }
    // The window may be closed while the question is open; the guarded pointer is then null and a
    // late yes does nothing.
    QPointer<PLMMainWindow> guarded(controller);
    m_hooks.confirmOutsideLocations(later, [guarded, later, send](bool confirmed) {
        if (confirmed && guarded) {
            send(guarded, later);
        }
    });
}

void PLMExternalEntryPoints::openURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        const PLMSchemeRequest request = PLMParseSchemeURL(url);
        if (request.kind == PLMSchemeRequest::Kind::NotScheme) {
            if (url.isLocalFile() && m_hooks.openFile) {
                m_hooks.openFile(url.toLocalFile());
            }
            continue;
        }
        // Asked for before the kind is looked at, so a scheme URL of kind Other still brings the
        // window up and does nothing more.
        PLMMainWindow *controller = m_hooks.showFrontmostMainWindow();
        if (!controller) {
            continue;
        }
        switch (request.kind) {
        case PLMSchemeRequest::Kind::CommandPalette:
            controller->automation()->showCommandPalette();
            break;
        case PLMSchemeRequest::Kind::Workspace:
            if (!controller->automation()->openWorkspaceNamedOrIdentifier(request.workspaceName) && m_hooks.beep) {
                m_hooks.beep();
            }
            break;
        case PLMSchemeRequest::Kind::Open:
            deliver(controller, request.urls);
            break;
        case PLMSchemeRequest::Kind::Collect:
            deliver(controller, request.urls, Delivery::Collect);
            break;
        case PLMSchemeRequest::Kind::Other:
        case PLMSchemeRequest::Kind::NotScheme:
            break;
        }
    }
}

void PLMExternalEntryPoints::handleArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QList<QUrl> urls;
    // Matters only when no path was given: an option that did something is enough, and the window
    // is not brought up as well. A lone "--" does not count as acting.
    bool acted = false;
    bool optionsEnded = false;
    for (const QString &argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        // Options run as they are met, while paths wait for the end of the loop. With
        // "--new-window", "/a", "--", "-b" the new window is requested first, then "/a" and "-b"
        // are both handled as paths.
        if (optionsEnded || !argument.startsWith(u'-')) {
            urls.append(PLMURLFromExternalString(argument, workingDirectory));
            continue;
        }
        // The program refused unknown options before it got here.
        if (argument == u"--") {
            optionsEnded = true;
        } else if (argument == u"--new-window") {
            acted = true;
            m_hooks.performCommand(PLMCommand::NewWindow);
        } else if (argument == u"--command-palette") {
            acted = true;
            if (PLMMainWindow *controller = m_hooks.showFrontmostMainWindow()) {
                controller->automation()->showCommandPalette();
            }
        } else if (argument == u"--toggle-collect-shelf") {
            acted = true;
            m_hooks.performCommand(PLMCommand::ToggleCollectShelf);
        }
    }
    if (urls.isEmpty()) {
        // A second start without arguments brings the window back, keys in
        // its active pane.
        if (!acted && m_hooks.showFrontmostMainWindow) {
            m_hooks.showFrontmostMainWindow();
        }
        return;
    }
    // Folders open in the frontmost window; files are documents. Telling
    // them apart stats each path, off the GUI thread.
    PLMCheckLocalFoldersAsync(urls, m_lifetime, [this, urls](const QList<bool> &isFolder) {
        QList<QUrl> folders;
        QList<QUrl> others;
        for (qsizetype index = 0; index < urls.size(); ++index) {
            (isFolder.at(index) ? folders : others).append(urls.at(index));
        }
        if (!folders.isEmpty()) {
            // The folders go over in one call, so the window can spread them over its panes.
            if (PLMMainWindow *controller = m_hooks.showFrontmostMainWindow()) {
                controller->automation()->openCommandLineFolders(folders);
            }
        }
        openURLs(others);
    });
}

QStringList PLMExternalEntryPoints::windows() const
{
    return m_hooks.windowSummaries ? m_hooks.windowSummaries() : QStringList();
}

QStringList PLMExternalEntryPoints::panes() const
{
    // Queries use the hook that only looks up the window, not the one that shows it; without a
    // window the answer is an empty list.
    PLMMainWindow *controller = m_hooks.frontmostMainWindowController();
    return controller ? controller->automation()->paneFolderStrings() : QStringList();
}

QStringList PLMExternalEntryPoints::selectedItems() const
{
    PLMMainWindow *controller = m_hooks.frontmostMainWindowController();
    return controller ? controller->automation()->selectedItemStrings() : QStringList();
}

QStringList PLMExternalEntryPoints::workspaces() const
{
    PLMMainWindow *controller = m_hooks.frontmostMainWindowController();
    return controller ? controller->automation()->workspaceNames() : QStringList();
}

PLMExternalEntryPoints::Reply PLMExternalEntryPoints::openWorkspace(const QString &nameOrIdentifier)
{
    // A name exactly as long as the limit still passes.
    if (nameOrIdentifier.isEmpty() || nameOrIdentifier.size() > PLMWorkspaceNameLengthLimit) {
        return {{}, PLMScriptErrorWrongDataType, QStringLiteral("Provide a workspace name or identifier.")};
    }
    PLMMainWindow *controller = m_hooks.frontmostMainWindowController();
    // A missing window and an unknown name give the same error.
    const bool opened = controller && controller->automation()->openWorkspaceNamedOrIdentifier(nameOrIdentifier);
    if (!opened) {
        return {false, PLMScriptErrorNoSuchObject, QStringLiteral("No matching Pelmar workspace was found.")};
    }
    return {true};
}

PLMExternalEntryPoints::Reply PLMExternalEntryPoints::collect(const QVariantList &items)
{
    const PLMScriptURLsResult result = PLMURLsFromScriptValue(items);
    // One refused value ends the command here, before anything is delivered.
    if (result.errorCode != 0) {
        return {{}, result.errorCode, result.errorMessage};
    }
    deliver(m_hooks.frontmostMainWindowController(), result.urls, Delivery::Collect);
    // Counts what was accepted, not what has arrived: three local files and two remote locations
    // answer 5 while the user is still being asked about the two.
    return {uint(result.urls.size())};
}

PLMExternalEntryPoints::Reply PLMExternalEntryPoints::reveal(const QVariantList &items)
{
    const PLMScriptURLsResult result = PLMURLsFromScriptValue(items);
    if (result.errorCode != 0) {
        return {{}, result.errorCode, result.errorMessage};
    }
    // The default delivery opens the items, by the same path as an open request in a scheme URL.
    deliver(m_hooks.frontmostMainWindowController(), result.urls);
    return {uint(result.urls.size())};
}

PLMExternalEntryPoints::Reply PLMExternalEntryPoints::showCommandPalette()
{
    if (PLMMainWindow *controller = m_hooks.frontmostMainWindowController()) {
        controller->automation()->showCommandPalette();
    }
    return {true};
}

void PLMExternalEntryPoints::askToOpenOutsideLocations(PLMMainWindow *controller, const QList<QUrl> &urls,
                                                       std::function<void(bool)> answer)
{
    QStringList listed;
    for (const QUrl &url : urls.mid(0, kListedLocations)) {
        // toDisplayString leaves out a password contained in the URL, so it does not appear in the
        // alert.
        listed.append(url.toDisplayString());
    }
    // Seven locations give five lines and "and 2 more"; exactly five give no extra line.
    if (urls.size() > kListedLocations) {
        listed.append(QStringLiteral("and %1 more").arg(urls.size() - kListedLocations));
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Open locations sent by another program?"),
                                  QStringLiteral("Another program asked Pelmar to open:\n%1").arg(listed.join(u'\n')));
    // The order of the buttons carries the meaning: the handler below takes the first as consent
    // and any other response as refusal.
    PLMConfigureAlertButtons(alert, {QStringLiteral("Open"), QStringLiteral("Cancel")});
    PLMBeginAlertSheet(
        alert, controller ? controller->window() : nullptr,
        [answer = std::move(answer)](PLMAlertAnswer response) { answer(response == PLMAlertAnswer::FirstButton); });
}
