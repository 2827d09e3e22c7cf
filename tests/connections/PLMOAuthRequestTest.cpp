// SPDX-License-Identifier: GPL-3.0-or-later
// The cloud drives' shared pieces: dates, bearer requests against the cloud
// mock (the token stays on its host), the missing-token refusal and the
// bounded fan-out.
#include "connections/PLMOAuthRequest.h"
#include "tests/support/PLMTestCloudMock.h"
#include "tests/support/PLMTestWait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// Sends requests to a mock that records what reaches it, then compares the records with what
// should have gone out. This token is the one the mock is started with and the default of
// request(), so a 401 means that a request came with another token or none. One mock serves the
// whole suite, and SetUp clears its records and faults; after that a test may plant a fault, send
// through the shared session and read the records back. The date test needs no mock and runs even
// where none can start.
const QByteArray kToken = "ya29.test-token-4f1c";

TEST(PLMISO8601DateTest, ReadsTheInternetFormWithAndWithoutFractions)
{
    struct Case {
        const char *text;
        std::optional<qint64> msecsSinceEpoch;
    };
    // The zone is applied before the comparison: 12:20:30.5 at +02:00 is 10:20:30.5 UTC, which
    // gives 1709634030500, and 05:20:30 at -05:00 is the same moment as the first row. Fractions
    // count down to the millisecond, so .125 adds 125.
    const Case cases[] = {
        {"2024-03-05T10:20:30Z", 1709634030000},
        {"2024-03-05T10:20:30.125Z", 1709634030125},
        {"2024-03-05T12:20:30.5+02:00", 1709634030500},
        {"2024-03-05T05:20:30-05:00", 1709634030000},
        {"", std::nullopt},
        {"2024-03-05", std::nullopt},            // no time
        {"2024-03-05T10:20:30", std::nullopt},   // no zone: not a moment
        {" 2024-03-05T10:20:30Z", std::nullopt}, // stray blank
        {"2024-13-05T10:20:30Z", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case &item : cases) {
        const std::optional<QDateTime> date = PLMISO8601Date(QString::fromLatin1(item.text));
        // Both sides must agree on whether there is a date, so the expected value read below is
        // present whenever date is.
        ASSERT_EQ(date.has_value(), item.msecsSinceEpoch.has_value()) << item.text;
        if (date) {
            EXPECT_EQ(date->toMSecsSinceEpoch(), *item.msecsSinceEpoch) << item.text;
        }
    }
}

class PLMOAuthRequestTest : public ::testing::Test
{
public:
    // The static pointer takes ownership of the mock and stays null if the start fails. The reason
    // is kept for the whole suite, because SetUp prints it later, once for each skipped test.
    static void SetUpTestSuite()
    {
        QString reason;
        mock = PLMTestCloudMock::start(kToken, &reason).release();
        skipReason = new QString(reason);
    }
    // Deleting a null mock does nothing, so this also works after a suite that was skipped.
    static void TearDownTestSuite()
    {
        delete mock;
        mock = nullptr;
        delete skipReason;
    }

    // Without a mock the tests are skipped, not failed. GTEST_SKIP returns at once, so the null
    // pointer is not used below. Clearing the records lets a test count requests from zero, and
    // clearing the faults keeps one test's redirect or delay out of the next.
    void SetUp() override
    {
        if (!mock)
            GTEST_SKIP() << skipReason->toStdString();
        mock->clearRequests();
        mock->clearFaults();
    }

    // Turns the asynchronous send into a blocking one. The callback may come on another thread, so
    // the answer is written and polled under one mutex. If nothing comes within 30 seconds, the
    // test is marked as failed and a default response is returned, so the caller can go on to its
    // own checks.
    static PLMHTTPResponse send(PLMHTTPRequest request)
    {
        std::optional<PLMHTTPResponse> answer;
        std::mutex mutex;
        PLMHTTPSession::shared().send(std::move(request), [&](PLMHTTPResponse response) {
            std::lock_guard lock(mutex);
            answer = std::move(response);
        });
        EXPECT_TRUE(PLMWaitFor(
            [&] {
                std::lock_guard lock(mutex);
                return answer.has_value();
            },
            30s));
        std::lock_guard lock(mutex);
        return answer.value_or(PLMHTTPResponse{});
    }

    // Every request gets the trust anchors file of the mock, so a test that builds a request
    // without this helper has to set it too.
    static PLMHTTPRequest request(const QByteArray &path, const QByteArray &token = kToken)
    {
        PLMHTTPRequest request = PLMOAuthRequest(mock->baseURL() + path, "GET", QString::fromUtf8(token));
        request.trustAnchorsFile = mock->trustAnchors;
        return request;
    }

    static inline PLMTestCloudMock *mock = nullptr;
    static inline QString *skipReason = nullptr;
};

// The good token gets past the mock's check and the bad one does not, so the pair shows that the
// header really matters. The records then show the value as it was sent, which the request object
// cannot show because its own header list stays empty.
TEST_F(PLMOAuthRequestTest, SendsTheTokenAsBearerAndNowhereElse)
{
    PLMHTTPRequest bearer = request("/drive/v3/files?q=x");
    EXPECT_TRUE(bearer.headers.isEmpty()) << "the library adds the header, not our list";
    EXPECT_EQ(bearer.idleTimeout, 120s);
    EXPECT_EQ(send(bearer).status, 400); // the mock's answer to a bad query: authorised

    const PLMHTTPResponse refused = send(request("/drive/v3/files", "wrong"));
    EXPECT_EQ(refused.status, 401);
    EXPECT_TRUE(refused.body.contains("\"error\"")) << refused.body.constData();

    const QList<QJsonObject> seen = mock->requests();
    // send() waits for its answer, so the records stand in the order of the calls.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].value(u"headers").toObject().value(u"authorization").toString(),
              QStringLiteral("Bearer ") + QString::fromUtf8(kToken));
    EXPECT_EQ(seen[1].value(u"headers").toObject().value(u"authorization").toString(), u"Bearer wrong");
}

