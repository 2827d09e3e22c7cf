// SPDX-License-Identifier: GPL-3.0-or-later
// Quick actions run from their keys in a real main window: programs and
// desktop entries get the selection, archive items are staged first, and
// what cannot run says why.
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "customisation/PLMQuickActionStore.h"
#include "features/commandbar/PLMMainWindowAgents.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "features/quickactions/PLMMainWindowQuickActions.h"
#include "features/quickactions/PLMQuickActionsWindowController.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "pane/PLMPane.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMAlert.h"
#include "window/PLMCommandWindow.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A program that writes its working folder and arguments, one a line, and
// a desktop entry of the test's XDG_DATA_HOME that runs it with the files.
class Recorder
{
public:
    // The script embeds the record's path, so m_record is set before the script is written. The
    // paths stand in single quotes there, so the tree's path must hold no single quote.
    Recorder()
    {
        m_record = m_tree.path(QStringLiteral("record"));
        const QByteArray record = QFile::encodeName(m_record);
        // The program writes to a ".part" file and renames it at the end. A test polling for the
        // record therefore sees either no file or the whole one, never its first lines alone.
        m_tree.file(QStringLiteral("bin/recorder"),
                    "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '"
                        + record + "'\n",
                    {.mode = 0755});
        const QString entry = desktopEntry();
        // The applications folder under XDG_DATA_HOME may not exist yet, and QFile does not create
        // missing folders.
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile file(entry);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // %F takes the whole list of files in one launch, each as an argument of its own, so two
        // selected files give one record. The program's path stands unquoted in Exec and so must
        // hold no space.
        file.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(program()) + " %F\n");
    }
    // The entry lies in the data folder and not in m_tree, so it is removed by hand. Its name is
    // fixed: two recorders alive at once would share the one entry.
    ~Recorder() { QFile::remove(desktopEntry()); }

    QString program() const { return m_tree.path(QStringLiteral("bin/recorder")); }
    static QString desktopEntry()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/plm-quick-recorder.desktop");
    }
    // The lines written, once the program has run.
    QStringList recorded() const
    {
        // The output ends in a newline, so the split leaves an empty last element: "dir\na\n"
        // gives "dir", "a" and "". With no record yet the split still gives one empty element, so
        // removeLast() has something to take and the result is an empty list, which the tests wait
        // on as "not run yet".
        QStringList lines = QString::fromUtf8(recordedBytes()).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
    // The undecoded record, for names that are not UTF-8, which recorded() would alter. A record
    // that cannot be opened reads as empty.
    QByteArray recordedBytes() const
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Needed before a second run with the same recorder, or a wait for the record would be met at
    // once by the previous run's.
    void clear() { QFile::remove(m_record); }

private:
    PLMTestTree m_tree;
    QString m_record;
};

// A key pressed in the active main window: quick actions' keys are its
// shortcuts.
void pressInWindow(PLMMainWindowController &controller, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Shortcuts fire in the active window, so activation is requested and waited for before the
    // key is sent. The ASSERT leaves just this helper: the caller runs on, with the test already
    // marked as failed.
    controller.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller.window()));
    // Key map changes reach the window's items first, as between key presses.
    QCoreApplication::processEvents();
    // The key goes to the widget that has the focus, as a real one would, and to the window itself
    // when none has it.
    QWidget *focus = controller.window()->focusWidget();
    QTest::keyClick(focus ? focus : controller.window(), key, modifiers);
}

// An action with fixed identity: "qa" is the identifier the menu route passes to handleCommand(),
// "Record" is the name in the status "Ran Record", and Opt+K is the key pressActionKey() sends.
// Changing one of them means changing the tests that rely on it.
PLMQuickAction quickAction(PLMQuickActionKind kind, const QString &target, const QString &arguments)
{
    PLMQuickAction action;
    action.identifier = QStringLiteral("qa");
    action.name = QStringLiteral("Record");
    action.shortcut = QStringLiteral("Opt+K");
    action.kind = kind;
    action.target = target;
    action.arguments = arguments;
    return action;
}

class PLMQuickActionWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Hotkeys outlast a single test, and one test below moves Sort by Name to another key, so
        // each test starts from the defaults.
        PLMKeymap::resetDefaultHotkeys();
        // One name holds a space and the other a single quote, so an expansion that splits or
        // quotes wrongly shows in the results.
        tree.file("src/a b", "first").file("src/it's", "second").folder("dest");
    }
    void TearDown() override
    {
        // The store is shared by the whole process, and an action left in it would still answer to
        // Opt+K in the next test.
        PLMQuickActionStore::sharedStore().replaceActions({});
        // Staged copies are cleared because the shell test takes an empty or absent staging folder
        // as proof that nothing was staged.
        QDir(PLMStagingDirectory()).removeRecursively();
    }

    // A window on `left` with everything in it selected, the right pane on
    // "dest".
    std::unique_ptr<PLMMainWindowController> windowWithSelection(const QUrl &left, int items)
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(left);
        // This folder is what {targetFolder} expands to while the left pane is the active one.
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("dest")));
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // Selecting before the listing is complete would miss items, so the wait asks for both an
        // idle pane and at least `items` entries. It is an EXPECT because ASSERT cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(PLMWaitFor([&] { return !pane->isListingInProgress() && pane->items().size() >= items; }, 20s));
        PLMTestSelectAll(*pane);
        return controller;
    }

    // The action's key, as the user presses it.
    static void pressActionKey(PLMMainWindowController &controller)
    {
        // The key map's "Opt" is Qt's Alt modifier.
        pressInWindow(controller, Qt::Key_K, Qt::AltModifier);
    }

    PLMTestTree tree;
};

TEST_F(PLMQuickActionWindowTest, ApplicationsGetTheSelection)
{
    Recorder recorder;
    const QString a = tree.path("src/a b");
    const QString b = tree.path("src/it's");
    // The first element of `expected` is the working folder and the rest are the arguments, in the
    // order the recorder writes them.
    struct Case {
        const char *name;
        QString target;
        const char *arguments;
        QStringList expected;
    };
    const QString src = tree.path("src");
    // In the first row {targetFolder} becomes the path of "dest", and 'x y' loses its quotes but
    // stays one argument. The template names no {selection}, yet both paths follow at the end. The
    // desktop entry's arguments are a single space, which counts as none; real ones are refused,
    // as WhatCannotRunSaysWhy checks.
    const Case cases[] = {
        // A program runs in the active folder with its arguments, then the paths.
        {"program",
         recorder.program(),
         "--to {targetFolder} --name 'x y'",
         {src, "--to", tree.path("dest"), "--name", "x y", a, b}},
        {"program without arguments", recorder.program(), "", {src, a, b}},
        // A desktop entry opens the files through the desktop's launcher.
        {"desktop entry", Recorder::desktopEntry(), " ", {QDir::homePath(), a, b}},
        {"desktop-file ID", QStringLiteral("plm-quick-recorder.desktop"), "", {QDir::homePath(), a, b}},
    };
    // One window serves all the cases, so each new action must also take over the Opt+K of the one
    // it replaces.
    auto controller = windowWithSelection(QUrl::fromLocalFile(src), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        recorder.clear();
        PLMQuickActionStore::sharedStore().replaceActions(
            {quickAction(PLMQuickActionKind::Application, c.target, QString::fromUtf8(c.arguments))});
        pressActionKey(*controller);
        ASSERT_TRUE(PLMWaitFor([&] { return !recorder.recorded().isEmpty(); }, 20s));
        QStringList recorded = recorder.recorded();
        // Where a desktop launcher starts the program is its own affair.
        if (c.target.endsWith(QLatin1String(".desktop"))) {
            // Both lists drop their first line, so the home folder in the desktop rows is not
            // compared. It keeps those rows in the same shape as the program rows.
            recorded.removeFirst();
            EXPECT_EQ(recorded, c.expected.mid(1));
        } else {
            EXPECT_EQ(recorded, c.expected);
        }
        // The status is waited for separately, since the program may have written its record
        // before the window reports the run.
        EXPECT_TRUE(PLMWaitFor([&] { return controller->statusMessage() == QStringLiteral("Ran Record"); }));
    }
}

TEST_F(PLMQuickActionWindowTest, ArchiveItemsAreStagedFirst)
{
    Recorder recorder;
    QProcess zip;
    // Running zip inside "src" stores the entry as plain "a b" at the archive's root, where the
    // pane will list it.
    zip.setWorkingDirectory(tree.path("src"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("box.zip"), QStringLiteral("a b")});
    ASSERT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0);
    PLMQuickActionStore::sharedStore().replaceActions(
        {quickAction(PLMQuickActionKind::Application, recorder.program(), QString())});
    // The left pane shows the inside of box.zip, so the selected item has no path of its own on
    // disk that a program could open.
    auto controller = windowWithSelection(
        PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("box.zip"))), 1);
    pressActionKey(*controller);
    ASSERT_TRUE(PLMWaitFor([&] { return !recorder.recorded().isEmpty(); }, 30s));
    const QStringList recorded = recorder.recorded();
    // One line for the folder and one for the single staged file. The assertion also guards
    // first() and last() below.
    ASSERT_EQ(recorded.size(), 2);
    // A virtual folder runs the program in the home folder.
    EXPECT_EQ(recorded.first(), QDir::homePath());
    // The argument must be a copy under one of the managed temporary roots, not a path made up
    // from the archive's own.
    const QUrl staged = QUrl::fromLocalFile(recorded.last());
    EXPECT_TRUE(PLMManagedTemporaryRootForURL(staged)) << recorded.last().toStdString();
    QFile file(recorded.last());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // "first" is what SetUp wrote into "a b", so the copy was complete by the time the program had
    // its path.
    EXPECT_EQ(file.readAll(), QByteArray("first"));
}

