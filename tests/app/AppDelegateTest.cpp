// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "app/PLMMenuBar.h"
#include "app/PLMWindowRetheming.h"

#include "core/PLMSettingsStore.h"
#include "features/templates/PLMTemplatesWindowController.h"
#include "features/textcompare/PLMTextDiffWindowController.h"
#include "pane/PLMPane.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "viewers/PLMInternalViewerWindowController.h"
#include "window/PLMMainWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// A tool window of ours that is not a main window.
class PLMFakeToolWindowController : public PLMWindowController
{
    Q_OBJECT

public:
    // Drives the application delegate through its windows, its quit sequence, its launch and its
    // menu commands, with a test application that counts the quits that went through. The fixture
    // gives each test a new delegate, connects it to the application and settles queued work
    // before taking it away again. A quit is spread over several turns of the event loop, with a
    // question and then saves, so the tests turn the loop or wait before they read a count. The
    // application, its palette and the settings store outlive a single delegate, so tests that
    // change the delegate or the palette put the old one back.
    PLMFakeToolWindowController() : PLMWindowController(new QWidget) { }
};

class AppDelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app()->setDelegate(&delegate);
        // The application object is shared by the tests, so its count has to be cleared by hand.
        app()->terminations = 0;
    }
    void TearDown() override
    {
        // Let queued terminate requests and deferred deletions run while the
        // delegate still exists.
        QCoreApplication::processEvents();
        // processEvents() does not carry out deferred deletions, so they are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The delegate is a member of the fixture and is destroyed after this; the application
        // must not keep a pointer to it.
        app()->setDelegate(nullptr);
    }

    static PLMTestApplication *app() { return PLMTestApplication::instance(); }

    PLMMainWindowController *shownWindow(QPoint position)
    {
        // A transient frame keeps the window away from the saved position and size, which other
        // tests check.
        PLMMainWindowController *controller
            = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
        controller->showWindow();
        controller->window()->move(position);
        return controller;
    }

    void closeAndSettle(PLMMainWindowController *controller)
    {
        controller->window()->close();
        // Closing only queues the quit, so the count changes in the event loop and not in close().
        // The second turn runs what the first one may have queued.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    AppDelegate delegate;
};

// The available area leaves out panels and docks, and so is not always centred on the screen
// itself.
QPoint screenCenter()
{
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

} // namespace

TEST_F(AppDelegateTest, FrontmostIsTheKeyMainWindowElseTheFirstVisibleOne)
{
    EXPECT_EQ(delegate.frontmostMainWindowController(), nullptr);

    PLMMainWindowController *first = shownWindow({10, 10});
    PLMMainWindowController *second = shownWindow({40, 40});
    // Created but not shown. It still becomes the delegate's current window, which shows that
    // "current" means the last one made, not the one in front.
    PLMMainWindowController *hidden = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    EXPECT_EQ(delegate.mainWindowController(), hidden);

    // Makes the window active directly, so the test does not depend on a window manager giving it
    // the focus.
    QApplication::setActiveWindow(second->window());
    EXPECT_EQ(delegate.frontmostMainWindowController(), second);

    // While a tool window is key, menu commands go to the first visible main
    // window in creation order, not to the one used last.
    PLMFakeToolWindowController tool;
    tool.window()->show();
    QApplication::setActiveWindow(tool.window());
    EXPECT_EQ(delegate.frontmostMainWindowController(), first);

    first->window()->hide();
    EXPECT_EQ(delegate.frontmostMainWindowController(), second);
    second->window()->hide();
    // With no main window visible the answer is the current one rather than null, so commands
    // still have a target.
    EXPECT_EQ(delegate.frontmostMainWindowController(), hidden);
}

