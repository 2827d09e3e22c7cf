// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/transfers/PLMCopyJob.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// What one kind of location does in a copy: which items and folders are of
// its kind, its get of items into a local folder or a managed temporary,
// its put of local files into a folder of its kind, and whether a paste
// places files there. A copy job asks the registered carriers instead of
// telling kinds apart itself, so a new kind of location is one carrier
// registered here (and, for its listing and what it can do, one provider).
//
// The carriers run on the roads of the job (PLMCopyRoads), which whoever
// started the copy gives: where it started and what it answers to (panes,
// messages) are theirs, read by the carriers they registered. Main thread;
// the questions of kind are pure and answer on any thread.
class PLMLocationCarrier
{
public:
    using Finished = PLMCopyRoads::Finished;
    using Gotten = PLMCopyRoads::Gotten;

    virtual ~PLMLocationCarrier() = default;

    // The plan's names for this carrier's get and put (PLMPlanCopy); None
    // and NotWritable where it has none. Carriers of kinds with no copy
    // rules of their own share the name Provider.
    virtual PLMCopyGet planGet() const { return PLMCopyGet::None; }
    virtual PLMCopyPut planPut() const { return PLMCopyPut::NotWritable; }
    // Whether the source `url` is an item this carrier gets.
    virtual bool isItemOfKind(const QUrl &url) const = 0;
    // Whether `folder` is of this carrier's kind; `can` is what its location
    // says it can do, read once by the asker.
    virtual bool isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &can) const = 0;
    // Whether a clipboard paste places files in a writable folder of its kind.
    virtual bool takesPaste() const { return true; }

    // The sources into the local `folder`; a move removes each source only
    // after its copy arrived.
    virtual void get(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation,
                     PLMCopyRoads &roads);
    // The sources as local files in a managed temporary: `gotten` runs once,
    // with none when there is nothing to put.
    virtual void getIntoTemporary(const QList<QUrl> &sources, PLMCopyMoveOperation operation, PLMCopyRoads &roads,
                                  Gotten gotten);
    // Local files placed into `folder`; for a move the `originals` go only
    // once the put succeeded. `finished` runs when it has ended, whatever
    // happened.
    virtual void put(const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
                     PLMCopyMoveOperation operation, PLMCopyRoads &roads, Finished finished);
};

// Registers `carrier`; one registered later is asked first. Any thread.
void PLMRegisterLocationCarrier(std::shared_ptr<PLMLocationCarrier> carrier);
void PLMUnregisterLocationCarrier(const std::shared_ptr<PLMLocationCarrier> &carrier);

// The carrier of `folder`'s kind, or none.
std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForFolder(const QUrl &folder, const PLMProviderCapabilities &can);
// The carrier the plan names `get` for `sources`: among those of that name
// the one that gets one of them, else the first registered.
std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForGet(PLMCopyGet get, const QList<QUrl> &sources);
// The carrier the plan names `put` (LocalFreeNames is the local engine's) for
// `folder`: among those of that name the one of its kind, else the first
// registered.
std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForPut(PLMCopyPut put, const QUrl &folder);
