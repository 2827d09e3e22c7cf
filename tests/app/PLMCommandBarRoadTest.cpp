// SPDX-License-Identifier: GPL-3.0-or-later
// The command bar and Open Terminal through a real main window, by their
// keys: lines typed into the field run in the active pane's folder, change
// it, stop when their status task is cancelled; the terminal opens in the
// selected folder. A fake terminal on PATH records where it started. None
// of the starts searches the command folders on the GUI thread.
#include "app/PLMApplicationCommands.h"
#include "app/PLMMenuBar.h"
#include "core/PLMAppCatalog.h"
#include "core/PLMCommands.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/palette/PLMCommandPaletteWindow.h"
#include "features/palette/PLMMainWindowPalette.h"
#include "features/quickactions/PLMMainWindowQuickActions.h"
#include "features/quickactions/PLMQuickActionsWindowController.h"
#include "pane/contextmenu/PLMPaneSelectionContextMenu.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "platform/PLMLocalPath.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "ui/PLMAlert.h"
#include "ui/PLMMenuItems.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMCommandRows.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Gone, or a zombie that nobody here reaps.
bool processGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A process that has ended and been reaped has no entry under /proc, so a failed open counts
    // as gone.
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    // The second field is the program's name in parentheses and may itself hold blanks or a ')',
    // so the last ')' is taken as its end. The state letter follows after one blank: in "1234
    // (sleep) Z 1" the bracket is at 11 and the byte at 13 is "Z".
    const qsizetype close = line.lastIndexOf(')');
    // A line without a bracket answers false, so a caller that polls keeps waiting instead of
    // taking an empty read for an ended process.
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// Every test gets a window with "left" and "right" as its pane folders, a fake terminal first on
// PATH and a count of command searches by thread. The helpers act through keys, selection and
// menus and mostly return before the effect is there, so the tests wait with PLMWaitFor before
// they check.
class PLMCommandBarRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        // The keymap outlives a single test, and the quick action test below rebinds Sort by Name.
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        // The stored history starts empty, because one test counts its lines exactly and reads the
        // newest by position.
        settings.setLayoutValue(QVariant(), QLatin1String(PLMCommandHistoryKey));
        settings.setString(QString(), QLatin1String(PLMSettingTerminalApp));
        settings.setBool(true, QLatin1String(PLMSettingSaveCommandLine));
        // The odd name holds a quote, a dollar sign, backticks and double quotes: whatever a shell
        // would expand or split on if the path went through one unquoted.
        tree.folder("left/sub").folder(QStringLiteral("left/it's $HOME `x` \"q\"")).file("left/notes.txt", "n");
        tree.folder("right").folder("bin");
        // Made with mkdir because the name is raw bytes. mkdir creates only the last part of a
        // path, so "left" must exist by now.
        ASSERT_EQ(::mkdir(oddFolder().constData(), 0755), 0);
        // Records its working folder and arguments, one start a line.
        const QByteArray script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> '"
            + QFile::encodeName(tree.path("terminal.log")) + "'\n";
        // The executable bit is needed for the script to be started as a program.
        tree.file("bin/x-terminal-emulator", script, {.mode = 0755});
        m_oldPath = qgetenv("PATH");
        // The fake folder goes in front, so its terminal wins over an installed one. The rest of
        // PATH stays, since the tests also run real tools such as touch and sleep.
        qputenv("PATH", QFile::encodeName(tree.path("bin")) + ':' + m_oldPath);
        // Counted from the window's build on: the AI tools are looked for then.
        PLMSetCommandSearchObserverForTesting([searches = m_searches] {
            // The observer is called on whichever thread does the search, and the application
            // object lives on the GUI thread, so comparing the two sorts each search into its
            // counter.
            const bool onGUIThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            (onGUIThread ? searches->onGUIThread : searches->onWorkers) += 1;
        });
        // Opened last: the settings, the folders, PATH and the observer have to be in place before
        // the window is built.
        openWindow(folder("left"), folder("right"));
    }

    void TearDown() override
    {
        // The base class tears down first, while PATH and the observer are still those of the
        // test. Only then is the process-wide state put back for the next one.
        PLMAppWindowTest::TearDown();
        PLMSetCommandSearchObserverForTesting({});
        // The store is shared by the whole process, so actions left in it would turn up in the
        // menus of later tests.
        PLMQuickActionStore::sharedStore().replaceActions({});
        qputenv("PATH", m_oldPath);
        PLMSettingsStore::sharedStore().setString(QString(), QLatin1String(PLMSettingTerminalApp));
    }

    QUrl folder(const char *name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    PLMCommandRows *rows() const { return controller->rows(); }
    QComboBox *field() const { return rows()->commandField(); }
    PLMPane *left() const { return controller->leftPane(); }

    // Selects the left pane's row of that name and gives the pane the focus, so that the next key
    // acts on it. A name that isn't listed leaves the selection as it was, without a failure here.
    void select(const QString &name)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            if (left()->items().at(row)->name == name) {
                PLMTestSelectRows(*left(), {row});
            }
        }
        left()->focus();
    }

    // Ctrl+P (the Super key here) and the line, as typed.
    void runLine(const QString &line)
    {
        key(Qt::Key_P, Qt::MetaModifier);
        // The field is disabled while a command runs, so a line typed right after another would be
        // lost without this wait. A failed assertion leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled() && fieldHasFocus(); }));
        type(line);
        // Nothing waits for the command here. Callers wait for its exit line, a file it makes or
        // an alert.
        key(Qt::Key_Return);
    }
    bool fieldHasFocus() const
    {
        // The window's own focus widget is asked, not the application's, so the answer doesn't
        // depend on the window being active. In an editable combo box the focus may sit on the box
        // or on its inner line edit, and both count.
        QWidget *focus = controller->window()->focusWidget();
        return focus == field() || focus == field()->lineEdit();
    }
    bool outputHas(const QString &text) const { return rows()->commandOutputTranscript().contains(text); }
    QStringList terminalStarts() const
    {
        // One entry for each start: the folder, followed by the arguments in brackets if there
        // were any. Decoding as UTF-8 loses bytes that aren't text, so the test with the odd
        // folder reads the log through contentOf instead.
        return QString::fromUtf8(tree.read("terminal.log")).split(u'\n', Qt::SkipEmptyParts);
    }

    // A folder whose name holds the byte 0xFF, which no text can carry.
    QByteArray oddFolder() const { return QFile::encodeName(tree.path("left")) + "/odd\xff"; }
    // Like select, but compares the bytes of the file name in the URL, since the item's text can't
    // hold 0xFF.
    void selectBytes(const QByteArray &name)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            const PLMItemRef &item = left()->items().at(row);
            // The parent entry is ruled out first, so its URL is never asked for a file name.
            if (item->kind != PLMItemKindParent && PLMLocalFileNameBytes(item->url) == name) {
                PLMTestSelectRows(*left(), {row});
            }
        }
        left()->focus();
    }

    // Runs the entry of the left pane's context menu at `path` ("Quick
    // Actions", "Record") as a click would.
    void chooseContextMenuEntry(const QStringList &path)
    {
        // The menu is built but never shown. It belongs to this function and is deleted on return,
        // so an action must not be kept beyond that.
        const std::unique_ptr<QMenu> menu(left()->contextMenu().menu(controller->window()));
        QMenu *level = menu.get();
        // Goes down one level for each part of the path. With {"Quick Actions", "Record"} the
        // first round finds the submenu and makes it the current level, and the second triggers
        // the entry in it.
        for (qsizetype index = 0; index < path.size(); ++index) {
            QAction *found = nullptr;
            for (QAction *action : level->actions()) {
                if (action->text() == path.at(index)) {
                    found = action;
                }
            }
            // Stops the walk at the first part that isn't offered and names it, before the null
            // pointer would be used.
            ASSERT_NE(found, nullptr) << path.at(index).toStdString();
            if (index + 1 < path.size()) {
                ASSERT_NE(found->menu(), nullptr);
                level = found->menu();
            } else {
                found->trigger();
            }
        }
    }

    // Atomic because the GUI thread and several workers may report a search at the same time.
    struct Searches {
        std::atomic<int> onGUIThread{0};
        std::atomic<int> onWorkers{0};
    };
    // Shared with the observer, which a late worker may still call.
    std::shared_ptr<Searches> m_searches = std::make_shared<Searches>();
    QByteArray m_oldPath;
};

