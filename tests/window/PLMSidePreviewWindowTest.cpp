// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview in a main window, driven by its keys: Shift+F3 shows the
// selected file, the preview follows the selection, Super+Alt+W wraps, and
// the panel keeps its width through hiding and showing by key, menu command
// and toolbar.
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/sidepreview/PLMMainWindowSidePreview.h"
#include "features/viewing/PLMMainWindowViewing.h"
#include "host/PLMMenuItemValidation.h"
#include "pane/PLMPane.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMQuickLookWindowController.h"
#include "viewers/PLMSidePreviewFindRow.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewMedia.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewViewController.h"
#include "viewers/PLMSidePreviewWidgets.h"
#include "window/PLMMainWindowController.h"
#include "window/chrome/PLMMainToolbar.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMMainWindowSplits.h"
#include "window/layout/PLMStableSplitView.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Without a selected item this gives a null string, so callers can compare names without checking
// for null first.
QString selectedName(const PLMPane *pane)
{
    const PLMItemRef item = pane->selectedItem();
    return item ? item->name : QString();
}

// Runs a real main window over a small temporary folder and drives it by key presses. Visibility,
// width and word wrap of the preview are kept in shared settings, so both ends of each test reset
// them.
class PLMSidePreviewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        // Shift+F3 toggles, so the panel has to start hidden: a visible state left by an earlier
        // test would make the first press hide it.
        settings.setLayoutValue(QVariant(), QLatin1String(PLMSettingShowSidePreview));
        settings.setLayoutValue(QVariant(), QLatin1String(PLMSidePreviewWidthKey));
        settings.setPreviewWordWrap(false);
        // One file for each kind of display: a short text, a line of 412 characters that needs
        // wrapping, and 64 zero bytes that are shown as hex.
        tree.file("alpha.txt", "first file\n")
            .file("beta.txt", "second file " + QByteArray(400, 'x') + "\n")
            .file("gamma.bin", QByteArray(64, '\0'));
    }
    void TearDown() override
    {
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        settings.setLayoutValue(QVariant(), QLatin1String(PLMSettingShowSidePreview));
        settings.setLayoutValue(QVariant(), QLatin1String(PLMSidePreviewWidthKey));
        settings.setPreviewWordWrap(false);
    }

    // Tests that need more files must add them to the tree before calling this, as the wait covers
    // only the first listing.
    std::unique_ptr<PLMMainWindowController> makeWindow()
    {
        auto controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.root() + u'/'));
        controller->window()->resize(1200, 800);
        controller->showWindow();
        PLMPane *pane = controller->leftPane();
        // Needs a finished, non-empty listing and a laid-out pane split, since the tests press
        // keys and measure widths right away. A timeout is recorded but the window is still
        // returned.
        EXPECT_TRUE(PLMWaitFor([&] {
            return !pane->isListingInProgress() && !pane->items().isEmpty() && controller->splits()->isPaneSplitReady();
        }));
        return controller;
    }

    // Presses Down at most six times and not at all if the file is already selected. It never goes
    // up, so a test has to visit its files in listing order, and a folder with many more files
    // would need a higher limit. The final comparison also covers a match reached by the last
    // press.
    bool selectByKeys(PLMMainWindowController &window, const QString &name)
    {
        for (int step = 0; step < 6 && selectedName(window.leftPane()) != name; ++step) {
            PLMTestWindowKeyDown(window, Qt::Key_Down);
        }
        return selectedName(window.leftPane()) == name;
    }

    PLMTestTree tree;
};

} // namespace