// A shell action becomes one command-bar line, shown with every name
// quoted, its names the script's arguments; one that names no items stages
// nothing, even inside an archive.
TEST_F(PLMQuickActionWindowTest, ShellActionsBecomeOneQuotedLine)
{
    auto controller = windowWithSelection(QUrl::fromLocalFile(tree.path("src")), 2);
    QStringList lines;
    QList<QList<QByteArray>> arguments;
    // The runner stands in for the command bar: it collects the script and runs nothing. It is
    // called during the key press, which is why the checks below need no wait.
    PLMMainWindowQuickActions::of(*controller)
        .setShellLineRunner([&lines, &arguments](const PLMQuickActionShellScript &script) {
            lines.append(script.shownLine);
            arguments.append(script.arguments);
        });
    const auto bytes = [this](const char *name) { return QFile::encodeName(tree.path(QString::fromUtf8(name))); };
    // Builds the expected quoting: the path in single quotes, with each quote inside it closed,
    // escaped and reopened. A name it's becomes 'it'\''s'.
    const auto quoted = [this](const char *name) -> QString {
        return QLatin1Char('\'') + tree.path(QString::fromUtf8(name)).replace(QLatin1Char('\''), QLatin1String("'\\''"))
            + QLatin1Char('\'');
    };
    struct Case {
        const char *target;
        const char *arguments;
        QString line;
        QList<QByteArray> values;
    };
    // Target and arguments are joined by one space, so "cp {selection}" and "{targetFolder}" give
    // cp with three quoted paths. In the last row the shelf is empty: {shelf} leaves no text and
    // no argument, but the space before it stays, hence the line's trailing blank.
    const Case cases[] = {
        {"ls -l",
         "{selection}",
         QStringLiteral("ls -l ") + quoted("src/a b") + u' ' + quoted("src/it's"),
         {bytes("src/a b"), bytes("src/it's")}},
        {"cp {selection}",
         "{targetFolder}",
         QStringLiteral("cp ") + quoted("src/a b") + u' ' + quoted("src/it's") + u' ' + quoted("dest"),
         {bytes("src/a b"), bytes("src/it's"), bytes("dest")}},
        {"du -sh {currentFolder} {shelf}", "", QStringLiteral("du -sh ") + quoted("src") + u' ', {bytes("src")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Emptied so that a press that runs nothing fails the case instead of passing on the
        // previous case's line.
        lines.clear();
        arguments.clear();
        PLMQuickActionStore::sharedStore().replaceActions({quickAction(
            PLMQuickActionKind::ShellCommand, QString::fromUtf8(c.target), QString::fromUtf8(c.arguments))});
        pressActionKey(*controller);
        EXPECT_EQ(lines, QStringList{c.line});
        // The script's arguments are the raw path bytes without quotes, in the order their
        // placeholders stand. The quoted names belong to the shown line alone.
        EXPECT_EQ(arguments, QList<QList<QByteArray>>{c.values});
    }

    QProcess zip;
    zip.setWorkingDirectory(tree.path("src"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), tree.path("box.zip"), QStringLiteral("a b")});
    ASSERT_TRUE(zip.waitForFinished(30000) && zip.exitCode() == 0);
    auto inArchive = windowWithSelection(
        PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(tree.path("box.zip"))), 1);
    // The runner belongs to one window's quick actions, so the second window needs its own.
    PLMMainWindowQuickActions::of(*inArchive).setShellLineRunner([&lines](const PLMQuickActionShellScript &script) {
        lines.append(script.shownLine);
    });
    // The list still holds the last case's line, and the check below expects exactly one.
    lines.clear();
    PLMQuickActionStore::sharedStore().replaceActions(
        {quickAction(PLMQuickActionKind::ShellCommand, QStringLiteral("date"), QString())});
    pressActionKey(*inArchive);
    // At once: nothing was staged.
    EXPECT_EQ(lines, QStringList{QStringLiteral("date")});
    // Either state passes: a staging folder that was never made, or one with nothing in it.
    EXPECT_TRUE(QDir(PLMStagingDirectory()).isEmpty() || !QFileInfo::exists(PLMStagingDirectory()));
}

