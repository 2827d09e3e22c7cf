// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMMainWindowCommandBar.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMItem.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/commandbar/PLMCommandTools.h"
#include "features/commandbar/PLMMainWindowAgents.h"
#include "features/commandbar/PLMTerminalLaunch.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMMenuItems.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace {

QString localPath(const QUrl &url)
{
    return PLMCleanLocalPath(url);
}

} // namespace

// Looks for an existing bar among the host object's direct children. The constructor parents the
// new bar to that same object, so a second call finds the first one's result and the host object
// owns it. The rows service is dereferenced without a check here, so the window must already offer
// it.
PLMMainWindowCommandBar &PLMMainWindowCommandBar::of(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    if (auto *existing = owner->findChild<PLMMainWindowCommandBar *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowCommandBar(window, *window.service<PLMCommandRowsService>());
}

void PLMMainWindowCommandBar::attach(PLMWindowHost &host)
{
    // A window that offers no command rows gets neither a bar nor agents; of() below relies on the
    // service being there.
    if (host.service<PLMCommandRowsService>() == nullptr) {
        return;
    }
    // The bar is made and offered before the agents start, so whatever their start does, the bar
    // already exists.
    host.offerService<PLMCommandBarService>(of(host));
    PLMMainWindowAgents::of(host).start();
}

void PLMMainWindowCommandBar::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::OpenTerminal, PLMCommandTarget::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { PLMMainWindowTerminal::openTerminal(host); });
    registrar.add(PLMCommand::FocusCommandBar, PLMCommandTarget::Window,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { of(host).focusCommandBar(); });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 42, {PLMCommand::OpenTerminal, PLMCommand::FocusCommandBar});
}

PLMMainWindowCommandBar::PLMMainWindowCommandBar(PLMWindowHost &window, PLMCommandRowsService &commandRows)
    : QObject(window.hostObject()), m_window(window), m_rows(commandRows)
{
    // The history has to be loaded before wireField(), which ends by filling the field's list from
    // m_history; the other way round the list would stay empty until a line is recorded.
    loadCommandHistory();
    wireField();
    updateCommandPlaceholder();
    // currentIndexChanged also fires when code changes the selection, so the hint follows a
    // refilled chooser as well as the user's choice.
    connect(rows().commandToolPopup(), &QComboBox::currentIndexChanged, this, [this] { updateCommandPlaceholder(); });
    rows().observeCommandOutputCleared(this, [this] {
        m_aiContext.clear();
        Q_EMIT aiContextChanged();
    });
}

void PLMMainWindowCommandBar::wireField()
{
    QComboBox *field = rows().commandField();
    field->setEnabled(true);
    // By default an editable combo box adds the entered text to its list on Return. Here entries
    // come from m_history alone, so a line that is not recorded stays out of the list too.
    field->setInsertPolicy(QComboBox::NoInsert);
    field->installEventFilter(this);
    field->lineEdit()->installEventFilter(this);
    // Only the user's own edits end the browsing, never a history entry put
    // into the field.
    connect(field->lineEdit(), &QLineEdit::textEdited, this, [this] { m_history.endBrowsing(); });
    refreshCommandHistoryPopup();
}

// Returning true swallows the key, so the field does not see it; keys passed on to the base class
// edit the text as usual.
bool PLMMainWindowCommandBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    auto *key = static_cast<QKeyEvent *>(event);
    // Keys of the numeric pad carry the keypad flag. Without masking it, Enter on the pad would
    // fail the NoModifier test below and run nothing.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::MetaModifier) {
        // Super keys are commands, never text: the line edit would type the
        // letter.
        const PLMCommand command = PLMKeymap::commandForShortcut(PLMKeymap::shortcutStringForEvent(*key));
        if (command != PLMCommand::None) {
            m_window.handleCommand(command, key);
        }
        // Swallowed even when no command is bound to the combination.
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers != Qt::NoModifier) {
            break;
        }
        // Plain arrows walk m_history instead of the combo box's own list, which would change its
        // current entry without the history's browsing position knowing. Arrows with a modifier
        // are left to the widget.
        navigateCommandHistory(key->key() == Qt::Key_Up ? -1 : +1);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Both directions switch the pane, and swallowing the key keeps Qt from moving the focus
        // along its tab chain.
        m_window.handleCommand(PLMCommand::SwitchPane);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier) {
            break;
        }
        runCommand();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PLMMainWindowCommandBar::focusCommandBar()
{
    // The row comes first because a hidden widget cannot take the focus.
    rows().showCommandBar();
    QComboBox *field = rows().commandField();
    field->setFocus(Qt::ShortcutFocusReason);
    field->lineEdit()->setFocus(Qt::ShortcutFocusReason);
    // A line edit selects all its text when it gets the focus by a shortcut; without this the
    // first key typed would replace a half-written line.
    field->lineEdit()->deselect();
    field->lineEdit()->end(false);
}

