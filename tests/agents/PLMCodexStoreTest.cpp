// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexStore.h"
#include "agents/PLMCodexProvider.h"
#include "tests/agents/PLMCodexTestHome.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using AgentHome = PLMCodexTestHome;

// Checks the agent store's plain functions and the provider's read calls against answers written
// out by hand. Path spelling, title cleaning, name checks and UTF-8 decoding are driven by tables.
// The tests that read files first set up a folder and point CODEX_HOME at it, mostly through
// AgentHome, because the calls take no path and look the folder up themselves. Rows and files must
// therefore be written before the call under test. Errors come back through an optional
// out-parameter that is checked apart from the result, since an unknown thread is an empty result
// without an error.
TEST(CodexStore, HomeDirectoryFollowsCodexHome)
{
    const QString home = QDir::homePath();
    struct Case {
        // No value means the variable is unset, while an empty QByteArray means it is set to
        // nothing. Both must lead to ".codex" in the home folder.
        std::optional<QByteArray> variable;
        QString expected;
    } cases[] = {
        {std::nullopt, home + "/.codex"},         {QByteArray(), home + "/.codex"},
        {QByteArray("~/agent"), home + "/agent"}, {QByteArray("~"), home},
        {QByteArray("/srv/agent"), "/srv/agent"},
    };
    for (const Case &c : cases) {
        // Made inside the loop, so one case's variable is undone before the next case sets its
        // own.
        PLMScopedEnvironment environment({{"CODEX_HOME", c.variable}});
        EXPECT_EQ(PLMCodexHomeDirectory(), c.expected) << c.variable.value_or("(unset)").constData();
    }
}

TEST(CodexStore, StandardizedPath)
{
    const QString home = QDir::homePath();
    // In an absolute path ".." takes away the folder before it and is dropped at the root, so
    // "/../.." is "/". A relative path keeps its "..", because what stands before it is unknown,
    // but loses "." and the final slash. A tilde means the home folder when it stands alone or
    // before a slash; "~other/p" is left as it is.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"/", "/"},
        {"/home/a/", "/home/a"},
        {"/home//a/./b/", "/home/a/b"},
        {"/home/a/../b", "/home/b"},
        {"/../..", "/"},
        {"~", home},
        {"~/p/", home + "/p"},
        {"~other/p", "~other/p"},
        {"a/../b/./", "a/../b"},
        {".", ""},
    };
    for (const auto &[path, expected] : cases) {
        EXPECT_EQ(PLMCodexStandardizedPath(path), expected) << qPrintable(path);
    }
}

TEST(CodexStore, SavedRootsKeepTheFirstPlaceOfEachFolder)
{
    // The two lists are read one after the other, "project-order" first. The 7 and the empty
    // string are dropped. "/home/a/p/" is stored without its slash, which makes the later
    // "/home/a/p" a repeat, and "/home/b/" in the second list repeats "/home/b". That leaves a/p,
    // b and c, each in the place where it first appeared.
    const QJsonObject state{
        {"project-order", QJsonArray{"/home/a/p/", "/home/b", 7, "", "/home/a/p"}},
        {"electron-saved-workspace-roots", QJsonArray{"/home/c", "/home/b/"}},
    };
    EXPECT_EQ(PLMCodexSavedProjectRootsFromState(state), QStringList({"/home/a/p", "/home/b", "/home/c"}));
    // A string where the array should be counts as an empty list; it is not taken as a single
    // root.
    EXPECT_EQ(PLMCodexSavedProjectRootsFromState({{"project-order", "/home/a"}}), QStringList());
}

