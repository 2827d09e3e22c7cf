// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "platform/PLMIsolatedProcess.h"

#include <QJsonArray>
#include <QUrl>

#include <functional>
#include <optional>

// Lists a folder of a network volume out of process: the helper's "list"
// command writes its answer into a file of our private temporary root, which
// is read, deleted in every case, and checked off the main thread.
//
// The completion runs exactly once, asynchronously, on the main queue, with
// the entries as the helper wrote them (twelve keys each, types checked) or an
// error; both are present when the helper wrote a listing and then ended with
// a non-zero status. An answer that is not a complete, well-formed listing is
// an error, never a partial listing.

inline constexpr char PLMRemoteMountHelperErrorDomain[] = "PLMRemoteMountHelperError";
enum PLMRemoteMountHelperErrorCode : qint64 {
    PLMRemoteMountHelperMissingError = 1,     // "Pelmar's remote helper is missing from this build."
    PLMRemoteMountHelperInvalidDataError = 2, // "Pelmar's remote helper returned invalid data."
};

PLMErrorValue PLMRemoteMountHelperError(qint64 code, const QString &message);

using PLMRemoteListingCompletion = std::function<void(std::optional<QJsonArray> items, PLMOptionalError error)>;

// `timeoutSeconds` <= 0 means 8. Any thread.
void PLMListMountedRemoteURLIsolated(const QUrl &folderURL, bool showHidden, double timeoutSeconds,
                                     PLMRemoteListingCompletion completion);

// The decision made on an answer file's bytes (nothing when there was no
// file) and the run that wrote it. Pure; exposed for tests.
struct PLMRemoteListingResult {
    std::optional<QJsonArray> items;
    PLMOptionalError error;
};
PLMRemoteListingResult PLMParseRemoteListingAnswer(const std::optional<QByteArray> &answer,
                                                   const PLMIsolatedProcessResult &run);
