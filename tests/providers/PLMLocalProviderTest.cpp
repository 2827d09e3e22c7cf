// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMLocalProvider.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMNameOrder.h"
#include "platform/PLMNotificationCenter.h"
#include "providers/PLMMountSeams.h"
#include "providers/PLMTrashProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestAttributes.h"
#include "tests/support/PLMTestGate.h"
#include "tests/support/PLMTestTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Adds no trailing slash, so the provider gets folder URLs in their bare form. The tests use it
// for files as well.
QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

TEST(LocalProvider, ListingOrderHiddenItemsAndLinks)
{
    PLMTestTree tree;
    // The names are chosen to tell orders apart: by plain character codes "10" would come before
    // "9", while the expected order compares the digits as numbers.
    tree.file("d/b", "1").file("d/A", "22").file("d/10", "").file("d/9", "").folder("d/z");
    tree.file("d/.secret", "x").folder("elsewhere").file("target.txt", "t");
    tree.link("d/linkToFolder", tree.path("elsewhere")).link("d/linkToFile", tree.path("target.txt"));
    // The target is never created, so the link cannot be resolved. It must still be listed, among
    // the files.
    tree.link("d/broken", tree.path("missing"));
    tree.folder("empty");

    struct Case {
        const char *folder;
        PLMHiddenItems hidden;
        QStringList names;
    };
    // A link to a folder sorts with the folders, and links to a file or to nothing sort with the
    // files. Showing hidden items only inserts ".secret" at its place among the files. An empty
    // folder still has its parent entry.
    const Case cases[] = {
        {"d", PLMHiddenItems::Skip, {"..", "linkToFolder", "z", "9", "10", "A", "b", "broken", "linkToFile"}},
        {"d",
         PLMHiddenItems::Show,
         {"..", "linkToFolder", "z", ".secret", "9", "10", "A", "b", "broken", "linkToFile"}},
        {"empty", PLMHiddenItems::Skip, {".."}},
    };
    PLMLocalProvider provider;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        PLMListingResult result = PLMListAndWait(provider, folderURL(tree.path(c.folder)), c.hidden);
        ASSERT_FALSE(result.error) << result.error->localizedDescription().toStdString();
        EXPECT_EQ(result.names(), c.names);
    }

    PLMListingResult result = PLMListAndWait(provider, folderURL(tree.path("d")), PLMHiddenItems::Show);
    EXPECT_TRUE(result.item(".secret")->hidden);
    EXPECT_FALSE(result.item("A")->hidden);
    EXPECT_EQ(result.item("A")->size, 2u);
    // Folders report size 0, not the size the file system gives for the directory itself.
    EXPECT_EQ(result.item("z")->size, 0u);
    EXPECT_EQ(result.item("z")->kind, PLMItemKindFolder);
    EXPECT_EQ(result.item("..")->kind, PLMItemKindParent);
    // cleanPath removes a trailing slash, which the parent's URL may have and the tree's root does
    // not.
    EXPECT_EQ(QDir::cleanPath(result.item("..")->url.toLocalFile()), tree.root());

    const PLMItemRef folderLink = result.item("linkToFolder");
    EXPECT_EQ(folderLink->kind, PLMItemKindLink);
    EXPECT_EQ(folderLink->localizedKind, "folder alias");
    // The link resolves to the real path, so the expected side is made canonical too. The two
    // would differ if the test tree itself were reached through a link.
    EXPECT_EQ(QDir::cleanPath(folderLink->resolvedDirectoryURL.toLocalFile()),
              QFileInfo(tree.path("elsewhere")).canonicalFilePath());
    const PLMItemRef fileLink = result.item("linkToFile");
    EXPECT_EQ(fileLink->kind, PLMItemKindLink);
    EXPECT_TRUE(fileLink->resolvedDirectoryURL.isEmpty());
    EXPECT_TRUE(result.item("broken")->resolvedDirectoryURL.isEmpty());
}