TEST(CodexStore, BestProjectRootIsTheLongestHolder)
{
    // A root holds a folder by whole path components. "/home/a/pq" begins with the letters of
    // "/home/a/p" but is not inside it, so the shorter "/home/a" wins. The folder is standardized
    // before the comparison: "/home/a/./p/../pq/" becomes "/home/a/pq" and gets the same answer.
    const QStringList roots{"/home/a", "/home/a/p"};
    struct Case {
        QString cwd;
        QStringList roots;
        // Without a value no root holds the folder, which is not the same as an empty root.
        std::optional<QString> expected;
    } cases[] = {
        {"/home/a/p/src", roots, "/home/a/p"},
        {"/home/a/p", roots, "/home/a/p"},
        {"/home/a/pq", roots, "/home/a"},
        {"/home/a/./p/../pq/", roots, "/home/a"},
        {"/home/ab", roots, std::nullopt},
        {"", roots, std::nullopt},
        {"/srv/x", {"/"}, "/"},
        // Equally long roots: the earlier wins; the answer keeps its spelling.
        {"/home/a/x", {"/home/a/", "/home/a"}, "/home/a/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCodexBestProjectRootForCWD(c.cwd, c.roots), c.expected) << qPrintable(c.cwd);
    }
}

TEST(CodexStore, CleanChatTitle)
{
    // Half of a surrogate pair, which is not a character by itself. Cleaning must pass it through
    // unchanged.
    const QString lone = QString(QChar(0xD800)) + "x";
    // One character outside the basic plane, stored as two UTF-16 units. A cleaner that works unit
    // by unit must keep both.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Escape sequences and control characters go without leaving a gap, so "bell\x07here" becomes
    // "bellhere". Runs of white space, including the no-break space and the em space in the last
    // row, become one space, and the ends are trimmed. A sequence that is cut off runs to the end
    // of the text: "cut \x1b[12" loses the digits too, then its trailing space.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"\x1b[1;31mBuild\x1b[0m \t failed\r\n  twice  ", "Build failed twice"},
        {"\x1b]0;title\x07 after", "0;title after"}, // an escape without "[" ends at the next unit in "@".."~"
        {"cut \x1b[12", "cut"},
        {"bell\x07here\x7f!", "bellhere!"},
        {" \t\n ", ""},
        {lone, lone},
        {pair + "  ok", pair + " ok"},
        {QString::fromUtf8("a\u00a0\u2003b"), "a b"},
    };
    for (const auto &[value, expected] : cases) {
        // The failure message is percent-encoded, so that control characters in the input can be
        // read and do not act on the terminal.
        EXPECT_EQ(PLMCodexCleanChatTitle(value), expected) << qPrintable(value.toUtf8().toPercentEncoding());
    }
}

TEST(CodexStore, DisplayTitleTakesTheFirstNonEmptyCleanText)
{
    // The order is index name, title, preview, first message, and each is cleaned before it is
    // tested for being empty. The name of "t2" is white space and so gives way to the title; "t3"
    // is not in the index at all.
    const QHash<QString, QString> names{{"t1", "Index name"}, {"t2", " \t "}};
    struct Case {
        QString id;
        QString title, preview, first;
        QString expected;
    } cases[] = {
        {"t1", "Title", "Preview", "First", "Index name"},
        {"t2", "Title", "Preview", "First", "Title"},
        {"t3", "\x1b[0m ", "Preview\nline", "First", "Preview line"},
        {"t3", "", "", "First", "First"},
        {"t3", " ", "\t", "\n", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCodexDisplayTitleForThread(c.id, names, c.title, c.preview, c.first), c.expected);
    }
}

