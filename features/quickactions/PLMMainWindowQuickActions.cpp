// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/quickactions/PLMMainWindowQuickActions.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "core/PLMWorkspaceOpening.h"
#include "features/quickactions/PLMQuickActionRules.h"
#include "features/quickactions/PLMQuickActionsWindowController.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "platform/PLMDetachedProcess.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

#include <chrono>
#include <variant>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A start that does not answer within this time is reported as such.
constexpr auto kLaunchLimit = 8s;

// Takes a quick action from its identifier to a running program, an opened desktop entry or a line
// in the command bar. A run collects the inputs its text uses, has them staged as one list, splits
// the answer back into selection and shelf, and then branches by kind. Shell actions go to the
// replaceable line runner, while applications are looked up and started by a timed worker that
// returns a block reporting the outcome. Callbacks that come back later pass through m_lifetime,
// and they hold copies because the caller's references may be gone by then.
PLMErrorValue applicationMissingError()
{
    return PLMError(PLMQuickActionApplicationMissingError,
                    QStringLiteral("The Quick Action application could not be found."));
}

// The file test is needed because directories usually carry the execute bit too. access() then
// asks whether this user may execute the file, which is narrower than asking whether some execute
// bit is set.
bool isExecutableFile(const QString &path)
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// What an application target names, found off the GUI thread.
struct DesktopEntry {
    QString path;
};
struct Program {
    QString path;
};
using ApplicationTarget = std::variant<std::monostate, DesktopEntry, Program>;

// Tries three forms in order: a ".desktop" name or path, an absolute program path, then a bare
// name to search for. The suffix is tested first, so "/usr/share/applications/a.desktop" is taken
// as an entry and not as a program. An empty variant (monostate) means nothing was found.
ApplicationTarget findApplicationTarget(const QString &target)
{
    if (target.endsWith(QLatin1String(".desktop"))) {
        const QString path
            = target.startsWith(QLatin1Char('/')) ? target : PLMAppCatalog::desktopEntryPathForId(target);
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            return DesktopEntry{path};
        }
        // A ".desktop" target that has no file ends here and does not fall through to the program
        // search.
        return {};
    }
    if (target.startsWith(QLatin1Char('/'))) {
        // Both branches name the variant type because the conditional operator needs one common
        // type.
        return isExecutableFile(target) ? ApplicationTarget(Program{target}) : ApplicationTarget();
    }
    if (std::optional<QString> path = PLMExecutablePathForName(target)) {
        return Program{*path};
    }
    return {};
}

// Starts the program in a session of its own and leaves it: it may outlive
// the window and the application.
PLMOptionalError startProgram(const QString &path, const QList<QByteArray> &arguments, const QByteArray &workingFolder)
{
    PLMDetachedProcessRequest request;
    request.executablePath = QFile::encodeName(path);
    request.arguments = arguments;
    request.environment = PLMCommandExecutionEnvironment().toStringList();
    request.workingDirectory = workingFolder;
    request.discardOutput = true;
    // A true result is the failure case. Its details are replaced by a message with the bare file
    // name, so "/usr/bin/gimp" is reported as “gimp”.
    if (PLMStartDetachedProcess(request)) {
        return PLMError(PLMWorkspaceOpenFailedError,
                        QStringLiteral("“%1” could not be started.").arg(QFileInfo(path).fileName()));
    }
    return std::nullopt;
}

} // namespace

// The host object becomes the parent. That parent link is what of() searches and what deletes this
// object, so the window must outlive it.
PLMMainWindowQuickActions::PLMMainWindowQuickActions(PLMWindowHost &window)
    : QObject(window.hostObject()), m_window(window)
{
    // In Terminal mode, shown as its line: a cd or a path ending in "/"
    // changes the folder like a typed one; anything else runs the script.
    m_shellLineRunner = [this](const PLMQuickActionShellScript &script) {
        // The service is looked up at each run and not kept. Without a command bar the line is
        // dropped silently.
        PLMCommandBarService *bar = m_window.service<PLMCommandBarService>();
        if (!bar) {
            return;
        }
        // The first word is the interpreter and the rest are its text arguments. The file names
        // travel apart as bytes, since a name need not be valid UTF-8 and would not survive a trip
        // through QString.
        const QStringList command = PLMQuickActionShellCommand(script);
        PLMCommandRunRequest request;
        request.executablePath = command.first();
        request.arguments = command.mid(1);
        request.byteArguments = script.arguments;
        bar->runTerminalLine(script.shownLine, request, script.arguments.isEmpty());
    };
}

PLMMainWindowQuickActions::~PLMMainWindowQuickActions() = default;

