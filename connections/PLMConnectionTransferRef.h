// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// The names the remote clients' interfaces pass on; the handle itself is in
// PLMConnectionTransfer.h, for the files that cancel or watch one.
class PLMConnectionTransfer;
using PLMConnectionTransferRef = std::shared_ptr<PLMConnectionTransfer>;

// Progress of a transfer: bytes done, bytes in all (0 or less: unknown) and
// done / total at most 1, or -1 when the total is unknown.
using PLMTransferProgress = std::function<void(qint64 completed, qint64 total, double fraction)>;
