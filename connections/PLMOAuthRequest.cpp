// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMOAuthRequest.h"

#include "connections/PLMConnection.h"
#include "connections/PLMConnectionStore.h"
#include "core/PLMErrors.h"
#include "platform/PLMDispatch.h"

#include <QRegularExpression>

#include <memory>
#include <mutex>

// Reads an access token off the main queue, builds requests that carry it, and sends a list of
// requests with a bound on how many run at once. PLMWithAccessToken hands the token to an
// operation or reports the supplied missing-token error. PLMSendLimitedRequests starts several
// chains over one shared LimitedRequests, and sendNext keeps each chain going from its own answer
// handler. The date reader is independent of both and checks the text's shape before Qt parses it.
PLMErrorValue PLMGoogleDriveTokenMissing()
{
    return PLMError(PLMGoogleDriveTokenMissingError, QStringLiteral("Google Drive access token is required."));
}

PLMErrorValue PLMDropboxTokenMissing()
{
    return PLMError(PLMDropboxTokenMissingError, QStringLiteral("Dropbox access token is required."));
}

QString PLMConnectionStoredToken(const PLMConnection &connection, PLMConnectionStore &store)
{
    return store.passwordForConnection(connection).value_or(QString());
}

void PLMWithAccessToken(std::function<QString()> readToken, PLMErrorValue missing, std::function<void(QString)> go,
                        std::function<void(PLMErrorValue)> refuse)
{
    PLMDispatch::globalQueue(PLMQualityOfService::UserInitiated)
        ->async([readToken = std::move(readToken), missing = std::move(missing), go = std::move(go),
                 refuse = std::move(refuse)]() mutable {
            QString token = readToken ? readToken() : QString();
            if (token.isEmpty()) {
                // An empty token covers a missing reader as well as a reader that returned
                // nothing. `refuse` and `missing` are moved into the second closure because this
                // worker closure ends right after the return.
                PLMDispatch::async([refuse = std::move(refuse), missing = std::move(missing)] { refuse(missing); });
                return;
            }
            go(std::move(token));
        });
}

PLMHTTPRequest PLMOAuthRequest(const QByteArray &url, const QByteArray &method, const QString &token)
{
    PLMHTTPRequest request;
    request.url = url;
    request.method = method;
    request.idleTimeout = kPLMOAuthRequestTimeout;
    request.redirectProtocols = "https";
    if (!token.isEmpty())
        request.bearerToken = token.toUtf8();
    return request;
}

std::optional<QDateTime> PLMISO8601Date(const QString &text)
{
    // The internet form always has a time and names its zone; Qt's reader
    // alone would also take a bare date or a local time.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$)"));
    if (text.isEmpty() || !form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape, so month 13 or hour 25 gets this far and is turned away
    // by isValid().
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

namespace {

struct LimitedRequests {
    std::mutex mutex;
    QList<PLMHTTPRequest> requests; // under `mutex`
    qsizetype next = 0;             // under `mutex`
    qsizetype answered = 0;         // under `mutex`
    std::function<void(qsizetype, const PLMHTTPResponse &)> answer;
    std::function<void()> done;
};

// One call sends at most one request, and that request's answer calls this again, so the number of
// first calls is the bound. With 10 requests and 8 first calls, the first two answers send the
// ninth and tenth, and later calls return at the range check.
void sendNext(const std::shared_ptr<LimitedRequests> &state)
{
    PLMHTTPRequest request;
    qsizetype index = 0;
    {
        std::lock_guard lock(state->mutex);
        if (state->next >= state->requests.size())
            return;
        index = state->next++;
        request = std::move(state->requests[index]);
    }
    PLMHTTPSession::shared().send(std::move(request), [state, index](PLMHTTPResponse response) {
        if (state->answer)
            state->answer(index, response);
        bool last = false;
        {
            std::lock_guard lock(state->mutex);
            // Counted after `answer` has returned, so `done` cannot be queued while an `answer` is
            // still running. The increment and the comparison share the lock, which lets exactly
            // one handler see the final count.
            last = ++state->answered == state->requests.size();
        }
        if (last)
            PLMDispatch::async([state] {
                if (state->done)
                    state->done();
            });
        else
            sendNext(state);
    });
}

} // namespace

void PLMSendLimitedRequests(QList<PLMHTTPRequest> requests, int inFlight,
                            std::function<void(qsizetype index, const PLMHTTPResponse &response)> answer,
                            std::function<void()> done)
{
    auto state = std::make_shared<LimitedRequests>();
    state->requests = std::move(requests);
    state->answer = std::move(answer);
    state->done = std::move(done);
    // With no requests there is no answer handler to reach the final count, so `done` has to be
    // queued here.
    if (state->requests.isEmpty()) {
        PLMDispatch::async([state] {
            if (state->done)
                state->done();
        });
        return;
    }
    // An `inFlight` of 0 or less is raised to 1, as otherwise no chain would start and `done`
    // would not run. The list size caps it from above.
    const qsizetype first = std::min<qsizetype>(std::max(inFlight, 1), state->requests.size());
    for (qsizetype i = 0; i < first; ++i)
        sendNext(state);
}
