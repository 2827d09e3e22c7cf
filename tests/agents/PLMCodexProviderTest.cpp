// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/PLMCodexProvider.h"
#include "agents/PLMCodexStore.h"
#include "tests/agents/PLMCodexTestHome.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestEnvironment.h"
#include "tests/support/PLMTestTree.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using Thread = PLMAgentHomeFixture::Thread;

using AgentHome = PLMCodexTestHome;

// A missing status becomes an empty string, so the result keeps the length and order of the items.
QStringList restoreStatuses(const PLMItemList &items)
{
    QStringList result;
    for (const PLMItemRef &item : items) {
        result.append(item->restoreStatus().value_or(QString()));
    }
    return result;
}

// Folder paths travel inside the URL as base64url, so characters such as "?" and "~" or non-ASCII
// letters cannot disturb its structure.
TEST(CodexProvider, ProjectURLsRoundTripThroughBase64URL)
{
    // The first two folders are picked for the characters in which base64url differs from plain
    // base64: "-" replaces "+", "_" replaces "/", and the padding is dropped. The backslash in
    // "?\?>" keeps the compiler from reading a trigraph.
    struct Case {
        QString folder;
        QString encoded; // base64url, unpadded
    } cases[] = {
        {"/x/~~>?", "L3gvfn4-Pw"},    // "+" and "=="
        {"/tmp/?\?>", "L3RtcC8_Pz4"}, // "/" and "="
        {"/a?", "L2E_"},
        {"/ab", "L2Fi"},
        {QString::fromUtf8("/home/j\u00fcrgen/\u9879\u76ee"), {}},
    };
    for (const Case &c : cases) {
        const QUrl url = PLMCodexProvider::projectURLForCWD(c.folder);
        // The non-ASCII folder has no expected encoding and is checked by the round trip alone.
        if (!c.encoded.isEmpty()) {
            EXPECT_EQ(url.toString(), "plm-codex://codex/project/" + c.encoded);
        }
        EXPECT_EQ(PLMCodexProvider::projectCWDForURL(url), c.folder) << qPrintable(url.toString());
    }
    EXPECT_TRUE(PLMCodexProvider::projectURLForCWD("").isEmpty());
}

TEST(CodexProvider, URLsThatNameNoProjectOrThread)
{
    // The bytes 0xff 0xfe are not valid UTF-8, yet their encoding is well-formed base64url, so
    // only a check of the decoded text can refuse this URL.
    const QString notUTF8 = QString::fromLatin1(QByteArray("\xff\xfe/").toBase64(QByteArray::Base64UrlEncoding));
    // Each entry breaks one part of the form: no folder, another path word, another scheme, or bad
    // base64url. "a!b" has a character outside the alphabet, and the five characters of "L2Fia"
    // are a length that base64 cannot produce.
    const char *noProject[] = {
        "plm-codex://codex/",           "plm-codex://codex/project/",    "plm-codex://codex/other/L2Fi",
        "plm-codex-chat://thread/L2Fi", "plm-codex://codex/project/a!b", "plm-codex://codex/project/L2Fia",
        "file:///project/L2Fi",
    };
    for (const char *url : noProject) {
        EXPECT_FALSE(PLMCodexProvider::projectCWDForURL(QUrl(url))) << url;
    }
    EXPECT_FALSE(PLMCodexProvider::projectCWDForURL(QUrl("plm-codex://codex/project/" + notUTF8)));

    // A dash is accepted inside an id but not at its start, so "019a-b_c" passes and "--help" does
    // not. One trailing slash is dropped, and "..%2Fx" is refused because it stands for "../x".
    const std::pair<const char *, std::optional<QString>> threads[] = {
        {"plm-codex-chat://thread/019a-b_c", "019a-b_c"}, {"plm-codex-chat://thread/t1/", "t1"},
        {"plm-codex-chat://thread/", std::nullopt},       {"plm-codex-chat://thread/--help", std::nullopt},
        {"plm-codex-chat://thread/..%2Fx", std::nullopt}, {"plm-codex://codex/t1", std::nullopt},
    };
    for (const auto &[url, id] : threads) {
        EXPECT_EQ(PLMCodexProvider::threadIDForChatURL(QUrl(url)), id) << url;
    }
    EXPECT_EQ(PLMCodexProvider::threadIDForChatURL(PLMCodexProvider::chatURLForThreadID("t-1")), "t-1");
}

