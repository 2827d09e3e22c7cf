// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <optional>

// The program's error conventions. Every component picks its own codes in the
// application's domain; a cancellation is recognisable so that it is never
// shown as a failure. All functions are pure and thread-safe.

inline constexpr char PLMErrorDomain[] = "com.quillbay.pelmarfilemanager";

// An error of PLMErrorDomain. No message gives "Pelmar operation failed"; an
// empty message is kept.
PLMErrorValue PLMError(qint64 code, const std::optional<QString> &message = std::nullopt);

// The user-cancelled error (PLMCocoaErrorDomain, 3072). No or an empty message
// gives "Operation cancelled.".
PLMErrorValue PLMCancellationError(const std::optional<QString> &message = std::nullopt);

// True for user-cancelled (3072 in PLMCocoaErrorDomain) and URL-loading
// cancelled (-999 in PLMURLErrorDomain); false otherwise and for no error.
bool PLMErrorIsCancellation(const PLMErrorValue *error);
inline bool PLMErrorIsCancellation(const PLMErrorValue &error)
{
    return PLMErrorIsCancellation(&error);
}
inline bool PLMErrorIsCancellation(const PLMOptionalError &error)
{
    return PLMErrorIsCancellation(error ? &*error : nullptr);
}
