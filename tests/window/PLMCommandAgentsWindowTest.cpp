// SPDX-License-Identifier: GPL-3.0-or-later
// The command bar's AI tools in a real main window: fake tools on a
// temporary PATH are detected, chosen and confirmed as the user would.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/PLMPane.h"
#include "pane/listing/PLMPaneListing.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/agents/PLMMainWindowAgents.h"
#include "window/layout/PLMCommandRows.h"
#include "window/layout/PLMMainWindowWidgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Fake tools: each writes its arguments, one a line, and its standard input
// beside itself, then answers.
void addFakeTool(PLMTestTree &tree, const QString &name)
{
    // The bytes go into the script between single quotes, so the script writes to full paths
    // whatever folder it runs in. For codex it leaves bin/codex.argv and bin/codex.stdin next to
    // bin/codex.
    const QByteArray base = QFile::encodeName(tree.path(QStringLiteral("bin/") + name));
    tree.file(QStringLiteral("bin/") + name,
              "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + base + ".argv'\ncat > '" + base + ".stdin'\necho \"answer from "
                  + name.toUtf8() + "\"\n",
              {.mode = 0755});
}

// Holds two separate trees: one with the fake executables, one with the folders the panes show.
// Tests build as many windows as they need, and what passes from one window to the next goes
// through the shared settings store.
class PLMCommandAgentsWindowTest : public ::testing::Test
{
protected:
    // The settings store is one object for the whole process, so a tool or Yolo value left by an
    // earlier test would leak in here. The terminal keys are not reset; the test that reads them
    // sets them itself.
    void SetUp() override
    {
        // These are file names to be found on PATH, not the ids the window uses: qwen-code is
        // later looked up as "qwen".
        for (const char *name : {"codex", "claude", "qwen-code", "llama-cli", "opencode"}) {
            addFakeTool(tools, QString::fromLatin1(name));
        }
        // Must exist before window() sends the left pane there.
        tree.folder("work");
        settings().setString(QString(), QLatin1String(PLMSettingCommandTool));
        settings().setBool(false, QLatin1String(PLMSettingCommandYolo));
    }

    static PLMSettingsStore &settings() { return PLMSettingsStore::sharedStore(); }

    // A window built while PATH starts with the fake tools, once they are
    // detected.
    std::unique_ptr<PLMMainWindowController> window()
    {
        // The fake folder comes first, so a fake wins over an installed tool of the same name. The
        // old PATH stays behind it because the scripts themselves call cat. The object lives until
        // the function returns, which keeps the wait for detection under the changed PATH.
        const PLMScopedEnvironment path({{"PATH", QFile::encodeName(tools.path("bin")) + ":" + qgetenv("PATH")}});
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("work")));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root()));
        controller->showWindow();
        PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
        // Detection finishes some time after the window is shown. GoogleTest's ASSERT macros
        // cannot be used in a function that returns a value, so after a timeout the test goes on
        // with an empty tool list.
        EXPECT_TRUE(PLMWaitFor([&] { return !agents.detectedCommandTools().isEmpty(); }, 20s));
        return controller;
    }

    // Keeps the order of the popup, so a comparison with a list also checks the order.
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
        // findText gives -1 for a title that is not there. The ASSERT leaves pick() alone, and the
        // calling test carries on.
        ASSERT_GE(index, 0) << title.toStdString();
        popup->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
        // sent by hand here. Without it the window would not learn of a pick as it does from a
        // real one.
        Q_EMIT popup->activated(index);
    }

    PLMTestTree tools;
    PLMTestTree tree;
};

