// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMHTTPSession.h"

#include "connections/PLMConnectionTransfer.h"
#include "connections/PLMPartialDownload.h"
#include "core/PLMErrors.h"
#include "platform/PLMBlock.h"
#include "platform/PLMDispatch.h"

#include <QFile>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long kBufferSize = 512 * 1024;
// The cap applies only when a request follows redirects. An eleventh redirect ends the transfer
// with CURLE_TOO_MANY_REDIRECTS, which urlErrorCode turns into -1007.
constexpr long kMaxRedirects = 10;
// The longest the network thread sleeps without looking at its timers.
constexpr int kLongestPollMs = 1000;
// Progress is sampled from the job's counters at these intervals rather than pushed from libcurl's
// callback, so a fast transfer can't flood the main queue.
constexpr auto kDownloadProgressInterval = std::chrono::milliseconds(100);
constexpr auto kUploadProgressInterval = std::chrono::milliseconds(250);

// URL-loading codes beyond those the platform layer names.
constexpr qint64 kURLErrorUnsupportedURL = -1002;
constexpr qint64 kURLErrorTooManyRedirects = -1007;
constexpr qint64 kURLErrorDataLengthExceedsMaximum = -1103;
constexpr qint64 kURLErrorSecureConnectionFailed = -1200;

// Folds libcurl's result into the smaller set of URL-loading codes. For example, a reset seen
// while receiving (CURLE_RECV_ERROR) and a body cut short (CURLE_PARTIAL_FILE) both become
// "connection lost". CURLE_WRITE_ERROR has no case because complete() handles its two known causes
// before coming here; codes not listed become PLMURLErrorUnknown.
qint64 urlErrorCode(CURLcode code)
{
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        return PLMURLErrorCancelled;
    case CURLE_OPERATION_TIMEDOUT:
        return PLMURLErrorTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return PLMURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return PLMURLErrorCannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return PLMURLErrorNetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return PLMURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
        return kURLErrorSecureConnectionFailed;
    case CURLE_TOO_MANY_REDIRECTS:
        return kURLErrorTooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return kURLErrorUnsupportedURL;
    default:
        return PLMURLErrorUnknown;
    }
}

void initialiseLibraryOnce()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, so the global set-up can't run twice.
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_ALL);
        return true;
    }();
    (void)initialised;
}

} // namespace

// One request on the network thread.
struct PLMHTTPJob {
    // Commands and stop actions name a job by this number, not by pointer, so one that arrives
    // after the job is gone finds nothing instead of touching freed memory.
    quint64 id = 0;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    // libcurl keeps a pointer to this buffer, so it has to live as long as the handle. complete()
    // prefers its text to the generic one when it isn't empty.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    PLMHTTPRequest request;
    PLMHTTPCompletion completion;
    PLMConnectionTransferRef transfer;
    PLMHTTPCountersRef counters;
    QByteArray body;
    // Null when the answer is wanted in memory only.
    std::unique_ptr<PLMPartialDownload> file;
    // A body streamed from a file: the prefix, the file's first
    // `uploadFileSize` bytes, the suffix; `uploadOffset` is where in the
    // whole body the next read starts.
    int uploadFd = -1;
    qint64 uploadFileSize = 0;
    qint64 uploadOffset = 0;
    int uploadReadError = 0;
    bool uploadFileChanged = false;
    // write() can only tell libcurl "failed", which comes back as CURLE_WRITE_ERROR for either
    // cause. These two flags let complete() tell an oversized answer from a disk failure.
    bool bodyTooLarge = false;
    bool fileFailed = false;

    PLMHTTPJob() = default;
    PLMHTTPJob(const PLMHTTPJob &) = delete;
    ~PLMHTTPJob()
    {
        // The handle goes before the header list, which it refers to without owning. The members
        // it points at (request body, error buffer) outlast this body, as members are destroyed
        // after it. A handle that was added to the multi handle must have been removed first,
        // which finish() does.
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (uploadFd >= 0)
            ::close(uploadFd);
    }

