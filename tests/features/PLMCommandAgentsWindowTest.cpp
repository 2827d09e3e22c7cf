// SPDX-License-Identifier: GPL-3.0-or-later
// The command bar's AI tools in a real main window: fake tools on a
// temporary PATH are detected, chosen and confirmed as the user would.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/commandbar/PLMMainWindowAgents.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "features/settings/PLMMainWindowResetSettings.h"
#include "pane/PLMPane.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowWidgets.h"

#include "platform/PLMCommandRunner.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Fake tools: each writes its arguments, one a line, and its standard input
// beside itself, then answers.
void addFakeTool(PLMTestTree &tree, const QString &name)
{
    // The path goes into the script between single quotes, so it must not contain one itself.
    const QByteArray base = QFile::encodeName(tree.path(QStringLiteral("bin/") + name));
    // For "codex" the script writes codex.cwd, codex.argv and codex.stdin, then prints "answer
    // from codex". The arguments a and b become the lines "a" and "b". cat reads to the end of the
    // input, so a tool finishes only once its standard input is closed.
    tree.file(QStringLiteral("bin/") + name,
              "#!/bin/sh\nprintf '%s\\n' \"$PWD\" > '" + base + ".cwd'\nprintf '%s\\n' \"$@\" > '" + base
                  + ".argv'\ncat > '" + base + ".stdin'\necho \"answer from " + name.toUtf8() + "\"\n",
              {.mode = 0755});
}

// Runs the agents of a real window against scripts in place of the AI programs. The tests choose a
// tool, send a prompt, and read back what the script recorded beside itself; the shared settings
// store shows which choices were saved.
class PLMCommandAgentsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These are program names, not tool names: qwen-code stands for the tool "qwen" and
        // llama-cli for "llama".
        for (const char *name : {"codex", "claude", "qwen-code", "llama-cli", "opencode"}) {
            addFakeTool(tools, QString::fromLatin1(name));
        }
        tree.folder("work");
        // The store is shared by all tests in the program, so the tool and Yolo choices of an
        // earlier test are cleared before a window can read them.
        settings().setString(QString(), QLatin1String(PLMSettingCommandTool));
        settings().setBool(false, QLatin1String(PLMSettingCommandYolo));
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // A window built while PATH starts with the fake tools, once they are
    // detected.
    std::unique_ptr<PLMMainWindowController> window()
    {
        // The folder of fake tools comes first, so they win over installed programs of the same
        // name, while the rest of PATH still supplies cat for the scripts. The object lives until
        // the return, so the changed PATH covers the whole wait for detection.
        const PLMScopedEnvironment path({{"PATH", QFile::encodeName(tools.path("bin")) + ":" + qgetenv("PATH")}});
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        // The left pane shows the work folder and the right one the root of the tree. The expected
        // prompts further down name these two as current and target folder.
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("work")));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root()));
        controller->showWindow();
        PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
        // Detection finishes after the window is built, so it is waited for. gtest's ASSERT macros
        // need a void function, so a timeout is only recorded and the window is returned all the
        // same.
        EXPECT_TRUE(PLMWaitFor([&] { return !agents.detectedCommandTools().isEmpty(); }, 20s));
        return controller;
    }

    // Lists the titles in the order of the chooser, so a comparison covers the order as well.
    static QStringList chooserTitles(const PLMMainWindowController &controller)
    {
        QStringList titles;
        const QComboBox *popup = controller.rows()->commandToolPopup();
        for (int i = 0; i < popup->count(); ++i) {
            titles.append(popup->itemText(i));
        }
        return titles;
    }

    // The user picks a tool from the chooser.
    static void pick(PLMMainWindowController &controller, const QString &title)
    {
        QComboBox *popup = controller.rows()->commandToolPopup();
        const int index = popup->findText(title);
        // findText gives -1 for an unknown title, and choosing that would clear the selection
        // instead of failing.
        ASSERT_GE(index, 0) << title.toStdString();
        popup->setCurrentIndex(index);
        // Qt sends activated only when a user makes the choice, not for setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT popup->activated(index);
    }

    PLMTestTree tools;
    PLMTestTree tree;
};

// The command bar as an agent run sees it, with the real runner.
struct RecordingBar {
    QString context;
    QString output;
    QStringList headers;
    // Counts ended runs. Tests note the value before a prompt and wait for it to grow by one, so
    // an earlier run cannot be taken for the new one.
    int finished = 0;

