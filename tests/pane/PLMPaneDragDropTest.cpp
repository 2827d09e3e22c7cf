// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/dragdrop/PLMPaneDragDrop.h"
#include "pane/PLMFilePaneViewController.h"
#include "pane/chrome/PLMBreadcrumbSegments.h"
#include "pane/dragdrop/PLMPaneDragAndDrop.h"
#include "pane/listing/PLMPaneListing.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMTrashProvider.h"
#include "tests/pane/PLMPaneTestListings.h"
#include "tests/pane/PLMPaneTestSupport.h"
#include "tests/pane/PLMRecordingDelegate.h"
#include "tests/pane/PLMScriptedProvider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>

namespace {
// Checks what a dragged set of files carries, what a drop turns into, and how a location is split
// into breadcrumb segments. The helpers build their payloads through PLMPaneDragMimeData, so the
// decision tests read the same mime data that a drag writes. Drag and drop is tested from the
// inside out: first the decision functions alone, then PLMPaneDragDrop over a hand-made row list,
// then a whole pane that passes the drop to its delegate. Most rules sit in tables whose rows pair
// an input with the expected result, so a new rule usually means a new row.
std::unique_ptr<QMimeData> localDrag()
{
    // Two files rather than one, so that order and the separator between entries show up in the
    // checks.
    return PLMPaneDragMimeData({fileURL("/src/a.txt"), fileURL("/src/b.txt")});
}

std::unique_ptr<QMimeData> trashDrag()
{
    // The path is built from the provider's own home Trash folder, so the source is recognised by
    // where it lies and the name old.txt plays no part.
    return PLMPaneDragMimeData({fileURL(PLMTrashProvider::homeTrashURL().toLocalFile() + "/old.txt")});
}

std::unique_ptr<QMimeData> remoteDrag()
{
    // Neither URL is a local file, which sends the payload down the private-type route instead of
    // the uri-list one.
    return PLMPaneDragMimeData({QUrl("plm-connection://srv/a.txt"), QUrl("plm-connection://srv/b.txt")});
}
} // namespace

TEST(PLMPaneDragAndDrop, WhatADragCarries)
{
    // Local files travel in the standard formats: URLs, plus plain paths joined by a newline as
    // text. The private type is left off.
    const auto local = localDrag();
    ASSERT_TRUE(local);
    EXPECT_EQ(local->urls(), (QList<QUrl>{fileURL("/src/a.txt"), fileURL("/src/b.txt")}));
    EXPECT_EQ(local->text(), "/src/a.txt\n/src/b.txt");
    EXPECT_FALSE(local->hasFormat(PLMDraggedURLMimeType));

    // Remote items carry neither URLs nor text, so a program that reads only those formats finds
    // nothing to take. The addresses sit in the private type, one per line.
    const auto remote = remoteDrag();
    ASSERT_TRUE(remote);
    EXPECT_FALSE(remote->hasUrls());
    EXPECT_FALSE(remote->hasText());
    EXPECT_EQ(remote->data(PLMDraggedURLMimeType), "plm-connection://srv/a.txt\nplm-connection://srv/b.txt");

    // Nothing to drag gives a null pointer, not empty mime data, so callers have to test the
    // result before using it.
    EXPECT_EQ(PLMPaneDragMimeData({}), nullptr);
    // Other programs are offered copy only.
    EXPECT_EQ(PLMPaneDragSourceActions(PLMDragTarget::OtherProgram), Qt::CopyAction);
    // Inside the program both actions are on offer, and the drop side picks between them.
    EXPECT_EQ(PLMPaneDragSourceActions(PLMDragTarget::ThisProgram), Qt::CopyAction | Qt::MoveAction);
}