TEST_F(AppDelegateTest, NewWindowIsCentredOrOffsetFromTheFrontmostWindow)
{
    delegate.newWindow();
    ASSERT_EQ(delegate.mainWindowControllers().size(), 1);
    const QWidget *centred = delegate.mainWindowControllers()[0]->window();
    // The distance is the sum of both axes, so 2 allows one pixel each way for halves lost on odd
    // sizes.
    EXPECT_LE((centred->frameGeometry().center() - screenCenter()).manhattanLength(), 2);

    delegate.mainWindowControllers()[0]->window()->move(100, 120);
    // The new window is offset from the frontmost one, so this one is made active first.
    QApplication::setActiveWindow(delegate.mainWindowControllers()[0]->window());
    delegate.newWindow();
    ASSERT_EQ(delegate.mainWindowControllers().size(), 2);
    // 28 pixels to the right and down: 100 becomes 128 and 120 becomes 148.
    EXPECT_EQ(delegate.mainWindowControllers()[1]->window()->pos(), QPoint(128, 148));
    EXPECT_EQ(delegate.mainWindowController(), delegate.mainWindowControllers()[1]);
}

TEST_F(AppDelegateTest, WindowsOpenedLaterLeaveTheSavedFrameAlone)
{
    PLMMainWindowController *persistent = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Saved));
    persistent->showWindow();
    persistent->window()->setGeometry(50, 60, 1000, 600);
    persistent->saveFrameUsingName(QLatin1String(PLMMainWindowFrameAutosaveName));
    const QByteArray saved
        = PLMSettingsStore::sharedStore().windowFrameForName(QLatin1String(PLMMainWindowFrameAutosaveName));
    // Without this the comparison at the end could pass with two empty values.
    ASSERT_FALSE(saved.isEmpty());

    delegate.newWindow();
    delegate.openDetachedTabState(QVariantMap{{QStringLiteral("screenX"), 400}, {QStringLiteral("screenY"), 300.0}});
    // mid(1) leaves out the first window, whose frame is the saved one. The others are resized and
    // closed because those are the moments at which a window could save its frame.
    for (PLMMainWindowController *controller : PLMShellsOf(delegate.mainWindowControllers().mid(1))) {
        // The empty name is what keeps these windows from writing over the saved frame.
        EXPECT_TRUE(controller->frameAutosaveName().isEmpty());
        controller->window()->resize(960, 580);
        controller->window()->close();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(PLMSettingsStore::sharedStore().windowFrameForName(QLatin1String(PLMMainWindowFrameAutosaveName)), saved);

    // A later window with the persistent frame restores it.
    PLMMainWindowController *restored = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Saved));
    // The size from the saved frame, not the 960 by 580 of the windows closed last.
    EXPECT_EQ(restored->window()->size(), QSize(1000, 600));
}

TEST_F(AppDelegateTest, DetachedTabWindowIsPlacedUnderTheDropPoint)
{
    delegate.openDetachedTabState(QVariantMap{{QStringLiteral("screenX"), 400}, {QStringLiteral("screenY"), 300.0}});
    ASSERT_EQ(delegate.mainWindowControllers().size(), 1);
    // The window lies 90 pixels left of the drop point and 18 above it: 400 - 90 = 310 and 300 -
    // 18 = 282. One coordinate is an integer and the other a double, and both are accepted.
    EXPECT_EQ(delegate.mainWindowControllers()[0]->window()->pos(), QPoint(310, 282));

    // The text "400" is not taken as a number, although QVariant could convert it. With one
    // coordinate unusable the drop point is ignored and the window is centred.
    delegate.openDetachedTabState(
        QVariantMap{{QStringLiteral("screenX"), QStringLiteral("400")}, {QStringLiteral("screenY"), 300}});
    ASSERT_EQ(delegate.mainWindowControllers().size(), 2);
    const QWidget *centred = delegate.mainWindowControllers()[1]->window();
    EXPECT_LE((centred->frameGeometry().center() - screenCenter()).manhattanLength(), 2);
}

