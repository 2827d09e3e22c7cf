// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/palette/PLMCommandPaletteItems.h"

#include "core/PLMKeymap.h"
#include "customisation/PLMNewFileTemplateStore.h"
#include "window/PLMMainWindowController.h"

#include <QPointer>

// Builds the palette's items afresh from two sources: editable keymap commands that have a title,
// then the new-file templates marked for the palette. Each item carries a handler that sends the
// choice to the window's handleCommand, so the palette itself needs to know nothing about
// commands. The handlers hold the window weakly, because an item can outlast it.
QList<PLMCommandPaletteItem> PLMCommandPaletteItems(PLMMainWindowController &window)
{
    QList<PLMCommandPaletteItem> items;
    const QPointer<PLMMainWindowController> weak(&window);
    for (const PLMCommand command : PLMKeymap::editableCommands()) {
        const QString title = PLMKeymap::titleForCommand(command);
        if (title.isEmpty()) {
            continue;
        }
        const QStringList hotkeys = PLMKeymap::hotkeysForCommand(command);
        // The prefix keeps identifiers of the two sources apart: a command with the value 12
        // becomes "command.12". The first hotkey is shown as the detail, which also makes it
        // searchable.
        items.append({QStringLiteral("command.%1").arg(qint64(command)), title,
                      hotkeys.isEmpty() ? QStringLiteral("Pelmar command") : hotkeys.first(),
                      PLMKeymap::groupForCommand(command), QStringLiteral("command"), [weak, command] {
                          if (weak) {
                              // As the command with no key: Delete never
                              // deletes for good from here.
                              weak->handleCommand(command);
                          }
                      }});
    }
    for (const PLMNewFileTemplate &entry : PLMNewFileTemplateStore::sharedStore().templates()) {
        if (!entry.showsInPalette) {
            continue;
        }
        // Copied for the handler, which runs long after the loop's reference to the entry has
        // ended.
        const QString identifier = entry.identifier;
        items.append({QStringLiteral("template.") + identifier, QStringLiteral("New from ") + entry.name,
                      entry.suggestedFileName, QStringLiteral("Templates"), entry.symbolName, [weak, identifier] {
                          if (weak) {
                              weak->handleCommand(PLMCommandNewFileFromTemplate, nullptr, identifier);
                          }
                      }});
    }
    return items;
}