// Long folders read their entries on several threads: every item must keep
// its own entry's facts.
TEST(LocalProvider, LongFolderItemsKeepTheirOwnFacts)
{
    PLMTestTree tree;
    tree.folder("long/sub");
    const QByteArray base = QFile::encodeName(tree.path("long")) + '/';
    constexpr int count = 10000;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = base + "f" + QByteArray::number(i);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Sets a size that can be worked out again from the name, without writing data: f4242 gets
        // 4242 % 97 = 71 bytes. An item given another entry's facts would then usually show a
        // wrong size.
        ASSERT_EQ(::ftruncate(fd, i % 97), 0);
        ::close(fd);
    }
    const QByteArray tagged = base + "f4242";
    // The file system may not support user attributes. The test then goes on and expects every
    // file to be without tags. The 8 is the length of "red,blue" without its terminating null.
    const bool haveTags = ::setxattr(tagged.constData(), "user.xdg.tags", "red,blue", 8, 0) == 0;

    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, folderURL(tree.path("long")), PLMHiddenItems::Skip);
    ASSERT_FALSE(result.error) << result.error->localizedDescription().toStdString();
    ASSERT_EQ(result.items.size(), count + 2); // the files, "sub" and ".."
    // The parent entry is at index 0 and the only folder follows it, so the files start at index
    // 2.
    EXPECT_EQ(result.items[1]->name, "sub");
    EXPECT_EQ(result.items[1]->kind, PLMItemKindFolder);
    int files = 0;
    for (const PLMItemRef &item : result.items) {
        if (!item->name.startsWith(QLatin1Char('f'))) {
            continue;
        }
        ++files;
        EXPECT_EQ(item->url.fileName(), item->name);
        EXPECT_EQ(item->size, quint64(item->name.mid(1).toInt() % 97)) << item->name.toStdString();
        // An item without tags must still give a value, an empty list; no value at all would fail
        // here.
        ASSERT_TRUE(item->tagNames().has_value());
        if (haveTags && item->name == QLatin1String("f4242")) {
            EXPECT_EQ(*item->tagNames(), QStringList({"red", "blue"}));
        } else {
            EXPECT_TRUE(item->tagNames()->isEmpty()) << item->name.toStdString();
        }
    }
    EXPECT_EQ(files, count);
    // The sort keys made beside the items belong to their own items: the
    // files come in name order.
    EXPECT_TRUE(
        std::is_sorted(result.items.begin() + 2, result.items.end(), [](const PLMItemRef &a, const PLMItemRef &b) {
            return PLMLocalizedStandardLessThan(a->name, b->name);
        }));
}

// Tags are read by each entry's own name relative to the folder: names that
// need care in a path or a URL must still reach their own entry, and a link
// shows none of its target's tags.
TEST(LocalProvider, TagsBelongToTheirOwnEntry)
{
    PLMTestTree tree;
    tree.folder("t");
    if (!PLMTestSupportsUserAttributes(tree.path("t"))) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    struct Case {
        QByteArray name; // raw bytes, as on disk
        bool folder;
        QByteArray tags; // the attribute's value; empty: none set
        QStringList expected;
    };
    // "%41" must stay as it is and not become "A", and # and ? must not cut the name short. In "a,
    // b" the space after the comma is not part of the second tag. The row with 0xFF and 0xFE can
    // only be reached by its bytes.
    const Case cases[] = {
        {"plain.txt", false, "red", {"red"}},
        {"with space %41 #x ?y.txt", false, "a, b", {"a", "b"}},
        {"\xc3\xbcnicode \xe2\x82\xac", true, "blue", {"blue"}},
        {"not utf-8 \xff\xfe", false, "green", {"green"}},
        {".hidden", false, "x", {"x"}},
        {"untagged", false, "", {}},
    };
    const QByteArray base = QFile::encodeName(tree.path("t")) + '/';
    for (const Case &c : cases) {
        const QByteArray path = base + c.name;
        if (c.folder) {
            ASSERT_EQ(::mkdir(path.constData(), 0755), 0);
        } else {
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        if (!c.tags.isEmpty()) {
            ASSERT_EQ(::setxattr(path.constData(), "user.xdg.tags", c.tags.constData(), size_t(c.tags.size()), 0), 0);
        }
    }
    const QByteArray linkPath = base + "link";
    // The target is relative to the link's own folder and carries the tag "red", so a read that
    // followed the link would show it.
    ASSERT_EQ(::symlink("plain.txt", linkPath.constData()), 0);

    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, folderURL(tree.path("t")), PLMHiddenItems::Show);
    ASSERT_FALSE(result.error) << result.error->localizedDescription().toStdString();
    for (const Case &c : cases) {
        // Turns the bytes into the text the item shows. This is enough to find the item because no
        // two names here decode to the same text.
        const QString name = QFile::decodeName(c.name);
        SCOPED_TRACE(name.toStdString());
        const PLMItemRef item = result.item(name);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->tagNames().has_value());
        EXPECT_EQ(*item->tagNames(), c.expected);
    }
    ASSERT_TRUE(result.item("link"));
    ASSERT_TRUE(result.item("link")->tagNames().has_value());
    EXPECT_TRUE(result.item("link")->tagNames()->isEmpty());
}