TEST_F(PLMSidePreviewWindowTest, ShiftF3ShowsTheSelectedFileAndFollowsTheSelection)
{
    auto window = makeWindow();
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("alpha.txt")));
    // The panel exists before it is first shown, so its inactive state can be checked up front.
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    EXPECT_FALSE(panel->isActive());

    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    EXPECT_TRUE(window->splits()->isSidePreviewVisible());
    EXPECT_TRUE(panel->isActive());
    // The text arrives after the key press returns, hence the wait; once it is there, the title
    // and visibility can be checked directly.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->currentText() == QLatin1String("first file\n"); }));
    EXPECT_EQ(panel->titleText(), QStringLiteral("alpha.txt"));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->pages()->textView()->isVisible());

    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("beta.txt")));
    // Title and text are waited for separately, because the previous file's content may still be
    // showing just after the selection moves.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->titleText() == QLatin1String("beta.txt"); }));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->currentText().startsWith(QLatin1String("second file")); }));

    // Command 130 by its key (Super+Alt+W) wraps the long line, and again
    // unwraps it.
    EXPECT_EQ(panel->pages()->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+W")));
    EXPECT_EQ(panel->pages()->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(panel->pages()->wordWrapButton()->isChecked());
    // The wrap state must agree in three places: the text view, the button and the stored setting.
    EXPECT_TRUE(PLMSettingsStore::sharedStore().previewWordWrap());
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Ctrl+Opt+W")));
    EXPECT_EQ(panel->pages()->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);

    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("gamma.bin")));
    // The mode is chosen from the content: zero bytes are not shown as text. A hex line begins
    // with a 16-digit offset, two spaces and then the bytes.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->mode() == PLMPreviewMode::Hex; }));
    EXPECT_TRUE(panel->pages()->currentText().startsWith(QLatin1String("0000000000000000  00 00")));

    // Hidden, the panel is switched off: late results are dropped.
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    EXPECT_FALSE(window->splits()->isSidePreviewVisible());
    EXPECT_FALSE(panel->isActive());
}

// The panel's Quick Look button runs the command its key and menu item run:
// the selection opens in the window's Quick Look window.
TEST_F(PLMSidePreviewWindowTest, TheQuickLookButtonOpensTheSelection)
{
    auto window = makeWindow();
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("alpha.txt")));
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    QToolButton *button = nullptr;
    // The button is recognised by the start of its tooltip, so rewording that tooltip breaks this
    // search.
    for (QToolButton *candidate : panel->findChildren<QToolButton *>()) {
        if (candidate->toolTip().startsWith(QLatin1String("Open the full Quick Look panel"))) {
            button = candidate;
        }
    }
    ASSERT_NE(button, nullptr);
    button->click();
    PLMQuickLookWindowController *quickLook = nullptr;
    ASSERT_TRUE(PLMWaitFor([&] {
        // Assigned again at each poll because the window may not exist yet; when the wait
        // succeeds, the pointer is set for the checks below.
        quickLook = PLMMainWindowViewing::of(*window)->quickLookWindow();
        return quickLook && quickLook->window()->isVisible();
    }));
    EXPECT_EQ(quickLook->window()->windowTitle(), QStringLiteral("alpha.txt"));
    quickLook->window()->close();
}

