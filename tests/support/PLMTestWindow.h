// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pane/PLMPane.h"
#include "tests/support/PLMTestWait.h"
#include "window/PLMMainWindowController.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// A main window whose frame is not saved, its left pane on `left` and its
// right pane on `right`, shown; returned once both panes ended their listing
// and the left one lists something, with the left pane active. A window that
// does not get there fails the test (and is still returned).
inline std::unique_ptr<PLMMainWindowController>
PLMOpenTestWindow(const QUrl &left, const QUrl &right, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto controller = std::make_unique<PLMMainWindowController>();
    controller->setFrameAutosaveName(QString());
    controller->leftPane()->goToURL(left);
    controller->rightPane()->goToURL(right);
    controller->showWindow();
    const PLMPane *leftPane = controller->leftPane();
    const PLMPane *rightPane = controller->rightPane();
    EXPECT_TRUE(PLMWaitFor(
        [&] {
            return !leftPane->isListingInProgress() && !leftPane->items().isEmpty()
                && !rightPane->isListingInProgress();
        },
        timeout))
        << "the window's panes did not list " << left.toString().toStdString() << " and "
        << right.toString().toStdString();
    controller->setActivePane(controller->leftPane());
    return controller;
}