    long status() const
    {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // Receives each piece of an answer's body. Taking fewer bytes than offered makes libcurl stop
    // with CURLE_WRITE_ERROR, so returning 0 is how both branches abort.
    static size_t write(char *data, size_t size, size_t count, void *self)
    {
        auto *job = static_cast<PLMHTTPJob *>(self);
        const size_t length = size * count;
        // Redirect and failure answers are read as text; only a good answer
        // goes into a download's file.
        if (job->file && job->status() < 300) {
            if (!job->file->write(data, length)) {
                job->fileFailed = true;
                return 0;
            }
            return length;
        }
        // Checked before appending, so the body never grows past the limit. With a limit of 10 and
        // 8 bytes held, a piece of 2 is taken and a piece of 3 is refused whole.
        if (job->body.size() + qint64(length) > job->request.bodyLimit) {
            job->bodyTooLarge = true;
            return 0;
        }
        job->body.append(data, qsizetype(length));
        return length;
    }

    // A new answer (after a redirect or a 100 Continue) starts a new body.
    static size_t header(char *data, size_t size, size_t count, void *self)
    {
        auto *job = static_cast<PLMHTTPJob *>(self);
        // Each answer's header block opens with its status line, so this is the point where text
        // from an earlier redirect is dropped and the final body stands alone.
        if (size * count >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
            job->body.clear();
        return size * count;
    }

    // The length announced to the server, so it must not change during a transfer. It uses the
    // size recorded at open, not the file's current size.
    qint64 uploadBodySize() const
    {
        return request.bodyFilePrefix.size() + uploadFileSize + request.bodyFileSuffix.size();
    }

    // Fills as much of libcurl's buffer as the body has left, reading the
    // file with pread so that a rewind is only a new offset.
    static size_t read(char *buffer, size_t size, size_t count, void *self)
    {
        // Example: a prefix of 10, a file of 100 and a suffix of 5 give fileEnd 110 and a body of
        // 115. With room for 64, the first call copies 10 prefix and 54 file bytes. The second
        // starts at file position 54, takes the last 46 and then the suffix, returning 51. The
        // third returns 0, which ends the body. A short pread only means another turn of the loop.
        auto *job = static_cast<PLMHTTPJob *>(self);
        const QByteArray &prefix = job->request.bodyFilePrefix;
        const QByteArray &suffix = job->request.bodyFileSuffix;
        const qint64 fileEnd = prefix.size() + job->uploadFileSize;
        const size_t capacity = size * count;
        size_t filled = 0;
        auto copy = [&](const QByteArray &bytes, qint64 from) {
            const size_t length = std::min(capacity - filled, size_t(bytes.size() - from));
            std::memcpy(buffer + filled, bytes.constData() + from, length);
            filled += length;
            job->uploadOffset += qint64(length);
        };
        while (filled < capacity && job->uploadOffset < job->uploadBodySize()) {
            if (job->uploadOffset < prefix.size()) {
                copy(prefix, job->uploadOffset);
                continue;
            }
            if (job->uploadOffset >= fileEnd) {
                copy(suffix, job->uploadOffset - fileEnd);
                continue;
            }
            const qint64 position = job->uploadOffset - prefix.size();
            const size_t wanted = std::min(capacity - filled, size_t(job->uploadFileSize - position));
            const ssize_t got = ::pread(job->uploadFd, buffer + filled, wanted, off_t(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // The errno is kept because libcurl reports only that a callback aborted;
                // complete() builds the file error from it.
                job->uploadReadError = errno;
                return CURL_READFUNC_ABORT;
            }
            // Shorter than announced: the server must not take what came
            // as the whole file.
            if (got == 0) {
                job->uploadFileChanged = true;
                return CURL_READFUNC_ABORT;
            }
            filled += size_t(got);
            job->uploadOffset += got;
            // Longer than announced: refused before the last byte leaves.
            char beyond = 0;
            // Runs once the last announced byte is in the buffer but before the buffer is handed
            // over. Aborting here leaves the request short of its announced length, so the server
            // can't take it as complete.
            if (job->uploadOffset == fileEnd && ::pread(job->uploadFd, &beyond, 1, off_t(job->uploadFileSize)) != 0) {
                job->uploadFileChanged = true;
                return CURL_READFUNC_ABORT;
            }
        }
        return filled;
    }

    // libcurl sends a body again after a redirect or on a new connection.
    static int seek(void *self, curl_off_t offset, int origin)
    {
        auto *job = static_cast<PLMHTTPJob *>(self);
        // Only absolute positions within the body are accepted. An offset equal to the size is
        // valid and makes the next read return 0.
        if (origin != SEEK_SET || offset < 0 || offset > job->uploadBodySize())
            return CURL_SEEKFUNC_CANTSEEK;
        job->uploadOffset = offset;
        return CURL_SEEKFUNC_OK;
    }

    // libcurl calls this regularly during a transfer, on the network thread. A non-zero return
    // ends the transfer with CURLE_ABORTED_BY_CALLBACK, so a cancelled transfer stops here even if
    // its stop action has not been run.
    static int progress(void *self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded)
    {
        auto *job = static_cast<PLMHTTPJob *>(self);
        if (job->transfer && job->transfer->isCancelled())
            return 1;
        if (PLMHTTPCounters *counters = job->counters.get()) {
            // Relaxed order is enough: each counter is a separate number for display, and no other
            // data is published through it.
            counters->received.store(downloaded, std::memory_order_relaxed);
            // libcurl gives 0 when the length is unknown; -1 keeps that apart from a real total.
            counters->expectedToReceive.store(downloadTotal > 0 ? downloadTotal : -1, std::memory_order_relaxed);
            counters->sent.store(uploaded, std::memory_order_relaxed);
            // A total of 0 is skipped so that it can't overwrite the size configure() stored for a
            // file upload.
            if (uploadTotal > 0)
                counters->expectedToSend.store(uploadTotal, std::memory_order_relaxed);
        }
        return 0;
    }
};

// Owns all libcurl state and runs it on one thread. Other threads reach it through post(), which
// queues a block under the mutex, and through the atomics. A job passes from start() to finish(),
// complete() and deliver(), or from start() straight to fail() or complete() when it can't begin.
// Its unique_ptr moves along, so there is one owner at each step.
struct PLMHTTPSession::Engine : std::enable_shared_from_this<Engine> {
    std::mutex mutex;
    std::vector<PLMBlock> commands; // under `mutex`
    CURLM *multi = nullptr;
    // One share per cookie jar (connection record): its cookies, TLS
    // sessions and name lookups stay its own. Network thread only.
    std::map<QString, CURLSH *> shares;
    std::atomic<quint64> nextIdentifier{1};
    std::atomic<qint64> connectionsOpened{0};
    // Network thread only.
    std::map<quint64, std::unique_ptr<PLMHTTPJob>> jobs;
    std::multimap<std::chrono::steady_clock::time_point, PLMBlock> timers;

    void post(PLMBlock command)
    {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        // Wakes a poll in progress. If the thread isn't polling yet, the next poll returns at
        // once, so a command posted at any point of the loop doesn't wait for the timeout.
        curl_multi_wakeup(multi);
    }

    void run()
    {
        for (;;) {
            std::vector<PLMBlock> pending;
            {
                std::lock_guard lock(mutex);
                // Commands are taken out under the lock and run without it. A command may complete
                // a request, and that completion may call post() again, which would deadlock on a
                // held mutex. Commands added meanwhile wait for the next round.
                pending.swap(commands);
            }
            for (auto &command : pending)
                command();
            runDueTimers();
            int running = 0;
            // Comes after the commands and timers so that transfers they added get going in this
            // round, and before finishDoneJobs(), which collects the results it produces.
            curl_multi_perform(multi, &running);
            finishDoneJobs();
            curl_multi_poll(multi, nullptr, 0, pollTimeout(), nullptr);
        }
    }

    int pollTimeout()
    {
        long curlTimeout = -1;
        curl_multi_timeout(multi, &curlTimeout);
        // Takes the earliest of libcurl's own deadline, the longest sleep and the first timer. If
        // libcurl asks for 3000 ms the limit is 1000; a timer due in 250 ms makes it 250, and one
        // already overdue gives 0. A negative answer from libcurl means it has no deadline. It is
        // replaced first, so the clamp's upper bound is never below 0.
        long timeout = curlTimeout < 0 ? kLongestPollMs : std::min<long>(curlTimeout, kLongestPollMs);
        if (!timers.empty()) {
            const auto untilTimer = std::chrono::duration_cast<std::chrono::milliseconds>(
                timers.begin()->first - std::chrono::steady_clock::now());
            timeout = std::clamp<long>(long(untilTimer.count()), 0, timeout);
        }
        return int(timeout);
    }

    void runDueTimers()
    {
        const auto now = std::chrono::steady_clock::now();
        while (!timers.empty() && timers.begin()->first <= now) {
            // The block is moved out and its entry erased before it runs, so the map is consistent
            // during the call. Taking `now` once keeps the loop to timers that were due when it
            // began.
            PLMBlock block = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            block();
        }
    }

    void finishDoneJobs()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            PLMHTTPJob *job = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &job);
            // Both arguments are copied before finish() runs. That matters because removing the
            // handle there invalidates `message`, and the job itself is destroyed.
            if (job)
                finish(job->id, message->data.result);
        }
    }

