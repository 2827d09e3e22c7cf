// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting by a signal. The quit runs in a child process, this binary started
// again with a child argument: the real application object and delegate, a
// main window, and either a block on a serial queue that waits on a condition
// nobody signals (a listing on a dead mount) or tool windows that no main
// window owns.
#include "app/AppDelegate.h"
#include "app/PLMApplication.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMExternalEntryPoints.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMStandardLocations.h"
#include "platform/PLMUserDefaults.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestMain.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMInternalViewerWindowController.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using namespace std::chrono_literals;

constexpr char kChildArgument[] = "--quit-with-stuck-queue";
constexpr char kWindowsChildArgument[] = "--quit-with-windows";

int visibleWindows()
{
    int count = 0;
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        count += widget->isVisible() ? 1 : 0;
    }
    return count;
}

// Prints "ready <visible windows>" once the first window is up, and
// "terminating <visible windows>" when the application ends.
int runChild(int argc, char **argv)
{
    PLMApplication app(argc, argv);
    AppDelegate delegate;
    app.setDelegate(&delegate);

    // Never signalled, never freed: the waiting thread outlives everything.
    struct Stuck {
        std::mutex mutex;
        std::condition_variable never;
    };
    auto *stuck = new Stuck;
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.test-stuck"))->async([stuck] {
        std::unique_lock lock(stuck->mutex);
        stuck->never.wait(lock, [] { return false; });
    });

    QObject::connect(&app, &PLMApplication::terminating, [] {
        std::printf("terminating %d\n", visibleWindows());
        std::fflush(stdout);
        // Changed after the delegate's own flush: must still reach the file.
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingShowHiddenFiles));
    });
    // Ready once the first main window shows (it appears after the launch
    // block, once its panes are laid out).
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        if (visibleWindows() == 0) {
            return;
        }
        poll->stop();
        PLMSettingsStore::sharedStore().setBool(true, QLatin1String(PLMSettingIgnoreSystemFKeys));
        std::printf("ready %d\n", visibleWindows());
        std::fflush(stdout);
    });
    poll->start(10);
    return app.run();
}

// A viewer of argv[2] from the command line, another handed over, and an
// editor of it that nobody owns (as the chat view leaves one). Prints
// "ready" once all are up, and "freed <kind> <application there>" as each
// controller goes.
int runWindowsChild(int argc, char **argv)
{
    PLMApplication app(argc, argv);
    const QString file = QString::fromLocal8Bit(argv[2]);
    AppDelegate delegate;
    delegate.setLaunchArguments({file});
    app.setDelegate(&delegate);
    const auto reportFreed = [](QObject *controller, const char *kind) {
        QObject::connect(controller, &QObject::destroyed, [kind] {
            std::printf("freed %s %d\n", kind, QCoreApplication::instance() ? 1 : 0);
            std::fflush(stdout);
        });
    };
    bool handedOver = false;
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [&] {
        QList<PLMInternalViewerWindowController *> viewers;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *viewer
                = qobject_cast<PLMInternalViewerWindowController *>(PLMWindowController::controllerForWindow(widget))) {
                viewers.append(viewer);
            }
        }
        if (viewers.size() == 1 && !handedOver) {
            handedOver = true;
            delegate.commands()->entryPoints()->handleArguments({file}, QStringLiteral("/"));
            auto *editor = new PLMInternalEditorWindowController(QUrl::fromLocalFile(file));
            reportFreed(editor, "editor");
            editor->showWindow();
        }
        if (viewers.size() < 2) {
            return;
        }
        poll->stop();
        for (PLMInternalViewerWindowController *viewer : viewers) {
            reportFreed(viewer, "viewer");
        }
        std::printf("ready %d\n", visibleWindows());
        std::fflush(stdout);
    });
    poll->start(10);
    return app.run();
}

// Starts this binary again with `arguments` and its settings in `config`;
// true once it printed "ready".
bool startChild(QProcess &child, const QString &config, const QStringList &arguments, QByteArray &output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    return child.waitForStarted()
        && PLMWaitFor(
               [&] {
                   output += child.readAllStandardOutput();
                   return output.contains("ready");
               },
               60s);
}

// Ending takes well under a second; not ending within a minute is a hang
// (the child is killed then).
bool signalAndWaitForTheEnd(QProcess &child, int signalNumber)
{
    if (::kill(static_cast<pid_t>(child.processId()), signalNumber) != 0) {
        return false;
    }
    if (PLMWaitFor([&] { return child.state() == QProcess::NotRunning; }, 60s)) {
        return true;
    }
    child.kill();
    child.waitForFinished(5000);
    return false;
}

} // namespace

TEST(PLMQuitTest, ASignalFreesTheToolWindowsNoMainWindowOwnsBeforeTheApplicationGoes)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("notes.txt"), "a line of text\n").folder(QStringLiteral("config"));
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        QProcess child;
        QByteArray output;
        ASSERT_TRUE(startChild(child, tree.path(QStringLiteral("config")),
                               {QLatin1String(kWindowsChildArgument), tree.path(QStringLiteral("notes.txt"))}, output))
            << "the windows never came up: " << output.constData();

        ASSERT_TRUE(signalAndWaitForTheEnd(child, signalNumber)) << "the child did not end";
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        output += child.readAllStandardOutput();
        EXPECT_EQ(output.count("freed viewer 1\n"), 2) << output.constData();
        EXPECT_EQ(output.count("freed editor 1\n"), 1) << output.constData();
    }
}

// A queue that never finishes does not keep the program from ending.
TEST(PLMQuitTest, SigtermWithAStuckQueueHidesTheWindowsAndEnds)
{
    PLMTestTree config;
    QProcess child;
    QByteArray output;
    ASSERT_TRUE(startChild(child, config.root(), {QLatin1String(kChildArgument)}, output))
        << "the child never came up: " << output.constData();
    EXPECT_TRUE(output.startsWith("ready ") && !output.startsWith("ready 0")) << output.constData();

    ASSERT_TRUE(signalAndWaitForTheEnd(child, SIGTERM)) << "the child did not end";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    output += child.readAllStandardOutput();
    // The windows were gone when the application said it ends, which is
    // before the event loop ends and so before the queues get their grace.
    EXPECT_TRUE(output.contains("\nterminating 0\n")) << output.constData();

    const QString file = QFileInfo(PLMUserDefaultsFilePath()).fileName();
    PLMUserDefaults written(config.root() + QStringLiteral("/PelmarFileManager/") + file);
    EXPECT_TRUE(written.boolForKey(QLatin1String(PLMSettingIgnoreSystemFKeys)));
    EXPECT_TRUE(written.boolForKey(QLatin1String(PLMSettingShowHiddenFiles)));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], kChildArgument) == 0) {
        return runChild(argc, argv);
    }
    if (argc > 2 && std::strcmp(argv[1], kWindowsChildArgument) == 0) {
        return runWindowsChild(argc, argv);
    }
    return PLMRunTests<PLMTestApplication>(argc, argv);
}
