// SPDX-License-Identifier: GPL-3.0-or-later
// Names are bytes: an item whose name is not UTF-8 is copied, moved and
// deleted as itself, never as the item whose name only reads alike.
#include "platform/PLMLocalPath.h"
#include "tests/support/PLMTestTree.h"
#include "tests/transfer/PLMTransferTestSupport.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Both read as "a\uFFFD": one holds the byte 0xFF, the other U+FFFD's UTF-8.
const QByteArray kInvalid = "a\xff";
// Decoding kInvalid to a QString turns 0xFF into U+FFFD, and encoding that again gives exactly
// these bytes. Code that takes a name through a QString would thus act on this twin.
const QByteArray kReplacement = "a\xef\xbf\xbd";
// In UTF-8 the byte 0xE9 opens a three-byte sequence, but the name ends there, so it does not
// decode.
const QByteArray kLatin1 = "caf\xe9";
// Left unescaped in a URL, "#" would start the fragment and "?" the query, and "%" would announce
// an escape.
const QByteArray kPercent = "50% off#1?x";
const QByteArray kLatin1Folder = "d\xfe";

// Opens by raw bytes, because a QFile name would pass through a QString. O_EXCL makes creation
// fail if the name already exists, so two names that collapse into one are noticed.
void writeFile(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.toHex().constData();
    EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

enum class Operation { Copy, CopyHere, Move, Delete };

// A source folder holding every kind of name, and an empty destination.
struct Fixture {
    // Uses EXPECT checks because gtest's fatal assertions work only in functions returning void,
    // which a constructor is not.
    Fixture()
    {
        tree.folder(QStringLiteral("src")).folder(QStringLiteral("dst"));
        for (const QByteArray &name : {kInvalid, kReplacement, kLatin1, kPercent}) {
            writeFile(src(name), "content of " + name);
        }
        EXPECT_EQ(::mkdir(src(kLatin1Folder).constData(), 0755), 0);
        writeFile(src(kLatin1Folder) + "/inner\xfd", "inner");
    }

    QByteArray root() const { return QFile::encodeName(tree.root()); }
    QByteArray src(const QByteArray &name) const { return root() + "/src/" + name; }
    QByteArray dst(const QByteArray &name) const { return root() + "/dst/" + name; }

    PLMTestTree tree;
};

} // namespace