void PLMMainWindowCommandBar::updateCommandPlaceholder()
{
    const QStringList keys = PLMKeymap::hotkeysForCommand(PLMCommand::FocusCommandBar);
    const QString stored = keys.isEmpty() ? QStringLiteral("Ctrl+P") : keys.first();
    const QString shown = PLMKeyText(stored);
    const QString text = selectedCommandTool() == QLatin1String("terminal")
        ? QStringLiteral("Run command in active pane (%1)").arg(shown)
        : QStringLiteral("Tell AI what to do with current folder or selected items (%1)").arg(shown);
    rows().commandField()->lineEdit()->setPlaceholderText(text);
}

QString PLMMainWindowCommandBar::selectedCommandTool() const
{
    // With nothing selected the data is an invalid variant, which turns into an empty string and
    // so into "terminal"; callers need not handle an empty identifier.
    const QString tool = rows().commandToolPopup()->currentData().toString();
    return tool.isEmpty() ? QStringLiteral("terminal") : tool;
}

// Running a line ---------------------------------------------------------

void PLMMainWindowCommandBar::runCommand()
{
    QComboBox *field = rows().commandField();
    const QString typed = field->currentText();
    const PLMCommandBarMode mode
        = selectedCommandTool() == QLatin1String("terminal") ? PLMCommandBarMode::Terminal : PLMCommandBarMode::Agent;
    const PLMCommandLineAction action = PLMCommandLineActionForText(typed, mode);
    // Leaves before the field is emptied or the history touched.
    if (action.kind == PLMCommandLineAction::Kind::Nothing) {
        return;
    }
    // Takes the text as typed, not action.text, because a leading blank decides whether the line
    // is recorded.
    recordCommandHistoryEntry(typed);
    field->setEditText(QString());
    // Asked in both modes, so a clear or a folder change is carried out here and does not reach an
    // AI tool as a prompt.
    if (performWithoutRunning(action)) {
        return;
    }
    const QUrl workingDirectory = commandWorkingDirectoryURL();
    if (mode == PLMCommandBarMode::Agent) {
        // The window's AI tools install the handler before they offer a tool.
        if (m_agentRun) {
            m_agentRun(action.text, workingDirectory);
        }
        return;
    }
    // The login shell is found on the run's worker.
    runTask(PLMShellLineRunRequest(m_lineShell, action.text, PLMCleanLocalPathBytes(workingDirectory)),
            QStringLiteral("$ %1").arg(action.text));
}

void PLMMainWindowCommandBar::runPreparedLine(const QString &line, PLMCommandRunRequest request, bool recordable)
{
    // Parsed in the terminal mode whatever the chooser shows. `request` is used only if the line
    // is one to run: for "cd /tmp" the pane changes folder and the request is dropped.
    const PLMCommandLineAction action = PLMCommandLineActionForText(line, PLMCommandBarMode::Terminal);
    if (action.kind == PLMCommandLineAction::Kind::Nothing) {
        return;
    }
    if (recordable) {
        recordCommandHistoryEntry(line);
    }
    if (performWithoutRunning(action)) {
        return;
    }
    if (request.workingDirectory.isEmpty()) {
        request.workingDirectory = PLMCleanLocalPathBytes(commandWorkingDirectoryURL());
    }
    runTask(request, QStringLiteral("$ %1").arg(action.text));
}

bool PLMMainWindowCommandBar::performWithoutRunning(const PLMCommandLineAction &action)
{
    using Kind = PLMCommandLineAction::Kind;
    switch (action.kind) {
    case Kind::Nothing:
        // Both callers have already returned for this kind; it counts as handled so that nothing
        // would be run for it.
        return true;
    case Kind::Clear:
        clearCommandOutput();
        return true;
    case Kind::SlashFolder:
        // The prompt sign tells the two ways apart in the output: a lone "docs/" is shown as ">
        // docs/", a cd as "$ cd docs".
        changeFolder(action.path, action.text, QStringLiteral(">"));
        return true;
    case Kind::ChainedCD:
        m_window.showError(PLMChainedCDError());
        return true;
    case Kind::ChangeFolder:
        changeFolder(action.path, action.text, QStringLiteral("$"));
        return true;
    case Kind::Run:
        break;
    }
    return false;
}

