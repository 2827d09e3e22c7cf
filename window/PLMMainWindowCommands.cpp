// SPDX-License-Identifier: GPL-3.0-or-later
// Command numbers to actions: one table, one row per command. A row without
// an action belongs to a feature that is not there yet and says so in the
// status line; the rows are filled in as the features land.
#include "core/PLMSettingsStore.h"
#include "pane/PLMFilePaneViewController.h"
#include "window/PLMMainWindowController.h"
#include "window/private/PLMMainWindowPrivate.h"

#include <QKeyEvent>

#include <span>

// Maps command numbers to what a main window does for them. A command enters through
// handleCommand(), which finds its row by position, announces it with commandPerformed and then
// either runs the row's function or sets a status message that tells why nothing happens. Most
// functions call the controller or its active pane; two pass an action name on to the application
// through sendToApplication(). The table relies on its order: row n stands at index n - 1. The
// last methods carry out the commands that involve both panes.
struct PLMMainWindowCommandTable {
    using Run = void (*)(PLMMainWindowController &, QKeyEvent *);
    // Only Action rows have a function; the other kinds hold nullptr in `run`, so the kind must be
    // checked before `run` is called.
    enum class Kind {
        Action,     // runs `run`
        NotYet,     // a later feature: "… is not available yet"
        LeftOut,    // no counterpart on this system
        NotOffered, // administrator rights are asked for per operation
    };
    // `run` is a plain function pointer, so the lambdas in the table can capture nothing. They get
    // the controller as an argument, which lets one table serve every window.
    struct Row {
        PLMCommand number;
        Kind kind;
        Run run;
    };

    static std::span<const Row> rows();
    static const Row *rowForCommand(PLMCommand command);
};

namespace {
using Table = PLMMainWindowCommandTable;
using Kind = Table::Kind;
using C = PLMMainWindowController;

// Leaves `run` null; handleCommand() answers such a row with a message and does not call it.
constexpr Table::Row notYet(PLMCommand number)
{
    return {number, Kind::NotYet, nullptr};
}

// Declared ahead of the table because the rows for 32 and 99 call it; the definition follows
// below.
void sendToApplication(const QByteArray &action, PLMCommand command);

} // namespace

std::span<const PLMMainWindowCommandTable::Row> PLMMainWindowCommandTable::rows()
{
    // The rows must stay in ascending order without gaps, because rowForCommand() computes the
    // index from the number. To bring a feature in, replace its notYet() row in place. Commands 59
    // to 62 select the view modes 0 to 3, so there the argument is the number minus 59.
    static const Row table[] = {
        {1, Kind::Action, [](C &c, QKeyEvent *) { c.openSelected(); }},
        {2, Kind::Action, [](C &c, QKeyEvent *) { c.showPackageContents(); }},
        notYet(3), // view
        notYet(4), // edit
        {5, Kind::Action, [](C &c, QKeyEvent *) { c.copy(); }},
        {6, Kind::Action, [](C &c, QKeyEvent *) { c.move(); }},
        notYet(7),
        notYet(8),
        notYet(9), // delete, forced by Shift (eventIsShiftDelete)
        {10, Kind::Action, [](C &c, QKeyEvent *) { c.targetEqualsSource(); }},
        {11, Kind::Action, [](C &c, QKeyEvent *) { c.swapPanes(); }},
        {12, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->reload(); }},
        {13, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->newTab(); }},
        {14, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->duplicateCurrentTab(); }},
        {15, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->copyCurrentTabToOtherPane(); }},
        notYet(16), // the same action as 3
        {17, Kind::Action, [](C &c, QKeyEvent *) { c.switchPane(); }},
        notYet(18),
        notYet(19),
        notYet(20),
        notYet(21),
        notYet(22),
        notYet(23),
        notYet(24),
        {25, Kind::Action, [](C &c, QKeyEvent *) { c.toggleHidden(); }},
        notYet(26),
        notYet(27),
        notYet(28),
        notYet(29),
        notYet(30),
        notYet(31),
        {32, Kind::Action, [](C &, QKeyEvent *) { sendToApplication(QByteArrayLiteral("showAbout"), 32); }},
        notYet(33),
        notYet(34),
        notYet(35),
        notYet(36),
        notYet(37),
        notYet(38),
        notYet(39),
        notYet(40),
        notYet(41),
        notYet(42),
        notYet(43),
        notYet(44),
        {45, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->goToParentFolder(); }},
        {46, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->goToRootFolder(); }},
        {47, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->goToHomeFolder(); }},
        {48, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->goBack(); }},
        {49, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->goForward(); }},
        {50, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->closeCurrentTab(); }},
        {51, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectNextTab(); }},
        {52, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectPreviousTab(); }},
        notYet(53),
        {54, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->toggleCurrentSelection(); }},
        {55, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectAllItems(); }},
        {56, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->deselectAllItems(); }},
        {57, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectItemsWithSameExtensionAsSelection(); }},
        {58, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->deselectItemsWithSameExtensionAsSelection(); }},
        {59, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->setViewMode(0); }},
        {60, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->setViewMode(1); }},
        {61, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->setViewMode(2); }},
        {62, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->setViewMode(3); }},
        notYet(63),
        notYet(64),
        notYet(65),
        notYet(66),
        notYet(67),
        notYet(68),
        notYet(69),
        notYet(70),
        notYet(71),
        notYet(72),
        notYet(73),
        notYet(74),
        notYet(75),
        notYet(76),
        notYet(77),
        notYet(78),
        notYet(79),
        notYet(80),
        notYet(81),
        notYet(82),
        notYet(83),
        notYet(84),
        notYet(85),
        notYet(86),
        notYet(87),
        notYet(88),
        notYet(89),
        notYet(90),
        notYet(91),
        notYet(92),
        notYet(93),
        notYet(94),
        notYet(95),
        notYet(96),
        notYet(97),
        notYet(98),
        {99, Kind::Action, [](C &, QKeyEvent *) { sendToApplication(QByteArrayLiteral("newWindow"), 99); }},
        {100, Kind::NotOffered, nullptr},
        notYet(101),
        notYet(102),
        notYet(103),
        notYet(104),
        notYet(105),
        notYet(106),
        notYet(107),
        notYet(108),
        notYet(109),
        notYet(110),
        notYet(111),
        notYet(112),
        notYet(113),
        notYet(114),
        {115, Kind::LeftOut, nullptr},
        {116, Kind::LeftOut, nullptr},
        notYet(117),
        notYet(118),
        notYet(119),
        notYet(120),
        notYet(121),
        notYet(122),
        notYet(123),
        {124, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->togglePinCurrentTab(); }},
        {125, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->reopenClosedTab(); }},
        notYet(126),
        notYet(127),
        notYet(128),
        notYet(129),
        notYet(130),
        {131, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectMostRecentlyUsedTab(); }},
        {132, Kind::Action, [](C &c, QKeyEvent *) { c.activePane()->selectLeastRecentlyUsedTab(); }},
        notYet(133),
        notYet(134),
        notYet(135),
        notYet(136),
    };
    // Catches a row added or left out, but not two rows that changed places; rowForCommand()
    // compares the number for that case.
    static_assert(std::size(table) == PLMCommandCount);
    return table;
}

