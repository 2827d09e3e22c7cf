// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppDelegate.h"
#include "app/PLMApplicationCommands.h"
#include "pane/PLMPane.h"
#include "tests/app/PLMTestApplication.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowSplits.h"

#include <QApplication>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

// Whether the pane has finished listing and lists something.
inline bool PLMAppTestListed(const PLMPane *pane)
{
    return !pane->isListingInProgress() && !pane->items().isEmpty();
}

// A real main window of the application with its menu bar, driven by keys as
// a user presses them: each goes through the application's key routing and
// the menu shortcuts.
class PLMAppWindowTest : public ::testing::Test
{
public:
    // Opens the window on `left` and `right`, active, with the left pane
    // listed and focused. Call from SetUp() after making the folders.
    void openWindow(const QUrl &left, const QUrl &right)
    {
        PLMTestApplication::instance()->setDelegate(&delegate);
        delegate.commands()->installMenu();
        controller = PLMShellOf(delegate.createMainWindowController(PLMMainWindowFrame::Transient));
        controller->leftPane()->goToURL(left);
        controller->rightPane()->goToURL(right);
        controller->showWindow();
        QWidget *window = controller->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(PLMWaitFor([this] {
            return PLMAppTestListed(controller->leftPane()) && controller->splits()->isPaneSplitReady()
                && !controller->rightPane()->isListingInProgress();
        }));
        controller->leftPane()->focus();
    }

    void TearDown() override
    {
        if (controller) {
            controller->window()->hide();
        }
        PLMTestApplication::instance()->setDelegate(nullptr);
    }

    // The widget a key goes to: the focus, else the window's focus child.
    QWidget *keyTarget() const
    {
        if (QWidget *focus = QApplication::focusWidget()) {
            return focus;
        }
        QWidget *window = controller->window();
        return window->focusWidget() ? window->focusWidget() : window;
    }
    // A key as the user presses it.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(keyTarget(), key, modifiers); }
    void type(const QString &text) { QTest::keyClicks(keyTarget(), text); }

    // Before the delegate: its windows close before the folders go.
    PLMTestTree tree;
    AppDelegate delegate;
    PLMMainWindowController *controller = nullptr;
};