    // Runs on the network thread. Every refusal here still goes through deliver(), so the
    // completion is called even when no request was sent.
    void start(std::unique_ptr<PLMHTTPJob> job, QByteArray destination)
    {
        // A transfer cancelled while its command was queued ends before a file is opened or a
        // connection made.
        if (job->transfer && job->transfer->isCancelled())
            return complete(std::move(job), CURLE_ABORTED_BY_CALLBACK);
        if (!destination.isEmpty()) {
            job->file = std::make_unique<PLMPartialDownload>(destination);
            const PLMPartialDownload::Failure failure = job->file->open();
            if (failure != PLMPartialDownload::Failure::None) {
                // The error names the path that was at fault: the containing folder if that was
                // the trouble, otherwise the destination.
                const QByteArray path
                    = failure == PLMPartialDownload::Failure::Folder ? job->file->folder() : destination;
                return fail(std::move(job),
                            PLMErrorValue::fromFileErrno(job->file->openError(), QFile::decodeName(path),
                                                         PLMFileAccess::Write));
            }
        }
        struct stat info {
        };
        if (job->request.sendsBody && !job->request.bodyFile.isEmpty()) {
            job->uploadFd = ::open(job->request.bodyFile.constData(), O_RDONLY | O_CLOEXEC);
            // Only a regular file has a size that can be announced as the body length. Something
            // that opens but isn't one, such as a folder, is reported as EINVAL.
            if (job->uploadFd < 0 || ::fstat(job->uploadFd, &info) != 0 || !S_ISREG(info.st_mode)) {
                const int error = job->uploadFd < 0 ? errno : EINVAL;
                return fail(
                    std::move(job),
                    PLMErrorValue::fromFileErrno(error, QFile::decodeName(job->request.bodyFile), PLMFileAccess::Read));
            }
            // Fixed here for the whole transfer: it becomes part of the announced length, and
            // read() compares the file against it.
            job->uploadFileSize = info.st_size;
        }
        initialiseLibraryOnce();
        job->easy = curl_easy_init();
        if (!job->easy)
            return fail(std::move(job),
                        PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorUnknown,
                                      QStringLiteral("Unable to initialize libcurl.")));
        configure(*job);
        PLMHTTPJob *raw = job.get();
        // The map takes ownership, but the job stays at the same heap address. configure() has
        // already given that address to libcurl for its callbacks.
        jobs.emplace(raw->id, std::move(job));
        if (raw->transfer) {
            std::weak_ptr<Engine> weak = shared_from_this();
            // May be called from another thread, so it only posts the work. The weak reference
            // keeps the transfer from holding the engine alive, and the id makes a late stop
            // harmless, as finish() ignores ids it doesn't know.
            raw->transfer->setStopAction([weak, id = raw->id] {
                if (auto engine = weak.lock())
                    engine->post([engine, id] { engine->finish(id, CURLE_ABORTED_BY_CALLBACK); });
            });
        }
        curl_multi_add_handle(multi, raw->easy);
    }

    CURLSH *shareFor(const QString &jar)
    {
        auto found = shares.find(jar);
        if (found != shares.end())
            return found->second;
        // Every handle is used on the network thread only, so the share needs
        // no lock functions.
        CURLSH *share = curl_share_init();
        // Requests without a jar use one common share, which holds no cookies. They still reuse
        // each other's name lookups and TLS sessions.
        if (!jar.isEmpty())
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        shares.emplace(jar, share);
        return share;
    }

    // libcurl copies the string options, so the temporaries below may die after each call. It
    // keeps bare pointers to the job, the error buffer, the header list and the request body, all
    // of which the job owns.
    void configure(PLMHTTPJob &job)
    {
        CURL *curl = job.easy;
        const PLMHTTPRequest &request = job.request;
        curl_easy_setopt(curl, CURLOPT_PRIVATE, &job);
        curl_easy_setopt(curl, CURLOPT_URL, request.url.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
        // Set apart from the protocols of the first address, so a request can narrow where a
        // redirect may lead, for instance to https only.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.redirectProtocols.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, job.errorBuffer);
        // Keeps libcurl from using signals for its timeouts, which isn't sound in a process with
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_SHARE, shareFor(request.cookieJar));
        if (!request.cookieJar.isEmpty())
            curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(request.connectTimeout.count()));
        // Together with the next option this is an idle limit, not a total one: the transfer times
        // out after staying below 1 byte per second for `idleTimeout`. A large file may take hours
        // as long as data keeps moving.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.idleTimeout.count()));
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, kBufferSize);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.trustAnchorsFile.isEmpty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, QFile::encodeName(request.trustAnchorsFile).constData());
        if (!request.user.isEmpty() || !request.password.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(curl, CURLOPT_USERNAME, request.user.toUtf8().constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.toUtf8().constData());
        }
        // Comes after the user and password, so if a request carries both, the bearer scheme
        // replaces Basic.
        if (!request.bearerToken.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BEARER));
            curl_easy_setopt(curl, CURLOPT_XOAUTH2_BEARER, request.bearerToken.constData());
        }
        for (const QByteArray &header : request.headers)
            job.headers = curl_slist_append(job.headers, header.constData());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, job.headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, PLMHTTPJob::write);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &job);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, PLMHTTPJob::header);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &job);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, PLMHTTPJob::progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &job);
        // HEAD needs its own option: a custom method changes only the word sent, and libcurl would
        // go on waiting for a body that never comes.
        if (request.method == "HEAD")
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        else if (request.method != "GET")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.constData());
        if (!request.sendsBody)
            return;
        if (job.uploadFd >= 0) {
            curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, PLMHTTPJob::read);
            curl_easy_setopt(curl, CURLOPT_READDATA, &job);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, PLMHTTPJob::seek);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &job);
            // With a known size libcurl can announce the length up front, and it treats a body
            // that ends early as a failure.
            curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(job.uploadBodySize()));
            if (job.counters)
                job.counters->expectedToSend.store(job.uploadBodySize());
        } else {
            // The explicit size lets the body contain zero bytes; without it libcurl would measure
            // the text as a C string. The bytes are not copied, so `request.body` must stay
            // unchanged until the handle is gone.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        }
    }

    // The one way out for a job that reached the map, whether libcurl finished it or a stop action
    // did. Whichever comes second finds no entry and returns, so the completion runs once.
    void finish(quint64 id, CURLcode code)
    {
        const auto found = jobs.find(id);
        if (found == jobs.end())
            return;
        std::unique_ptr<PLMHTTPJob> job = std::move(found->second);
        jobs.erase(found);
        curl_multi_remove_handle(multi, job->easy);
        long opened = 0;
        // Counts new connections only. A request that reused an open one adds 0.
        if (curl_easy_getinfo(job->easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK)
            connectionsOpened += opened;
        complete(std::move(job), code);
    }

    // For failures before the transfer began: there is no status to read, and a partial file
    // already opened is thrown away.
    void fail(std::unique_ptr<PLMHTTPJob> job, PLMErrorValue error)
    {
        if (job->file)
            job->file->discard();
        PLMHTTPResponse response;
        response.error = std::move(error);
        deliver(std::move(job), std::move(response));
    }

    // Turns the result into a response. An HTTP failure such as 404 is not an `error` here: the
    // caller gets the status and the body text and judges for itself.
    void complete(std::unique_ptr<PLMHTTPJob> job, CURLcode code)
    {
        PLMHTTPResponse response;
        if (job->easy)
            response.status = job->status();
        // Also looks at the transfer itself, so a cancel that comes just as the last byte arrives
        // still counts, and the file is discarded below instead of committed.
        const bool cancelled = code == CURLE_ABORTED_BY_CALLBACK || (job->transfer && job->transfer->isCancelled());
        const QString bodyFile = QFile::decodeName(job->request.bodyFile);
        // The upload causes are tested before `cancelled` because an abort from read() also
        // arrives as CURLE_ABORTED_BY_CALLBACK. In the other order, a changed or unreadable file
        // would be reported as a cancellation.
        if (job->uploadFileChanged) {
            response.error
                = PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorRequestBodyStreamExhausted,
                                QStringLiteral("The file changed size while it was being uploaded."));
            response.error->setUserInfoValue(QLatin1String(PLMFilePathErrorKey), bodyFile);
        } else if (job->uploadReadError) {
            response.error = PLMErrorValue::fromFileErrno(job->uploadReadError, bodyFile, PLMFileAccess::Read);
        } else if (cancelled) {
            response.error = PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), PLMURLErrorCancelled,
                                           QStringLiteral("cancelled"));
        } else if (code == CURLE_WRITE_ERROR && job->fileFailed) {
            response.error = PLMErrorValue::fromFileErrno(
                job->file->writeError(), QFile::decodeName(job->file->destination()), PLMFileAccess::Write);
        } else if (code == CURLE_WRITE_ERROR && job->bodyTooLarge) {
            response.error = PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), kURLErrorDataLengthExceedsMaximum,
                                           QStringLiteral("The server's answer is too large."));
        } else if (code != CURLE_OK) {
            const QString text = job->errorBuffer[0] ? QString::fromUtf8(job->errorBuffer)
                                                     : QString::fromUtf8(curl_easy_strerror(code));
            response.error = PLMErrorValue(QString::fromLatin1(PLMURLErrorDomain), urlErrorCode(code), text);
        }
        if (job->file) {
            // A final answer below 400 is the file, as the body came.
            if (!response.error && response.status < 400) {
                // Committing can fail even after a complete transfer; a non-zero errno then
                // becomes the response's error.
                if (const int error = job->file->commit())
                    response.error = PLMErrorValue::fromFileErrno(error, QFile::decodeName(job->file->destination()),
                                                                  PLMFileAccess::Write);
            } else {
                job->file->discard();
            }
        }
        response.body = std::move(job->body);
        deliver(std::move(job), std::move(response));
    }

    void deliver(std::unique_ptr<PLMHTTPJob> job, PLMHTTPResponse response)
    {
        // Drops the stop action first, since there is nothing left to stop. `finished` then ends
        // the progress reports at their next tick.
        if (job->transfer)
            job->transfer->clearStopAction();
        if (job->counters)
            job->counters->finished.store(true);
        PLMHTTPCompletion completion = std::move(job->completion);
        // Frees the handle, the upload descriptor and the partial-download object before the
        // caller hears of the result, so the completion can work with the files straight away. The
        // completion runs on the network thread: if it blocks, all transfers and timers wait.
        job.reset();
        if (completion)
            completion(std::move(response));
    }
};

