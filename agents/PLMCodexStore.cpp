// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexStore.h"

#include "agents/private/PLMCodexLineReader.h"
#include "core/PLMErrors.h"
#include "platform/PLMFileReading.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

// Reads the agent's files under its home folder and turns them into checked values: standardized
// paths, cleaned titles, well-formed ids and valid UTF-8 text. The home folder is worked out anew
// on each use and nothing is kept between calls. Missing or malformed JSON and index files give
// empty results, whereas database failures come back as errors. For the database the order is
// open, prepare, let the caller bind and step, then read the columns, with owning handles
// releasing the connection and the statement.
QString expandLeadingTilde(const QString &path)
{
    if (path == u"~") {
        return QDir::homePath();
    }
    if (path.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

QString homeFilePath(const char *name)
{
    return PLMCodexHomeDirectory() + u'/' + QLatin1String(name);
}

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isWhiteSpace(char16_t unit)
{
    return QChar::isSpace(unit);
}

} // namespace

// An empty CODEX_HOME counts as unset. A configured folder may start with "~/", which is expanded
// here because the shell does not expand it in every setting.
QString PLMCodexHomeDirectory()
{
    const QString configured = qEnvironmentVariable("CODEX_HOME");
    if (!configured.isEmpty()) {
        return expandLeadingTilde(configured);
    }
    return QDir::homePath() + QLatin1String("/.codex");
}

QJsonObject PLMCodexJSONObjectAtPath(const QString &path)
{
    PLMResult<QByteArray> content = PLMReadRegularFile(path, kPLMCodexJSONFileCap);
    if (!content || content->isEmpty()) {
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(content.value());
    // A top-level array, broken JSON and a failed read all end as the same empty object, so
    // callers need only handle absent keys.
    return document.isObject() ? document.object() : QJsonObject();
}

// Works on the text alone: links are not resolved and the folder need not exist. "/a/./b/../c/"
// becomes "/a/c".
QString PLMCodexStandardizedPath(const QString &path)
{
    const QString expanded = expandLeadingTilde(path);
    if (expanded.isEmpty()) {
        return {};
    }
    const bool absolute = expanded.startsWith(u'/');
    QStringList kept;
    for (const QString &component : expanded.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".") {
            continue;
        }
        // At the top of an absolute path ".." has nothing to remove and is dropped, so "/../a"
        // gives "/a". A relative path keeps its "..", since what it refers to depends on a base
        // unknown here.
        if (absolute && component == u"..") {
            if (!kept.isEmpty()) {
                kept.removeLast();
            }
            continue;
        }
        kept.append(component);
    }
    const QString joined = kept.join(u'/');
    if (absolute) {
        return u'/' + joined;
    }
    return joined;
}

QStringList PLMCodexSavedProjectRootsFromState(const QJsonObject &state)
{
    QStringList roots;
    // The order of the keys sets the order of the roots: a folder in both lists keeps its place
    // from "project-order".
    for (const char *key : {"project-order", "electron-saved-workspace-roots"}) {
        const QJsonValue value = state.value(QLatin1String(key));
        if (!value.isArray()) {
            continue;
        }
        for (const QJsonValue element : value.toArray()) {
            if (!element.isString()) {
                continue;
            }
            const QString root = PLMCodexStandardizedPath(element.toString());
            // Compared after standardizing, so "/work/app/" and "/work/app" count as one root.
            if (!root.isEmpty() && !roots.contains(root)) {
                roots.append(root);
            }
        }
    }
    return roots;
}

QStringList PLMCodexSavedProjectRoots()
{
    return PLMCodexSavedProjectRootsFromState(PLMCodexJSONObjectAtPath(homeFilePath(".codex-global-state.json")));
}

// The longest matching root wins: of "/work" and "/work/app", the folder "/work/app/src" gets
// "/work/app".
std::optional<QString> PLMCodexBestProjectRootForCWD(const QString &cwd, const QStringList &roots)
{
    const QString folder = PLMCodexStandardizedPath(cwd);
    std::optional<QString> best;
    for (const QString &root : roots) {
        const QString standardized = PLMCodexStandardizedPath(root);
        if (standardized.isEmpty()) {
            continue;
        }
        bool holds = folder == standardized;
        if (!holds) {
            // "/" already ends with the separator, so it holds every absolute folder.
            const QString prefix = standardized.endsWith(u'/') ? standardized : standardized + u'/';
            // The separator at the end of the prefix keeps "/work/app2" from matching the root
            // "/work/app".
            holds = folder.startsWith(prefix);
        }
        // Only a longer root replaces the best one, so the first of equal length stays. The root
        // is returned as the caller spelled it, not standardized.
        if (holds && (!best || root.size() > best->size())) {
            best = root;
        }
    }
    return best;
}

QHash<QString, QString> PLMCodexSessionTitleMap()
{
    QHash<QString, QString> titles;
    PLMCodexLineReader reader;
    if (!reader.open(homeFilePath("session_index.jsonl"))) {
        return titles;
    }
    QByteArray line;
    while (reader.nextLine(line)) {
        // Each line is parsed by itself, so a broken one costs only its own entry.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            continue;
        }
        const QJsonObject entry = document.object();
        const QString id = entry.value(QLatin1String("id")).toString();
        const QString name = entry.value(QLatin1String("thread_name")).toString();
        if (!id.isEmpty() && !name.isEmpty()) {
            // A later line for the same id replaces the earlier name.
            titles.insert(id, name);
        }
    }
    return titles;
}