TEST(CodexStore, ThreadIDsAndModelSlugsAreCheckedNames)
{
    // An ID has 1 to 128 ASCII letters, digits, "-" or "_", and must begin with a letter or digit.
    // The rule on the first character keeps out whatever would read as a command-line option, such
    // as "--help". The two long rows sit on either side of the limit.
    const std::pair<QString, bool> ids[] = {
        {"019a2b3c-4d5e-7f80-9a1b-2c3d4e5f6071", true},
        {"a", true},
        {"A_b-9", true},
        {QString(128, u'x'), true},
        {QString(129, u'x'), false},
        {"", false},
        {"--help", false},
        {"-a", false},
        {"_a", false},
        {"../x", false},
        {"a/b", false},
        {"a b", false},
        {QString::fromUtf8("caf\u00e9"), false},
    };
    for (const auto &[id, valid] : ids) {
        EXPECT_EQ(PLMCodexIsValidThreadID(id), valid) << qPrintable(id);
    }
    // Slugs may also hold ".", "/" and ":", which thread IDs may not, but a dash or a dot still
    // cannot come first.
    const std::pair<QString, bool> slugs[] = {
        {"gpt-5.4", true}, {"openai/gpt-5:mini", true}, {"--model", false}, {"a b", false}, {"", false}, {".x", false},
    };
    for (const auto &[slug, valid] : slugs) {
        EXPECT_EQ(PLMCodexIsValidModelSlug(slug), valid) << qPrintable(slug);
    }
}

TEST(CodexStore, OnlyWellFormedUTF8IsText)
{
    // The rows sit at the edges of the encoding: F4 8F BF BF is U+10FFFF, the last code point, and
    // one step further is refused. E0 80 AF would decode to a slash if overlong forms were let
    // through. The literal with 80 is split in two because a hex escape takes in every hex digit
    // after it, and "b" is one.
    const std::pair<QByteArray, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xc0\x80", false},         // overlong
        {"\xe0\x80\xaf", false},     // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // past U+10FFFF
        {"\xc3", false},             // cut short
        {"\xe2\x82", false},
        {"\xff\xfe", false},
        {"a\x80"
         "b",
         false},
    };
    for (const auto &[bytes, valid] : cases) {
        EXPECT_EQ(PLMCodexIsValidUTF8(bytes), valid) << bytes.toHex().constData();
        // Decoding has to agree with the check and give no value for bad bytes, rather than text
        // with replacement characters.
        EXPECT_EQ(PLMCodexDecodeUTF8(bytes).has_value(), valid) << bytes.toHex().constData();
    }
}

TEST(CodexStore, SessionIndexSkipsBadLinesAndKeepsTheLastName)
{
    AgentHome home;
    // Each line is parsed by itself, so a bad one costs nothing but itself. The last record has no
    // line break, as in a file whose writer has not finished the line, and still counts.
    home.fixture.writeFile("session_index.jsonl",
                           "{\"id\":\"t1\",\"thread_name\":\"First\"}\n"
                           "not json\n"
                           "[1,2]\n"
                           "{\"id\":\"t2\",\"thread_name\":\"\"}\n"
                           "{\"id\":\"t3\",\"thread_name\":7}\n"
                           "{\"id\":\"t1\",\"thread_name\":\"Renamed\"}\n"
                           "{\"id\":\"t4\",\"thread_name\":\"Last without a line break\"}");
    // For "t1" the later line replaces the earlier one. "t2" and "t3" are missing from the map
    // rather than present with an empty name, so a lookup for them falls through to other titles.
    const QHash<QString, QString> expected{{"t1", "Renamed"}, {"t4", "Last without a line break"}};
    EXPECT_EQ(PLMCodexSessionTitleMap(), expected);
}

