// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/filetools/PLMHashVerificationWindowController.h"
#include "features/rootrestart/PLMRestartAsRoot.h"
#include "pane/PLMPane.h"
#include "pane/selection/PLMPaneSelectionModel.h"
#include "providers/PLMTrashProvider.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "window/PLMMainWindowController.h"
#include "window/PLMMainWindowHooks.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include <sys/stat.h>

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// These tests send shortcuts to a main window with two local folders open and check what comes up:
// an alert with a certain text, a popup menu, another window or a changed pane. The fixture builds
// the folders, waits until both panes are listed and makes the left one active, since the commands
// start from the active pane. Many checks are tables of cases run in one window, so each round has
// to put back what the last one changed and close its alerts. The two PLMRootRestartLaunchTest
// cases need no window and check the launch command and the polkit policy directly. Hotkeys,
// settings, hooks and seams are shared by the process and have to be reset.
class PLMWindowCommandsTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The tests press the default shortcuts, so hotkeys changed earlier must not be in force.
        PLMKeymap::resetDefaultHotkeys();
        // The left folder gets three entries, a number that the launcher test waits for before it
        // selects any of them.
        tree.file("left/notes.txt", "n").file("left/more.txt", "m").folder("left/sub").folder("right");
        window = std::make_unique<PLMMainWindowController>();
        window->setFrameAutosaveName(QString());
        window->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        window->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        window->showWindow();
        // A key pressed before both listings and the split are ready would meet a half-built
        // window.
        ASSERT_TRUE(PLMWaitFor([&] { return listed() && window->splits()->isPaneSplitReady(); }));
        window->setActivePane(window->leftPane());
    }
    void TearDown() override
    {
        // An alert left open would still belong to the window when the fixture destroys it.
        closeAlerts();
        PLMKeymap::resetDefaultHotkeys();
    }

    // Says only that no listing is running, not which folder is shown. Steps that depend on a
    // certain folder compare the pane's URL as well.
    bool listed() const
    {
        return !window->leftPane()->isListingInProgress() && !window->rightPane()->isListingInProgress();
    }
    static void closeAlerts()
    {
        // Closing one alert may uncover or bring up another. Running the event loop after each
        // lets that happen before the next look.
        while (QMessageBox *alert = PLMVisibleAlert()) {
            alert->done(0);
            QCoreApplication::processEvents();
        }
    }
    void press(const char *shortcut) { PLMTestWindowPress(*window, QString::fromLatin1(shortcut)); }
    // The message of the alert that the keys brought up, then closed.
    QString alertAfter(const char *shortcut)
    {
        press(shortcut);
        // An empty string stands for "no alert came", which cannot equal any message that the
        // tests expect.
        if (!PLMWaitFor([] { return PLMVisibleAlert() != nullptr; })) {
            return QString();
        }
        // Copied first, since closeAlerts() may end the life of the alert.
        const QString text = PLMVisibleAlert()->text();
        closeAlerts();
        return text;
    }
    // A missing title is recorded as a failure but does not stop the caller. After a click the
    // loop is left at once, because the alert may be closing.
    static void pressButton(QMessageBox *alert, const QString &title)
    {
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == title) {
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    void select(PLMPane *pane, const QStringList &names)
    {
        QList<QUrl> urls;
        for (const QString &name : names) {
            urls.append(QUrl::fromLocalFile(QDir(PLMCleanPath(pane)).filePath(name)));
        }
        // The selection is set through the model, by full URL, so it does not depend on cursor
        // keys or the sort order.
        pane->selection().restoreForURLs(urls, PLMPaneSelectionModel::Scroll::No);
        // A name that the pane has not listed yet leaves the selection short and fails here. The
        // assertion leaves only this helper, not the calling test.
        ASSERT_EQ(pane->selectedURLs().size(), names.size());
    }
    static QString PLMCleanPath(PLMPane *pane) { return pane->currentURL().toLocalFile(); }
    // Types into the Go to sheet and presses "Go".
    void goTo(const QString &text)
    {
        press("Cmd+Shift+G");
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        QMessageBox *alert = PLMVisibleAlert();
        // Found by its object name, so the lookup does not depend on any visible label.
        auto *field = alert->findChild<QLineEdit *>(QStringLiteral("goToPathField"));
        ASSERT_NE(field, nullptr);
        field->setText(text);
        pressButton(alert, QStringLiteral("Go"));
    }
    // The popup a key opened, closed again once seen.
    bool opensPopup(const char *shortcut)
    {
        // A menu may run its own event loop, in which case press() returns only after the menu has
        // closed. The timer therefore starts before the key and keeps firing inside that loop,
        // where it notes the popup and closes it. Without it the test could hang in press().
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&seen] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                seen = true;
                popup->close();
            }
        });
        poll.start(20);
        press(shortcut);
        // Covers a menu that opens only after press() has returned. If none appears within five
        // seconds, the result stays false.
        PLMWaitFor([&seen] { return seen; }, std::chrono::seconds(5));
        return seen;
    }

    // Declared before the window, so it is destroyed after it: the panes are gone before their
    // folders are removed.
    PLMTestTree tree;
    std::unique_ptr<PLMMainWindowController> window;
};

} // namespace

