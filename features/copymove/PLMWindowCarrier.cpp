// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/copymove/PLMWindowCarrier.h"

#include "features/copymove/PLMCopyMoveRoads.h"
#include "pane/PLMPane.h"

namespace {

// An empty callback is skipped, so put() may be called without one.
void end(const PLMLocationCarrier::Finished &finished)
{
    if (finished) {
        finished();
    }
}

} // namespace

bool PLMWindowCarrier::isItemOfKind(const QUrl &url) const
{
    // With no m_ofKind set, nothing matches.
    return m_ofKind && m_ofKind(url);
}

bool PLMWindowCarrier::isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &) const
{
    return m_ofKind && m_ofKind(folder);
}

void PLMWindowCarrier::get(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation,
                           PLMCopyRoads &roads)
{
    const PLMCopyMoveRoads *window = PLMCopyMoveRoads::of(roads);
    if (window && window->owner()) {
        // Nothing has been fetched yet, so `sources` fills both the slot for local files and the
        // one for originals that put() fills separately.
        getBy({*window->owner(), *window, sources, sources, folder, operation});
    }
}

void PLMWindowCarrier::getIntoTemporary(const QList<QUrl> &sources, PLMCopyMoveOperation operation, PLMCopyRoads &roads,
                                        Gotten gotten)
{
    const PLMCopyMoveRoads *window = PLMCopyMoveRoads::of(roads);
    if (window && window->owner()) {
        getIntoTemporaryBy({*window->owner(), *window, sources, sources, {}, operation}, std::move(gotten));
    } else {
        // The caller still gets its answer when the window is gone, as two empty values. `gotten`
        // is called unchecked, so it must be set.
        gotten({}, {});
    }
}

void PLMWindowCarrier::put(const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
                           PLMCopyMoveOperation operation, PLMCopyRoads &roads, Finished finished)
{
    const PLMCopyMoveRoads *window = PLMCopyMoveRoads::of(roads);
    PLMMainWindowCopyMove *owner = window ? window->owner() : nullptr;
    // A paste reports through pasted(); `finished` runs as soon as pasteBy() returns, even if work
    // it started goes on. With the owner gone, only `finished` runs.
    if (window && window->start() == PLMCopyStart::Paste) {
        if (owner) {
            pasteBy({*owner, *window, local, originals, folder, operation}, window->pasted());
        }
        end(finished);
        return;
    }
    // A receiver that must be answered but has no pane left ends the put before anything is
    // transferred.
    if (!owner || (window->answersToReceiver() && !window->receivingPane())) {
        end(finished);
        return;
    }
    // Only the receiving pane was checked above; sourcePane() may be null here.
    PLMPane *pane = window->answersToReceiver() ? window->receivingPane() : window->sourcePane();
    // From here putBy() must run `finished` itself, as the default does.
    putBy({*owner, *window, local, originals, folder, operation, pane}, std::move(finished));
}

void PLMWindowCarrier::getBy(const Step &)
{
}

void PLMWindowCarrier::getIntoTemporaryBy(const Step &, Gotten gotten)
{
    gotten({}, {});
}

void PLMWindowCarrier::putBy(const Step &, Finished finished)
{
    end(finished);
}

void PLMWindowCarrier::pasteBy(const Step &, const Placed &)
{
}

void PLMWindowCarrier::tell(const Placed &placed, bool done)
{
    if (placed) {
        placed(done);
    }
}
