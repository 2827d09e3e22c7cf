// SPDX-License-Identifier: GPL-3.0-or-later
#include "connections/PLMConnection.h"
#include "connections/PLMNativeMoves.h"
#include "core/PLMErrors.h"
#include "core/PLMRemovalNotice.h"
#include "platform/PLMNotificationCenter.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Checks native remote moves at three points: when a move is refused and with which text, how
// paths are compared and destination URLs built, and how the steps run one after another. The
// tables hold plain C strings, which this helper turns into URLs. The refusal test passes its own
// connection lookup and the last test its own step, which completes at once, so neither needs a
// server. That last test also listens for the removal notice and compares it with the items that
// moved.
QUrl location(const char *text)
{
    return QUrl(QString::fromUtf8(text));
}

// The host of a location is the key and also becomes the identifier, so dav, box, bucket and sftp
// count as configured, while a host such as gone gives nullopt and leads to the refusal about a
// source no longer configured. The lookup is exact. The row with the host DAV can still match,
// because QUrl keeps hosts in lower case.
std::optional<PLMConnection> savedConnection(const QString &host)
{
    static const std::map<QString, QString> providers = {
        {QStringLiteral("dav"), QStringLiteral("webdav")},
        {QStringLiteral("box"), QStringLiteral("dropbox")},
        {QStringLiteral("bucket"), QStringLiteral("amazon-s3")},
        {QStringLiteral("sftp"), QStringLiteral("ftp")},
    };
    const auto found = providers.find(host);
    if (found == providers.end())
        return std::nullopt;
    PLMConnection connection = PLMConnection::connectionWithProvider(found->second);
    connection.identifier = host;
    // SFTP shares the ftp provider, so the transfer type is what sets it apart; the expected
    // refusal names SFTP.
    if (host == u"sftp")
        connection.transferType = QStringLiteral("sftp");
    return connection;
}

// Several rows would fail more than one check, and the text shows which check comes first: an
// empty selection is refused as such even when the folder is local. The first item and the later
// ones have different texts for another connection.
TEST(PLMNativeMoveTest, RefusalsComeInTheirOrder)
{
    struct Case {
        const char *what;
        QList<const char *> items;
        const char *folder;
        const char *refusal; // nullptr: allowed
    };
    // The sibling row guards against comparing bare prefixes: /abc starts with /ab but is not
    // inside it, so that move is allowed, while /ab/x/y is inside /ab and is refused. An item is
    // already there when its parent equals the folder, spare slashes aside: /c/a.txt has the
    // parent /c, and /a.txt has the parent /, which equals a folder URL without any path. One bad
    // item refuses the whole selection, wherever it stands in the list.
    const Case cases[] = {
        {"nothing selected", {}, "file:///tmp/", "Select one or more remote items."},
        {"nothing selected wins over a local folder", {}, "plm-connection://dav/x", "Select one or more remote items."},
        {"a local destination",
         {"plm-connection://dav/a"},
         "file:///tmp/",
         "Open a folder on the same remote connection in the active pane."},
        {"another connection",
         {"plm-connection://dav/a"},
         "plm-connection://box/",
         "A remote Move must stay on one connection. Use Copy for cross-provider transfers."},
        {"a first item without a host",
         {"file:///a"},
         "plm-connection://dav/",
         "A remote Move must stay on one connection. Use Copy for cross-provider transfers."},
        {"a forgotten connection",
         {"plm-connection://gone/a"},
         "plm-connection://gone/b/",
         "The source connection is no longer configured."},
        {"S3 names its provider",
         {"plm-connection://bucket/a"},
         "plm-connection://bucket/b/",
         "Amazon S3 does not offer a safe native Move here. Copy the items, verify them, then remove the originals."},
        {"SFTP names its provider",
         {"plm-connection://sftp/a"},
         "plm-connection://sftp/b/",
         "SFTP does not offer a safe native Move here. Copy the items, verify them, then remove the originals."},
        {"a later item of another connection",
         {"plm-connection://dav/a", "plm-connection://box/b"},
         "plm-connection://dav/c/",
         "A remote Move must stay on one connection. Move one connection's items at a time."},
        {"the root", {"plm-connection://dav/"}, "plm-connection://dav/c/", "The connection root cannot be moved."},
        {"the root without a path",
         {"plm-connection://dav"},
         "plm-connection://dav/c/",
         "The connection root cannot be moved."},
        {"already there",
         {"plm-connection://dav/c/a.txt"},
         "plm-connection://dav/c/",
         "These items are already in the active remote folder."},
        {"a top-level item into the root",
         {"plm-connection://dav/a.txt"},
         "plm-connection://dav",
         "These items are already in the active remote folder."},
        {"a folder into itself",
         {"plm-connection://dav/ab/"},
         "plm-connection://dav/ab",
         "A folder cannot be moved inside itself."},
        {"a folder into its subfolder",
         {"plm-connection://box/ab/"},
         "plm-connection://box/ab/x/y/",
         "A folder cannot be moved inside itself."},
        {"a folder into its sibling that starts with its name",
         {"plm-connection://dav/ab/"},
         "plm-connection://dav/abc/",
         nullptr},
        {"a later item is checked too",
         {"plm-connection://dav/x/a", "plm-connection://dav/b/c"},
         "plm-connection://dav/b/",
         "These items are already in the active remote folder."},
        {"Dropbox into the root", {"plm-connection://box/docs/report.pdf"}, "plm-connection://box/", nullptr},
        {"host case does not matter", {"plm-connection://DAV/a"}, "plm-connection://dav/b/", nullptr},
    };
    for (const Case &c : cases) {
        QList<QUrl> items;
        for (const char *item : c.items)
            items.append(location(item));
        const std::optional<QString> refusal = PLMNativeMoveRefusal(items, location(c.folder), savedConnection);
        if (c.refusal) {
            // A missing refusal is compared as (none), so a row that is allowed by mistake fails
            // with readable text and no empty optional is read.
            EXPECT_EQ(refusal.value_or(QStringLiteral("(none)")), QString::fromUtf8(c.refusal)) << c.what;
        } else {
            // The text after the check is built only when the check fails, that is when refusal
            // holds a value, so the dereference does not meet an empty optional.
            EXPECT_FALSE(refusal) << c.what << ": " << refusal->toStdString();
        }
    }
}