TEST(CodexStore, ModelSlugsFromTheCache)
{
    // The answer whenever the cache yields no usable slug, whether it is missing, broken, or holds
    // nothing but hidden or refused entries.
    const QStringList fallback{"gpt-5.5", "gpt-5.4", "gpt-5.2"};
    struct Case {
        const char *name;
        // Without a value the file is not written at all; an empty QByteArray writes an empty
        // file.
        std::optional<QByteArray> cache;
        QStringList expected;
    } cases[] = {
        {"missing", std::nullopt, fallback},
        {"empty", QByteArray(), fallback},
        {"not json", "{", fallback},
        {"models not an array", R"({"models":{}})", fallback},
        {"visibility",
         R"({"models":[{"slug":"a1","visibility":"list"},{"slug":"hidden","visibility":"hide"},
            {"slug":"b2"},{"slug":"c3","visibility":""},{"slug":"a1"},{"slug":""},"x",{"slug":5}]})",
         {"a1", "b2", "c3", "a1"}},
        {"only hidden", R"({"models":[{"slug":"h","visibility":"none"}]})", fallback},
        {"rejected slug", R"({"models":[{"slug":"--config=x"},{"slug":"ok-1"}]})", {"ok-1"}},
        {"only rejected", R"({"models":[{"slug":"-x"}]})", fallback},
    };
    // A slug is listed when its visibility is "list", empty or absent, and left out for "hide" and
    // "none". Order and repeats are kept, so the visibility row gives a1 twice. Entries that are
    // not objects, and slugs that are empty, not strings or not valid names, are skipped without
    // spoiling the rest.
    for (const Case &c : cases) {
        // A new home for each case, so that one case's cache file cannot answer for the next.
        AgentHome home;
        if (c.cache) {
            home.fixture.writeFile("models_cache.json", *c.cache);
        }
        EXPECT_EQ(PLMCodexProvider::availableModelSlugs(), c.expected) << c.name;
    }
}

TEST(CodexStore, ThreadRecordReadsEveryColumn)
{
    AgentHome home;
    // The values all differ, so two columns read in the wrong order would show. The time does not
    // fit in 32 bits, which catches a narrowing read.
    home.fixture.addThread({.id = "t1",
                            .title = "Title",
                            .cwd = "/w/p",
                            .source = "vscode",
                            .model = "gpt-5.4",
                            .modelProvider = "openai",
                            .updatedAtMs = 1'765'000'000'123,
                            .tokensUsed = 4242,
                            .rolloutPath = "~/r.jsonl",
                            .preview = "Preview",
                            .firstUserMessage = "Hello"});
    PLMOptionalError error;
    const std::optional<PLMCodexThreadRecord> record = PLMCodexProvider::threadRecordForThreadID("t1", &error);
    ASSERT_TRUE(record);
    EXPECT_FALSE(error);
    EXPECT_EQ(record->id, "t1");
    EXPECT_EQ(record->title, "Title");
    EXPECT_EQ(record->cwd, "/w/p");
    EXPECT_EQ(record->source, "vscode");
    EXPECT_EQ(record->model, "gpt-5.4");
    EXPECT_EQ(record->modelProvider, "openai");
    EXPECT_EQ(record->updatedAtMs, 1'765'000'000'123);
    EXPECT_EQ(record->tokensUsed, 4242);
    // The tilde comes back as stored; it is expanded when the transcript is read, not here.
    EXPECT_EQ(record->rolloutPath, "~/r.jsonl");
    EXPECT_EQ(record->preview, "Preview");
    EXPECT_EQ(record->firstUserMessage, "Hello");

    // An unknown ID is an answer, not a failure: there is no record, and the error stays unset.
    EXPECT_FALSE(PLMCodexProvider::threadRecordForThreadID("unknown", &error));
    EXPECT_FALSE(error);
}

TEST(CodexStore, NullAndNonUTF8ColumnsReadAsEmpty)
{
    AgentHome home;
    // Written as SQL so that the row can hold NULL and broken bytes. The casts store bytes as text
    // without checking them: 2F 77 FF is "/w" followed by a byte that UTF-8 does not use, and C3
    // opens a two-byte character that never ends.
    ASSERT_TRUE(home.fixture.execute(
        "insert into threads (id, rollout_path, created_at, updated_at, source, model_provider, cwd, title, "
        "first_user_message, model, preview, updated_at_ms, tokens_used) values ('t1', '', 0, 0, 'cli', 'x', "
        "CAST(X'2F77FF' AS TEXT), CAST(X'C3' AS TEXT), 'first', NULL, NULL, NULL, 0)"));
    const std::optional<PLMCodexThreadRecord> record = PLMCodexProvider::threadRecordForThreadID("t1");
    ASSERT_TRUE(record);
    // The whole value is given up, not just the bad byte: a shortened "/w" would name a different
    // folder.
    EXPECT_EQ(record->cwd, "");
    EXPECT_EQ(record->title, "");
    EXPECT_EQ(record->model, "");
    EXPECT_EQ(record->preview, "");
    EXPECT_EQ(record->updatedAtMs, 0);
    // The broken title and the NULL preview both read as empty, so the first message is next in
    // line.
    EXPECT_EQ(PLMCodexProvider::threadTitleForID("t1"), "first");
}