TEST(PLMPaneDragAndDrop, PrivateTypeOnlyFromThisProgram)
{
    const auto remote = remoteDrag();
    // The same payload is read twice and only the stated origin differs: two URLs for this
    // program, none for another. The private type is therefore ignored when it arrives from
    // outside.
    EXPECT_EQ(PLMDraggedURLsFromMimeData(*remote, PLMDragOrigin::ThisProgram).size(), 2);
    EXPECT_TRUE(PLMDraggedURLsFromMimeData(*remote, PLMDragOrigin::OtherProgram).isEmpty());

    QMimeData repeated;
    // Five lines go in and two URLs come out: the blank line, the second p/x and the line that is
    // no address are dropped, and the rest keep their first-seen order.
    repeated.setData(PLMDraggedURLMimeType, "plm-device://p/x\n\nplm-device://p/x\nnot a url\nplm-device://p/y");
    EXPECT_EQ(PLMDraggedURLsFromMimeData(repeated, PLMDragOrigin::ThisProgram),
              (QList<QUrl>{QUrl("plm-device://p/x"), QUrl("plm-device://p/y")}));

    // Another program's uri-list: local files only.
    QMimeData foreign;
    // Three entries shrink to one, because the web address is not a local file and the second /x
    // repeats the first.
    foreign.setUrls({fileURL("/x"), QUrl("https://example.com/"), fileURL("/x")});
    EXPECT_EQ(PLMDraggedURLsFromMimeData(foreign, PLMDragOrigin::OtherProgram), QList<QUrl>{fileURL("/x")});
}

