// SPDX-License-Identifier: GPL-3.0-or-later
// Copies and moves into and out of a kind of location that has no carrier of
// its own, through the copy job and the provider carrier: a test location
// registered by its scheme here, backed by a folder on disk.

#include "jobs/transfers/PLMProviderTransferJob.h"

#include "core/PLMErrors.h"
#include "features/copymove/PLMWindowCarrierList.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/transfers/PLMCopyJob.h"
#include "platform/PLMStandardLocations.h"
#include "providers/PLMRegisteredProviders.h"
#include "tests/support/PLMTestLocationProvider.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Op = PLMCopyMoveOperation;

// The carriers of the kinds of location, as every window registers them.
const bool kWindowCarriers = (PLMRegisterWindowCarriers(), true);

// Answers every question with one answer and counts them.
class Answers final : public PLMJobQuestions
{
public:
    void ask(const PLMJobQuestion &question, std::function<void(const PLMJobAnswer &)> answer) override
    {
        asked << question;
        answer({accept, {}});
    }
    bool accept = true;
    QList<PLMJobQuestion> asked;
};

// The provider carrier as the window runs it, without a window: each carrier
// job is started here, answered by `answers`, and counted until it ends.
class ProviderRoads final : public PLMCopyRoads
{
public:
    void refuse(const PLMErrorValue &error) override { errors << error; }
    void rejectApplicationsSource(const QString &) override { }
    void get(PLMCopyGet kind, const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation operation) override
    {
        EXPECT_EQ(kind, PLMCopyGet::Provider);
        start(new PLMProviderTransferJob(sources, folder, operation), {});
    }
    void getIntoTemporary(PLMCopyGet kind, const QList<QUrl> &sources, PLMCopyMoveOperation operation,
                          Gotten gotten) override
    {
        EXPECT_EQ(kind, PLMCopyGet::Provider);
        start(new PLMProviderTransferJob(sources, {}, operation),
              [gotten = std::move(gotten)](PLMProviderTransferJob &job, bool done) {
                  const QList<QUrl> staged = done ? job.staged() : QList<QUrl>();
                  gotten(staged, [staged] { PLMCleanupManagedTemporaryURLs(staged); });
              });
    }
    void put(PLMCopyPut kind, const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder,
             PLMCopyMoveOperation operation, Finished finished) override
    {
        EXPECT_EQ(kind, PLMCopyPut::Provider);
        auto *job = new PLMProviderTransferJob(local, folder, operation);
        job->setOriginals(originals);
        start(job, [finished = std::move(finished)](PLMProviderTransferJob &, bool) {
            if (finished) {
                finished();
            }
        });
    }
    void moveNatively(const QList<QUrl> &, const QUrl &) override { ADD_FAILURE() << "no native move here"; }
    void relay(const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation) override { ADD_FAILURE() << "no relay here"; }

    void start(PLMProviderTransferJob *job, std::function<void(PLMProviderTransferJob &, bool)> ended)
    {
        ++running;
        job->setQuestions(&answers);
        if (onStart) {
            onStart(*job);
        }
        QObject::connect(job, &PLMJob::progressed, [this](const PLMJobProgress &progress) { reports << progress; });
        QObject::connect(
            job, &PLMJob::finished,
            [this, job, ended = std::move(ended)](const PLMOptionalError &error, const QString &, bool cancelled) {
                if (error) {
                    errors << *error;
                }
                this->cancelled = this->cancelled || cancelled;
                changed += job->changedFolders();
                if (ended) {
                    ended(*job, !error && !cancelled);
                }
                --running;
            });
        job->start();
    }

    Answers answers;
    std::function<void(PLMProviderTransferJob &)> onStart;
    int running = 0;
    bool cancelled = false;
    QList<PLMErrorValue> errors;
    QList<QUrl> changed;
    QList<PLMJobProgress> reports;
};

class PLMProviderTransferJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tree.folder("local").folder("place/in").folder("place/other");
        provider = std::make_shared<PLMTestLocationProvider>(tree.path("place"));
        PLMRegisterProvider(provider);
    }
    void TearDown() override { PLMUnregisterProvider(QString::fromLatin1(PLMTestPlaceScheme)); }

    QUrl local(const QString &name = {}) const { return QUrl::fromLocalFile(tree.path("local") + u'/' + name); }
    static QUrl place(const QString &path) { return PLMTestLocationProvider::url(path); }
    QByteArray bytes(const QString &path) const { return PLMReadFileBytes(QFile::encodeName(tree.path(path))); }

    // Runs a copy job (as F5 or F6 would) to the end of its carriers.
    void carry(const QList<QUrl> &sources, const QUrl &folder, Op operation)
    {
        auto *job = new PLMCopyJob(sources, {folder}, operation);
        job->setRoads(roads);
        bool ended = false;
        QObject::connect(job, &PLMJob::finished,
                         [&ended](const PLMOptionalError &, const QString &, bool) { ended = true; });
        job->start();
        ASSERT_TRUE(PLMWaitFor([&] { return ended && roads->running == 0; }, 20s));
    }

    static bool noProviderTemporaries()
    {
        const QDir area(PLMStagingDirectory() + QStringLiteral("/ProviderFiles"));
        return area.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    PLMTestTree tree;
    std::shared_ptr<PLMTestLocationProvider> provider;
    std::shared_ptr<ProviderRoads> roads = std::make_shared<ProviderRoads>();
};

} // namespace

// Copies and moves in both directions and between two folders of the
// location: the files arrive with their bytes, a copy keeps its sources, a
// move removes them, and no temporary stays.
TEST_F(PLMProviderTransferJobTest, CopiesAndMovesArriveWithTheirBytes)
{
    const struct {
        const char *what;
        Op operation;
        const char *from; // a folder below the tree
        const char *to;
    } roadsTaken[] = {
        {"local into the place", Op::Copy, "local", "place/in"},
        {"out of the place", Op::Copy, "place/in", "local"},
        {"within the place", Op::Copy, "place/in", "place/other"},
        {"moved into the place", Op::Move, "local", "place/in"},
        {"moved out of the place", Op::Move, "place/in", "local"},
        {"moved within the place", Op::Move, "place/in", "place/other"},
    };
    int round = 0;
    for (const auto &road : roadsTaken) {
        SCOPED_TRACE(road.what);
        const QString from = QString::fromLatin1(road.from);
        const QString to = QString::fromLatin1(road.to);
        const auto urlOf = [this](const QString &folder, const QString &name) {
            return folder.startsWith(QLatin1String("place")) ? place(folder.mid(5) + u'/' + name)
                                                             : QUrl::fromLocalFile(tree.path(folder) + u'/' + name);
        };
        QList<QUrl> sources;
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("r%1-%2.txt").arg(round).arg(i);
            tree.file(from + u'/' + name, QStringLiteral("bytes of %1").arg(name).toUtf8());
            sources << urlOf(from, name);
            names << name;
        }
        ++round;
        carry(sources, urlOf(to, {}), road.operation);
        for (const PLMErrorValue &error : std::as_const(roads->errors)) {
            ADD_FAILURE() << error.localizedDescription().toStdString();
        }
        for (const QString &name : names) {
            EXPECT_EQ(bytes(to + u'/' + name), QStringLiteral("bytes of %1").arg(name).toUtf8()) << name.toStdString();
            EXPECT_EQ(QFileInfo::exists(tree.path(from + u'/' + name)), road.operation == Op::Copy)
                << name.toStdString();
        }
        // The tracker's notice reaches the destination and, for a move, the
        // sources' folder.
        const auto changed = [this](const QUrl &folder) {
            return std::any_of(roads->changed.begin(), roads->changed.end(), [&folder](const QUrl &url) {
                return url.adjusted(QUrl::StripTrailingSlash) == folder.adjusted(QUrl::StripTrailingSlash);
            });
        };
        EXPECT_TRUE(changed(urlOf(to, {})));
        EXPECT_EQ(changed(urlOf(from, {})), road.operation == Op::Move);
        EXPECT_TRUE(PLMWaitFor(noProviderTemporaries));
        roads->changed.clear();
    }
    // Items and bytes were counted to the whole.
    ASSERT_FALSE(roads->reports.isEmpty());
    EXPECT_EQ(roads->reports.last().items, roads->reports.last().totalItems);
    EXPECT_EQ(roads->reports.last().bytes, roads->reports.last().totalBytes);
    EXPECT_GT(roads->reports.last().totalBytes, 0u);
}