// Each way of toggling has to change the split, the panel's active state and the toolbar button
// together, and bring the panel back at the width the user gave it.
TEST_F(PLMSidePreviewWindowTest, KeyMenuToolbarAndCloseButtonKeepTheWidth)
{
    auto window = makeWindow();
    PLMMainWindowSplits &splits = *window->splits();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    // The sizes read next are of use only once the layout has given the panel some width.
    ASSERT_TRUE(PLMWaitFor([&] { return splits.sidePreviewView()->width() > 0; }));
    // The user drags the panel to 400.
    QList<int> sizes = splits.workspacePanelSplitView()->sizes();
    // The middle part gives up what the panel gains, and the total stays the same so that
    // QSplitter does not rescale the values. For example, 200, 700 and 300 become 200, 600 and
    // 400.
    const int total = sizes[0] + sizes[1] + sizes[2];
    splits.workspacePanelSplitView()->setSizes({sizes[0], total - sizes[0] - 400, 400});
    // One round trip through the split code itself, before the user's ways are tried, checks that
    // the width of 400 survives being hidden.
    splits.setPanelVisible(PLMMainWindowSplits::Panel::SidePreview, false, true);
    splits.setPanelVisible(PLMMainWindowSplits::Panel::SidePreview, true, true);
    // Two pixels of tolerance for layout rounding; the stored width is compared exactly further
    // down.
    EXPECT_NEAR(splits.sidePreviewView()->width(), 400, 2);

    struct Way {
        const char *name;
        std::function<void()> toggle;
    };
    // Each entry flips the state, so the same call serves for hiding and for showing.
    const Way ways[] = {
        {"Shift+F3", [&] { PLMTestWindowPress(*window, QStringLiteral("Shift+F3")); }},
        {"View menu", [&] { window->handleCommand(PLMCommand::ToggleSidePreview); }},
        {"toolbar", [&] { window->toolbar()->panelButton(1)->click(); }},
    };
    // Every round begins and ends with the panel visible. That lets the ways run in turn, but a
    // way that fails to toggle also upsets the expectations of the rounds after it.
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        way.toggle();
        EXPECT_FALSE(splits.isSidePreviewVisible());
        EXPECT_FALSE(panel->isActive());
        // The toolbar button must follow even when the key or the menu did the toggling.
        EXPECT_FALSE(window->toolbar()->panelButton(1)->isChecked());
        way.toggle();
        EXPECT_TRUE(splits.isSidePreviewVisible());
        EXPECT_TRUE(panel->isActive());
        EXPECT_TRUE(window->toolbar()->panelButton(1)->isChecked());
        EXPECT_NEAR(splits.sidePreviewView()->width(), 400, 2);
    }
    EXPECT_EQ(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMSidePreviewWidthKey)).toInt(), 400);

    // The panel's own close button hides it as Shift+F3 does.
    panel->findChild<QToolButton *>(QStringLiteral("PLMSidePreviewCloseButton"))->click();
    EXPECT_FALSE(splits.isSidePreviewVisible());
    // Closing also stores the hidden state, and does not merely hide the widget.
    EXPECT_FALSE(PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMSettingShowSidePreview)).toBool());
}

TEST_F(PLMSidePreviewWindowTest, AJpegZoomsByKeyAndFitsFromTheViewMenu)
{
    // Larger than the 1200 by 800 window, so fitting it has to shrink it and the fitted
    // magnification is below 1.
    QImage picture(1600, 1000, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    ASSERT_TRUE(picture.save(tree.path("delta.jpg"), "JPG"));
    auto window = makeWindow();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("delta.jpg")));
    // Visible alone is not enough: the zoom checks need an image that also reports zoom support.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->image()->isImageVisible() && panel->image()->supportsZoom(); }));
    // The baseline for the rest of the test: zooming in must exceed it and Zoom to Fit must return
    // to it.
    const double fit = panel->image()->magnification();
    EXPECT_LT(fit, 1.0);
    EXPECT_TRUE(window->validateCommand(PLMCommand::ZoomPreviewImageToFit).enabled);
    EXPECT_TRUE(window->validateCommand(PLMCommand::ZoomPreviewImageIn).enabled);

    // Focus in the preview: Ctrl+= zooms in above the fit.
    panel->image()->view()->setFocus();
    // The key is sent only after the focus has arrived, since it is meant for the image and not
    // for the pane.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->image()->view()->hasFocus(); }));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Equal, Qt::ControlModifier, QStringLiteral("=")));
    EXPECT_GT(panel->image()->magnification(), fit);
    // Zooming by hand leaves the fit mode, and the label has to show that too.
    EXPECT_FALSE(panel->image()->fitsViewport());
    EXPECT_NE(panel->image()->zoomLabelText(), QStringLiteral("Fit"));

    // View > Zoom to Fit.
    window->handleCommand(PLMCommand::ZoomPreviewImageToFit);
    // The panel has not changed size in between, so the fit is computed from the same numbers and
    // may differ only by floating-point noise.
    EXPECT_NEAR(panel->image()->magnification(), fit, 1e-9);
    EXPECT_TRUE(panel->image()->fitsViewport());
    EXPECT_EQ(panel->image()->zoomLabelText(), QStringLiteral("Fit"));
}