// Runs each operation on one item of a fresh fixture, then checks two things: the neighbours in
// the source folder are unchanged, and the item itself ended up where the operation should put it.
TEST(PLMTransferNames, EachItemIsTheOneItsBytesName)
{
    struct Case {
        const char *what;
        QByteArray name;
        Operation operation;
    };
    const Case cases[] = {
        {"copy of the name with a byte that is not UTF-8", kInvalid, Operation::Copy},
        {"copy of its twin that reads alike", kReplacement, Operation::Copy},
        {"copy of a Latin-1 name", kLatin1, Operation::Copy},
        {"copy of a name with % # and ?", kPercent, Operation::Copy},
        {"copy of a Latin-1 folder with a Latin-1 child", kLatin1Folder, Operation::Copy},
        {"copy beside itself gets a numbered name of its own bytes", kInvalid, Operation::CopyHere},
        {"move of the name that is not UTF-8", kInvalid, Operation::Move},
        {"move of a Latin-1 folder", kLatin1Folder, Operation::Move},
        {"move of a name with % # and ?", kPercent, Operation::Move},
        {"delete of the name that is not UTF-8", kInvalid, Operation::Delete},
        {"delete of its twin", kReplacement, Operation::Delete},
        {"delete of a Latin-1 folder", kLatin1Folder, Operation::Delete},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Fixture f;
        const auto root = [&f] { return f.root(); };
        const auto src = [&f](const QByteArray &name) { return f.src(name); };
        const auto dst = [&f](const QByteArray &name) { return f.dst(name); };
        // The descriptions are taken before the engine starts, since a move or delete leaves
        // nothing at the source to compare with.
        const QList<PLMTreeItem> before = PLMDescribeTree(root() + "/src");
        const QByteArray sourceBefore = PLMDescribeItem(src(c.name));
        const QList<PLMTreeItem> contentBefore = PLMDescribeTree(src(c.name));
        const bool folder = c.name == kLatin1Folder;
        // The URL a listing gives the item.
        const QUrl source = PLMFileURLFromBytes(src(c.name), folder ? PLMLocalURLKind::Folder : PLMLocalURLKind::File);
        // Built from bytes like the source URL; QUrl::fromLocalFile takes a QString and could not
        // carry every name used here.
        const QUrl destination = PLMFileURLFromBytes(root() + "/dst", PLMLocalURLKind::Folder);
        const QUrl sourceFolder = PLMFileURLFromBytes(root() + "/src", PLMLocalURLKind::Folder);

        PLMTransferTestEngine engine;
        QList<PLMTransferEngine::TaskRef> tasks;
        switch (c.operation) {
        case Operation::Copy:
            tasks = engine->enqueueCopyURLs({source}, destination);
            break;
        case Operation::CopyHere:
            tasks = engine->enqueueCopyURLs({source}, sourceFolder);
            break;
        case Operation::Move:
            tasks = engine->enqueueMoveURLs({source}, destination);
            break;
        case Operation::Delete:
            tasks = engine->enqueueDeleteURLs({source});
            break;
        }
        ASSERT_EQ(tasks.size(), 1);
        ASSERT_TRUE(engine.waitForAll(tasks));
        const PLMTransferTaskSnapshot done = engine.last(tasks.first());
        EXPECT_EQ(done.status, PLMTransferStatusDone) << done.errorMessage.value_or(QString()).toStdString();

        // Every other item in the source folder is as it was.
        QList<PLMTreeItem> others = before;
        // Drops the item and what lies below it. The slash keeps other names that merely begin
        // with the same bytes in the list.
        others.removeIf([&](const PLMTreeItem &item) {
            return item.relativePath == c.name || item.relativePath.startsWith(QByteArray(c.name + '/'));
        });
        QList<PLMTreeItem> now = PLMDescribeTree(root() + "/src");
        // The " (1)" name appears only for CopyHere and is checked separately below. Had deleting
        // kInvalid removed kReplacement instead, the twin would be absent here and the lists would
        // differ.
        now.removeIf([&](const PLMTreeItem &item) {
            return item.relativePath == c.name || item.relativePath.startsWith(QByteArray(c.name + '/'))
                || item.relativePath.startsWith(QByteArray(c.name + " (1)"));
        });
        EXPECT_EQ(now, others);

        switch (c.operation) {
        case Operation::Copy:
            EXPECT_EQ(PLMDescribeItem(src(c.name)), sourceBefore);
            EXPECT_EQ(PLMDescribeItem(dst(c.name), false), PLMDescribeItem(src(c.name), false));
            EXPECT_EQ(PLMDescribeTree(dst(c.name)), contentBefore);
            // The tree description leaves out the item itself, hence the + 1: a file gives 0 + 1 =
            // 1, the Latin-1 folder with its one child 1 + 1 = 2. An extra item under a look-alike
            // name would raise the count.
            EXPECT_EQ(PLMDescribeTree(root() + "/dst").size(), contentBefore.size() + 1);
            break;
        case Operation::CopyHere:
            EXPECT_EQ(PLMDescribeItem(src(c.name)), sourceBefore);
            // The number is appended to the original bytes, so 0xFF must still be there in front
            // of " (1)".
            EXPECT_EQ(PLMDescribeItem(src(c.name + " (1)"), false), PLMDescribeItem(src(c.name), false));
            break;
        case Operation::Move:
            // PLMDescribeItem yields this text for a path where nothing exists.
            EXPECT_EQ(PLMDescribeItem(src(c.name)), QByteArray("missing"));
            EXPECT_EQ(PLMDescribeItem(dst(c.name)), sourceBefore);
            EXPECT_EQ(PLMDescribeTree(dst(c.name)), contentBefore);
            break;
        case Operation::Delete:
            EXPECT_EQ(PLMDescribeItem(src(c.name)), QByteArray("missing"));
            EXPECT_TRUE(PLMDescribeTree(root() + "/dst").isEmpty());
            break;
        }
    }
}
