// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMMainWindowAgents.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"
#include "ui/PLMAlert.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A search directory on a dead mount must not keep the chooser waiting for
// ever: past this, only Terminal is offered in this window.
constexpr auto kDetectionLimit = 15s;
// Up to this many UTF-16 units, a token count takes a millisecond or two.
constexpr qsizetype kTokenCountOnMainThreadLimit = 64 * 1024;
// The model file's check; a model on a dead mount counts as unreadable.
constexpr auto kModelCheckLimit = 5s;

// Yolo is confirmed once per run of the program, for every window.
bool s_yoloConfirmed = false;

bool isTerminal(const QString &tool)
{
    return tool == QLatin1String(PLMCommandToolTerminal);
}

} // namespace

// The host object becomes the QObject parent, so the window owns this object and of() can find it
// again among the direct children.
PLMMainWindowAgents::PLMMainWindowAgents(PLMWindowHost &window, PLMCommandRowsService &rows)
    : QObject(window.hostObject()), m_window(window), m_rows(rows)
{
}

PLMMainWindowAgents::~PLMMainWindowAgents() = default;

// Gives the one instance of a window and creates it on the first call. The window must have its
// PLMCommandRowsService by then, because the constructor takes it by reference.
PLMMainWindowAgents &PLMMainWindowAgents::of(PLMWindowHost &window)
{
    QObject *owner = window.hostObject();
    if (auto *existing = owner->findChild<PLMMainWindowAgents *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    return *new PLMMainWindowAgents(window, *window.service<PLMCommandRowsService>());
}

// The order matters. The hooks are connected first, because filling the popup ends in
// commandToolChanged, which asks them for the running state and the AI context. The popup is then
// filled with no tools, so Terminal can be used at once while the search for the others is still
// going on.
void PLMMainWindowAgents::start()
{
    if (QCheckBox *yolo = m_rows.commandYoloCheckbox()) {
        m_yoloMark = new QLabel(QStringLiteral("⚠ Yolo: full access"));
        m_yoloMark->setObjectName(QStringLiteral("PLMCommandYoloMark"));
        m_yoloMark->setToolTip(QStringLiteral("The AI tool runs without asking before it changes files or runs "
                                              "commands."));
        m_yoloMark->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c62828; border-radius: 3px; "
                                                 "padding: 1px 5px; font-weight: 600; }"));
        m_yoloMark->hide();
        if (auto *layout
            = qobject_cast<QBoxLayout *>(yolo->parentWidget() ? yolo->parentWidget()->layout() : nullptr)) {
            layout->insertWidget(layout->indexOf(yolo) + 1, m_yoloMark);
        }
        // clicked comes from the user alone, not from setChecked(). That lets yoloClicked and
        // settingsWereReset set the box without asking for confirmation again.
        connect(yolo, &QCheckBox::clicked, this, [this](bool checked) { yoloClicked(checked); });
    }
    // activated is likewise sent for a user's choice and not for setCurrentIndex(), so code that
    // changes the index has to call commandToolChanged itself.
    connect(m_rows.commandToolPopup(), &QComboBox::activated, this, [this] { commandToolChanged(); });
    connectCommandBar();
    configureCommandToolPopupWithTools({});
    detectCommandToolsAsync();
    detectDefaultTerminalAsync();
}

void PLMMainWindowAgents::connectCommandBar()
{
    // The bar and this object are children of the same window and go with it.
    PLMMainWindowCommandBar *bar = &PLMMainWindowCommandBar::of(m_window);
    bar->setAgentRunHandler([this](const QString &line, const QUrl &folder) { runPrompt(line, folder); });
    // Each hook is tested before it is called elsewhere, so the methods also work on an object
    // whose command bar was not connected.
    RunHooks hooks;
    hooks.aiContext = [bar] { return bar->aiContext(); };
    hooks.appendAIContext = [bar](const QString &text) { bar->appendAIContext(text); };
    hooks.appendOutput = [bar](const QString &text) { bar->appendCommandOutput(text); };
    hooks.runTask = [bar](const PLMCommandRunRequest &request, const QString &header) {
        bar->runTask(request, header, PLMMainWindowCommandBar::ContextReceiver::AIContext);
    };
    hooks.taskRunning = [bar] { return bar->isTaskRunning(); };
    m_runHooks = std::move(hooks);
    const auto refreshTokens = [this, bar] {
        if (hasRowControls()) {
            updateCommandTokenLabel(bar->aiContext());
        }
    };
    // The end of a run enables the Yolo box again and saves the tool used.
    connect(bar, &PLMMainWindowCommandBar::taskFinished, this, [this, refreshTokens] {
        commandToolChanged();
        refreshTokens();
    });
    connect(bar, &PLMMainWindowCommandBar::aiContextChanged, this, refreshTokens);
}

