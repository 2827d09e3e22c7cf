// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PLMLocalPath.h"
#include "platform/PLMFolderEntryURLs.h"

#include <QDir>

#include <gtest/gtest.h>

// Checks the cleaned path byte for byte, and against Qt's own cleaning wherever the path can be
// written as text.
TEST(PLMLocalPath, CleansTheURLsOwnBytes)
{
    struct Case {
        const char *url; // encoded
        // The decoded and cleaned path. It is empty for the URLs that name no local path, such as
        // the sftp one.
        QByteArray bytes;
    };
    // In the first row "." is dropped, ".." takes "b" with it and the trailing slashes go, which
    // leaves "/tmp/a/c". The root keeps its slash. The literal with \xff is split in two because a
    // hexadecimal escape would otherwise swallow the "b" after it.
    const Case cases[] = {
        {"file:///tmp/a/./b/../c//", "/tmp/a/c"},
        {"file:///", "/"},
        {"file:///tmp/50%25%20off/x%23y", "/tmp/50% off/x#y"},
        {"file:///tmp/caf%C3%A9", "/tmp/caf\xc3\xa9"},
        {"file:///tmp/a%FFb/",
         "/tmp/a\xff"
         "b"},
        // Steps that only look like "." or ".." are names; the ones that
        // are go, wherever they stand.
        {"file:///tmp/.../..b/.c/b..", "/tmp/.../..b/.c/b.."},
        {"file:///tmp/a/..", "/tmp"},
        {"file:///tmp/a/.", "/tmp/a"},
        {"file:///tmp/a/", "/tmp/a"},
        {"file:////tmp//a", "/tmp/a"},
        {"file:", ""},
        {"sftp://host/tmp/a", ""},
        {"plm-archive:///tmp/a.zip", ""},
    };
    for (const Case &c : cases) {
        const QUrl url = QUrl::fromEncoded(c.url);
        EXPECT_EQ(PLMCleanLocalPathBytes(url), c.bytes) << c.url;
        // The round trip through QString finds bytes that are not UTF-8: 0xFF decodes to U+FFFD
        // and comes back as EF BF BD. Such rows have no faithful text to compare.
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
    // Sets up the premise: as text the two paths are equal, so the next line passes only if the
    // bytes did not go through QString.
    EXPECT_EQ(ff.toLocalFile(), fe.toLocalFile());
    EXPECT_NE(PLMCleanLocalPathBytes(ff), PLMCleanLocalPathBytes(fe));
    EXPECT_EQ(PLMCleanLocalPathBytes(ff), QByteArray("/tmp/\xff"));
}

// Bytes become a URL and come back unchanged; UTF-8 paths get the URL
// QUrl::fromLocalFile makes, so URLs made either way compare equal.
TEST(PLMLocalPath, URLsFromBytesKeepEveryByte)
{
    struct Case {
        QByteArray path;
        // Folder puts a slash at the end of the URL. The path read back has none, so it still
        // equals the path given.
        PLMLocalURLKind kind;
        const char *encoded;
    };
    // A percent sign in a name is itself encoded, so a file really called "%FF" becomes "%25FF"
    // and stays apart from the byte 0xFF, which becomes "%FF". A real U+FFFD keeps its three bytes
    // in the same way.
    const Case cases[] = {
        {"/tmp/a\xff", PLMLocalURLKind::File, "file:///tmp/a%FF"},
        {"/tmp/a\xef\xbf\xbd", PLMLocalURLKind::File, "file:///tmp/a%EF%BF%BD"},
        {"/tmp/caf\xe9/d", PLMLocalURLKind::Folder, "file:///tmp/caf%E9/d/"},
        {"/tmp/50% off#1?x", PLMLocalURLKind::File, "file:///tmp/50%25%20off%231%3Fx"},
        {"/tmp/x;y=z[1]~+&@:!$'(),*", PLMLocalURLKind::File, "file:///tmp/x;y=z[1]~+&@:!$'(),*"},
        {"/tmp/%FF", PLMLocalURLKind::File, "file:///tmp/%25FF"},
        {"/", PLMLocalURLKind::Folder, "file:///"},
    };
    for (const Case &c : cases) {
        const QUrl url = PLMFileURLFromBytes(c.path, c.kind);
        EXPECT_EQ(url.toEncoded(), QByteArray(c.encoded)) << c.path.toHex().constData();
        EXPECT_EQ(PLMCleanLocalPathBytes(url), c.path) << c.path.toHex().constData();
        // Folder rows are left out because their URL ends in a slash that the path given to
        // fromLocalFile lacks.
        if (QString::fromUtf8(c.path).toUtf8() == c.path && c.kind == PLMLocalURLKind::File) {
            EXPECT_EQ(url, QUrl::fromLocalFile(QString::fromUtf8(c.path))) << c.path.constData();
        }
        // A walk's URLs, the folder encoded once, are the same URLs.
        const qsizetype slash = c.path.lastIndexOf('/');
        // For "/" the last slash is at 0, which leaves neither a folder nor a name to split.
        if (slash > 0) {
            const PLMFolderEntryURLs entries(c.path.left(slash));
            EXPECT_EQ(entries.url(c.path.mid(slash + 1), c.kind), url) << c.path.toHex().constData();
        }
    }
    EXPECT_EQ(PLMFolderEntryURLs("/").url("a\xff"), PLMFileURLFromBytes("/a\xff"));
    // A slash already at the end of the folder must not be doubled.
    EXPECT_EQ(PLMFolderEntryURLs("/tmp/caf\xe9/").url("d", PLMLocalURLKind::Folder),
              PLMFileURLFromBytes("/tmp/caf\xe9/d", PLMLocalURLKind::Folder));
    // Every ASCII character but NUL and "/" in a name.
    for (char c = 1; c > 0; ++c) {
        // A slash would separate two names instead of being part of one.
        if (c == '/') {
            continue;
        }
        const QByteArray path = QByteArray("/tmp/x") + c + 'y';
        EXPECT_EQ(PLMFileURLFromBytes(path), QUrl::fromLocalFile(QString::fromLatin1(path))) << int(c);
        EXPECT_EQ(PLMCleanLocalPathBytes(PLMFileURLFromBytes(path)), path) << int(c);
    }
    // Paths that are empty or do not start at the root give an empty URL, not one relative to
    // something.
    EXPECT_TRUE(PLMFileURLFromBytes("").isEmpty());
    EXPECT_TRUE(PLMFileURLFromBytes("relative/x").isEmpty());
}

// Builds a child from a folder URL and takes it apart again, with both names holding a byte that
// is not UTF-8. The root is the edge case: it is the parent of "/x" and has an empty name itself.
// A folder that is not local gives an empty child URL.
TEST(PLMLocalPath, ChildParentAndNameStayBytes)
{
    const QUrl folder = PLMFileURLFromBytes("/tmp/d\xfe", PLMLocalURLKind::Folder);
    const QUrl child = PLMChildFileURL(folder, "a\xff");
    EXPECT_EQ(child.toEncoded(), QByteArray("file:///tmp/d%FE/a%FF"));
    EXPECT_EQ(PLMLocalFileNameBytes(child), QByteArray("a\xff"));
    EXPECT_EQ(PLMLocalParentPathBytes(child), QByteArray("/tmp/d\xfe"));
    EXPECT_EQ(PLMChildFileURL(QUrl::fromLocalFile("/"), "x", PLMLocalURLKind::Folder).toEncoded(),
              QByteArray("file:///x/"));
    EXPECT_EQ(PLMLocalParentPathBytes(QUrl::fromLocalFile("/x")), QByteArray("/"));
    EXPECT_EQ(PLMLocalFileNameBytes(QUrl::fromLocalFile("/")), QByteArray());
    EXPECT_TRUE(PLMChildFileURL(QUrl(QStringLiteral("sftp://h/x")), "y").isEmpty());
}