TEST_F(AppDelegateTest, ClosingAnyMainWindowEndsTheApplication)
{
    PLMMainWindowController *first = shownWindow({10, 10});
    PLMMainWindowController *second = shownWindow({40, 40});
    closeAndSettle(first);
    // One window is still open, yet the application quits: it does not wait for the last one.
    EXPECT_EQ(app()->terminations, 1);
    // The closed window has left the list, and the remaining one has become the current window in
    // place of the newer or older choice.
    EXPECT_EQ(delegate.mainWindowControllers(), QList<PLMMainWindow *>{second});
    EXPECT_EQ(delegate.mainWindowController(), second);
    EXPECT_TRUE(delegate.isTerminatingAfterMainWindowClose());
}

TEST_F(AppDelegateTest, QuitHidesEveryWindowBeforeTheDelegateFinishes)
{
    PLMMainWindowController *first = shownWindow({10, 10});
    PLMMainWindowController *second = shownWindow({40, 40});
    // A plain widget that the delegate has never been told about. It must be hidden as well, so
    // the quit has to go through all top-level widgets.
    QWidget tool;
    tool.show();
    // Stays -1 if the signal never comes, which keeps "nothing visible" apart from "not checked".
    int visibleAtTheEnd = -1;
    // The windows are counted inside the signal, because afterwards it could not be told whether
    // they were hidden before or after it.
    const QMetaObject::Connection connection = QObject::connect(app(), &PLMApplication::terminating, [&] {
        visibleAtTheEnd = 0;
        for (const QWidget *widget : QApplication::topLevelWidgets()) {
            visibleAtTheEnd += widget->isVisible() ? 1 : 0;
        }
    });
    app()->terminate();
    // The lambda refers to local variables, so it must be cut off before the test returns.
    QObject::disconnect(connection);
    EXPECT_EQ(app()->terminations, 1);
    EXPECT_EQ(visibleAtTheEnd, 0);
    EXPECT_FALSE(first->window()->isVisible());
    EXPECT_FALSE(second->window()->isVisible());
    EXPECT_FALSE(tool.isVisible());
}