    // The hooks hold a pointer to this object, and so does the connection to each run, so the bar
    // has to outlive every run started through it and must not be moved.
    PLMMainWindowAgents::RunHooks hooks()
    {
        // The hooks are matched by position: reading the context, adding to it, adding output,
        // then starting a run. Two of them have the same signature, so swapping them would still
        // compile.
        return {[this] { return context; }, [this](const QString &text) { context += text; },
                [this](const QString &text) { output += text; },
                [this](const PLMCommandRunRequest &request, const QString &header) {
                    // Each start records one header, so comparing headers with finished shows
                    // whether any run was started without ending.
                    headers.append(header);
                    PLMCommandRun *run = PLMCommandRun::start(request);
                    QObject::connect(run, &PLMCommandRun::finished,
                                     [this](const PLMCommandRunResult &) { ++finished; });
                },
                [] { return false; }};
    }
};

// A file that cannot be opened reads as empty, the same as a file with nothing in it.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(PLMCommandAgentsWindowTest, DetectedToolsFillTheChooser)
{
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    // The map goes from the tool's name to the full path of the program found, here "qwen" to
    // bin/qwen-code.
    EXPECT_EQ(agents.detectedCommandTools().value(QStringLiteral("qwen")), tools.path("bin/qwen-code"));
    // The order is the chooser's own, not that in which the scripts were made: OpenCode was added
    // last but stands third. Terminal closes the list.
    EXPECT_EQ(chooserTitles(*controller),
              (QStringList{"Codex CLI", "Claude CLI", "OpenCode", "Qwen", "Llama", "Terminal"}));
    // Nothing saved: the first tool, and the choice stays unsaved.
    EXPECT_EQ(agents.selectedCommandTool(), QStringLiteral("codex"));
    // The tool was selected by default, not by the user, so the setting has to stay empty.
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QString());
    EXPECT_FALSE(controller->rows()->commandYoloCheckbox()->isHidden());

    // The token label follows the AI context, and Clear empties both.
    QLabel *tokens = controller->rows()->commandTokenLabel();
    PLMMainWindowCommandBar::of(*controller).appendAIContext(QStringLiteral("hello world"));
    // The counts here fit one token per four characters, rounded up: "hello world" has 11
    // characters and gives 3, and 20000 times "word " is 100000 characters and gives 25000.
    EXPECT_EQ(tokens->text(), QStringLiteral("Tokens: 3"));
    controller->rows()->clearCommandOutput();
    EXPECT_EQ(tokens->text(), QStringLiteral("Tokens: 0"));
    EXPECT_TRUE(PLMMainWindowCommandBar::of(*controller).aiContext().isEmpty());
    // A long context is counted on a worker; the label follows.
    PLMMainWindowCommandBar::of(*controller).appendAIContext(QStringLiteral("word ").repeated(20000));
    // The short text above was counted by the time the call returned; this one needs a wait
    // because the label changes only when the worker is done.
    EXPECT_TRUE(PLMWaitFor([&] { return tokens->text() == QStringLiteral("Tokens: 25000"); }))
        << tokens->text().toStdString();
    controller->rows()->clearCommandOutput();
    EXPECT_EQ(tokens->text(), QStringLiteral("Tokens: 0"));

    // A choice made by the user is saved, unlike the default above. With Terminal chosen, the Yolo
    // box and the token label are hidden.
    pick(*controller, QStringLiteral("Terminal"));
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QStringLiteral("terminal"));
    EXPECT_TRUE(controller->rows()->commandYoloCheckbox()->isHidden());
    EXPECT_TRUE(controller->rows()->commandTokenLabel()->isHidden());
}

TEST_F(PLMCommandAgentsWindowTest, SavedChoiceWinsWhenItIsThere)
{
    struct Case {
        const char *saved;
        const char *selected;
    };
    // The third case has no fake tool behind it: "gemini" is not detected, so the selection falls
    // to the first tool, codex, while the saved name stays for a later time.
    for (const Case c : {Case{"claude", "claude"}, Case{"terminal", "terminal"}, Case{"gemini", "codex"}}) {
        SCOPED_TRACE(c.saved);
        // Saved before the window is built, because the chooser is filled from the setting during
        // that step.
        settings().setString(QString::fromLatin1(c.saved), QLatin1String(PLMSettingCommandTool));
        auto controller = window();
        EXPECT_EQ(PLMMainWindowAgents::of(*controller).selectedCommandTool(), QString::fromLatin1(c.selected));
        // A refill never overwrites what was saved.
        EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QString::fromLatin1(c.saved));
    }
}