// Through the real command bar: the chooser goes to Terminal, the line runs
// in the active folder, and nothing in a name runs.
TEST_F(PLMQuickActionWindowTest, ShellActionsRunInTheCommandBar)
{
    // The name is itself a command substitution. Were a shell to expand it, a file "x" would
    // appear in the active folder, which is looked for further down.
    tree.file("src/$(touch x)", "third");
    PLMTestTree tools;
    tools.file("bin/claude", "#!/bin/sh\nexit 0\n", {.mode = 0755});
    std::unique_ptr<PLMMainWindowController> controller;
    {
        const PLMScopedEnvironment path({{"PATH", QFile::encodeName(tools.path("bin")) + ":" + qgetenv("PATH")}});
        controller = windowWithSelection(QUrl::fromLocalFile(tree.path("src")), 3);
    }
    PLMMainWindowAgents &agents = PLMMainWindowAgents::of(*controller);
    // Tools are detected in the background, so the choice has to wait until this one is known.
    ASSERT_TRUE(PLMWaitFor([&] { return agents.detectedCommandTools().contains(QStringLiteral("claude")); }));
    // The chooser is moved off Terminal first; otherwise finding it on Terminal after the key
    // press would prove nothing.
    agents.selectCommandTool(QStringLiteral("claude"));
    // The loop makes one ".done" file beside each selected item, so a name split at its space or
    // cut at its quote would leave a file missing or wrongly named.
    PLMQuickActionStore::sharedStore().replaceActions({quickAction(
        PLMQuickActionKind::ShellCommand, QStringLiteral("for f in {selection}; do touch \"$f.done\"; done"), {})});
    pressActionKey(*controller);
    for (const char *name : {"src/a b.done", "src/it's.done", "src/$(touch x).done"}) {
        EXPECT_TRUE(PLMWaitFor([&] { return tree.exists(QString::fromUtf8(name)); }, 20s)) << name;
    }
    EXPECT_FALSE(tree.exists("src/x"));
    EXPECT_EQ(agents.selectedCommandTool(), QStringLiteral("terminal"));
    // The switch to Terminal is also written to the settings and not just shown in the chooser.
    EXPECT_EQ(PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingCommandTool)),
              QStringLiteral("terminal"));
    // Its names were never typed: run again as a typed line they would
    // reach the login shell, so the history keeps only lines without them.
    const PLMCommandHistory &history = PLMMainWindowCommandBar::of(*controller).history();
    for (const QString &entry : history.entries()) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("for f in"))) << entry.toStdString();
    }
    // This line names no items, so it is the same text whether typed or run from a key, and it
    // does go into the history.
    PLMQuickActionStore::sharedStore().replaceActions(
        {quickAction(PLMQuickActionKind::ShellCommand, QStringLiteral("touch done-once"), {})});
    pressActionKey(*controller);
    EXPECT_TRUE(PLMWaitFor([&] { return tree.exists("src/done-once"); }, 20s));
    ASSERT_FALSE(history.entries().isEmpty());
    // The history lists the newest entry first.
    EXPECT_EQ(history.entries().first(), QStringLiteral("touch done-once"));
}