// By the descriptor: QFile would take the name for text.
QByteArray contentOf(const QByteArray &path)
{
    QFile file;
    // The close-on-exec flag keeps the descriptor out of programs that are started while it is
    // open.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // With AutoCloseHandle the QFile closes the descriptor when it goes. If it could not take it
    // over, the branch below closes it by hand. Either failure gives an empty result, which then
    // fails the caller's comparison.
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    return file.readAll();
}

TEST_F(PLMCommandBarRoadTest, FocusCommandBarShowsTheRowWithTheCaretInTheField)
{
    // Hidden at first, so the visibility awaited below is the key's doing.
    EXPECT_FALSE(rows()->commandRow()->isVisible());
    key(Qt::Key_P, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return rows()->commandRow()->isVisible(); }));
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(fieldHasFocus());
    // Only the start is compared; what follows the bracket is left open.
    EXPECT_TRUE(field()->lineEdit()->placeholderText().startsWith(QStringLiteral("Run command in active pane (")));
}

TEST_F(PLMCommandBarRoadTest, LinesRunInTheActiveFolderAndChangeIt)
{
    // The relative file name shows the folder the line ran in, $PWD shows that a shell expanded
    // it, and the two blanks in "a  b" would shrink to one if the line were split and joined again
    // on its way.
    runLine(QStringLiteral("printf '%s|%s' \"$PWD\" \"a  b\" > made.txt"));
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }))
        << rows()->commandOutputTranscript().toStdString();
    // printf adds no line break, so the file holds exactly the folder, the bar and "a  b".
    EXPECT_EQ(tree.read("left/made.txt"), QFile::encodeName(tree.path("left")) + "|a  b");
    EXPECT_TRUE(outputHas(QStringLiteral("$ printf")));
    EXPECT_TRUE(outputHas(QStringLiteral("working directory: ") + tree.path("left")));
    EXPECT_TRUE(rows()->isCommandOutputOpen());
    // The field is emptied once the line has been taken, ready for the next one.
    EXPECT_TRUE(field()->currentText().isEmpty());

    runLine(QStringLiteral("cd sub"));
    // A plain cd moves the pane itself, so the proof is the pane's URL, which ends in a slash as
    // folder URLs do here.
    ASSERT_TRUE(PLMWaitFor([this] { return left()->currentURL().path().endsWith(QStringLiteral("/left/sub/")); }));
    EXPECT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("changed folder: ") + tree.path("left/sub")); }));

    // 127 is the shell's own status for a command it can't find, so a mistyped name is reported
    // like any other exit and not as a failed start.
    runLine(QStringLiteral("no-such-command-4711"));
    EXPECT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 127")); }));

    // Chained cd and cd to a file are refused with a sheet; nothing runs.
    runLine(QStringLiteral("cd .. ; touch chained.txt"));
    // The sheet appears some time after Return, so it is waited for before its text is read.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->text().contains(QStringLiteral("plain cd")));
    PLMVisibleAlert()->reject();
    // The sheet must be gone before the next line is typed, or it would still stand between the
    // keys and the field.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    // Both places are checked: the file would be in "left/sub" if only the touch had run, and in
    // "left" if the cd had worked first.
    EXPECT_FALSE(tree.exists("left/sub/chained.txt") || tree.exists("left/chained.txt"));

    // A line typed with a blank first runs but stays out of the history.
    runLine(QStringLiteral(" touch secret.txt"));
    ASSERT_TRUE(PLMWaitFor([this] { return tree.exists("left/sub/secret.txt"); }));
    // The file can appear before the command has ended, and the history keys need the field
    // enabled again.
    ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled(); }));
    // Up starts at the newest kept line. That is the refused cd: being refused doesn't keep a line
    // out of the history, while the leading blank kept out the later touch.
    key(Qt::Key_Up);
    EXPECT_EQ(field()->currentText(), QStringLiteral("cd .. ; touch chained.txt"));
    key(Qt::Key_Up);
    EXPECT_EQ(field()->currentText(), QStringLiteral("no-such-command-4711"));
    // From the second newest line, the first Down returns to the newest and the second steps past
    // it to an empty field.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_TRUE(field()->currentText().isEmpty());
    const QVariantList stored
        = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCommandHistoryKey)).toList();
    // Five lines were entered and the one with the leading blank isn't stored, which leaves four,
    // newest first.
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.first().toString(), QStringLiteral("cd .. ; touch chained.txt"));

    // "clear" empties the output and closes the bar.
    runLine(QStringLiteral("clear"));
    EXPECT_TRUE(PLMWaitFor([this] { return rows()->commandOutputTranscript().isEmpty(); }))
        << rows()->commandOutputTranscript().right(300).toStdString() << "|" << field()->currentText().toStdString();
    EXPECT_FALSE(rows()->isCommandOutputOpen());
}