TEST(LocalProvider, FolderListedThroughALinkKeepsTheLinkPath)
{
    PLMTestTree tree;
    tree.file("real/inside.txt", "x").folder("holder").link("holder/via", tree.path("real"));
    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, folderURL(tree.path("holder/via")));
    ASSERT_FALSE(result.error);
    EXPECT_EQ(result.names(), QStringList({"..", "inside.txt"}));
    // The item keeps the path that was asked for, through "via", and does not switch to the real
    // folder behind the link.
    EXPECT_EQ(result.item("inside.txt")->url.toLocalFile(), tree.path("holder/via/inside.txt"));
    // The parent is the folder holding the link. Going up from the real folder would lead to the
    // tree's root instead.
    EXPECT_EQ(QDir::cleanPath(result.item("..")->url.toLocalFile()), tree.path("holder"));
}

TEST(LocalProvider, ListingErrorsPassThrough)
{
    PLMTestTree tree;
    tree.file("file.txt", "x");
    PLMLocalProvider provider;
    struct Case {
        QString path;
        qint64 code;
    };
    // A code of 0 means that some error is required but its code is not checked. The second path
    // exists but is a file, so it cannot be listed.
    const Case cases[] = {
        {tree.path("missing"), PLMFileReadNoSuchFileError},
        {tree.path("file.txt"), 0},
    };
    for (const Case &c : cases) {
        PLMListingResult result = PLMListAndWait(provider, folderURL(c.path));
        ASSERT_TRUE(result.error) << c.path.toStdString();
        EXPECT_TRUE(result.items.isEmpty());
        if (c.code != 0) {
            EXPECT_EQ(result.error->code(), c.code);
        }
    }
}

TEST(LocalProvider, TrashFolderListsWithoutParentEntry)
{
    PLMTestTree tree;
    const QString trash = PLMTrashProvider::homeTrashURL().toLocalFile();
    // A home that has never had anything trashed may lack this folder, and the listing would then
    // fail.
    QDir().mkpath(trash);
    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, folderURL(trash));
    ASSERT_FALSE(result.error);
    EXPECT_FALSE(result.item(".."));
}