// A settings reset takes the Yolo box back to its default and refills the
// chooser with the tools found when the window was built.
TEST_F(PLMCommandAgentsWindowTest, SettingsResetRefillsTheChooser)
{
    // Both values differ from the state that SetUp leaves, so the reset has something to undo.
    settings().setString(QStringLiteral("claude"), QLatin1String(PLMSettingCommandTool));
    settings().setBool(true, QLatin1String(PLMSettingCommandYolo));
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    ASSERT_EQ(agents.selectedCommandTool(), QStringLiteral("claude"));
    // Makes sure that the mark was on before the reset; otherwise its absence afterwards would
    // prove nothing.
    ASSERT_TRUE(agents.isYoloMarkShown());

    PLMMainWindowResetSettings::reset(*controller);
    // Nothing saved now: the tool selected before stays, unsaved.
    EXPECT_EQ(agents.selectedCommandTool(), QStringLiteral("claude"));
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QString());
    EXPECT_FALSE(controller->rows()->commandYoloCheckbox()->isChecked());
    EXPECT_FALSE(agents.isYoloMarkShown());
    EXPECT_EQ(chooserTitles(*controller),
              (QStringList{"Codex CLI", "Claude CLI", "OpenCode", "Qwen", "Llama", "Terminal"}));
    EXPECT_TRUE(PLMWaitFor([] { return settings().boolForKey(QLatin1String(PLMSettingTerminalAppDetected)); }));
}

// Yolo asks once per run of the program and shows a mark while it is on.
TEST_F(PLMCommandAgentsWindowTest, YoloAsksOnceAndShowsItsMark)
{
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    QCheckBox *yolo = controller->rows()->commandYoloCheckbox();
    // Answers the open question by the title of a button. Clicking the box returns while the alert
    // is still open, so the alert is looked for afterwards. Waiting until it is gone keeps the
    // next step from finding the old one.
    const auto answer = [](const char *button) {
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        QMessageBox *alert = PLMVisibleAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Let AI tools act without asking?"));
        EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("delete files")));
        for (QAbstractButton *b : PLMAlertButtons(alert)) {
            if (b->text() == QLatin1String(button)) {
                b->click();
            }
        }
        EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    };

    yolo->click();
    // Cancel takes the tick back and saves nothing. It does not count as a confirmation either, as
    // the next click has to bring up the question again.
    answer("Cancel");
    EXPECT_FALSE(yolo->isChecked());
    EXPECT_FALSE(agents.isYoloMarkShown());
    EXPECT_FALSE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));

    yolo->click();
    answer("Turn On Yolo");
    EXPECT_TRUE(yolo->isChecked());
    EXPECT_TRUE(agents.isYoloMarkShown());
    EXPECT_TRUE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));

    // In Terminal mode there is nothing to mark.
    pick(*controller, QStringLiteral("Terminal"));
    // The mark needs both a ticked box and an AI tool. Choosing Terminal hides it but leaves the
    // tick, so it comes back with Claude CLI.
    EXPECT_FALSE(agents.isYoloMarkShown());
    pick(*controller, QStringLiteral("Claude CLI"));
    EXPECT_TRUE(agents.isYoloMarkShown());

    // Turning Yolo off takes effect at once, without a question to answer.
    yolo->click();
    EXPECT_FALSE(agents.isYoloMarkShown());
    EXPECT_FALSE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));
    // Confirmed once: on again without a question, in any window.
    auto second = window();
    // The setting was saved as off just before this window was built, so the click turns the box
    // on. The confirmation lasts as long as the program runs, so a later test in the same run
    // would not see the question either.
    second->rows()->commandYoloCheckbox()->click();
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    EXPECT_TRUE(PLMMainWindowAgents::of(*second).isYoloMarkShown());
}

