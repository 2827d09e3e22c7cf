// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMCommandLine.h"
#include "app/PLMDBusService.h"
#include "app/PLMExternalEntryPoints.h"
#include "core/PLMExternalURLs.h"
#include "pane/PLMPane.h"
#include "platform/PLMItemMoving.h"
#include "platform/PLMLocalPath.h"

#include "customisation/PLMWorkspaceStore.h"
#include "features/shelf/PLMCollectShelfViewController.h"
#include "features/shelf/PLMMainWindowCollectShelf.h"
#include "features/workspaces/PLMMainWindowWorkspaces.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestStoredTabs.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/automation/PLMMainWindowAutomation.h"
#include "window/chrome/PLMMainWindowBars.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Joins the entry points to one real window through hooks that record instead of acting. A test
// can so tell what went to the window, to the application, to the file viewer or into a question.
// The window's own signals are recorded beside them.
class PLMEntryPointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMExternalEntryPoints::Hooks hooks;
        // The same window serves as the one to show and the one to ask, so a request never has to
        // open another.
        hooks.showFrontmostMainWindow = [this] { return controller.get(); };
        hooks.frontmostMainWindowController = [this] { return controller.get(); };
        hooks.windowSummaries = [this] { return QStringList{controller->automation()->windowSummary()}; };
        hooks.openFile = [this](const QString &path) { viewed.append(path); };
        hooks.performCommand = [this](PLMCommand command) { applicationCommands.append(command); };
        // The answer is kept and not given at once, so a test can look at the state while the
        // question is open and then call it with true or false.
        hooks.confirmOutsideLocations = [this](const QList<QUrl> &urls, std::function<void(bool)> answer) {
            asked.append(urls);
            pendingAnswer = std::move(answer);
        };
        hooks.beep = [this] { ++beeps; };
        entryPoints = std::make_unique<PLMExternalEntryPoints>(std::move(hooks));
        QObject::connect(controller->automation(), &PLMMainWindowAutomation::externalURLsOpened,
                         [this](const QList<QUrl> &urls) { opened.append(urls); });
        QObject::connect(controller->automation(), &PLMMainWindowAutomation::externalCollectRequested,
                         [this](const QList<QUrl> &urls) { collected.append(urls); });
        // Commands the window performs are listed apart from those handed to performCommand, so a
        // test sees which of the two a request reached.
        QObject::connect(controller.get(), &PLMMainWindowController::commandPerformed,
                         [this](PLMCommand command) { commands.append(command); });
    }

    // Without the tabs an earlier test's window left behind.
    static std::unique_ptr<PLMMainWindowController> freshWindow()
    {
        // The stored tabs must be forgotten before the window is built; afterwards would be too
        // late to keep them out of it.
        PLMForgetStoredTabs();
        return std::make_unique<PLMMainWindowController>();
    }

    // Made by its initialiser, so it exists before SetUp connects to it. Being declared ahead of
    // entryPoints it is also destroyed after them, and they never outlive the window their hooks
    // return.
    std::unique_ptr<PLMMainWindowController> controller = freshWindow();
    std::unique_ptr<PLMExternalEntryPoints> entryPoints;
    QList<QUrl> opened, collected, asked;
    QStringList viewed;
    QList<PLMCommand> applicationCommands;
    QList<PLMCommand> commands;
    // Empty until a question is asked. A test that expects a second question sets it back to null
    // first, to tell the new one from the old.
    std::function<void(bool)> pendingAnswer;
    int beeps = 0;
};

// Calls a method of the service through the gdbus program and returns everything it printed, with
// the exit code through the pointer. The service must be registered in this process before.
QString gdbusCall(const QString &method, const QStringList &arguments, int *exitCode)
{
    QProcess gdbus;
    // Results come on standard output and errors on standard error; merged, a test can look for
    // either in one text.
    gdbus.setProcessChannelMode(QProcess::MergedChannels);
    // start() returns at once, and the wait below keeps the event loop running. Blocking on the
    // process instead would hang, since the thread that waits is the one that has to answer it.
    gdbus.start(QStringLiteral("gdbus"),
                QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                            QLatin1String(PLMDBusServiceName), QStringLiteral("--object-path"),
                            QLatin1String(PLMDBusObjectPath), QStringLiteral("--method"),
                            QLatin1String(PLMDBusServiceName) + u'.' + method}
                    + arguments);
    // The service answers from this thread's event loop.
    EXPECT_TRUE(PLMWaitFor([&gdbus] { return gdbus.state() == QProcess::NotRunning; }));
    *exitCode = gdbus.exitCode();
    return QString::fromUtf8(gdbus.readAll()).trimmed();
}

} // namespace

