// SPDX-License-Identifier: GPL-3.0-or-later

#include "jobs/transfers/PLMCopyMoveDispatch.h"
#include "jobs/transfers/PLMLocationKinds.h"

#include <gtest/gtest.h>

namespace {

using Op = PLMCopyMoveOperation;
using R = PLMTransferRoute;

// Checks how copies and moves are routed, using URLs alone: no files are created and nothing is
// transferred. The constants stand for each kind of source and target, and the first test runs
// them through PLMDecideCopyMove as a table of route, error code and message. The later tests
// cover the choice for sources that are plain local files, the refusal of special targets, and the
// helpers that build and classify URLs. A new kind of location needs a constant here and rows in
// both tables.
const QUrl kLocal = QUrl::fromLocalFile(QStringLiteral("/src/a.txt"));
const QUrl kLocal2 = QUrl::fromLocalFile(QStringLiteral("/src/b.txt"));
// The path runs on from the archive file into the archive: x.zip is the file, inner/a.txt the
// entry.
const QUrl kArchive(QStringLiteral("plm-archive:///src/x.zip/inner/a.txt"));
const QUrl kDevice(QStringLiteral("plm-device://phone/DCIM/a.jpg"));
// Shares the host "server" with kConnectionFolder, which is what allows the native move between
// them.
const QUrl kConnection(QStringLiteral("plm-connection://server/home/a.txt"));

const QUrl kLocalFolder = QUrl::fromLocalFile(QStringLiteral("/dst/"));
const QUrl kArchiveFolder(QStringLiteral("plm-archive:///dst/y.zip/dir/"));
// On the same phone as kDevice; moving between the two is refused all the same.
const QUrl kDeviceFolder(QStringLiteral("plm-device://phone/Music/"));
// The host "devices" stands for the list of devices, not for a folder on one of them, so nothing
// can be uploaded here.
const QUrl kDeviceRoot(QStringLiteral("plm-device://devices/"));
const QUrl kConnectionFolder(QStringLiteral("plm-connection://server/upload/"));
// Differs from kConnectionFolder only in its host, so the refused move to it depends on the host
// alone.
const QUrl kOtherConnectionFolder(QStringLiteral("plm-connection://other/upload/"));
// Has no folder behind it and serves as the target that none of the special paths accept.
const QUrl kProcessList(QStringLiteral("plm-process:///"));

// One flag for each special target, plus one pair that shows which refusal wins when both apply.
enum TargetFlag { Plain, Trash, Applications, Flattened, TrashAndFlattened };

// Fills the target in the order trash, applications, flattened. TrashAndFlattened, for example,
// gives true, false, true.
PLMTransferTarget target(const QUrl &url, TargetFlag flag = Plain)
{
    return {url, flag == Trash || flag == TrashAndFlattened, flag == Applications,
            flag == Flattened || flag == TrashAndFlattened};
}

// The refusal texts are compared in full, so a change of wording in the dispatch has to be made
// here as well.
const QString kCopyArchive = QStringLiteral("Archive items can be copied only to a normal folder.");
const QString kMoveArchive
    = QStringLiteral("Archive items can be moved only to a normal folder or supported device folder.");
const QString kCopyRemote
    = QStringLiteral("Copying remote items needs a normal folder or mounted device in the target pane.");
const QString kMoveRemote
    = QStringLiteral("Moving remote items needs a normal folder or mounted device in the target pane.");
// Goes with code 1805, for device items moved anywhere but a local folder. Copying the same items
// to a connection is allowed by staging them first.
const QString kMoveDevice = QStringLiteral("Moving device items is currently supported to normal folders. Use Copy "
                                           "for archives or remote targets, then delete after verifying.");

} // namespace

