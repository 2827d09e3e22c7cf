// SPDX-License-Identifier: GPL-3.0-or-later

#include "jobs/transfers/PLMCopyJob.h"
#include "connections/PLMLocationCapabilities.h"
#include "features/copymove/PLMWindowCarrierList.h"
#include "jobs/transfers/PLMLocationCarrier.h"
#include "jobs/transfers/PLMLocationKinds.h"
#include "providers/PLMApplicationsProvider.h"
#include "providers/PLMProcessProvider.h"
#include "providers/PLMRegisteredProviders.h"
#include "providers/PLMTrashProvider.h"
#include "tests/support/PLMTestLocationProvider.h"
#include "tests/support/PLMTestWait.h"

#include <QSet>

#include <gtest/gtest.h>

#include <utility>

namespace {

using Op = PLMCopyMoveOperation;
using W = PLMCopyWay;
using G = PLMCopyGet;
using P = PLMCopyPut;

// The carriers of the kinds of location, as every window registers them.
const bool kWindowCarriers = (PLMRegisterWindowCarriers(), true);

// The items the tests copy from. The scheme gives the kind of location: a plain file, an archive
// entry, a device item or a connection item. No test here creates these files; the plans are made
// from the URLs, and the jobs run on recording roads that only note what they are asked.
const QUrl kLocal = QUrl::fromLocalFile(QStringLiteral("/src/a.txt"));
const QUrl kLocal2 = QUrl::fromLocalFile(QStringLiteral("/src/b.txt"));
const QUrl kArchive(QStringLiteral("plm-archive:///src/x.zip/inner/a.txt"));
const QUrl kDevice(QStringLiteral("plm-device://phone/DCIM/a.jpg"));
const QUrl kConnection(QStringLiteral("plm-connection://server/home/a.txt"));

// The folders the tests copy into, each ending in a slash. Two differ from their neighbours by
// host alone: the host "devices" makes kDeviceRoot the list of devices, which takes nothing, while
// "phone" is a device that takes files; and "server" against "other" tells one connection from
// another, which decides whether a move can run natively.
const QUrl kLocalFolder = QUrl::fromLocalFile(QStringLiteral("/dst/"));
const QUrl kArchiveFolder(QStringLiteral("plm-archive:///dst/y.zip/dir/"));
const QUrl kDeviceFolder(QStringLiteral("plm-device://phone/Music/"));
const QUrl kDeviceRoot(QStringLiteral("plm-device://devices/"));
const QUrl kConnectionFolder(QStringLiteral("plm-connection://server/upload/"));
const QUrl kOtherConnectionFolder(QStringLiteral("plm-connection://other/upload/"));
const QUrl kProcessList(QStringLiteral("plm-process:///"));

// Which flags of a PLMTransferTarget a row sets. TrashAndFlattened sets two at once, so that a row
// can show which of two refusals wins.
enum TargetFlag { Plain, Trash, Applications, Flattened, TrashAndFlattened };

// Builds a target whose flags do not depend on its URL: kLocalFolder with Trash is a trash target
// although its URL is an ordinary folder.
PLMTransferTarget target(const QUrl &url, TargetFlag flag = Plain)
{
    // The values go in by position: URL, trash, applications, flattened. TrashAndFlattened gives
    // {url, true, false, true}. A field added or moved in PLMTransferTarget would silently shift
    // these.
    return {url, flag == Trash || flag == TrashAndFlattened, flag == Applications,
            flag == Flattened || flag == TrashAndFlattened};
}

// The refusal texts are written out in full, because the code alone does not identify a refusal.
// 1710 stands for both the copy and the move of archive items, so only the text tells kCopyArchive
// from kMoveArchive.
const QString kCopyArchive = QStringLiteral("Archive items can be copied only to a normal folder.");
const QString kMoveArchive
    = QStringLiteral("Archive items can be moved only to a normal folder or supported device folder.");
const QString kCopyRemote
    = QStringLiteral("Copying remote items needs a normal folder or mounted device in the target pane.");
const QString kMoveRemote
    = QStringLiteral("Moving remote items needs a normal folder or mounted device in the target pane.");
const QString kMoveDevice = QStringLiteral("Moving device items is currently supported to normal folders. Use Copy "
                                           "for archives or remote targets, then delete after verifying.");
const QString kNotWritable = QStringLiteral("Target pane is not a writable folder.");
// The texts of drops reuse codes that commands use for something else: 1841 is also the refusal of
// Applications as a target, and 1842 the refusal of the Trash. A check of the code without the
// text would not notice a mix-up.
const QString kDropNotAccepted = QStringLiteral("This pane cannot accept dropped files.");
const QString kDragCopyOnly = QStringLiteral("Dragging remote, archive, or device items supports copy. Use the Move "
                                             "command after verifying the copy if needed.");
const QString kDragRemoteMove
    = QStringLiteral("Dragging remote items can move to normal folders or remote connections.");

// One expected plan. The defaults describe a plan without get, put or error, so a row may stop
// after the last field that matters: a row ending in W::Get, G::Device still demands that put is
// NotWritable, the code 0 and the message empty.
struct Row {
    const char *what;
    Op operation;
    QList<QUrl> sources;
    PLMTransferTarget target;
    W way;
    G get = G::None;
    P put = P::NotWritable;
    qint64 code = 0;
    QString message = {};
};

// Plans each row and compares every field of the plan with it. The source is never the
// Applications catalogue here (the false argument); that case has a test of its own.
void expectPlans(PLMCopyStart start, const std::vector<Row> &rows)
{
    // All five checks are EXPECTs, so one wrong row reports each wrong field under its name and
    // the later rows still run.
    for (const Row &row : rows) {
        const PLMCopyPlan plan = PLMPlanCopy(start, row.operation, row.sources, false, row.target);
        EXPECT_EQ(plan.way, row.way) << row.what;
        EXPECT_EQ(plan.get, row.get) << row.what;
        EXPECT_EQ(plan.put, row.put) << row.what;
        EXPECT_EQ(plan.errorCode, row.code) << row.what;
        EXPECT_EQ(plan.errorMessage, row.message) << row.what;
    }
}

} // namespace

