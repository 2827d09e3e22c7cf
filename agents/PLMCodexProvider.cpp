// SPDX-License-Identifier: GPL-3.0-or-later
// The agent-session provider: its store operations on single threads and
// models, the URL helpers, and the refusals of every change.
#include "agents/PLMCodexProvider.h"

#include "agents/PLMCodexStore.h"
#include "connections/PLMConnection.h"
#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "platform/PLMFileReading.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

namespace {

// Looks up single agent threads, chooses their titles and projects, and translates folders and
// thread ids to URLs and back. Each thread lookup opens the database anew, and the title, model
// and root files are read again on each call, so an answer reflects what the agent has on disk at
// that moment. Ids are checked before they reach a query or leave a chat URL. Listings go through
// the serial queue and come back on the main queue, while the refusals call their completion
// directly.
const QStringList &fallbackModelSlugs()
{
    static const QStringList slugs{QStringLiteral("gpt-5.5"), QStringLiteral("gpt-5.4"), QStringLiteral("gpt-5.2")};
    return slugs;
}

// The text up to the encoded folder, trailing slash included because the folder is appended
// directly. "codex" parses as the host, so the path that projectCWDForURL splits starts at
// "project".
QString projectURLPrefix()
{
    return QStringLiteral("plm-codex://codex/project/");
}

} // namespace

PLMCodexProvider::PLMCodexProvider()
    : m_queue(PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.codex-provider")))
{
}

std::optional<PLMCodexThreadRecord> PLMCodexProvider::threadRecordForThreadID(const QString &threadID,
                                                                              PLMOptionalError *error)
{
    // Returns before the database is opened and leaves `error` as it was. A caller that tells "no
    // such thread" from a failure has to pass in an empty error.
    if (!PLMCodexIsValidThreadID(threadID)) {
        return std::nullopt;
    }
    // Declared before the statement, so on every return the statement is finalized first and the
    // connection closed after it.
    PLMResult<PLMCodexDatabase> database = PLMCodexOpenDatabase();
    if (!database) {
        if (error) {
            *error = database.error();
        }
        return std::nullopt;
    }
    const QString fallback = QStringLiteral("Could not query Codex thread.");
    PLMResult<PLMCodexStatement> statement = PLMCodexPrepare(database->get(), kPLMCodexThreadQuery, fallback);
    if (!statement) {
        if (error) {
            *error = statement.error();
        }
        return std::nullopt;
    }
    sqlite3_stmt *row = statement->get();
    const QByteArray id = threadID.toUtf8();
    // Parameters count from 1, the columns below from 0. SQLITE_TRANSIENT makes SQLite copy the
    // bytes.
    sqlite3_bind_text(row, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
    const int status = sqlite3_step(row);
    if (status != SQLITE_ROW) {
        // SQLITE_DONE means the query ran and found no row, which is not an error; other statuses
        // are reported with SQLite's own message.
        if (status != SQLITE_DONE && error) {
            *error = PLMCodexSQLiteError(database->get(), fallback);
        }
        return std::nullopt;
    }
    // The column numbers follow the select list of kPLMCodexThreadQuery, so a change to that list
    // has to be matched here.
    PLMCodexThreadRecord record;
    record.id = PLMCodexColumnText(row, 0);
    record.title = PLMCodexColumnText(row, 1);
    record.cwd = PLMCodexColumnText(row, 2);
    record.source = PLMCodexColumnText(row, 3);
    record.model = PLMCodexColumnText(row, 4);
    record.modelProvider = PLMCodexColumnText(row, 5);
    record.updatedAtMs = sqlite3_column_int64(row, 6);
    record.tokensUsed = sqlite3_column_int64(row, 7);
    record.rolloutPath = PLMCodexColumnText(row, 8);
    record.preview = PLMCodexColumnText(row, 9);
    record.firstUserMessage = PLMCodexColumnText(row, 10);
    return record;
}

QString PLMCodexProvider::threadTitleForID(const QString &threadID)
{
    const std::optional<PLMCodexThreadRecord> record = threadRecordForThreadID(threadID);
    // The session index is consulted even when there is no row, so a thread missing from the
    // database can still show its indexed name.
    const QString title = record ? PLMCodexDisplayTitleForThread(threadID, PLMCodexSessionTitleMap(), record->title,
                                                                 record->preview, record->firstUserMessage)
                                 : PLMCodexDisplayTitleForThread(threadID, PLMCodexSessionTitleMap(), {}, {}, {});
    return title.isEmpty() ? QStringLiteral("Codex Chat") : title;
}

QStringList PLMCodexProvider::availableModelSlugs()
{
    // A missing or malformed cache reads as an empty object; "models" is then no array and the
    // fallback list is returned.
    const QJsonObject cache = PLMCodexJSONObjectAtPath(PLMCodexHomeDirectory() + QLatin1String("/models_cache.json"));
    const QJsonValue models = cache.value(QLatin1String("models"));
    QStringList slugs;
    if (models.isArray()) {
        for (const QJsonValue model : models.toArray()) {
            if (!model.isObject()) {
                continue;
            }
            const QJsonObject entry = model.toObject();
            const QJsonValue slug = entry.value(QLatin1String("slug"));
            const QJsonValue visibility = entry.value(QLatin1String("visibility"));
            // A missing, null or empty visibility counts as listed, as does "list". Another
            // string, or a value of another type such as a number, leaves the model out.
            const bool listed = visibility.isUndefined() || visibility.isNull()
                || (visibility.isString()
                    && (visibility.toString().isEmpty() || visibility.toString() == QLatin1String("list")));
            // Slugs become an argument of the agent's tool: only plain names.
            if (listed && slug.isString() && PLMCodexIsValidModelSlug(slug.toString())) {
                slugs.append(slug.toString());
            }
        }
    }
    return slugs.isEmpty() ? fallbackModelSlugs() : slugs;
}

std::optional<QString> PLMCodexProvider::codexExecutablePath()
{
    return PLMExecutablePathForName(QStringLiteral("codex"));
}

QUrl PLMCodexProvider::codexRootURL()
{
    return PLMCodexRootURL();
}

// Compares the scheme alone, so the root and project URLs both pass, while chat URLs have a scheme
// of their own.
bool PLMCodexProvider::isCodexURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMCodexProviderScheme);
}

