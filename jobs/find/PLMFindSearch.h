// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/find/PLMFindMatching.h"
#include "platform/PLMCancellation.h"
#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

// The Find search: walks roots (local folders by descriptor, archive,
// connection and device locations through their providers) and tests every
// item by name, size and content. It runs on the calling thread, which must
// not be the GUI thread: provider answers come on the main queue and the
// bridge waits for them.

// One hit. Local items keep their name's bytes in the URL; `name` and `path`
// are for display (bytes that are not UTF-8 show as U+FFFD).
struct PLMFindResult {
    QUrl url;
    QString name;
    QString path;
    QString kind;
    QString match;
    quint64 size = 0;
    bool directory = false;
};
using PLMFindResults = QList<PLMFindResult>;

enum class PLMFindDepth { CurrentFolder = 0, OneLevel = 1, All = 2 };

// Whether the entries of a folder at depth `k` (a root is 0) are listed.
bool PLMFindDepthAllowsListing(int k, PLMFindDepth depth);

struct PLMFindParameters {
    QList<QUrl> roots;
    QString nameQuery;
    bool nameRegex = false;
    bool nameCase = false;
    bool textEnabled = false;
    QString textQuery;
    bool textRegex = false;
    bool textCase = false;
    bool wholeWords = false;
    bool searchArchives = true;
    PLMFindTextEncoding encoding = PLMFindTextEncoding::Automatic;
    quint64 minSize = 0;
    quint64 maxSize = std::numeric_limits<quint64>::max();
    PLMFindDepth depth = PLMFindDepth::All;
    bool includeHidden = true;
    quint64 generation = 0;
};

// Shared between the GUI thread and the search.
struct PLMFindSearchState {
    std::atomic<bool> cancelled{false};
    std::atomic<quint64> generation{0};
    std::atomic<quint64> scannedCount{0};
    std::atomic<quint64> matchedCount{0};
    std::atomic<qint64> lastStatusMilliseconds{0};

    bool isStale(quint64 searchGeneration) const { return cancelled.load() || generation.load() != searchGeneration; }

    // Stop: the flag the walk checks, and the token of the blocking work it
    // waits in (an archive being unpacked).
    void cancel();
    // Clears the flag and hands out a new token for a search about to start.
    void restart();
    PLMCancellationToken cancellation() const;

private:
    mutable std::mutex m_tokenMutex;
    PLMCancellationToken m_token;
};

using PLMFindClock = std::function<std::chrono::steady_clock::time_point()>;
using PLMFindDownload = std::function<void(const QUrl &url, const QUrl &localFileURL, PLMErrorCompletion completion)>;
// Unpacks a whole archive file into a folder (PLMArchiveProvider's
// extraction unless a test puts another one in).
using PLMFindUnpack = std::function<PLMResult<void>(const QUrl &archiveFileURL, const QString &folder,
                                                    const PLMCancellationToken *cancellation)>;

// Where listings and copies come from. Providers are shared so that a window
// closed during a search leaves them alive until the walk ends.
struct PLMFindSources {
    std::shared_ptr<PLMProvider> archiveProvider;
    std::shared_ptr<PLMProvider> connectionProvider;
    std::shared_ptr<PLMProvider> deviceProvider;
    PLMFindDownload download; // copies a connection's file to a local path
    PLMFindUnpack unpack;     // PLMArchiveProvider::extractArchiveFileURL when empty
    PLMFindClock clock;       // steady_clock::now when empty
    std::chrono::milliseconds deadline{90000};
    std::chrono::milliseconds pollInterval{100};
    // Nested archives: how deep, and how many bytes one search extracts (an
    // archive counts with the total its entries declare; each is unpacked
    // once per search and removed when its walk ends).
    int archiveNestingLimit = 3;
    quint64 extractionLimit = 1ull << 30;
};

// What the walk reports, on its own thread.
struct PLMFindSearchEvents {
    std::function<void(PLMFindResults batch)> batch;
    std::function<void(quint64 scanned, quint64 matched)> progress;
    std::function<void(QString warning)> warning;
};

inline constexpr int kPLMFindBatchSize = 40;
inline constexpr qint64 kPLMFindSearchCancelledError = 3072;
inline constexpr qint64 kPLMFindTimedOutError = -1001;

// The bridge: waits, polling every `pollInterval`, until `signalled` is set
// (by a provider's completion), the search is stale (3072 "Search
// cancelled.", when `cancelWithSearch`) or the deadline passed (-1001 "%1
// timed out."). Never call it on the GUI thread.
class PLMFindWaiter
{
public:
    void signal();
    PLMResult<void> wait(const PLMFindSources &sources, const PLMFindSearchState *state, quint64 generation,
                         const QString &context);

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
};

// A local file holding the content of a connection's file: downloaded into a
// new "plm-find-<UUID>" folder (0700) of the private temporary root under
// its name reduced to one safe component ("download" for "", "." and "..").
// The caller removes `folder` when done.
struct PLMFindLocalCopy {
    QUrl fileURL;
    QString folder; // empty for a local file (its own copy)
};
PLMResult<PLMFindLocalCopy> PLMFindTemporaryCopy(const QUrl &url, const QString &preferredName,
                                                 const PLMFindSources &sources, const PLMFindSearchState *state,
                                                 quint64 generation);
// An archive entry extracted for reading or viewing: 0600, in a folder of
// the staging root that the caller removes (with PLMLockedFolders::Unlock).
PLMResult<PLMFindLocalCopy> PLMFindArchiveEntryCopy(const QUrl &entryURL,
                                                    const PLMCancellationToken *cancellation = nullptr);
QString PLMFindCopyFileName(const QString &preferredName, const QUrl &url);

// Runs one whole search; returns when it ended or was stopped.
void PLMFindRunSearch(const PLMFindParameters &parameters, const std::shared_ptr<PLMFindSearchState> &state,
                      const PLMFindSources &sources, const PLMFindSearchEvents &events);
