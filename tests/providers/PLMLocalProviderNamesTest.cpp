// SPDX-License-Identifier: GPL-3.0-or-later
// Names are bytes: the local provider lists an item whose name is not UTF-8
// under a URL holding its bytes, and renames, trashes and creates in such
// folders by those bytes, never by the text they read as.
#include "platform/PLMLocalPath.h"
#include "providers/PLMLocalProvider.h"
#include "tests/providers/PLMProviderTestSupport.h"
#include "tests/support/PLMTestTree.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both read as "a\uFFFD": one holds the byte 0xFF, the other U+FFFD's UTF-8.
const QByteArray kInvalid = "a\xff";
const QByteArray kReplacement = "a\xef\xbf\xbd";
const QByteArray kLatin1 = "caf\xe9";
// Plain ASCII, but %, # and ? have meanings in a URL: unescaped, the name would be cut at the # or
// have its percent sign taken for an escape.
const QByteArray kPercent = "50% off#1?x";
const QByteArray kFolder = "d\xfe";

// Opens the path by its raw bytes, since a QString could not carry these names, and hands the
// descriptor to QFile to read and close. A failure returns a marker text, so a missing file cannot
// pass for an empty one.
QByteArray contentOf(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return "<missing>";
    }
    return file.readAll();
}

bool exists(const QByteArray &path)
{
    struct stat info;
    return ::lstat(path.constData(), &info) == 0;
}

// A folder of files named alike, one Latin-1 folder with a child, and the
// items of its listing by their names' bytes.
struct Fixture {
    // kInvalid and kReplacement lie side by side, so an operation that went by a name's text would
    // hit a real neighbour rather than simply fail.
    Fixture()
    {
        for (const QByteArray &name : {kInvalid, kReplacement, kLatin1, kPercent}) {
            // The content holds the name the file was made with, so a later read shows which file
            // it was, whatever it is called by then.
            write(path(name), "content of " + name);
        }
        EXPECT_EQ(::mkdir(path(kFolder).constData(), 0755), 0);
        write(path(kFolder + "/inner\xfd"), "inner");
    }

    static void write(const QByteArray &path, const QByteArray &content)
    {
        // O_EXCL fails if the name already exists, so a file system that merged two of these names
        // would show it here and not in a later check.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.toHex().constData();
        EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);
    }

    QByteArray root() const { return QFile::encodeName(tree.root()); }
    QByteArray path(const QByteArray &relative) const { return root() + '/' + relative; }
    QUrl folderURL(const QByteArray &relative = {}) const
    {
        return PLMFileURLFromBytes(relative.isEmpty() ? root() : path(relative), PLMLocalURLKind::Folder);
    }

    // The listed item whose URL names `name` in `folder`.
    PLMItemRef listed(PLMLocalProvider &provider, const QByteArray &name, const QByteArray &folder = {})
    {
        const PLMListingResult listing = PLMListAndWait(provider, folderURL(folder));
        EXPECT_FALSE(listing.error);
        for (const PLMItemRef &item : listing.items) {
            // Compares the bytes in the URL and not item->name, as kInvalid and kReplacement show
            // the same text. The parent entry is left out because its URL names another folder.
            if (item->kind != PLMItemKindParent && PLMLocalFileNameBytes(item->url) == name) {
                return item;
            }
        }
        return nullptr;
    }

    PLMTestTree tree;
};

} // namespace

