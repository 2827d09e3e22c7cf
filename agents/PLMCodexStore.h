// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Read-only access to the Codex agent's home folder: where it is, what its
// side files hold, how its state database is opened, how a thread gets its
// display title and which saved root is a folder's project.
//
// Nothing is cached and nothing is written: every call reads the files again
// and opens the database anew, so callers always see the agent's current
// state. Every function is stateless and safe on any thread; none may run on
// the GUI thread, as all of them but the pure ones read files.

struct sqlite3;
struct sqlite3_stmt;

// Codes of PLMErrorDomain. 1901 and 1902 are also PLMPrivilegedFileOps' codes
// (PLMPrivilegedOperationFailedError, PLMPrivilegedOperationCancelledError):
// no caller tells errors apart by these numbers alone.
enum PLMCodexErrorCode : qint64 {
    PLMCodexDatabaseMissingError = 1900,  // "Codex state database was not found."
    PLMCodexDatabaseError = 1901,         // SQLite's text, else a fallback
    PLMCodexTranscriptOpenError = 1902,   // "Could not open Codex transcript."
    PLMCodexProjectsReadOnlyError = 1903, // "Codex projects are read-only."
    PLMCodexChatsReadOnlyError = 1904,    // "Codex chats are read-only."
    PLMCodexChatsNoRenameError = 1905,    // "Codex chats cannot be renamed here."
};

// JSON side files are read whole up to this size; a larger one counts as
// missing.
inline constexpr qint64 kPLMCodexJSONFileCap = 16 * 1024 * 1024;
// How long a statement waits for the agent's writer before it gives up.
inline constexpr int kPLMCodexBusyTimeoutMs = 1500;

// $CODEX_HOME when set and not empty (a leading "~" expanded), else ~/.codex.
// Never created, never tested.
QString PLMCodexHomeDirectory();

// The file's top-level object; empty when it is missing, larger than the cap,
// not a regular file, not JSON or not an object.
QJsonObject PLMCodexJSONObjectAtPath(const QString &path);

// The one standardiser of saved and recorded folders: a leading "~" or "~/"
// expanded, empty and "." components removed, ".." resolved in absolute
// paths (at "/" it stays at "/"), a trailing "/" removed. Pure: no disk
// access, symbolic links are not resolved. "" stays "".
QString PLMCodexStandardizedPath(const QString &path);

// "project-order" then "electron-saved-workspace-roots" of the global state
// file, standardized, without empty results and repeats (first place wins).
QStringList PLMCodexSavedProjectRoots();
// The same from an already read global state object.
QStringList PLMCodexSavedProjectRootsFromState(const QJsonObject &state);

// The longest root of `roots` that holds `cwd` (equal, or a prefix ending at
// a "/"), the earlier of equally long ones, as written in `roots`; none when
// no root holds it.
std::optional<QString> PLMCodexBestProjectRootForCWD(const QString &cwd, const QStringList &roots);

// "session_index.jsonl" read a line at a time: thread id → the name the user
// gave it; a later line for an id wins. Empty when the file is missing.
QHash<QString, QString> PLMCodexSessionTitleMap();

// One line of display text: terminal escape sequences dropped, control
// characters that are white space made blanks and others dropped, runs of
// white space made one blank, both ends trimmed. Works over UTF-16 units, so
// a surrogate, paired or not, passes unchanged.
QString PLMCodexCleanChatTitle(const QString &value);

// The first non-empty cleaned text of: the title map's name for the thread,
// the title, the preview, the first user message. Possibly empty.
QString PLMCodexDisplayTitleForThread(const QString &threadID, const QHash<QString, QString> &titleMap,
                                      const QString &title, const QString &preview, const QString &firstUserMessage);

// Whether a text may be a thread id: an ASCII letter or digit, then up to 127
// letters, digits, "_" or "-". Ids reach argument vectors and URLs, so
// anything else ("--help", "../x", "") is never taken for one.
bool PLMCodexIsValidThreadID(QStringView id);
// Whether a model name may be offered: an ASCII letter or digit, then
// letters, digits and "._:/-".
bool PLMCodexIsValidModelSlug(QStringView slug);

// An open read-only connection to "state_5.sqlite"; closed when released.
struct PLMCodexDatabaseClose {
    void operator()(sqlite3 *database) const;
};
using PLMCodexDatabase = std::unique_ptr<sqlite3, PLMCodexDatabaseClose>;

// Opens the state database read-only (never created or written) with the
// busy time-out. 1900 when no file is there; 1901 when it cannot be opened.
PLMResult<PLMCodexDatabase> PLMCodexOpenDatabase();

// Error 1901 with SQLite's current text for the connection, else `fallback`.
PLMErrorValue PLMCodexSQLiteError(sqlite3 *database, const QString &fallback);

// A prepared statement, finalized when released.
struct PLMCodexStatementFinalize {
    void operator()(sqlite3_stmt *statement) const;
};
using PLMCodexStatement = std::unique_ptr<sqlite3_stmt, PLMCodexStatementFinalize>;

// Prepares `sql` on the connection; 1901 with SQLite's text or `fallback`.
PLMResult<PLMCodexStatement> PLMCodexPrepare(sqlite3 *database, const char *sql, const QString &fallback);

// Whether bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool PLMCodexIsValidUTF8(QByteArrayView bytes);
// The text of well-formed UTF-8; none otherwise.
std::optional<QString> PLMCodexDecodeUTF8(QByteArrayView bytes);

// A text column as a string: NULL and text that is not valid UTF-8 give "".
QString PLMCodexColumnText(sqlite3_stmt *statement, int column);

// The statements run against the agent's database, as issued.
inline constexpr char kPLMCodexThreadQuery[]
    = "select id,title,cwd,source,model,model_provider,updated_at_ms,tokens_used,rollout_path,preview,"
      "first_user_message from threads where id=? limit 1";
inline constexpr char kPLMCodexChatListQuery[]
    = "select id,title,source,model,model_provider,updated_at_ms,tokens_used,preview,first_user_message,cwd "
      "from threads where archived=0 and source!='exec' order by updated_at_ms desc, id desc";
inline constexpr char kPLMCodexProjectScanQuery[]
    = "select id,cwd,updated_at_ms,title,preview,first_user_message from threads where archived=0 and "
      "source!='exec'";
