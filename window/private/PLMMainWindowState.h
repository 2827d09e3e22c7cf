// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMLifetime.h"
#include "platform/PLMNotificationCenter.h"
#include "window/PLMMainWindowController.h"
#include "window/layout/PLMMainWindowCommandRowsService.h"
#include "window/layout/PLMMainWindowPanels.h"
#include "window/services/PLMMainWindowFileHistory.h"
#include "window/services/PLMMainWindowShelfService.h"
#include "window/services/PLMMainWindowSidePreviewPlace.h"
#include "window/services/PLMMainWindowToolServices.h"
#include "window/status/PLMMainWindowTasksService.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>

#include <memory>
#include <typeindex>
#include <unordered_map>

// The state of one main window; its members keep the order in which they were
// made and are destroyed in reverse.
struct PLMMainWindowController::Private {
    // Panes and focus.
    PLMPane *leftPane = nullptr;
    PLMPane *rightPane = nullptr;
    PLMPane *activePane = nullptr;
    bool changingActivePane = false;
    PLMMainWindowPaneDelegate *paneDelegate = nullptr;
    PLMMainWindowKeys *keys = nullptr;
    PLMMainWindowTargets *targets = nullptr;
    PLMMainWindowAutomation *automation = nullptr;
    PLMMainWindowOpener *opener = nullptr;
    PLMMainWindowStaging *staging = nullptr;
    // Nothing is written before both panes took their stored tabs.
    bool tabSessionsRestored = false;

    // Splits.
    PLMMainWindowSplits *splits = nullptr;
    QPointer<QWidget> leftPaneView;
    QPointer<QWidget> rightPaneView;
    bool firstLayoutPassScheduled = false;

    // Rows.
    PLMStatusRow *statusRow = nullptr;
    PLMCommandRows *rows = nullptr;
    PLMMainWindowBars *bars = nullptr;
    PLMMainWindowChrome *chrome = nullptr;
    QPointer<PLMMainToolbar> toolbar; // a child of the window

    // Status tasks (the registry's cancel set is read from workers under its
    // lock) and their progress windows.
    std::unique_ptr<PLMStatusTaskRegistry> statusTasks;
    PLMStatusTaskCenter *statusTaskCenter = nullptr;
    PLMProgressWindows *progressWindows = nullptr;
    std::unique_ptr<PLMMainWindowFileHistory> history;

    QList<QPointer<PLMWindowController>> utilityWindows;
    // The services offered to the window's features.
    std::unique_ptr<PLMMainWindowPanels> panels;
    std::unique_ptr<PLMMainWindowToolServices> toolServices;
    std::unique_ptr<PLMMainWindowTasksService> tasksService;
    std::unique_ptr<PLMMainWindowCommandRowsService> commandRows;
    std::unique_ptr<PLMMainWindowShelfService> shelfService;
    std::unique_ptr<PLMMainWindowSidePreviewPlace> sidePreviewPlace;
    std::unordered_map<std::type_index, void *> services;

    PLMNotificationObserver settingsObserver;
    QMetaObject::Connection focusConnection;
    PLMLifetime lifetime; // last: guards blocks queued with `this`
};
