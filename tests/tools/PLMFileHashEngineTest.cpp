// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/filetools/PLMFileHashEngine.h"

#include "core/PLMErrors.h"
#include "tests/support/PLMTestTree.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The digest coreutils prints for the file.
QString coreutilsDigest(const char *tool, const QString &path)
{
    QProcess process;
    // The two dashes end the options, so the path is taken as a file name whatever its first
    // character is.
    process.start(QLatin1String(tool), {QStringLiteral("--"), path});
    process.waitForFinished(60000);
    // The tools print the digest, a space and then the name, so the first field is the digest. A
    // tool that does not start leaves an empty string, which makes the comparison fail instead of
    // passing unnoticed.
    return QString::fromLatin1(process.readAllStandardOutput()).section(u' ', 0, 0);
}

} // namespace

TEST(PLMFileHashEngine, DigestsEqualCoreutilsWithOneProgressCallPerChunk)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Pairs a file size with the exact fractions the callback must receive. An empty file has no
    // chunk and gets just the closing 1.0; 1 MiB gets 1.0 for its single chunk and 1.0 again at
    // the end; one byte more gives 1048576/1048577, then 1.0 for the one-byte chunk, then the
    // closing 1.0.
    struct Size {
        qint64 bytes;
        QList<double> progress;
    };
    // A chunk is 1 MiB: the last call is the one made at the end.
    const Size sizes[] = {
        {0, {1.0}},
        {kMiB, {1.0, 1.0}},
        {kMiB + 1, {double(kMiB) / double(kMiB + 1), 1.0, 1.0}},
    };
    const std::pair<qint64, const char *> algorithms[] = {
        {PLMFileHashSHA256, "sha256sum"},
        {PLMFileHashSHA512, "sha512sum"},
        {PLMFileHashSHA1, "sha1sum"},
        {PLMFileHashMD5, "md5sum"},
    };
    PLMTestTree tree;
    for (const Size &size : sizes) {
        const QString name = QString::number(size.bytes);
        tree.file(name, size.bytes);
        for (const auto &[algorithm, tool] : algorithms) {
            SCOPED_TRACE(std::string(tool) + " of " + name.toStdString() + " bytes");
            QList<double> calls;
            const PLMResult<QString> digest = PLMFileHashEngine::hashFileAtURL(
                QUrl::fromLocalFile(tree.path(name)), algorithm, [&calls](double fraction) { calls.append(fraction); });
            ASSERT_TRUE(digest) << digest.error().localizedDescription().toStdString();
            EXPECT_EQ(digest.value(), coreutilsDigest(tool, tree.path(name)));
            // Doubles are compared exactly here, which works because the expected fraction is
            // written as the same division of bytes done by file size, not as a rounded decimal.
            EXPECT_EQ(calls, size.progress);
        }
    }
    // A fixed digest of the empty file, so this one check does not depend on the installed tools.
    EXPECT_EQ(PLMFileHashEngine::hashFileAtURL(QUrl::fromLocalFile(tree.path("0")), PLMFileHashSHA256).value(),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(PLMFileHashEngine, TitlesAndRefusals)
{
    EXPECT_EQ(PLMFileHashEngine::titleForAlgorithm(0), QStringLiteral("SHA-256"));
    EXPECT_EQ(PLMFileHashEngine::titleForAlgorithm(1), QStringLiteral("SHA-512"));
    EXPECT_EQ(PLMFileHashEngine::titleForAlgorithm(2), QStringLiteral("SHA-1"));
    EXPECT_EQ(PLMFileHashEngine::titleForAlgorithm(3), QStringLiteral("MD5"));
    // A number outside 0 to 3 falls back to the title of algorithm 0.
    EXPECT_EQ(PLMFileHashEngine::titleForAlgorithm(7), QStringLiteral("SHA-256"));

    PLMTestTree tree;
    tree.folder("folder").file("data", 3 * 1024 * 1024);
    const QByteArray fifo = QFile::encodeName(tree.path("fifo"));
    // Nothing ever opens the writing end, so a plain blocking open for reading would hang the
    // test. The case below therefore also checks that the refusal comes without waiting.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Counts the calls of the cancel predicates below, which hold it by reference.
    int askedToCancel = 0;
    struct Case {
        const char *what;
        QUrl url;
        std::function<bool()> isCancelled;
        const char *domain;
        qint64 code;
    };
    // The first predicate is true from its first call. The second answers false three times and
    // true from the fourth call on, while the 3 MiB file still has data to hash.
    const Case cases[] = {
        {"a remote URL", QUrl(QStringLiteral("sftp://host/file")), {}, PLMFileHashErrorDomain, 1},
        {"a folder", QUrl::fromLocalFile(tree.path("folder")), {}, PLMFileHashErrorDomain, 2},
        {"a FIFO, at once", QUrl::fromLocalFile(tree.path("fifo")), {}, PLMFileHashErrorDomain, 4},
        {"a device that never ends", QUrl::fromLocalFile(QStringLiteral("/dev/zero")), {}, PLMFileHashErrorDomain, 4},
        {"a missing file", QUrl::fromLocalFile(tree.path("gone")), {}, PLMCocoaErrorDomain, 260},
        {"cancelled before the first chunk", QUrl::fromLocalFile(tree.path("data")),
         [&askedToCancel] { return ++askedToCancel > 0; }, PLMCocoaErrorDomain, 3072},
        {"cancelled after two chunks", QUrl::fromLocalFile(tree.path("data")),
         [&askedToCancel] { return ++askedToCancel > 3; }, PLMCocoaErrorDomain, 3072},
    };
    for (const Case &c : cases) {
        // The counter is shared between the cases; without the reset, calls counted in one case
        // would make a later predicate cancel too early.
        askedToCancel = 0;
        const PLMResult<QString> result = PLMFileHashEngine::hashFileAtURL(c.url, 0, {}, c.isCancelled);
        ASSERT_FALSE(result) << c.what;
        EXPECT_TRUE(result.error().is(c.domain, c.code))
            << c.what << ": " << result.error().domain().toStdString() << " " << result.error().code();
    }
    askedToCancel = 0;
    const PLMResult<QString> cancelled
        = PLMFileHashEngine::hashFileAtURL(QUrl::fromLocalFile(tree.path("data")), 0, {}, [] { return true; });
    EXPECT_EQ(cancelled.error().localizedDescription(), QStringLiteral("Hash calculation cancelled."));
    EXPECT_TRUE(PLMErrorIsCancellation(cancelled.error()));

    // Root may read a file whatever its mode says, so mode 0000 would not produce the permission
    // error there.
    if (::geteuid() != 0) {
        tree.file("secret", "s", {0000, std::nullopt});
        const PLMResult<QString> denied
            = PLMFileHashEngine::hashFileAtURL(QUrl::fromLocalFile(tree.path("secret")), PLMFileHashMD5);
        ASSERT_FALSE(denied);
        EXPECT_TRUE(denied.error().is(PLMCocoaErrorDomain, PLMFileReadNoPermissionError));
    }
}