// The output bar's buttons, clicked: copy the whole output, hide the bar
// with the output kept, clear it.
TEST_F(PLMCommandBarRoadTest, OutputBarButtonsCopyHideAndClear)
{
    // Finds a button by its accessible name, the first match winning. Changing one of these names
    // in the window breaks the lookup and reports it here.
    const auto button = [this](const char *name) -> QToolButton * {
        for (QToolButton *each : controller->window()->findChildren<QToolButton *>()) {
            if (each->accessibleName() == QLatin1String(name)) {
                return each;
            }
        }
        ADD_FAILURE() << "no button " << name;
        return nullptr;
    };
    // The shell gets a backslash and an n, and its printf turns them into line breaks, so the
    // copied text below has real ones.
    runLine(QStringLiteral("printf 'first line\\nsecond line\\n'"));
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }));
    ASSERT_TRUE(rows()->isCommandOutputOpen());

    // Emptied first, so that text left over from elsewhere can't pass for the button's work.
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(button("Copy all output"), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rows()->commandOutputTranscript());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("first line\nsecond line\n")));

    QTest::mouseClick(button("Hide output"), Qt::LeftButton);
    EXPECT_FALSE(rows()->isCommandOutputOpen());
    // Hiding only closes the bar; the transcript stays as it was, unlike with Clear below.
    EXPECT_TRUE(outputHas(QStringLiteral("second line")));

    // The next run's output opens it again, after the earlier output.
    runLine(QStringLiteral("echo third"));
    // Waiting for "exit: 0" alone would succeed at once, because the first run's exit line is
    // still in the transcript. Tied to "third" and the empty line between, it can only come from
    // this run.
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("third\n\nexit: 0")); }));
    EXPECT_TRUE(rows()->isCommandOutputOpen());
    EXPECT_TRUE(outputHas(QStringLiteral("second line")));
    QTest::mouseClick(button("Clear output"), Qt::LeftButton);
    EXPECT_FALSE(rows()->isCommandOutputOpen());
    // Clear does both: it closes the bar and drops the output of both runs.
    EXPECT_TRUE(rows()->commandOutputTranscript().isEmpty());
}

