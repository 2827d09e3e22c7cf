// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMCommands.h"
#include "host/PLMMenuItemValidation.h"
#include "host/PLMMenuLayout.h"

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <span>
#include <vector>

class PLMWindowHost;
class QKeyEvent;
struct PLMMenuWindowState;

// The command registry: every command of the program once, numbered (the key
// map's table) or named (menu and context-menu entries without a number). A
// row says what the command acts on and how it runs, or that the command has
// no counterpart on this system; each feature registers its
// own rows (PLMCommandRegistrar). Keys (through the key map), the
// menu bar, the context menus, the function-key row, the session bus and the
// outside entry points all run a command through the window host
// (PLMWindowHost::handleCommand()), which runs its row; menus take their
// titles and keys from here and their validation from one snapshot of the
// window per opening (PLMMenuValidation), read by the row's own rule when its
// feature gives one. Main thread only.

// What a command acts on.
enum class PLMCommandTarget {
    ActivePane, // the window's active pane
    Window,     // the main window itself
    Application,
    // The focused text field or view when it has the operation of that name
    // (copy, cut, paste, selectAll, undo, redo), else the active pane.
    FocusedText,
};

enum class PLMCommandAvailability {
    Built,
    LeftOut, // no counterpart on this system
};

// How one run was asked for: the key event of a key (read by Delete, Calculate
// Folder Size and Select Group), and the item's own value (a theme name, a
// template or quick-action identifier).
struct PLMCommandInvocation {
    QKeyEvent *event = nullptr;
    QVariant value;
};

struct PLMCommandRegistryRow {
    using Run = void (*)(PLMWindowHost &, const PLMCommandInvocation &);
    // Whether the command is enabled, its check mark and title in the
    // window's state; asked after the rules every command shares (text
    // editing, the location's own limits). None: enabled.
    using Rule = PLMMenuItemValidation (*)(const PLMMenuWindowState &, const QVariant &value);
    PLMCommand command = PLMCommand::None;
    PLMCommandTarget target = PLMCommandTarget::Window;
    PLMCommandAvailability availability = PLMCommandAvailability::Built;
    Run run = nullptr;                // Built rows only
    const char *textAction = nullptr; // FocusedText: the text widget's slot
    Rule rule = nullptr;
    // The feature that registered the row (its name in the composition list).
    const char *feature = nullptr;
};

// How a feature puts its own rows into the registry: how each of its
// commands runs, what it acts on and where its items stand in the menu bar.
// The registry keeps every command's number, title, keys and validation. A
// feature registers its rows once, from a registration function of its own
// folder, which the registry calls when it is first asked; a command is
// registered by one feature only.
class PLMCommandRegistrar
{
public:
    using Run = PLMCommandRegistryRow::Run;
    using Rule = PLMCommandRegistryRow::Rule;

    // Registers for the feature `feature`, whose name its rows and runs keep.
    PLMCommandRegistrar(std::span<PLMCommandRegistryRow> slots, std::vector<PLMMenuRun> &menuRuns,
                        const char *feature = nullptr)
        : m_slots(slots), m_menuRuns(menuRuns), m_feature(feature)
    {
    }

    // A command `run` performs on `target`, enabled by `rule`.
    void add(PLMCommand command, PLMCommandTarget target, Run run, Rule rule = nullptr);
    // A command of the focused text field when it has the slot `textAction`
    // ("undo", "copy"), else `run`.
    void addTextFirst(PLMCommand command, Run run, const char *textAction, Rule rule = nullptr);
    // A row as it stands (a command left out).
    void add(const PLMCommandRegistryRow &row);

    // Items of the feature's commands at `order` in `menu` of the menu bar.
    void addMenuItems(PLMMenuBarMenu menu, int order, std::vector<PLMMenuEntry> entries);
    // A run of items as it stands, in a submenu when it names one.
    void addMenuRun(PLMMenuRun run);

private:
    std::span<PLMCommandRegistryRow> m_slots;
    std::vector<PLMMenuRun> &m_menuRuns;
    const char *m_feature;
};

// One feature of the main window: its name, the function that registers its
// rows, menu places and enabled rules, and what it does when a window opens
// (services it offers, observers); either may be null.
struct PLMWindowFeature {
    const char *name;
    void (*registerCommands)(PLMCommandRegistrar &registrar);
    void (*attach)(PLMWindowHost &host);
};

namespace PLMCommandRegistry {

// The features that make the window, set once by the program before the first
// window opens (its composition list); a second call with another list is
// ignored.
void install(std::span<const PLMWindowFeature> features);
std::span<const PLMWindowFeature> features();
// Lets every feature attach to a window that just opened.
void attachFeatures(PLMWindowHost &host);

// Every row: the numbered commands in order, then the named ones; a command
// no feature registered has a row of PLMCommand::None.
std::span<const PLMCommandRegistryRow> rows();
// Every run of the menu bar, menu by menu in the bar's order and by order
// within a menu.
std::span<const PLMMenuRun> menuRuns();
// The row of a command, or null for 0 and unknown identities.
const PLMCommandRegistryRow *row(PLMCommand command);
// The key map's title for numbered commands, the row's own for named ones.
QString title(PLMCommand command);
// What menus call the command ("Copy to target pane", "Name" in Sort by): its
// title unless a menu needs another word. Titles and labels are written once,
// in core/PLMCommandLabels.cpp.
QString label(PLMCommand command);
// The command's icon in menus; null when it has none.
QIcon icon(PLMCommand command);
// The keys of a command in the key map's words ("Cmd+Shift+C"):
// PLMKeymap::keysForCommand().
QStringList keys(PLMCommand command);

} // namespace PLMCommandRegistry

class QWidget;
// The focused text field or view when `command` is one of the focused text's
// (copy, cut, paste, select all, undo, redo) and the widget has that
// operation; else null.
QWidget *PLMFocusedTextResponder(PLMCommand command);
// Runs the command in that widget; false when there is none.
bool PLMRunFocusedTextCommand(PLMCommand command);
