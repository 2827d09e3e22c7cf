// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMListingOrder.h"
#include "providers/PLMProvider.h"

#include <gtest/gtest.h>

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
