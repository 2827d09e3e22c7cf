// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/images/PLMImageBatchJob.h"

#include "jobs/images/PLMImageWriteBack.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"

#include <unistd.h>

// Edits a batch of images one at a time on a serial queue of its own and reports back to the job
// object. The constructor makes `originals` match `staged` entry for entry, and run() relies on
// that when it indexes both. The worker block holds copies of the request and of callbacks guarded
// by `m_lifetime`. Each item is first written to a temporary file, which then replaces the local
// image or gets a free name in the output folder. Progress, failures and the end return through
// PLMDispatch::async, so the worker never touches the job's members itself.
PLMImageBatchJob::PLMImageBatchJob(PLMImageBatchRequest request, std::weak_ptr<PLMImageWriteBack> writeBack,
                                   QObject *parent)
    : PLMJob(request.inPlace ? QStringLiteral("ImageEdit") : QStringLiteral("ImageCopy"), request.title, parent)
    , m_request(std::move(request))
    , m_writeBack(std::move(writeBack))
{
    QList<QUrl> originals;
    for (qsizetype i = 0; i < m_request.staged.size(); ++i) {
        // value() gives an empty URL past the end of the list, so a short list is filled up and a
        // long one cut. With three staged items and one original, positions 1 and 2 get their
        // staged URLs.
        const QUrl original = m_request.originals.value(i);
        originals.append(original.isEmpty() ? m_request.staged[i] : original);
    }
    m_request.originals = originals;
}

void PLMImageBatchJob::run()
{
    // A local copy, so that the block below captures the request by value and not through `this`.
    const PLMImageBatchRequest request = m_request;
    const qsizetype count = request.staged.size();
    const QString title = request.title;
    if (request.inPlace) {
        for (const QUrl &original : request.originals) {
            addChangedFolders({original.adjusted(QUrl::RemoveFilename)});
        }
    } else {
        addChangedFolders({request.outputFolder});
    }
    report({.fraction = 0, .title = title});
    auto step = m_lifetime.guard([this](const PLMJobProgress &progress, bool itemEnded) {
        report(progress);
        Q_EMIT stepped(qsizetype(progress.items), progress.currentName, itemEnded);
    });
    auto failed = m_lifetime.guard([this](const QString &message) { Q_EMIT itemFailed(message); });
    // The job ends without an error even when items failed; only the text tells, and a cancel
    // hides the failure count. `m_results` is set before complete(), so whoever reacts to the end
    // can read it.
    auto ended = m_lifetime.guard([this](const QList<QUrl> &results, qsizetype failures, bool cancelled) {
        m_results = results;
        complete(std::nullopt,
                 cancelled          ? QStringLiteral("Image task cancelled")
                     : failures > 0 ? QStringLiteral("Image task complete. %1 failed").arg(failures)
                                    : QStringLiteral("Image task complete"));
    });
    // Reports from the worker: the counts, the status task and the window.
    auto tell = [step, title, count](qsizetype done, const QString &name, bool itemEnded) {
        // An empty batch counts as full instead of dividing by zero. One of four items done gives
        // 0.25.
        const PLMJobProgress progress{.fraction = count == 0 ? 1.0 : double(done) / double(count),
                                      .items = quint64(done),
                                      .totalItems = quint64(count),
                                      .currentName = name,
                                      .title = title};
        PLMDispatch::async([step, progress, itemEnded]() mutable { step(progress, itemEnded); });
    };
    // One queue per batch: a write-back may wait on a slow server, which the
    // shared computing queue must never do.
    PLMDispatchQueueRef queue = PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.image-edit"));
    queue->async([=, isCancelled = cancelCheck(), writeBack = m_writeBack, alive = queue] {
        Q_UNUSED(alive); // the queue lives as long as its one block
        QList<QUrl> results;
        qsizetype failures = 0;
        qsizetype done = 0;
        bool cancelled = false;
        for (qsizetype i = 0; i < count; ++i) {
            // The only place a cancel is noticed: an item already started runs to its end,
            // write-back included, and finished items stay as they are.
            if (isCancelled()) {
                cancelled = true;
                break;
            }
            const QUrl source = request.staged[i];
            const QUrl original = request.originals[i];
            QString name = source.adjusted(QUrl::StripTrailingSlash).fileName();
            if (name.isEmpty()) {
                name = QStringLiteral("image");
            }
            // Two items report 0 and 1 around the first, then 1 and 2 around the second.
            tell(done, name, false);
            const QByteArray sourcePath = request.inPlace ? PLMInPlaceImagePath(PLMCleanLocalPathBytes(source))
                                                          : PLMCleanLocalPathBytes(source);
            // The temporary file sits in the folder of its final place, so that moving it there
            // stays a rename within one folder.
            const QByteArray outputPath = PLMTemporaryImagePathBeside(
                request.inPlace ? sourcePath
                                : PLMCleanLocalPathBytes(request.outputFolder) + '/' + PLMLocalFileNameBytes(source));
            PLMResult<void> outcome = request.operation(sourcePath, outputPath);
            QUrl result;
            if (outcome && request.inPlace) {
                // The origin gets the edit only once the local copy has it; a
                // failed write-back leaves the origin as it was.
                outcome = PLMReplaceImageFile(sourcePath, outputPath);
                if (outcome && !original.isLocalFile()) {
                    outcome = PLMWriteImageBackToOrigin(source, original, writeBack);
                }
                // Set even when the write-back failed, but appended below only on success.
                result = original;
            } else if (outcome) {
                PLMResult<QUrl> claimed
                    = PLMClaimImageCopyName(outputPath, request.outputFolder, PLMLocalFileNameBytes(source));
                outcome = claimed ? PLMResult<void>::success() : PLMResult<void>(claimed.error());
                result = claimed ? claimed.value() : QUrl();
            }
            // Failed items count as done too, so the fraction still reaches 1.0.
            ++done;
            if (outcome) {
                results.append(result);
            } else {
                ::unlink(outputPath.constData());
                ++failures;
                PLMDispatch::async(
                    [failed, message = outcome.error().localizedDescription()]() mutable { failed(message); });
            }
            tell(done, name, true);
        }
        // Also reached after a cancel, with the results gathered until then.
        PLMDispatch::async([ended, results, failures, cancelled]() mutable { ended(results, failures, cancelled); });
    });
}
