// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMRemoteMountListing.h"

#include "core/PLMRemoteMountHelperLocation.h"
#include "platform/PLMTemporaryRoot.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Tests how a folder listing made by a separate helper process becomes items, an error or both,
// and that no answer file stays behind. The first test hands made-up answers and exit results
// straight to PLMParseRemoteListingAnswer; the fixture tests run the whole call through
// PLMListMountedRemoteURLIsolated. There a Listing starts the call, and its completion fills
// shared state that may be read only after wait(). The helper path is a global override, which
// some tests set and the fixture clears after each one.
struct Listing {
    // The results sit behind shared pointers because the completion captures a copy of the
    // Listing. The copy writes to the same three objects the test reads, and a completion that
    // comes late still finds them alive.
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    std::shared_ptr<std::optional<QJsonArray>> items = std::make_shared<std::optional<QJsonArray>>();
    std::shared_ptr<PLMOptionalError> error = std::make_shared<PLMOptionalError>();

    void start(const QString &folder, bool showHidden = false, double timeout = 8)
    {
        PLMListMountedRemoteURLIsolated(QUrl::fromLocalFile(folder), showHidden, timeout,
                                        [*this](std::optional<QJsonArray> i, PLMOptionalError e) {
                                            // Calls are counted, not just flagged, so that wait()
                                            // can tell a second completion from the first.
                                            ++*calls;
                                            *items = std::move(i);
                                            *error = std::move(e);
                                        });
    }
    void wait() const
    {
        // A fatal failure here leaves only wait(), not the calling test, so callers still check
        // the error or the items with their own ASSERT before they use the value.
        ASSERT_TRUE(PLMWaitFor([&] { return *calls > 0; }, 10s));
        // The completion must run exactly once. A passing test spends the full 100 ms here,
        // watching for a second call.
        EXPECT_FALSE(PLMWaitFor([&] { return *calls > 1; }, 100ms));
    }
};

QStringList leftoverAnswers()
{
    // QDir leaves out dot files unless Hidden is given; without it a leftover .plm-* file would go
    // unnoticed.
    return QDir(*PLMTemporaryRoot::path())
        .entryList({QStringLiteral("plm-remote-*"), QStringLiteral(".plm-*")}, QDir::Files | QDir::Hidden);
}

PLMIsolatedProcessResult exitedWith(int status)
{
    PLMIsolatedProcessResult run;
    run.terminationStatus = status;
    run.reason = PLMProcessTerminationReason::Exit;
    // A failed run carries its exit status as the code of a POSIX error, so status 9 gives code 9.
    // A clean exit carries no error at all.
    if (status != 0) {
        run.error = PLMErrorValue(QLatin1String(PLMPOSIXErrorDomain), status, QStringLiteral("failed"));
    }
    return run;
}

// One complete entry with every key the parser is given in the good rows. The bad rows are cut or
// edited copies of it, and the "wrong type" row searches for the exact text "size":1, so a change
// to that text here would leave that row testing a valid entry.
const QByteArray kEntry
    = R"({"name":"a","directory":false,"symbolicLink":false,"size":1,"modified":1.5,"created":null,)"
      R"("accessed":null,"localizedKind":"file","hidden":false,"tags":["x"],"permissions":420,)"
      R"("resolvedFolderPath":null})";

class PLMRemoteMountListing : public ::testing::Test
{
protected:
    // The override outlives the test that set it, so it is cleared here, even after a fatal
    // failure in the test body.
    void TearDown() override { PLMSetRemoteMountHelperPathForTesting(std::nullopt); }
};

} // namespace