// Hostile names in each place a placeholder may stand, whatever the login
// shell that typed lines run in: the action's line runs under /bin/sh with
// the names as its arguments, so nothing in a name runs and the command
// receives each name's bytes.
TEST_F(PLMQuickActionWindowTest, HostileNamesRunNothingWhateverTheLoginShell)
{
    tree.folder("hostile").folder("out");
    const QByteArray folder = QFile::encodeName(tree.path("hostile"));
    // Each name attacks a different step: an option-like start, both forms of command
    // substitution, a trailing backslash that could escape what follows, separators with a
    // comment, a newline, a byte that is not valid UTF-8, and both kinds of quote.
    const QList<QByteArray> names{
        "-n",         "`touch PWNED`",  "a\\", "a;touch PWNED;#", "b\nc;touch PWNED", "caf\xe9",
        "it's \"q\"", "x$(touch PWNED)"};
    for (const QByteArray &name : names) {
        // The files are made with open() because QFile takes a QString, which cannot carry the
        // lone \xe9 byte unchanged.
        const int fd = ::open(QByteArray(folder + '/' + name).constData(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << name.toStdString();
        ::close(fd);
    }
    auto controller = windowWithSelection(PLMFileURLFromBytes(folder, PLMLocalURLKind::Folder), int(names.size()));
    // The expected output is built from the pane's own selection, so it follows the pane's order
    // and the test does not depend on how these names sort.
    QList<QByteArray> selected;
    for (const QUrl &url : controller->leftPane()->selectedURLs()) {
        selected.append(PLMCleanLocalPathBytes(url));
    }
    // A name lost in listing or selecting would otherwise vanish from the expected output as well,
    // and the cases would still pass.
    ASSERT_EQ(selected.size(), names.size());
    QByteArray separate;
    QByteArray joined;
    for (const QByteArray &path : selected) {
        // Names may hold newlines, so NUL is the separator: it is the one byte that cannot occur
        // in a path. Paths p and q give "p\0q\0" here and "p q" in `joined`.
        separate += path + '\0';
        joined += (joined.isEmpty() ? "" : " ") + path;
    }
    const QString out = tree.path("out/received");
    const QString quotedOut = QStringLiteral("'%1'").arg(out);
    // Unquoted, {selection} gives one word for each name, and printf repeats its format for each
    // of them. Inside quotes or a here-document the names come as one text joined by spaces. The
    // here-document adds the newline that ends its line, hence joined + '\n'.
    const struct {
        const char *name;
        QString line;
        QByteArray received;
    } places[] = {
        {"plain", QStringLiteral("printf '%s\\0' {selection} > ") + quotedOut, separate},
        {"double quotes", QStringLiteral("printf '%s' \"{selection}\" > ") + quotedOut, joined},
        {"single quotes", QStringLiteral("printf '%s' '{selection}' > ") + quotedOut, joined},
        {"here-document", QStringLiteral("cat > %1 <<EOF\n{selection}\nEOF").arg(quotedOut), joined + '\n'},
    };
    PLMMainWindowCommandBar &bar = PLMMainWindowCommandBar::of(*controller);
    int shells = 0;
    for (const char *shell : {"sh", "bash", "fish"}) {
        // A shell that is not installed is passed over here, and the count after the loop then
        // fails the test, so coverage cannot shrink unnoticed.
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(shell));
        if (path.isEmpty()) {
            continue;
        }
        ++shells;
        // Sets the shell that typed lines run in. The expected bytes are the same for all three,
        // because the action's line does not depend on it.
        bar.setLineShell(path);
        for (const auto &place : places) {
            SCOPED_TRACE(std::string(shell) + ", " + place.name);
            // With the old output gone, the file's existence below belongs to this run.
            QFile::remove(out);
            PLMQuickActionStore::sharedStore().replaceActions(
                {quickAction(PLMQuickActionKind::ShellCommand, place.line, QString())});
            pressActionKey(*controller);
            // Both conditions are needed. The redirection creates the file before the command has
            // written to it, so existence alone is too early, and an idle bar alone could mean
            // that the task has not started.
            ASSERT_TRUE(PLMWaitFor([&] { return !bar.isTaskRunning() && QFileInfo::exists(out); }, 20s));
            QFile received(out);
            ASSERT_TRUE(received.open(QIODevice::ReadOnly));
            EXPECT_EQ(received.readAll(), place.received);
            // The line runs in the active folder, so a touch hidden in a name would leave PWNED
            // there.
            EXPECT_FALSE(tree.exists("hostile/PWNED"));
        }
    }
    EXPECT_EQ(shells, 3) << "sh, bash and fish are in scripts/debian-packages";
}

// A name that is not UTF-8 reaches a program's arguments, and a shell
// action's command, as the bytes it is.
TEST_F(PLMQuickActionWindowTest, NamesThatAreNotUTF8KeepTheirBytes)
{
    Recorder recorder;
    tree.folder("bytes");
    const QByteArray folder = QFile::encodeName(tree.path("bytes"));
    // Neither \xff nor the final \xe9 is valid UTF-8 here, so a round trip through QString would
    // change the name.
    const QByteArray path = folder + "/\xff caf\xe9";
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    auto controller = windowWithSelection(PLMFileURLFromBytes(folder, PLMLocalURLKind::Folder), 1);

    // {selection} stands once as a word of its own and once inside a word, so both ways of
    // building an argument must keep the bytes.
    PLMQuickActionStore::sharedStore().replaceActions({quickAction(
        PLMQuickActionKind::Application, recorder.program(), QStringLiteral("-x {selection} --in=x{selection}"))});
    pressActionKey(*controller);
    // The wait and the check use the raw bytes, since recorded() decodes them as UTF-8.
    ASSERT_TRUE(PLMWaitFor([&] { return !recorder.recordedBytes().isEmpty(); }, 20s));
    // The lines are the folder, -x, the path, --in=x with the path attached, and the path once
    // more: selected paths are appended even when the template already names them.
    EXPECT_EQ(recorder.recordedBytes(), folder + "\n-x\n" + path + "\n--in=x" + path + "\n" + path + "\n");

    PLMQuickActionStore::sharedStore().replaceActions({quickAction(
        PLMQuickActionKind::ShellCommand, QStringLiteral("for f in {selection}; do touch \"$f.done\"; done"), {})});
    pressActionKey(*controller);
    // access() takes the bytes as they are, which QFile::exists() could not do for this name.
    EXPECT_TRUE(PLMWaitFor([&] { return ::access(QByteArray(path + ".done").constData(), F_OK) == 0; }, 20s));
}

TEST_F(PLMQuickActionWindowTest, WhatCannotRunSaysWhy)
{
    // The recorder's desktop entry must exist, so that the case with "--new" is refused for its
    // arguments and not as a missing application.
    Recorder recorder;
    struct Case {
        const char *name;
        PLMQuickActionKind kind;
        QString target;
        const char *arguments;
        const char *message;
    };
    // The rows stop at different points: finding the target, reading the arguments, the kind
    // itself, and building the shell script. "src/a b" exists but is a plain text file, and it
    // gets the same message as a missing program.
    const Case cases[] = {
        {"missing program", PLMQuickActionKind::Application, tree.path("nowhere/tool"), "",
         "The Quick Action application could not be found."},
        {"missing entry", PLMQuickActionKind::Application, QStringLiteral("plm-none.desktop"), "",
         "The Quick Action application could not be found."},
        {"program that cannot run", PLMQuickActionKind::Application, tree.path("src/a b"), "",
         "The Quick Action application could not be found."},
        {"entry with arguments", PLMQuickActionKind::Application, Recorder::desktopEntry(), "--new",
         "Launch arguments need a program as the Quick Action's target; a desktop entry takes only files."},
        {"unfinished quote", PLMQuickActionKind::Application, recorder.program(), "'x",
         "Arguments contain an unfinished quote."},
        {"service", PLMQuickActionKind::Service, QStringLiteral("Make Sticky"), "",
         "This Quick Action kind is not available on Linux."},
        {"shortcut", PLMQuickActionKind::Shortcut, QStringLiteral("Resize"), "",
         "This Quick Action kind is not available on Linux."},
        {"placeholder inside ${…}", PLMQuickActionKind::ShellCommand, QStringLiteral("touch"), "${x:-{selection}}",
         "Placeholders cannot stand inside ${…} or $((…))."},
        {"a first line naming fish", PLMQuickActionKind::ShellCommand, QStringLiteral("#!/usr/bin/fish\ntouch"),
         "{selection}", "A shell command's first line may name only a POSIX shell, such as #!/bin/bash."},
    };
    auto controller = windowWithSelection(QUrl::fromLocalFile(tree.path("src")), 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PLMQuickActionStore::sharedStore().replaceActions(
            {quickAction(c.kind, c.target, QString::fromUtf8(c.arguments))});
        // The Commands menu's way in, the same row as the key's.
        controller->handleCommand(PLMCommand::RunQuickAction, nullptr, QStringLiteral("qa"));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }, 20s));
        QMessageBox *alert = PLMVisibleAlert();
        EXPECT_EQ(alert->text(), QString::fromUtf8(c.message));
        // The alert is closed and seen to go before the next case, whose wait would otherwise be
        // met by this one.
        PLMAlertButtons(alert).first()->click();
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    }
    // The recorder's program stands behind two of the refused cases, so an empty record shows that
    // a refusal comes before anything is launched.
    EXPECT_TRUE(recorder.recorded().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree.path("src/touch")));

    // An identifier the store does not know does nothing.
    controller->handleCommand(PLMCommand::RunQuickAction, nullptr, QStringLiteral("gone"));
    // One pass of the event loop gives an alert that was merely queued the chance to appear.
    QTest::qWait(0);
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
}

} // namespace