TEST(LocalProviderNames, ListingKeepsEachNamesBytes)
{
    Fixture f;
    PLMLocalProvider provider;
    const PLMListingResult listing = PLMListAndWait(provider, f.folderURL());
    ASSERT_FALSE(listing.error);

    struct Case {
        QByteArray name;
        QString shown;
        bool folder;
    };
    const Case cases[] = {
        {kInvalid, QStringLiteral("a\uFFFD"), false},  {kReplacement, QStringLiteral("a\uFFFD"), false},
        {kLatin1, QStringLiteral("caf\uFFFD"), false}, {kPercent, QStringLiteral("50% off#1?x"), false},
        {kFolder, QStringLiteral("d\uFFFD"), true},
    };
    QSet<QUrl> urls;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toHex().constData());
        const PLMItemRef item = f.listed(provider, c.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->name, c.shown);
        // The cleaned path has no trailing slash, so one comparison serves files and folders. The
        // next check looks at the slash itself, which only the folder's URL may carry.
        EXPECT_EQ(PLMCleanLocalPathBytes(item->url), f.path(c.name));
        EXPECT_EQ(item->url.path(QUrl::FullyEncoded).endsWith(u'/'), c.folder);
        urls.insert(item->url);
    }
    EXPECT_EQ(urls.size(), qsizetype(std::size(cases))) << "two names became one URL";

    // A folder whose own name is not UTF-8 lists its child under its bytes,
    // with the parent entry leading back.
    const PLMListingResult inner = PLMListAndWait(provider, f.folderURL(kFolder));
    ASSERT_FALSE(inner.error);
    ASSERT_EQ(inner.items.size(), 2);
    for (const PLMItemRef &item : inner.items) {
        if (item->kind == PLMItemKindParent) {
            EXPECT_EQ(PLMCleanLocalPathBytes(item->url), f.root());
        } else {
            EXPECT_EQ(PLMCleanLocalPathBytes(item->url), f.path(kFolder + "/inner\xfd"));
        }
    }
}

