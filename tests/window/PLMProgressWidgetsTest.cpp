// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/progress/PLMForegroundTransferWindowController.h"
#include "window/status/PLMProgressBarValue.h"

#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

// Follows one window from its initial texts through two progress updates to cancelling. The order
// matters: the second update relies on the detail left by the first, and the clicks come after the
// window is shown.
TEST(PLMForegroundTransferWindowTest, ShowsWhatItIsGivenAndCancelsOnce)
{
    PLMForegroundTransferWindowController window(QStringLiteral("Copying 2 items"), QString());
    EXPECT_EQ(window.title(), QStringLiteral("Copying 2 items"));
    EXPECT_EQ(window.detailText(), QStringLiteral("Preparing..."));
    EXPECT_EQ(window.percentText(), QStringLiteral("  0%"));
    EXPECT_EQ(window.timingText(), QStringLiteral("Elapsed 00:00:00  ·  ETA --"));
    EXPECT_EQ(window.currentItemText(), QString());

    window.updateProgress(0.999, QStringLiteral("Copy a.bin"), QStringLiteral("a.bin"),
                          QStringLiteral("Items done: 1 of 2"), 0, 0, std::nullopt);
    // The fraction is cut down to whole percents, not rounded: 0.999 gives 0.99 and " 99%", so
    // "100%" appears only at 1.0. The text is padded to three digits.
    EXPECT_DOUBLE_EQ(window.barFraction(), 0.99);
    EXPECT_EQ(window.percentText(), QStringLiteral(" 99%"));
    EXPECT_EQ(window.currentItemText(), QStringLiteral("a.bin"));
    EXPECT_EQ(window.itemProgressText(), QStringLiteral("Items done: 1 of 2"));
    // An empty detail keeps the shown one; no current item hides its line.
    window.updateProgress(1.0, QString());
    EXPECT_EQ(window.detailText(), QStringLiteral("Copy a.bin"));
    EXPECT_EQ(window.currentItemText(), QString());
    EXPECT_DOUBLE_EQ(window.barFraction(), 1.0);
    EXPECT_EQ(window.percentText(), QStringLiteral("100%"));

    window.showWindow();
    int calls = 0;
    // Runs inside the first click, so these checks show that both buttons are already disabled by
    // the time the handler is called.
    window.cancelHandler = [&] {
        ++calls;
        EXPECT_FALSE(window.cancelButton()->isEnabled());
        EXPECT_FALSE(window.backgroundButton()->isEnabled());
    };
    window.cancelButton()->click();
    // Qt ignores click() on a disabled button, so the second click leaves the count at 1.
    window.cancelButton()->click();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(window.isOpen());
}

namespace {

// Counts the paint events that reach one widget through an event filter. Returning false passes
// each event on, so the widget still paints as usual.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace

// A new value is painted with the window's next update, never inside the
// call: a synchronous paint per transfer update held the GUI thread.
TEST(PLMProgressBarValueTest, NewValuesPaintWithTheNextUpdate)
{
    QWidget window;
    auto *bar = new QProgressBar(&window);
    bar->resize(300, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets paints left over from showing the window run before the counter is installed, so that
    // the zero below speaks only of the new value.
    QCoreApplication::processEvents();
    PaintCounter paints(bar);

    PLMSetProgressBarValue(bar, 0, 1000, 500);
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(bar->value(), 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 2000));
    EXPECT_TRUE(bar->updatesEnabled());

    // Busy: the range alone changes.
    PLMSetProgressBarValue(bar, 0, 0, std::nullopt);
    EXPECT_EQ(bar->maximum(), 0);

    // A window with updates off gets them back for the bar too.
    window.setUpdatesEnabled(false);
    // The bar's own updates are off here only because its window's are. Qt turns them on again
    // with the window unless the bar was disabled explicitly, so the check below would catch a
    // call that left it so.
    PLMSetProgressBarValue(bar, 0, 1000, 700);
    window.setUpdatesEnabled(true);
    EXPECT_TRUE(bar->updatesEnabled());
    EXPECT_EQ(bar->value(), 700);
}