// A listing stuck in the kernel times out, and a later listing of another
// folder succeeds instead of waiting behind it.
TEST(LocalProvider, StuckListingTimesOutAndLaterListingsSucceed)
{
    PLMTestTree tree;
    tree.file("healthy/a", "x");
    // Shared by value with the listing work, so the gate stays alive for a thread still waiting on
    // it.
    auto gate = std::make_shared<PLMTestGate>();
    const PLMTestGateRelease releaseAtEnd{gate};
    PLMLocalProvider::Options options;
    options.listingTimeout = std::chrono::milliseconds(300);
    options.listingWork = [gate](const QUrl &url, PLMHiddenItems hidden) -> PLMResult<PLMItemList> {
        // Only this path blocks, and it does so before touching the disk, so the folder need not
        // exist. Other paths get the ordinary listing.
        if (url.path().endsWith(QLatin1String("/stuck"))) {
            gate->wait();
        }
        return PLMLocalProvider::listLocalFolder(url, hidden);
    };
    PLMLocalProvider provider(options);

    PLMListingResult stuck = PLMListAndWait(provider, folderURL(tree.path("stuck")));
    ASSERT_TRUE(stuck.error);
    EXPECT_TRUE(stuck.error->is(PLMURLErrorDomain, PLMURLErrorTimedOut));
    // The text is fixed: it says 8 seconds although the timeout set above is 300 ms.
    EXPECT_EQ(stuck.error->localizedDescription(),
              "The folder did not respond within 8 seconds. You can keep using Pelmar or try again after the "
              "drive reconnects.");

    // Asks the same provider while the first listing may still be blocked, so a single queue
    // shared by both would make this one time out too.
    PLMListingResult healthy = PLMListAndWait(provider, folderURL(tree.path("healthy")));
    EXPECT_FALSE(healthy.error);
    EXPECT_EQ(healthy.names(), QStringList({"..", "a"}));
}

TEST(LocalProvider, CreateAndRenameRefuseNamesThatAreNotOneComponent)
{
    PLMTestTree tree;
    tree.file("a.txt", "x");
    PLMLocalProvider provider;
    // The length of 5 is given so that the null character and the x after it stay in the string;
    // without it the name would end at "nul" and be acceptable.
    for (const QString &name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QString::fromUtf8("nul\0x", 5)}) {
        SCOPED_TRACE(name.toStdString());
        // Bad names are refused before the call returns. The flag shows this without running an
        // event loop, and it is cleared again before the rename.
        bool calledAtOnce = false;
        provider.createDirectoryNamed(name, folderURL(tree.root()), [&](PLMOptionalError error) {
            calledAtOnce = true;
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->is(PLMCocoaErrorDomain, PLMFileWriteInvalidFileNameError));
        });
        EXPECT_TRUE(calledAtOnce);
        calledAtOnce = false;
        provider.renameURL(folderURL(tree.path("a.txt")), name, [&](PLMOptionalError error) {
            calledAtOnce = true;
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), PLMFileWriteInvalidFileNameError);
        });
        EXPECT_TRUE(calledAtOnce);
    }
    EXPECT_TRUE(tree.exists("a.txt"));
}