void PLMMainWindowCommandBar::changeFolder(const QString &path, const QString &line, const QString &prompt)
{
    // Read here, before the work starts, because the worker must not touch the window or its
    // panes.
    const QUrl base = commandWorkingDirectoryURL();
    const QPointer<PLMMainWindowCommandBar> self(this);
    // The pane active when the line was entered is the one that moves, even if the user switches
    // panes before the answer comes. Both pointers are guarded because the pane or the bar may be
    // gone by then.
    const QPointer<PLMPane> pane(m_window.activePane());
    auto show = [self, pane, line, prompt](const PLMLocalPathEntry &entry) {
        if (!self) {
            return;
        }
        if (entry.error) {
            self->m_window.showError(*entry.error);
            return;
        }
        if (!pane) {
            return;
        }
        pane->goToURL(entry.url);
        self->m_window.setActivePane(pane);
        const QString folder = localPath(entry.url);
        self->m_window.setStatusMessage(QStringLiteral("Changed folder to %1").arg(folder));
        self->appendCommandOutput(QStringLiteral("\n%1 %2\nchanged folder: %3\n").arg(prompt, line, folder));
    };
    // The path may lead onto a dead mount: resolved off the GUI thread under
    // the listing's time limit.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [path, base, show]() -> PLMBlock {
            // The init-capture is evaluated while this lambda runs, so the path is resolved on the
            // worker; the returned block only shows the finished entry.
            return [show, entry = PLMCommandFolderForPath(path, base)] { show(entry); };
        },
        [self] {
            if (self) {
                self->m_window.showError(PLMLocalListingTimeoutError());
            }
        });
}

// Working folders ----------------------------------------------------------

void PLMMainWindowCommandBar::settingsWereReset()
{
    PLMMainWindowAgents::of(m_window).settingsWereReset();
}

void PLMMainWindowCommandBar::runTerminalLine(const QString &line, PLMCommandRunRequest request, bool recordable)
{
    // Changes what the chooser shows, not how the line is read: runPreparedLine() uses the
    // terminal mode by itself.
    PLMMainWindowAgents::of(m_window).selectCommandTool(QLatin1String(PLMCommandToolTerminal));
    runPreparedLine(line, std::move(request), recordable);
}

QUrl PLMMainWindowCommandBar::commandWorkingDirectoryURL() const
{
    return rows().commandWorkingDirectoryURL();
}

QUrl PLMMainWindowCommandBar::terminalWorkingDirectoryURL() const
{
    if (const PLMPane *pane = m_window.activePane()) {
        const PLMItemRef item = pane->selectedItem();
        // The item may be null, and a folder that is not local cannot serve as a working
        // directory; both cases fall through to the pane's own folder.
        if (item && item->kind != PLMItemKindParent && item->isDirectory() && item->url.isLocalFile()) {
            return item->resolvedDirectoryURL.isEmpty() ? item->url : item->resolvedDirectoryURL;
        }
    }
    return commandWorkingDirectoryURL();
}

// Runs ---------------------------------------------------------------------

PLMCommandJob *PLMMainWindowCommandBar::runTask(const PLMCommandRunRequest &request, const QString &header,
                                                ContextReceiver contextReceiver)
{
    PLMCommandRunRequest filled = request;
    // An environment given by the caller is kept. Otherwise only a function is stored, so the
    // environment is not built during this call.
    if (filled.environment.isEmpty()) {
        filled.makeEnvironment = [] { return PLMCommandExecutionEnvironment().toStringList(); };
    }
    // Only the AI context reads the whole output at the end.
    filled.keepOutput = contextReceiver == ContextReceiver::AIContext;
    auto *job = new PLMCommandJob(filled);

    QComboBox *field = rows().commandField();
    QWidget *focus = m_window.window()->focusWidget();
    // Must be read before the controls are disabled, since disabling the field moves the focus
    // away.
    const bool fieldHadFocus = focus == field || focus == field->lineEdit();
    setControlsEnabled(false);
    // Only the first of overlapping runs notes the focus. A second one finds the field already
    // disabled and would overwrite true with false. With two runs the count goes 0, 1, 2 and back,
    // and the controls return at 0.
    if (m_runningTasks++ == 0) {
        // Where Qt moved the focus from the disabled field.
        m_focusWhileRunning = fieldHadFocus ? m_window.window()->focusWidget() : nullptr;
        m_fieldHadFocus = fieldHadFocus;
    }
    const QString directory
        = request.workingDirectory.isEmpty() ? QDir::currentPath() : QFile::decodeName(request.workingDirectory);
    appendCommandOutput(QStringLiteral("\n%1\nworking directory: %2\nstatus: running...\n").arg(header, directory));

    // Connected before the job starts, so no early output is missed.
    connect(job, &PLMCommandJob::outputReceived, this,
            [this](const QString &text, bool earlierDropped) { rows().appendCommandOutput(text, earlierDropped); });
    // The status task, its pause and cancel of the process and the task
    // list's row are the tracker's; its word on the end comes first.
    m_window.jobs().start(job, PLMCommandJob::runningTitle());
    // Slots are called in the order they were connected, so this connection has to stay after
    // start(). The result is read when the job finishes, not now.
    connect(job, &PLMJob::finished, this,
            [this, job, header, contextReceiver] { showRunEnd(header, contextReceiver, job->result()); });
    return job;
}