TEST_F(PLMCommandBarRoadTest, CancellingTheStatusTaskStopsTheCommandAndItsChildren)
{
    // The first sleep goes to the background and its process number, from $!, into a file. The
    // second keeps the shell itself busy, so that the command is still running when it is
    // cancelled.
    runLine(QStringLiteral("sleep 1000 & echo $! > child.pid; sleep 1000"));
    // The shell creates the file before echo has written to it. Empty text converts to 0, so the
    // wait goes on until a real number is there.
    ASSERT_TRUE(PLMWaitFor([this] { return tree.read("left/child.pid").trimmed().toInt() > 0; }));
    const pid_t child = tree.read("left/child.pid").trimmed().toInt();
    EXPECT_FALSE(field()->isEnabled());
    QString identifier;
    ASSERT_TRUE(PLMWaitFor([&] {
        // The task may be listed before its process is attached, so both the identifier's prefix
        // and the process are required. The search is repeated with each poll and leaves the
        // identifier for the cancel call.
        for (const PLMBackgroundTask *task : controller->statusTaskCenter()->sortedTasks()) {
            if (task->identifier.startsWith(QStringLiteral("Command ")) && task->process) {
                identifier = task->identifier;
            }
        }
        return !identifier.isEmpty();
    }));
    controller->statusTaskCenter()->cancelTask(identifier);
    // The field is enabled again only when the command is over, so this is the sign that the
    // cancel has taken effect.
    ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled(); }, 10s));
    // An end by signal is shown the way a shell counts it, 128 plus the signal: 128 + 15 = 143 for
    // SIGTERM.
    EXPECT_TRUE(outputHas(QStringLiteral("exit: %1").arg(128 + SIGTERM)));
    // Checked apart from the exit line, which speaks for the shell only. Ending just the shell
    // would leave the background sleep running.
    EXPECT_TRUE(PLMWaitFor([child] { return processGone(child); }, 5s));
}

TEST_F(PLMCommandBarRoadTest, OpenTerminalStartsInTheSelectedFolder)
{
    // Without quoting, a shell on the way would replace $HOME and try to run `x`, and the terminal
    // would start elsewhere or not at all.
    const QString odd = QStringLiteral("it's $HOME `x` \"q\"");
    select(odd);
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1; }));
    // The log line is the bare path, so the terminal was started in that folder and got no
    // arguments; any would follow in brackets.
    EXPECT_EQ(terminalStarts().at(0), tree.path("left/" + odd));

    // The context menu's entry runs the same command; a selected file opens
    // the pane's folder.
    select(QStringLiteral("notes.txt"));
    chooseContextMenuEntry({QStringLiteral("Open Terminal Here")});
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 2; }));
    // The file's own name plays no part: the folder that contains it is used.
    EXPECT_EQ(terminalStarts().at(1), tree.path("left"));
    // So does the pane delegate's way in.
    controller->paneDelegate()->filePaneRunCommand(left(), PLMCommand::OpenTerminal, {});
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 3; }));
    EXPECT_EQ(terminalStarts().at(2), tree.path("left"));
}