TEST(PLMPaneDragAndDrop, ListDropDecision)
{
    using Kind = PLMDropTarget::Kind;
    using Op = PLMDropOperation;
    const QUrl here = fileURL("/data/here");
    // A default target means no row is under the pointer, so an accepted drop goes to the folder
    // being shown.
    const PLMDropTarget background;
    const PLMDropTarget folderRow{Kind::FolderRow, fileURL("/data/here/sub")};
    const PLMDropTarget parentRow{Kind::ParentRow, fileURL("/data")};
    // A parent row with an empty URL has nowhere to put the files, and the table expects such a
    // drop to be refused.
    const PLMDropTarget rootParent{Kind::ParentRow, QUrl()};
    const Qt::DropActions copyMove = Qt::CopyAction | Qt::MoveAction;
    // The table below stores raw pointers into these three payloads, so they have to stay alive
    // until the loop has finished.
    const auto local = localDrag();
    const auto trash = trashDrag();
    const auto remote = remoteDrag();

    const struct {
        const char *what;
        const QMimeData *data;
        QUrl current;
        PLMDropTarget target;
        PLMDragOrigin origin;
        // Narrower than the origin: the drag began in the very list it is dropped on. The flag
        // decides, not the paths, since these rows still carry files from /src while the list
        // shows /data/here. It turns the default from copy to move, and makes a drop on empty
        // space do nothing.
        bool ownList;
        // What the source offers binds only foreign drags. With Shift and copy alone on offer, a
        // foreign drop stays a copy, yet the same input from this program becomes a move. A
        // foreign source offering only move gets a move without any key, and one offering only
        // links is refused.
        Qt::DropActions actions;
        // Shift asks for a move and Ctrl for a copy. Ctrl matters where move is the default, as in
        // the own list or for files dragged out of the Trash within this program.
        Qt::KeyboardModifiers modifiers;
        Op operation;
        // Left empty in the rows that expect Op::None, because the loop compares it only for
        // accepted drops.
        QUrl destination;
    } cases[] = {
        {"other pane, plain", local.get(), here, background, PLMDragOrigin::ThisProgram, false, Qt::CopyAction,
         Qt::NoModifier, Op::Copy, here},
        {"other pane, Shift", local.get(), here, background, PLMDragOrigin::ThisProgram, false, Qt::CopyAction,
         Qt::ShiftModifier, Op::Move, here},
        {"own list onto a folder", local.get(), here, folderRow, PLMDragOrigin::ThisProgram, true, Qt::CopyAction,
         Qt::NoModifier, Op::Move, folderRow.rowURL},
        {"own list with Ctrl", local.get(), here, folderRow, PLMDragOrigin::ThisProgram, true, Qt::CopyAction,
         Qt::ControlModifier, Op::Copy, folderRow.rowURL},
        {"own list onto empty space",
         local.get(),
         here,
         background,
         PLMDragOrigin::ThisProgram,
         true,
         Qt::CopyAction,
         Qt::NoModifier,
         Op::None,
         {}},
        {"out of the Trash", trash.get(), here, background, PLMDragOrigin::ThisProgram, false, Qt::CopyAction,
         Qt::NoModifier, Op::Move, here},
        {"out of the Trash, Ctrl", trash.get(), here, background, PLMDragOrigin::ThisProgram, false, Qt::CopyAction,
         Qt::ControlModifier, Op::Copy, here},
        {"foreign, copy only, Shift", local.get(), here, background, PLMDragOrigin::OtherProgram, false, Qt::CopyAction,
         Qt::ShiftModifier, Op::Copy, here},
        {"foreign, copy and move, Shift", local.get(), here, background, PLMDragOrigin::OtherProgram, false, copyMove,
         Qt::ShiftModifier, Op::Move, here},
        {"foreign, move only", local.get(), here, background, PLMDragOrigin::OtherProgram, false, Qt::MoveAction,
         Qt::NoModifier, Op::Move, here},
        {"foreign, link only",
         local.get(),
         here,
         background,
         PLMDragOrigin::OtherProgram,
         false,
         Qt::LinkAction,
         Qt::NoModifier,
         Op::None,
         {}},
        {"foreign Trash files, copy only", trash.get(), here, background, PLMDragOrigin::OtherProgram, false,
         Qt::CopyAction, Qt::NoModifier, Op::Copy, here},
        {"foreign private type",
         remote.get(),
         here,
         background,
         PLMDragOrigin::OtherProgram,
         false,
         copyMove,
         Qt::NoModifier,
         Op::None,
         {}},
        {"own remote items", remote.get(), here, background, PLMDragOrigin::ThisProgram, false, Qt::CopyAction,
         Qt::NoModifier, Op::Copy, here},
        {"onto ..", local.get(), here, parentRow, PLMDragOrigin::ThisProgram, true, Qt::CopyAction, Qt::NoModifier,
         Op::Move, fileURL("/data")},
        {"onto .. of a connection", local.get(), QUrl("plm-connection://srv/a/b"),
         PLMDropTarget{Kind::ParentRow, QUrl("plm-connection://srv/a")}, PLMDragOrigin::ThisProgram, false,
         Qt::CopyAction, Qt::NoModifier, Op::Copy, QUrl("plm-connection://srv/a")},
        {"onto .. without a parent",
         local.get(),
         here,
         rootParent,
         PLMDragOrigin::ThisProgram,
         false,
         Qt::CopyAction,
         Qt::NoModifier,
         Op::None,
         {}},
        {"into the Trash",
         local.get(),
         QUrl("plmtrash://root/"),
         background,
         PLMDragOrigin::ThisProgram,
         false,
         Qt::CopyAction,
         Qt::NoModifier,
         Op::None,
         {}},
        {"into the applications",
         local.get(),
         QUrl("plm-applications://installed/"),
         background,
         PLMDragOrigin::ThisProgram,
         false,
         Qt::CopyAction,
         Qt::NoModifier,
         Op::None,
         {}},
    };
    for (const auto &row : cases) {
        // Names the row in a failure message, since each row fails on the same source lines.
        SCOPED_TRACE(row.what);
        // A fresh request for each row, so no field carries over from the row before. The loop
        // leaves locationRefusesDrops alone, which means the Trash and applications rows are
        // refused on account of their URL.
        PLMListDropRequest request;
        request.currentURL = row.current;
        request.target = row.target;
        request.origin = row.origin;
        request.fromOwnList = row.ownList;
        request.sourceActions = row.actions;
        request.modifiers = row.modifiers;
        const PLMDropDecision decision = PLMDecideListDrop(request, *row.data);
        EXPECT_EQ(decision.operation, row.operation);
        // The operation has been checked by now, so a row that was wrongly refused still fails
        // even though its destination is skipped.
        if (decision.accepted()) {
            EXPECT_EQ(decision.destination, row.destination);
        }
    }
    // The location can also refuse by flag, for places whose URL looks like an ordinary folder, as
    // this one does.
    PLMListDropRequest refused;
    refused.currentURL = here;
    refused.locationRefusesDrops = true;
    EXPECT_FALSE(PLMDecideListDrop(refused, *local).accepted());
}