namespace {

// The Quick Actions window of a main window, opened by command 122's key.
PLMQuickActionsWindowController *openEditor(PLMMainWindowController &controller)
{
    // The event goes straight to the command window's keyDown(), so the main window need not be
    // active. A true result means that the key was taken by a command.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier | Qt::MetaModifier, QString());
    EXPECT_TRUE(controller.commandWindow()->keyDown(&event));
    PLMQuickActionsWindowController *editor = PLMMainWindowQuickActions::of(controller).quickActionsWindowController();
    // Reported here but not fatal, so callers must test the returned pointer before using it.
    EXPECT_TRUE(editor && editor->window()->isVisible());
    return editor;
}

// Fills the form as typed; an empty kind text keeps the kind.
void fill(const PLMQuickActionsWindowController::Form &form, const QString &name, const QString &target,
          const QString &arguments, const QString &shortcut, std::optional<PLMQuickActionKind> kind = std::nullopt)
{
    form.nameField->setText(name);
    form.targetField->setText(target);
    form.argumentsField->setText(arguments);
    form.shortcutField->setText(shortcut);
    if (kind) {
        // The kind is looked up by its value, since the popup's rows vary: three are offered for a
        // Service and two for a new action.
        form.kindPopup->setCurrentIndex(form.kindPopup->findData(int(*kind)));
    }
}

// The open alert's texts, closing it.
QString takeAlert()
{
    // Does not wait, so the alert must already be up when saveAction() returns. With no alert the
    // result is empty, which the separator below keeps distinct from an alert without text.
    QMessageBox *alert = PLMVisibleAlert();
    if (!alert) {
        return QString();
    }
    // Read before the click, since closing may delete the alert.
    const QString text = alert->text() + QStringLiteral(" | ") + alert->informativeText();
    PLMAlertButtons(alert).first()->click();
    EXPECT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    return text;
}

} // namespace