TEST_F(PLMWindowCommandsTest, GoToOpensFoldersRevealsFilesAndReportsErrors)
{
    // A relative entry counts from the active pane's folder, so "sub" leads from left to left/sub.
    goTo(QStringLiteral("sub"));
    EXPECT_TRUE(PLMWaitFor(
        [&] { return QDir::cleanPath(window->leftPane()->currentURL().toLocalFile()) == tree.path("left/sub"); }));
    ASSERT_TRUE(PLMWaitFor([&] { return listed(); }));

    // Starting in left/sub, this names left/notes.txt. As that is a file, its folder is opened and
    // the file selected in it.
    goTo(QStringLiteral("../notes.txt"));
    EXPECT_TRUE(PLMWaitFor([&] {
        return listed() && QDir::cleanPath(window->leftPane()->currentURL().toLocalFile()) == tree.path("left")
            && window->leftPane()->selectedURLs() == QList<QUrl>{QUrl::fromLocalFile(tree.path("left/notes.txt"))};
    }));

    struct Case {
        const char *name;
        QString entry;
        QString message;
    };
    // Three blanks count as no entry. In "gone/../nothing" the missing folder "gone" is cancelled
    // by the "..", so the message names left/nothing and not the text as typed.
    const Case cases[] = {
        {"empty", QStringLiteral("   "), QStringLiteral("Enter a path.")},
        {"missing", QStringLiteral("gone/../nothing"),
         QStringLiteral("Path does not exist:\n%1").arg(tree.path("left/nothing"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        goTo(c.entry);
        // The Go to sheet is itself a visible alert, so waiting for just any alert could end too
        // early. The text has to be a different one.
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() && PLMVisibleAlert()->text() != "Go to..."; }));
        EXPECT_EQ(PLMVisibleAlert()->text(), c.message);
        closeAlerts();
        // A refused entry must leave the pane in its old folder.
        EXPECT_EQ(QDir::cleanPath(window->leftPane()->currentURL().toLocalFile()), tree.path("left"));
    }
}

