// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/history/PLMHistoryCommands.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/history/PLMFileHistory.h"

#include <QMetaObject>
#include <QWidget>

namespace {

// Both commands share this path: a text field being edited takes the request, and only without one
// does the file history run.
void run(PLMWindowHost &host, bool undo)
{
    PLMFileHistoryService *history = host.service<PLMFileHistoryService>();
    if (history == nullptr) {
        return;
    }
    // A menu item asks the window: typing in the field comes first there too.
    if (QWidget *text = history->editedTextField()) {
        // The slot is called by name, so the field can be of any widget class that has an undo and
        // a redo slot. The return below keeps file history untouched even if the field has nothing
        // to undo.
        QMetaObject::invokeMethod(text, undo ? "undo" : "redo");
        return;
    }
    if (undo) {
        history->fileHistory().undo();
    } else {
        history->fileHistory().redo();
    }
}

PLMMenuItemValidation historyRule(bool undo, const PLMMenuWindowState &state)
{
    // The title follows the file history alone: a top record "Rename" gives "Undo Rename", no
    // record gives plain "Undo". While text is edited the item is enabled even without a record.
    const QString &record = undo ? state.undoTitle : state.redoTitle;
    const QString word = undo ? QStringLiteral("Undo") : QStringLiteral("Redo");
    return {state.textEditing || !record.isEmpty(), std::nullopt, record.isEmpty() ? word : word + u' ' + record};
}

} // namespace

void PLMRegisterHistoryCommands(PLMCommandRegistrar &registrar)
{
    registrar.addTextFirst(
        PLMCommand::Undo, [](PLMWindowHost &host, const PLMCommandInvocation &) { run(host, true); }, "undo",
        [](const PLMMenuWindowState &state, const QVariant &) { return historyRule(true, state); });
    registrar.addTextFirst(
        PLMCommand::Redo, [](PLMWindowHost &host, const PLMCommandInvocation &) { run(host, false); }, "redo",
        [](const PLMMenuWindowState &state, const QVariant &) { return historyRule(false, state); });
    registrar.addMenuItems(PLMMenuBarMenu::Edit, 10, {PLMCommand::Undo, PLMCommand::Redo, kPLMMenuSeparator});
}