TEST(PLMExternalURLsTest, SchemeURLs)
{
    const QString home = QDir::homePath();
    // A leading ~ stands for the home folder, although no shell has seen the URL.
    PLMSchemeRequest open = PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://open?path=~/Documents")));
    EXPECT_EQ(open.kind, PLMSchemeRequest::Kind::Open);
    EXPECT_EQ(open.urls, QList<QUrl>{QUrl::fromLocalFile(home + QStringLiteral("/Documents"))});

    // The scheme and the action are recognised in capitals too, and a reveal comes out as the Open
    // kind. The second parameter, spelled URL, adds nothing to the list.
    PLMSchemeRequest reveal
        = PLMParseSchemeURL(QUrl(QStringLiteral("PELMAR://REVEAL?url=file:///etc/hosts&URL=file:///skipped")));
    EXPECT_EQ(reveal.kind, PLMSchemeRequest::Kind::Open);
    EXPECT_EQ(reveal.urls, QList<QUrl>{QUrl(QStringLiteral("file:///etc/hosts"))});

    QString query;
    // 300 short paths and an overlong one against a limit of 256: the first 256 are kept in order,
    // "/f0" to "/f255", and the rest is dropped without refusing the request.
    for (int i = 0; i < 300; ++i) {
        query += QStringLiteral("path=/f%1&").arg(i);
    }
    query += QStringLiteral("path=/") + QString(8191, u'a');
    PLMSchemeRequest many = PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://collect?") + query));
    EXPECT_EQ(many.kind, PLMSchemeRequest::Kind::Collect);
    EXPECT_EQ(many.urls.size(), 256);
    EXPECT_EQ(many.urls.last(), QUrl::fromLocalFile(QStringLiteral("/f255")));

    // The slash and 8191 letters make 8192 characters, the longest path taken. One more and the
    // path is left out, so the request parses but has no URL.
    const QString longest = QStringLiteral("/") + QString(8191, u'a');
    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://open?path=") + longest)).urls.size(), 1);
    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://open?path=") + longest + u'a')).urls.size(), 0);

    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://workspace?name=Work"))).workspaceName,
              QStringLiteral("Work"));
    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://command-palette"))).kind,
              PLMSchemeRequest::Kind::CommandPalette);
    // An unknown action under the program's own scheme is told apart from a foreign scheme, so a
    // caller can treat the two differently.
    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("pelmar://elsewhere"))).kind, PLMSchemeRequest::Kind::Other);
    EXPECT_EQ(PLMParseSchemeURL(QUrl(QStringLiteral("https://example.org"))).kind, PLMSchemeRequest::Kind::NotScheme);
}

