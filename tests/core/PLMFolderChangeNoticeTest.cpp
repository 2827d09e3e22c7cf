// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMFolderChangeNotice.h"

#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestWait.h"

#include <QVariant>

#include <gtest/gtest.h>

// Checks which listings a folder change concerns and how such a change is announced. The first
// test compares a shown folder with one changed folder for local, archive and connection URLs. The
// second sends a list of folders through the notification centre and reads it back in an observer.
TEST(PLMFolderChangeNotice, ConcernsTheListingsThatShowAChangedFolder)
{
    // The path names the folder inside the archive and the query names the archive file, so both
    // must match.
    const QUrl zip(QStringLiteral("plm-archive://browse/sub?archive=/home/u/a.zip"));
    struct Case {
        const char *name;
        QUrl shown;
        bool below;
        QUrl changed;
        bool concerns;
    };
    // A trailing slash or ".." makes no difference, and folders below count only when the flag is
    // set. "/home/user" starts with the text "/home/u" but isn't below it, so a plain prefix
    // comparison would give the wrong answer.
    const Case cases[] = {
        {"same local folder", QUrl::fromLocalFile(QStringLiteral("/home/u/docs/")), false,
         QUrl::fromLocalFile(QStringLiteral("/home/u/docs")), true},
        {"local folder spelt with dots", QUrl::fromLocalFile(QStringLiteral("/home/u/docs")), false,
         QUrl::fromLocalFile(QStringLiteral("/home/u/x/../docs/")), true},
        {"a folder below, not flattened", QUrl::fromLocalFile(QStringLiteral("/home/u")), false,
         QUrl::fromLocalFile(QStringLiteral("/home/u/docs")), false},
        {"a folder below, flattened", QUrl::fromLocalFile(QStringLiteral("/home/u")), true,
         QUrl::fromLocalFile(QStringLiteral("/home/u/docs")), true},
        {"a sibling that starts alike", QUrl::fromLocalFile(QStringLiteral("/home/u")), true,
         QUrl::fromLocalFile(QStringLiteral("/home/user")), false},
        {"the archive folder", zip, false, QUrl(QStringLiteral("plm-archive://browse/sub/?archive=/home/u/a.zip")),
         true},
        {"the same folder of another archive", zip, false,
         QUrl(QStringLiteral("plm-archive://browse/sub?archive=/home/u/b.zip")), false},
        {"a connection folder", QUrl(QStringLiteral("plm-connection://ID/pub/")), false,
         QUrl(QStringLiteral("plm-connection://ID/pub")), true},
        {"another connection", QUrl(QStringLiteral("plm-connection://ID/pub/")), false,
         QUrl(QStringLiteral("plm-connection://OTHER/pub")), false},
        {"a local folder of the same path", QUrl(QStringLiteral("plm-connection://ID/pub/")), false,
         QUrl::fromLocalFile(QStringLiteral("/pub")), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMFolderChangeConcerns(c.shown, c.below, {c.changed}), c.concerns) << c.name;
    }
    // A listing without a URL is concerned by nothing, even with the flag set and the root
    // changed.
    EXPECT_FALSE(PLMFolderChangeConcerns(QUrl(), true, {QUrl::fromLocalFile(QStringLiteral("/"))}));
}

TEST(PLMFolderChangeNotice, PostsTheFoldersOnTheMainThreadAndNothingForNone)
{
    QList<QList<QUrl>> heard;
    PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMFoldersDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
        [&heard](const PLMNotification &notification) {
            // The variant must hold exactly this list type; another type would convert to an empty
            // list and fail the comparison below.
            heard.append(notification.userInfo.value(QStringLiteral("folders")).value<QList<QUrl>>());
        });
    // Sent before the real list, so a notification for no folders would make the count below two.
    PLMNotifyChangedFolders({});
    const QList<QUrl> folders{QUrl::fromLocalFile(QStringLiteral("/tmp/a")),
                              QUrl(QStringLiteral("plm-connection://ID/x"))};
    PLMNotifyChangedFolders(folders);
    // Delivery goes through the main queue and may come after the call returns, hence the wait.
    ASSERT_TRUE(PLMWaitFor([&heard] { return !heard.isEmpty(); }));
    ASSERT_EQ(heard.size(), 1);
    EXPECT_EQ(heard.first(), folders);
}
