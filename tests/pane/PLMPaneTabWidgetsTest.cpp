// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/tabs/PLMPaneTabs.h"
#include "pane/widgets/PLMBreadcrumbBar.h"
#include "pane/widgets/PLMBreadcrumbButton.h"
#include "pane/widgets/PLMTabButton.h"
#include "pane/widgets/PLMTabStrip.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// Drives the tab strip, tab buttons and breadcrumb widgets with synthetic mouse, hover and drag
// events, and checks the geometry and colour functions by direct calls. Most widget tests build
// the widget on its own, send it an event and read the outcome from a signal spy or a handler that
// counts. The strip test that uses a real pane runs both ways: pane and settings changes must show
// in the strip, and signals emitted by the strip must move the pane. That test also changes the
// shared settings store, so it has to put the old value back.
PLMTabStripEntry entry(const QString &title, bool closable)
{
    PLMTabStripEntry tab;
    tab.title = title;
    tab.showsCloseButton = closable;
    tab.detachable = true;
    return tab;
}
} // namespace

TEST(PLMTabButton, TextRectangle)
{
    QFont font;
    font.setPixelSize(12);
    const QRectF plain
        = PLMTabButtonTextRect(QRectF(0, 0, 120, 20), "a", PLMTabMark::None, PLMTabCloseRoom::None, font);
    // The text keeps 7 free on both sides: 7 + 106 + 7 = 120.
    EXPECT_EQ(plain.x(), 7);
    EXPECT_EQ(plain.width(), 106);
    const QRectF marked
        = PLMTabButtonTextRect(QRectF(0, 0, 120, 20), "a", PLMTabMark::Leading, PLMTabCloseRoom::None, font);
    // A leading mark pushes the text start 14 to the right, from 7 to 21.
    EXPECT_EQ(marked.x(), 21);
    // Forty wide letters cannot fit in 120, so the text takes all the room it is given and the
    // rectangle's edges show the limits.
    const QString wide(40, u'W');
    const QRectF clear
        = PLMTabButtonTextRect(QRectF(0, 0, 120, 20), wide, PLMTabMark::None, PLMTabCloseRoom::Reserved, font);
    // Room for the close square moves the left limit from 7 to 19; the right one stays at 120 - 7
    // = 113, leaving 94 for text.
    EXPECT_EQ(clear.x(), 19);
    EXPECT_EQ(clear.right(), 113);
}

TEST(PLMTabButton, Colours)
{
    EXPECT_DOUBLE_EQ(PLMColorBrightness(QColor(Qt::white)), 1.0);
    EXPECT_DOUBLE_EQ(PLMColorBrightness(QColor()), 0.0);
    const QColor half = PLMInterpolatedColor(QColor(0, 0, 0), QColor(255, 255, 255), 0.5);
    // The tolerance allows for channel rounding: 127 of 255 is about 0.498.
    EXPECT_NEAR(half.redF(), 0.5, 0.01);
    // An invalid start colour has nothing to blend from, so the end colour comes back whatever the
    // fraction.
    EXPECT_EQ(PLMInterpolatedColor(QColor(), QColor(Qt::red), 0.3), QColor(Qt::red));
    // A fraction above 1 is clamped, so 7 gives the end colour. Comparing rgb() leaves out the
    // colour spec and the finer channel precision that QColor's == also looks at.
    EXPECT_EQ(PLMInterpolatedColor(QColor(Qt::black), QColor(Qt::red), 7).rgb(), QColor(Qt::red).rgb());
}

TEST(PLMTabStrip, ButtonsSignalsAndCloseMark)
{
    PLMTabStrip strip;
    strip.resize(400, 22);
    strip.setTabs({entry("one", true), entry("two", true)});
    strip.show();
    ASSERT_EQ(strip.tabCount(), 2);
    QSignalSpy clicked(&strip, &PLMTabStrip::tabClicked);
    QSignalSpy closed(&strip, &PLMTabStrip::tabCloseRequested);
    PLMTabButton *second = strip.buttonAt(1);
    // Both clicks below use this same point, so hovering is the only thing that can turn a tab
    // click into a close request.
    const QPoint inCloseSquare = second->closeButtonRect().center();

    // Not hovered: the close square is an ordinary click.
    QTest::mouseClick(second, Qt::LeftButton, {}, inCloseSquare);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().value<qsizetype>(), 1);
    EXPECT_EQ(closed.count(), 0);

    // mouseClick sends just a press and a release to the widget, so the hover state needs an enter
    // event of its own.
    QEnterEvent enter(inCloseSquare, second->mapToGlobal(inCloseSquare), second->mapToGlobal(inCloseSquare));
    QApplication::sendEvent(second, &enter);
    ASSERT_TRUE(second->closeButtonVisible());
    QTest::mouseClick(second, Qt::LeftButton, {}, inCloseSquare);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.first().first().value<qsizetype>(), 1);

    // Rebuilding from inside a handler is safe: old buttons go later.
    QObject::connect(&strip, &PLMTabStrip::tabClicked, &strip, [&strip] { strip.setTabs({entry("only", false)}); });
    // The handler replaces both tabs while the clicked button is still delivering its event. Do
    // not use the pointer to the second button after this.
    QTest::mouseClick(strip.buttonAt(0), Qt::LeftButton);
    EXPECT_EQ(strip.tabCount(), 1);
    QSignalSpy added(&strip, &PLMTabStrip::addTabRequested);
    QTest::mouseClick(strip.addButton(), Qt::LeftButton);
    EXPECT_EQ(added.count(), 1);
}