// Every pair of source and target kinds Copy and Move meet, first match wins.
TEST(PLMCopyJobTest, CommandsPickTheWayOrTheRefusalBySourceAndTargetKinds)
{
    // The rows pin the order of the decisions as well as the results. Flags of the target come
    // first, with Trash ahead of flattened. A device or connection item then counts wherever it
    // stands in the list, as {kArchive, kDevice} goes the device way. Archive entries count only
    // in first place: {kLocal, kArchive} onto the process list gives 1804, not the 1710 of an
    // archive source. Moves are narrower than copies: a device item is copied to a connection
    // through staging, but its move there is refused with 1805.
    expectPlans(
        PLMCopyStart::Command,
        {
            {"nothing selected asks the target nothing", Op::Copy, {}, target(kLocalFolder, Trash), W::None},
            {"into the Trash",
             Op::Copy,
             {kLocal},
             target(kLocalFolder, Trash),
             W::Refused,
             G::None,
             P::NotWritable,
             1842,
             QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.")},
            {"into Applications",
             Op::Move,
             {kLocal},
             target(kLocalFolder, Applications),
             W::Refused,
             G::None,
             P::NotWritable,
             1841,
             QStringLiteral("Move needs a normal target folder. Applications is an app catalog.")},
            {"into a flattened pane",
             Op::Copy,
             {kLocal},
             target(kLocalFolder, Flattened),
             W::Refused,
             G::None,
             P::NotWritable,
             1840,
             QStringLiteral(
                 "Copy needs a normal target folder. Turn off Flatten File Hierarchy in the target pane first.")},
            {"Trash before flattened",
             Op::Copy,
             {kDevice},
             target(kLocalFolder, TrashAndFlattened),
             W::Refused,
             G::None,
             P::NotWritable,
             1842,
             QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.")},

            {"copy device → local", Op::Copy, {kDevice}, target(kLocalFolder), W::Get, G::Device},
            {"copy device anywhere in the list",
             Op::Copy,
             {kArchive, kDevice},
             target(kLocalFolder),
             W::Get,
             G::Device},
            {"copy device → connection",
             Op::Copy,
             {kDevice},
             target(kConnectionFolder),
             W::GetThenPut,
             G::Device,
             P::Connection},
            {"copy device → device root: nothing fetched for a place that takes nothing",
             Op::Copy,
             {kDevice},
             target(kDeviceRoot),
             W::Refused,
             G::None,
             P::NotWritable,
             1804,
             kNotWritable},
            {"copy local → device", Op::Copy, {kLocal}, target(kDeviceFolder), W::GetThenPut, G::Staged, P::Device},
            {"copy archive → device", Op::Copy, {kArchive}, target(kDeviceFolder), W::GetThenPut, G::Staged, P::Device},
            {"copy connection → device",
             Op::Copy,
             {kConnection},
             target(kDeviceFolder),
             W::GetThenPut,
             G::Staged,
             P::Device},
            {"copy connection → local", Op::Copy, {kConnection}, target(kLocalFolder), W::Get, G::Connection},
            {"copy connection → connection",
             Op::Copy,
             {kConnection},
             target(kConnectionFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1720,
             kCopyRemote},
            {"copy connection → archive",
             Op::Copy,
             {kLocal, kConnection},
             target(kArchiveFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1720,
             kCopyRemote},
            {"copy local → connection", Op::Copy, {kLocal}, target(kConnectionFolder), W::Put, G::None, P::Connection},
            {"copy archive → connection",
             Op::Copy,
             {kArchive},
             target(kConnectionFolder),
             W::GetThenPut,
             G::Staged,
             P::Connection},
            {"copy local → archive", Op::Copy, {kLocal}, target(kArchiveFolder), W::Put, G::None, P::Archive},
            {"copy archive → local", Op::Copy, {kArchive, kLocal}, target(kLocalFolder), W::Get, G::Archive},
            {"copy archive → process list",
             Op::Copy,
             {kArchive},
             target(kProcessList),
             W::Refused,
             G::None,
             P::NotWritable,
             1710,
             kCopyArchive},
            {"only the first source decides the archive path",
             Op::Copy,
             {kLocal, kArchive},
             target(kProcessList),
             W::Refused,
             G::None,
             P::NotWritable,
             1804,
             kNotWritable},
            {"copy local → local", Op::Copy, {kLocal, kLocal2}, target(kLocalFolder), W::Put, G::None, P::LocalEngine},
            {"copy local → device root",
             Op::Copy,
             {kLocal},
             target(kDeviceRoot),
             W::Refused,
             G::None,
             P::NotWritable,
             1804,
             kNotWritable},

            {"move device → local", Op::Move, {kDevice}, target(kLocalFolder), W::Get, G::Device},
            {"move device → connection",
             Op::Move,
             {kDevice},
             target(kConnectionFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1805,
             kMoveDevice},
            {"move device → device",
             Op::Move,
             {kDevice},
             target(kDeviceFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1805,
             kMoveDevice},
            {"move local → device", Op::Move, {kLocal}, target(kDeviceFolder), W::GetThenPut, G::Staged, P::Device},
            {"move archive → device",
             Op::Move,
             {kArchive},
             target(kDeviceFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1710,
             kMoveArchive},
            {"move connection → device",
             Op::Move,
             {kConnection},
             target(kDeviceFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1722,
             kMoveRemote},
            {"move connection → local", Op::Move, {kConnection}, target(kLocalFolder), W::Get, G::Connection},
            {"move within one connection", Op::Move, {kConnection}, target(kConnectionFolder), W::Native},
            {"move to another connection",
             Op::Move,
             {kConnection},
             target(kOtherConnectionFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1722,
             kMoveRemote},
            {"move local and remote items to a connection",
             Op::Move,
             {kConnection, kLocal},
             target(kConnectionFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1722,
             kMoveRemote},
            {"move local → connection", Op::Move, {kLocal}, target(kConnectionFolder), W::Put, G::None, P::Connection},
            {"move archive → archive", Op::Move, {kArchive}, target(kArchiveFolder), W::Put, G::None, P::Archive},
            {"move archive → local", Op::Move, {kArchive}, target(kLocalFolder), W::Get, G::Archive},
            {"move archive → process list",
             Op::Move,
             {kArchive},
             target(kProcessList),
             W::Refused,
             G::None,
             P::NotWritable,
             1710,
             kMoveArchive},
            {"move local → local", Op::Move, {kLocal}, target(kLocalFolder), W::Put, G::None, P::LocalEngine},
        });
}

// The fourth argument marks the source pane as the Applications catalogue, and the plan must
// reject it whatever the other arguments say.
TEST(PLMCopyJobTest, TheApplicationsCatalogueIsRefusedBeforeAnythingElse)
{
    for (const Op operation : {Op::Copy, Op::Move}) {
        // The target is flagged as Trash, which for any other source gives refusal 1842; the
        // rejection of the source has to win over it.
        EXPECT_EQ(PLMPlanCopy(PLMCopyStart::Command, operation, {kLocal}, true, target(kLocalFolder, Trash)).way,
                  W::RejectApplicationsSource);
        // An empty selection normally plans W::None, so this shows that the catalogue is checked
        // before the sources are counted.
        EXPECT_EQ(PLMPlanCopy(PLMCopyStart::Command, operation, {}, true, target(kLocalFolder)).way,
                  W::RejectApplicationsSource);
    }
}

// Drops: kinds of dropped items × kinds of the folder × copy or move.
TEST(PLMCopyJobTest, DropsPickTheWayOrTheRefusalBySourceAndFolderKinds)
{
    // The drop tests use their own URLs. The two connections, c1 and c2, have different hosts, so
    // a remote drop here goes from one server to another. The archive entry stands in the URL's
    // fragment, after '#', while kArchive has it in the path; both forms must plan as archive
    // items.
    const QUrl localFile(QStringLiteral("file:///home/u/a.txt"));
    const QUrl remoteFile(QStringLiteral("plm-connection://c1/pub/a.txt"));
    const QUrl entry(QStringLiteral("plm-archive:///home/u/z.zip#/dir/a.txt"));
    const QUrl deviceFile(QStringLiteral("plm-device://ios-1/DCIM/a.jpg"));
    const PLMTransferTarget localFolder{QUrl(QStringLiteral("file:///home/u/dest/"))};
    const PLMTransferTarget remoteFolder{QUrl(QStringLiteral("plm-connection://c2/in/"))};
    const PLMTransferTarget archiveFolder{QUrl(QStringLiteral("plm-archive:///home/u/y.zip#/"))};
    const PLMTransferTarget deviceFolder{QUrl(QStringLiteral("plm-device://ios-1/Downloads/"))};
    const PLMTransferTarget deviceList{kDeviceRoot};
    const PLMTransferTarget processes{kProcessList};
    const PLMTransferTarget trash{QUrl(QStringLiteral("plmtrash:///")), true};
    // A drop names the pane it landed on; Applications is no refusal here.
    const PLMTransferTarget flattened{localFolder.url, false, true, true};
    const QString moveIntoTrash
        = QStringLiteral("Move cannot use Trash as a target. Use Delete to move items to Trash.");
    const QString copyIntoTrash
        = QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.");
    // A drop speaks of "this pane", where a command says "the target pane", because the user is
    // pointing at the pane the items land on. %1 becomes the action, for instance "Move needs a
    // normal target folder. ...".
    const auto flattenedText = [](const char *action) {
        return QStringLiteral("%1 needs a normal target folder. Turn off Flatten File Hierarchy in this pane first.")
            .arg(QLatin1String(action));
    };
    // Builds the row of a refused drop. A refusal must leave get and put at their idle values, so
    // that nothing is fetched for a folder that will not take it; only the code and the text vary.
    const auto refusal
        = [](const char *what, Op operation, QList<QUrl> urls, PLMTransferTarget where, qint64 code, QString message) {
              return Row{what,           operation, std::move(urls),   std::move(where), W::Refused, G::None,
                         P::NotWritable, code,      std::move(message)};
          };
    // Drops differ from commands in several rows. Connection to connection is relayed, where a
    // copy command refuses it with 1720. Archive entries may be copied out but not moved, which
    // gives 1842 instead of the command's get. A local file mixed with an archive entry goes into
    // a folder as one staged set, placed by the local engine. Remote items bound for an archive
    // are fetched by the connection's own get, while device and archive items use the general
    // staging.
    expectPlans(
        PLMCopyStart::Drop,
        {
            {"nothing", Op::Copy, {}, localFolder, W::None},
            // Refusals of the folder come first, whatever is dropped.
            refusal("remote onto the Trash", Op::Move, {remoteFile}, trash, 1842, moveIntoTrash),
            refusal("local onto the Trash", Op::Copy, {localFile}, trash, 1842, copyIntoTrash),
            refusal("remote onto a flattened pane", Op::Move, {remoteFile}, flattened, 1840, flattenedText("Move")),
            refusal("archive onto a flattened pane", Op::Copy, {entry}, flattened, 1840, flattenedText("Copy")),
            // Remote items.
            {"remote copy into a folder", Op::Copy, {remoteFile}, localFolder, W::Get, G::Connection},
            {"remote move into a folder", Op::Move, {remoteFile}, localFolder, W::Get, G::Connection},
            {"remote copy onto a connection", Op::Copy, {remoteFile}, remoteFolder, W::Relay},
            {"remote move onto a connection", Op::Move, {remoteFile}, remoteFolder, W::Relay},
            {"remote copy into an archive",
             Op::Copy,
             {remoteFile},
             archiveFolder,
             W::GetThenPut,
             G::Connection,
             P::Archive},
            refusal("remote copy onto the device list", Op::Copy, {remoteFile}, deviceList, 1841, kDropNotAccepted),
            refusal("remote move into an archive", Op::Move, {remoteFile}, archiveFolder, 1842, kDragRemoteMove),
            refusal("remote move onto a device", Op::Move, {remoteFile}, deviceFolder, 1842, kDragRemoteMove),
            {"remote mixed with local decides as remote",
             Op::Copy,
             {localFile, remoteFile},
             localFolder,
             W::Get,
             G::Connection},
            // Device items.
            {"device copy into a folder", Op::Copy, {deviceFile}, localFolder, W::Get, G::Device},
            {"device move into a folder", Op::Move, {deviceFile}, localFolder, W::Get, G::Device},
            refusal("device move into an archive", Op::Move, {deviceFile}, archiveFolder, 1842, kDragCopyOnly),
            {"device copy onto a connection",
             Op::Copy,
             {deviceFile},
             remoteFolder,
             W::GetThenPut,
             G::Staged,
             P::Connection},
            // Archive entries.
            {"archive copy into a folder", Op::Copy, {entry}, localFolder, W::Get, G::Archive},
            refusal("archive move into a folder", Op::Move, {entry}, localFolder, 1842, kDragCopyOnly),
            {"archive copy onto a connection",
             Op::Copy,
             {entry},
             remoteFolder,
             W::GetThenPut,
             G::Staged,
             P::Connection},
            {"archive copy into another archive",
             Op::Copy,
             {entry},
             archiveFolder,
             W::GetThenPut,
             G::Staged,
             P::Archive},
            {"archive and local into a folder",
             Op::Copy,
             {localFile, entry},
             localFolder,
             W::GetThenPut,
             G::Staged,
             P::LocalEngine},
            // Local files, by the folder's kind.
            {"local copy into a folder", Op::Copy, {localFile}, localFolder, W::Put, G::None, P::LocalEngine},
            {"local move into a folder", Op::Move, {localFile}, localFolder, W::Put, G::None, P::LocalEngine},
            {"local move onto a connection", Op::Move, {localFile}, remoteFolder, W::Put, G::None, P::Connection},
            {"local copy into an archive", Op::Copy, {localFile}, archiveFolder, W::Put, G::None, P::Archive},
            {"local move onto a device", Op::Move, {localFile}, deviceFolder, W::Put, G::None, P::Device},
            refusal("local onto the device list", Op::Copy, {localFile}, deviceList, 1841, kDropNotAccepted),
            refusal("local onto the process list", Op::Move, {localFile}, processes, 1841, kDropNotAccepted),
        });
}

// Checks two answers about the same folder: which put serves it, and whether a paste may land
// there. They part ways for a connection, which has a put for copies and drops but takes no paste,
// so neither answer can be derived from the other.
TEST(PLMCopyJobTest, LocalFilesArePutByTheFolderKind)
{
    // The Trash URL is tested without any flag, as both functions take only a URL: the scheme
    // itself has to make it unwritable.
    const struct {
        QUrl folder;
        PLMCopyPut put;
        bool paste;
    } cases[] = {
        {kDeviceFolder, P::Device, true},
        {QUrl(QStringLiteral("plm-device:///DCIM/")), P::Device, true}, // no host: a device folder
        {kDeviceRoot, P::NotWritable, false},
        {kConnectionFolder, P::Connection, false}, // a paste uploads nothing
        {kArchiveFolder, P::Archive, true},
        {kLocalFolder, P::LocalEngine, true},
        {kProcessList, P::NotWritable, false},
        {QUrl(QStringLiteral("plmtrash:///")), P::NotWritable, false},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(PLMCopyPutForFolder(row.folder), row.put) << row.folder.toString().toStdString();
        EXPECT_EQ(PLMPasteAcceptsFolder(row.folder), row.paste) << row.folder.toString().toStdString();
    }
}

// An empty action name turns the subject of the sentence into "This operation", for callers that
// have no verb to show. A target without flags yields no error at all.
TEST(PLMCopyJobTest, RefusalsNameTheActionOrThisOperation)
{
    const std::optional<PLMErrorValue> trash = PLMTargetRefusal(target(kLocalFolder, Trash), QString());
    // Stops here if there is no refusal, since the checks below dereference it.
    ASSERT_TRUE(trash);
    EXPECT_EQ(trash->code(), 1842);
    EXPECT_EQ(trash->localizedDescription(),
              QStringLiteral("This operation cannot use Trash as a target. Use Delete to move items to Trash."));
    EXPECT_FALSE(PLMTargetRefusal(target(kLocalFolder), QStringLiteral("Compress")));
}

namespace {

// Records what a job asks of its carriers; a get into a temporary hands
// back fixed local copies (or none) at once, or keeps the hand-back for the
// test to give.
class RecordingRoads final : public PLMCopyRoads
{
public:
    void refuse(const PLMErrorValue &error) override { calls << QStringLiteral("refuse %1").arg(error.code()); }
    void rejectApplicationsSource(const QString &action) override { calls << QStringLiteral("reject ") + action; }
    void get(PLMCopyGet, const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation) override
    {
        calls << QStringLiteral("get %1 → %2").arg(sources.size()).arg(folder.toString());
    }
    // Answers in one of two ways. Normally the hand-back runs inside this call, before it returns,
    // so the job must cope with a get that ends at once. With deferred set, the callback is only
    // stored and the job stays in its staging step until the test calls handBack.
    void getIntoTemporary(PLMCopyGet, const QList<QUrl> &sources, PLMCopyMoveOperation, Gotten gotten) override
    {
        calls << QStringLiteral("stage %1").arg(sources.size());
        if (deferred) {
            pending = std::move(gotten);
        } else {
            handBack(gotten);
        }
    }
    // Gives the job either the staged files with a clean-up function, or an empty list with an
    // empty function. The second case stands for a get that brought nothing, so the job must not
    // call the clean-up without testing it. The clean-up function captures this object, which
    // therefore has to outlive it.
    void handBack(const Gotten &gotten)
    {
        if (staged.isEmpty()) {
            gotten({}, {});
        } else {
            gotten(staged, [this] { calls << QStringLiteral("clean up"); });
        }
    }
    // Keeps the arguments for the tests and reports the end at once. "put" is recorded before
    // finished runs, so a job that cleans up from finished yields "put", "clean up", and one that
    // cleaned up too early would show the two the other way round.
    void put(PLMCopyPut, const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &,
             PLMCopyMoveOperation operation, Finished finished) override
    {
        putLocal = local;
        putOriginals = originals;
        putOperation = operation;
        calls << QStringLiteral("put");
        // The callback may be empty, and calling an empty std::function throws.
        if (finished) {
            finished();
        }
    }
    void moveNatively(const QList<QUrl> &, const QUrl &) override { calls << QStringLiteral("native"); }
    void relay(const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation) override { calls << QStringLiteral("relay"); }

    // What a get into a temporary hands back; left empty, the get counts as having brought
    // nothing.
    QList<QUrl> staged;
    bool deferred = false;
    // Filled only when deferred is set. Finding it filled tells a test that the job has reached
    // its staging step and is waiting there.
    Gotten pending;
    QStringList calls;
    // The two lists of the last put are kept apart because they serve different ends: putLocal
    // holds the files to place, putOriginals the items a move has to remove afterwards.
    QList<QUrl> putLocal;
    QList<QUrl> putOriginals;
    PLMCopyMoveOperation putOperation = PLMCopyMoveOperation::Copy;
};

// Runs a copy job on `roads` to its end; the error it ended with.
PLMOptionalError run(PLMCopyJob *job, const std::shared_ptr<RecordingRoads> &roads)
{
    // The roads have to be in place before start, since a job may call them from inside it.
    job->setRoads(roads);
    bool ended = false;
    PLMOptionalError result;
    // Connected before start, so that a job ending during start is still seen. The lambda writes
    // to locals of this function, which is why the function waits for the end before it returns.
    QObject::connect(job, &PLMJob::finished, [&ended, &result](const PLMOptionalError &error, const QString &, bool) {
        ended = true;
        result = error;
    });
    job->start();
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_TRUE(PLMWaitFor([&ended] { return ended; }));
    return result;
}

} // namespace

// A get → put places the staged copies, removes the sources of a move (never
// the staged copies) and cleans the temporary only once the put has ended; a
// get that brings nothing puts nothing.
TEST(PLMCopyJobTest, AGetThenPutPutsTheStagedCopiesAndCleansUpAfterThePut)
{
    // The staged copy has a path of its own, different from the source, so the checks below can
    // tell which of the two the put was given in each of its lists.
    const QUrl staged = QUrl::fromLocalFile(QStringLiteral("/tmp/staging/a.txt"));
    auto roads = std::make_shared<RecordingRoads>();
    roads->staged = {staged};
    run(new PLMCopyJob(QList<QUrl>{kArchive}, target(kConnectionFolder), Op::Move), roads);
    // Archive entries moved into a connection folder: staged, uploaded, and
    // the entries themselves are what the move removes.
    EXPECT_EQ(roads->calls,
              QStringList({QStringLiteral("stage 1"), QStringLiteral("put"), QStringLiteral("clean up")}));
    // The file to place is the staged copy, but the original is the archive entry. Were the staged
    // file listed as the original, a move would delete the temporary copy and leave the entry in
    // its archive.
    EXPECT_EQ(roads->putLocal, QList<QUrl>{staged});
    EXPECT_EQ(roads->putOriginals, QList<QUrl>{kArchive});
    EXPECT_EQ(roads->putOperation, Op::Move);

    // The second job gets roads with nothing staged. Its calls must end after "stage 1": no put
    // with an empty list, and no clean-up, since none was handed over.
    auto declined = std::make_shared<RecordingRoads>();
    run(new PLMCopyJob(QList<QUrl>{kDevice}, target(kConnectionFolder), Op::Copy), declined);
    EXPECT_EQ(declined->calls, QStringList{QStringLiteral("stage 1")});
}

// A cancel while the sources are staged puts nothing: the staged copies go
// and the job ends when the staging hands back.
TEST(PLMCopyJobTest, ACancelWhileStagingPutsNothingAndCleansUp)
{
    // The hand-back is held open with deferred, so the cancel falls between the start of the
    // staging and its end. With a get that answers at once, the job would be past that point
    // before cancel could be called.
    auto roads = std::make_shared<RecordingRoads>();
    roads->staged = {QUrl::fromLocalFile(QStringLiteral("/tmp/staging/a.txt"))};
    roads->deferred = true;
    auto *job = new PLMCopyJob(QList<QUrl>{kArchive}, target(kConnectionFolder), Op::Copy);
    job->setRoads(roads);
    bool ended = false;
    bool cancelled = false;
    // The last argument of finished says whether the job was cancelled. It is checked apart from
    // the error, which this test leaves open.
    QObject::connect(job, &PLMJob::finished, [&](const PLMOptionalError &, const QString &, bool wasCancelled) {
        ended = true;
        cancelled = wasCancelled;
    });
    job->start();
    // Checked directly after start, with no waiting: the job is expected to ask for the staging
    // within start itself. Without the stored callback there would be nothing to hand back below.
    ASSERT_TRUE(roads->pending);
    job->cancel();
    // Taken out of the roads, which the hand-back holds.
    roads->handBack(std::exchange(roads->pending, {}));
    // The job can end only after the hand-back above, since until then the staging still counts as
    // running.
    ASSERT_TRUE(PLMWaitFor([&ended] { return ended; }));
    EXPECT_TRUE(cancelled);
    // No "put" stands between the two calls although the staging did deliver a file; the clean-up
    // still runs, so that file does not stay behind.
    EXPECT_EQ(roads->calls, (QStringList{QStringLiteral("stage 1"), QStringLiteral("clean up")}));
}

// A paste refuses by the pane before it looks at the clipboard's items, puts
// into a local folder under free names, and places only the local items in an
// archive or on a device (none there: nothing happens).
TEST(PLMCopyJobTest, PastesRefuseByThePaneFirstAndPutByTheFolderKind)
{
    // One text and one code, 1730, cover every folder a paste cannot use: a connection, the Trash,
    // Applications and the list of devices. Only a flattened pane has its own, 1731, because there
    // the user can turn the view off and paste again.
    const QString unsupported
        = QStringLiteral("Clipboard paste works in normal folders, writable archives, and supported devices.");
    const QString flattened
        = QStringLiteral("Paste needs a normal folder. Turn off Flatten File Hierarchy in this pane first.");
    // Inside this lambda target is the parameter, which hides the helper function of the same
    // name.
    const auto refusal = [](const char *what, Op operation, QList<QUrl> sources, PLMTransferTarget target, qint64 code,
                            QString message) {
        return Row{what,           operation, std::move(sources), std::move(target), W::Refused, G::None,
                   P::NotWritable, code,      std::move(message)};
    };
    // A paste stages nothing, so no row here has a get. The flattened rows show the order of the
    // checks: the pane wins over a connection folder that would be refused with 1730, and over an
    // empty clipboard that would otherwise plan W::None. For an archive or a device a single local
    // item is enough to plan a put, as with {kLocal, kDevice}; with no local item there is nothing
    // to do and also no error.
    expectPlans(
        PLMCopyStart::Paste,
        {
            refusal("flattened, before the folder", Op::Copy, {kLocal}, target(kConnectionFolder, Flattened), 1731,
                    flattened),
            refusal("flattened, with nothing to paste", Op::Copy, {}, target(kLocalFolder, Flattened), 1731, flattened),
            refusal("a connection folder", Op::Copy, {kLocal}, target(kConnectionFolder), 1730, unsupported),
            refusal("the Trash", Op::Move, {kLocal}, target(kLocalFolder, Trash), 1730, unsupported),
            refusal("Applications", Op::Copy, {kLocal}, target(kLocalFolder, Applications), 1730, unsupported),
            refusal("the device list", Op::Copy, {kLocal}, target(kDeviceRoot), 1730, unsupported),
            {"nothing on the clipboard", Op::Copy, {}, target(kLocalFolder), W::None},
            {"a copy into a folder",
             Op::Copy,
             {kLocal, kArchive},
             target(kLocalFolder),
             W::Put,
             G::None,
             P::LocalFreeNames},
            {"a cut into a folder", Op::Move, {kLocal}, target(kLocalFolder), W::Put, G::None, P::LocalFreeNames},
            {"into an archive", Op::Move, {kLocal, kDevice}, target(kArchiveFolder), W::Put, G::None, P::Archive},
            {"onto a device", Op::Copy, {kLocal}, target(kDeviceFolder), W::Put, G::None, P::Device},
            {"no local item for a device", Op::Copy, {kConnection}, target(kDeviceFolder), W::None},
            {"no local item for an archive", Op::Copy, {kArchive}, target(kArchiveFolder), W::None},
        });
    // Into an archive the put gets the local items only.
    auto roads = std::make_shared<RecordingRoads>();
    // The plan only says where the items go; dropping the items that are not local is up to the
    // job. Of three items, the device one in the middle is left out and the other two keep their
    // order.
    run(new PLMCopyJob({kLocal, kDevice, kLocal2}, target(kArchiveFolder), Op::Copy, PLMCopyStart::Paste), roads);
    EXPECT_EQ(roads->calls, QStringList{QStringLiteral("put")});
    EXPECT_EQ(roads->putLocal, (QList<QUrl>{kLocal, kLocal2}));
}

// Runs whole jobs rather than plans and checks that each way leads to exactly one request of the
// matching kind. The ways that stage first are covered by the tests above, as they need more than
// one request.
TEST(PLMCopyJobTest, EachWayReachesItsCarrier)
{
    const struct {
        const char *what;
        PLMCopyStart start;
        Op operation;
        QList<QUrl> sources;
        PLMTransferTarget target;
        QString call;
    } cases[] = {
        {"refusal",
         PLMCopyStart::Command,
         Op::Copy,
         {kLocal},
         target(kLocalFolder, Trash),
         QStringLiteral("refuse 1842")},
        {"get",
         PLMCopyStart::Command,
         Op::Copy,
         {kDevice},
         target(kLocalFolder),
         QStringLiteral("get 1 → file:///dst/")},
        {"put", PLMCopyStart::Drop, Op::Copy, {kLocal, kLocal2}, target(kArchiveFolder), QStringLiteral("put")},
        {"native", PLMCopyStart::Command, Op::Move, {kConnection}, target(kConnectionFolder), QStringLiteral("native")},
        {"relay", PLMCopyStart::Drop, Op::Copy, {kConnection}, target(kOtherConnectionFolder), QStringLiteral("relay")},
    };
    // New roads for each row, so the list of calls starts empty and holds only what this job
    // asked.
    for (const auto &row : cases) {
        auto roads = std::make_shared<RecordingRoads>();
        const PLMOptionalError error = run(new PLMCopyJob(row.sources, row.target, row.operation, row.start), roads);
        EXPECT_EQ(roads->calls, QStringList{row.call}) << row.what;
        // A refusal is the job's end too.
        EXPECT_EQ(error.has_value(), row.call.startsWith(QStringLiteral("refuse"))) << row.what;
    }
    // The same local move would plan an ordinary put; the flag, set before start, is the only
    // thing that turns it into a rejection. The recorded string also shows that the action is
    // passed on by name.
    auto roads = std::make_shared<RecordingRoads>();
    auto *job = new PLMCopyJob({kLocal}, target(kLocalFolder), Op::Move);
    job->setSourceIsApplications(true);
    run(job, roads);
    EXPECT_EQ(roads->calls, QStringList{QStringLiteral("reject Move")});
}

TEST(PLMCopyJobTest, BuiltURLsKeepTheHostAndEncodeThePath)
{
    // The name holds a space and a '#'. Left as it is, the '#' would start the URL's fragment and
    // cut the file name to "a b"; encoded as %23 it stays in the path.
    const QUrl base(QStringLiteral("plm-connection://server/home/"));
    EXPECT_EQ(PLMConnectionURLByAppendingName(base, QStringLiteral("a b#1.txt"), PLMItemIsDirectory::No)
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("plm-connection://server/home/a%20b%231.txt"));
    // A directory gets a trailing slash, as the folder URLs of these tests have, so that a further
    // name can be appended to it.
    EXPECT_EQ(PLMConnectionURLByAppendingName(base, QStringLiteral("dir"), PLMItemIsDirectory::Yes).toString(),
              QStringLiteral("plm-connection://server/home/dir/"));
    // The base has a host but no path at all, and the result must still have a slash between
    // "phone" and "DCIM".
    EXPECT_EQ(PLMDeviceURLByAppendingName(QUrl(QStringLiteral("plm-device://phone")), QStringLiteral("DCIM"),
                                          PLMItemIsDirectory::Yes)
                  .toString(),
              QStringLiteral("plm-device://phone/DCIM/"));
    // One archive entry among the items is enough, and an empty list contains nothing of any kind.
    EXPECT_TRUE(PLMURLsContainArchiveEntryURL({kLocal, kArchive}));
    EXPECT_FALSE(PLMURLsContainConnectionURL({}));
}

// A kind of location with no carrier of its own (registered here) takes the
// provider road both ways; a move of its items into a folder of another
// carrier is refused, since those carriers would remove only the staged
// copies.
TEST(PLMCopyJobTest, ARegisteredKindTakesTheProviderRoad)
{
    // The registration is global to the process, so it would reach the other tests if it stayed.
    // The provider's root does not exist, which does not matter here, as the test only makes plans
    // and reads nothing.
    PLMRegisterProvider(std::make_shared<PLMTestLocationProvider>(QStringLiteral("/nonexistent")));
    // A scope guard: a shared_ptr made from nullptr with a deleter still runs the deleter when it
    // goes away, so the provider is unregistered however the test is left.
    const std::shared_ptr<void> unregister(
        nullptr, [](void *) { PLMUnregisterProvider(QString::fromLatin1(PLMTestPlaceScheme)); });
    const QUrl item = PLMTestLocationProvider::url(QStringLiteral("/in/a.txt"));
    const QUrl folder = PLMTestLocationProvider::url(QStringLiteral("/other/"));
    // Shares the code 1805 with the refused move of device items, so the text is what shows that
    // the rule for registered kinds was applied.
    const QString moveRefused = QStringLiteral("Moving these items is supported to normal folders and within their "
                                               "own location. Use Copy, then delete after verifying.");
    // A move within the registered place is a get followed by a put, not W::Native as within one
    // connection. One item of the kind is enough to send the whole list through the provider, as
    // {item, kLocal} shows. Archive entries may be copied in through staging, while moving them in
    // is refused by the archive's own rule with 1710. The target's flags still come first: the
    // Trash gives the usual 1842.
    expectPlans(
        PLMCopyStart::Command,
        {
            {"out of it", Op::Copy, {item}, target(kLocalFolder), W::Get, G::Provider},
            {"moved out of it", Op::Move, {item, kLocal}, target(kLocalFolder), W::Get, G::Provider},
            {"into it", Op::Move, {kLocal}, target(folder), W::Put, G::None, P::Provider},
            {"within it", Op::Move, {item}, target(folder), W::GetThenPut, G::Provider, P::Provider},
            {"into an archive", Op::Copy, {item}, target(kArchiveFolder), W::GetThenPut, G::Provider, P::Archive},
            {"moved into an archive",
             Op::Move,
             {item},
             target(kArchiveFolder),
             W::Refused,
             G::None,
             P::NotWritable,
             1805,
             moveRefused},
            {"archive entries into it", Op::Copy, {kArchive}, target(folder), W::GetThenPut, G::Staged, P::Provider},
            {"archive entries moved into it",
             Op::Move,
             {kArchive},
             target(folder),
             W::Refused,
             G::None,
             P::NotWritable,
             1710,
             kMoveArchive},
            {"into the Trash",
             Op::Copy,
             {item},
             target(kLocalFolder, Trash),
             W::Refused,
             G::None,
             P::NotWritable,
             1842,
             QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.")},
        });
    // A drop out of the place may be a move, unlike one of archive entries. Items of another kind
    // that are dropped in are staged first and then put by the provider.
    expectPlans(PLMCopyStart::Drop,
                {
                    {"dropped out of it", Op::Move, {item}, target(kLocalFolder), W::Get, G::Provider},
                    {"device items dropped into it",
                     Op::Copy,
                     {kDevice},
                     target(folder),
                     W::GetThenPut,
                     G::Staged,
                     P::Provider},
                    {"dropped onto the device list",
                     Op::Copy,
                     {item},
                     target(kDeviceRoot),
                     W::Refused,
                     G::None,
                     P::NotWritable,
                     1841,
                     kDropNotAccepted},
                });
    // A paste hands the provider's put only local items, so an item of the place itself, copied
    // and pasted there, leads to nothing.
    expectPlans(PLMCopyStart::Paste,
                {
                    {"pasted into it", Op::Copy, {kLocal, item}, target(folder), W::Put, G::None, P::Provider},
                    {"nothing local to paste", Op::Copy, {item}, target(folder), W::None},
                });
    EXPECT_TRUE(PLMPasteAcceptsFolder(folder));
}

namespace {

// A carrier of its own for the test location's kind, as a new kind of
// location would register one: records what it is asked; its get into a
// temporary hands back one staged file at once.
class RecordingCarrier final : public PLMLocationCarrier
{
public:
    // These are the same values that the provider road plans, so a plan alone cannot show whether
    // this carrier or the provider does the work. The tests with this carrier therefore compare
    // its recorded calls.
    PLMCopyGet planGet() const override { return PLMCopyGet::Provider; }
    PLMCopyPut planPut() const override { return PLMCopyPut::Provider; }
    bool isItemOfKind(const QUrl &url) const override { return url.scheme() == QLatin1String(PLMTestPlaceScheme); }
    // Decides by the scheme and ignores the capabilities, so any URL of the kind counts as a
    // folder, even one without a trailing slash.
    bool isFolderOfKind(const QUrl &folder, const PLMProviderCapabilities &) const override
    {
        return isItemOfKind(folder);
    }
    // Read on each question, so a test can change the answer while the carrier stays registered.
    bool takesPaste() const override { return paste; }
    void get(const QList<QUrl> &sources, const QUrl &folder, PLMCopyMoveOperation, PLMCopyRoads &) override
    {
        calls << QStringLiteral("get %1 → %2").arg(sources.size()).arg(folder.toString());
    }
    // Hands back before it returns, and the file it names is never created. The clean-up function
    // captures this object, so the carrier has to live until the job has run it.
    void getIntoTemporary(const QList<QUrl> &sources, PLMCopyMoveOperation, PLMCopyRoads &, Gotten gotten) override
    {
        calls << QStringLiteral("stage %1").arg(sources.size());
        gotten({QUrl::fromLocalFile(QStringLiteral("/tmp/staging/a.txt"))},
               [this] { calls << QStringLiteral("clean up"); });
    }
    void put(const QList<QUrl> &local, const QList<QUrl> &originals, const QUrl &folder, PLMCopyMoveOperation operation,
             PLMCopyRoads &, Finished finished) override
    {
        calls << QStringLiteral("%1 %2 for %3 → %4")
                     .arg(operation == PLMCopyMoveOperation::Move ? QStringLiteral("move") : QStringLiteral("put"))
                     .arg(local.size())
                     .arg(originals.first().toString())
                     .arg(folder.toString());
        if (finished) {
            finished();
        }
    }
    QStringList calls;
    bool paste = true;
};

// Roads of no window: gets and puts go to the registered carriers.
class PlainRoads final : public PLMCopyRoads
{
public:
    // Overrides only the requests that have nothing to do with carriers, and each of them fails
    // the test. The gets and the put are left to the base class, whose handling is what the tests
    // with these roads exercise.
    void refuse(const PLMErrorValue &error) override { ADD_FAILURE() << error.localizedDescription().toStdString(); }
    void rejectApplicationsSource(const QString &) override { ADD_FAILURE() << "no Applications here"; }
    void moveNatively(const QList<QUrl> &, const QUrl &) override { ADD_FAILURE() << "no native move here"; }
    void relay(const QList<QUrl> &, const QUrl &, PLMCopyMoveOperation) override { ADD_FAILURE() << "no relay here"; }
};

} // namespace

// A kind of location with a carrier of its own: registering the carrier (and
// a provider for its listing) is all it takes for copies into, out of and
// within it to reach that carrier, however they start; without it they take
// the provider road again.
TEST(PLMCopyJobTest, ACarrierRegisteredForAKindCarriesItsCopiesBothWays)
{
    PLMRegisterProvider(std::make_shared<PLMTestLocationProvider>(QStringLiteral("/nonexistent")));
    const auto carrier = std::make_shared<RecordingCarrier>();
    PLMRegisterLocationCarrier(carrier);
    // The guard removes the carrier and then the provider. It holds its own reference to the
    // carrier, which stays alive until then. The test also unregisters the carrier itself further
    // down, so by the time the guard runs this is the second time.
    const std::shared_ptr<void> unregister(nullptr, [carrier](void *) {
        PLMUnregisterLocationCarrier(carrier);
        PLMUnregisterProvider(QString::fromLatin1(PLMTestPlaceScheme));
    });
    const QUrl item = PLMTestLocationProvider::url(QStringLiteral("/in/a.txt"));
    const QUrl folder = PLMTestLocationProvider::url(QStringLiteral("/other/"));
    const QString into = QStringLiteral(" → plm-test-place:/other/");
    // Each row lists the complete record of one job. In the drop of an item with a local file the
    // carrier gets both, as "get 2" shows; in the paste only the local file reaches it. The move
    // within the place is the one row with three calls, as the same carrier serves as source and
    // as target, and its clean-up has to come last.
    const struct {
        const char *what;
        PLMCopyStart start;
        Op operation;
        QList<QUrl> sources;
        QUrl folder;
        QStringList calls;
    } cases[] = {
        {"copied out of it",
         PLMCopyStart::Command,
         Op::Copy,
         {item},
         kLocalFolder,
         {QStringLiteral("get 1 → file:///dst/")}},
        {"dropped out of it with a local file",
         PLMCopyStart::Drop,
         Op::Move,
         {item, kLocal},
         kLocalFolder,
         {QStringLiteral("get 2 → file:///dst/")}},
        {"moved into it",
         PLMCopyStart::Command,
         Op::Move,
         {kLocal, kLocal2},
         folder,
         {QStringLiteral("move 2 for file:///src/a.txt") + into}},
        {"dropped into it",
         PLMCopyStart::Drop,
         Op::Copy,
         {kLocal},
         folder,
         {QStringLiteral("put 1 for file:///src/a.txt") + into}},
        {"pasted into it, its local items only",
         PLMCopyStart::Paste,
         Op::Copy,
         {item, kLocal},
         folder,
         {QStringLiteral("put 1 for file:///src/a.txt") + into}},
        // Staged by its get, put by its put, and the move removes the item.
        {"moved within it",
         PLMCopyStart::Command,
         Op::Move,
         {item},
         folder,
         {QStringLiteral("stage 1"), QStringLiteral("move 1 for plm-test-place:/in/a.txt") + into,
          QStringLiteral("clean up")}},
    };
    // What the carrier was asked for one copy job run to its end.
    const auto carry = [&carrier](const auto &row) {
        // The one carrier serves every row, so its record is emptied before each job. Each job
        // gets new roads, which fail the test if it turns to anything but a get or a put.
        carrier->calls.clear();
        auto *job = new PLMCopyJob(row.sources, target(row.folder), row.operation, row.start);
        job->setRoads(std::make_shared<PlainRoads>());
        bool ended = false;
        QObject::connect(job, &PLMJob::finished,
                         [&ended](const PLMOptionalError &, const QString &, bool) { ended = true; });
        // The job has to reach its end even when the carrier is no longer registered, since the
        // rows are run again that way below.
        job->start();
        EXPECT_TRUE(PLMWaitFor([&ended] { return ended; })) << row.what;
        return carrier->calls;
    };
    for (const auto &row : cases) {
        EXPECT_EQ(carry(row), row.calls) << row.what;
    }
    EXPECT_TRUE(PLMPasteAcceptsFolder(folder));
    // Whether a paste places files there is the carrier's to say.
    carrier->paste = false;
    // With the answer turned to false, both the question about the folder and the plan itself must
    // change. The plan has to use the general paste refusal, not plan a put that the carrier would
    // then have to decline.
    EXPECT_FALSE(PLMPasteAcceptsFolder(folder));
    EXPECT_EQ(PLMPlanCopy(PLMCopyStart::Paste, Op::Copy, {kLocal}, false, target(folder)).errorCode,
              PLMCopyJob::kPasteTargetUnsupportedError);

    // Unregistered, the kind's copies go by its provider again.
    PLMUnregisterLocationCarrier(carrier);
    // The same jobs again, now without the carrier: its record has to stay empty for each of them.
    // How the provider fares is not checked, only that the jobs end.
    for (const auto &row : cases) {
        EXPECT_EQ(carry(row), QStringList()) << row.what;
    }
    // The plan still says Provider, the value the carrier gave as well, so removing the carrier
    // changes who does the work but not the plan.
    EXPECT_EQ(PLMPlanCopy(PLMCopyStart::Command, Op::Copy, {item}, false, target(kLocalFolder)).get, G::Provider);
}

// Every pair of location kinds, both operations, every way a copy starts:
// the plan agrees with what the locations say they can do. Nothing is put
// into a location that takes nothing, the engine gets only items that are
// local files and only into a folder whose items are, a get brings items
// only into such a folder, and a location moves only its own items. A kind
// with no carrier of its own (a location registered here) goes through its
// provider's get and put.
TEST(PLMCopyJobTest, EveryPairOfLocationKindsFollowsTheirCapabilities)
{
    // Makes the registered place one of the kinds in the table, so the general rules below are
    // tried on a kind that has a provider but no carrier.
    PLMRegisterProvider(std::make_shared<PLMTestLocationProvider>(QStringLiteral("/nonexistent")));
    const std::shared_ptr<void> unregister(
        nullptr, [](void *) { PLMUnregisterProvider(QString::fromLatin1(PLMTestPlaceScheme)); });
    struct Place {
        const char *name;
        QUrl folder;
        QUrl item; // empty: the kind shows no items to copy out
        TargetFlag flag = Plain;
    };
    // A folder inside the Trash is reached here by its file URL and carries no flag, so it has to
    // behave as any local folder. Only the Trash's own URL, with its flag, is refused.
    const QString trashFiles = PLMTrashProvider::homeTrashURL().toLocalFile();
    // Twelve places serve as targets, and the seven with an item serve as sources too. With four
    // starts and two operations this makes 7 × 12 × 4 × 2 = 672 plans. A new kind of location
    // needs only a row here to be tried against all the others.
    const Place places[] = {
        {"local", kLocalFolder, kLocal},
        {"inside the Trash's folder", QUrl::fromLocalFile(trashFiles + QStringLiteral("/old/")),
         QUrl::fromLocalFile(trashFiles + QStringLiteral("/old/a.txt"))},
        {"the Trash", PLMTrashProvider::trashURL(), {}, Trash},
        {"Applications", PLMApplicationsProvider::applicationsURL(), {}, Applications},
        {"processes", PLMProcessProvider::processesURL(), {}},
        {"archive", kArchiveFolder, kArchive},
        {"device", kDeviceFolder, kDevice},
        {"the list of devices", kDeviceRoot, {}},
        {"connection", kConnectionFolder, kConnection},
        {"another connection", kOtherConnectionFolder, QUrl(QStringLiteral("plm-connection://other/home/b.txt"))},
        {"agent sessions", QUrl(QStringLiteral("plm-codex:///")), {}},
        {"a registered location", PLMTestLocationProvider::url(QStringLiteral("/in/")),
         PLMTestLocationProvider::url(QStringLiteral("/in/a.txt"))},
    };
    const auto registered = [](const QUrl &url) { return url.scheme() == QLatin1String(PLMTestPlaceScheme); };
    const PLMCopyStart starts[] = {PLMCopyStart::Command, PLMCopyStart::Drop, PLMCopyStart::Shelf, PLMCopyStart::Paste};
    // Many checks below stand under a condition and would pass if no plan ever met it. The ways
    // that occurred are collected so that the end of the test can show the main conditions were
    // met.
    QSet<int> waysSeen;
    for (const Place &from : places) {
        if (from.item.isEmpty()) {
            continue;
        }
        const PLMProviderCapabilities source = PLMCapabilitiesForURL(from.item);
        // The file scheme alone is not enough: an item whose location wants staging cannot be
        // handed to the local engine as it is.
        const bool sourceIsFile = from.item.isLocalFile() && !source.needsStaging;
        for (const Place &to : places) {
            const PLMProviderCapabilities folder = PLMCapabilitiesForURL(to.folder);
            for (const PLMCopyStart start : starts) {
                for (const Op operation : {Op::Copy, Op::Move}) {
                    // Names the pair, the start as the number of its enum value, and the
                    // operation; with this many plans a failure could not be placed without it.
                    const std::string what = std::string(from.name) + " → " + to.name + ", start "
                        + std::to_string(int(start)) + (operation == Op::Move ? ", move" : ", copy");
                    SCOPED_TRACE(what);
                    const PLMCopyPlan plan
                        = PLMPlanCopy(start, operation, {from.item}, false, target(to.folder, to.flag));
                    waysSeen.insert(int(plan.way));
                    const bool places = plan.way == W::Put || plan.way == W::GetThenPut;
                    // A folder that takes nothing must lead to a refusal. A paste may also come to
                    // nothing, because a clipboard without a local item can end as W::None instead
                    // of an error.
                    if (!folder.writable) {
                        EXPECT_TRUE(plan.way == W::Refused || (start == PLMCopyStart::Paste && plan.way == W::None));
                    }
                    if (places || plan.way == W::Get) {
                        EXPECT_TRUE(folder.writable);
                    }
                    // A plain get has no put after it, so it must write straight into a local
                    // folder, and it makes sense only for an item that is not a local file
                    // already.
                    if (plan.way == W::Get) {
                        EXPECT_FALSE(folder.needsStaging) << "a get brings items into a local folder";
                        EXPECT_TRUE(source.needsStaging) << "only items that are not local files are got";
                    }
                    // The two local puts and the folders that need no staging have to match in
                    // both directions: the engine never gets a folder of another kind, and a local
                    // folder never gets the put of another kind.
                    if (places) {
                        const bool local = plan.put == P::LocalEngine || plan.put == P::LocalFreeNames;
                        EXPECT_EQ(local, !folder.needsStaging) << "the put of the folder's own kind";
                    }
                    // Two cases are exempt. The put of archives takes entries of another archive
                    // directly, as in the row "move archive → archive". A paste plans a put for
                    // the folder whatever the items are, and the job then sorts out those that are
                    // not local.
                    if (plan.way == W::Put && plan.put != P::Archive && start != PLMCopyStart::Paste) {
                        EXPECT_TRUE(sourceIsFile) << "an item that is no local file is got first";
                    }
                    // Native moves and relays work between connections only, so both ends have to
                    // be one; any other pair must use a get or a put.
                    if (plan.way == W::Native || plan.way == W::Relay) {
                        EXPECT_TRUE(PLMIsConnectionURL(from.item) && PLMIsConnectionURL(to.folder));
                    }
                    if (plan.way == W::Native) {
                        EXPECT_EQ(operation, Op::Move);
                        EXPECT_EQ(from.item.host(), to.folder.host()) << "a location moves only its own items";
                    }
                    // The registered kind has no carrier of its own: its
                    // provider gets its items and puts into its folders.
                    if (registered(from.item) && plan.way != W::Refused && plan.way != W::None
                        && start != PLMCopyStart::Paste) {
                        // Pastes are left out, as they have no get. Refused and empty plans have
                        // none either.
                        EXPECT_EQ(plan.get, G::Provider);
                    }
                    if (registered(to.folder) && places) {
                        EXPECT_EQ(plan.put, P::Provider);
                    }
                    // Limited to local and registered items because others may be refused by their
                    // own rules: a move of archive entries into this place gives 1710.
                    if (registered(to.folder) && (sourceIsFile || registered(from.item))
                        && start != PLMCopyStart::Paste) {
                        EXPECT_TRUE(places) << "a local or registered item goes into the registered location";
                    }
                    // The plain case, a local file into a writable local folder, must be a direct
                    // put for every start. The start decides only the naming: a paste takes free
                    // names, the others use the ordinary engine. Flagged targets are left out
                    // because they are refused.
                    if (sourceIsFile && folder.writable && !folder.needsStaging && to.flag == Plain) {
                        EXPECT_EQ(plan.way, W::Put);
                        EXPECT_EQ(plan.put, start == PLMCopyStart::Paste ? P::LocalFreeNames : P::LocalEngine);
                    }
                }
            }
        }
    }
    // Each of these six ways has to have come up at least once; otherwise the checks for it were
    // never run. W::RejectApplicationsSource is not in the list, as the loop never marks the
    // source as the Applications catalogue.
    for (const W way : {W::Refused, W::Get, W::Put, W::GetThenPut, W::Native, W::Relay}) {
        EXPECT_TRUE(waysSeen.contains(int(way))) << "no pair took way " << int(way);
    }
}
