// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/transfers/PLMCopyCarriers.h"

#include "core/PLMErrors.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"
#include "jobs/transfers/PLMDeviceTransferJob.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "providers/PLMDeviceProvider.h"

#include <algorithm>
#include <iterator>

// Gets items that are not plain local files ready for a copy or move. Device items go through a
// PLMDeviceTransferJob, or are staged as local files by the chain, as virtual items and archive
// entries are. Staged files are passed to a send callback together with a cleanup function, so the
// receiver decides when the temporary files go. When staging fails or yields nothing, send is
// still called, with empty arguments, after any error has gone to the failed callback.
PLMCopyCarriers::PLMCopyCarriers(PLMStagingChain &chain, std::unique_ptr<PLMDeviceProvider> deviceProvider)
    : m_chain(chain), m_deviceProvider(std::move(deviceProvider))
{
}

// Defaulted here, where PLMDeviceProvider is a complete type, as std::unique_ptr needs in order to
// delete it.
PLMCopyCarriers::~PLMCopyCarriers() = default;

PLMErrorValue PLMCopyCarriers::transferCancelledError()
{
    return PLMErrorValue(QLatin1String(PLMURLErrorDomain), PLMURLErrorCancelled, QStringLiteral("Transfer cancelled."));
}

PLMDeviceTransferJob *PLMCopyCarriers::deviceTransfer(const QList<QUrl> &urls, const QUrl &folder, bool download,
                                                      PLMCopyMoveOperation operation) const
{
    // The job is given a bare pointer to the provider, which stays owned by this object and has to
    // live as long as the job uses it.
    return new PLMDeviceTransferJob(
        m_deviceProvider.get(), urls, folder,
        download ? PLMDeviceTransferJob::Direction::Download : PLMDeviceTransferJob::Direction::Upload, operation);
}

void PLMCopyCarriers::whenDeviceTransferEnds(PLMDeviceTransferJob *job, URLsCompletion ended)
{
    // The job is both sender and context, so the connection goes away with it and the captured
    // pointer is valid whenever the handler runs.
    QObject::connect(job, &PLMJob::finished, job,
                     [job, ended = std::move(ended)](const PLMOptionalError &error, const QString &, bool cancelled) {
                         if (cancelled) {
                             // A cancel is turned into an error here; an empty list without one
                             // could be taken for a transfer that ended well.
                             ended({}, transferCancelledError());
                         } else {
                             ended(job->created(), error);
                         }
                     });
}

void PLMCopyCarriers::resolveDeviceURLsToLocalFiles(const QList<QUrl> &urls, URLsCompletion completion)
{
    m_chain.resolveDeviceURLsToLocalFiles(
        urls, m_lifetime.guard([completion = std::move(completion)](QList<QUrl> staged, PLMOptionalError error) {
            completion(staged, error);
        }));
}

PLMCopyCarriers::URLsCompletion PLMCopyCarriers::sendStaged(LocalSend send, Failed failed)
{
    // Adapts a send callback to the chain's completion, which reports an error, an empty list or
    // the staged files.
    return [send = std::move(send), failed = std::move(failed)](const QList<QUrl> &staged,
                                                                const std::optional<PLMErrorValue> &error) {
        if (error) {
            failed(*error);
            // The caller may be waiting for send, so it is called after a failure as well. It must
            // therefore accept an empty list and an empty cleanup function, which cannot be
            // called.
            send({}, {});
            return;
        }
        // Empty: cancelled or declined, which says nothing.
        if (staged.isEmpty()) {
            send({}, {});
            return;
        }
        // The cleanup holds its own copy of the list, so it can run long after this call. Until
        // send's receiver runs it, the temporary files stay.
        send(staged, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
    };
}

void PLMCopyCarriers::stageVirtualItemsThenSend(const QList<QUrl> &urls, const QString &action, LocalSend send,
                                                Failed failed)
{
    m_chain.resolveVirtualURLsToTemporaryFiles(
        urls, action,
        m_lifetime.guard([sent = sendStaged(std::move(send), std::move(failed))](
                             QList<QUrl> staged, PLMOptionalError error) { sent(staged, error); }));
}

void PLMCopyCarriers::stageForArchiveAddition(const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                                              AdditionSend send, Failed failed)
{
    // Without archive entries nothing needs staging: send runs before this function returns, with
    // the sources themselves and no cleanup, since they are the user's own files.
    if (!PLMURLsContainArchiveEntryURL(sources)) {
        send(sources, {}, {});
        return;
    }
    m_chain.resolveArchiveEntryURLsToTemporaryFiles(
        sources,
        m_lifetime.guard([sources, operation, send = std::move(send),
                          failed = std::move(failed)](QList<QUrl> staged, PLMOptionalError error) {
            // An empty list without an error means there is nothing to add; failed is not called,
            // but send still is.
            if (error || staged.isEmpty()) {
                if (error) {
                    failed(*error);
                }
                send({}, {}, {});
                return;
            }
            QList<QUrl> entries;
            // For a move the original entries go along, so that they can be deleted once the
            // target archive holds the staged copies. For a copy the list stays empty and the
            // entries remain.
            if (operation == PLMCopyMoveOperation::Move) {
                std::copy_if(sources.begin(), sources.end(), std::back_inserter(entries), PLMIsArchiveEntryURL);
            }
            send(staged, entries, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
        }));
}