TEST_F(PLMWindowCommandsTest, LaunchersRefuseUnsuitableItemsFromTheirKeys)
{
    // One refusal: what to select, an optional change made just before the keys, the keys, and the
    // message expected from them. The change receives the fixture as an argument, so the table's
    // lambdas need no captures.
    struct Case {
        const char *name;
        QStringList selected;
        std::function<void(PLMWindowCommandsTest &)> prepare;
        const char *keys;
        QString message;
    };
    // The cases with a deleted folder leave the right pane on its old URL while the folder is gone
    // from disk, so the command has to look at the disk to give these messages.
    const Case cases[] = {
        {"verify with two files",
         {"notes.txt", "more.txt"},
         {},
         "Ctrl+Shift+V",
         QStringLiteral("Select exactly one local file to verify by hash.")},
        {"hashes of a folder",
         {"sub"},
         {},
         "Ctrl+Shift+H",
         QStringLiteral("Select one or more local files to calculate hashes.")},
        {"split of two files",
         {"notes.txt", "more.txt"},
         {},
         "Ctrl+Shift+S",
         QStringLiteral("Select exactly one local file to split.")},
        {"join without a part",
         {"notes.txt"},
         {},
         "Ctrl+Shift+J",
         QStringLiteral("Select a .001, .partNN, .chunkNN, or aa/ab split-file part.")},
        {"split into a folder deleted meanwhile",
         {"notes.txt"},
         [](PLMWindowCommandsTest &t) { ASSERT_TRUE(QDir(t.tree.path("right")).removeRecursively()); },
         "Ctrl+Shift+S",
         QStringLiteral("Open a local target folder in the opposite pane before splitting.")},
        {"compare & sync with a folder deleted meanwhile",
         {},
         [](PLMWindowCommandsTest &t) { ASSERT_TRUE(QDir(t.tree.path("right")).removeRecursively()); },
         "Ctrl+Opt+S",
         QStringLiteral("Compare & Sync folders currently works with local folders open in both panes.")},
        {"find in the Trash",
         {},
         [](PLMWindowCommandsTest &t) {
             // The Trash is not a local folder to search in. The listing has to finish first, so
             // that the key meets a settled pane.
             t.window->leftPane()->goToURL(PLMTrashProvider::trashURL());
             ASSERT_TRUE(PLMWaitFor([&t] { return t.listed(); }));
         },
         "Cmd+Shift+F",
         QStringLiteral("Find works in local folders, archives, remote connections, and supported devices.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case may have removed the right folder, and the pane may have
        // left it since.
        ASSERT_TRUE(QDir().mkpath(tree.path("right")));
        window->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        window->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        // Waits for the three entries of the left folder, which select() needs, and for the right
        // pane to be back in its folder after a case that deleted it.
        ASSERT_TRUE(PLMWaitFor([&] {
            return listed() && window->leftPane()->items().size() >= 3
                && QDir::cleanPath(window->rightPane()->currentURL().toLocalFile()) == tree.path("right");
        }));
        window->setActivePane(window->leftPane());
        if (!c.selected.isEmpty()) {
            select(window->leftPane(), c.selected);
        }
        // Runs after the selection and right before the keys, which leaves the panes little time
        // to react to a deleted folder.
        if (c.prepare) {
            c.prepare(*this);
        }
        EXPECT_EQ(alertAfter(c.keys), c.message);
    }
}

TEST_F(PLMWindowCommandsTest, OneSelectedFileOpensTheVerificationWindow)
{
    select(window->leftPane(), {QStringLiteral("notes.txt")});
    press("Ctrl+Shift+V");
    PLMHashVerificationWindowController *verify = nullptr;
    EXPECT_TRUE(PLMWaitFor([&] {
        for (const QPointer<PLMWindowController> &kept : window->utilityWindows()) {
            // Keeps the first match, and a window that is already gone gives null. Since the wait
            // repeats this search, the pointer may still be null after early rounds.
            verify = verify ? verify : qobject_cast<PLMHashVerificationWindowController *>(kept.data());
        }
        return verify != nullptr;
    }));
    ASSERT_NE(verify, nullptr);
    // The window must have taken the selected file, not merely have opened.
    EXPECT_EQ(QDir::cleanPath(verify->url().toLocalFile()),
              QDir(PLMCleanPath(window->leftPane())).filePath("notes.txt"));
    EXPECT_EQ(PLMVisibleAlert(), nullptr);
    // This is a window of its own, so it is closed here rather than left open beside the main one.
    verify->window()->close();
}

TEST_F(PLMWindowCommandsTest, PopupKeysOpenTheirMenus)
{
    select(window->leftPane(), {QStringLiteral("notes.txt")});
    // Each key gets its own check that does not stop the loop, and opensPopup() closes the menu
    // again so that the next key reaches the window.
    for (const char *keys : {"Opt+F1", "Opt+F2", "Ctrl+H", "Shift+F10"}) {
        SCOPED_TRACE(keys);
        EXPECT_TRUE(opensPopup(keys));
    }
}

TEST_F(PLMWindowCommandsTest, ResetRemovesConnectionsAndSendsTheirPanesHome)
{
    PLMConnectionStore &store = PLMConnectionStore::sharedStore();
    // Holds just enough to be saved and opened as a URL. The test looks at the pane's address, so
    // no FTP server has to answer.
    PLMConnection connection;
    connection.name = QStringLiteral("Work");
    connection.host = QStringLiteral("127.0.0.1");
    connection.provider = QStringLiteral("ftp");
    ASSERT_TRUE(store.saveConnection(connection, QStringLiteral("pw-reset-test"), std::nullopt).ok());
    // A custom hotkey that the reset is expected to leave alone, set against the command history
    // below, which it must remove.
    PLMKeymap::setHotkeys(QStringList{QStringLiteral("Cmd+Shift+9")}, PLMCommand::Refresh);
    PLMSettingsStore::sharedStore().setLayoutValue(QStringList{QStringLiteral("ls")},
                                                   QLatin1String(PLMCommandHistoryKey));

    window->leftPane()->goToURL(connection.rootURL());
    ASSERT_TRUE(PLMWaitFor([&] { return window->leftPane()->currentURL().scheme() == "plm-connection"; }));
    // The attempt to connect may have raised an alert of its own, which would be mistaken for the
    // reset question.
    closeAlerts();

    window->handleCommand(PLMCommand::ResetSettingsToDefaults);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    // The question has to say that connections and passwords go too, before anything is removed.
    EXPECT_TRUE(PLMVisibleAlert()->informativeText().contains(QStringLiteral("saved connections and their passwords")));
    pressButton(PLMVisibleAlert(), QStringLiteral("Reset"));

    // The pane's connection no longer exists after the reset, so the pane must leave it for the
    // home folder.
    EXPECT_TRUE(PLMWaitFor([&] { return window->leftPane()->currentURL().isLocalFile(); }));
    EXPECT_EQ(QDir::cleanPath(window->leftPane()->currentURL().toLocalFile()), QDir::cleanPath(QDir::homePath()));
    EXPECT_TRUE(store.connections().isEmpty());
    // Looked up with the old connection object: the password has to be gone from its store too,
    // not only the entry from the list.
    EXPECT_FALSE(store.passwordForConnection(connection).has_value());
    EXPECT_FALSE(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCommandHistoryKey)).isValid());
    EXPECT_EQ(PLMKeymap::hotkeysForCommand(PLMCommand::Refresh), QStringList{QStringLiteral("Cmd+Shift+9")});
    EXPECT_EQ(window->statusMessage(), QStringLiteral("Settings reset to defaults"));
    // The right pane was local and stays where it was.
    EXPECT_EQ(QDir::cleanPath(window->rightPane()->currentURL().toLocalFile()), tree.path("right"));
}