// Each tool gets its own command line in the active folder, and the prompt
// as its last argument or on standard input.
TEST_F(PLMCommandAgentsWindowTest, ToolsRunWithTheirCommandLines)
{
    // The fake llama-cli never opens the model. The file only has to exist and be readable for the
    // run to be allowed.
    tree.file("model.gguf", "weights");
    settings().setString(tree.path("model.gguf"), QLatin1String(PLMSettingCommandLlamaModelPath));
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    RecordingBar bar;
    // From here on, runs report to the recording bar instead of the window's own, though the
    // processes they start are real.
    agents.setRunHooks(bar.hooks());
    const QString work = tree.path("work");
    const QUrl workURL = QUrl::fromLocalFile(work);

    struct Case {
        const char *tool;
        const char *title;
        const char *program;
        bool yolo;
        QStringList arguments;
        bool stdinPrompt;
    };
    // The part that both codex cases share. With Yolo the extra flag goes before the final "-",
    // which tells the tool to read the prompt from standard input.
    const QStringList codex{"exec", "--cd", work, "--skip-git-repo-check", "--color", "never"};
    // The arguments are listed without the prompt, which is added later for tools that do not take
    // it on standard input. For llama the list therefore ends in "-p", so that the prompt becomes
    // that option's value; its Yolo case expects no extra flag.
    const Case cases[] = {
        {"codex", "Codex CLI", "codex", false, codex + QStringList{"-"}, true},
        {"codex", "Codex CLI", "codex", true, codex + QStringList{"--dangerously-bypass-approvals-and-sandbox", "-"},
         true},
        {"claude",
         "Claude CLI",
         "claude",
         true,
         {"-p", "--output-format", "text", "--permission-mode", "bypassPermissions"},
         false},
        {"qwen", "Qwen", "qwen-code", false, {"--output-format", "text"}, false},
        {"llama", "Llama", "llama-cli", true, {"-m", tree.path("model.gguf"), "-p"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.yolo ? " yolo" : ""));
        // Each case starts with an empty context, or the prompts of earlier cases would turn up in
        // this one.
        bar.context.clear();
        agents.selectCommandTool(QLatin1String(c.tool));
        ASSERT_EQ(agents.selectedCommandTool(), QLatin1String(c.tool));
        controller->rows()->commandYoloCheckbox()->setChecked(c.yolo);
        const int before = bar.finished;
        agents.runPrompt(QStringLiteral("tidy up"), workURL);
        ASSERT_TRUE(PLMWaitFor([&] { return bar.finished == before + 1; }, 20s));

        // The expected prompt comes from the same function that the program uses, so this test
        // checks how the prompt is delivered and not how it is worded.
        PLMPromptContext context;
        context.currentFolder = workURL;
        context.targetFolder = QUrl::fromLocalFile(tree.root());
        context.line = QStringLiteral("tidy up");
        const QString prompt = PLMCommandContextForPrompt(context);
        const QString base = tools.path(QStringLiteral("bin/") + QLatin1String(c.program));
        const QStringList arguments = c.stdinPrompt ? c.arguments : c.arguments + QStringList{prompt};
        // The script prints each argument followed by a line break. The prompt has line breaks of
        // its own, so the recorded text is compared as a whole and not line by line.
        EXPECT_EQ(readFile(base + QStringLiteral(".argv")), (arguments.join(QLatin1Char('\n')) + u'\n').toUtf8());
        // Tools that get the prompt as an argument must see an empty, closed input; otherwise the
        // cat in the script would wait and the run would not end.
        EXPECT_EQ(readFile(base + QStringLiteral(".stdin")), c.stdinPrompt ? prompt.toUtf8() : QByteArray());
        EXPECT_EQ(readFile(base + QStringLiteral(".cwd")), (work + u'\n').toUtf8());
        EXPECT_EQ(bar.headers.last(), QLatin1String(c.title) + QStringLiteral("> tidy up"));
        // Only the prompt line is expected, since these hooks put neither the header nor the
        // tool's answer into the context.
        EXPECT_EQ(bar.context, QStringLiteral("User prompt: tidy up\n"));
    }

    // Tools without a known command line only say so.
    const int runs = bar.finished;
    agents.selectCommandTool(QStringLiteral("opencode"));
    agents.runPrompt(QStringLiteral("hello"), workURL);
    // The message is there as soon as runPrompt returns, whereas the one for the missing model
    // below is waited for.
    EXPECT_EQ(bar.output,
              QStringLiteral("\nOpenCode is detected, but Pelmar knows no reliable way to run it without "
                             "questions; run it in a terminal instead.\n"));
    // Emptied so that the wait below, which looks for any output, cannot be met by the previous
    // message.
    bar.output.clear();
    // Changed while the window is open, so the path has to be read at the time of the run and not
    // when the window is built.
    settings().setString(tree.path("missing.gguf"), QLatin1String(PLMSettingCommandLlamaModelPath));
    agents.selectCommandTool(QStringLiteral("llama"));
    agents.runPrompt(QStringLiteral("hello"), workURL);
    ASSERT_TRUE(PLMWaitFor([&] { return !bar.output.isEmpty(); }));
    EXPECT_EQ(bar.output,
              QStringLiteral("\nLlama needs a readable GGUF model path before it can run. Set "
                             "command.llamaModelPath in settings/defaults.\n"));
    // Both counts still stand at the five runs of the table, so neither message came with a
    // process.
    EXPECT_EQ(bar.finished, runs);
    EXPECT_EQ(bar.headers.size(), runs);
}