// Several names taken: one question for the batch; Replace All replaces
// them, Skip keeps them and still places the others.
TEST_F(PLMProviderTransferJobTest, OneQuestionForSeveralTakenNames)
{
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace all" : "skip");
        roads = std::make_shared<ProviderRoads>();
        roads->answers.accept = replace;
        tree.file("local/a.txt", "new a").file("local/b.txt", "new b").file("local/c.txt", "new c");
        tree.file("place/in/a.txt", "old a").file("place/in/b.txt", "old b");
        QFile::remove(tree.path("place/in/c.txt"));
        carry({local(QStringLiteral("a.txt")), local(QStringLiteral("b.txt")), local(QStringLiteral("c.txt"))},
              place(QStringLiteral("/in/")), Op::Copy);
        ASSERT_EQ(roads->answers.asked.size(), 1);
        EXPECT_EQ(roads->answers.asked.first().kind, PLMJobQuestionKind::ReplaceOrSkip);
        EXPECT_TRUE(roads->answers.asked.first().detail.contains(QStringLiteral(" 2 ")))
            << roads->answers.asked.first().detail.toStdString();
        EXPECT_EQ(bytes("place/in/a.txt"), replace ? "new a" : "old a");
        EXPECT_EQ(bytes("place/in/b.txt"), replace ? "new b" : "old b");
        EXPECT_EQ(bytes("place/in/c.txt"), "new c");
        EXPECT_TRUE(roads->errors.isEmpty());
    }
}

// A put that fails stops a move there: the items before it moved, the one
// that failed stays where it was, and the message says where each half is.
TEST_F(PLMProviderTransferJobTest, AMoveKeepsTheOriginalWhenThePutFails)
{
    tree.file("local/a.txt", "a").file("local/b.txt", "b").file("local/c.txt", "c");
    provider->failPut = [](const QString &name) -> std::optional<PLMErrorValue> {
        if (name == QLatin1String("b.txt")) {
            return PLMErrorValue::fromFileErrno(ENOSPC, {}, PLMFileAccess::Write);
        }
        return std::nullopt;
    };
    carry({local(QStringLiteral("a.txt")), local(QStringLiteral("b.txt")), local(QStringLiteral("c.txt"))},
          place(QStringLiteral("/in/")), Op::Move);
    EXPECT_EQ(bytes("place/in/a.txt"), "a");
    EXPECT_FALSE(QFileInfo::exists(tree.path("local/a.txt")));
    EXPECT_EQ(bytes("local/b.txt"), "b");
    EXPECT_FALSE(QFileInfo::exists(tree.path("place/in/b.txt")));
    EXPECT_EQ(bytes("local/c.txt"), "c") << "nothing after the failure moves";
    ASSERT_EQ(roads->errors.size(), 1);
    const QString message = roads->errors.first().localizedDescription();
    EXPECT_TRUE(message.contains(QStringLiteral("“b.txt” could not be placed in plm-test-place:/in/")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("The original stays in ") + tree.path("local")))
        << message.toStdString();
    EXPECT_TRUE(PLMWaitFor(noProviderTemporaries));
}