// A name that is not UTF-8 must reach the file it names, not its U+FFFD twin.
TEST(PLMExternalURLsTest, CommandLineNamesKeepTheirBytes)
{
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const struct {
        QByteArray argument;
        QByteArray workingDirectory;
        QString text;         // what the argument becomes
        QByteArray pathBytes; // of the URL it opens; empty: left to the text
    } cases[] = {
        {"--new-window", "/w", QStringLiteral("--new-window"), {}},
        {"caf\xc3\xa9", "/w", QStringLiteral("caf\u00e9"), {}},
        {"/a/p\xff", "/w", QStringLiteral("file:///a/p%FF"), "/a/p\xff"},
        {"p\xff", "/w", QStringLiteral("file:///w/p%FF"), "/w/p\xff"},
        {"plain", "/d\xfe", QStringLiteral("file:///d%FE/plain"), "/d\xfe/plain"},
        {"/abs", "/d\xfe", QStringLiteral("/abs"), {}},
        {"~/x\xff", "/w", QString::fromLatin1(PLMFileURLForPathBytes(home + "/x\xff").toEncoded()), home + "/x\xff"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const QStringList texts = PLMExternalArgumentsFromBytes({c.argument}, c.workingDirectory);
        ASSERT_EQ(texts.size(), 1);
        EXPECT_EQ(texts.first(), c.text);
        if (!c.pathBytes.isEmpty()) {
            // The way back uses a different base folder on purpose: only a URL that is already
            // absolute still leads to the original bytes.
            EXPECT_EQ(PLMCleanLocalPathBytes(PLMURLFromExternalString(texts.first(), QStringLiteral("/elsewhere"))),
                      c.pathBytes);
        }
    }
}

// Decided before Qt has taken its own options out of the arguments: those
// (one dash or two, with their values) pass, anything else unknown ends it.
TEST(PLMCommandLineTest, QtsOptionsPassUnknownOnesAreRefused)
{
    // No exit code means that the start goes on, 2 stands for an unknown option and 0 for a
    // request that is answered and done, such as --version. Options must match in full, so
    // "-platformx" isn't taken for -platform, and after "--" nothing is read as an option.
    const struct {
        QStringList arguments;
        std::optional<int> exitCode;
        const char *refused; // named on standard error
    } cases[] = {
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("/tmp")}, std::nullopt, ""},
        {{QStringLiteral("--style=fusion"), QStringLiteral("-reverse"), QStringLiteral("--new-window")},
         std::nullopt,
         ""},
        // A value that looks like an option is Qt's all the same.
        {{QStringLiteral("-qwindowtitle"), QStringLiteral("-odd title-")}, std::nullopt, ""},
        {{QStringLiteral("--display"), QStringLiteral(":1"), QStringLiteral("-stylesheet"), QStringLiteral("a.qss")},
         std::nullopt,
         ""},
        {{QStringLiteral("--no-such-option")}, 2, "--no-such-option"},
        {{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("-x")}, 2, "-x"},
        {{QStringLiteral("-platformx")}, 2, "-platformx"},
        {{QStringLiteral("--"), QStringLiteral("-not-an-option")}, std::nullopt, ""},
        {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--version")}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const PLMCommandLineAnswer answer = PLMAnswerCommandLine(c.arguments, QStringLiteral("9.8.7"));
        EXPECT_EQ(answer.exitCode, c.exitCode);
        // An empty name means that no error text may appear, whether the start goes on or ends
        // with 0.
        if (*c.refused == 0) {
            EXPECT_TRUE(answer.error.isEmpty()) << answer.error.toStdString();
        } else {
            EXPECT_TRUE(answer.error.contains(QStringLiteral("unknown option '%1'").arg(QLatin1String(c.refused))))
                << answer.error.toStdString();
        }
    }
}