// The command line Restart as Root hands to pkexec: the program's path as
// one argument, however it is spelt, and of the environment only the display
// and the locale.
TEST(PLMRootRestartLaunchTest, OneArgumentAndOnlyTheDisplayAndLocale)
{
    QProcessEnvironment session;
    session.insert(QStringLiteral("DISPLAY"), QStringLiteral(":56"));
    session.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    session.insert(QStringLiteral("LC_TIME"), QStringLiteral("C"));
    // From here on the session holds entries that must not appear in any expected list:
    // LD_PRELOAD, PATH, HOME and the session bus address.
    session.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    session.insert(QStringLiteral("PATH"), QStringLiteral("/tmp/bin:/usr/bin"));
    session.insert(QStringLiteral("HOME"), QStringLiteral("/home/someone"));
    session.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/run/user/1000/bus"));
    QProcessEnvironment withAuthority = session;
    withAuthority.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/run/user/1000/.mutter-Xwaylandauth"));

    struct Case {
        const char *what;
        QByteArray executable;
        QProcessEnvironment environment;
        // The X authority file to use when the session names none itself.
        QString fallbackAuthority;
        QStringList expectedEnvironment;
    };
    // The lists are compared in order: DISPLAY first, then XAUTHORITY if there is one, then the
    // locale entries.
    const QStringList base{QStringLiteral("DISPLAY=:56"), QStringLiteral("LANG=de_DE.UTF-8"),
                           QStringLiteral("LC_TIME=C")};
    // The second path contains spaces, both kinds of quotes and a $(...), and has to come out
    // unchanged as a single argument. In the last two cases both have the same fallback file: it
    // is used when the session has no XAUTHORITY, and gives way when the session sets one.
    const Case cases[] = {
        {"plain", "/usr/bin/PelmarFileManager", session, QString(), base},
        {"spaces and quotes", "/opt/My Apps/it's \"Pelmar\" $(id)/PelmarFileManager", session, QString(), base},
        {"the home folder's cookie", "/usr/bin/PelmarFileManager", session, QStringLiteral("/home/someone/.Xauthority"),
         QStringList{QStringLiteral("DISPLAY=:56"), QStringLiteral("XAUTHORITY=/home/someone/.Xauthority"),
                     QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LC_TIME=C")}},
        {"the session's cookie first", "/usr/bin/PelmarFileManager", withAuthority,
         QStringLiteral("/home/someone/.Xauthority"),
         QStringList{QStringLiteral("DISPLAY=:56"), QStringLiteral("XAUTHORITY=/run/user/1000/.mutter-Xwaylandauth"),
                     QStringLiteral("LANG=de_DE.UTF-8"), QStringLiteral("LC_TIME=C")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PLMResult<PLMRootRestartLaunch> launch
            = PLMRootRestartLaunchFor("/usr/bin/pkexec", c.executable, c.environment, c.fallbackAuthority);
        ASSERT_TRUE(launch);
        EXPECT_EQ(launch->program, QByteArray("/usr/bin/pkexec"));
        EXPECT_EQ(launch->arguments, QByteArrayList{c.executable});
        EXPECT_EQ(launch->environment, c.expectedEnvironment);
    }
    // An empty path, a bare name and a relative path are refused, as none of them is absolute. The
    // same error and text are expected for each.
    for (const QByteArray &refused : {QByteArray(), QByteArray("PelmarFileManager"), QByteArray("bin/Pelmar")}) {
        const PLMResult<PLMRootRestartLaunch> launch = PLMRootRestartLaunchFor("/usr/bin/pkexec", refused, session);
        ASSERT_FALSE(launch) << refused.constData();
        EXPECT_EQ(launch.error().code(), PLMRootRestartNoExecutableError);
        EXPECT_EQ(launch.error().localizedDescription(),
                  QStringLiteral("Could not find the app executable to restart as root."));
    }
}

// Writes a policy with two actions. The first, "other", names the usual program path but grants no
// display, so a check that merely finds the path somewhere in the file would accept too much. The
// arguments go in unescaped, so a path may contain quotes but not "<" or "&".
static QByteArray rootAction(const QByteArray &id, const QByteArray &path, const QByteArray &gui)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD PolicyKit Policy "
           "Configuration 1.0//EN\" \"http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd\">\n"
           "<policyconfig><action id=\"other\"><annotate key=\"org.freedesktop.policykit.exec.path\">/usr/bin/"
           "PelmarFileManager</annotate></action><action id=\""
        + id + "\"><annotate key=\"org.freedesktop.policykit.exec.path\">" + path
        + "</annotate><annotate key=\"org.freedesktop.policykit.exec.allow_gui\">" + gui
        + "</annotate></action></policyconfig>\n";
}

TEST(PLMRootRestartLaunchTest, TheActionMustNameTheProgramWithItsDisplay)
{
    const QByteArray ours = PLMRootRestartActionIdentifier;
    const QByteArray program = "/usr/bin/PelmarFileManager";
    struct Case {
        const char *what;
        QByteArray policy;
        bool allows;
    };
    // The action's identifier, its program path and its display permission must all fit within the
    // same action; the three cases after the first each break one of them. Text that cannot be
    // parsed, or no text, counts as a refusal.
    const Case cases[] = {
        {"ours", rootAction(ours, program, "true"), true},
        {"another program", rootAction(ours, "/usr/local/bin/PelmarFileManager", "true"), false},
        {"no display", rootAction(ours, program, "false"), false},
        {"another action", rootAction("org.example.other", program, "true"), false},
        {"not XML", "<policyconfig><action", false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMRootRestartActionAllows(c.policy, program), c.allows) << c.what;
    }
    // The installed file, as packaging/ makes it.
    QFile shipped(QStringLiteral(PLM_ROOT_ACTION_TEMPLATE));
    // The path comes from a macro set at build time. Opening it also checks that the template is
    // where the build says it is.
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    // The template holds a placeholder in place of the program's path, so the check can succeed
    // only once that has been filled in.
    EXPECT_TRUE(PLMRootRestartActionAllows(shipped.readAll().replace("@PELMAR_INSTALLED_PROGRAM@", program), program));
}

// Restart as Root from its key: the warning, then pkexec with the program
// and a private launch log; pkexec's own words when it refuses, and the
// refusals before it is asked.
TEST_F(PLMWindowCommandsTest, RestartAsRootAsksThenRunsPkexecOrSaysWhy)
{
    // Spaces and quotes in the path would break it into pieces if a shell ever read it on the way
    // to pkexec.
    const QByteArray program = "/opt/My Apps/it's \"Pelmar\"/PelmarFileManager";
    // "none" stays empty and stands for a system where no action is installed.
    tree.folder("actions").folder("logs").folder("none");
    tree.file("actions/com.quillbay.pelmarfilemanager.policy",
              rootAction(PLMRootRestartActionIdentifier, program, "true"));
    // A stand-in for pkexec: writes its arguments, then answers as told.
    const auto pkexec = [&](const QByteArray &answer) {
        const QString path = tree.path("pkexec");
        QFile::remove(path);
        // The script prints each argument on a line of its own into argv, so a path split at its
        // spaces would show up as several lines. After that it runs the given answer, which sets
        // its output and its exit code.
        tree.file("pkexec",
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(tree.path("argv")) + "'\n" + answer);
        ::chmod(QFile::encodeName(path).constData(), 0755);
        return QFile::encodeName(path);
    };
    // The hook counts Quit requests instead of letting them end the test process. It refers to
    // this local variable, so it must be taken out before the test returns.
    int quits = 0;
    PLMMainWindowController::setApplicationHooks({[&quits](PLMCommand command, const QVariant &) {
                                                      quits += command == PLMCommand::Quit ? 1 : 0;
                                                      return true;
                                                  },
                                                  {}});
    struct Case {
        const char *what;
        bool root;
        QByteArray answer; // empty: no pkexec
        const char *actions;
        QString alert; // what the sheet after the question says; empty: the instance quits
        bool asks;     // the warning comes first
    };
    // The first three cases are refused before the question. The next two ask and then fail: one
    // shows what the script wrote to standard error, the other wrote nothing and gets the general
    // message. In the last, the script prints a line and exits with 0, and the window is expected
    // to quit.
    const Case cases[] = {
        {"already root", true, "exit 0", "actions", QStringLiteral("Already running as Root (Administrator)"), false},
        {"no pkexec", false, QByteArray(), "actions", QStringLiteral("Restart as Root needs polkit's"), false},
        {"no action for the program", false, "exit 0", "none",
         QStringLiteral("Restart as Root works for an installed Pelmar only"), false},
        {"dismissed", false, "echo 'Error executing command as another user: Request dismissed' >&2\nexit 126",
         "actions", QStringLiteral("Error executing command as another user: Request dismissed"), true},
        {"ended without a word", false, "exit 1", "actions", QStringLiteral("Root restart was cancelled or failed."),
         true},
        {"started", false, "printf 'Pelmar is running as root\\n'\nexit 0", "actions", QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        closeAlerts();
        quits = 0;
        // An argv file from an earlier case would otherwise pass for the output of this one.
        QFile::remove(tree.path("argv"));
        PLMRootRestartSeams seams;
        // Copies the flag, because the stored function may outlive the loop variable that it comes
        // from.
        seams.runningAsRoot = [root = c.root] { return root; };
        // An empty answer points to a file that is never created, so the program counts as not
        // installed.
        seams.pkexecPath = c.answer.isEmpty() ? QFile::encodeName(tree.path("no-pkexec")) : pkexec(c.answer);
        seams.executablePath = program;
        seams.actionFolder = tree.path(c.actions);
        seams.logFolder = tree.path("logs");
        PLMRestartAsRoot::setSeamsForTesting(seams);

        press("Cmd+Opt+Shift+R");
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        // In the cases that do not ask, the alert already showing is the refusal itself, and the
        // checks further down read it.
        if (c.asks) {
            EXPECT_EQ(PLMVisibleAlert()->text(), QStringLiteral("Restart as Root (Administrator)?"));
            EXPECT_TRUE(PLMVisibleAlert()->informativeText().contains(QLatin1String("root's default settings")));
            pressButton(PLMVisibleAlert(), QStringLiteral("Restart as Root"));
            // Either outcome ends the wait: an alert after a failure or a counted Quit after a
            // start.
            ASSERT_TRUE(PLMWaitFor([&] { return PLMVisibleAlert() != nullptr || quits > 0; }, 20s));
            QFile argv(tree.path("argv"));
            ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
            // The path followed by one line break means exactly one argument, with nothing split
            // off or added.
            EXPECT_EQ(argv.readAll(), program + '\n');
        }
        if (c.alert.isEmpty()) {
            EXPECT_EQ(quits, 1);
            EXPECT_EQ(PLMVisibleAlert(), nullptr);
        } else {
            ASSERT_NE(PLMVisibleAlert(), nullptr);
            EXPECT_TRUE(PLMVisibleAlert()->text().startsWith(c.alert)) << PLMVisibleAlert()->text().toStdString();
            EXPECT_EQ(quits, 0);
        }
    }
    // Each launch left its log, readable by the user alone.
    const QFileInfoList logs = QDir(tree.path("logs")).entryInfoList(QDir::Files);
    // Only the three cases that got past the question ran the script, so the three early refusals
    // must not have left a log.
    EXPECT_EQ(logs.size(), 3);
    for (const QFileInfo &log : logs) {
        EXPECT_TRUE(log.fileName().startsWith(QLatin1String("pelmar-root-launch-")));
        // Whatever remains after taking out the user's read and write bits would be access for
        // group or others, or an execute bit. Qt reports owner and user as separate flags, so both
        // pairs are taken out.
        EXPECT_EQ(log.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
                  QFile::Permissions());
    }
    // Seams and hooks are static and would carry over into later tests. The hook also holds a
    // reference to quits, which ends with this function.
    PLMRestartAsRoot::setSeamsForTesting(std::nullopt);
    PLMMainWindowController::setApplicationHooks({});
}