// A cancel between items stops the batch: what was placed stays, nothing
// more is got, and no temporary outlives the job, out of the place and
// through a stage into another folder of it alike.
TEST_F(PLMProviderTransferJobTest, ACancelMidBatchLeavesNoTemporary)
{
    for (const char *to : {"local", "place/other"}) {
        SCOPED_TRACE(to);
        roads = std::make_shared<ProviderRoads>();
        QList<QUrl> sources;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("%1-%2.bin").arg(QString::fromLatin1(to).section(u'/', -1)).arg(i);
            tree.file(QStringLiteral("place/in/") + name, QByteArray(4096, char('a' + i)));
            sources << place(QStringLiteral("/in/") + name);
        }
        // Cancelled once the first item is done, whichever job carries it.
        roads->onStart = [](PLMProviderTransferJob &job) {
            QObject::connect(&job, &PLMJob::progressed, &job, [&job](const PLMJobProgress &progress) {
                if (progress.items == 1) {
                    job.cancel();
                }
            });
        };
        const bool local = QLatin1String(to) == QLatin1String("local");
        carry(sources, local ? QUrl::fromLocalFile(tree.path("local") + u'/') : place(QStringLiteral("/other/")),
              Op::Copy);
        EXPECT_TRUE(roads->cancelled);
        EXPECT_TRUE(roads->errors.isEmpty());
        EXPECT_LE(provider->gets, 2) << "the batch stopped";
        EXPECT_TRUE(PLMWaitFor(noProviderTemporaries)) << "no temporary stays";
        provider->gets = 0;
    }
}

// An item moved or copied into the folder it is in would replace itself, and
// the move would then remove the only copy: the carrier refuses and keeps it.
TEST_F(PLMProviderTransferJobTest, AnItemIsNeverPutIntoItsOwnFolder)
{
    tree.file("place/in/own.txt", "own").file("local/mine.txt", "mine");
    const struct {
        const char *what;
        QList<QUrl> sources;
        QUrl folder;
        Op operation;
    } cases[] = {
        {"moved within its folder of the place",
         {place(QStringLiteral("/in/own.txt"))},
         place(QStringLiteral("/in/")),
         Op::Move},
        {"copied within its folder of the place",
         {place(QStringLiteral("/in/own.txt"))},
         place(QStringLiteral("/in")),
         Op::Copy},
        {"a local item among them, into its folder",
         {place(QStringLiteral("/in/own.txt")), local(QStringLiteral("mine.txt"))},
         local(),
         Op::Move},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        roads = std::make_shared<ProviderRoads>();
        carry(row.sources, row.folder, row.operation);
        ASSERT_EQ(roads->errors.size(), 1);
        EXPECT_EQ(roads->errors.first().code(), 1850);
        EXPECT_EQ(bytes("place/in/own.txt"), "own");
        EXPECT_EQ(bytes("local/mine.txt"), "mine");
        EXPECT_TRUE(roads->answers.asked.isEmpty());
    }
    EXPECT_TRUE(PLMWaitFor(noProviderTemporaries));
}

// A move whose sources are staged copies, not its originals one for one: a
// name skipped at the destination keeps every original, since which one it
// stood for is not known.
TEST_F(PLMProviderTransferJobTest, ASkippedNameKeepsOriginalsThatAreNotOneForOne)
{
    tree.file("local/a.txt", "a").file("local/b.txt", "b").file("local/staged/a.txt", "staged a");
    tree.file("place/in/a.txt", "old a");
    auto *job = new PLMProviderTransferJob({QUrl::fromLocalFile(tree.path("local/staged/a.txt"))},
                                           place(QStringLiteral("/in/")), Op::Move);
    job->setOriginals({local(QStringLiteral("a.txt")), local(QStringLiteral("b.txt"))});
    Answers skip;
    skip.accept = false;
    job->setQuestions(&skip);
    std::optional<PLMOptionalError> ended;
    QObject::connect(job, &PLMJob::finished,
                     [&ended](const PLMOptionalError &error, const QString &, bool) { ended = error; });
    job->start();
    ASSERT_TRUE(PLMWaitFor([&] { return ended.has_value(); }));
    EXPECT_EQ(skip.asked.size(), 1);
    ASSERT_TRUE(ended->has_value());
    EXPECT_EQ((*ended)->code(), PLMTransferDestinationItemExistsError);
    EXPECT_EQ(bytes("local/a.txt"), "a");
    EXPECT_EQ(bytes("local/b.txt"), "b");
    EXPECT_EQ(bytes("place/in/a.txt"), "old a");
}