TEST(PLMParseRemoteListingAnswer, Decisions)
{
    struct Case {
        const char *label;
        std::optional<QByteArray> answer;
        int status;
        bool hasItems;
        const char *domain; // nullptr: no error
        qint64 code;
    };
    const QByteArray helperDomain = PLMRemoteMountHelperErrorDomain;
    // The rows fix an order of precedence. A complete listing is kept even if the process then
    // failed, so status 9 yields both items and an error. An error inside the answer beats the
    // exit status: status 1 with code 260 reports 260. Without an answer the run's own error is
    // used, and only a clean exit without a usable listing becomes the helper domain's code 2.
    const Case cases[] = {
        {"listing", "{\"items\":[" + kEntry + "]}", 0, true, nullptr, 0},
        {"empty folder", "{\"items\":[]}", 0, true, nullptr, 0},
        {"listing then killed", "{\"items\":[" + kEntry + "]}", 9, true, PLMPOSIXErrorDomain, 9},
        {"no file, clean exit", std::nullopt, 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"no file, exit 2", std::nullopt, 2, false, PLMPOSIXErrorDomain, 2},
        {"not json", "nonsense", 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"truncated", "{\"items\":[" + kEntry.left(40), 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"array", "[]", 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"items not an array", "{\"items\":{}}", 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"entry of wrong type", "{\"items\":[" + QByteArray(kEntry).replace("\"size\":1", "\"size\":\"1\"") + "]}", 0,
         false, PLMRemoteMountHelperErrorDomain, 2},
        {"entry missing a key", "{\"items\":[{\"name\":\"a\"}]}", 0, false, PLMRemoteMountHelperErrorDomain, 2},
        {"helper error", R"({"error":{"domain":"NSCocoaErrorDomain","code":260,"description":"gone"}})", 1, false,
         PLMCocoaErrorDomain, 260},
        {"bare helper error", R"({"error":{"code":13}})", 1, false, PLMRemoteMountHelperErrorDomain, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const PLMRemoteListingResult result = PLMParseRemoteListingAnswer(c.answer, exitedWith(c.status));
        EXPECT_EQ(result.items.has_value(), c.hasItems);
        // Fatal, because the next check dereferences the error.
        ASSERT_EQ(result.error.has_value(), c.domain != nullptr);
        if (c.domain) {
            EXPECT_TRUE(result.error->is(c.domain, c.code)) << result.error->domain().toStdString();
        }
    }
    // The table compares only domain and code. This checks the text used when the helper's error
    // brings no description.
    const auto bare = PLMParseRemoteListingAnswer(QByteArray(R"({"error":{"code":13}})"), exitedWith(1));
    EXPECT_EQ(bare.error->localizedDescription(), QStringLiteral("The mounted folder could not be read."));

    // A timeout is stricter than a kill: the answer is a valid empty listing, yet the items are
    // dropped and only the timeout is reported.
    PLMIsolatedProcessResult timedOut;
    timedOut.timedOut = true;
    timedOut.error = PLMIsolatedProcessTimeoutError();
    const auto late = PLMParseRemoteListingAnswer(QByteArray("{\"items\":[]}"), timedOut);
    EXPECT_FALSE(late.items);
    EXPECT_TRUE(late.error->is(PLMURLErrorDomain, PLMURLErrorTimedOut));
}

TEST_F(PLMRemoteMountListing, ListsThroughTheBuiltHelperAndDeletesTheAnswer)
{
    PLMTestTree tree;
    // The expected count of 3 includes .hidden, since start() is called with showHidden set.
    tree.file(QStringLiteral("a.txt"), "abc").file(QStringLiteral(".hidden"), "h").folder(QStringLiteral("sub"));
    Listing listing;
    listing.start(tree.root(), true);
    listing.wait();
    EXPECT_FALSE(*listing.error);
    ASSERT_TRUE(*listing.items);
    EXPECT_EQ(listing.items->value().size(), 3);
    EXPECT_TRUE(leftoverAnswers().isEmpty());

    // The helper runs but cannot read the folder. Its own error has to cross the process boundary
    // with domain and code intact, and the answer file must go on this path too.
    Listing missing;
    missing.start(tree.path(QStringLiteral("missing")));
    missing.wait();
    ASSERT_TRUE(*missing.error);
    EXPECT_TRUE(missing.error->value().is(PLMCocoaErrorDomain, 260));
    EXPECT_TRUE(leftoverAnswers().isEmpty());
}

TEST_F(PLMRemoteMountListing, MissingHelperStartsNothing)
{
    PLMSetRemoteMountHelperPathForTesting(QString());
    Listing listing;
    // The root folder exists, so the error can only come from the helper path.
    listing.start(QStringLiteral("/"));
    EXPECT_EQ(*listing.calls, 0); // always asynchronous
    listing.wait();
    ASSERT_TRUE(*listing.error);
    EXPECT_TRUE(listing.error->value().is(PLMRemoteMountHelperErrorDomain, PLMRemoteMountHelperMissingError));
    EXPECT_EQ(listing.error->value().localizedDescription(),
              QStringLiteral("Pelmar's remote helper is missing from this build."));
}

TEST_F(PLMRemoteMountListing, HungHelperTimesOutAndItsAnswerIsStillDeleted)
{
    // A stand-in that writes its answer and then hangs, as on a dead mount.
    PLMTestTree tree;
    // The script writes its answer to the path it gets as fourth argument. exec turns the shell
    // itself into sleep, so ending that one process leaves no sleeping child. The 30 seconds
    // outlast both the 0.5 timeout and the 10 seconds in wait().
    tree.file(QStringLiteral("helper"), "#!/bin/sh\nprintf '{\"items\":[]}' > \"$4\"\nexec sleep 30\n",
              {0700, std::nullopt});
    PLMSetRemoteMountHelperPathForTesting(tree.path(QStringLiteral("helper")));
    Listing listing;
    listing.start(QStringLiteral("/"), false, 0.5);
    listing.wait();
    ASSERT_TRUE(*listing.error);
    EXPECT_TRUE(listing.error->value().is(PLMURLErrorDomain, PLMURLErrorTimedOut));
    // The answer on disk was complete, but a run that timed out must not pass it on.
    EXPECT_FALSE(*listing.items);
    EXPECT_TRUE(leftoverAnswers().isEmpty());
}
