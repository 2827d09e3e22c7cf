// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMLocationCarrier.h"

#include "connections/PLMLocationCapabilities.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Keeps the shared list of location carriers and finds the one for a folder or for a step of a
// copy. Registering and unregistering change the list under its mutex, while lookups walk a
// snapshot of shared pointers, so a carrier unregistered meanwhile stays alive for them. The get
// and put lookups filter by plan name and then prefer a match by kind; the folder lookup goes by
// kind alone.
struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<PLMLocationCarrier>> carriers; // oldest first
};

Registry &registry()
{
    // Built on the first call, which C++ makes thread-safe, so carriers can register even during
    // static initialisation.
    static Registry shared;
    return shared;
}

// Newest first. A copy, so that carriers answer without the lock held.
std::vector<std::shared_ptr<PLMLocationCarrier>> registered()
{
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    // The copy is finished before the lock is released. Carriers registered as A, B, C come back
    // as C, B, A.
    return {shared.carriers.rbegin(), shared.carriers.rend()};
}

// Among the carriers named as `named` says, the first that `fits`, else the
// oldest of them (the one every window registers).
template<typename Named, typename Fits>
std::shared_ptr<PLMLocationCarrier> pick(Named named, Fits fits)
{
    std::shared_ptr<PLMLocationCarrier> oldest;
    for (const std::shared_ptr<PLMLocationCarrier> &carrier : registered()) {
        if (!named(*carrier)) {
            continue;
        }
        if (fits(*carrier)) {
            return carrier;
        }
        // Overwritten at each miss, so after a newest-first walk it holds the oldest carrier of
        // that name, or null if none has the name.
        oldest = carrier;
    }
    return oldest;
}

} // namespace

void PLMLocationCarrier::get(const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation, PLMCopyRoads &)
{
}

void PLMLocationCarrier::getIntoTemporary(const QList<QUrl> &, PLMCopyMoveOperation, PLMCopyRoads &, Gotten gotten)
{
    // Answers even with nothing fetched, since the caller waits for this call to go on. Unlike
    // `finished` in put, `gotten` is not tested and must be callable.
    gotten({}, {});
}

void PLMLocationCarrier::put(const QList<QUrl> &, const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation,
                             PLMCopyRoads &, Finished finished)
{
    if (finished) {
        finished();
    }
}

void PLMRegisterLocationCarrier(std::shared_ptr<PLMLocationCarrier> carrier)
{
    // A null entry must stay out, because the lookups dereference each carrier they visit.
    if (!carrier) {
        return;
    }
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    shared.carriers.push_back(std::move(carrier));
}

void PLMUnregisterLocationCarrier(const std::shared_ptr<PLMLocationCarrier> &carrier)
{
    Registry &shared = registry();
    const std::lock_guard<std::mutex> locked(shared.lock);
    // Removes every entry with this pointer, so one call undoes a double registration.
    std::erase(shared.carriers, carrier);
}

std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForFolder(const QUrl &folder, const PLMProviderCapabilities &can)
{
    for (const std::shared_ptr<PLMLocationCarrier> &carrier : registered()) {
        if (carrier->isFolderOfKind(folder, can)) {
            return carrier;
        }
    }
    return nullptr;
}

std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForGet(PLMCopyGet get, const QList<QUrl> &sources)
{
    return pick([get](const PLMLocationCarrier &carrier) { return carrier.planGet() == get; },
                [&sources](const PLMLocationCarrier &carrier) {
                    return std::any_of(sources.begin(), sources.end(),
                                       [&carrier](const QUrl &url) { return carrier.isItemOfKind(url); });
                });
}

std::shared_ptr<PLMLocationCarrier> PLMLocationCarrierForPut(PLMCopyPut put, const QUrl &folder)
{
    // Both plan names belong to one carrier, which reports only LocalEngine; without this mapping
    // LocalFreeNames would not match it.
    const PLMCopyPut name = put == PLMCopyPut::LocalFreeNames ? PLMCopyPut::LocalEngine : put;
    const PLMProviderCapabilities can = PLMCapabilitiesForURL(folder);
    return pick([name](const PLMLocationCarrier &carrier) { return carrier.planPut() == name; },
                [&folder, &can](const PLMLocationCarrier &carrier) { return carrier.isFolderOfKind(folder, can); });
}