// Searches for the tools away from the GUI thread and then refills the popup. The work and the
// timeout both end in the same callback, so the popup is configured and commandToolsDetected is
// sent in either case.
void PLMMainWindowAgents::detectCommandToolsAsync()
{
    const QStringList order = PLMCommandToolOrder();
    auto found = m_lifetime.guard([this](const PLMDetectedCommandTools &tools, const QStringList &directories) {
        // The directories are stored before the popup is configured, which reads them for its
        // tooltip. The signal comes last, when the popup already shows the result.
        m_detectedCommandTools = tools;
        m_searchedDirectories = directories;
        configureCommandToolPopupWithTools(tools);
        Q_EMIT commandToolsDetected();
    });
    PLMRunTimedWork(
        kDetectionLimit,
        [order, found]() mutable -> PLMBlock {
            // The search directories are looked for on the disk too.
            QStringList directories = PLMCommandSearchDirectories();
            // Captures are initialized from left to right: the detection reads the directories
            // before they are moved into the next capture. It runs here, while the block is being
            // built, and the block itself just hands over the result.
            return [found, tools = PLMDetectCommandTools(order, directories),
                    directories = std::move(directories)]() mutable { found(tools, directories); };
        },
        [found]() mutable {
            // After a timeout the directories are taken from PATH as text, without going to the
            // disk again. With no tools the popup keeps just Terminal, and its tooltip names these
            // directories.
            found(PLMDetectedCommandTools(), qEnvironmentVariable("PATH").split(u':', Qt::SkipEmptyParts));
        });
}

bool PLMMainWindowAgents::hasRowControls() const
{
    // The window's widgets may go before this object does (a late answer of
    // the detection while the window closes).
    return m_rows.commandToolPopup() && m_rows.commandYoloCheckbox() && m_rows.commandTokenLabel();
}

// Rebuilds the popup from the detected tools and selects one again. Called with no tools at the
// start, with the result of the detection, and with the remembered result after a settings reset.
void PLMMainWindowAgents::configureCommandToolPopupWithTools(const PLMDetectedCommandTools &tools)
{
    if (!hasRowControls()) {
        return;
    }
    QComboBox *popup = m_rows.commandToolPopup();
    // Read before clear(), which would lose it. It is empty on the first fill, when nothing has
    // been selected yet.
    const QString before = popup->count() > 0 ? selectedCommandTool() : QString();
    const QString saved = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingCommandTool));
    // Keeps commandToolChanged from saving a choice the program made. With claude saved, the first
    // fill has no tools and selects Terminal; were that stored, claude would be forgotten before
    // the detection could find it.
    m_configuringCommandToolPopup = true;
    popup->clear();
    for (const QString &tool : PLMCommandToolOrder()) {
        if (!tools.value(tool).isEmpty()) {
            popup->addItem(PLMCommandToolTitle(tool), tool);
        }
    }
    popup->addItem(QStringLiteral("Terminal"), QLatin1String(PLMCommandToolTerminal));
    // The chooser returns Terminal or a detected tool. Both have an item by now, which is why
    // Terminal is added before this line.
    popup->setCurrentIndex(popup->findData(PLMChooseCommandTool(tools, saved, before)));
    // Until a detection has answered, the directories are unset and the tooltip does not claim
    // that nothing was found.
    const bool noneFound = m_searchedDirectories && popup->count() == 1;
    popup->setToolTip(noneFound ? PLMNoAIToolFoundText(*m_searchedDirectories)
                                : QStringLiteral("Where a typed line goes: an AI tool as a prompt, or Terminal as a "
                                                 "shell command."));
    commandToolChanged();
    m_configuringCommandToolPopup = false;
}