PLMHTTPSession &PLMHTTPSession::shared()
{
    // Never destroyed: the network thread runs for the whole process.
    static PLMHTTPSession *session = new PLMHTTPSession;
    return *session;
}

PLMHTTPSession::PLMHTTPSession() : m_engine(std::make_shared<Engine>())
{
    initialiseLibraryOnce();
    // Must exist before the thread starts and before the first post(), as both use it. The thread
    // holds its own reference to the engine.
    m_engine->multi = curl_multi_init();
    std::thread([engine = m_engine] { engine->run(); }).detach();
}

void PLMHTTPSession::send(PLMHTTPRequest request, PLMHTTPCompletion completion, PLMConnectionTransferRef transfer,
                          PLMHTTPCountersRef counters)
{
    // An empty destination means no file: the answer is collected in memory, up to the request's
    // `bodyLimit`.
    download(std::move(request), {}, std::move(completion), std::move(transfer), std::move(counters));
}

void PLMHTTPSession::download(PLMHTTPRequest request, QByteArray destination, PLMHTTPCompletion completion,
                              PLMConnectionTransferRef transfer, PLMHTTPCountersRef counters)
{
    auto job = std::make_unique<PLMHTTPJob>();
    job->id = m_engine->nextIdentifier++;
    job->request = std::move(request);
    job->completion = std::move(completion);
    job->transfer = std::move(transfer);
    job->counters = std::move(counters);
    // The job is handed over whole and the calling thread doesn't touch it again, so its fields
    // need no lock.
    m_engine->post([engine = m_engine, job = std::move(job), destination = std::move(destination)]() mutable {
        engine->start(std::move(job), destination);
    });
}