TEST_F(PLMSidePreviewWindowTest, AnMp4PlaysFromTheViewMenuAndADamagedOneSaysSo)
{
    // The movie is generated on the spot, so without the tool there is nothing to play and the
    // test is skipped.
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Thirty seconds of a moving colour pattern: long enough to jump ten seconds ahead without
    // reaching the end.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                           QStringLiteral("-i"), QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-t"),
                           QStringLiteral("30"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                           tree.path("delta.mp4")}),
        0);
    // Sorts after delta.mp4, so it can be reached later with Down alone.
    tree.file("epsilon.mp4", "a text file with a movie's name\n");
    // The program's icons, so the control row shows symbols as it does for a user.
    PLMUseStandardIconTheme();
    auto window = makeWindow();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("delta.mp4")));
    // Checked before any wait: right after the selection the movie is not loaded yet, and the menu
    // must not offer playback.
    EXPECT_FALSE(window->validateCommand(PLMCommand::TogglePreviewVideoPlayback).enabled);
    ASSERT_TRUE(PLMWaitFor([&] { return panel->media()->canControl(); }, 20s));
    // Selecting a movie loads it but must not start it.
    EXPECT_FALSE(panel->media()->isPlaying());
    // Paused on its first frame, which is on screen: the test pattern's
    // colours, not a black box.
    ASSERT_TRUE(PLMWaitFor([&] { return !panel->media()->view()->picture().isNull(); }, 20s));
    const QImage shown = panel->media()->view()->grab().toImage();
    int lit = 0;
    // Samples every fourth pixel in both directions and counts those with a grey value above 40 of
    // 255.
    for (int y = 0; y < shown.height(); y += 4) {
        for (int x = 0; x < shown.width(); x += 4) {
            lit += qGray(shown.pixel(x, y)) > 40 ? 1 : 0;
        }
    }
    // More than a quarter of the samples must be lit, which leaves room for dark bars around the
    // picture. A view of 320 by 240 gives 80 × 60 = 4800 samples, so more than 1200 are needed.
    EXPECT_GT(lit, (shown.width() / 4) * (shown.height() / 4) / 4);
    EXPECT_TRUE(window->validateCommand(PLMCommand::TogglePreviewVideoPlayback).enabled);
    EXPECT_TRUE(window->validateCommand(PLMCommand::ForwardPreviewVideo).enabled);

    // View > Play/Pause, then Forward 10 Seconds: the position moves on, and
    // the control row's button shows the other state.
    const QImage playLook = panel->media()->playPauseButton()->grab().toImage();
    window->handleCommand(PLMCommand::TogglePreviewVideoPlayback);
    ASSERT_TRUE(PLMWaitFor([&] { return panel->media()->isPlaying(); }));
    EXPECT_EQ(panel->media()->playPauseButton()->accessibleName(), QStringLiteral("Pause"));
    // Compares the drawn button as well, since the accessible name could change while the symbol
    // stays the same.
    EXPECT_NE(panel->media()->playPauseButton()->grab().toImage(), playLook);
    window->handleCommand(PLMCommand::ForwardPreviewVideo);
    // Positions are in milliseconds, so this is the ten-second mark.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->media()->position() >= 10'000; }));
    // Space on the focused video pauses it.
    panel->media()->view()->setFocus();
    ASSERT_TRUE(PLMWaitFor([&] { return panel->media()->view()->hasFocus(); }));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Space, {}, QStringLiteral(" ")));
    ASSERT_TRUE(PLMWaitFor([&] { return !panel->media()->isPlaying(); }));
    window->handleCommand(PLMCommand::StopPreviewVideo);
    // Stop goes back to the start, unlike the pause before it; anything within the first second is
    // accepted.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->media()->position() < 1'000; }));

    // A text file named like a movie: its message, and the panes go on.
    window->leftPane()->focus();
    // Down has to reach the pane again, which is why the focus was moved off the video first.
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("epsilon.mp4")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->messageTitleText() == QLatin1String("Cannot play this video"); }, 20s));
    // The failed file must turn the playback command off again, although the previous movie had
    // enabled it.
    EXPECT_FALSE(window->validateCommand(PLMCommand::TogglePreviewVideoPlayback).enabled);
    // Leaving the damaged file by key shows that the pane still reacts after the failure.
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Home));
    EXPECT_NE(selectedName(window->leftPane()), QStringLiteral("epsilon.mp4"));
}