QString PLMMainWindowAgents::selectedCommandTool() const
{
    if (!hasRowControls()) {
        return QLatin1String(PLMCommandToolTerminal);
    }
    // The item's data holds the identifier; its text is the title, which is for display.
    const QString tool = m_rows.commandToolPopup()->currentData().toString();
    return tool.isEmpty() ? QLatin1String(PLMCommandToolTerminal) : tool;
}

void PLMMainWindowAgents::selectCommandTool(const QString &tool)
{
    if (!hasRowControls()) {
        return;
    }
    QComboBox *popup = m_rows.commandToolPopup();
    // An identifier without an item, such as a tool that was not detected, leaves the selection as
    // it was.
    if (const int index = popup->findData(tool); index >= 0) {
        popup->setCurrentIndex(index);
        commandToolChanged();
    }
}

// Brings the row in line with the selected tool and saves the choice. It is the common end of a
// user's choice, a selection by code, a refill of the popup and the end of a run, so it must be
// harmless to call when nothing has changed.
void PLMMainWindowAgents::commandToolChanged()
{
    if (!hasRowControls()) {
        return;
    }
    const QString tool = selectedCommandTool();
    const bool aiTool = !isTerminal(tool);
    m_rows.commandYoloCheckbox()->setVisible(aiTool);
    m_rows.commandTokenLabel()->setVisible(aiTool);
    const bool running = m_runHooks.taskRunning && m_runHooks.taskRunning();
    // While a task runs the box is locked. Its checked state is left alone, also when Terminal
    // hides it, so it is back when an AI tool is chosen.
    m_rows.commandYoloCheckbox()->setEnabled(aiTool && !running);
    // Stored only when it changed: every run's end comes here, and a store
    // writes the settings file at once, on this thread.
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    if (!m_configuringCommandToolPopup && settings.stringForKey(QLatin1String(PLMSettingCommandTool)) != tool) {
        settings.setString(tool, QLatin1String(PLMSettingCommandTool));
    }
    if (aiTool && m_runHooks.aiContext) {
        updateCommandTokenLabel(m_runHooks.aiContext());
    }
    updateYoloMark();
}

bool PLMMainWindowAgents::isYoloMarkShown() const
{
    // isHidden() tells whether the mark itself was hidden; isVisible() would also be false while
    // the window is not on screen.
    return m_yoloMark && !m_yoloMark->isHidden();
}

void PLMMainWindowAgents::updateYoloMark()
{
    if (m_yoloMark && hasRowControls()) {
        m_yoloMark->setVisible(!isTerminal(selectedCommandTool()) && m_rows.commandYoloCheckbox()->isChecked());
    }
}

// Handles a click on the Yolo box. Turning it off is saved at once, as is turning it on after an
// earlier confirmation; otherwise the box is set back and an alert decides.
void PLMMainWindowAgents::yoloClicked(bool checked)
{
    QCheckBox *yolo = m_rows.commandYoloCheckbox();
    const auto save = [this](bool on) {
        PLMSettingsStore::sharedStore().setBool(on, QLatin1String(PLMSettingCommandYolo));
        updateYoloMark();
    };
    if (!checked || s_yoloConfirmed) {
        save(checked);
        return;
    }
    // Off until the user agrees.
    yolo->setChecked(false);
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Let AI tools act without asking?"),
        QStringLiteral("With Yolo on, the selected AI tool runs in its full-access mode: it may change, move and "
                       "delete files, run any command and reach the network without asking first. Prompts give it "
                       "the paths of the selected items."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Turn On Yolo"), QStringLiteral("Cancel")});
    // The alert is answered later, when the box may be gone, so it is held by a QPointer and
    // tested in the answer.
    const QPointer<QCheckBox> box(yolo);
    PLMBeginAlertSheet(alert, m_window.window(), m_lifetime.guard([box, save](PLMAlertAnswer answer) {
        // With another answer than the first button the box stays off, nothing is saved, and the
        // next click asks again.
        if (answer != PLMAlertAnswer::FirstButton || !box) {
            return;
        }
        s_yoloConfirmed = true;
        // The box is checked before save, because save updates the mark from the box's state.
        box->setChecked(true);
        save(true);
    }));
}

// Applies the stored values to the controls again. The box is set first, as configuring the popup
// also updates the Yolo mark from it. The tools already detected are used again, without a new
// search.
void PLMMainWindowAgents::settingsWereReset()
{
    if (!hasRowControls()) {
        return;
    }
    m_rows.commandYoloCheckbox()->setChecked(
        PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingCommandYolo)));
    configureCommandToolPopupWithTools(m_detectedCommandTools);
    detectDefaultTerminalAsync();
}