void PLMHTTPSession::after(std::chrono::milliseconds delay, std::function<void()> block)
{
    // Worked out on the calling thread, so time spent in the command queue counts towards the
    // delay. The block later runs on the network thread.
    const auto due = std::chrono::steady_clock::now() + delay;
    m_engine->post([engine = m_engine, due, block = std::move(block)]() mutable {
        engine->timers.emplace(due, std::move(block));
    });
}

qint64 PLMHTTPSession::connectionsOpened() const
{
    // finish() adds to this, so connections of transfers still running are not included yet.
    return m_engine->connectionsOpened.load();
}

namespace {

// One tick of a chain on the main queue: it reports, then schedules itself again. The chain ends
// when the transfer is gone or the job has finished, so no closing report at the full size is
// promised; callers learn the end from the completion.
void reportProgress(std::weak_ptr<PLMConnectionTransfer> weak, PLMHTTPCountersRef counters,
                    PLMHTTPProgressDirection direction, qint64 fallbackTotal, PLMTransferProgress progress)
{
    if (weak.expired() || counters->finished.load())
        return;
    qint64 done = 0;
    qint64 total = 0;
    if (direction == PLMHTTPProgressDirection::Download) {
        done = counters->received.load(std::memory_order_relaxed);
        total = counters->expectedToReceive.load(std::memory_order_relaxed);
    } else {
        total = counters->expectedToSend.load(std::memory_order_relaxed);
        // Until the job has stored a size, the caller's own estimate stands in.
        if (total <= 0)
            total = fallbackTotal;
        done = counters->sent.load(std::memory_order_relaxed);
        // Keeps the count within the total, which may be only an estimate: 120 bytes sent against
        // a total of 100 are reported as 100 of 100.
        if (total > 0)
            done = std::min(done, total);
    }
    progress(done, total, PLMTransferFraction(done, total));
    const auto interval
        = direction == PLMHTTPProgressDirection::Download ? kDownloadProgressInterval : kUploadProgressInterval;
    PLMDispatch::after(interval, PLMDispatch::mainQueue(),
                       [weak = std::move(weak), counters = std::move(counters), direction, fallbackTotal,
                        progress = std::move(progress)]() mutable {
                           reportProgress(std::move(weak), std::move(counters), direction, fallbackTotal,
                                          std::move(progress));
                       });
}

} // namespace

void PLMStartHTTPProgress(const PLMConnectionTransferRef &transfer, const PLMHTTPCountersRef &counters,
                          PLMHTTPProgressDirection direction, qint64 fallbackTotal, PLMTransferProgress progress)
{
    // Without a callback there is nobody to tell, and without the transfer or the counters the
    // chain would have no end condition.
    if (!progress || !transfer || !counters)
        return;
    // Holds the transfer weakly, so reporting alone never keeps it alive. The counters are shared,
    // so they stay readable after the job is destroyed.
    PLMDispatch::async([weak = std::weak_ptr<PLMConnectionTransfer>(transfer), counters, direction, fallbackTotal,
                        progress = std::move(progress)]() mutable {
        reportProgress(std::move(weak), std::move(counters), direction, fallbackTotal, std::move(progress));
    });
}