// The search covers direct children, and the constructor makes the new object such a child, so a
// second call for the same window finds the first one. The parent owns what is made here.
PLMMainWindowQuickActions &PLMMainWindowQuickActions::of(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    if (auto *existing = owner->findChild<PLMMainWindowQuickActions *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowQuickActions(window);
}

PLMQuickActionsWindowController *PLMMainWindowQuickActions::showQuickActionsWindow()
{
    // m_editor is a QPointer, so a window that has been destroyed reads as null and is made again,
    // with its handler set anew.
    if (!m_editor) {
        m_editor = new PLMQuickActionsWindowController(this);
        // The handler passes the identifier on, so what runs is the store's action and not the
        // copy handed over by the editor.
        m_editor->setRunActionHandler(
            [this](const PLMQuickAction &action) { runQuickActionWithIdentifier(action.identifier); });
    }
    // Reloading must come before the test for an empty list below, which would otherwise judge old
    // contents.
    m_editor->reloadActions();
    m_editor->center();
    m_editor->showWindow();
    // With nothing to edit yet, typing starts a name.
    if (m_editor->actions().isEmpty()) {
        m_editor->form().nameField->setFocus();
    }
    return m_editor;
}

void PLMMainWindowQuickActions::runQuickActionWithIdentifier(const QString &identifier)
{
    if (std::optional<PLMQuickAction> action = PLMQuickActionStore::sharedStore().actionWithIdentifier(identifier)) {
        executeQuickAction(*action);
    }
}

// Gathers the inputs and has them staged before the run. It returns without a message when the
// target is empty or when the window has no active pane or no staging service.
void PLMMainWindowQuickActions::executeQuickAction(const PLMQuickAction &action)
{
    PLMWindowStagingService *staging = m_window.service<PLMWindowStagingService>();
    if (action.target.isEmpty() || !m_window.activePane() || !staging) {
        return;
    }
    const PLMWindowTargetsService *targets = m_window.service<PLMWindowTargetsService>();
    // Inputs the action does not use are left empty, so nothing is staged on their account.
    const PLMQuickActionInputs used = PLMQuickActionInputsForAction(action);
    const QList<QUrl> selection = used.selection ? m_window.activePane()->selectedURLs() : QList<QUrl>();
    const QList<QUrl> shelf = used.shelf && targets ? targets->collectShelfURLs() : QList<QUrl>();
    const QList<QUrl> inputs = selection + shelf;
    // This case skips staging because the callback below reads an empty answer as a cancelled run;
    // an action without inputs would otherwise not start.
    if (inputs.isEmpty()) {
        executePreparedQuickAction(action, {}, {});
        return;
    }
    // Both lists go through staging as one request, and this count is where the answer is split
    // again. With 2 selected and 3 shelf items, the first 2 URLs are the selection and the other 3
    // the shelf, which relies on the order being kept.
    const qsizetype selectionCount = selection.size();
    staging->chain().resolveVirtualURLsToTemporaryFiles(
        inputs, QStringLiteral("run Quick Action"),
        m_lifetime.guard(
            [this, action, selectionCount, count = inputs.size()](QList<QUrl> urls, PLMOptionalError error) {
                if (error) {
                    m_window.showError(*error);
                    return;
                }
                if (urls.isEmpty()) {
                    return; // cancelled or declined
                }
                // A shorter list would move the split: with 2 selected and 1 shelf item, losing a
                // selected one would pass the shelf item off as selected.
                if (urls.size() != count) {
                    m_window.showError(PLMError(PLMQuickActionInputsIncompleteError,
                                                QStringLiteral("Pelmar could not prepare every Quick Action input.")));
                    return;
                }
                executePreparedQuickAction(action, urls.mid(0, selectionCount), urls.mid(selectionCount));
            }));
}

// Fills the variables and branches by kind. An active pane must exist here. Without a target pane
// an empty URL is passed, which yields no value, so {targetFolder} expands to nothing.
void PLMMainWindowQuickActions::executePreparedQuickAction(const PLMQuickAction &action, const QList<QUrl> &selection,
                                                           const QList<QUrl> &shelf)
{
    const PLMPane *target = m_window.targetPane();
    const PLMQuickActionVariables variables = PLMQuickActionVariablesFor(
        selection, shelf, m_window.activePane()->currentURL(), target ? target->currentURL() : QUrl());
    switch (action.kind) {
    case PLMQuickActionKind::Application: {
        // The empty default list means that blank argument text gives no arguments. A parse or
        // expansion error is shown before anything has been started.
        const PLMResult<QList<QByteArray>> arguments = PLMQuickActionExpandedArguments(action.arguments, {}, variables);
        if (!arguments) {
            m_window.showError(arguments.error());
            return;
        }
        runApplication(action, selection, arguments.value());
        return;
    }
    case PLMQuickActionKind::Service:
    case PLMQuickActionKind::Shortcut:
        m_window.showError(PLMError(PLMQuickActionKindUnavailableError,
                                    QStringLiteral("This Quick Action kind is not available on Linux.")));
        return;
    case PLMQuickActionKind::ShellCommand: {
        const PLMResult<PLMQuickActionShellScript> script
            = PLMQuickActionShellScriptFor(action.target, action.arguments, variables);
        // The script is refused as a whole, for example when a placeholder stands inside ${…}, so
        // no part of the line runs.
        if (!script) {
            m_window.showError(script.error());
            return;
        }
        // Set when this is made; tests give their own.
        if (m_shellLineRunner) {
            m_shellLineRunner(script.value());
        }
        return;
    }
    }
}

void PLMMainWindowQuickActions::runApplication(const PLMQuickAction &action, const QList<QUrl> &selection,
                                               const QList<QByteArray> &arguments)
{
    const QString name = action.name;
    // One completion serves all outcomes: an error is shown, and no error becomes a status
    // message. Each block below carries its own copy.
    auto ran = m_lifetime.guard([this, name](PLMOptionalError error) {
        if (error) {
            m_window.showError(*error);
        } else {
            m_window.setStatusMessage(QStringLiteral("Ran %1").arg(name));
        }
    });
    // This looks at the text as written, not at its expansion. "{shelf}" with an empty shelf still
    // counts as arguments, so a desktop entry refuses it.
    const bool hasArguments = !action.arguments.trimmed().isEmpty();
    const PLMCommandBarService *bar = m_window.service<PLMCommandBarService>();
    // The folder is read here, before the worker starts, because it comes from a window service.
    // The home folder stands in when there is no command bar.
    const QByteArray workingFolder
        = PLMCleanLocalPathBytes(bar ? bar->commandWorkingDirectoryURL() : QUrl::fromLocalFile(QDir::homePath()));
    // The action's own arguments come first: "--new" with a and b selected gives "--new a b".
    const QList<QByteArray> programArguments = arguments + PLMQuickActionValuesForURLs(selection);
    // The target is looked for, and a program started, off the GUI thread.
    PLMRunTimedWork(
        kLaunchLimit,
        [target = action.target, hasArguments, selection, programArguments, workingFolder, ran]() mutable -> PLMBlock {
            // From here to the returned block nothing touches the window; the worker has its own
            // copies of all it needs.
            const ApplicationTarget found = findApplicationTarget(target);
            if (std::holds_alternative<std::monostate>(found)) {
                return [ran]() mutable { ran(applicationMissingError()); };
            }
            if (const auto *program = std::get_if<Program>(&found)) {
                // The initialiser in the capture list runs while the lambda is being made, so the
                // program starts on the worker and the block carries just the result. Moving the
                // call into the body would start it wherever the block is run.
                return [ran, error = startProgram(program->path, programArguments, workingFolder)]() mutable {
                    ran(error);
                };
            }
            // This get cannot throw, since the empty and the Program cases have returned above.
            const QString entry = std::get<DesktopEntry>(found).path;
            return [ran, entry, selection, hasArguments]() mutable {
                if (hasArguments) {
                    ran(PLMError(PLMQuickActionArgumentsNeedProgramError,
                                 QStringLiteral("Launch arguments need a program as the Quick Action's target; "
                                                "a desktop entry takes only files.")));
                } else if (selection.isEmpty()) {
                    PLMWorkspaceOpenApplicationAsync(entry, ran);
                } else {
                    PLMWorkspaceOpenURLsWithApplicationAsync(selection, entry, ran);
                }
            };
        },
        [ran]() mutable { ran(PLMWorkspaceLaunchTimeoutError()); });
}

// The handlers capture nothing. They receive the host at each call and find the feature object
// through of(), so one registration serves several windows.
void PLMMainWindowQuickActions::registerCommands(PLMCommandRegistrar &registrar)
{
    using T = PLMCommandTarget;
    registrar.add(PLMCommand::ShowQuickActions, T::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).showQuickActionsWindow(); });
    registrar.add(PLMCommand::RunQuickAction, T::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &invocation) {
                      of(host).runQuickActionWithIdentifier(invocation.value.toString());
                  });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 20, {PLMCommand::ShowQuickActions});
    // The menu bar fills it from the quick-action store.
    registrar.addMenuRun({PLMMenuBarMenu::Commands, 30, "Quick Actions", "bolt.square bolt", {}});
}
