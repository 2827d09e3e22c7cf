// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMDispatch.h"
#include "platform/PLMResult.h"
#include "providers/PLMProvider.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The Codex agent's local sessions as a location. "plm-codex://codex/" lists
// the agent's projects: the saved roots first in their saved order, then the
// other working folders newest first (equal times by name). A project,
// "plm-codex://codex/project/<folder in unpadded base64url>", lists ".." and
// then its chats newest first; a chat is "plm-codex-chat://thread/<id>", which
// this provider does not list (the pane shows it otherwise). Archived threads
// and those the agent ran for `exec` are never listed. Everything is
// read-only: create, delete and rename fail at once with 1903, 1904 and 1905.
//
// Listings run one at a time on the serial queue
// "com.quillbay.pelmar.codex-provider" and hand their whole list to the main
// queue; they capture nothing of the provider, which may go first. The static
// members hold no state and run on the calling thread; those that read the
// agent's files (all but the URL helpers other than projectURLForThreadID)
// belong on a background thread.

// One row of the thread query. Every field is always set: a NULL column or
// text that is not valid UTF-8 reads as "", a NULL number as 0.
struct PLMCodexThreadRecord {
    QString id;
    QString title;
    QString cwd;
    QString source;
    QString model;
    QString modelProvider;
    qint64 updatedAtMs = 0;
    qint64 tokensUsed = 0;
    QString rolloutPath;
    QString preview;
    QString firstUserMessage;
};

// One message of a thread's transcript, in display order.
struct PLMCodexTranscriptMessage {
    QString role; // "user", "assistant" or "changes"
    QString text; // never empty; for "changes" the whole patch
    // Only for "changes": the thread's working folder and its project folder.
    QString cwd;
    QString projectCWD;

    friend bool operator==(const PLMCodexTranscriptMessage &, const PLMCodexTranscriptMessage &) = default;
};

// Rollout lines longer than this are skipped, never held whole.
inline constexpr qint64 kPLMCodexRolloutLineCap = 64 * 1024 * 1024;

class PLMCodexProvider final : public PLMProvider
{
public:
    PLMCodexProvider();

    // The thread query's row for `threadID`; none with no error for an empty
    // or invalid id and for a thread the database does not hold; none with
    // 1900 or 1901 when the database fails.
    static std::optional<PLMCodexThreadRecord> threadRecordForThreadID(const QString &threadID,
                                                                       PLMOptionalError *error = nullptr);
    // The display title of a thread (the session index name first), "Codex
    // Chat" when it has none.
    static QString threadTitleForID(const QString &threadID);
    // The models the agent's cache lists for choosing, in its order; the
    // fallback "gpt-5.5", "gpt-5.4", "gpt-5.2" when none qualifies.
    static QStringList availableModelSlugs();
    static std::optional<QString> codexExecutablePath();

    static QUrl codexRootURL();
    static bool isCodexURL(const QUrl &url);
    static bool isCodexChatURL(const QUrl &url);
    // The id of a chat URL; none unless it is a valid thread id.
    static std::optional<QString> threadIDForChatURL(const QUrl &url);
    static QUrl chatURLForThreadID(const QString &threadID);
    // Empty for an empty folder.
    static QUrl projectURLForCWD(const QString &cwd);
    // The folder of a project URL; none for another URL, bad base64 or bytes
    // that are not UTF-8.
    static std::optional<QString> projectCWDForURL(const QUrl &url);
    // The thread's project: its best saved root, else its own folder; an
    // empty URL when the thread has neither.
    static QUrl projectURLForThreadID(const QString &threadID);

    // The thread's prompts, answers and applied patches. Reads the rollout
    // line by line; memory follows the kept messages, not the file. Empty
    // with an error when the database fails (1900, 1901) or the rollout
    // cannot be opened or is not a regular file (1902).
    static QList<PLMCodexTranscriptMessage> transcriptMessagesForThreadID(const QString &threadID,
                                                                          PLMOptionalError *error = nullptr);

    // The listing on the calling thread.
    static PLMResult<PLMItemList> itemsForURL(const QUrl &url);

    bool canHandleURL(const QUrl &url) const override;
    // The hidden-items choice makes no difference.
    void listURL(const QUrl &url, PLMHiddenItems hidden, PLMListCompletion completion) override;
    void createDirectoryNamed(const QString &name, const QUrl &parent, PLMErrorCompletion completion) override;
    void deleteURLs(const QList<QUrl> &urls, PLMErrorCompletion completion) override;
    void renameURL(const QUrl &url, const QString &name, PLMErrorCompletion completion) override;
    QString displayName() const override { return QStringLiteral("Codex"); }
    QString scheme() const override { return QLatin1String(PLMCodexProviderScheme); }

private:
    PLMDispatchQueueRef m_queue;
};
