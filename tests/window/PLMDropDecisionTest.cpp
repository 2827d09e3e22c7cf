// SPDX-License-Identifier: GPL-3.0-or-later
// The drop decision: kinds of dropped items × kinds of the folder × copy or
// move → path, or the refusal with its code.
#include "jobs/transfers/PLMDropDecision.h"
#include "jobs/transfers/PLMCopyMoveOperation.h"

#include <gtest/gtest.h>

namespace {

using Route = PLMDropRoute;
// Runs PLMDecideDrop on fixed URLs and checks the route, the code and whether a text comes with
// it; a second test pins the exact wording. The dropped items and folders are shared constants,
// told apart by scheme, host and two flags. Nothing is read or written, so a row needs only URLs
// and an operation.
constexpr auto Copy = PLMCopyMoveOperation::Copy;
constexpr auto Move = PLMCopyMoveOperation::Move;

QUrl u(const char *text)
{
    return QUrl(QString::fromLatin1(text));
}

const QUrl localFile = u("file:///home/u/a.txt");
const QUrl remoteFile = u("plm-connection://c1/pub/a.txt");
// The part after # is the path inside the archive; z.zip itself is the file on disk.
const QUrl entry = u("plm-archive:///home/u/z.zip#/dir/a.txt");
const QUrl deviceFile = u("plm-device://ios-1/DCIM/a.jpg");

// The two flags left out are false; where given, they stand in the order trash, flattened.
const PLMDropRouteTarget localFolder{u("file:///home/u/dest/")};
// Connection c2 differs from the c1 of remoteFile, so the remote rows show a transfer between two
// servers, which a drop accepts for moves too.
const PLMDropRouteTarget remoteFolder{u("plm-connection://c2/in/")};
const PLMDropRouteTarget archiveFolder{u("plm-archive:///home/u/y.zip#/")};
const PLMDropRouteTarget deviceFolder{u("plm-device://ios-1/Downloads/")};
// The host "devices" means the list itself, which refuses a drop that deviceFolder takes.
const PLMDropRouteTarget deviceList{u("plm-device://devices/")};
const PLMDropRouteTarget processes{u("plm-process:///")};
const PLMDropRouteTarget trash{u("plmtrash:///"), true, false};
// Has the same URL as localFolder, so the refusal can come only from the flag.
const PLMDropRouteTarget flattened{u("file:///home/u/dest/"), false, true};

// Remote items are looked for first, then device items, then archive entries, and what remains is
// local. One remote item among local files makes the whole drop remote. An entry mixed with a
// local file is staged, while the entry alone is extracted directly.
TEST(PLMDropRouting, KindsByKinds)
{
    struct Case {
        const char *name;
        QList<QUrl> urls;
        PLMDropRouteTarget target;
        // Moves are narrower than copies: an archive entry may be copied into a folder but not
        // moved there, while device and remote items may do both.
        PLMCopyMoveOperation operation;
        Route route;
        // Defaults to 0, so only the refused rows spell it out.
        qint64 code = 0;
    } cases[] = {
        {"nothing", {}, localFolder, Copy, Route::None},
        // Refusals of the folder come first, whatever is dropped.
        {"remote onto the Trash", {remoteFile}, trash, Move, Route::Refused, 1842},
        {"local onto the Trash", {localFile}, trash, Copy, Route::Refused, 1842},
        {"remote onto a flattened pane", {remoteFile}, flattened, Move, Route::Refused, 1840},
        {"archive onto a flattened pane", {entry}, flattened, Copy, Route::Refused, 1840},
        // Remote items.
        {"remote copy into a folder", {remoteFile}, localFolder, Copy, Route::ConnectionDownload},
        {"remote move into a folder", {remoteFile}, localFolder, Move, Route::ConnectionDownload},
        {"remote copy onto a connection", {remoteFile}, remoteFolder, Copy, Route::RemoteToRemote},
        {"remote move onto a connection", {remoteFile}, remoteFolder, Move, Route::RemoteToRemote},
        {"remote copy into an archive", {remoteFile}, archiveFolder, Copy, Route::StageRemoteThenLocal},
        {"remote move into an archive", {remoteFile}, archiveFolder, Move, Route::Refused, 1842},
        {"remote move onto a device", {remoteFile}, deviceFolder, Move, Route::Refused, 1842},
        {"remote mixed with local decides as remote",
         {localFile, remoteFile},
         localFolder,
         Copy,
         Route::ConnectionDownload},
        // Device items.
        {"device copy into a folder", {deviceFile}, localFolder, Copy, Route::DeviceDownload},
        {"device move into a folder", {deviceFile}, localFolder, Move, Route::DeviceDownload},
        {"device move into an archive", {deviceFile}, archiveFolder, Move, Route::Refused, 1842},
        {"device copy onto a connection", {deviceFile}, remoteFolder, Copy, Route::StageVirtualThenLocal},
        // Archive entries.
        {"archive copy into a folder", {entry}, localFolder, Copy, Route::ArchiveExtract},
        {"archive move into a folder", {entry}, localFolder, Move, Route::Refused, 1842},
        {"archive copy onto a connection", {entry}, remoteFolder, Copy, Route::StageVirtualThenLocal},
        {"archive copy into another archive", {entry}, archiveFolder, Copy, Route::StageVirtualThenLocal},
        {"archive and local into a folder", {localFile, entry}, localFolder, Copy, Route::StageVirtualThenLocal},
        // Local files, by the folder's kind.
        {"local copy into a folder", {localFile}, localFolder, Copy, Route::Local},
        {"local move into a folder", {localFile}, localFolder, Move, Route::Local},
        {"local move onto a connection", {localFile}, remoteFolder, Move, Route::ConnectionUpload},
        {"local copy into an archive", {localFile}, archiveFolder, Copy, Route::ArchiveAdd},
        {"local move onto a device", {localFile}, deviceFolder, Move, Route::DeviceUpload},
        {"local onto the device list", {localFile}, deviceList, Copy, Route::Refused, 1841},
        {"local onto the process list", {localFile}, processes, Move, Route::Refused, 1841},
    };
    for (const Case &c : cases) {
        const PLMDropRouting decision = PLMDecideDrop(c.urls, c.target, c.operation);
        EXPECT_EQ(decision.route, c.route) << c.name;
        EXPECT_EQ(decision.errorCode, c.code) << c.name;
        // Ties text and code together: a refusal must explain itself, and an accepted drop must
        // carry no text.
        EXPECT_EQ(decision.errorMessage.isEmpty(), c.code == 0) << c.name;
    }
}

// Code 1842 stands for several refusals, among them the Trash, a moved archive entry and a remote
// move into an archive, so only the wording tells them apart.
TEST(PLMDropRouting, RefusalTextsNameTheAction)
{
    EXPECT_EQ(PLMDecideDrop({remoteFile}, trash, Move).errorMessage,
              QStringLiteral("Move cannot use Trash as a target. Use Delete to move items to Trash."));
    // Says "this pane", as the drop lands there; the copy and move commands say "the target pane"
    // for the same refusal.
    EXPECT_EQ(PLMDecideDrop({localFile}, flattened, Copy).errorMessage,
              QStringLiteral("Copy needs a normal target folder. Turn off Flatten File Hierarchy in this pane first."));
    EXPECT_EQ(PLMDecideDrop({entry}, localFolder, Move).errorMessage,
              QStringLiteral("Dragging remote, archive, or device items supports copy. Use the Move command after "
                             "verifying the copy if needed."));
    EXPECT_EQ(PLMDecideDrop({remoteFile}, archiveFolder, Move).errorMessage,
              QStringLiteral("Dragging remote items can move to normal folders or remote connections."));
    // The one text here that does not depend on the operation or the kind of item.
    EXPECT_EQ(PLMDecideDrop({localFile}, processes, Copy).errorMessage,
              QStringLiteral("This pane cannot accept dropped files."));
}

} // namespace
