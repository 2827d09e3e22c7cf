// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOrder.h"
#include "platform/PLMNameOrder.h"
#include "providers/PLMProvider.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ListingOrder, ParentFirstThenDirectoriesThenNames)
{
    auto make = [](const char *name, PLMItemKind kind, bool leadsToFolder = false) {
        PLMItem item = *PLMItem::itemWithName(name, QUrl::fromLocalFile(QString("/x/") + name), kind, 0, {}, {}, {});
        if (leadsToFolder) {
            item.resolvedDirectoryURL = QUrl::fromLocalFile("/elsewhere/");
        }
        return std::make_shared<const PLMItem>(std::move(item));
    };
    PLMItemList items{
        make("b", PLMItemKindFile),    make("10", PLMItemKindFile),       make("folderLink", PLMItemKindLink, true),
        make("A", PLMItemKindFile),    make("fileLink", PLMItemKindLink), make("z", PLMItemKindFolder),
        make("..", PLMItemKindParent), make("9", PLMItemKindFile),        make("alias", PLMItemKindFile, true)};
    PLMSortListing(items);
    QStringList names;
    for (const PLMItemRef &item : items) {
        names.append(item->name);
    }
    EXPECT_EQ(names, QStringList({"..", "alias", "folderLink", "z", "9", "10", "A", "b", "fileLink"}));
}

// A long listing's keys are made and its runs sorted in chunks on several
// threads, and the runs merged in rounds (five runs on five processors
// or more: an odd one out in the first round): the result is
// still one order, the same as comparing names one pair at a time. Names of
// printable ASCII get keys of their own kind; one other name anywhere (in a
// run made ahead, or among the items the sort keys) makes every key ICU's,
// as the kinds do not compare.
TEST(ListingOrder, LongListingKeepsTheOrder)
{
    struct Case {
        const char *label;
        qsizetype odd; // where the odd name goes, or -1
        QString name;
    };
    const Case cases[] = {
        {"printable names only", -1, {}},
        {"a name not ASCII in a run made ahead", 5000, QStringLiteral("entry 4500 é.txt")},
        {"a name not ASCII left to the sort", 15000, QStringLiteral("Éntry 12")},
        {"a control character in the first run", 3, QStringLiteral("entry\t3")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        PLMItemList items;
        for (int i = 0; i < 21000; ++i) {
            QString name
                = (i % 3 == 0 ? QStringLiteral("Entry %1") : QStringLiteral("entry %1.txt")).arg((i * 7919) % 21011);
            if (i == test.odd) {
                name = test.name;
            }
            const PLMItemKind kind = i % 97 == 0 ? PLMItemKindFolder : PLMItemKindFile;
            items.append(PLMItem::itemWithName(name, QUrl::fromLocalFile("/x/" + name), kind, 0, {}, {}, {}));
        }
        items.append(PLMItem::itemWithName("..", QUrl::fromLocalFile("/"), PLMItemKindParent, 0, {}, {}, {}));
        PLMItemList expected = items;
        std::sort(expected.begin(), expected.end(), [](const PLMItemRef &a, const PLMItemRef &b) {
            auto group
                = [](const PLMItem &item) { return item.kind == PLMItemKindParent ? 0 : (item.isDirectory() ? 1 : 2); };
            if (group(*a) != group(*b)) {
                return group(*a) < group(*b);
            }
            return PLMLocalizedStandardLessThan(a->name, b->name);
        });
        // Keys made ahead by the reader, in runs that come in any order and
        // leave items out (the parent entry, added later): the same order.
        PLMListingSortKeys ahead;
        for (const size_t first : {size_t(4096), size_t(0), size_t(9000)}) {
            PLMListingSortKeyRun run;
            run.first = first;
            for (size_t index = first; index < std::min<size_t>(first + 4096, 9500); ++index) {
                run.append(items[qsizetype(index)]->name);
            }
            ahead.push_back(std::move(run));
        }
        for (const bool withKeys : {false, true}) {
            SCOPED_TRACE(withKeys ? "keys made ahead" : "keys made by the sort");
            PLMItemList sorted = items;
            if (withKeys) {
                PLMSortListing(sorted, ahead);
            } else {
                PLMSortListing(sorted);
            }
            ASSERT_EQ(sorted.size(), expected.size());
            for (qsizetype i = 0; i < sorted.size(); ++i) {
                ASSERT_EQ(sorted[i], expected[i])
                    << i << ": " << qPrintable(sorted[i]->name) << " / " << qPrintable(expected[i]->name);
            }
        }
    }
}

TEST(ListingOrder, ParentByPathAndSchemeTable)
{
    EXPECT_EQ(PLMParentFolderURL(QUrl::fromLocalFile("/a/b/")).toLocalFile(), "/a");
    EXPECT_EQ(PLMParentFolderURL(QUrl::fromLocalFile("/a")).toLocalFile(), "/");
    EXPECT_TRUE(PLMParentFolderURL(QUrl::fromLocalFile("/")).isEmpty());

    const struct {
        const char *url;
        PLMProviderKind kind;
    } cases[] = {
        {"file:///tmp", PLMProviderKind::Local},
        {"plmtrash://root/", PLMProviderKind::Trash},
        {"plm-applications://installed/", PLMProviderKind::Applications},
        {"plm-process://processes", PLMProviderKind::Process},
        {"plm-archive://x/", PLMProviderKind::Archive},
        {"plm-device://devices/", PLMProviderKind::Device},
        {"plm-connection://id/", PLMProviderKind::Connection},
        {"plm-codex://codex/", PLMProviderKind::Codex},
        {"plm-codex-chat://t", PLMProviderKind::CodexChat},
        {"PLMTRASH://root/", PLMProviderKind::Trash}, // QUrl lower-cases schemes
        {"unknown://x", PLMProviderKind::Local},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMProviderKindForURL(QUrl(QString::fromLatin1(c.url))), c.kind) << c.url;
    }
}

} // namespace