TEST_F(AppDelegateTest, TextDiffQuestionDecidesTheQuit)
{
    struct Case {
        AppDelegate::TextDiffQuitAnswer answer;
        // No value means that the answer does not lead to a save, and the save hook must then not
        // be called.
        std::optional<bool> saveSucceeds; // when saving is asked for
        int terminations;
        bool stillTerminating;
    };
    const Case cases[] = {
        {AppDelegate::TextDiffQuitAnswer::Cancel, std::nullopt, 0, false},
        {AppDelegate::TextDiffQuitAnswer::DontSave, std::nullopt, 1, true},
        {AppDelegate::TextDiffQuitAnswer::SaveChanges, true, 1, true},
        {AppDelegate::TextDiffQuitAnswer::SaveChanges, false, 0, false},
    };
    for (const Case &c : cases) {
        // Each row has a delegate of its own, so a quit called off in one row leaves no state for
        // the next.
        AppDelegate caseDelegate;
        app()->setDelegate(&caseDelegate);
        app()->terminations = 0;
        int questions = 0;
        bool saveAsked = false;
        // In order: whether a Text Diff window is unsaved, how to save, and what the user answers.
        // The first is true throughout, so each quit has to ask.
        caseDelegate.setTerminationHooks({
            [] { return true; },
            [&](std::function<void(bool)> done) {
                saveAsked = true;
                // The save reports back on a later turn, as a real one would, so the sequence must
                // wait for it. `done` and the result are copied, because this hook has returned by
                // then.
                QTimer::singleShot(0, [done, ok = c.saveSucceeds.value_or(false)] { done(ok); });
            },
            [&] {
                ++questions;
                return c.answer;
            },
        });
        PLMMainWindowController *first
            = PLMShellOf(caseDelegate.createMainWindowController(PLMMainWindowFrame::Transient));
        PLMMainWindowController *second
            = PLMShellOf(caseDelegate.createMainWindowController(PLMMainWindowFrame::Transient));
        first->showWindow();
        second->showWindow();
        first->window()->close();
        // The question alone is not enough: with SaveChanges the sequence goes on after it.
        // Waiting for the pending flag to clear covers both a quit that finished and one that was
        // called off.
        ASSERT_TRUE(PLMWaitFor([&] { return questions == 1 && !app()->isTerminationPending(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(saveAsked, c.saveSucceeds.has_value());
        EXPECT_EQ(app()->terminations, c.terminations) << int(c.answer);
        // After a cancel or a failed save the flag must go back to false, or a later close would
        // be taken for part of a quit already under way.
        EXPECT_EQ(caseDelegate.isTerminatingAfterMainWindowClose(), c.stillTerminating);
        // A quit that goes ahead hides the windows; one called off leaves them.
        EXPECT_EQ(second->window()->isVisible(), c.terminations == 0);

        // Covers the Cancel row and the row with the failed save.
        if (!c.stillTerminating) {
            // The quit was called off; closing the other window asks again.
            second->window()->close();
            EXPECT_TRUE(PLMWaitFor([&] { return questions == 2; }));
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Given back before caseDelegate goes out of scope, and after the queued work that may
        // still use it has run.
        app()->setDelegate(&delegate);
    }
}

TEST_F(AppDelegateTest, QuitRequestDuringTheTextDiffQuestionDoesNotRunTheSequenceAgain)
{
    // The real question runs a nested event loop; a second quit request
    // (another window closing, a signal) is delivered inside it.
    int questions = 0;
    delegate.setTerminationHooks({
        [] { return true; },
        [](std::function<void(bool)> done) { done(true); },
        [&] {
            // Counted before anything else, so a question asked again from inside the nested loop
            // would be seen.
            ++questions;
            // The sequence is in its asking state while the question is open, which is how a
            // second request can tell that one is running.
            EXPECT_EQ(delegate.terminationState(), PLMTerminationSequence::State::AskingToSave);
            // Asks for a second quit the first time only. If the sequence did run again, the test
            // would fail on the count instead of nesting without end.
            if (questions == 1) {
                app()->requestTermination();
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            }
            return AppDelegate::TextDiffQuitAnswer::DontSave;
        },
    });
    app()->requestTermination();
    ASSERT_TRUE(PLMWaitFor([&] { return app()->terminations > 0; }));
    // Two more turns give a second quit the chance to show itself before the counts are read.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(app()->terminations, 1);
}

// Unsaved internal editors join the question; their saves follow the Text
// Diff windows' and a failure calls the quit off.
TEST_F(AppDelegateTest, UnsavedEditorsJoinTheQuitQuestion)
{
    struct Case {
        const char *name;
        bool textDiffUnsaved;
        bool editorsUnsaved;
        bool editorSaveSucceeds;
        int questions;
        // The save hooks in the order of their calls. "diff" is listed even for an editor alone,
        // because the Text Diff step runs whenever the answer is to save.
        QStringList saves;
        int terminations;
    };
    const Case cases[] = {
        {"nothing unsaved", false, false, true, 0, {}, 1},
        {"an editor alone", false, true, true, 1, {"diff", "editor"}, 1},
        {"both", true, true, true, 1, {"diff", "editor"}, 1},
        {"an editor that fails to save", false, true, false, 1, {"diff", "editor"}, 0},
    };
    for (const Case &c : cases) {
        AppDelegate caseDelegate;
        app()->setDelegate(&caseDelegate);
        app()->terminations = 0;
        int questions = 0;
        QStringList saves;
        // The last two hooks belong to the editors and match the first two. There is one question
        // for both kinds of window, so two unsaved kinds still give a count of 1.
        caseDelegate.setTerminationHooks({
            [&] { return c.textDiffUnsaved; },
            [&](std::function<void(bool)> done) {
                saves.append(QStringLiteral("diff"));
                // Answers at once, while the editors' hook answers later; the sequence has to cope
                // with both.
                done(true);
            },
            [&] {
                ++questions;
                return AppDelegate::TextDiffQuitAnswer::SaveChanges;
            },
            [&] { return c.editorsUnsaved; },
            [&](std::function<void(bool)> done) {
                saves.append(QStringLiteral("editor"));
                QTimer::singleShot(0, [done, ok = c.editorSaveSucceeds] { done(ok); });
            },
        });
        app()->requestTermination();
        // The editors answer on a later turn of the event loop.
        ASSERT_TRUE(PLMWaitFor([&] { return saves == c.saves && !app()->isTerminationPending(); })) << c.name;
        // Where a quit is expected, it gets up to half a second to finish; where none is, this is
        // true at once. The result is not used, since the expectations below report a miss with
        // the row's name.
        PLMWaitFor([&] { return app()->terminations == c.terminations; }, std::chrono::milliseconds(500));
        QCoreApplication::processEvents();
        EXPECT_EQ(questions, c.questions) << c.name;
        EXPECT_EQ(saves, c.saves) << c.name;
        EXPECT_EQ(app()->terminations, c.terminations) << c.name;
        app()->setDelegate(&delegate);
    }
}

TEST_F(AppDelegateTest, ShiftAtLaunchResetsTheFirstWindowLayout)
{
    for (const bool shift : {false, true}) {
        // A frame saved by an earlier session.
        {
            // Made without the delegate, to leave a frame and a splitter position behind as a
            // former run would. Both are written again for each pass, because the pass with Shift
            // resets them.
            PLMMainWindowController earlier;
            earlier.window()->setGeometry(30, 40, 940, 600);
            earlier.saveFrameUsingName(QLatin1String(PLMMainWindowFrameAutosaveName));
            PLMSettingsStore::sharedStore().setMainPaneSplitFraction(0.3);
        }
        AppDelegate launching;
        // Stands in for the keyboard. It must be set before the launch call, which reads the
        // modifiers.
        launching.setKeyboardModifiersSource([shift] { return shift ? Qt::ShiftModifier : Qt::NoModifier; });
        launching.applicationDidFinishLaunching();
        ASSERT_EQ(launching.mainWindowControllers().size(), 1);
        PLMMainWindowController *controller = PLMShellOf(launching.mainWindowControllers()[0]);
        EXPECT_TRUE(controller->window()->isVisible());
        EXPECT_EQ(controller->frameAutosaveName(), QLatin1String(PLMMainWindowFrameAutosaveName));
        if (shift) {
            // It is enough that the earlier size is gone; the size after a reset is not fixed
            // here.
            EXPECT_NE(controller->window()->size(), QSize(940, 600));
            // The reset reaches the stored value too, so 0.3 does not return at the next launch.
            EXPECT_EQ(PLMSettingsStore::sharedStore().mainPaneSplitFraction(), 0.5);
            EXPECT_EQ(controller->statusMessage(), QStringLiteral("Window position, size, and pane splitter reset"));
        } else {
            EXPECT_EQ(controller->window()->size(), QSize(940, 600));
            EXPECT_EQ(PLMSettingsStore::sharedStore().mainPaneSplitFraction(), 0.3);
        }
        // Hidden and not closed, since closing a main window would start a quit.
        launching.mainWindowControllers()[0]->window()->hide();
    }
}

TEST_F(AppDelegateTest, SettingsChangeRethemesToolWindowsButNotMainWindows)
{
    PLMMainWindowController *main = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    PLMTestTree tree;
    tree.file(QStringLiteral("a.txt"), "text");
    PLMInternalViewerWindowController viewer(QUrl::fromLocalFile(tree.path(QStringLiteral("a.txt"))));
    PLMInternalEditorWindowController editor(QUrl::fromLocalFile(tree.path(QStringLiteral("a.txt"))));
    PLMFakeToolWindowController toolController;
    QWidget &tool = *toolController.window();
    // A window without a controller. It counts as handling its own theme, so the pass has to leave
    // it alone.
    QWidget foreign;

    // Main windows and unknown ones look after themselves, the viewer and the editor take the
    // feature theme, and other windows with a controller take the system's.
    EXPECT_EQ(PLMThemeForWindow(main->window()), PLMWindowTheme::OwnHandling);
    EXPECT_EQ(PLMThemeForWindow(viewer.window()), PLMWindowTheme::Feature);
    EXPECT_EQ(PLMThemeForWindow(editor.window()), PLMWindowTheme::Feature);
    EXPECT_EQ(PLMThemeForWindow(&tool), PLMWindowTheme::System);
    EXPECT_EQ(PLMThemeForWindow(&foreign), PLMWindowTheme::OwnHandling);

    // The pass itself runs from any thread's notification and touches only
    // the windows above.
    delegate.applicationDidFinishLaunching();
    QPalette odd;
    // Red marks a palette that has not been renewed; no theme is expected to use it.
    odd.setColor(QPalette::Window, Qt::red);
    tool.setPalette(odd);
    foreign.setPalette(odd);
    std::thread poster(
        [] { PLMNotificationCenter::defaultCenter().post(QLatin1String(PLMSettingsDidChangeNotification)); });
    // The main thread is held here until the post has returned, so posting must not wait for the
    // main thread. The palettes change afterwards, when the loop below turns.
    poster.join();
    EXPECT_TRUE(PLMWaitFor([&] { return tool.palette().color(QPalette::Window) != QColor(Qt::red); }));
    // Checked after the tool window has changed, which shows that the pass has run and skipped
    // this one.
    EXPECT_EQ(foreign.palette().color(QPalette::Window), QColor(Qt::red));
    for (PLMMainWindowController *controller : PLMShellsOf(delegate.mainWindowControllers())) {
        controller->window()->hide();
    }
}

TEST_F(AppDelegateTest, ADesktopPaletteTurningDarkRethemesToolWindows)
{
    PLMTestTree tree;
    tree.file(QStringLiteral("a.txt"), "text");
    PLMInternalViewerWindowController viewer(QUrl::fromLocalFile(tree.path(QStringLiteral("a.txt"))));
    delegate.applicationDidFinishLaunching();
    // The viewer takes its colours from the palette's fallbacks; red marks
    // a theme nobody renewed.
    QPalette stale = viewer.window()->palette();
    stale.setColor(QPalette::Window, Qt::red);
    viewer.window()->setPalette(stale);

    // The palette belongs to the whole application, so it is kept here and put back below for the
    // other tests.
    const QPalette before = QApplication::palette();
    QPalette flipped = before;
    const bool wasDark = PLMApplicationPaletteIsDark();
    // The new palette is the opposite of whatever the machine uses: 240 is light and 30 is dark. A
    // fixed dark palette would change nothing on a desktop that is dark already.
    flipped.setColor(QPalette::Window, wasDark ? QColor(240, 240, 240) : QColor(30, 30, 30));
    flipped.setColor(QPalette::WindowText, wasDark ? Qt::black : Qt::white);
    QApplication::setPalette(flipped);
    EXPECT_TRUE(PLMWaitFor([&] { return viewer.window()->palette().color(QPalette::Window) != QColor(Qt::red); }));
    // Compared before the old palette returns, because the expected colour follows the current
    // one. This also rules out a window that has merely lost its red.
    EXPECT_EQ(viewer.window()->palette().color(QPalette::Window), PLMFeatureBackgroundColor());
    QApplication::setPalette(before);
    for (PLMMainWindowController *controller : PLMShellsOf(delegate.mainWindowControllers())) {
        controller->window()->hide();
    }
}

TEST_F(AppDelegateTest, CommandsGoToTheApplicationOrTheFrontmostWindow)
{
    PLMApplicationCommands &commands = *delegate.commands();
    // There is no main window yet, so the commands that are enabled here must be handled by the
    // application itself.
    EXPECT_TRUE(commands.validateCommand(PLMCommand::NewWindow).enabled);
    EXPECT_TRUE(commands.validateCommand(PLMCommand::ShowAbout).enabled);
    EXPECT_FALSE(commands.validateCommand(PLMCommand::ToggleHidden).enabled); // no main window could do it
    // False tells the caller that nobody took the command.
    EXPECT_FALSE(commands.performCommand(PLMCommand::ToggleHidden));
    EXPECT_TRUE(commands.performCommand(PLMCommand::NewWindow));
    EXPECT_EQ(delegate.mainWindowControllers().size(), 1);
}

TEST_F(AppDelegateTest, FilesMenuComparesTheTwoPanesSelectedFiles)
{
    PLMTestTree tree;
    tree.file("a/x.txt", "one\n").file("b/x.txt", "two\n");
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    controller->showWindow();
    const char *folders[] = {"a", "b"};
    PLMPane *panes[] = {controller->leftPane(), controller->rightPane()};
    for (int i = 0; i < 2; ++i) {
        panes[i]->goToURL(QUrl::fromLocalFile(tree.path(QString::fromLatin1(folders[i])) + u'/'));
        // The listing arrives after goToURL() has returned, and a file cannot be selected before
        // its item exists. The pane is copied into the lambda, so each wait looks at its own pane.
        ASSERT_TRUE(PLMWaitFor([pane = panes[i]] { return !pane->isListingInProgress() && !pane->items().isEmpty(); }));
        PLMTestSelectMatching(*panes[i], u"x.txt"_qs);
    }
    // The menu is installed once; an existing one is used as it is.
    if (!delegate.commands()->menuBar()) {
        delegate.commands()->installMenu();
    }
    QAction *item = delegate.commands()->menuBar()->actionForCommand(PLMCommand::ShowTextDiff);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"Compare Text Files…"_qs);
    item->trigger();
    PLMTextDiffWindowController *diff = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        // The entries are guarded pointers and may have become null; qobject_cast gives null for
        // those, as it does for windows of another kind.
        for (const QPointer<PLMWindowController> &window : controller->utilityWindows()) {
            diff = qobject_cast<PLMTextDiffWindowController *>(window.data());
        }
        // The window appears before the comparison is done, so the wait also asks for a result and
        // for the work to have ended.
        return diff && diff->diffResult() && !diff->isComparing();
    }));
    EXPECT_EQ(diff->rightDocument().url.fileName(), u"x.txt"_qs);
    // Each file has one line, "one" against "two", which is paired as a change rather than counted
    // as one removed and one added.
    EXPECT_EQ(diff->statusText(), u"1 changed  •  0 added  •  0 removed"_qs);
}

TEST_F(AppDelegateTest, FilesMenuOpensTheTemplatesEditorOfTheWindow)
{
    PLMMainWindowController *controller
        = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
    controller->showWindow();
    if (!delegate.commands()->menuBar()) {
        delegate.commands()->installMenu();
    }
    QAction *item = delegate.commands()->menuBar()->actionForCommand(PLMCommand::ManageNewFileTemplates);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"Manage New-File Templates…"_qs);
    item->trigger();
    PLMTemplatesWindowController *editor = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        // Looked up among the controller's children, so the editor must belong to the window whose
        // menu command opened it. It is searched for anew on each try until it is visible.
        editor = controller->findChild<PLMTemplatesWindowController *>();
        return editor && editor->window()->isVisible();
    }));
    EXPECT_EQ(editor->window()->windowTitle(), u"New-File Templates"_qs);
    // The name field is filled without a click, so the editor opens with a template already
    // selected.
    EXPECT_EQ(editor->nameField()->text(), u"Plain Text"_qs);
}

#include "AppDelegateTest.moc"