// A search path entry on a mount that stopped answering would freeze the
// window: every program a key starts is looked for, and its environment
// made, on a worker. The starts still happen, with the command environment.
TEST_F(PLMCommandBarRoadTest, ProgramsStartWithoutTheGUIThreadSearchingTheDisk)
{
    // A shell line runs in the command environment, which fills in what is
    // missing. (A login shell sets its own PATH.)
    {
        // LANG is missing only inside this block. The wait stands inside it too, because the
        // command's environment is made after the key returns and must still find LANG unset.
        const PLMScopedEnvironment noLang({{"LANG", std::nullopt}});
        runLine(QStringLiteral("printf '%s' \"$LANG\" > lang.txt"));
        ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }))
            << rows()->commandOutputTranscript().toStdString();
    }
    // The shell printed a value although this process had none, so the command environment
    // supplied it.
    EXPECT_EQ(tree.read("left/lang.txt"), "C.UTF-8");

    // Open Terminal, by its key.
    select(QStringLiteral("sub"));
    // The key returns before the terminal runs; the log line shows that the start handed to a
    // worker still takes place.
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1; }));

    // A quick action's program (found on the search path), from every way in.
    tree.file("bin/record-args",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + QFile::encodeName(tree.path("args.log")) + "'\n",
              {.mode = 0755});
    // The target is a bare program name, so each start has to search PATH for it. "Opt+K" is
    // pressed as Alt+K below.
    PLMQuickAction action;
    action.identifier = QStringLiteral("qa");
    action.name = QStringLiteral("Record");
    action.shortcut = QStringLiteral("Opt+K");
    action.kind = PLMQuickActionKind::Application;
    action.target = QStringLiteral("record-args");
    action.showsInCommandsMenu = true;
    action.showsInToolbar = true;
    // Offered in none of the menus.
    PLMQuickAction elsewhere;
    elsewhere.identifier = QStringLiteral("qb");
    elsewhere.name = QStringLiteral("Elsewhere");
    elsewhere.kind = PLMQuickActionKind::Application;
    elsewhere.target = QStringLiteral("record-args");
    // The second action leaves the Commands menu and toolbar switches unset, so either menu would
    // show it only if it ignored them.
    PLMQuickActionStore::sharedStore().replaceActions({action, elsewhere});
    struct WayIn {
        const char *name;
        std::function<void()> run;
    };
    // Takes out separators and the "Manage" entry, then demands that exactly the one action is
    // left. "Elsewhere" showing up would fail the comparison even though "Record" is there to be
    // triggered.
    const auto choose = [](QMenu *menu, const QString &text) {
        QStringList offered;
        for (QAction *entry : menu->actions()) {
            if (!entry->text().isEmpty() && !entry->text().startsWith(QStringLiteral("Manage"))) {
                offered.append(entry->text());
            }
        }
        EXPECT_EQ(offered, QStringList{text});
        for (QAction *entry : menu->actions()) {
            if (entry->text() == text) {
                entry->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
    };
    // Each way in must start the program exactly once with the selected file as its argument; the
    // loop below checks them one after another.
    const WayIn waysIn[] = {
        {"key", [this] { key(Qt::Key_K, Qt::AltModifier); }},
        {"context menu",
         [this] {
             chooseContextMenuEntry({QStringLiteral("Quick Actions"), QStringLiteral("Record")});
         }},
        {"Commands menu",
         [this, choose] {
             QMenu *menu = delegate.commands()->menuBar()->quickActionsCommandsMenu();
             // The menu is never opened here, so its entries are brought up to date by hand, as
             // opening it would do.
             delegate.commands()->menuBar()->menuNeedsUpdate(menu);
             choose(menu, QStringLiteral("Record"));
         }},
        {"toolbar menu",
         [this, choose] {
             // The button is put in the toolbar for this check and taken out again afterwards, so
             // the toolbar is left without it.
             controller->toolbar()->setItemShown(QLatin1String(PLMMainToolbar::kQuickActions), true);
             auto *button = qobject_cast<QToolButton *>(
                 controller->toolbar()->widgetForItem(QLatin1String(PLMMainToolbar::kQuickActions)));
             // Inside a lambda a failed assertion leaves only the lambda; the loop's own wait then
             // reports the missing start.
             ASSERT_TRUE(button && button->menu());
             // Stands in for opening the menu, which is when it fills itself.
             Q_EMIT button->menu()->aboutToShow();
             choose(button->menu(), QStringLiteral("Record"));
             controller->toolbar()->setItemShown(QLatin1String(PLMMainToolbar::kQuickActions), false);
         }},
    };
    const QByteArray notes = QFile::encodeName(tree.path("left/notes.txt")) + '\n';
    QByteArray expected;
    // The expected text grows by one line a round, from one line after the key to four after the
    // toolbar. Comparing the whole log catches a start that is missing, and a second start from
    // one way in spoils the comparison of the next round.
    for (const WayIn &wayIn : waysIn) {
        SCOPED_TRACE(wayIn.name);
        select(QStringLiteral("notes.txt"));
        wayIn.run();
        expected += notes;
        ASSERT_TRUE(PLMWaitFor([&] { return tree.read("args.log") == expected; }, 20s)) << tree.read("args.log").data();
    }

    // Compress to…: the installed archivers, then the tool's run.
    key(Qt::Key_F5, Qt::AltModifier);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // The first button accepts the sheet with the values it came up with. The archive then lands
    // in the other pane's folder, named after the selected file.
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    ASSERT_TRUE(PLMWaitFor([this] { return tree.exists("right/notes.txt.zip"); }, 30s));

    // Counted since the window's build, when the AI tools were looked for.
    EXPECT_EQ(m_searches->onGUIThread.load(), 0);
    // Without this the zero above would prove nothing: it would also hold if no search had been
    // observed at all.
    EXPECT_GT(m_searches->onWorkers.load(), 0);
}

TEST_F(PLMCommandBarRoadTest, FolderNamedWithBytesThatAreNotUTF8IsWhereTerminalsAndLinesRun)
{
    selectBytes("odd\xff");
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1; }));
    // Read as bytes, since decoding would replace 0xFF and hide a wrong folder. An empty log still
    // splits into one empty piece, so first() is valid and the comparison simply fails.
    EXPECT_EQ(contentOf(QFile::encodeName(tree.path("terminal.log"))).split('\n').first(), oddFolder());

    key(Qt::Key_Return);
    // Return opens the selected folder. The URL is compared by its bytes, because its text form
    // could match without leading to the same folder.
    ASSERT_TRUE(PLMWaitFor([this] { return PLMCleanLocalPathBytes(left()->currentURL()) == oddFolder(); }));
    // pwd runs twice for two separate checks: the file keeps the exact bytes, and the second
    // output goes through the text view.
    runLine(QStringLiteral("pwd > pwd.txt; pwd"));
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }))
        << rows()->commandOutputTranscript().toStdString();
    EXPECT_EQ(contentOf(oddFolder() + "/pwd.txt"), oddFolder() + '\n');
    // The view shows the name as text can: the byte as U+FFFD.
    EXPECT_TRUE(outputHas(QString::fromUtf8(oddFolder()) + QLatin1Char('\n')));
}