// Every pair of source and target kinds the commands meet, first match wins.
TEST(PLMCopyMoveDispatchTest, SourceAndTargetKindsPickThePathOrTheRefusal)
{
    // The checks run in a fixed order that the first rows pin down: an applications source, an
    // empty selection, a refused target, and only then the kinds of source and target. An empty
    // selection aimed at the Trash therefore gives None, not a refusal.
    const struct {
        // Printed with a failed check, as the loop's line number is the same for all rows.
        const char *what;
        // The same kinds can part ways by operation: device to connection is staged for a copy but
        // refused with 1805 for a move.
        Op operation;
        // A device or connection item counts wherever it stands in the list, while an archive
        // entry counts only in first place. So {kArchive, kDevice} to a local folder is a device
        // download, and {kLocal, kArchive} to the process list is Local, though {kArchive} alone
        // is refused there.
        QList<QUrl> sources;
        // Beats everything else, even an empty list or a Trash target, and has a route of its own
        // with no code or message.
        bool applicationsSource;
        // Trash is tested before flattened, so a target with both flags gives 1842 and not 1840.
        PLMTransferTarget target;
        // ConnectionNativeMove needs all sources on the target's own connection: {kConnection,
        // kLocal} to the same server is refused with 1722.
        R route;
        // Zero for all routes but Refused. 1840 to 1842 come from the target's flags, the other
        // codes from the pairing of source and target.
        qint64 code;
        // Left empty where the code is zero.
        QString message;
    } cases[] = {
        {"applications source",
         Op::Copy,
         {kLocal},
         true,
         target(kLocalFolder, Trash),
         R::RejectApplicationsSource,
         0,
         {}},
        {"applications source (move)", Op::Move, {}, true, target(kLocalFolder), R::RejectApplicationsSource, 0, {}},
        {"nothing selected asks the target nothing", Op::Copy, {}, false, target(kLocalFolder, Trash), R::None, 0, {}},
        {"into the Trash",
         Op::Copy,
         {kLocal},
         false,
         target(kLocalFolder, Trash),
         R::Refused,
         1842,
         QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.")},
        {"into Applications",
         Op::Move,
         {kLocal},
         false,
         target(kLocalFolder, Applications),
         R::Refused,
         1841,
         QStringLiteral("Move needs a normal target folder. Applications is an app catalog.")},
        {"into a flattened pane",
         Op::Copy,
         {kLocal},
         false,
         target(kLocalFolder, Flattened),
         R::Refused,
         1840,
         QStringLiteral(
             "Copy needs a normal target folder. Turn off Flatten File Hierarchy in the target pane first.")},
        {"Trash before flattened",
         Op::Copy,
         {kDevice},
         false,
         target(kLocalFolder, TrashAndFlattened),
         R::Refused,
         1842,
         QStringLiteral("Copy cannot use Trash as a target. Use Delete to move items to Trash.")},

        {"copy device → local", Op::Copy, {kDevice}, false, target(kLocalFolder), R::DeviceDownload, 0, {}},
        {"copy device anywhere in the list",
         Op::Copy,
         {kArchive, kDevice},
         false,
         target(kLocalFolder),
         R::DeviceDownload,
         0,
         {}},
        {"copy device → connection",
         Op::Copy,
         {kDevice},
         false,
         target(kConnectionFolder),
         R::StageDeviceThenLocal,
         0,
         {}},
        {"copy device → device root", Op::Copy, {kDevice}, false, target(kDeviceRoot), R::StageDeviceThenLocal, 0, {}},
        {"copy local → device", Op::Copy, {kLocal}, false, target(kDeviceFolder), R::StageVirtualThenLocal, 0, {}},
        {"copy archive → device", Op::Copy, {kArchive}, false, target(kDeviceFolder), R::StageVirtualThenLocal, 0, {}},
        {"copy connection → local", Op::Copy, {kConnection}, false, target(kLocalFolder), R::ConnectionDownload, 0, {}},
        {"copy connection → connection",
         Op::Copy,
         {kConnection},
         false,
         target(kConnectionFolder),
         R::Refused,
         1720,
         kCopyRemote},
        {"copy connection → archive",
         Op::Copy,
         {kLocal, kConnection},
         false,
         target(kArchiveFolder),
         R::Refused,
         1720,
         kCopyRemote},
        {"copy local → connection",
         Op::Copy,
         {kLocal},
         false,
         target(kConnectionFolder),
         R::StageArchiveThenUpload,
         0,
         {}},
        {"copy archive → connection",
         Op::Copy,
         {kArchive},
         false,
         target(kConnectionFolder),
         R::StageArchiveThenUpload,
         0,
         {}},
        {"copy local → archive", Op::Copy, {kLocal}, false, target(kArchiveFolder), R::ArchiveAdd, 0, {}},
        {"copy archive → local", Op::Copy, {kArchive, kLocal}, false, target(kLocalFolder), R::ArchiveExtract, 0, {}},
        {"copy archive → process list",
         Op::Copy,
         {kArchive},
         false,
         target(kProcessList),
         R::Refused,
         1710,
         kCopyArchive},
        {"only the first source decides the archive path",
         Op::Copy,
         {kLocal, kArchive},
         false,
         target(kProcessList),
         R::Local,
         0,
         {}},
        {"copy local → local", Op::Copy, {kLocal, kLocal2}, false, target(kLocalFolder), R::Local, 0, {}},
        {"copy local → device root goes local (and is refused there)",
         Op::Copy,
         {kLocal},
         false,
         target(kDeviceRoot),
         R::Local,
         0,
         {}},

        {"move device → local", Op::Move, {kDevice}, false, target(kLocalFolder), R::DeviceDownload, 0, {}},
        {"move device → connection",
         Op::Move,
         {kDevice},
         false,
         target(kConnectionFolder),
         R::Refused,
         1805,
         kMoveDevice},
        {"move device → device", Op::Move, {kDevice}, false, target(kDeviceFolder), R::Refused, 1805, kMoveDevice},
        {"move local → device", Op::Move, {kLocal}, false, target(kDeviceFolder), R::StageVirtualThenLocal, 0, {}},
        {"move archive → device", Op::Move, {kArchive}, false, target(kDeviceFolder), R::Refused, 1710, kMoveArchive},
        {"move connection → device",
         Op::Move,
         {kConnection},
         false,
         target(kDeviceFolder),
         R::Refused,
         1722,
         kMoveRemote},
        {"move connection → local", Op::Move, {kConnection}, false, target(kLocalFolder), R::ConnectionDownload, 0, {}},
        {"move within one connection",
         Op::Move,
         {kConnection},
         false,
         target(kConnectionFolder),
         R::ConnectionNativeMove,
         0,
         {}},
        {"move to another connection",
         Op::Move,
         {kConnection},
         false,
         target(kOtherConnectionFolder),
         R::Refused,
         1722,
         kMoveRemote},
        {"move local and remote items to a connection",
         Op::Move,
         {kConnection, kLocal},
         false,
         target(kConnectionFolder),
         R::Refused,
         1722,
         kMoveRemote},
        {"move local → connection",
         Op::Move,
         {kLocal},
         false,
         target(kConnectionFolder),
         R::StageArchiveThenUpload,
         0,
         {}},
        {"move archive → archive", Op::Move, {kArchive}, false, target(kArchiveFolder), R::ArchiveAdd, 0, {}},
        {"move archive → local", Op::Move, {kArchive}, false, target(kLocalFolder), R::ArchiveMoveOut, 0, {}},
        {"move archive → process list",
         Op::Move,
         {kArchive},
         false,
         target(kProcessList),
         R::Refused,
         1710,
         kMoveArchive},
        {"move local → local", Op::Move, {kLocal}, false, target(kLocalFolder), R::Local, 0, {}},
    };
    // The checks in the loop are EXPECTs, so one wrong row does not hide the ones after it.
    for (const auto &row : cases) {
        const PLMTransferDecision decision
            = PLMDecideCopyMove(row.operation, row.sources, row.applicationsSource, row.target);
        EXPECT_EQ(decision.route, row.route) << row.what;
        EXPECT_EQ(decision.errorCode, row.code) << row.what;
        // A null QString equals an empty one, so {} in a row accepts either.
        EXPECT_EQ(decision.errorMessage, row.message) << row.what;
    }
}

// Covers the step where the sources are plain files and only the target matters. It also settles
// the table row above that sends a copy to the device root down the Local route: here that target
// comes out as NotWritable.
TEST(PLMCopyMoveDispatchTest, LocalSourcesGoByTheTargetKind)
{
    const struct {
        // Only the URL is passed, without flags, so the Trash has to be known by its plmtrash
        // scheme here. For devices the host decides: "phone" or no host is a folder, "devices" is
        // not.
        QUrl target;
        PLMLocalSourcesRoute route;
    } cases[] = {
        {kDeviceFolder, PLMLocalSourcesRoute::DeviceUpload},
        {QUrl(QStringLiteral("plm-device:///DCIM/")), PLMLocalSourcesRoute::DeviceUpload}, // no host: a device folder
        {kDeviceRoot, PLMLocalSourcesRoute::NotWritable},
        {kConnectionFolder, PLMLocalSourcesRoute::ConnectionUpload},
        {kArchiveFolder, PLMLocalSourcesRoute::ArchiveAdd},
        {kLocalFolder, PLMLocalSourcesRoute::LocalEngine},
        {kProcessList, PLMLocalSourcesRoute::NotWritable},
        {QUrl(QStringLiteral("plmtrash:///")), PLMLocalSourcesRoute::NotWritable},
    };
    for (const auto &row : cases) {
        // The rows carry no name, so the target URL labels a failure; it is converted to
        // std::string so that gtest prints readable text.
        EXPECT_EQ(PLMLocalSourcesRouteForTarget(row.target), row.route) << row.target.toString().toStdString();
    }
}

// The action's name becomes the subject of the message. With none given, the sentence starts with
// "This operation" instead.
TEST(PLMCopyMoveDispatchTest, RefusalsNameTheActionOrThisOperation)
{
    EXPECT_EQ(PLMTargetRefusal(target(kLocalFolder, Trash), QString()).errorMessage,
              QStringLiteral("This operation cannot use Trash as a target. Use Delete to move items to Trash."));
    // None is the answer for a target that may be used, so callers have to test the route and not
    // expect a message.
    EXPECT_EQ(PLMTargetRefusal(target(kLocalFolder), QStringLiteral("Compress")).route, R::None);
}

TEST(PLMCopyMoveDispatchTest, BuiltURLsKeepTheHostAndEncodeThePath)
{
    const QUrl base(QStringLiteral("plm-connection://server/home/"));
    // A bare # would start the fragment and cut the path off after "a b", so it has to become %23.
    // FullyEncoded is needed to see this, since the default form of toString() shows the space
    // decoded.
    EXPECT_EQ(PLMConnectionURLByAppendingName(base, QStringLiteral("a b#1.txt"), PLMItemIsDirectory::No)
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("plm-connection://server/home/a%20b%231.txt"));
    // A directory gets a closing slash, which lets the result serve as the base for the next name.
    EXPECT_EQ(PLMConnectionURLByAppendingName(base, QStringLiteral("dir"), PLMItemIsDirectory::Yes).toString(),
              QStringLiteral("plm-connection://server/home/dir/"));
    // The base has neither path nor slash, so the separator between the host and the name has to
    // be added.
    EXPECT_EQ(PLMDeviceURLByAppendingName(QUrl(QStringLiteral("plm-device://phone")), QStringLiteral("DCIM"),
                                          PLMItemIsDirectory::Yes)
                  .toString(),
              QStringLiteral("plm-device://phone/DCIM/"));
    // One match is enough, and it need not come first: the archive entry stands second here.
    EXPECT_TRUE(PLMURLsContainArchiveEntryURL({kLocal, kArchive}));
    // An empty list contains no kind at all.
    EXPECT_FALSE(PLMURLsContainConnectionURL({}));
}