TEST(PLMPaneDragAndDrop, BreadcrumbDropDecision)
{
    const QUrl segment = fileURL("/data");
    const auto local = localDrag();
    const auto remote = remoteDrag();
    // Without a key, a drop on a breadcrumb copies, as it does on another pane's empty space.
    EXPECT_EQ(
        PLMDecideBreadcrumbDrop(segment, *local, Qt::NoModifier, PLMDragOrigin::ThisProgram, Qt::CopyAction).operation,
        PLMDropOperation::Copy);
    EXPECT_EQ(PLMDecideBreadcrumbDrop(segment, *local, Qt::ShiftModifier, PLMDragOrigin::ThisProgram, Qt::CopyAction)
                  .operation,
              PLMDropOperation::Move);
    // Shift cannot turn this into a move, because the foreign source offers copy only. The call
    // before it has the same key and the same offer, but comes from this program and moves.
    EXPECT_EQ(PLMDecideBreadcrumbDrop(segment, *local, Qt::ShiftModifier, PLMDragOrigin::OtherProgram, Qt::CopyAction)
                  .operation,
              PLMDropOperation::Copy);
    // Breadcrumbs are stricter than lists here: the program's own remote items are refused, while
    // a list showing a local folder accepts them as a copy.
    EXPECT_EQ(
        PLMDecideBreadcrumbDrop(segment, *remote, Qt::NoModifier, PLMDragOrigin::ThisProgram, Qt::CopyAction).operation,
        PLMDropOperation::None);
    // The files go into the folder that the segment stands for, not into the one the pane is
    // showing.
    EXPECT_EQ(PLMDecideBreadcrumbDrop(segment, *local, Qt::NoModifier, PLMDragOrigin::ThisProgram, Qt::CopyAction)
                  .destination,
              segment);
}