TEST_F(PLMCommandBarRoadTest, TerminalThatIsNotInstalledFallsBackWithANotice)
{
    // The expected notice assumes that this terminal isn't installed where the test runs.
    PLMSettingsStore::sharedStore().setString(QStringLiteral("Ghostty"), QLatin1String(PLMSettingTerminalApp));
    select(QStringLiteral("sub"));
    key(Qt::Key_O, Qt::MetaModifier);
    // Both are awaited together, since the start and the notice may come in either order.
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1 && PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(terminalStarts().at(0), tree.path("left/sub"));
    // The two texts are joined without a blank of their own, so the wording is checked as a whole,
    // however it is divided between them.
    EXPECT_EQ(PLMVisibleAlert()->text() + PLMVisibleAlert()->informativeText(),
              QStringLiteral("Ghostty is not installed. Falling back to the default terminal."));
    PLMVisibleAlert()->reject();
}

} // namespace

// Made in the Quick Actions window by keys, a shell action is offered where
// its switches say, runs its line in the command bar from its own key, and
// is there after a restart; the palette lists it and names keys as the menus
// do.
TEST_F(PLMCommandBarRoadTest, AQuickActionMadeInItsWindowRunsFromItsKeyAndSurvivesARestart)
{
    // The store begins empty, because the counts of one action further down are exact.
    PLMQuickActionStore::sharedStore().replaceActions({});
    // Sort by Name gives up the key the action takes.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("Ctrl+F3")}, PLMCommand::SortByName);
    key(Qt::Key_P, Qt::ControlModifier | Qt::MetaModifier);
    PLMQuickActionsWindowController *editor = nullptr;
    // The controller may not exist yet right after the key, so it is looked up anew with each poll
    // and checked for null before its window is used.
    ASSERT_TRUE(PLMWaitFor([&] {
        editor = PLMMainWindowQuickActions::of(*controller).quickActionsWindowController();
        return editor && editor->window()->isVisible();
    }));
    const auto &form = editor->form();
    editor->window()->activateWindow();
    // The text typed next goes to whatever has the focus, so the name field must have it first.
    ASSERT_TRUE(PLMWaitFor([&] { return QApplication::focusWidget() == form.nameField; }));
    EXPECT_TRUE(form.removeButton->isEnabled() == false && form.list->count() == 0);

    type(QStringLiteral("Leave a mark"));
    // One step down moves from the first kind to the shell command, and the form follows: the
    // label changes and the button for choosing a target goes away.
    QTest::keyClick(form.kindPopup, Qt::Key_Down);
    EXPECT_EQ(form.kindPopup->currentText(), QStringLiteral("Shell Command"));
    EXPECT_EQ(form.targetLabel->text(), QStringLiteral("Command"));
    // Asked relative to the editor window, so the button's own state counts and not whether the
    // window is on screen.
    EXPECT_FALSE(form.chooseButton->isVisibleTo(editor->window()));
    QTest::keyClicks(form.targetField, QStringLiteral("touch made-by-action.txt"));
    QTest::keyClicks(form.shortcutField, QStringLiteral("Cmd+Opt+1"));
    QTest::keyClick(form.toolbarBox, Qt::Key_Space);
    QTest::keyClick(form.commandsMenuBox, Qt::Key_Space);
    // Return in a field saves the form; no button is pressed.
    QTest::keyClick(form.shortcutField, Qt::Key_Return);
    // The message is evaluated only when the assertion fails, and then there is an alert to take
    // the text from.
    ASSERT_EQ(PLMVisibleAlert(), nullptr) << PLMVisibleAlert()->informativeText().toStdString();
    ASSERT_EQ(PLMQuickActionStore::sharedStore().actions().size(), 1);
    const PLMQuickAction made = PLMQuickActionStore::sharedStore().actions().first();
    // The keys were typed as "Cmd+Opt+1"; the stored form puts the modifiers in a fixed order.
    EXPECT_EQ(made.shortcut, QStringLiteral("Opt+Cmd+1"));
    // Space switched on the toolbar and the Commands menu. The palette and the context menu were
    // not touched, so they are on from the start.
    EXPECT_TRUE(made.showsInToolbar && made.showsInCommandsMenu && made.showsInPalette && made.showsInContextMenu);
    EXPECT_EQ(form.list->count(), 1);
    EXPECT_EQ(form.list->currentRow(), 0);

    // Both menus list it.
    const auto listed = [](QMenu *menu) {
        QStringList texts;
        for (QAction *entry : menu->actions()) {
            texts.append(entry->text());
        }
        return texts;
    };
    QMenu *commandsMenu = delegate.commands()->menuBar()->quickActionsCommandsMenu();
    delegate.commands()->menuBar()->menuNeedsUpdate(commandsMenu);
    EXPECT_TRUE(listed(commandsMenu).contains(QStringLiteral("Leave a mark")))
        << listed(commandsMenu).join(u',').toStdString();
    controller->toolbar()->setItemShown(QLatin1String(PLMMainToolbar::kQuickActions), true);
    auto *button = qobject_cast<QToolButton *>(
        controller->toolbar()->widgetForItem(QLatin1String(PLMMainToolbar::kQuickActions)));
    ASSERT_TRUE(button && button->menu());
    Q_EMIT button->menu()->aboutToShow();
    // The toolbar menu holds nothing but the action, while the Commands menu above may have
    // further entries and is only searched.
    EXPECT_EQ(listed(button->menu()), QStringList{QStringLiteral("Leave a mark")});
    controller->toolbar()->setItemShown(QLatin1String(PLMMainToolbar::kQuickActions), false);
    // The context menu follows its switch.
    select(QStringLiteral("notes.txt"));
    // Builds a new menu with each call, so the answer reflects the store at that moment and not an
    // earlier menu.
    const auto contextMenuLists = [this] {
        const std::unique_ptr<QMenu> menu(left()->contextMenu().menu(controller->window()));
        for (QAction *entry : menu->actions()) {
            if (entry->text() == QStringLiteral("Quick Actions") && entry->menu()) {
                for (QAction *action : entry->menu()->actions()) {
                    if (action->text() == QStringLiteral("Leave a mark")) {
                        return true;
                    }
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(contextMenuLists());
    // The copy keeps the identifier, so saving it replaces the stored action and doesn't add a
    // second one.
    PLMQuickAction hidden = made;
    hidden.showsInContextMenu = false;
    PLMQuickActionStore::sharedStore().saveAction(hidden);
    EXPECT_FALSE(contextMenuLists());
    // Put back as it was made, because the comparison with a fresh store at the end expects
    // exactly this action.
    PLMQuickActionStore::sharedStore().saveAction(made);

    // Its key sends its line to the command bar, in the active pane's folder.
    editor->window()->hide();
    controller->window()->activateWindow();
    // The editor was the active window until now, and a shortcut reaches only the active one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    left()->focus();
    // Cmd is the Control key and Opt the Alt key here, so the stored "Opt+Cmd+1" is pressed as
    // Ctrl+Alt+1, which is also how the palette spells it below.
    key(Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return tree.exists("left/made-by-action.txt"); }, 20s))
        << rows()->commandOutputTranscript().toStdString();
    EXPECT_TRUE(outputHas(QStringLiteral("touch made-by-action.txt")));

    // The palette offers it, and names command keys as the menus do.
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(PLMWaitFor(
        [&] { return PLMCommandPaletteWindowOf(*controller) && PLMCommandPaletteWindowOf(*controller)->isVisible(); }));
    PLMCommandPaletteWindow *palette = PLMCommandPaletteWindowOf(*controller);
    QTest::keyClicks(palette->searchField(), QStringLiteral("ren"));
    QAction *renameItem = nullptr;
    // A std::function so that the lambda can call itself for submenus. It finds Batch Rename by
    // the command number kept on the action, which doesn't depend on the entry's wording.
    const std::function<void(const QMenu *)> look = [&](const QMenu *menu) {
        for (QAction *action : menu->actions()) {
            if (action->menu()) {
                look(action->menu());
            } else if (action->property(PLMMenuItemCommandProperty).toInt()
                       == PLMCommandNumber(PLMCommand::BatchRename)) {
                renameItem = action;
            }
        }
    };
    // Direct children only, so a menu bar deeper inside the window can't be taken for the main
    // one.
    auto *bar = controller->window()->findChild<QMenuBar *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(bar);
    for (QAction *action : bar->actions()) {
        if (action->menu()) {
            look(action->menu());
        }
    }
    // The entry must have a key; otherwise the comparison below could match two empty texts and
    // show nothing.
    ASSERT_TRUE(renameItem && !renameItem->shortcut().isEmpty());
    bool found = false;
    for (const PLMCommandPaletteItem &item : palette->shownItems()) {
        // Commands are listed as "command." and their number, quick actions as "action." and their
        // identifier, so one list can hold both kinds.
        if (item.identifier == QStringLiteral("command.%1").arg(PLMCommandNumber(PLMCommand::BatchRename))) {
            found = true;
            EXPECT_EQ(item.detail, renameItem->shortcut().toString(QKeySequence::NativeText));
        }
    }
    EXPECT_TRUE(found);
    // With the old text selected, the new search replaces "ren" and isn't added to it.
    palette->searchField()->selectAll();
    // The words typed are not a piece of "Leave a mark" as it stands: the "a" between them is
    // missing, and the action must be found all the same.
    QTest::keyClicks(palette->searchField(), QStringLiteral("leave mark"));
    ASSERT_EQ(palette->shownItems().size(), 1) << palette->searchField()->text().toStdString();
    EXPECT_EQ(palette->shownItems().first().identifier, QStringLiteral("action.") + made.identifier);
    EXPECT_EQ(palette->shownItems().first().detail, QStringLiteral("Ctrl+Alt+1"));
    QTest::keyClick(palette->searchField(), Qt::Key_Escape);

    // A fresh store reads it back from the settings file.
    PLMQuickActionStore reread(PLMSettingsStore::sharedStore());
    // Compares the whole action, so a field that isn't written or read back fails here.
    EXPECT_EQ(reread.actions(), QList<PLMQuickAction>{made});
}