// Comparable paths drop the encoding and the trailing slashes, so that two spellings of one folder
// are equal. Destination URLs must keep both the encoding and the slash that marks a folder.
TEST(PLMNativeMoveTest, ComparablePathsAndDestinations)
{
    struct Comparable {
        const char *url;
        const char *path;
    };
    // The list type is spelled out because nested braces alone give the loop no type to deduce.
    for (const Comparable &c : std::initializer_list<Comparable>{{"plm-connection://dav", "/"},
                                                                 {"plm-connection://dav/", "/"},
                                                                 {"plm-connection://dav/a//", "/a"},
                                                                 {"plm-connection://dav/a%20b/c", "/a b/c"}})
        EXPECT_EQ(PLMConnectionComparablePath(location(c.url)), QString::fromUtf8(c.path)) << c.url;

    struct Destination {
        const char *item;
        const char *folder;
        const char *expected; // "": none
    };
    // The item's last part goes below the folder, whether or not the folder ends in a slash:
    // /a/sub/ into /b gives /b/sub/. The last three rows have no destination: another host, the
    // root, which has no name to carry over, and an item that is not remote.
    const Destination cases[] = {
        {"plm-connection://dav/a/file.txt", "plm-connection://dav/b/", "plm-connection://dav/b/file.txt"},
        {"plm-connection://dav/a/sub/", "plm-connection://dav/b", "plm-connection://dav/b/sub/"},
        {"plm-connection://dav/a/sub/", "plm-connection://dav/", "plm-connection://dav/sub/"},
        {"plm-connection://dav/a/x%20y", "plm-connection://dav/", "plm-connection://dav/x%20y"},
        {"plm-connection://dav/a/file.txt", "plm-connection://box/b/", ""},
        {"plm-connection://dav/", "plm-connection://dav/b/", ""},
        {"file:///a/file.txt", "plm-connection://dav/b/", ""},
    };
    // An empty QUrl prints as empty text, which is what the rows without a destination expect.
    for (const Destination &c : cases)
        EXPECT_EQ(
            PLMConnectionNativeMoveDestinationURL(location(c.item), location(c.folder)).toString(QUrl::FullyEncoded),
            QString::fromUtf8(c.expected))
            << c.item << " into " << c.folder;
}

TEST(PLMNativeMoveTest, StepsRunOneAfterAnotherAndStopAtTheFirstFailure)
{
    const QList<QUrl> items = {location("plm-connection://dav/a/one"), location("plm-connection://dav/a/two/"),
                               location("plm-connection://dav/a/three")};
    QList<QUrl> removed;
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &notification) {
            // Appending gives the same list whether the removals come in one notice or in several.
            removed += notification.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>();
        });

    struct Case {
        const char *what;
        int failingStep; // -1: none
        QList<const char *> moved;
        // Steps started, the failing one included: when the second fails, one item has moved but
        // two steps ran.
        int steps;
    };
    const Case cases[] = {
        {"all moved",
         -1,
         {"plm-connection://dav/b/one", "plm-connection://dav/b/two/", "plm-connection://dav/b/three"},
         3},
        {"the second fails", 1, {"plm-connection://dav/b/one"}, 2},
        {"the first fails", 0, {}, 1},
    };
    for (const Case &c : cases) {
        // One observer serves all the rows, so what the row before announced has to go first.
        removed.clear();
        int steps = 0;
        bool done = false;
        QList<QUrl> moved;
        PLMOptionalError error;
        PLMRunNativeMoveSteps(
            items, location("plm-connection://dav/b/"),
            [&](const QUrl &item, PLMErrorCompletion completion) {
                // Here steps is still the index of the current item. A step that is repeated, left
                // out or started too early therefore shows up as the wrong item.
                EXPECT_EQ(item, items.at(steps)) << c.what;
                const bool fails = steps == c.failingStep;
                ++steps;
                // The completion may start the next step before it returns, so steps has to be
                // raised ahead of this call.
                completion(fails ? PLMOptionalError(PLMError(602, QStringLiteral("refused"))) : std::nullopt);
            },
            [&](QList<QUrl> list, PLMOptionalError result) {
                moved = list;
                error = result;
                done = true;
            });
        // Each step completes inside its own call, so the whole run must be over when
        // PLMRunNativeMoveSteps returns. Without the final completion the checks below would read
        // untouched values, hence the ASSERT.
        ASSERT_TRUE(done) << c.what;
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_EQ(bool(error), c.failingStep >= 0) << c.what;
        QList<QUrl> expected;
        for (const char *url : c.moved)
            expected.append(location(url));
        EXPECT_EQ(moved, expected) << c.what;
        // The items moved are announced at their old places, no others.
        EXPECT_EQ(removed, items.mid(0, c.moved.size())) << c.what;
    }
    // The callback refers to the local list removed, so it is taken off before that list goes out
    // of scope.
    observer.remove();
}

} // namespace
