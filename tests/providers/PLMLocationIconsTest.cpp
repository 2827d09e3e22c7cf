// SPDX-License-Identifier: GPL-3.0-or-later
#include "providers/PLMLocationIcons.h"
#include "providers/PLMTrashProvider.h"

#include <gtest/gtest.h>

namespace {

// Checks location icons by size, by sampled pixels and by comparing whole images with those the
// icon functions return directly. The first test asks for drawn icons and URL icons at several
// sizes. The second follows a provider identifier, a connection type or a URL to the icon it
// should lead to. The connection lookup is installed through a free function and not on an object,
// so the test sets it back to null before it ends.
TEST(LocationIcons, DrawnIconsHaveTheRequestedSize)
{
    const std::function<QImage(int)> icons[] = {
        [](int s) { return PLMFTPIcon(s, true); },
        PLMS3Icon,
        PLMGoogleDriveIcon,
        PLMDropboxIcon,
        PLMWebDAVIcon,
        PLMCodexIcon,
        PLMProcessIcon,
        PLMDeviceIcon,
    };
    for (int size : {16, 32, 256}) {
        for (const auto &icon : icons) {
            const QImage image = icon(size);
            EXPECT_EQ(image.size(), QSize(size, size));
            EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << "opaque tile";
        }
        EXPECT_EQ(PLMResourceIconForURL(PLMTrashProvider::trashURL(), size).size(), QSize(size, size));
        EXPECT_EQ(PLMResourceIconForURL(QUrl::fromLocalFile("/tmp/"), size).size(), QSize(size, size));
    }
}

TEST(LocationIcons, ChoicesByProviderAndURL)
{
    const int s = 64;
    // The secure-shell badge sits at (0.70, 0.655) from the lower left.
    const QPoint badge(int(0.70 * s), s - 1 - int(0.655 * s));
    // With s = 64 the sampled point is x = int(44.8) = 44 and y = 63 - int(41.92) = 22, because
    // image rows count from the top.
    EXPECT_EQ(PLMConnectionProviderIcon("ftp", "sftp", s).pixelColor(badge), QColor(36, 216, 144));
    for (const char *type : {"ftp", "ftps-explicit", "ftps-implicit"}) {
        EXPECT_NE(PLMConnectionProviderIcon("ftp", type, s).pixelColor(badge), QColor(36, 216, 144)) << type;
    }
    const QImage process = PLMProcessIcon(s);
    EXPECT_EQ(PLMConnectionProviderIcon("smb", {}, s), process);
    EXPECT_EQ(PLMConnectionProviderIcon("dropbox", {}, s), PLMDropboxIcon(s));
    EXPECT_EQ(PLMResourceIconForURL(QUrl("plm-connection://unknown/"), s), process);
    EXPECT_EQ(PLMResourceIconForURL(QUrl("strange://x"), s), process);
    EXPECT_EQ(PLMResourceIconForURL(QUrl("plm-codex-chat://t"), s), PLMCodexIcon(s));

    // Knows one connection, dav, and reports it as webdav, so the URL below must reach the WebDAV
    // icon through this lookup and not by its scheme alone.
    PLMSetConnectionIconLookup([](const QString &identifier) -> std::optional<PLMConnectionIconInfo> {
        if (identifier == "dav") {
            return PLMConnectionIconInfo{"webdav", {}};
        }
        return std::nullopt;
    });
    EXPECT_EQ(PLMResourceIconForURL(QUrl("plm-connection://dav/x"), s), PLMWebDAVIcon(s));
    PLMSetConnectionIconLookup(nullptr);
}

} // namespace