// Finds the default terminal once and stores it with a flag that ends later searches. After a
// timeout nothing is stored, so the next call tries again.
void PLMMainWindowAgents::detectDefaultTerminalAsync()
{
    if (PLMSettingsStore::sharedStore().boolForKey(QLatin1String(PLMSettingTerminalAppDetected))) {
        return;
    }
    PLMRunTimedWork(
        kDetectionLimit,
        []() -> PLMBlock {
            // The search runs in the capture, while the block is being built on the worker; the
            // block itself only writes the settings.
            return [value = PLMAppCatalog::detectedDefaultTerminalValue()] {
                PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
                // Another window may have stored its answer meanwhile.
                if (!settings.boolForKey(QLatin1String(PLMSettingTerminalAppDetected))) {
                    settings.setString(value, QLatin1String(PLMSettingTerminalApp));
                    settings.setBool(true, QLatin1String(PLMSettingTerminalAppDetected));
                }
            };
        },
        [] {});
}

void PLMMainWindowAgents::runPrompt(const QString &line, const QUrl &workingFolder)
{
    const QString tool = selectedCommandTool();
    // Terminal has no entry in this map, so it would stop here as well; its lines are not meant to
    // come this way.
    if (m_detectedCommandTools.value(tool).isEmpty()) {
        if (m_runHooks.appendOutput) {
            m_runHooks.appendOutput(QStringLiteral("\n%1 is not installed or was not detected on startup.\n")
                                        .arg(PLMCommandToolTitle(tool)));
        }
        return;
    }
    const QString model = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingCommandLlamaModelPath));
    // Other tools need no model check and run at once. Llama without a model setting goes on too,
    // so that runTool can show its message.
    if (tool != QLatin1String("llama") || model.isEmpty()) {
        runTool(tool, line, workingFolder, QString());
        return;
    }
    // Whether the model can be read is the file system's answer: asked off
    // the GUI thread.
    auto run = m_lifetime.guard([this, tool, line, workingFolder](const QString &readableModel) {
        runTool(tool, line, workingFolder, readableModel);
    });
    // An unreadable model and a timeout both pass on an empty path. That gives llama an empty
    // argument list, and runTool explains what to set.
    PLMRunTimedWork(
        kModelCheckLimit,
        [model, run]() mutable -> PLMBlock {
            const QFileInfo info(model);
            const bool readable = info.isFile() && info.isReadable();
            return [run, readableModel = readable ? model : QString()]() mutable { run(readableModel); };
        },
        [run]() mutable { run(QString()); });
}