// Each change must report its error before the call returns; no event loop runs between the call
// and the checks.
TEST(CodexProvider, ChangesAreRefusedAtOnce)
{
    PLMCodexProvider provider;
    const QUrl root = PLMCodexProvider::codexRootURL();
    struct Case {
        std::function<void(PLMErrorCompletion)> start;
        qint64 code;
        const char *message;
    } cases[] = {
        {[&](PLMErrorCompletion done) { provider.createDirectoryNamed("new", root, std::move(done)); },
         PLMCodexProjectsReadOnlyError, "Codex projects are read-only."},
        {[&](PLMErrorCompletion done) { provider.deleteURLs({root}, std::move(done)); }, PLMCodexChatsReadOnlyError,
         "Codex chats are read-only."},
        {[&](PLMErrorCompletion done) { provider.renameURL(root, "x", std::move(done)); }, PLMCodexChatsNoRenameError,
         "Codex chats cannot be renamed here."},
    };
    for (const Case &c : cases) {
        PLMOptionalError error;
        bool called = false;
        // Captures locals of this loop pass by reference, which is valid only because the
        // completion runs during start().
        c.start([&](PLMOptionalError e) {
            called = true;
            error = std::move(e);
        });
        ASSERT_TRUE(called) << c.message;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.message);
    }
}

// Covers grouping of chats into projects, their order and the values shown for each project.
TEST(CodexProvider, RootListsSavedRootsFirstThenTheOthersNewestFirst)
{
    AgentHome home;
    // The project order comes first, then saved roots not yet listed. "/w/first/" and "/w/first"
    // count as one folder in spite of the slash, and the empty label leaves the folder's own name
    // in place.
    home.fixture.writeGlobalState({
        {"project-order", QJsonArray{"/w/first", "/w/empty"}},
        {"electron-saved-workspace-roots", QJsonArray{"/w/first/", "/w/second"}},
        {"electron-workspace-root-labels", QJsonObject{{"/w/second/", "Second label"}, {"/w/first", ""}}},
    });
    // "/w/first" collects a1 from its subfolder and a2, hence two chats and the newer date, 5000.
    // "/o/new/" and "/o/new" merge in the same way with 8000. The two folders with only a zero
    // time come last, alpha before zeta although zeta was added first. The chat without a folder,
    // the archived one, the exec one and the one with a blank title add no project.
    home.fixture.addThreads({
        {.id = "a1", .title = "A", .cwd = "/w/first/src", .updatedAtMs = 1000},
        {.id = "a2", .title = "B", .cwd = "/w/first", .updatedAtMs = 5000},
        {.id = "b1", .title = "C", .cwd = "/w/second/x", .updatedAtMs = 9000},
        {.id = "o1", .title = "D", .cwd = "/o/old", .updatedAtMs = 2000},
        {.id = "o2", .title = "E", .cwd = "/o/new/", .updatedAtMs = 8000},
        {.id = "o3", .title = "F", .cwd = "/o/new", .updatedAtMs = 0},
        {.id = "z1", .title = "G", .cwd = "/o/zeta", .updatedAtMs = 0},
        {.id = "y1", .title = "H", .cwd = "/o/alpha", .updatedAtMs = 0},
        {.id = "n1", .title = "No folder", .cwd = "", .updatedAtMs = 7000},
        {.id = "x1", .title = "Archived", .cwd = "/o/archived", .updatedAtMs = 9999, .archived = true},
        {.id = "x2", .title = "Exec", .cwd = "/o/exec", .source = "exec", .updatedAtMs = 9999},
        {.id = "x3", .title = " ", .cwd = "/o/untitled", .updatedAtMs = 9999},
    });
    PLMCodexProvider provider;
    // Both settings must give the same listing: filtered chats do not come back when hidden items
    // are shown.
    for (PLMHiddenItems hidden : {PLMHiddenItems::Skip, PLMHiddenItems::Show}) {
        const PLMListingResult listing = PLMListAndWait(provider, PLMCodexProvider::codexRootURL(), hidden);
        ASSERT_FALSE(listing.error);
        EXPECT_EQ(listing.names(), QStringList({"first", "empty", "Second label", "new", "old", "alpha", "zeta"}));
        EXPECT_EQ(restoreStatuses(listing.items),
                  QStringList({"2 chats", "0 chats", "1 chat", "2 chats", "1 chat", "1 chat", "1 chat"}));
        const PLMItemRef first = listing.item("first");
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, PLMItemKindFolder);
        // For a project the size is its number of chats.
        EXPECT_EQ(first->size, 2u);
        EXPECT_EQ(first->url, PLMCodexProvider::projectURLForCWD("/w/first"));
        EXPECT_EQ(first->storageClass(), "/w/first");
        EXPECT_EQ(first->localizedKind, "Codex project");
        EXPECT_EQ(first->modifiedDate, QDateTime::fromMSecsSinceEpoch(5000, Qt::UTC));
        // A project without chats has no date to take over.
        EXPECT_FALSE(listing.item("empty")->modifiedDate.isValid());
        EXPECT_EQ(listing.item("new")->modifiedDate, QDateTime::fromMSecsSinceEpoch(8000, Qt::UTC));
        // A zero time means undated and must not turn into 1 January 1970.
        EXPECT_FALSE(listing.item("zeta")->modifiedDate.isValid());
    }
}