// The search first covers the loaded page, and Find Next then carries it on through the rest of
// the file and loads the page around the hit.
TEST_F(PLMSidePreviewWindowTest, CtrlFFindsAHitBeyondThePage)
{
    // Each line has 22 bytes, so the file has 1,320,000 and is far longer than a page.
    QByteArray text = QByteArray("plain words on a line\n").repeated(60'000);
    // Replaces six bytes by six, so no offset shifts. 1,000,000 is 12 bytes into its line, which
    // puts the word inside one line without touching a newline.
    text.replace(1'000'000, 6, "needle");
    tree.file("delta.txt", text);
    auto window = makeWindow();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("delta.txt")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->isTextVisible() && panel->pages()->pageLength() > 0; }));

    panel->pages()->textView()->setFocus();
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->textView()->hasFocus(); }));
    // With the focus in the text, Ctrl+F opens the panel's own find row.
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f")));
    ASSERT_TRUE(panel->find()->field()->hasFocus());
    // Typed with a capital while the file has lower case, so a hit also shows that the search
    // ignores case.
    QTest::keyClicks(panel->find()->field(), QStringLiteral("Needle"));
    // Typing searches only the page on show, which is near the start of the file and has no hit.
    EXPECT_EQ(panel->find()->matchLabelText(), QStringLiteral("0"));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_G, Qt::ControlModifier, QStringLiteral("g")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->find()->matchLabelText() == QLatin1String("1/1"); }));
    // The new page begins 4096 bytes before the hit, at 995,904, so the text leading up to it is
    // visible as well.
    EXPECT_EQ(panel->pages()->offset(), 1'000'000u - 4096);
    EXPECT_EQ(panel->pages()->textView()->textCursor().selectedText(), QStringLiteral("needle"));
    // There is no second hit, so the search reports the end instead of starting over at the first
    // one.
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_G, Qt::ControlModifier, QStringLiteral("g")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->find()->matchLabelText() == QLatin1String("End"); }));
}

