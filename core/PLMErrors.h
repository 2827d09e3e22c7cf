// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"

#include <optional>

// The program's error conventions. Every component picks its own codes in the
// application's domain; a cancellation is recognisable so that it is never
// shown as a failure. All functions are pure and thread-safe.

inline constexpr char PLMErrorDomain[] = "com.quillbay.pelmarfilemanager";

// Codes of PLMErrorDomain that the transfer makes and the window compares.
// A component's own codes are declared in its header (PLMDeviceErrorCode …);
// codes that mirror the file domain's (4 missing, 516 exists) take the names
// of PLMCocoaErrorCode.
enum PLMErrorCode : qint64 {
    PLMTransferMissingEndpointError = 1,       // a copy without source or destination
    PLMTransferDestinationItemExistsError = 2, // a file is in the way of a copy
    PLMTargetNotWritableFolderError = 1804,
    PLMFlattenedTargetFolderError = 1840,
    PLMTransferAlreadyInFolderError = 1850, // moving items into the folder they are in
    PLMTransferIntoItselfError = 1851,      // a folder into itself or its subfolders
    PLMTransferSourceUnavailableError = 1852,
    PLMTransferMoveSourceChangedError = 1853,
};

// An error of PLMErrorDomain. No message gives "Pelmar operation failed"; an
// empty message is kept.
PLMErrorValue PLMError(qint64 code, const std::optional<QString> &message = std::nullopt);

// The user-cancelled error (PLMCocoaErrorDomain, 3072). No or an empty message
// gives "Operation cancelled.".
PLMErrorValue PLMCancellationError(const std::optional<QString> &message = std::nullopt);

// The split and join engine's domain (tools/), named here for the test below.
inline constexpr char kPLMFileJoinErrorDomainName[] = "PLMFileJoinError";

// True for user-cancelled (3072 in PLMCocoaErrorDomain, in the split and join
// engine's domain and in PLMErrorDomain) and URL-loading cancelled (-999 in
// PLMURLErrorDomain); false otherwise and for no error.
bool PLMErrorIsCancellation(const PLMErrorValue *error);
inline bool PLMErrorIsCancellation(const PLMErrorValue &error)
{
    return PLMErrorIsCancellation(&error);
}
inline bool PLMErrorIsCancellation(const PLMOptionalError &error)
{
    return PLMErrorIsCancellation(error ? &*error : nullptr);
}