TEST(PLMPaneDragDrop, RowsAndDrops)
{
    // PLMFolderListing puts ".." first, so the rows are "..", a.txt and sub, at 0, 1 and 2. The
    // list is declared before dragDrop, which is given its address, and so outlives it.
    PLMItemList rows = PLMFolderListing("/data/start", {"a.txt"});
    rows.append(PLMItem::itemWithName("sub", fileURL("/data/start/sub"), PLMItemKindFolder, 0, {}, {}, "folder"));
    PLMDragDropLocation location{fileURL("/data/start")};
    // The callback captures the location by reference. Changes made to it further down are picked
    // up by the same object without rebuilding it.
    PLMPaneDragDrop dragDrop(&rows, [&] { return location; });
    struct Accepted {
        QList<QUrl> urls;
        QUrl destination;
        PLMDropOperation operation;
    };
    std::vector<Accepted> accepted;
    // The lambda is connected without a receiver object, so it runs directly during the emit and
    // the results can be read as soon as acceptDrop returns.
    QObject::connect(&dragDrop, &PLMPaneDragDrop::dropAccepted,
                     [&](const QList<QUrl> &urls, const QUrl &destination, PLMDropOperation operation) {
                         accepted.push_back({urls, destination, operation});
                     });

    const qsizetype parentRow = 0;
    const qsizetype fileRow = 1;
    const qsizetype folderRow = 2;
    // Fatal checks, because every later expectation relies on these row numbers.
    ASSERT_EQ(rows.at(parentRow)->kind, PLMItemKindParent);
    ASSERT_EQ(rows.at(fileRow)->url, fileURL("/data/start/a.txt"));
    // ".." never travels; rows out of range are left out.
    EXPECT_EQ(dragDrop.dragMimeDataForRows({parentRow, 9}), nullptr);
    // The parent row is dropped from the selection without spoiling it: two rows are asked for and
    // one URL is carried.
    const auto data = dragDrop.dragMimeDataForRows({parentRow, fileRow});
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls(), QList<QUrl>{fileURL("/data/start/a.txt")});

    const auto other = localDrag();
    // The offered action is fixed at copy, so the move expected for the Shift drop below comes
    // from the key and the origin.
    auto drop = [](qsizetype row, PLMDragOrigin origin, bool fromOwnList, Qt::KeyboardModifiers modifiers) {
        return PLMListDrop{row, origin, fromOwnList, Qt::CopyAction, modifiers};
    };
    // Aimed at the folder row, so the destination is sub and not the folder being shown.
    EXPECT_TRUE(dragDrop.acceptDrop(*other, drop(folderRow, PLMDragOrigin::ThisProgram, false, Qt::ShiftModifier)));
    EXPECT_TRUE(dragDrop.acceptDrop(*other, drop(parentRow, PLMDragOrigin::ThisProgram, false, Qt::NoModifier)));
    // A file row is no folder: the drop lands in the shown folder.
    EXPECT_TRUE(dragDrop.acceptDrop(*other, drop(fileRow, PLMDragOrigin::OtherProgram, false, Qt::NoModifier)));
    // The pane's own items onto the folder they are in.
    EXPECT_FALSE(dragDrop.acceptDrop(*data, drop(-1, PLMDragOrigin::ThisProgram, true, Qt::NoModifier)));
    // Four drops were tried and three recorded: the refused one emits nothing. The check is fatal
    // because the lines below index into the vector.
    ASSERT_EQ(accepted.size(), 3u);
    EXPECT_EQ(accepted[0].destination, fileURL("/data/start/sub"));
    EXPECT_EQ(accepted[0].operation, PLMDropOperation::Move);
    // This destination is the URL of the ".." row, which PLMFolderListing derived by cutting the
    // last part off /data/start.
    EXPECT_EQ(accepted[1].destination, fileURL("/data"));
    EXPECT_EQ(accepted[1].operation, PLMDropOperation::Copy);
    EXPECT_EQ(accepted[2].destination, fileURL("/data/start"));
    EXPECT_EQ(accepted[2].urls, (QList<QUrl>{fileURL("/src/a.txt"), fileURL("/src/b.txt")}));

    // Places whose rows do not travel, and those that take no drops.
    const struct {
        PLMDragDropLocationKind kind;
        // Flattening alone stops both directions, even in an ordinary location.
        bool flattened;
        bool drags;
        // Tested on the folder row, not on empty space. That is why the applications location can
        // take a drop here although its own URL is refused as a destination in the decision table.
        bool drops;
    } cases[] = {
        {PLMDragDropLocationKind::Ordinary, true, false, false},
        {PLMDragDropLocationKind::ProcessViewer, false, false, false},
        {PLMDragDropLocationKind::CodexChat, false, false, false},
        {PLMDragDropLocationKind::Applications, false, false, true},
    };
    for (const auto &c : cases) {
        // Only the kind and the flattened flag change. The URL stays /data/start, so any
        // difference in the result comes from these two fields.
        location.kind = c.kind;
        location.flattened = c.flattened;
        EXPECT_EQ(dragDrop.dragMimeDataForRows({fileRow}) != nullptr, c.drags) << int(c.kind);
        EXPECT_EQ(dragDrop.dropDecision(*other, drop(folderRow, PLMDragOrigin::OtherProgram, false, Qt::NoModifier))
                      .accepted(),
                  c.drops)
            << int(c.kind);
    }
}

// The pane hands an accepted drop to its delegate.
TEST(PLMFilePaneDragDrop, AcceptedDropsReachTheDelegate)
{
    PLMPaneHarness harness;
    auto &pane = harness.controller();
    // The reload leaves a listing request waiting in the scripted provider, and the pane has these
    // rows only once answerLast has delivered them.
    pane.reload();
    PLMItemList items = PLMFolderListing("/data/start", {"a.txt"});
    items.append(PLMItem::itemWithName("sub", fileURL("/data/start/sub"), PLMItemKindFolder, 0, {}, {}, "folder"));
    harness.local().answerLast(items);

    // The row is looked up by URL, because the pane may order its rows differently from the list
    // it was handed.
    const qsizetype folderRow = pane.listing().rowForURL(fileURL("/data/start/sub"));
    ASSERT_GT(folderRow, 0);
    const auto other = localDrag();
    EXPECT_TRUE(pane.dragDrop()->acceptDrop(
        *other, PLMListDrop{folderRow, PLMDragOrigin::ThisProgram, false, Qt::CopyAction, Qt::ShiftModifier}));
    ASSERT_EQ(harness.delegate.drops.size(), 1u);
    EXPECT_EQ(harness.delegate.drops[0].directory, fileURL("/data/start/sub"));
    // The delegate receives the operation as a plain bool, and Shift within this program makes it
    // true.
    EXPECT_TRUE(harness.delegate.drops[0].move);
    EXPECT_EQ(harness.delegate.drops[0].urls, (QList<QUrl>{fileURL("/src/a.txt"), fileURL("/src/b.txt")}));

    // The pane tells it what it shows: a flattened listing's rows stay.
    const qsizetype fileRow = pane.listing().rowForURL(fileURL("/data/start/a.txt"));
    // Checked before flattening as well, so the null that follows is due to the flag and not to a
    // wrong row number.
    EXPECT_NE(pane.dragDrop()->dragMimeDataForRows({fileRow}), nullptr);
    pane.listing().setFlattenHierarchy(true);
    EXPECT_EQ(pane.dragDrop()->dragMimeDataForRows({fileRow}), nullptr);
}