bool PLMCodexProvider::isCodexChatURL(const QUrl &url)
{
    return url.scheme() == QLatin1String(PLMCodexChatScheme);
}

std::optional<QString> PLMCodexProvider::threadIDForChatURL(const QUrl &url)
{
    if (!isCodexChatURL(url)) {
        return std::nullopt;
    }
    // The component as written: an escaped "/" or "." never counts as a name.
    const QString id = url.adjusted(QUrl::StripTrailingSlash).path(QUrl::FullyEncoded).section(u'/', -1);
    // "%" is not allowed in an id, so the component "a%2Fb" stays in one piece above and is
    // refused here.
    if (!PLMCodexIsValidThreadID(id)) {
        return std::nullopt;
    }
    return id;
}

QUrl PLMCodexProvider::chatURLForThreadID(const QString &threadID)
{
    // The id is inserted without a check. A valid one has only ASCII letters, digits, "_" and "-",
    // so it needs no escaping and threadIDForChatURL gives it back unchanged.
    return QUrl(QStringLiteral("plm-codex-chat://thread/%1").arg(threadID));
}

QUrl PLMCodexProvider::projectURLForCWD(const QString &cwd)
{
    if (cwd.isEmpty()) {
        return {};
    }
    // The URL alphabet has no "/" or "+", so a whole folder path stays one URL component: "/tmp"
    // becomes "L3RtcA".
    const QByteArray encoded = cwd.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QUrl(projectURLPrefix() + QString::fromLatin1(encoded));
}

std::optional<QString> PLMCodexProvider::projectCWDForURL(const QUrl &url)
{
    if (!isCodexURL(url)) {
        return std::nullopt;
    }
    // Components after the leading "/": "project" and the encoded folder.
    const QStringList components = url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (components.size() < 2 || components[0] != QLatin1String("project") || components[1].isEmpty()) {
        return std::nullopt;
    }
    QByteArray encoded = components[1].toLatin1();
    // Puts back the padding that projectURLForCWD left off: "L3RtcA" has 6 characters and gets two
    // "=" to reach 8.
    while (encoded.size() % 4 != 0) {
        encoded.append('=');
    }
    // Without the abort option Qt skips characters outside the alphabet, and a damaged URL would
    // decode to some other folder.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        encoded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return PLMCodexDecodeUTF8(decoded.decoded);
}

QUrl PLMCodexProvider::projectURLForThreadID(const QString &threadID)
{
    const std::optional<PLMCodexThreadRecord> record = threadRecordForThreadID(threadID);
    const QString cwd = record ? record->cwd : QString();
    if (cwd.isEmpty()) {
        return {};
    }
    // A thread started in "/work/app/src" belongs to the saved root "/work/app", so both lead to
    // the same project URL.
    if (const std::optional<QString> root = PLMCodexBestProjectRootForCWD(cwd, PLMCodexSavedProjectRoots())) {
        return projectURLForCWD(*root);
    }
    return projectURLForCWD(cwd);
}

bool PLMCodexProvider::canHandleURL(const QUrl &url) const
{
    return isCodexURL(url);
}

void PLMCodexProvider::listURL(const QUrl &url, PLMHiddenItems, PLMListCompletion completion)
{
    // The job owns copies of the URL and the completion. It is mutable so that the completion can
    // be moved on into the second block.
    m_queue->async([url, completion = std::move(completion)]() mutable {
        PLMResult<PLMItemList> items = itemsForURL(url);
        PLMDispatch::async([items = std::move(items), completion = std::move(completion)] {
            if (items) {
                completion(items.value(), std::nullopt);
            } else {
                completion({}, items.error());
            }
        });
    });
}

void PLMCodexProvider::createDirectoryNamed(const QString &, const QUrl &, PLMErrorCompletion completion)
{
    // Runs on the calling thread before this method returns, unlike the completion of listURL.
    completion(PLMError(PLMCodexProjectsReadOnlyError, QStringLiteral("Codex projects are read-only.")));
}

void PLMCodexProvider::deleteURLs(const QList<QUrl> &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMCodexChatsReadOnlyError, QStringLiteral("Codex chats are read-only.")));
}

void PLMCodexProvider::renameURL(const QUrl &, const QString &, PLMErrorCompletion completion)
{
    completion(PLMError(PLMCodexChatsNoRenameError, QStringLiteral("Codex chats cannot be renamed here.")));
}