// A prompt typed into the field reaches the selected tool; the next one
// carries the first prompt, the tool's answer and its exit line.
TEST_F(PLMCommandAgentsWindowTest, TypedPromptsCarryTheirContext)
{
    auto controller = window();
    ASSERT_EQ(PLMMainWindowAgents::of(*controller).selectedCommandTool(), QStringLiteral("codex"));
    PLMMainWindowCommandBar &bar = PLMMainWindowCommandBar::of(*controller);
    bar.focusCommandBar();
    QLineEdit *field = controller->rows()->commandField()->lineEdit();
    const QString stdinPath = tools.path("bin/codex.stdin");
    // Types a line, waits for the tool to end and returns what it received. The old record is
    // removed first, because its presence is the sign that the new run has begun.
    const auto prompt = [&](const QString &line) {
        QFile::remove(stdinPath);
        QTest::keyClicks(field, line);
        QTest::keyClick(field, Qt::Key_Return);
        // Both conditions are needed: before the start no task is running yet, and the file
        // appears before cat has finished writing it.
        EXPECT_TRUE(PLMWaitFor([&] { return QFileInfo::exists(stdinPath) && !bar.isTaskRunning(); }, 20s));
        return QString::fromUtf8(readFile(stdinPath));
    };

    const QString first = prompt(QStringLiteral("list files"));
    EXPECT_TRUE(first.startsWith(QStringLiteral("PelmarFileManager context:\n")));
    EXPECT_TRUE(first.endsWith(QStringLiteral("\nUser prompt:\nlist files\n")));
    // Nothing came before the first prompt, so the section for earlier context has to be left out,
    // not shown empty.
    EXPECT_FALSE(first.contains(QStringLiteral("Prior AI/command context")));
    EXPECT_TRUE(controller->rows()->commandOutputTranscript().contains(QStringLiteral("answer from codex")));

    const QString second = prompt(QStringLiteral("and again"));
    // The earlier context holds the prompt, the header line, the answer and the exit line, in that
    // order. The blank line stands between the answer's own line break and the exit line.
    EXPECT_TRUE(second.contains(QStringLiteral("\nPrior AI/command context since last clear:\n"
                                               "User prompt: list files\nCodex CLI> list files\n"
                                               "answer from codex\n\nexit: 0\n")))
        << second.toStdString();
    // The run's end saves the tool it used.
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QStringLiteral("codex"));
}

TEST_F(PLMCommandAgentsWindowTest, DefaultTerminalIsDetectedOnce)
{
    settings().setString(QString(), QLatin1String(PLMSettingTerminalApp));
    // The flag alone decides: with it set, an empty terminal setting counts as an answer and is
    // not filled in.
    settings().setBool(true, QLatin1String(PLMSettingTerminalAppDetected));
    // Nothing to wait for: the stored answer stands.
    window();
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingTerminalApp)), QString());

    settings().setBool(false, QLatin1String(PLMSettingTerminalAppDetected));
    // The returned window is destroyed at the end of this statement, so the flag may turn true
    // after the window has gone.
    window();
    EXPECT_TRUE(PLMWaitFor([] { return settings().boolForKey(QLatin1String(PLMSettingTerminalAppDetected)); }));
    // No iTerm or Ghostty here: the desktop's own terminal.
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingTerminalApp)), QStringLiteral("Macos Terminal"));
}

} // namespace
