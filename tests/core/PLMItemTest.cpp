// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMItem.h"

#include "platform/PLMLocalPath.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>
#include <vector>

TEST(PLMItem, FactorySetsSevenFieldsAndLeavesTheRestEmpty)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const auto item = PLMItem::itemWithName(QStringLiteral("a.txt"), QUrl::fromLocalFile(QStringLiteral("/x/a.txt")),
                                            PLMItemKindFile, 12, modified, QDateTime(), std::nullopt);
    EXPECT_EQ(item->name, QStringLiteral("a.txt"));
    EXPECT_EQ(item->size, 12u);
    EXPECT_EQ(item->modifiedDate, modified);
    EXPECT_FALSE(item->createdDate.isValid());
    EXPECT_FALSE(item->accessDate.isValid());
    EXPECT_EQ(item->localizedKind, QStringLiteral("item"));
    EXPECT_FALSE(item->tagNames() || item->posixPermissions || item->storageClass() || item->restoreStatus()
                 || item->processExecutablePath());
    EXPECT_TRUE(item->resolvedDirectoryURL.isEmpty());
    EXPECT_EQ(item->processCPUPercent(), 0);
    EXPECT_FALSE(item->isHidden());

    const auto emptyKind = PLMItem::itemWithName(QStringLiteral("b"), QUrl(), PLMItemKindFile, 0, {}, {}, QString());
    EXPECT_TRUE(emptyKind->localizedKind.isEmpty());
}

// Records cross threads after hand-over; nobody may change one in place.
static_assert(std::is_const_v<PLMItemRef::element_type>);

TEST(PLMItem, DirectoryFollowsKindAndResolvedFolder)
{
    struct Case {
        PLMItemKind kind;
        bool resolved;
        bool directory;
    };
    const Case cases[] = {
        {PLMItemKindFile, false, false}, {PLMItemKindFolder, false, true}, {PLMItemKindLink, false, false},
        {PLMItemKindLink, true, true},   {PLMItemKindParent, false, true}, {PLMItemKindInfo, false, false},
    };
    for (const Case &c : cases) {
        PLMItem item = *PLMItem::itemWithName(QStringLiteral("n"), QUrl(), c.kind, 0, {}, {}, std::nullopt);
        if (c.resolved) {
            item.resolvedDirectoryURL = QUrl::fromLocalFile(QStringLiteral("/target"));
        }
        EXPECT_EQ(item.isDirectory(), c.directory) << int(c.kind) << " resolved " << c.resolved;
    }
}

// Tags are unknown, known to be none, or a list, whatever was set before,
// and a copy keeps them.
TEST(PLMItem, TagNamesKeepUnknownNoneAndSome)
{
    const std::optional<QStringList> unknown;
    const std::optional<QStringList> none = QStringList();
    const std::optional<QStringList> some = QStringList{QStringLiteral("Red"), QStringLiteral("Work")};
    for (const std::optional<QStringList> &before : {unknown, none, some}) {
        for (const std::optional<QStringList> &tags : {unknown, none, some}) {
            PLMItem item;
            item.setTagNames(before);
            item.setTagNames(tags);
            EXPECT_EQ(item.tagNames(), tags);
            const PLMItem copy = item;
            EXPECT_EQ(copy.tagNames(), tags);
        }
    }
}

// A URL made from a folder and a name is the URL the bytes give, whichever
// bytes: not UTF-8, bytes a URL gives a meaning, one that reads like the
// replacement character.
TEST(PLMItemURL, MadeFromFolderAndNameKeepsTheBytes)
{
    const QByteArray folder = "/tmp/caf\xe9 #1/x%41";
    const auto entries = std::make_shared<const PLMFolderEntryURLs>(folder);
    for (const QByteArray &name : {QByteArray("plain.txt"), QByteArray("a\xff"), QByteArray("a\xef\xbf\xbd"),
                                   QByteArray("50% off?#.txt"), QByteArray("[x] ; y")}) {
        SCOPED_TRACE(name.toPercentEncoding().constData());
        const QByteArray path = folder + '/' + name;
        for (PLMLocalURLKind kind : {PLMLocalURLKind::File, PLMLocalURLKind::Folder}) {
            PLMItem item;
            item.url = PLMItemURL(entries, name, kind);
            EXPECT_EQ(item.url.localPathFromName(), path);
            EXPECT_EQ(item.url.url(), PLMFileURLFromBytes(path, kind));
            EXPECT_EQ(PLMCleanLocalPathBytes(item.url), path);
            EXPECT_TRUE(item.url.isLocalFile());
            // Copies and moves carry the same URL.
            const PLMItem copy = item;
            EXPECT_EQ(copy.url, item.url);
            PLMItem moved = std::move(item);
            EXPECT_EQ(moved.url, copy.url);
        }
    }
    PLMItemURL whole(QUrl(QStringLiteral("sftp://host/a")));
    EXPECT_FALSE(whole.localPathFromName());
    EXPECT_EQ(whole.scheme(), QStringLiteral("sftp"));
    whole = PLMItemURL(entries, "b");
    whole = QUrl(QStringLiteral("https://example.org/"));
    EXPECT_FALSE(whole.localPathFromName());
    EXPECT_EQ(whole.host(), QStringLiteral("example.org"));
}

