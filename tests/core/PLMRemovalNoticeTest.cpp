// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemovalNotice.h"

#include "platform/PLMDispatch.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestWait.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Tests which folder is left to show once some URLs have been removed, and how removals are
// announced. The first two tests compare text made by shownAfter, where "none" means that the
// shown place needs no change or has no surviving parent. The last one observes the removal
// notification and checks that it arrives on the main thread, at once when sent from there and
// queued when sent from a worker.
QUrl file(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

QList<QUrl> files(std::initializer_list<const char *> paths)
{
    QList<QUrl> urls;
    for (const char *path : paths) {
        urls << file(path);
    }
    return urls;
}

QString shownAfter(const QUrl &shown, const QList<QUrl> &removed)
{
    // Comparing the full URL text also covers scheme, port and query, which a comparison of paths
    // would miss.
    const auto parent = PLMParentAfterRemovingURLs(shown, removed);
    return parent ? parent->toString() : QStringLiteral("none");
}

} // namespace

TEST(PLMParentAfterRemovingURLs, NearestSurvivingParent)
{
    struct Case {
        const char *shown;
        std::initializer_list<const char *> removed;
        const char *expected; // a path, or "none"
    };
    // The result climbs until no removed URL covers it: with /Users/a/b and /Users/a removed,
    // /Users/a/b/c ends at /Users, in either order of removal. Whole path components count, so
    // /Users/a/b does not cover /Users/a/bc. /private/tmp and /private/var equal /tmp and /var,
    // but /private/varnish is not /varnish. Removing the root leaves no parent, hence "none".
    const Case cases[] = {
        {"/Users/a/b/c", {"/Users/a/b"}, "/Users/a"},
        {"/Users/a/b/c", {"/Users/a/b", "/Users/a"}, "/Users"},
        {"/Users/a/b/c", {"/Users/a", "/Users/a/b"}, "/Users"},
        {"/Users/a/bc", {"/Users/a/b"}, "none"},
        {"/Users/a/b", {"/Users/a/b"}, "/Users/a"},
        {"/Users/a/b/", {"/Users/a/b/"}, "/Users/a"},
        {"/tmp/x/y", {"/private/tmp/x"}, "/tmp"},
        {"/private/var/z", {"/var/z"}, "/var"},
        {"/private/varnish/q", {"/varnish"}, "none"},
        {"/Users/a/./b/../b/c", {"/Users/a/b"}, "/Users/a"},
        {"/Users/a", {"/"}, "none"},
        {"/a", {"/a"}, "/"},
        {"/Users/a", {}, "none"},
    };
    for (const Case &c : cases) {
        // Expected paths go through file() so that both sides are formatted by QUrl; "none" must
        // stay plain text and not become a file URL.
        const QString expected
            = QLatin1String(c.expected) == QLatin1String("none") ? QStringLiteral("none") : file(c.expected).toString();
        EXPECT_EQ(shownAfter(file(c.shown), files(c.removed)), expected) << c.shown;
    }
}

TEST(PLMParentAfterRemovingURLs, OtherLocationSpacesAreLeftAlone)
{
    // The query has to survive on the parent, and the climb from dir stops at x.zip. QUrl keeps
    // schemes in lower case, so the upper-case spelling below matches as well.
    const QUrl shown(QStringLiteral("plm-archive:///Users/a/x.zip/dir/sub?archive=1"));
    EXPECT_EQ(shownAfter(shown, {QUrl(QStringLiteral("plm-archive:///Users/a/x.zip/dir?archive=1"))}),
              QStringLiteral("plm-archive:///Users/a/x.zip?archive=1"));
    EXPECT_EQ(shownAfter(shown, {QUrl(QStringLiteral("PLM-ARCHIVE:///Users/a/x.zip/dir?archive=1"))}),
              QStringLiteral("plm-archive:///Users/a/x.zip?archive=1"));
    const QUrl remote(QStringLiteral("plm-connection://host:21/a/b"));
    // Each of these differs from the shown URL in one part only: host, port, scheme or query. One
    // difference is enough to leave the view alone.
    for (const char *removed : {"plm-connection://other:21/a", "plm-connection://host:22/a", "plm-other://host:21/a",
                                "plm-connection://host:21/a?x=1"}) {
        EXPECT_EQ(shownAfter(remote, {QUrl(QString::fromUtf8(removed))}), QStringLiteral("none")) << removed;
    }
    // No port and port 0 count as the same place; the result carries the :0 of the removed URL.
    EXPECT_EQ(shownAfter(QUrl(QStringLiteral("plm-connection://host/a/b")),
                         {QUrl(QStringLiteral("plm-connection://host:0/a"))}),
              QStringLiteral("plm-connection://host:0/"));
    EXPECT_EQ(shownAfter(file("/a/b"), {QUrl(QStringLiteral("plm-connection://host/a"))}), QStringLiteral("none"));
}

TEST(PLMNotifyRemovedURLs, PostsOnTheMainThread)
{
    QList<QList<QUrl>> received;
    // Combined with "and" in the observer, so one delivery off the main thread keeps it false to
    // the end.
    bool onMain = true;
    auto observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMItemsDidRemoveNotification), nullptr, [&](const PLMNotification &n) {
            onMain = onMain && PLMDispatch::isMainThread();
            EXPECT_EQ(n.object, nullptr);
            received << n.userInfo.value(QStringLiteral("urls")).value<QList<QUrl>>();
        });

    // An empty list posts nothing, so observers need not expect one.
    PLMNotifyRemovedURLs({});
    EXPECT_TRUE(received.isEmpty());

    PLMNotifyRemovedURLs(files({"/a"}));
    ASSERT_EQ(received.size(), 1); // synchronous on the main thread
    EXPECT_EQ(received[0], files({"/a"}));

    bool returned = false;
    // The main thread sits in join() while the worker posts. A post that waited for the main
    // thread would hang here, and one that ran on the worker would already have raised the count
    // to 2.
    std::thread worker([&] {
        PLMNotifyRemovedURLs(files({"/b", "/c"}));
        returned = true;
    });
    worker.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(received.size(), 1); // not yet: queued to the main thread
    ASSERT_TRUE(PLMWaitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received[1], files({"/b", "/c"}));
    EXPECT_TRUE(onMain);
}
