// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMPaneKeyDecoding.h"

#include "core/PLMKeymap.h"

namespace {
// Decides whether a key description means delete, a jump to either end, or a page step. The
// navigation decoders return an empty optional for keys they do not take, so a caller can try one
// after another, and otherwise a direction plus whether Shift extends the selection. They compare
// the first character ignoring modifiers, and for some keys the key code too.
constexpr PLMCommand kDeleteCommand = PLMCommand::Delete;
constexpr PLMCommand kDeletePermanentlyCommand = PLMCommand::ForceDelete;
// Flags above the function-key flag (and the help flag just below it).
constexpr quint64 kHelpModifier = 0x400000;
// Covers bit 24 and everything above it; kHelpModifier is bit 22 and so has to be tested
// separately.
constexpr quint64 kHigherModifiers = ~quint64(0xFFFFFF);

char16_t firstCharacter(const PLMKeyDescription &key)
{
    return key.charactersIgnoringModifiers.isEmpty() ? 0 : key.charactersIgnoringModifiers.at(0).unicode();
}
} // namespace

bool PLMEventIsPaneDeleteCommand(const PLMKeyDescription &key)
{
    // The key map is asked first, so a key bound to either command counts whatever modifiers it
    // carries.
    const PLMCommand command = PLMKeymap::commandForKey(key);
    if (command == kDeleteCommand || command == kDeletePermanentlyCommand) {
        return true;
    }
    const quint64 allowed = PLMKeyModifierNumericPad | PLMKeyModifierFunction;
    // The low 16 bits are ignored; a flag above them other than keypad or function refuses the
    // key.
    if ((key.modifierFlags & ~allowed & ~quint64(0xFFFF)) != 0) {
        return false;
    }
    const char16_t c = firstCharacter(key);
    return c == PLMForwardDeleteFunctionKey || key.keyCode == PLMKeyCodeForwardDelete;
}

std::optional<PLMKeyNavigation> PLMBoundaryNavigationFromEvent(const PLMKeyDescription &key)
{
    const quint64 flags = key.modifierFlags;
    if ((flags & (PLMKeyModifierCapsLock | PLMKeyModifierOption | kHelpModifier)) != 0
        || (flags & kHigherModifiers) != 0) {
        return std::nullopt;
    }
    const bool shift = (flags & PLMKeyModifierShift) != 0;
    const bool control = (flags & PLMKeyModifierControl) != 0;
    const bool command = (flags & PLMKeyModifierCommand) != 0;
    const char16_t c = firstCharacter(key);
    const bool home = c == PLMHomeFunctionKey || key.keyCode == PLMKeyCodeHome;
    const bool end = c == PLMEndFunctionKey || key.keyCode == PLMKeyCodeEnd;
    // Only Control alone is refused here: with Shift added, Home goes on and extends to the start.
    if (home && control && !shift && !command) {
        return std::nullopt;
    }
    if ((home || end) && command) {
        return std::nullopt;
    }
    if (home) {
        return PLMKeyNavigation{false, shift};
    }
    if (end) {
        return PLMKeyNavigation{true, shift};
    }
    // Home and End with Command have already returned, so from here Command matters for the arrows
    // only.
    if (command && c == PLMLeftArrowFunctionKey) {
        return PLMKeyNavigation{false, shift};
    }
    if (command && c == PLMRightArrowFunctionKey) {
        return PLMKeyNavigation{true, shift};
    }
    return std::nullopt;
}

std::optional<PLMKeyNavigation> PLMPageNavigationFromEvent(const PLMKeyDescription &key)
{
    const char16_t c = firstCharacter(key);
    if (c != PLMPageUpFunctionKey && c != PLMPageDownFunctionKey) {
        return std::nullopt;
    }
    if ((key.modifierFlags & (PLMKeyModifierControl | PLMKeyModifierOption | PLMKeyModifierCommand)) != 0) {
        return std::nullopt;
    }
    // The character is one of the two page keys by now, so anything but Page Down means Page Up.
    return PLMKeyNavigation{c == PLMPageDownFunctionKey, (key.modifierFlags & PLMKeyModifierShift) != 0};
}