void PLMMainWindowCommandBar::showRunEnd(const QString &header, ContextReceiver contextReceiver,
                                         const PLMCommandRunResult &result)
{
    m_runningTasks = std::max(0, m_runningTasks - 1);
    if (m_runningTasks == 0) {
        // Has to come before the focus is given back, because a disabled field would not accept
        // it.
        setControlsEnabled(true);
        // Disabling took the focus away from the field: the next line can be
        // typed at once.
        if (std::exchange(m_fieldHadFocus, false) && m_window.window()->focusWidget() == m_focusWhileRunning) {
            rows().commandField()->lineEdit()->setFocus(Qt::OtherFocusReason);
        }
    }
    // Text of a run that could not start is printed from the result; other runs have shown theirs
    // live through outputReceived.
    if (result.launchError) {
        appendCommandOutput(result.output + QLatin1Char('\n'));
    }
    const QString exitLine = QStringLiteral("\nexit: %1\n").arg(result.status);
    appendCommandOutput(exitLine);
    rows().flushCommandOutput();
    if (contextReceiver == ContextReceiver::AIContext) {
        // The three-string arg() substitutes in one pass, so a "%2" inside the output stays as it
        // is. Header "$ ls", output "a\n" and status 0 add "$ ls\na\n\nexit: 0\n\n".
        m_aiContext += QStringLiteral("%1\n%2%3\n").arg(header, result.output, exitLine);
        Q_EMIT aiContextChanged();
    }
    // Emitted last, so listeners find the run count, the controls and the AI context already up to
    // date.
    Q_EMIT taskFinished();
}

void PLMMainWindowCommandBar::setControlsEnabled(bool enabled)
{
    rows().commandField()->setEnabled(enabled);
    rows().commandToolPopup()->setEnabled(enabled);
    if (!enabled) {
        // The AI tools enable it again for a tool that takes it.
        rows().commandYoloCheckbox()->setEnabled(false);
    }
}

// Output -------------------------------------------------------------------

void PLMMainWindowCommandBar::appendCommandOutput(const QString &text)
{
    rows().appendCommandOutput(text);
}

void PLMMainWindowCommandBar::appendAIContext(const QString &text)
{
    // Adds to the context alone; the text does not appear in the output bar.
    m_aiContext += text;
    Q_EMIT aiContextChanged();
}

void PLMMainWindowCommandBar::clearCommandOutput()
{
    // The AI context is emptied by the observer set up in the constructor, once the rows report
    // the clear.
    rows().clearCommandOutput();
}

// History ------------------------------------------------------------------

void PLMMainWindowCommandBar::loadCommandHistory()
{
    m_history.load(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCommandHistoryKey)).toList());
}

void PLMMainWindowCommandBar::recordCommandHistoryEntry(const QString &typedLine)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // record() changes the history, so it stands last: with saving off, or for a line that is not
    // to be recorded, it is not reached. When it returns false there is nothing new to store or
    // list.
    if (!settings.boolForKey(QLatin1String(PLMSettingSaveCommandLine)) || !PLMCommandLineIsRecorded(typedLine)
        || !m_history.record(typedLine)) {
        return;
    }
    settings.setLayoutValue(m_history.storedValue(), QLatin1String(PLMCommandHistoryKey));
    refreshCommandHistoryPopup();
}

void PLMMainWindowCommandBar::refreshCommandHistoryPopup()
{
    QComboBox *field = rows().commandField();
    // Filling the list would put its first entry into the field.
    const QString text = field->currentText();
    // Keeps the refill from being reported to the field's listeners as a change of selection or
    // text.
    const QSignalBlocker blocker(field);
    field->clear();
    field->addItems(m_history.entries());
    // Deselecting also empties the edit text, so the saved text is put back after it.
    field->setCurrentIndex(-1);
    field->setEditText(text);
}

void PLMMainWindowCommandBar::navigateCommandHistory(int direction)
{
    // No value means there is no entry to show, and the field keeps its text.
    if (const std::optional<QString> text = m_history.navigate(direction, rows().commandField()->currentText())) {
        setCommandFieldStringFromHistory(*text);
    }
}

void PLMMainWindowCommandBar::setCommandFieldStringFromHistory(const QString &text)
{
    QLineEdit *line = rows().commandField()->lineEdit();
    line->setText(text);
    line->deselect();
    line->end(false);
}