const PLMMainWindowCommandTable::Row *PLMMainWindowCommandTable::rowForCommand(PLMCommand command)
{
    // The range is checked before the subtraction, since 0 would otherwise become a huge unsigned
    // index. Command 45 reads index 44, and a number above PLMCommandCount would read past the
    // table.
    if (command < 1 || command > PLMCommandCount) {
        return nullptr;
    }
    const Row &row = rows()[size_t(command - 1)];
    // A row out of place gives no row at all, so a command does nothing rather than run the action
    // of another one.
    return row.number == command ? &row : nullptr;
}

namespace {

void sendToApplication(const QByteArray &action, PLMCommand command)
{
    // While the application has set no sender, the request is dropped without a message. The
    // command number goes along as the value.
    if (const auto &sender = PLMMainWindowApplicationActionSender()) {
        sender(action, QVariant(command));
    }
}

} // namespace

// `event` is null when the command does not come from a key press, as from the function row. An
// unknown number is ignored silently: no signal and no status message.
void PLMMainWindowController::handleCommand(PLMCommand command, QKeyEvent *event)
{
    const PLMMainWindowCommandTable::Row *row = PLMMainWindowCommandTable::rowForCommand(command);
    // Many rows use activePane() without a check, so no command may run before a pane is active.
    if (row == nullptr || !m_activePane) {
        return;
    }
    // Sent before the row is carried out and for each kind of row, so a receiver cannot conclude
    // from it that an action ran or has finished.
    Q_EMIT commandPerformed(command);
    const QString title = PLMKeymap::titleForCommand(command);
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a Kind is added.
    switch (row->kind) {
    case Kind::Action:
        row->run(*this, event);
        return;
    case Kind::NotYet:
        // Delete with Shift comes in as command 9 but is reported under the title of command 18.
        if (command == 9 && eventIsShiftDelete(event)) {
            notAvailableYet(PLMKeymap::titleForCommand(18));
            return;
        }
        notAvailableYet(title);
        return;
    case Kind::LeftOut:
        setStatusMessage(QStringLiteral("“%1” is not available on this system").arg(title));
        return;
    case Kind::NotOffered:
        setStatusMessage(QStringLiteral("Administrator rights are asked for when an operation needs them"));
        return;
    }
}

// The title goes into the quotes: a `what` of Edit gives “Edit” is not available yet.
void PLMMainWindowController::notAvailableYet(const QString &what)
{
    setStatusMessage(QStringLiteral("“%1” is not available yet").arg(what));
}

void PLMMainWindowController::runFunctionRowAction(PLMCommand command)
{
    // The buttons send their actions directly; Delete never forces.
    handleCommand(command, nullptr);
}

// The pane opposite the active one goes to the active pane's folder; the active pane itself stays
// where it is.
void PLMMainWindowController::targetEqualsSource()
{
    targetPane()->goToURL(m_activePane->currentURL());
}

void PLMMainWindowController::swapPanes()
{
    // Both locations are read before either pane moves. Read after the first goToURL(), the left
    // pane's location could already be the right one's, and the right pane would stay where it
    // was.
    const QUrl left = m_leftPane->currentURL();
    const QUrl right = m_rightPane->currentURL();
    m_leftPane->goToURL(right);
    m_rightPane->goToURL(left);
}

void PLMMainWindowController::toggleHidden()
{
    // The new state comes from the active pane alone and is applied to both, so panes that
    // differed agree afterwards: with hidden files shown in the active pane and not in the other,
    // both end up without them.
    const bool show = !m_activePane->showHidden();
    m_leftPane->setShowHidden(show);
    m_rightPane->setShowHidden(show);
    PLMSettingsStore::sharedStore().setBool(show, QLatin1String(PLMSettingShowHiddenFiles));
    setStatusMessage(show ? QStringLiteral("Hidden files shown") : QStringLiteral("Hidden files hidden"));
}