// Given the display text too, the URL still comes from the bytes alone,
// whether the text reads them alike (an ASCII name, kept as the text) or not
// (another encoding, a lossy decoding, a text that differs).
TEST(PLMItemURL, MadeFromBytesAndTextKeepsTheBytes)
{
    const QByteArray folder = "/tmp/d\xe9";
    const auto entries = std::make_shared<const PLMFolderEntryURLs>(folder);
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"plain.txt", QStringLiteral("plain.txt")},
        {"", QString()},
        {"50% off?#.txt", QStringLiteral("50% off?#.txt")},
        {"caf\xc3\xa9", QStringLiteral("caf\u00e9")},
        {"a\xff", QStringLiteral("a\ufffd")},
        {"a\xe9", QStringLiteral("a\u00e9")}, // Latin-1 text of the same length
        {"a", QStringLiteral("b")},
        {"ab", QStringLiteral("a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toPercentEncoding().constData());
        const QByteArray path = folder + '/' + c.bytes;
        PLMItem item;
        item.name = c.text;
        item.url = PLMItemURL(entries, QByteArrayView(c.bytes), item.name, PLMLocalURLKind::File);
        EXPECT_EQ(item.url.localPathFromName(), path);
        const PLMItem copy = item;
        PLMItem moved = std::move(item);
        EXPECT_EQ(moved.url.localPathFromName(), path);
        EXPECT_EQ(moved.url.url(), PLMFileURLFromBytes(path));
        EXPECT_EQ(copy.url.url(), PLMFileURLFromBytes(path));
        moved.url = QUrl(QStringLiteral("sftp://host/x"));
        EXPECT_FALSE(moved.url.localPathFromName());
    }
}

// Shared records are read from many threads: the first to ask makes the URL
// and every thread reads that one.
TEST(PLMItemURL, ManyThreadsAskingAtOnceReadOneURL)
{
    const auto entries = std::make_shared<const PLMFolderEntryURLs>(QByteArray("/srv/d\xfe"));
    std::vector<std::shared_ptr<const PLMItem>> items;
    for (int index = 0; index < 2000; ++index) {
        PLMItem item;
        item.url = PLMItemURL(entries, "n" + QByteArray::number(index) + "\x80");
        items.push_back(std::make_shared<const PLMItem>(std::move(item)));
    }
    std::vector<std::vector<QUrl>> seen(4);
    {
        std::vector<std::jthread> threads;
        for (auto &part : seen) {
            threads.emplace_back([&items, &part] {
                for (const auto &item : items) {
                    part.push_back(item->url);
                }
            });
        }
    }
    for (size_t index = 0; index < items.size(); ++index) {
        const QByteArray path = "/srv/d\xfe/n" + QByteArray::number(qsizetype(index)) + "\x80";
        for (const auto &part : seen) {
            ASSERT_EQ(part[index], PLMFileURLFromBytes(path));
        }
    }
}

// A URL made by another source (a remote listing's) from the name's bytes:
// asked of the source once, by the first reader, whichever of the moves,
// copies and threads reads it; no local path; a URL set whole replaces it.
TEST(PLMItemURL, MadeFromAnotherSourceOnce)
{
    struct CountingSource : PLMEntryURLSource {
        mutable std::atomic<int> asked{0};
        QUrl url(QByteArrayView name, PLMLocalURLKind) const override
        {
            ++asked;
            return QUrl(QStringLiteral("plm-connection://c/d/") + QString::fromUtf8(name));
        }
        std::optional<QByteArray> pathOf(QByteArrayView) const override { return std::nullopt; }
    };
    const auto source = std::make_shared<const CountingSource>();
    std::vector<std::shared_ptr<const PLMItem>> items;
    for (int index = 0; index < 500; ++index) {
        PLMItem item;
        item.name = QStringLiteral("n%1").arg(index);
        item.url = PLMItemURL(source, item.name.toUtf8());
        PLMItem moved = std::move(item);
        items.push_back(std::make_shared<const PLMItem>(std::move(moved)));
    }
    EXPECT_EQ(source->asked, 0);
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([&items] {
                for (const auto &item : items)
                    EXPECT_EQ(item->url.path(), QStringLiteral("/d/") + item->name);
            });
        }
    }
    EXPECT_EQ(source->asked, 500);
    const PLMItem copy = *items.front();
    EXPECT_EQ(copy.url, items.front()->url);
    EXPECT_FALSE(copy.url.localPathFromName());
    EXPECT_FALSE(items.back()->url.localPathFromName());
    EXPECT_EQ(source->asked, 500);

    PLMItemURL replaced(source, "x");
    replaced = QUrl(QStringLiteral("sftp://host/y"));
    EXPECT_EQ(replaced.path(), QStringLiteral("/y"));
    EXPECT_EQ(source->asked, 500);
}