TEST_F(PLMEntryPointsTest, LocalItemsOpenAtOnceOthersAfterConfirmation)
{
    // One request with two kinds of location: the local path opens at once, and only the other is
    // held back for the question.
    entryPoints->openURLs({QUrl(QStringLiteral("pelmar://open?path=/tmp&url=plm-connection://abc/x"))});
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp"))});
    EXPECT_EQ(asked, QList<QUrl>{QUrl(QStringLiteral("plm-connection://abc/x"))});
    ASSERT_TRUE(pendingAnswer);
    pendingAnswer(false);
    // After the refusal the count is still the one local folder; what was already open stays.
    EXPECT_EQ(opened.size(), 1);

    // Collecting keeps local items at once and other locations once the
    // user confirms; a refusal keeps nothing of them.
    pendingAnswer = nullptr;
    entryPoints->openURLs({QUrl(QStringLiteral("pelmar://collect?url=plm-archive:///a.zip&path=/tmp"))});
    EXPECT_EQ(collected, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp"))});
    // The count covers what has been collected so far, so the archive that still waits for its
    // answer isn't in it.
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Collected 1 item from the desktop"));
    ASSERT_TRUE(pendingAnswer);
    EXPECT_EQ(asked.last(), QUrl(QStringLiteral("plm-archive:///a.zip")));
    pendingAnswer(true);
    // The confirmed location comes second although it was first in the URL, because the local one
    // didn't wait for it.
    EXPECT_EQ(collected,
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp")), QUrl(QStringLiteral("plm-archive:///a.zip"))}));
    PLMMainWindowCollectShelf *shelf = PLMMainWindowCollectShelf::of(*controller);
    ASSERT_NE(shelf, nullptr);
    EXPECT_TRUE(shelf->panel()->URLs().contains(QUrl(QStringLiteral("plm-archive:///a.zip"))));
    EXPECT_TRUE(controller->bars()->isVisible(PLMMainWindowBars::Bar::CollectShelf));

    // Four unrelated requests in one call, each handled by itself: the palette command reaches the
    // window and the local file the viewer, whatever becomes of the others. The single beep is for
    // the whole list.
    entryPoints->openURLs({QUrl(QStringLiteral("pelmar://workspace?name=None")),
                           QUrl(QStringLiteral("pelmar://command-palette")),
                           QUrl::fromLocalFile(QStringLiteral("/etc/hosts")), QUrl(QStringLiteral("https://x.org"))});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(commands, QList<PLMCommand>{PLMCommand::ShowCommandPalette});
    EXPECT_EQ(viewed, QStringList{QStringLiteral("/etc/hosts")});
}

TEST_F(PLMEntryPointsTest, LaunchArguments)
{
    entryPoints->handleArguments({QStringLiteral("--new-window"), QStringLiteral("--toggle-collect-shelf"),
                                  QStringLiteral("--command-palette"), QStringLiteral("."),
                                  QStringLiteral("pelmar://open?path=/etc")},
                                 QStringLiteral("/usr"));
    // New window and shelf go to the application and the palette to the window, so the two lists
    // together account for all three options.
    EXPECT_EQ(applicationCommands, (QList<PLMCommand>{PLMCommand::NewWindow, PLMCommand::ToggleCollectShelf}));
    EXPECT_EQ(commands, QList<PLMCommand>{PLMCommand::ShowCommandPalette});
    // Folders are told from files off the GUI thread.
    EXPECT_TRUE(PLMWaitFor([&] { return opened.size() == 2; }));
    // The order of the arguments is kept: "." is resolved against the given working folder and
    // comes first as /usr, then the folder from the URL.
    EXPECT_EQ(opened,
              (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/usr")), QUrl::fromLocalFile(QStringLiteral("/etc"))}));
}

TEST_F(PLMEntryPointsTest, SessionBusMethodsAnswerWithTheirResultsAndErrors)
{
    PLMDBusService service(entryPoints.get());
    // Needs a session bus with the service's name still free.
    ASSERT_TRUE(service.registerOnSessionBus());
    int exitCode = 0;

    // Both panes start at home.
    const QString home = QDir::homePath() + u'/';
    // The summary is the window's title, then the left and the right folder. %1 is the home folder
    // and appears twice, %2 is the title, and the brackets are gdbus's way of printing a result
    // that holds one list.
    EXPECT_EQ(gdbusCall(QStringLiteral("Windows"), {}, &exitCode),
              QStringLiteral("(['%2 — %1 | %1'],)").arg(home, controller->window()->windowTitle()));
    EXPECT_EQ(gdbusCall(QStringLiteral("Panes"), {}, &exitCode), QStringLiteral("(['%1', '%1'],)").arg(home));
    // An empty list has no element to show its type, so gdbus prints the type in front of it.
    EXPECT_EQ(gdbusCall(QStringLiteral("SelectedItems"), {}, &exitCode), QStringLiteral("(@as [],)"));
    EXPECT_EQ(gdbusCall(QStringLiteral("Workspaces"), {}, &exitCode), QStringLiteral("(@as [],)"));
    EXPECT_EQ(gdbusCall(QStringLiteral("ShowCommandPalette"), {}, &exitCode), QStringLiteral("(true,)"));

    // The angle brackets wrap the argument as a variant, which is how Collect takes both a list
    // and a single string. One item of the wrong type refuses the whole list. A workspace name of
    // 257 characters is refused with the same text as an empty one.
    const struct {
        const char *method;
        QStringList arguments;
        const char *expected; // a result, or the error name and text it contains
    } cases[] = {
        {"OpenWorkspace", {QStringLiteral("")}, "WrongDataType: Provide a workspace name or identifier."},
        {"OpenWorkspace", {QString(257, u'w')}, "WrongDataType: Provide a workspace name or identifier."},
        {"OpenWorkspace", {QStringLiteral("Work")}, "NoSuchObject: No matching Pelmar workspace was found."},
        {"Collect", {QStringLiteral("<['/tmp/a', '/tmp/b']>")}, "(uint32 2,)"},
        {"Collect", {QStringLiteral("<'/tmp/c'>")}, "(uint32 1,)"},
        {"Collect", {QStringLiteral("<@as []>")}, "WrongDataType: Provide between 1 and 256 file paths or URLs."},
        {"Collect", {QStringLiteral("<[<'/tmp/a'>, <1>]>")}, "WrongDataType: Every item must be a valid file path"},
        {"Reveal", {QStringLiteral("<['/tmp']>")}, "(uint32 1,)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        const QString answer = gdbusCall(QLatin1String(c.method), c.arguments, &exitCode);
        EXPECT_TRUE(answer.contains(QLatin1String(c.expected))) << qPrintable(answer);
    }
    // 257 items, one above the limit. Here the whole call is refused, unlike the scheme URL, where
    // the surplus is dropped.
    QString many = QStringLiteral("<[");
    for (int i = 0; i < 257; ++i) {
        many += QStringLiteral("'/f%1',").arg(i);
    }
    // Takes off the comma after the last item before the list is closed.
    many.chop(1);
    many += QStringLiteral("]>");
    EXPECT_TRUE(gdbusCall(QStringLiteral("Collect"), {many}, &exitCode)
                    .contains(QLatin1String("Provide between 1 and 256 file paths or URLs.")));
    // The valid requests reached the window's shelf, which keeps them.
    EXPECT_EQ(collected.size(), 3);
    // The last valid Collect brought one path, and the refused calls after it left the message
    // alone.
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Collected 1 item from the desktop"));
    const QList<QUrl> kept = PLMMainWindowCollectShelf::of(*controller)->panel()->URLs();
    for (const char *path : {"/tmp/a", "/tmp/b", "/tmp/c"}) {
        EXPECT_TRUE(kept.contains(QUrl::fromLocalFile(QLatin1String(path)))) << path;
    }
    // Only Reveal opens something; the collected paths went to the shelf and not to a pane.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp"))});

    // A second launch hands over its arguments the same way.
    gdbusCall(QStringLiteral("HandOver"), {QStringLiteral("['pelmar://collect?path=/srv']"), QStringLiteral("/")},
              &exitCode);
    EXPECT_EQ(exitCode, 0);
    // Handed over from the bus call's answer on; the window may take a moment.
    EXPECT_TRUE(PLMWaitFor([&] { return collected.size() == 4; }));
    // value() gives an empty URL if the entry is missing, so a failed wait ends in a failed
    // comparison and not in an access beyond the list.
    EXPECT_EQ(collected.value(3), QUrl::fromLocalFile(QStringLiteral("/srv")));

    // A saved workspace is listed and opens by its name in any case.
    QVariantMap state = PLMMainWindowWorkspaces::of(*controller).currentWorkspaceState();
    // toMap() returns a copy, so the changed side has to be inserted into the state again before
    // it is saved.
    QVariantMap left = state.value(QStringLiteral("left")).toMap();
    left.insert(QStringLiteral("urls"), QVariantList{QStringLiteral("file:///usr/")});
    state.insert(QStringLiteral("left"), left);
    ASSERT_TRUE(PLMWorkspaceStore::sharedStore().saveWorkspaceNamed(QStringLiteral("Work Bench"), state));
    EXPECT_EQ(gdbusCall(QStringLiteral("Workspaces"), {}, &exitCode), QStringLiteral("(['Work Bench'],)"));
    // The blanks around the name and the different case are both overlooked when the workspace is
    // looked up.
    EXPECT_EQ(gdbusCall(QStringLiteral("OpenWorkspace"), {QStringLiteral(" work bench ")}, &exitCode),
              QStringLiteral("(true,)"));
    // The answer comes back before the pane has necessarily arrived in the new folder.
    EXPECT_TRUE(PLMWaitFor(
        [&] { return controller->leftPane()->currentURL() == QUrl::fromLocalFile(QStringLiteral("/usr/")); }));
    EXPECT_EQ(controller->statusMessage(), QStringLiteral("Workspace opened: Work Bench"));
    // The store is shared and keeps what is saved, and this test itself expects an empty list at
    // its start.
    ASSERT_TRUE(PLMWorkspaceStore::sharedStore().deleteWorkspaceWithIdentifier(
        PLMWorkspaceStore::sharedStore().workspaces().value(0).identifier));
    // Frees the name and the path on the bus, so that the service can be registered again in the
    // same process.
    QDBusConnection::sessionBus().unregisterService(QLatin1String(PLMDBusServiceName));
    QDBusConnection::sessionBus().unregisterObject(QLatin1String(PLMDBusObjectPath));
}