// The planted fault answers the GET with a redirect to the mock's second port. The client has to
// follow it, which gives two records, and has to leave the authorization header off the second
// one.
TEST_F(PLMOAuthRequestTest, ARedirectToAnotherPortLosesTheToken)
{
    mock->fault({{"method", "GET"}, {"path", "/drive/v3/files/moved"}, {"redirect", true}});
    const PLMHTTPResponse response = send(request("/drive/v3/files/moved?alt=media"));
    EXPECT_EQ(response.status, 401); // the second port saw no token
    const QList<QJsonObject> seen = mock->requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].value(u"port").toInt(), mock->port);
    EXPECT_EQ(seen[1].value(u"port").toInt(), mock->secondPort);
    EXPECT_FALSE(seen[1].value(u"headers").toObject().contains(u"authorization"));
}

// The mock answers the redirect after the whole body came: the body is read
// again from its start for the new place, which never gets the token.
TEST_F(PLMOAuthRequestTest, ARedirectedUploadSendsItsWholeBodyAgainWithoutTheToken)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("body.bin"));
    const QByteArray content(3 * 1024 * 1024, 'f'); // more than one buffer of the library's
    {
        // The inner block closes the file, and so flushes what Qt still buffers, before the upload
        // reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }
    mock->fault({{"method", "POST"}, {"path", "/upload/"}, {"redirect", true}});
    PLMHTTPRequest upload = request("/upload/drive/v3/files?uploadType=multipart");
    upload.method = "POST";
    upload.sendsBody = true;
    upload.bodyFile = QFile::encodeName(path);
    upload.bodyFilePrefix = "<head>";
    upload.bodyFileSuffix = "<tail>";
    const PLMHTTPResponse response = send(upload);
    // A 401 is an answer of the server and not a failed transfer, so error has to stay empty.
    ASSERT_FALSE(response.error) << response.error->localizedDescription().toStdString();
    EXPECT_EQ(response.status, 401); // the second port saw no token
    const QList<QJsonObject> seen = mock->requests();
    ASSERT_EQ(seen.size(), 2);
    for (const QJsonObject &sent : seen) {
        // The prefix and the suffix are six bytes each, hence the 12: 3145728 + 12 = 3145740 on
        // both ports. A second send that went on from the end of the file would fall short of
        // this.
        EXPECT_EQ(sent.value(u"body_size").toInteger(), content.size() + 12);
        EXPECT_TRUE(sent.value(u"body").toString().startsWith(u"<head>fff"));
    }
    EXPECT_EQ(seen[1].value(u"port").toInt(), mock->secondPort);
    EXPECT_FALSE(seen[1].value(u"headers").toObject().contains(u"authorization"));
}