// Shift+Tab takes the keyboard from the pane into the shown panel; there the
// text keeps its own keys, Tab, Shift+Tab and Escape go back to the pane, and
// a key the text does not use (Insert) is the pane's.
TEST_F(PLMSidePreviewWindowTest, KeysGoIntoThePanelAndBackToThePane)
{
    auto window = makeWindow();
    PLMPane *pane = window->leftPane();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    window->window()->activateWindow();
    // Qt reports a focus widget only while one of the application's windows is active, and the
    // checks below depend on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("beta.txt")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->isTextVisible() && panel->pages()->pageLength() > 0; }));
    // The focus may sit on the pane's view or on a child of it. isAncestorOf is false for the
    // widget itself, hence the separate comparison, and no focus at all counts as outside.
    const auto inPane = [&] {
        const QWidget *focus = QApplication::focusWidget();
        return focus && (focus == pane->view() || pane->view()->isAncestorOf(focus));
    };
    const auto inPanel = [&] { return panel->pages()->textView()->hasFocus(); };
    pane->focus();
    ASSERT_TRUE(PLMWaitFor(inPane));

    struct Leaving {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // Qt delivers Shift+Tab as Key_Backtab, so the second row uses that key and not Key_Tab with
    // Shift.
    const Leaving leaving[] = {
        {"Tab", Qt::Key_Tab, {}},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier},
        {"Escape", Qt::Key_Escape, {}},
    };
    // Each round starts in the pane, enters the panel and leaves by one key. Ending in the pane is
    // what lets the next round enter again with the same Shift+Tab.
    for (const Leaving &out : leaving) {
        SCOPED_TRACE(out.name);
        EXPECT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Backtab, Qt::ShiftModifier));
        ASSERT_TRUE(PLMWaitFor(inPanel));
        // The text scrolls with the arrows: they stay in the panel.
        PLMTestWindowKeyDown(*window, Qt::Key_Down);
        EXPECT_TRUE(inPanel());
        // The pane's selection has not moved, so the arrow key did not reach it as well.
        EXPECT_EQ(selectedName(pane), QStringLiteral("beta.txt"));
        EXPECT_TRUE(PLMTestWindowKeyDown(*window, out.key, out.modifiers));
        EXPECT_TRUE(PLMWaitFor(inPane));
    }

    EXPECT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Backtab, Qt::ShiftModifier));
    ASSERT_TRUE(PLMWaitFor(inPanel));
    // The key does two things here: it is passed on to the pane, and the focus goes back there
    // with it.
    EXPECT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_Insert));
    EXPECT_TRUE(PLMWaitFor(inPane));
    EXPECT_NE(pane->selectedURLs().size(), 1) << "Insert toggled the pane's current row";
}

// With lines unwrapped, a hit past the right edge scrolls into view.
TEST_F(PLMSidePreviewWindowTest, FindScrollsAHitPastTheRightEdgeIntoView)
{
    // The word starts at column 3007 (6 + 3000 + 1), far beyond the right edge of a 1200-pixel
    // window.
    tree.file("wide.txt", "start " + QByteArray(3000, 'x') + " needle\nsecond line\n");
    auto window = makeWindow();
    PLMSidePreviewViewController *panel = PLMMainWindowSidePreview::of(*window)->panel();
    ASSERT_TRUE(PLMTestWindowPress(*window, QStringLiteral("Shift+F3")));
    ASSERT_TRUE(selectByKeys(*window, QStringLiteral("wide.txt")));
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->isTextVisible() && panel->pages()->pageLength() > 0; }));
    // A precondition: with wrapping on there would be no sideways scrolling to test.
    ASSERT_FALSE(panel->pages()->isWordWrapEnabled());

    panel->pages()->textView()->setFocus();
    ASSERT_TRUE(PLMWaitFor([&] { return panel->pages()->textView()->hasFocus(); }));
    ASSERT_TRUE(PLMTestWindowKeyDown(*window, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f")));
    QTest::keyClicks(panel->find()->field(), QStringLiteral("needle"));
    // Here the hit is on the loaded page, so typing alone finds it and Ctrl+G is not needed.
    ASSERT_TRUE(PLMWaitFor([&] { return panel->find()->matchLabelText() == QLatin1String("1/1"); }));
    PLMPreviewTextView *text = panel->pages()->textView();
    // cursorRect is in viewport coordinates, so it must lie between 0 and the viewport's width.
    // The scroll bar must also have moved, which rules out a cursor still waiting at the start of
    // the line.
    const auto hitShown = [text] {
        const QRect hit = text->cursorRect(text->textCursor());
        return text->horizontalScrollBar()->value() > 0 && hit.left() >= 0 && hit.right() <= text->viewport()->width();
    };
    // Polled because the scrolling may follow the label; on failure the scroll position is
    // printed.
    EXPECT_TRUE(PLMWaitFor(hitShown)) << text->horizontalScrollBar()->value();
}