// Makes a title fit for one line in two passes: the first drops escape sequences and control
// characters, the second collapses white space. Text with nothing visible in it gives an empty
// string, which callers take as "no title".
QString PLMCodexCleanChatTitle(const QString &value)
{
    if (value.isEmpty()) {
        return {};
    }
    const qsizetype length = value.size();
    QString kept;
    kept.reserve(length);
    const QChar *units = value.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = units[i].unicode();
        if (unit == 27) {
            // A control sequence (escape "[" …) or a lone escape drops
            // everything up to its final unit in "@".."~", or the rest.
            qsizetype j = i + 1;
            // "[" itself lies in the range of final units, so it must be stepped over first.
            // Otherwise escape "[31m" would end at "[" and leave "31m" in the title.
            if (j < length && units[j] == u'[') {
                ++j;
            }
            while (j < length && !(units[j].unicode() >= 64 && units[j].unicode() <= 126)) {
                ++j;
            }
            // Stands on the final unit, which the loop's own increment then passes; without a
            // final unit it equals the length and ends the loop.
            i = j;
            continue;
        }
        if (unit > 31 && unit != 127) {
            // Tabs and line breaks become blanks below, so that "a", newline, "b" does not run
            // together as "ab"; other control characters, such as a bell, vanish.
            kept.append(units[i]);
        } else if (isWhiteSpace(unit)) {
            kept.append(u' ');
        }
    }
    // Runs of white space become one blank; both ends are trimmed.
    QString result;
    result.reserve(kept.size());
    bool pendingSpace = false;
    for (const QChar c : std::as_const(kept)) {
        if (isWhiteSpace(c.unicode())) {
            // The blank is only noted here and written before the next visible character, so none
            // is left at the end, and none starts the title while the result is empty.
            pendingSpace = !result.isEmpty();
            continue;
        }
        if (pendingSpace) {
            result.append(u' ');
            pendingSpace = false;
        }
        result.append(c);
    }
    return result;
}

QString PLMCodexDisplayTitleForThread(const QString &threadID, const QHash<QString, QString> &titleMap,
                                      const QString &title, const QString &preview, const QString &firstUserMessage)
{
    const auto named = titleMap.constFind(threadID);
    if (named != titleMap.constEnd()) {
        QString cleaned = PLMCodexCleanChatTitle(*named);
        if (!cleaned.isEmpty()) {
            return cleaned;
        }
    }
    // A candidate that cleans to nothing, such as a title of blanks, gives way to the next.
    for (const QString *candidate : {&title, &preview, &firstUserMessage}) {
        QString cleaned = PLMCodexCleanChatTitle(*candidate);
        if (!cleaned.isEmpty()) {
            return cleaned;
        }
    }
    return {};
}

bool PLMCodexIsValidThreadID(QStringView id)
{
    // The first character must be a letter or digit, so an id never starts with "-". Since only
    // ASCII passes, 128 is also the limit in bytes.
    if (id.isEmpty() || id.size() > 128 || !isAsciiAlphanumeric(id.front())) {
        return false;
    }
    for (const QChar c : id) {
        if (!isAsciiAlphanumeric(c) && c != u'_' && c != u'-') {
            return false;
        }
    }
    return true;
}