// Each check in its turn: the first failing one decides, nothing is stored.
TEST_F(PLMQuickActionWindowTest, TheEditorChecksInOrderAndStoresNothingRefused)
{
    // Holds Opt+K so that the last case has another action's key to run into, and gives the store
    // a known size of one.
    PLMQuickAction zip = quickAction(PLMQuickActionKind::ShellCommand, QStringLiteral("zip"), QString());
    zip.identifier = QStringLiteral("zip");
    zip.name = QStringLiteral("Zip");
    zip.shortcut = QStringLiteral("Opt+K");
    PLMQuickActionStore::sharedStore().replaceActions({zip});
    auto controller = windowWithSelection(QUrl::fromLocalFile(tree.path("src")), 2);
    PLMQuickActionsWindowController *editor = openEditor(*controller);
    ASSERT_TRUE(editor);
    const auto &form = editor->form();
    // Taken from the key map and not written out, so the case holds whatever key the command has.
    // The command must have at least one.
    const QString commandKey = PLMKeymap::hotkeysForCommand(PLMCommand::SwapPanes).first();
    struct Case {
        const char *what;
        QString name, target, arguments, shortcut;
        PLMQuickActionKind kind;
        QWidget *focus;
        QString alert; // empty: none
    };
    // Most rows carry a second fault that a later check would catch, so the outcome shows which
    // check came first. A blank name or target just moves the focus, without an alert. An open
    // quote stops an application but not a shell command, whose row therefore gets as far as its
    // shortcut.
    const Case cases[] = {
        {"blank name before a bad quote",
         QStringLiteral("  "),
         QStringLiteral("t"),
         QStringLiteral("'open"),
         QString(),
         PLMQuickActionKind::Application,
         form.nameField,
         {}},
        {"blank target",
         QStringLiteral("N"),
         QStringLiteral(" \t"),
         QStringLiteral("'open"),
         QString(),
         PLMQuickActionKind::Application,
         form.targetField,
         {}},
        {"an unfinished quote before a bad shortcut", QStringLiteral("N"), QStringLiteral("t"), QStringLiteral("'open"),
         QStringLiteral("Hyper+K"), PLMQuickActionKind::Application, form.argumentsField,
         QStringLiteral("Check the arguments | Arguments contain an unfinished quote.")},
        {"a shell command keeps its quote; the shortcut is unreadable", QStringLiteral("N"), QStringLiteral("t"),
         QStringLiteral("'open"), QStringLiteral("cmd+opt+1"), PLMQuickActionKind::ShellCommand, form.shortcutField,
         QStringLiteral("Check the shortcut | “cmd+opt+1” is not a shortcut Pelmar can read. Write modifiers and a "
                        "key joined by “+”, for example Opt+Shift+1.")},
        {"a command's key", QStringLiteral("N"), QStringLiteral("t"), QString(), commandKey,
         PLMQuickActionKind::Application, form.shortcutField,
         QStringLiteral("Shortcut already in use | %1 is already assigned to a Pelmar command.").arg(commandKey)},
        {"another action's key", QStringLiteral("N"), QStringLiteral("t"), QString(), QStringLiteral("Opt+K"),
         PLMQuickActionKind::Application, form.shortcutField,
         QStringLiteral("Shortcut already in use | Opt+K is already assigned to Zip.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a fresh form, so what the previous case typed and its kind do not
        // carry over.
        editor->newAction();
        fill(form, c.name, c.target, c.arguments, c.shortcut, c.kind);
        editor->saveAction();
        EXPECT_EQ(takeAlert(), c.alert);
        // Focus must land on the field at fault, even for the rows that show no alert.
        EXPECT_EQ(editor->window()->focusWidget(), c.focus);
        EXPECT_EQ(PLMQuickActionStore::sharedStore().actions().size(), 1);
        // The form keeps what was typed.
        EXPECT_EQ(form.nameField->text(), c.name);
    }
}

TEST_F(PLMQuickActionWindowTest, TheEditorSavesSelectsAndReachesTheKey)
{
    Recorder recorder;
    PLMQuickAction service = quickAction(PLMQuickActionKind::Service, QStringLiteral("Make Sticky"), QString());
    service.identifier = QStringLiteral("svc");
    service.name = QStringLiteral("Sticky");
    service.shortcut = QString();
    // A symbol unlike the "app" that a new application gets, so a save that resets it would break
    // the comparison with `service`.
    service.symbolName = QStringLiteral("gearshape");
    PLMQuickActionStore::sharedStore().replaceActions({service});
    auto controller = windowWithSelection(QUrl::fromLocalFile(tree.path("src")), 2);
    PLMQuickActionsWindowController *editor = openEditor(*controller);
    ASSERT_TRUE(editor);
    const auto &form = editor->form();

    // A Service keeps its kind: offered only to it, saved unchanged.
    EXPECT_EQ(form.list->currentRow(), 0);
    // The two kinds a new action may have, plus Service because this action already is one.
    EXPECT_EQ(form.kindPopup->count(), 3);
    EXPECT_EQ(form.kindPopup->currentText(), QStringLiteral("Service"));
    EXPECT_EQ(form.targetLabel->text(), QStringLiteral("Service"));
    // Nothing to browse for on Linux.
    EXPECT_TRUE(form.chooseButton->isHidden());
    editor->saveAction();
    // Compares the whole action, including the fields the form does not show.
    EXPECT_EQ(PLMQuickActionStore::sharedStore().actions(), QList<PLMQuickAction>{service});

    // Sort by Name gives up the key the new action takes.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("Ctrl+F3")}, PLMCommand::SortByName);
    // A new action: the default form, then the first row once saved.
    editor->newAction();
    EXPECT_EQ(editor->window()->focusWidget(), form.nameField);
    // The suggested name is selected, so typing replaces it.
    EXPECT_EQ(form.nameField->selectedText(), QStringLiteral("New Quick Action"));
    EXPECT_EQ(form.kindPopup->count(), 2);
    EXPECT_TRUE(form.paletteBox->isChecked() && form.contextMenuBox->isChecked());
    EXPECT_FALSE(form.toolbarBox->isChecked() || form.commandsMenuBox->isChecked());
    // The blanks around the name and shortcut must be trimmed on saving, and "Cmd+Opt" must be
    // reordered. No kind is passed, so the form's default, Application, is what gets stored.
    fill(form, QStringLiteral(" Record "), recorder.program(), QStringLiteral("--first"),
         QStringLiteral(" Cmd+Opt+1 "));
    editor->saveAction();
    EXPECT_EQ(takeAlert(), QString());
    const QList<PLMQuickAction> stored = PLMQuickActionStore::sharedStore().actions();
    ASSERT_EQ(stored.size(), 2);
    const PLMQuickAction &made = stored.last();
    EXPECT_EQ(made.name, QStringLiteral("Record"));
    EXPECT_EQ(made.kind, PLMQuickActionKind::Application);
    EXPECT_EQ(made.symbolName, QStringLiteral("app"));
    EXPECT_EQ(made.arguments, QStringLiteral("--first"));
    // In the order a key press spells it.
    EXPECT_EQ(made.shortcut, QStringLiteral("Opt+Cmd+1"));
    // Saving a new action moves the selection to the first row, the service here, and not to the
    // action just made.
    EXPECT_EQ(form.list->currentRow(), 0);
    EXPECT_EQ(editor->editingAction()->identifier, QStringLiteral("svc"));

    // Its key press reaches it.
    pressInWindow(*controller, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(PLMWaitFor([&] { return !recorder.recorded().isEmpty(); }, 20s));
    // The first line recorded is the folder, so the one element from index 1 is the action's own
    // argument, ahead of the selected paths.
    EXPECT_EQ(recorder.recorded().mid(1, 1), QStringList{QStringLiteral("--first")});

    // Editing the selected row keeps its place; removing it leaves the other.
    form.list->setCurrentRow(1);
    form.nameField->setText(QStringLiteral("Record again"));
    editor->saveAction();
    EXPECT_EQ(form.list->currentRow(), 1);
    EXPECT_EQ(PLMQuickActionStore::sharedStore().actions().at(1).name, QStringLiteral("Record again"));
    // Removing the last row must select the remaining one, because the second removeAction() below
    // works without a row being chosen.
    editor->removeAction();
    EXPECT_EQ(PLMQuickActionStore::sharedStore().actions(), QList<PLMQuickAction>{service});
    EXPECT_EQ(form.list->count(), 1);
    editor->removeAction();
    EXPECT_EQ(form.list->count(), 0);
    // With the list empty there is no action to edit, and the buttons that act on one are
    // disabled.
    EXPECT_FALSE(editor->editingAction());
    EXPECT_FALSE(form.removeButton->isEnabled() || form.runButton->isEnabled());
}