TEST(PLMFilePaneTabs, StripFollowsThePane)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // The store is shared with other tests, so the old value is kept for the last line. Checks
    // here are EXPECT, not ASSERT: an early return would skip the restore.
    const bool always = settings.boolForKey(PLMSettingAlwaysShowTabBar);
    PLMPaneHarness harness;
    auto &pane = *harness.pane;
    PLMTabStrip *strip = pane.tabs().strip();
    QWidget host;
    // isVisible() is true only when the ancestors are visible too, so the strip needs a shown
    // parent before its own visibility can be tested.
    strip->setParent(&host);
    host.show();

    settings.setBool(false, PLMSettingAlwaysShowTabBar);
    EXPECT_EQ(strip->tabCount(), 1);
    // The change notice reaches the strip on the main queue.
    EXPECT_TRUE(PLMWaitFor([&] { return !strip->isVisible(); }));
    pane.tabs().newTabWithURL(fileURL("/data/b"));
    EXPECT_EQ(strip->tabCount(), 2);
    // A second tab brings the strip back although the setting is still off.
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->buttonAt(1)->selectedTab);
    pane.tabs().setTabsBarVisible(false);
    EXPECT_FALSE(strip->isVisible());
    pane.tabs().setTabsBarVisible(true);
    // With the setting on, the strip must stay visible at the end, when closing a tab leaves just
    // one.
    settings.setBool(true, PLMSettingAlwaysShowTabBar);

    Q_EMIT strip->tabClicked(0);
    EXPECT_EQ(pane.currentURL(), fileURL("/data/start"));
    Q_EMIT strip->tabCloseRequested(1);
    EXPECT_EQ(pane.tabs().count(), 1);
    EXPECT_TRUE(strip->isVisible());
    settings.setBool(always, PLMSettingAlwaysShowTabBar);
}

TEST(PLMBreadcrumbButton, DropsAndSpringLoading)
{
    PLMBreadcrumbButton button;
    button.url = fileURL("/data");
    button.springDelay = std::chrono::milliseconds(30);
    int opened = 0;
    int cancelled = 0;
    std::vector<std::pair<QList<QUrl>, bool>> drops;
    button.springOpenHandler = [&opened] { ++opened; };
    button.springCancelHandler = [&cancelled] { ++cancelled; };
    button.dropHandler = [&drops](const QList<QUrl> &urls, bool move) { drops.emplace_back(urls, move); };
    button.resize(100, 18);

    QMimeData files;
    files.setUrls({fileURL("/src/a")});
    QMimeData text;
    text.setText("hello");

    // No file URLs: no hover.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(button.isDragHovered());

    // Leaving before the delay opens nothing.
    QDragEnterEvent brief(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &brief);
    EXPECT_TRUE(button.isDragHovered());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&button, &leave);
    // Cancelling undoes a spring opening; nothing had opened yet, so the handler stays quiet.
    EXPECT_EQ(cancelled, 0);

    // Resting opens (once: the brief hover's timer, due first, does
    // nothing); leaving without a drop cancels.
    QDragEnterEvent rest(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&button, &rest);
    EXPECT_TRUE(PLMWaitFor([&opened] { return opened >= 1; }, std::chrono::seconds(5)));
    EXPECT_EQ(opened, 1);
    QDragLeaveEvent leaveAgain;
    QApplication::sendEvent(&button, &leaveAgain);
    EXPECT_EQ(cancelled, 1);

    // A drop with Shift moves; the later exit cancels nothing.
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&button, &again);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&button, &drop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, QList<QUrl>{fileURL("/src/a")});
    // The drag offers both copy and move, so it is Shift that decides for move.
    EXPECT_TRUE(drops[0].second);
    bool later = false;
    // Waits 60 ms, twice the spring delay, so a timer left running by the last drag enter would
    // have fired. Both counters run through the whole test and must still hold the 1 from the
    // earlier rest and leave.
    QTimer::singleShot(button.springDelay * 2, [&later] { later = true; });
    EXPECT_TRUE(PLMWaitFor([&later] { return later; }));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(cancelled, 1);
}

TEST(PLMBreadcrumbBar, KeepsLeadingSegments)
{
    PLMBreadcrumbBar bar;
    bar.iconProvider = [](const QUrl &) { return QIcon(); };
    PLMBreadcrumbContext context;
    context.rootVolumeName = [] { return QStringLiteral("Disk"); };
    bar.setSegments(PLMBreadcrumbSegmentsForURL(fileURL("/data/docs/sub"), context));
    // The root counts as a segment: root, data, docs and sub make 4.
    ASSERT_EQ(bar.segmentCount(), 4);
    // A QPointer turns null if the button is deleted, so the comparison below cannot be fooled by
    // a new button at the old address.
    QPointer<PLMBreadcrumbButton> data = bar.segmentAt(1);
    EXPECT_TRUE(bar.segmentAt(0)->resourceRoot);
    bar.setSegments(PLMBreadcrumbSegmentsForURL(fileURL("/data"), context));
    EXPECT_EQ(bar.segmentCount(), 2);
    EXPECT_EQ(bar.segmentAt(1), data.data());
    QSignalSpy clicked(&bar, &PLMBreadcrumbBar::segmentClicked);
    bar.show();
    QTest::mouseClick(bar.segmentAt(1), Qt::LeftButton, {}, QPoint(5, 9));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.first().first().toUrl(), fileURL("/data"));
}