// Unlike a thread id, a slug has no length limit and may hold ".", ":" and "/": "gpt-5.5" passes.
// The first character rule refuses "--x", which a command line could read as an option.
bool PLMCodexIsValidModelSlug(QStringView slug)
{
    if (slug.isEmpty() || !isAsciiAlphanumeric(slug.front())) {
        return false;
    }
    for (const QChar c : slug) {
        if (!isAsciiAlphanumeric(c) && !QStringView(u"._:/-").contains(c)) {
            return false;
        }
    }
    return true;
}

void PLMCodexDatabaseClose::operator()(sqlite3 *database) const
{
    // The v2 form tolerates statements that are still open: the connection is then released once
    // the last one is finalized.
    sqlite3_close_v2(database);
}

void PLMCodexStatementFinalize::operator()(sqlite3_stmt *statement) const
{
    sqlite3_finalize(statement);
}

PLMErrorValue PLMCodexSQLiteError(sqlite3 *database, const QString &fallback)
{
    // SQLite keeps only the message of the latest call on a connection, so this has to run right
    // after the failing call, before the connection is used again.
    const char *text = database ? sqlite3_errmsg(database) : nullptr;
    const QString message = text ? QString::fromUtf8(text) : QString();
    return PLMError(PLMCodexDatabaseError, message.isEmpty() ? fallback : message);
}

PLMResult<PLMCodexDatabase> PLMCodexOpenDatabase()
{
    const QByteArray path = QFile::encodeName(homeFilePath("state_5.sqlite"));
    // Checked ahead of opening so that an absent database gets its own error code instead of
    // SQLite's general failure to open.
    struct stat info = {};
    if (::stat(path.constData(), &info) != 0) {
        return PLMError(PLMCodexDatabaseMissingError, QStringLiteral("Codex state database was not found."));
    }
    sqlite3 *opened = nullptr;
    // Read-only mode also keeps SQLite from creating the file. With NOMUTEX the connection takes
    // no locks of its own, so two threads must not use it at the same time.
    const int status = sqlite3_open_v2(path.constData(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a connection even when opening fails. Wrapping it before the status
    // check gets it closed and lets its message be read.
    PLMCodexDatabase database(opened);
    if (status != SQLITE_OK) {
        return PLMCodexSQLiteError(database.get(), QStringLiteral("Could not open Codex state database."));
    }
    // Makes a query wait for a lock held by another process, up to this limit, instead of failing
    // at once.
    sqlite3_busy_timeout(database.get(), kPLMCodexBusyTimeoutMs);
    return database;
}

PLMResult<PLMCodexStatement> PLMCodexPrepare(sqlite3 *database, const char *sql, const QString &fallback)
{
    sqlite3_stmt *prepared = nullptr;
    const int status = sqlite3_prepare_v2(database, sql, -1, &prepared, nullptr);
    PLMCodexStatement statement(prepared);
    // SQL with nothing to run, such as an empty string, prepares with SQLITE_OK but a null
    // statement, so both are tested.
    if (status != SQLITE_OK || !statement) {
        return PLMCodexSQLiteError(database, fallback);
    }
    return statement;
}

bool PLMCodexIsValidUTF8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80 to 0xBF only continue a
        // character, so none of them may lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            high = lead == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
        } else {
            return false;
        }
        // The length is tested first so that p[1] is not read past the end: E2 82 at the end has 2
        // bytes where 3 are needed and fails.
        if (end - p < length || p[1] < low || p[1] > high) {
            return false;
        }
        // Starts at the third byte because the second was already held to its narrower range. For
        // C3 A9 the loop does not run and p moves on by 2.
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

std::optional<QString> PLMCodexDecodeUTF8(QByteArrayView bytes)
{
    if (!PLMCodexIsValidUTF8(bytes)) {
        return std::nullopt;
    }
    // Qt would quietly put replacement characters for bad bytes, hence the check beforehand.
    return QString::fromUtf8(bytes);
}

QString PLMCodexColumnText(sqlite3_stmt *statement, int column)
{
    // Must come before sqlite3_column_bytes, since fetching the text may convert the value and
    // change its length.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!text) {
        return {};
    }
    // The explicit length keeps text after an embedded null. The result is a copy, as SQLite's
    // buffer lasts only until the statement is stepped or finalized.
    return PLMCodexDecodeUTF8(QByteArrayView(text, sqlite3_column_bytes(statement, column))).value_or(QString());
}