TEST(LocalProvider, CreateRenameAndTheirErrors)
{
    PLMTestTree tree;
    tree.file("a.txt", "a").file("b.txt", "b");
    PLMLocalProvider provider;
    const QUrl root = folderURL(tree.root());

    EXPECT_FALSE(PLMWaitForError([&](auto done) { provider.createDirectoryNamed("New", root, done); }));
    EXPECT_TRUE(QFileInfo(tree.path("New")).isDir());
    // Creating a folder that exists is an error, not a silent success.
    PLMOptionalError again = PLMWaitForError([&](auto done) { provider.createDirectoryNamed("New", root, done); });
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->is(PLMCocoaErrorDomain, PLMFileWriteFileExistsError));
    // The missing parent folders are not created along the way; the call fails instead.
    PLMOptionalError nested = PLMWaitForError(
        [&](auto done) { provider.createDirectoryNamed("x", folderURL(tree.path("no/such")), done); });
    ASSERT_TRUE(nested);

    // A rename onto an existing name must not replace it: both files have to keep their names and
    // their contents.
    PLMOptionalError taken
        = PLMWaitForError([&](auto done) { provider.renameURL(folderURL(tree.path("a.txt")), "b.txt", done); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(tree.read("a.txt"), "a");
    EXPECT_EQ(tree.read("b.txt"), "b");

    EXPECT_FALSE(PLMWaitForError([&](auto done) { provider.renameURL(folderURL(tree.path("a.txt")), "c.txt", done); }));
    EXPECT_FALSE(tree.exists("a.txt"));
    EXPECT_EQ(tree.read("c.txt"), "a");
}

TEST(LocalProvider, DeleteMovesToTrashAndAnnouncesEachItem)
{
    PLMTestTree tree;
    tree.file("one.txt", "1").file("two.txt", "2");
    QList<QUrl> announced;
    auto observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &note) {
            announced.append(note.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>());
        });
    PLMLocalProvider provider;
    // The missing path stands in the middle, so the test sees both what was done before the
    // failure and what was left alone after it.
    const QList<QUrl> urls{folderURL(tree.path("one.txt")), folderURL(tree.path("missing")),
                           folderURL(tree.path("two.txt"))};
    PLMOptionalError error = PLMWaitForError([&](auto done) { provider.deleteURLs(urls, done); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), PLMFileNoSuchFileError);
    EXPECT_FALSE(tree.exists("one.txt"));
    EXPECT_TRUE(tree.exists("two.txt")); // stopped at the first failure
    // The notification may arrive after the completion, so it is waited for. One URL in total
    // means that neither the failed item nor the one after it was announced.
    EXPECT_TRUE(PLMWaitFor([&] { return announced.size() == 1; }));
    EXPECT_EQ(announced.value(0), urls[0]);
    EXPECT_TRUE(QFileInfo::exists(PLMTrashProvider::homeTrashURL().toLocalFile() + "/one.txt"));
    // The observer refers to the local list "announced", so it must be gone before the test
    // returns.
    observer.remove();
}

TEST(LocalProvider, NetworkFoldersAreListedThroughTheHelper)
{
    QList<QUrl> asked;
    PLMMountSeams seams;
    // Any path below "/net/" counts as a network mount here, so no real mount is needed and
    // "/net/share" need not exist.
    seams.isOnNetworkMount = [](const QString &path) { return path.startsWith(QLatin1String("/net/")); };
    seams.listThroughHelper = [&](const QUrl &url, PLMHiddenItems, std::chrono::milliseconds,
                                  PLMMountSeams::HelperListCompletion completion) {
        asked.append(url);
        const QVariantList entries{
            QVariantMap{{"name", "b.txt"}, {"size", 12}, {"modified", 1700000000.0}, {"permissions", 0644}},
            QVariantMap{{"name", "Sub"}, {"directory", true}},
            QVariantMap{{"name", "link"}, {"symbolicLink", true}, {"resolvedFolderPath", "/net/share/Sub"}},
            QVariantMap{{"size", 1}},         // no name: skipped
            QVariantMap{{"name", "../etc"}},  // not one component: skipped
            QVariant(QStringLiteral("junk")), // not a dictionary
        };
        // Completes later through the dispatcher instead of inside the call. The completion and
        // the entries are captured by copy because this function has returned by then.
        PLMDispatch::async([completion, entries] { completion(entries, std::nullopt); });
    };
    PLMSetMountSeams(seams);
    PLMLocalProvider provider;
    PLMListingResult result = PLMListAndWait(provider, folderURL("/net/share"));
    // Put back before the assertions: a failing ASSERT leaves the test at once, and the seams
    // would stay installed with a reference to the dead local "asked".
    PLMSetMountSeams({});
    ASSERT_EQ(asked.size(), 1);
    ASSERT_FALSE(result.error);
    // Three of the six entries survive. The link sorts with the folders because the helper sent a
    // resolved folder path for it, and it comes before "Sub" as case is ignored.
    EXPECT_EQ(result.names(), QStringList({"..", "link", "Sub", "b.txt"}));
    EXPECT_EQ(result.item("b.txt")->size, 12u);
    EXPECT_EQ(result.item("b.txt")->posixPermissions, 0644u);
    // The helper sends the time as seconds since 1970 in floating point.
    EXPECT_EQ(result.item("b.txt")->modifiedDate.toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(result.item("..")->url.toLocalFile(), "/net/");
}

} // namespace