// Builds the prompt and the command line, then hands both to the command bar. The tool must have
// an entry in m_detectedCommandTools, which runPrompt has checked.
void PLMMainWindowAgents::runTool(const QString &tool, const QString &line, const QUrl &workingFolder,
                                  const QString &llamaModel)
{
    if (!m_runHooks.runTask || !hasRowControls()) {
        return;
    }
    const QString title = PLMCommandToolTitle(tool);
    PLMPromptContext context;
    context.currentFolder = m_window.activePane()->currentURL();
    context.targetFolder = m_window.targetPane()->currentURL();
    context.selection = m_window.activePane()->selectedURLs();
    // Read before the new line is appended to the context below; otherwise the prompt would hold
    // the line twice, once as history and once as the request.
    context.priorContext = m_runHooks.aiContext ? m_runHooks.aiContext() : QString();
    context.line = line;
    const QString prompt = PLMCommandContextForPrompt(context);

    const PLMYolo yolo = m_rows.commandYoloCheckbox()->isChecked() ? PLMYolo::On : PLMYolo::Off;
    const PLMAIToolInvocation invocation
        = PLMArgumentsForAITool(tool, PLMLocalPathArgument(workingFolder), yolo, llamaModel);
    // Checked before the context is changed, so a tool that cannot be run leaves no prompt behind
    // in the history.
    if (invocation.arguments.isEmpty()) {
        const QString message = tool == QLatin1String("llama")
            ? QStringLiteral("Llama needs a readable GGUF model path before it can run. Set "
                             "command.llamaModelPath in settings/defaults.")
            : QStringLiteral("%1 is detected, but Pelmar knows no reliable way to run it without questions; run it in "
                             "a terminal instead.")
                  .arg(title);
        if (m_runHooks.appendOutput) {
            m_runHooks.appendOutput(QStringLiteral("\n%1\n").arg(message));
        }
        return;
    }
    PLMCommandRunRequest request;
    request.executablePath = m_detectedCommandTools.value(tool);
    request.arguments = invocation.arguments;
    request.workingDirectory = PLMCleanLocalPathBytes(workingFolder);
    // The environment (it looks at the file system) is made on the run's
    // worker by the command bar.
    if (invocation.promptViaStdin) {
        request.input = prompt;
    } else {
        // Appended after all options. For llama it has to follow -p directly.
        request.arguments.append(prompt);
    }
    // Done before the run starts, so that the user's line stands ahead of the tool's output in the
    // context.
    if (m_runHooks.appendAIContext) {
        m_runHooks.appendAIContext(QStringLiteral("User prompt: %1\n").arg(line));
    }
    m_runHooks.runTask(request, QStringLiteral("%1> %2").arg(title, line));
}

// Shows the estimated token count of the AI context, or of the output transcript while that
// context is empty. Short texts are counted at once, longer ones on a worker.
void PLMMainWindowAgents::updateCommandTokenLabel(const QString &aiContext)
{
    if (!hasRowControls()) {
        return;
    }
    QLabel *label = m_rows.commandTokenLabel();
    const bool shown = !isTerminal(selectedCommandTool());
    label->setVisible(shown);
    // Counted when the label shows again: choosing an AI tool updates it.
    const quint64 generation = ++m_tokenCountGeneration;
    if (!shown) {
        return;
    }
    // The transcript is joined only here: after a flood in the Terminal mode
    // that would be megabytes copied for a hidden label.
    const QString text = aiContext.isEmpty() ? m_rows.commandOutputTranscript() : aiContext;
    // The label may be destroyed before a count from the worker arrives, so it is held by a
    // QPointer.
    const auto show = [label = QPointer<QLabel>(label)](quint64 tokens) {
        if (label) {
            label->setText(QStringLiteral("Tokens: %1").arg(tokens));
        }
    };
    if (text.size() <= kTokenCountOnMainThreadLimit) {
        show(PLMEstimatedTokenCountForString(text));
        return;
    }
    // Word boundaries of megabytes of output take longer than a turn of the
    // event loop may: counted on a worker, the newest count wins.
    auto counted = m_lifetime.guard([this, generation, show](quint64 tokens) {
        if (generation == m_tokenCountGeneration) {
            show(tokens);
        }
    });
    // The count is made while the inner block is being built, so on the worker; the inner block
    // just delivers the number. The text is captured by value, as the transcript may go on growing
    // meanwhile.
    PLMDispatch::globalQueue(PLMQualityOfService::Utility)->async([text, counted]() mutable {
        PLMDispatch::async([counted, tokens = PLMEstimatedTokenCountForString(text)]() mutable { counted(tokens); });
    });
}
