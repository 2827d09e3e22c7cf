// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "connections/PLMConnectionTransferRef.h"
#include "platform/PLMErrorValue.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// The one HTTP session of the remote protocols (WebDAV now; object stores and
// cloud drives later): a libcurl multi handle driven by one network thread.
// Connections are kept and reused between requests, cookies live in memory
// for the run in one jar per connection record, TLS certificates and host names are always verified, and a
// request fails only when it stops moving (under 1 byte a second for the
// idle time-out), never because it takes long. Credentials go through the
// library, which sends them only to the host and port they were given for:
// a redirect elsewhere loses them.
//
// Completions run on the network thread and must return quickly; callers
// hand results on to the main queue. Everything here may be called from any
// thread.

struct PLMHTTPRequest {
    QByteArray method = "GET";
    QByteArray url;            // absolute and encoded
    QList<QByteArray> headers; // "Name: value"
    // The body: the bytes of `body`, or `bodyFilePrefix`, the file `bodyFile`
    // (bytes of a local path) and `bodyFileSuffix` streamed from the file when
    // set, with the length the file had when the request started. A file that
    // is shorter or longer by the time it is read fails the request (-1021)
    // before its last byte goes. `sendsBody` is false for requests without one.
    bool sendsBody = false;
    QByteArray body;
    QByteArray bodyFile;
    QByteArray bodyFilePrefix;
    QByteArray bodyFileSuffix;
    QString user;
    QString password;
    // An OAuth access token, sent as "Authorization: Bearer" by the library
    // (never as a header of ours), so a redirect to another host loses it.
    QByteArray bearerToken;
    QString trustAnchorsFile; // a PEM file; empty: the system's anchors
    // The connection record the request belongs to: cookies are kept in
    // memory in one jar per record, never sent for another record (a second
    // account on the same host). Empty: no cookies are kept or sent.
    QString cookieJar;
    // Where redirects may lead: "https" keeps a secure connection secure.
    QByteArray redirectProtocols = "http,https";
    bool followRedirects = true;
    std::chrono::seconds connectTimeout{10};
    std::chrono::seconds idleTimeout{120};
    // Answers kept in memory longer than this fail (URL-loading -1103).
    qint64 bodyLimit = 64 * 1024 * 1024;
};

// A body file that changed size while it was sent (URL-loading domain).
inline constexpr qint64 PLMURLErrorRequestBodyStreamExhausted = -1021;

struct PLMHTTPResponse {
    long status = 0; // 0: no HTTP answer
    QByteArray body; // of a download: only an answer of 300 or above
    // A transport failure in the URL-loading domain (-999 when cancelled),
    // or a file error of a download's destination.
    PLMOptionalError error;
};

// Byte counters of one request, written by the network thread and read by
// the main queue's progress timers. Totals below 0 are unknown.
struct PLMHTTPCounters {
    std::atomic<qint64> received{0};
    std::atomic<qint64> expectedToReceive{-1};
    std::atomic<qint64> sent{0};
    std::atomic<qint64> expectedToSend{-1};
    std::atomic<bool> finished{false};
};
using PLMHTTPCountersRef = std::shared_ptr<PLMHTTPCounters>;

using PLMHTTPCompletion = std::function<void(PLMHTTPResponse)>;

class PLMHTTPSession
{
public:
    static PLMHTTPSession &shared();

    // Sends the request; the answer's body is kept in memory. Cancelling
    // `transfer` ends the request with -999.
    void send(PLMHTTPRequest request, PLMHTTPCompletion completion, PLMConnectionTransferRef transfer = {},
              PLMHTTPCountersRef counters = {});
    // The same with the body written to a hidden file beside `destination`
    // (bytes of a local path), renamed over it only when the answer is below
    // 300 and complete.
    void download(PLMHTTPRequest request, QByteArray destination, PLMHTTPCompletion completion,
                  PLMConnectionTransferRef transfer = {}, PLMHTTPCountersRef counters = {});
    // Runs `block` on the network thread after `delay`.
    void after(std::chrono::milliseconds delay, std::function<void()> block);

    // How many connections the session has opened so far (for tests of reuse).
    qint64 connectionsOpened() const;

    PLMHTTPSession(const PLMHTTPSession &) = delete;
    PLMHTTPSession &operator=(const PLMHTTPSession &) = delete;

private:
    PLMHTTPSession();
    struct Engine;
    std::shared_ptr<Engine> m_engine;
};

// Starts reporting `counters` to `progress` on the main queue: at once, then
// every `interval`, until the counters are finished or the transfer is gone.
// `upload` reports the sent bytes (the total falling back to
// `fallbackTotal`), else the received ones.
enum class PLMHTTPProgressDirection { Download, Upload };
void PLMStartHTTPProgress(const PLMConnectionTransferRef &transfer, const PLMHTTPCountersRef &counters,
                          PLMHTTPProgressDirection direction, qint64 fallbackTotal, PLMTransferProgress progress);