TEST(CodexStore, InvalidThreadIDsNeverReachTheDatabase)
{
    AgentHome home;
    // A row that a careless query could find: pasted into the statement's text, "ok'--" would
    // close the quote after "ok" and match it.
    home.fixture.addThread({.id = "ok", .title = "Title"});
    for (const QString id : {"", "--help", "../x", "ok'--"}) {
        PLMOptionalError error;
        EXPECT_FALSE(PLMCodexProvider::threadRecordForThreadID(id, &error)) << qPrintable(id);
        // A refused ID looks to the caller just like an unknown one.
        EXPECT_FALSE(error) << qPrintable(id);
    }
}

TEST(CodexStore, TitleForIDFallsBackToTheIndexNameAndCodexChat)
{
    PLMTestTree tree;
    // This home has an index but no database, so the record call fails while the title call can
    // still answer.
    PLMScopedEnvironment environment({{"CODEX_HOME", QFile::encodeName(tree.root())}});
    tree.file("session_index.jsonl", "{\"id\":\"named\",\"thread_name\":\"From the index\"}\n");
    PLMOptionalError error;
    EXPECT_FALSE(PLMCodexProvider::threadRecordForThreadID("named", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMCodexDatabaseMissingError);
    EXPECT_EQ(error->localizedDescription(), "Codex state database was not found.");
    // The title call does not pass the missing database on; it goes to the index, then to the
    // fixed name.
    EXPECT_EQ(PLMCodexProvider::threadTitleForID("named"), "From the index");
    EXPECT_EQ(PLMCodexProvider::threadTitleForID("other"), "Codex Chat");

    // Sets CODEX_HOME again on top of the first setting, so the calls below read this home. It is
    // destroyed first, which undoes the two settings in the right order.
    AgentHome home;
    home.fixture.addThread({.id = "blank", .title = " ", .preview = "\t", .firstUserMessage = "\n"});
    EXPECT_EQ(PLMCodexProvider::threadTitleForID("blank"), "Codex Chat");
}

TEST(CodexStore, DatabaseFailures)
{
    struct Case {
        const char *name;
        // Fills the tree it is given, so it has to run while that tree is alive and before the
        // provider is called.
        std::function<QString(PLMTestTree &)> makeHome; // returns CODEX_HOME
        qint64 code;
    } cases[] = {
        {"home is a file",
         [](PLMTestTree &t) {
             t.file("file", "x");
             return t.path("file");
         },
         PLMCodexDatabaseMissingError},
        {"not SQLite",
         [](PLMTestTree &t) {
             t.file("h/state_5.sqlite", QByteArray(4096, 'x'));
             return t.path("h");
         },
         PLMCodexDatabaseError},
        {"a folder",
         [](PLMTestTree &t) {
             t.folder("h/state_5.sqlite");
             return t.path("h");
         },
         PLMCodexDatabaseError},
    };
    // "Missing" is reported when nothing is found at the database's path. Something that is there
    // but cannot be used, such as 4096 bytes of "x" or a folder, is a database error instead.
    for (const Case &c : cases) {
        PLMTestTree tree;
        PLMScopedEnvironment environment({{"CODEX_HOME", QFile::encodeName(c.makeHome(tree))}});
        PLMOptionalError error;
        EXPECT_FALSE(PLMCodexProvider::threadRecordForThreadID("t1", &error)) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        EXPECT_FALSE(error->localizedDescription().isEmpty()) << c.name;
    }
}

// The agent's own database: our connection reads it and can change
// nothing, and where it is missing nothing is made in its place.
TEST(CodexStore, TheDatabaseIsOpenedReadOnlyAndNeverMade)
{
    {
        PLMTestTree tree;
        tree.folder("h");
        PLMScopedEnvironment environment({{"CODEX_HOME", QFile::encodeName(tree.path("h"))}});
        const PLMResult<PLMCodexDatabase> missing = PLMCodexOpenDatabase();
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code(), PLMCodexDatabaseMissingError);
        // Hidden and system entries are counted too, so that a new database or a side file of
        // SQLite cannot go unnoticed.
        EXPECT_TRUE(
            QDir(tree.path("h")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    AgentHome home;
    home.fixture.addThread({.id = "t1", .title = "Title"});
    const PLMResult<PLMCodexDatabase> opened = PLMCodexOpenDatabase();
    ASSERT_TRUE(opened.ok()) << opened.error().localizedDescription().toStdString();
    // Borrowed: `opened` keeps the connection and must outlive this pointer.
    sqlite3 *database = opened.value().get();
    // SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, so a
    // plain test for true would let -1 pass.
    EXPECT_EQ(sqlite3_db_readonly(database, "main"), 1);
    // One statement for each kind of write: changed rows, removed rows, the schema and the file
    // header.
    for (const char *sql : {"update threads set title = 'Changed'", "delete from threads",
                            "create table plm_probe (x integer)", "pragma user_version = 7"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_READONLY);
    }
    const std::optional<PLMCodexThreadRecord> record = PLMCodexProvider::threadRecordForThreadID("t1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->title, "Title");
}

TEST(CodexStore, ALockedDatabaseIsWaitedForThenReported)
{
    // With a rollback journal an exclusive lock shuts readers out. In WAL mode, the default of
    // AgentHome, the read would succeed and there would be nothing to wait for.
    AgentHome home(PLMAgentHomeFixture::Journal::Rollback);
    home.fixture.addThread({.id = "t1", .title = "Title"});
    home.fixture.holdExclusiveLock();
    QElapsedTimer timer;
    timer.start();
    PLMOptionalError error;
    EXPECT_FALSE(PLMCodexProvider::threadRecordForThreadID("t1", &error));
    const qint64 waited = timer.elapsed();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMCodexDatabaseError);
    EXPECT_EQ(error->localizedDescription(), "database is locked");
    // The lower bound, with 100 ms of leeway, shows that the call waited instead of giving up at
    // once. The upper one is wide for slow machines and still catches repeated waits.
    EXPECT_GE(waited, kPLMCodexBusyTimeoutMs - 100);
    EXPECT_LT(waited, 10 * kPLMCodexBusyTimeoutMs);
    home.fixture.releaseLock();
    // The same thread can be read once the lock is gone, so the failure leaves nothing behind.
    EXPECT_TRUE(PLMCodexProvider::threadRecordForThreadID("t1"));
}

TEST(CodexStore, AWALDatabaseIsReadWhileTheAgentWrites)
{
    AgentHome home;
    home.fixture.addThread({.id = "t1", .title = "Title"});
    // The same lock as in the test above. In WAL mode readers work from the last committed state,
    // so the row is found without waiting for the writer.
    home.fixture.holdExclusiveLock();
    QElapsedTimer timer;
    timer.start();
    PLMOptionalError error;
    EXPECT_TRUE(PLMCodexProvider::threadRecordForThreadID("t1", &error));
    EXPECT_FALSE(error);
    EXPECT_LT(timer.elapsed(), kPLMCodexBusyTimeoutMs);
}

} // namespace
