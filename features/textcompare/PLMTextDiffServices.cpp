// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/textcompare/PLMTextDiffServices.h"

#include "features/textcompare/PLMTextDiffWindowController.h"

#include <QList>
#include <QPointer>

namespace {

// Keeps the list of open Text Diff controllers and answers questions over it: whether one has
// unsaved changes, and saving those that do. The list is one function-local static, purged of
// destroyed controllers on each access. Saving walks a copy of it through callbacks, where a
// finished save starts the search for the next window and a failed one ends the walk.
QList<QPointer<PLMTextDiffWindowController>> &openControllers()
{
    static QList<QPointer<PLMTextDiffWindowController>> controllers;
    controllers.removeAll(nullptr);
    return controllers;
}

// The snapshot's pointers keep nothing alive on their own: a window closed
// (or destroyed) during the chain is skipped when its turn comes.
void saveControllers(QList<QPointer<PLMTextDiffWindowController>> controllers, qsizetype index,
                     std::function<void(bool)> completion)
{
    for (; index < controllers.size(); ++index) {
        PLMTextDiffWindowController *controller = controllers.at(index);
        if (controller && controller->hasUnsavedChanges()) {
            break;
        }
    }
    if (index >= controllers.size()) {
        completion(true);
        return;
    }
    controllers.at(index)->saveAll([controllers, index, completion](bool saved) {
        if (saved) {
            // Moves past the window just saved even if it reports changes again, so the chain
            // cannot loop on one window.
            saveControllers(controllers, index + 1, completion);
        } else {
            completion(false);
        }
    });
}

} // namespace

void PLMTextDiffRegisterController(PLMTextDiffWindowController *controller)
{
    if (!openControllers().contains(controller)) {
        openControllers().append(controller);
    }
}

void PLMTextDiffUnregisterController(PLMTextDiffWindowController *controller)
{
    openControllers().removeAll(controller);
}

bool PLMTextDiffHasUnsavedChanges()
{
    for (const QPointer<PLMTextDiffWindowController> &controller : openControllers()) {
        if (controller && controller->hasUnsavedChanges()) {
            return true;
        }
    }
    return false;
}

void PLMTextDiffSaveAllOpenWindows(std::function<void(bool success)> completion)
{
    if (!completion) {
        completion = [](bool) {};
    }
    // The list is copied into the chain's parameter, so windows that open or close while a save
    // waits do not shift the indexes.
    saveControllers(openControllers(), 0, std::move(completion));
}