TEST_F(PLMCommandAgentsWindowTest, DetectedToolsFillTheChooser)
{
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    // Comparing the full path proves that the fake was found, and not an installed tool from
    // further down PATH.
    EXPECT_EQ(agents.detectedCommandTools().value(QStringLiteral("qwen")), tools.path("bin/qwen-code"));
    // The order is the chooser's own, not the order in which SetUp adds the files. Terminal comes
    // last and needs no executable among the fakes.
    EXPECT_EQ(chooserTitles(*controller),
              (QStringList{"Codex CLI", "Claude CLI", "OpenCode", "Qwen", "Llama", "Terminal"}));
    // Nothing saved: the first tool, and the choice stays unsaved.
    EXPECT_EQ(agents.selectedCommandTool(), QStringLiteral("codex"));
    // An empty and a null QString compare equal, so this holds for a missing value as well as an
    // empty one.
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QString());
    EXPECT_FALSE(controller->rows()->commandYoloCheckbox()->isHidden());

    // What gets saved is the id "terminal", not the title shown in the popup.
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
    // No fake is made for gemini, so the third case falls back to codex, the first tool in the
    // list, while the setting still reads gemini.
    for (const Case c : {Case{"claude", "claude"}, Case{"terminal", "terminal"}, Case{"gemini", "codex"}}) {
        SCOPED_TRACE(c.saved);
        // Written before the window is built, since the window takes its first selection from the
        // store.
        settings().setString(QString::fromLatin1(c.saved), QLatin1String(PLMSettingCommandTool));
        auto controller = window();
        EXPECT_EQ(PLMMainWindowAgents::of(*controller).selectedCommandTool(), QString::fromLatin1(c.selected));
        // A refill never overwrites what was saved.
        EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingCommandTool)), QString::fromLatin1(c.saved));
    }
}

// Yolo asks once per run of the program and shows a mark while it is on.
TEST_F(PLMCommandAgentsWindowTest, YoloAsksOnceAndShowsItsMark)
{
    auto controller = window();
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    QCheckBox *yolo = controller->rows()->commandYoloCheckbox();
    // Runs after click() has returned, so the question must be open without blocking the click.
    // The ASSERT ends just this lambda, not the test. A label that matches no button leaves the
    // alert up, and the last wait then fails.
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

    // The click itself checks the box, so Cancel has to take the check back as well as leave the
    // setting off.
    yolo->click();
    answer("Cancel");
    EXPECT_FALSE(yolo->isChecked());
    EXPECT_FALSE(agents.isYoloMarkShown());
    EXPECT_FALSE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));

    // A cancelled question does not count as the one confirmation, so this click must ask again.
    yolo->click();
    answer("Turn On Yolo");
    EXPECT_TRUE(yolo->isChecked());
    EXPECT_TRUE(agents.isYoloMarkShown());
    EXPECT_TRUE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));

    // In Terminal mode there is nothing to mark.
    pick(*controller, QStringLiteral("Terminal"));
    EXPECT_FALSE(agents.isYoloMarkShown());
    // The mark returns without another click: Terminal mode hid it but left Yolo on.
    pick(*controller, QStringLiteral("Claude CLI"));
    EXPECT_TRUE(agents.isYoloMarkShown());

    // Turning Yolo off asks nothing, so no answer() follows.
    yolo->click();
    EXPECT_FALSE(agents.isYoloMarkShown());
    EXPECT_FALSE(settings().boolForKey(QLatin1String(PLMSettingCommandYolo)));
    // Confirmed once: on again without a question, in any window.
    auto second = window();
    // The first window is still open. Its last pick saved Claude, so this window starts with an AI
    // tool, where the mark can show, and with Yolo off, so the click turns it on.
    second->rows()->commandYoloCheckbox()->click();
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    EXPECT_TRUE(PLMMainWindowAgents::of(*second).isYoloMarkShown());
}

TEST_F(PLMCommandAgentsWindowTest, DefaultTerminalIsDetectedOnce)
{
    // An empty app name with the flag set means that detection has run and its result must not be
    // replaced.
    settings().setString(QString(), QLatin1String(PLMSettingTerminalApp));
    settings().setBool(true, QLatin1String(PLMSettingTerminalAppDetected));
    // Nothing to wait for: the stored answer stands.
    window();
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingTerminalApp)), QString());

    // Clearing the flag alone makes the next window detect again.
    settings().setBool(false, QLatin1String(PLMSettingTerminalAppDetected));
    window();
    // The window was a temporary and is gone by now, so the wait watches the stored flag. The app
    // name is read right after without a wait of its own, so it must be stored no later than the
    // flag.
    EXPECT_TRUE(PLMWaitFor([] { return settings().boolForKey(QLatin1String(PLMSettingTerminalAppDetected)); }));
    // No iTerm or Ghostty here: the desktop's own terminal.
    EXPECT_EQ(settings().stringForKey(QLatin1String(PLMSettingTerminalApp)), QStringLiteral("Macos Terminal"));
}

} // namespace