TEST(PLMBreadcrumbSegments, Labels)
{
    const struct {
        QString title;
        // Up to 30 characters are kept whole. A title of 31 becomes its first 27 plus three dots,
        // which is 30 again. Tabs and line breaks turn into spaces, other control characters
        // vanish, runs of spaces shrink to one, and both ends are trimmed.
        QString label;
    } cases[] = {
        {"", ""},
        {QString(30, u'a'), QString(30, u'a')},
        {QString(31, u'b'), QString(27, u'b') + "..."},
        {"a\tb\nc", "a b c"},
        {QString("x") + QChar(1) + QChar(127) + "y", "xy"},
        {"  padded   name  ", "padded name"},
    };
    for (const auto &row : cases) {
        EXPECT_EQ(PLMNavigationLabel(row.title), row.label) << row.title.toStdString();
    }
}

TEST(PLMBreadcrumbSegments, SegmentsByKindOfLocation)
{
    using Kind = PLMBreadcrumbContext::Kind;
    // Names that need a lookup come from callbacks, so the segments can be checked without real
    // volumes, devices or saved connections.
    PLMBreadcrumbContext context;
    context.rootVolumeName = [] { return QStringLiteral("Disk"); };
    context.trashRootContainingURL
        = [](const QUrl &) { return QUrl::fromLocalFile("/home/u/.local/share/Trash/files"); };
    // Only srv1 is known. For any other identifier the trail falls back to a single segment that
    // shows the whole URL.
    context.connectionWithIdentifier = [](const QString &identifier) -> std::optional<PLMBreadcrumbConnection> {
        if (identifier == "srv1") {
            return PLMBreadcrumbConnection{"srv1", "Office", QUrl("plm-connection://srv1/")};
        }
        return std::nullopt;
    };
    context.deviceDisplayName = [](const QUrl &) { return QStringLiteral("Phone"); };
    const QUrl codexRoot("plm-codex://codex/");
    const QUrl project("plm-codex://codex/project/L3dvcmsvYXBw");
    const QUrl chat("plm-codex-chat://thread/t1");
    // The project's title is the last part of the folder returned here, so /work/app is shown as
    // "app". Other URLs get an empty string.
    context.codexProjectFolderForURL
        = [project](const QUrl &url) { return url == project ? QStringLiteral("/work/app") : QString(); };
    // The second half of the pair puts the project between the root and the chat. Without a pair
    // the trail has only the root and a general "Codex Chat" label.
    context.codexChatTitleAndProject = [chat, project](const QUrl &url) -> std::optional<std::pair<QString, QUrl>> {
        if (url == chat) {
            return std::pair(QStringLiteral("Fix the build"), project);
        }
        return std::nullopt;
    };

    // Works on a copy, so the shared context keeps its default kind for the rows that use it
    // directly.
    const auto with = [&context](Kind kind) {
        PLMBreadcrumbContext copy = context;
        copy.kind = kind;
        return copy;
    };
    const struct {
        const char *what;
        QUrl url;
        PLMBreadcrumbContext context;
        // A trail starts at the root of its own kind of place. Files in the Trash show "Trash",
        // "a", "b" and none of the home folders above, while an archive shows the disk folders
        // leading to it, then itself, then the folders inside.
        QStringList titles;
        // Compared separately from the titles, since a title can lose information. The byte E9 is
        // shown as a replacement character but has to survive in the URL, or the segment would
        // lead to another folder.
        QList<QUrl> urls;
    } cases[] = {
        {"root", fileURL("/"), context, {"Disk"}, {fileURL("/")}},
        {"two levels",
         fileURL("/data/docs"),
         context,
         {"Disk", "data", "docs"},
         {fileURL("/"), fileURL("/data"), fileURL("/data/docs")}},
        {"names that are not UTF-8 keep their bytes in the segments' URLs",
         QUrl::fromEncoded("file:///caf%E9/a%FF"),
         context,
         {"Disk", "caf\uFFFD", "a\uFFFD"},
         {fileURL("/"), QUrl::fromEncoded("file:///caf%E9"), QUrl::fromEncoded("file:///caf%E9/a%FF")}},
        {"trash root",
         fileURL("/home/u/.local/share/Trash/files"),
         with(Kind::Trash),
         {"Trash"},
         {QUrl("plmtrash://root/")}},
        {"inside the trash",
         fileURL("/home/u/.local/share/Trash/files/a/b"),
         with(Kind::Trash),
         {"Trash", "a", "b"},
         {QUrl("plmtrash://root/"), fileURL("/home/u/.local/share/Trash/files/a"),
          fileURL("/home/u/.local/share/Trash/files/a/b")}},
        {"process viewer",
         QUrl("plm-process://processes"),
         with(Kind::ProcessViewer),
         {"Process Viewer"},
         {QUrl("plm-process://processes")}},
        {"device list", QUrl("plm-device://devices/"), context, {"Devices"}, {QUrl("plm-device://devices/")}},
        {"device folder",
         QUrl("plm-device://phone1/DCIM/100 A"),
         context,
         {"Devices", "Phone", "DCIM", "100 A"},
         {QUrl("plm-device://devices/"), QUrl("plm-device://phone1/"), QUrl("plm-device://phone1/DCIM"),
          QUrl("plm-device://phone1/DCIM/100%20A")}},
        {"known connection",
         QUrl("plm-connection://srv1/a/b"),
         context,
         {"Office", "a", "b"},
         {QUrl("plm-connection://srv1/"), QUrl("plm-connection://srv1/a"), QUrl("plm-connection://srv1/a/b")}},
        {"unknown connection",
         QUrl("plm-connection://gone/a"),
         context,
         {"plm-connection://gone/a"},
         {QUrl("plm-connection://gone/a")}},
        {"agent root", codexRoot, context, {"Codex"}, {codexRoot}},
        {"agent project", project, context, {"Codex", "app"}, {codexRoot, project}},
        {"agent chat", chat, context, {"Codex", "app", "Fix the build"}, {codexRoot, project, chat}},
        {"agent chat before its names are read",
         QUrl("plm-codex-chat://thread/t2"),
         context,
         {"Codex", "Codex Chat"},
         {codexRoot, QUrl("plm-codex-chat://thread/t2")}},
        // The archive's own folders, the archive, the folders inside it.
        {"archive",
         QUrl("plm-archive://browse/dir?archive=/data/some-long-archive-name.zip"),
         context,
         {"Disk", "data", "some-long-archive-name.zip", "dir"},
         {fileURL("/"), fileURL("/data"),
          PLMArchiveLocations::archiveRootURLForFileURL(fileURL("/data/some-long-archive-name.zip")),
          PLMArchiveLocations::archiveURLForFileURL(fileURL("/data/some-long-archive-name.zip"), "dir")}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        const QList<PLMBreadcrumbSegment> segments = PLMBreadcrumbSegmentsForURL(row.url, row.context);
        QStringList titles;
        QList<QUrl> urls;
        for (const PLMBreadcrumbSegment &segment : segments) {
            titles << segment.title;
            urls << segment.url;
        }
        EXPECT_EQ(titles, row.titles);
        EXPECT_EQ(urls, row.urls);
        // Fatal, because first() and cbegin() + 1 below both need at least one segment.
        ASSERT_FALSE(segments.isEmpty());
        EXPECT_TRUE(segments.first().resourceRoot);
        // With a single segment the range is empty and none_of returns true. In longer trails no
        // later segment may be marked, not even the archive's own.
        EXPECT_TRUE(std::none_of(segments.cbegin() + 1, segments.cend(),
                                 [](const PLMBreadcrumbSegment &segment) { return segment.resourceRoot; }));
    }
}