TEST(CodexProvider, ProjectListsItsChatsNewestFirst)
{
    AgentHome home;
    // One root lies inside the other, so a chat has to go to the deepest root that contains it.
    home.fixture.writeGlobalState({{"project-order", QJsonArray{"/w/p", "/w/p/inner"}}});
    // The name in the index takes precedence over the title stored with the thread.
    home.fixture.writeSessionIndex({{"c2", "Named in the index"}});
    // c3 and c4 share the time 2000, and the higher id comes first. s1 lives in "/w/pq", which
    // begins with the text "/w/p" but is not below that folder, so a plain prefix test would list
    // it wrongly. i1 belongs to the inner root. The title of x3 is nothing but a terminal escape
    // sequence, which counts as no title and leaves the chat out.
    home.fixture.addThreads({
        {.id = "c1",
         .title = "Oldest",
         .cwd = "/w/p",
         .model = "gpt-5.2",
         .updatedAtMs = 1000,
         .tokensUsed = 10,
         .preview = "Fix\tthe\nbuild"},
        {.id = "c2", .title = "Title", .cwd = "/w/p/src", .updatedAtMs = 3000},
        {.id = "c3", .title = "Tie low id", .cwd = "/w/p/", .updatedAtMs = 2000},
        {.id = "c4", .title = "Tie high id", .cwd = "/w/p", .updatedAtMs = 2000},
        {.id = "c5", .title = "Undated", .cwd = "/w/p", .updatedAtMs = 0},
        {.id = "i1", .title = "Inner root", .cwd = "/w/p/inner/x", .updatedAtMs = 9000},
        {.id = "s1", .title = "Sibling", .cwd = "/w/pq", .updatedAtMs = 9000},
        {.id = "x1", .title = "Archived", .cwd = "/w/p", .updatedAtMs = 9000, .archived = true},
        {.id = "x2", .title = "Exec", .cwd = "/w/p", .source = "exec", .updatedAtMs = 9000},
        {.id = "x3", .title = "\x1b[0m", .cwd = "/w/p", .updatedAtMs = 9000},
    });
    PLMCodexProvider provider;
    const PLMListingResult listing = PLMListAndWait(provider, PLMCodexProvider::projectURLForCWD("/w/p"));
    ASSERT_FALSE(listing.error);
    EXPECT_EQ(listing.names(),
              QStringList({"..", "Named in the index", "Tie high id", "Tie low id", "Oldest", "Undated"}));
    const PLMItemRef parent = listing.items.first();
    EXPECT_EQ(parent->kind, PLMItemKindParent);
    EXPECT_EQ(parent->url, PLMCodexProvider::codexRootURL());
    EXPECT_EQ(parent->localizedKind, "Codex projects");
    const PLMItemRef oldest = listing.item("Oldest");
    EXPECT_EQ(oldest->kind, PLMItemKindFile);
    EXPECT_EQ(oldest->url, QUrl("plm-codex-chat://thread/c1"));
    // For a chat the size is the number of tokens used.
    EXPECT_EQ(oldest->size, 10u);
    EXPECT_EQ(oldest->modifiedDate, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    EXPECT_EQ(oldest->localizedKind, "Codex chat");
    EXPECT_EQ(oldest->storageClass(), "gpt-5.2");
    // The tab and the line break in the preview become spaces, so the text fits on one line.
    EXPECT_EQ(oldest->restoreStatus(), "Fix the build");
    EXPECT_FALSE(listing.item("Undated")->modifiedDate.isValid());

    // A folder under no saved root is a project of its own.
    const PLMListingResult sibling = PLMListAndWait(provider, PLMCodexProvider::projectURLForCWD("/w/pq"));
    EXPECT_EQ(sibling.names(), QStringList({"..", "Sibling"}));
    // Looking up a project by thread id must agree with the listing: s1 gets its own folder, c2 in
    // "/w/p/src" the root above it, and i1 the inner root.
    EXPECT_EQ(PLMCodexProvider::projectURLForThreadID("s1"), PLMCodexProvider::projectURLForCWD("/w/pq"));
    EXPECT_EQ(PLMCodexProvider::projectURLForThreadID("c2"), PLMCodexProvider::projectURLForCWD("/w/p"));
    EXPECT_EQ(PLMCodexProvider::projectURLForThreadID("i1"), PLMCodexProvider::projectURLForCWD("/w/p/inner"));
    EXPECT_TRUE(PLMCodexProvider::projectURLForThreadID("unknown").isEmpty());
}

// Runs through two failures, a home without a database and a database that lacks the expected
// table.
TEST(CodexProvider, ListingFailuresCarryTheDatabaseError)
{
    PLMTestTree tree;
    // The tree is still empty, so there is no database to find.
    PLMScopedEnvironment environment({{"CODEX_HOME", QFile::encodeName(tree.root())}});
    PLMCodexProvider provider;
    const PLMListingResult missing = PLMListAndWait(provider, PLMCodexProvider::codexRootURL());
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code(), PLMCodexDatabaseMissingError);
    EXPECT_TRUE(missing.items.isEmpty());

    // A database of another program: no threads table.
    PLMAgentHomeFixture other(tree.path("other"));
    // Dropping the table leaves a database that opens but fails on the query.
    ASSERT_TRUE(other.execute("drop table threads"));
    // The provider already exists when the variable changes, so the listings below also show that
    // the home is not fixed at construction.
    PLMScopedEnvironment otherHome({{"CODEX_HOME", QFile::encodeName(tree.path("other"))}});
    // The root and a single project must both report the failure instead of an empty listing.
    for (const QUrl &url : {PLMCodexProvider::codexRootURL(), PLMCodexProvider::projectURLForCWD("/w")}) {
        const PLMListingResult listing = PLMListAndWait(provider, url);
        ASSERT_TRUE(listing.error);
        EXPECT_EQ(listing.error->code(), PLMCodexDatabaseError);
        // SQLite's own message reaches the user unchanged.
        EXPECT_EQ(listing.error->localizedDescription(), "no such table: threads");
        EXPECT_TRUE(listing.items.isEmpty());
    }
}

} // namespace
