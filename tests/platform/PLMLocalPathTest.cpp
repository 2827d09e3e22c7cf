// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLocalPath.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(PLMLocalPath, CleansTheURLsOwnBytes)
{
    struct Case {
        const char *url; // encoded
        QByteArray bytes;
    };
    const Case cases[] = {
        {"file:///tmp/a/./b/../c//", "/tmp/a/c"},
        {"file:///", "/"},
        {"file:///tmp/50%25%20off/x%23y", "/tmp/50% off/x#y"},
        {"file:///tmp/caf%C3%A9", "/tmp/caf\xc3\xa9"},
        {"file:///tmp/a%FFb/",
         "/tmp/a\xff"
         "b"},
        {"file:", ""},
        {"sftp://host/tmp/a", ""},
        {"plm-archive:///tmp/a.zip", ""},
    };
    for (const Case &c : cases) {
        const QUrl url = QUrl::fromEncoded(c.url);
        EXPECT_EQ(PLMCleanLocalPathBytes(url), c.bytes) << c.url;
        if (url.isLocalFile() && QString::fromUtf8(c.bytes).toUtf8() == c.bytes) {
            EXPECT_EQ(PLMCleanLocalPath(url), QDir::cleanPath(url.toLocalFile())) << c.url;
        }
    }
}

// Two names that differ only in bytes that are not UTF-8 decode alike; their
// bytes stay apart.
TEST(PLMLocalPath, NamesThatAreNotUTF8KeepTheirBytes)
{
    const QUrl ff = QUrl::fromEncoded("file:///tmp/%FF");
    const QUrl fe = QUrl::fromEncoded("file:///tmp/%FE");
    EXPECT_EQ(ff.toLocalFile(), fe.toLocalFile());
    EXPECT_NE(PLMCleanLocalPathBytes(ff), PLMCleanLocalPathBytes(fe));
    EXPECT_EQ(PLMCleanLocalPathBytes(ff), QByteArray("/tmp/\xff"));
}
