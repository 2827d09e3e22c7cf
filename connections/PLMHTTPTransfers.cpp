// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMHTTPTransfers.h"

#include "connections/PLMConnectionTransfer.h"
#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"

#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs downloads and uploads through the shared HTTP session and turns each raw answer into one
// completion call on the main queue. Both start functions create a set of counters, hand it to the
// progress reporter and to the session, and leave a callback that runs on the network thread. That
// callback checks the transport error first, then a status of 400 or above, and treats the rest as
// success. A status error goes through the protocol's own translator before the generic message
// built from the answer's body.
void answerOnMain(PLMErrorCompletion completion, PLMOptionalError error)
{
    PLMDispatch::async([completion = std::move(completion), error = std::move(error)]() mutable {
        if (completion)
            completion(std::move(error));
    });
}

// The body's text wins over `fallback`, which is used both for an empty body and for one that is
// not valid UTF-8, since PLMHTTPBodyText returns an empty string for either.
PLMErrorValue failure(qint64 code, const QByteArray &body, const char *fallback)
{
    const QString text = PLMHTTPBodyText(body);
    return PLMError(code, text.isEmpty() ? QString::fromLatin1(fallback) : text);
}

} // namespace

QString PLMHTTPBodyText(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body count as an error instead of being
    // held back for a later call.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decode(body);
    // The error flag is only meaningful after the conversion to QString above has run the decoder.
    return decode.hasError() ? QString() : text;
}

qint64 PLMProgressFileSize(const QByteArray &file)
{
    struct stat info {
    };
    if (::stat(file.constData(), &info) != 0 || info.st_size < 0)
        return 0;
    return info.st_size;
}

void PLMStartDownloadRequest(PLMHTTPRequest request, const QByteArray &destination, PLMTransferProgress progress,
                             PLMErrorCompletion completion, const PLMConnectionTransferRef &transfer,
                             PLMHTTPStatusError statusError)
{
    auto counters = std::make_shared<PLMHTTPCounters>();
    PLMStartHTTPProgress(transfer, counters, PLMHTTPProgressDirection::Download, 0, std::move(progress));
    PLMHTTPSession::shared().download(
        std::move(request), destination,
        [completion = std::move(completion), statusError = std::move(statusError)](PLMHTTPResponse response) mutable {
            // Must come before the status check: a transport failure can leave the status at 0,
            // which would pass the test below and be reported as success.
            if (response.error)
                return answerOnMain(std::move(completion), std::move(response.error));
            if (response.status >= 400) {
                // The translator is optional and runs here on the network thread, before the hop
                // to the main queue.
                if (std::optional<PLMErrorValue> own
                    = statusError ? statusError(response.status, response.body) : std::nullopt)
                    return answerOnMain(std::move(completion), std::move(own));
                return answerOnMain(std::move(completion),
                                    failure(PLMRemoteDownloadFailedError, response.body, "Remote download failed."));
            }
            answerOnMain(std::move(completion), std::nullopt);
        },
        transfer, counters);
}

void PLMStartUploadRequest(PLMHTTPRequest request, const QByteArray &file, PLMTransferProgress progress,
                           PLMErrorCompletion completion, const PLMConnectionTransferRef &transfer,
                           PLMHTTPStatusError statusError)
{
    // `transfer` is dereferenced, so the caller must pass one.
    if (transfer->isCancelled()) {
        answerOnMain(std::move(completion),
                     PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorCancelled,
                                   QStringLiteral("Upload cancelled.")));
        return;
    }
    // What goes out: the file and whatever the protocol puts around it.
    const qint64 size = PLMProgressFileSize(file) + request.bodyFilePrefix.size() + request.bodyFileSuffix.size();
    auto counters = std::make_shared<PLMHTTPCounters>();
    // `progress` is copied here because the completion below needs it for the closing report.
    // `size` stands in as the total while the counters don't know theirs: a 1000-byte file with a
    // 120-byte prefix and a 30-byte suffix gives 1150.
    PLMStartHTTPProgress(transfer, counters, PLMHTTPProgressDirection::Upload, size, progress);
    request.sendsBody = true;
    request.bodyFile = file;
    PLMHTTPSession::shared().send(
        std::move(request),
        [size, progress = std::move(progress), completion = std::move(completion),
         statusError = std::move(statusError)](PLMHTTPResponse response) mutable {
            if (response.error)
                return answerOnMain(std::move(completion), std::move(response.error));
            if (response.status >= 400) {
                std::optional<PLMErrorValue> own
                    = statusError ? statusError(response.status, response.body) : std::nullopt;
                return answerOnMain(std::move(completion),
                                    own ? *own
                                        : failure(PLMRemoteUploadFailedError, response.body, "Remote upload failed."));
            }
            // The closing report and the completion share one block, so the progress reaches 1.0
            // before the caller hears of success. With a size of 0 the report is skipped.
            PLMDispatch::async([size, progress = std::move(progress), completion = std::move(completion)]() mutable {
                if (progress && size > 0)
                    progress(size, size, 1.0);
                if (completion)
                    completion(std::nullopt);
            });
        },
        transfer, counters);
}