TEST(LocalProviderNames, RenameAndNewFolderActOnTheListedBytes)
{
    struct Case {
        QByteArray name;
        QByteArray folder;
    };
    const Case cases[] = {
        {kInvalid, {}}, {kReplacement, {}}, {kLatin1, {}}, {kPercent, {}}, {kFolder, {}}, {"inner\xfd", kFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toHex().constData());
        // Each case gets a new tree, as the rename changes the folder and the next case needs all
        // the names in place again.
        Fixture f;
        PLMLocalProvider provider;
        const QByteArray prefix = c.folder.isEmpty() ? QByteArray() : c.folder + '/';
        const PLMItemRef item = f.listed(provider, c.name, c.folder);
        ASSERT_NE(item, nullptr);
        const QByteArray content = contentOf(f.path(prefix + c.name));
        EXPECT_FALSE(PLMWaitForError([&](PLMErrorCompletion done) {
            provider.renameURL(item->url, QStringLiteral("renamed é"), std::move(done));
        }));
        EXPECT_FALSE(exists(f.path(prefix + c.name)));
        // The new name comes as text and is stored as UTF-8, where é is the two bytes C3 A9.
        EXPECT_EQ(contentOf(f.path(prefix + "renamed \xc3\xa9")), content);
        // The name that reads alike is untouched.
        for (const QByteArray &other : {kInvalid, kReplacement}) {
            // Checked only for items of the top folder, and not for the file just renamed: after
            // kInvalid only kReplacement is read, after kLatin1 both are.
            if (c.folder.isEmpty() && other != c.name) {
                EXPECT_EQ(contentOf(f.path(other)), "content of " + other);
            }
        }
    }

    Fixture f;
    PLMLocalProvider provider;
    EXPECT_FALSE(PLMWaitForError([&](PLMErrorCompletion done) {
        provider.createDirectoryNamed(QStringLiteral("new"), f.folderURL(kFolder), std::move(done));
    }));
    // Looked up through the parent's bytes: a folder created under the text of the parent's name
    // would not be found here.
    struct stat info;
    ASSERT_EQ(::stat(f.path(kFolder + "/new").constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
}

// Trashing the item whose name is not UTF-8 either trashes that item or is
// refused; the item that reads alike stays.
TEST(LocalProviderNames, TrashNeverTakesTheNameThatReadsAlike)
{
    Fixture f;
    PLMLocalProvider provider;
    const PLMItemRef invalid = f.listed(provider, kInvalid);
    ASSERT_NE(invalid, nullptr);
    const PLMOptionalError error
        = PLMWaitForError([&](PLMErrorCompletion done) { provider.deleteURLs({invalid->url}, std::move(done)); });
    // Both outcomes are accepted, but file and error must agree: with an error the file is still
    // there, without one it is gone.
    EXPECT_EQ(exists(f.path(kInvalid)), bool(error));
    if (error) {
        EXPECT_TRUE(error->localizedDescription().startsWith(QStringLiteral("“a\uFFFD”")))
            << error->localizedDescription().toStdString();
    }
    EXPECT_EQ(contentOf(f.path(kReplacement)), "content of " + kReplacement);

    // This name is valid UTF-8, so trashing it must succeed. If the first item was refused, it has
    // to survive this second call too.
    const PLMItemRef replacement = f.listed(provider, kReplacement);
    ASSERT_NE(replacement, nullptr);
    EXPECT_FALSE(
        PLMWaitForError([&](PLMErrorCompletion done) { provider.deleteURLs({replacement->url}, std::move(done)); }));
    EXPECT_FALSE(exists(f.path(kReplacement)));
    if (error) {
        EXPECT_EQ(contentOf(f.path(kInvalid)), "content of " + kInvalid);
    }
}

// A folder on a network mount is listed by the helper, whose names are text:
// a name that is not UTF-8 comes with its bytes, and the item's URL holds them.
TEST(LocalProviderNames, HelperListingsKeepTheBytesTheHelperSends)
{
    struct Row {
        QVariantMap entry;
        QByteArray path; // empty: the entry is skipped
        QByteArray linkedFolder = {};
    };
    // The encoded name wins over the text: "a%FF" gives the byte 0xFF although "name" holds
    // U+FFFD. Without it the text is taken literally as UTF-8, so "50% #1" is not unescaped. An
    // encoded name that decodes to "../etc", ".." or nothing drops the entry, even though its
    // plain "name" would be usable.
    const Row rows[] = {
        {{{"name", QStringLiteral("a\uFFFD")}, {"nameEncoded", "a%FF"}}, "/net/caf\xe9/a\xff"},
        {{{"name", QStringLiteral("a\uFFFD")}}, "/net/caf\xe9/a\xef\xbf\xbd"},
        {{{"name", QStringLiteral("50% #1")}}, "/net/caf\xe9/50% #1"},
        {{{"name", QStringLiteral("d")}, {"nameEncoded", "d%FE"}, {"directory", true}}, "/net/caf\xe9/d\xfe"},
        {{{"name", QStringLiteral("x")}, {"nameEncoded", "..%2Fetc"}}, {}},
        {{{"name", QStringLiteral("x")}, {"nameEncoded", ".."}}, {}},
        {{{"name", QStringLiteral("x")}, {"nameEncoded", ""}}, {}},
        {{{"name", QStringLiteral("l")},
          {"symbolicLink", true},
          {"resolvedFolderPath", QStringLiteral("/net/caf\uFFFD/s")},
          {"resolvedFolderPathEncoded", "/net/caf%E9/s"}},
         "/net/caf\xe9/l",
         "/net/caf\xe9/s"},
    };
    const QUrl folder = PLMFileURLFromBytes("/net/caf\xe9", PLMLocalURLKind::Folder);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toHex().constData());
        const PLMItemList items = PLMLocalProvider::itemsFromRemoteListing(folder, {row.entry});
        ASSERT_GE(items.size(), 1);
        EXPECT_EQ(items.first()->kind, PLMItemKindParent);
        EXPECT_EQ(PLMCleanLocalPathBytes(items.first()->url), QByteArray("/net"));
        // The parent entry is there in every row, so a skipped entry leaves a list of one.
        ASSERT_EQ(items.size(), row.path.isEmpty() ? 1 : 2);
        if (!row.path.isEmpty()) {
            EXPECT_EQ(PLMCleanLocalPathBytes(items.last()->url), row.path);
            EXPECT_EQ(items.last()->name, row.entry.value("name").toString());
            EXPECT_EQ(items.last()->url.path(QUrl::FullyEncoded).endsWith(u'/'),
                      row.entry.value("directory").toBool() || !row.linkedFolder.isEmpty());
            // For rows without a linked folder both sides are empty, which also checks that plain
            // files and folders get no resolved URL.
            EXPECT_EQ(PLMCleanLocalPathBytes(items.last()->resolvedDirectoryURL), row.linkedFolder);
        }
    }
}