// The supplier gives an empty token, so the failure callback must receive the very error that was
// passed in, and the callback for a usable token must not run. The mock's empty record confirms
// that nothing was sent.
TEST_F(PLMOAuthRequestTest, AnEmptyTokenIsRefusedWithoutARequest)
{
    struct Case {
        PLMErrorValue missing;
        qint64 code;
        const char *message;
    };
    const Case cases[] = {
        {PLMGoogleDriveTokenMissing(), 560, "Google Drive access token is required."},
        {PLMDropboxTokenMissing(), 580, "Dropbox access token is required."},
    };
    for (const Case &item : cases) {
        std::optional<PLMErrorValue> refused;
        std::atomic<bool> went{false};
        PLMWithAccessToken([] { return QString(); }, item.missing, [&](QString) { went = true; },
                           [&](PLMErrorValue error) { refused = std::move(error); });
        // The refusal may come after the call has returned, so the test waits before it looks at
        // either callback's result.
        ASSERT_TRUE(PLMWaitFor([&] { return refused.has_value(); }));
        EXPECT_EQ(refused->code(), item.code);
        EXPECT_EQ(refused->localizedDescription(), QString::fromLatin1(item.message));
        EXPECT_FALSE(went);
    }
    EXPECT_TRUE(mock->requests().isEmpty());
}

TEST_F(PLMOAuthRequestTest, KeepsAtMostEightRequestsInFlight)
{
    // Each answer waits, so without the bound all twenty would run at once.
    mock->fault({{"method", "GET"},
                 {"path", "/drive/v3/files/slow"},
                 {"status", 200},
                 {"body", "{}"},
                 {"delay", 0.3},
                 {"times", 20}});
    QList<PLMHTTPRequest> requests;
    for (int i = 0; i < 20; ++i)
        requests.append(request("/drive/v3/files/slow" + QByteArray::number(i)));
    // Answers may come on several threads, so the list of answered indexes is guarded.
    std::mutex mutex;
    QList<qsizetype> answered;
    bool done = false;
    PLMSendLimitedRequests(
        requests, kPLMCloudRequestsInFlight,
        [&](qsizetype index, const PLMHTTPResponse &response) {
            std::lock_guard lock(mutex);
            // Only good answers are counted, so a failed request shows as fewer than twenty.
            if (response.status == 200)
                answered.append(index);
        },
        [&] { done = true; });
    // With eight in flight, twenty answers take three rounds of 0.3 seconds, about 0.9 seconds in
    // all. The 60 seconds only end a run that is stuck.
    ASSERT_TRUE(PLMWaitFor([&] { return done; }, 60s));
    EXPECT_EQ(answered.size(), 20);
    int most = 0;
    // Each record tells how many requests were running at that time, and the highest value is the
    // one to hold against the limit. The lower bound below is needed because a strictly serial run
    // would keep the limit too.
    for (const QJsonObject &seen : mock->requests())
        most = std::max(most, seen.value(u"running").toInt());
    EXPECT_LE(most, kPLMCloudRequestsInFlight);
    EXPECT_GE(most, 2) << "the requests ran one by one";
}

} // namespace
