// SPDX-License-Identifier: GPL-3.0-or-later
// The shelf's rules as tables: transfer reasons by source kinds, copy or
// move and the active pane's kind; action reasons by action and set; rename
// names and the URLs items have after a rename; shelf tags.
#include "features/shelf/PLMCollectShelfRules.h"
#include "providers/PLMArchiveLocations.h"

#include <gtest/gtest.h>

namespace {

// The sources below are plain URLs; none of them has to exist. What the rules need to know about
// them comes from facts().
const QUrl kLocal = QUrl::fromLocalFile(QStringLiteral("/data/a.txt"));
const QUrl kLocalImage = QUrl::fromLocalFile(QStringLiteral("/data/p.jpg"));
// The upper-case suffix is deliberate input: the action table expects this file to count as an
// image just as p.jpg does.
const QUrl kLocalImage2 = QUrl::fromLocalFile(QStringLiteral("/data/q.PNG"));
const QUrl kLocalMovie = QUrl::fromLocalFile(QStringLiteral("/data/m.mov"));
// The one local URL that facts() reports as missing.
const QUrl kGone = QUrl::fromLocalFile(QStringLiteral("/data/gone.txt"));
// The host part names the connection. facts() knows ftp1, drive1 and dav1, while nobody, used
// further down, stands for a connection that is not set up.
const QUrl kRemote(QStringLiteral("plm-connection://ftp1/srv/r.txt"));
const QUrl kDrive(QStringLiteral("plm-connection://drive1/Reports/r.txt"));
// The slash at the end marks a folder, and a rename has to keep it.
const QUrl kDavFolder(QStringLiteral("plm-connection://dav1/share/dir/"));
const QUrl kUnconfigured(QStringLiteral("plm-connection://nobody/x.txt"));
const QUrl kDevice(QStringLiteral("plm-device://phone1/DCIM/i.jpg"));
// An entry inside z.zip, built with the same helper the program offers, so the test does not
// depend on how archive URLs are spelled.
const QUrl kArchive = PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(QStringLiteral("/data/z.zip")),
                                                                QStringLiteral("docs/e.txt"));
// A scheme the shelf has no source kind for. It is sorted as Unsupported, and both transfers and
// actions refuse it by name.
const QUrl kWeb(QStringLiteral("https://example.invalid/w.txt"));

const QUrl kLocalFolder = QUrl::fromLocalFile(QStringLiteral("/dest/"));
const QUrl kRemoteFolder(QStringLiteral("plm-connection://ftp1/in/"));
// These two are pane locations that are not folders to write into, so they serve as refused
// destinations.
const QUrl kApplications(QStringLiteral("plm-applications:///"));
const QUrl kProcesses(QStringLiteral("plm-process:///"));

// Gives the rules fixed answers in place of a disk, a set of connections and an active pane. The
// tables can then be checked without files, a network or a window, and a case changes just the
// destination and whether the pane is flattened.
PLMCollectShelfFacts facts(const QUrl &destination, bool flattened = false)
{
    PLMCollectShelfFacts facts;
    facts.localItemExists = [](const QUrl &url) { return url != kGone; };
    facts.destination = destination;
    facts.destinationFlattened = flattened;
    // Looks a connection up by the host of its URL and gives its type and its display name. The
    // display name is what a refusal shows, as in "FTP connections cannot rename items." Unknown
    // hosts give nullopt, which the rules report as a connection no longer configured.
    facts.connection = [](const QString &identifier) -> std::optional<PLMCollectShelfFacts::Connection> {
        if (identifier == u"ftp1") {
            return PLMCollectShelfFacts::Connection{QStringLiteral("ftp"), QStringLiteral("FTP")};
        }
        if (identifier == u"drive1") {
            return PLMCollectShelfFacts::Connection{QStringLiteral("google-drive"), QStringLiteral("Google Drive")};
        }
        if (identifier == u"dav1") {
            return PLMCollectShelfFacts::Connection{QStringLiteral("webdav"), QStringLiteral("WebDAV")};
        }
        return std::nullopt;
    };
    // Refuses a move into a local folder and allows one elsewhere. One set of facts can so show
    // both that the connection's own sentence is passed on unchanged and that an empty answer lets
    // the move through.
    facts.remoteMoveUnavailableReason = [](const QList<QUrl> &, const QUrl &destination) {
        return destination.isLocalFile() ? QStringLiteral("remote refuses") : QString();
    };
    facts.deviceMoveUnavailableReason = [](const QList<QUrl> &, const QUrl &) { return QString(); };
    return facts;
}

// The longer sentences are kept here because the table compares whole texts, and some of them are
// expected in more than one row.
constexpr char kArchiveMove[] = "Moving archive entries is intentionally disabled in the Shelf. Copy/Extract them "
                                "first, verify the result, then delete the originals explicitly.";
constexpr char kMixedMove[] = "A mixed-provider Move cannot be atomic. Move one source type at a time, or Copy the "
                              "full set and remove originals after verification.";
constexpr char kNotWritable[] = "The active pane is not a writable local, remote, device, or archive folder.";
constexpr char kFlattened[] = "Choose a normal destination folder; flattened panes are read-only transfer views.";

} // namespace

TEST(PLMCollectShelfRules, SourceKindsAndTheirSortedNames)
{
    // The local item is given twice and listed once. The names come back in alphabetical order and
    // not in the order of the URLs, so a message built from them reads the same however the set
    // was collected.
    EXPECT_EQ(PLMCollectShelfSortedKindNames({kRemote, kLocal, kArchive, kDevice, kWeb, kLocal}),
              (QStringList{QStringLiteral("Archive"), QStringLiteral("Device"), QStringLiteral("Local"),
                           QStringLiteral("Remote"), QStringLiteral("Unsupported")}));
    // The scheme alone does not make a device item: this URL has the device scheme but is not one,
    // while kDevice, with phone1 as its host and a path, is.
    EXPECT_EQ(PLMCollectShelfSourceKindForURL(QUrl(QStringLiteral("plm-device://devices/"))),
              PLMCollectShelfSourceKind::Unsupported);
}

TEST(PLMCollectShelfRules, TransferReasonBySourcesOperationAndActivePane)
{
    using T = PLMCollectShelfTransfer;
    // An empty reason means the transfer may go ahead. The name is printed when a row fails, since
    // many rows differ in one field.
    struct Case {
        const char *name;
        QList<QUrl> urls;
        T transfer;
        QUrl destination;
        bool flattened;
        QString reason;
    };
    // Several rows fix which reason wins when more than one could apply. {kArchive, kLocal} is
    // both an archive set and a mixed one, and a move has to give the archive sentence. {kLocal,
    // kGone} has a good item first, so the check must go past it and name the missing one. The
    // same mixed set of remote and local is allowed as a copy but refused as a move.
    const Case cases[] = {
        {"nothing", {}, T::Copy, kLocalFolder, false, QStringLiteral("Select one or more Shelf items.")},
        {"local copy into a local folder", {kLocal}, T::Copy, kLocalFolder, false, {}},
        {"local move into a local folder", {kLocal}, T::Move, kLocalFolder, false, {}},
        {"local copy into a remote folder", {kLocal}, T::Copy, kRemoteFolder, false, {}},
        {"a deleted local item",
         {kLocal, kGone},
         T::Copy,
         kLocalFolder,
         false,
         QStringLiteral("gone.txt is no longer available.")},
        {"an unsupported source",
         {kWeb},
         T::Copy,
         kLocalFolder,
         false,
         QStringLiteral("w.txt uses a source Pelmar cannot transfer safely.")},
        {"mixed copy proceeds (the window asks)", {kRemote, kLocal}, T::Copy, kLocalFolder, false, {}},
        {"mixed move", {kRemote, kLocal}, T::Move, kLocalFolder, false, QLatin1String(kMixedMove)},
        {"archive copy", {kArchive}, T::Copy, kLocalFolder, false, {}},
        {"archive move even alone", {kArchive}, T::Move, kLocalFolder, false, QLatin1String(kArchiveMove)},
        {"archive move before mixed", {kArchive, kLocal}, T::Move, kLocalFolder, false, QLatin1String(kArchiveMove)},
        {"into the applications", {kLocal}, T::Copy, kApplications, false, QLatin1String(kNotWritable)},
        {"into the processes", {kLocal}, T::Move, kProcesses, false, QLatin1String(kNotWritable)},
        {"into a flattened pane", {kLocal}, T::Copy, kLocalFolder, true, QLatin1String(kFlattened)},
        {"remote move asks the connection", {kRemote}, T::Move, kLocalFolder, false, QStringLiteral("remote refuses")},
        {"remote move the connection allows", {kRemote}, T::Move, kRemoteFolder, false, {}},
        {"device move", {kDevice}, T::Move, kLocalFolder, false, {}},
    };
    // The facts are built anew for each row because the destination and the flattened flag are
    // part of them. A null and an empty QString compare equal, so {} matches either kind of empty
    // answer.
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCollectShelfTransferUnavailableReason(c.urls, c.transfer, facts(c.destination, c.flattened)),
                  c.reason)
            << c.name;
    }
}

TEST(PLMCollectShelfRules, ActionReasonByActionAndSet)
{
    // Shared by actions 8 and 11, which refuse a set with anything but images in it.
    const QString onlyImages = QStringLiteral("This action needs supported image files only.");
    // The destination is part of a case because some actions depend on the active pane: 5, 6 and 7
    // are refused when it is not a local folder, whatever the items are.
    struct Case {
        int action;
        QList<QUrl> urls;
        QUrl destination;
        QString reason;
    };
    // The numbers 1 to 12 each have at least one row, and 0 and 13 lie just outside and get
    // sentences of their own. Checks on the set come first: an empty set, a missing file or an
    // unsupported source is refused before the action's own rule is looked at. Rename shows the
    // limits by source: FTP refuses, Drive and WebDAV allow, and an unknown connection has its own
    // reason. Compare Text counts items and accepts one remote file among the two.
    const Case cases[] = {
        {1, {}, kLocalFolder, QStringLiteral("Select one or more Shelf items.")},
        {1,
         {kLocal, kGone},
         kLocalFolder,
         QStringLiteral("gone.txt is unavailable or its provider cannot stage it safely.")},
        {7, {kWeb}, kLocalFolder, QStringLiteral("w.txt is unavailable or its provider cannot stage it safely.")},
        {0, {kLocal}, kLocalFolder, QStringLiteral("Choose a Shelf action.")},
        {1, {kLocal}, kLocalFolder, {}},
        {1,
         {kRemote},
         kLocalFolder,
         QStringLiteral("Duplicate changes the source location, so it is available only for local items. Copy remote "
                        "items to the active pane instead.")},
        {2,
         {kLocal, kLocalImage},
         kLocalFolder,
         QStringLiteral("Rename needs exactly one Shelf item. Use Batch Rename for a local selection.")},
        {2, {kLocal}, kLocalFolder, {}},
        {2, {kArchive}, kLocalFolder, {}},
        {2, {kRemote}, kLocalFolder, QStringLiteral("FTP connections cannot rename items.")},
        {2, {kDrive}, kLocalFolder, {}},
        {2, {kDavFolder}, kLocalFolder, {}},
        {2, {kUnconfigured}, kLocalFolder, QStringLiteral("The source connection is no longer configured.")},
        {3, {kLocal, kLocalImage}, kLocalFolder, {}},
        {3,
         {kLocal, kDevice},
         kLocalFolder,
         QStringLiteral("Batch Rename currently requires local items. Copy or move provider items locally first.")},
        {4, {kLocal, kRemote}, kLocalFolder, {}},
        {4,
         {kLocal},
         kLocalFolder,
         QStringLiteral("Compare Text needs exactly two files; virtual files are downloaded only after you start.")},
        {5, {kRemote}, kLocalFolder, QStringLiteral("Symlinks can point only to local filesystem items.")},
        {5, {kLocal}, kRemoteFolder, QStringLiteral("Open a normal local destination folder in the active pane.")},
        {5, {kLocal}, kLocalFolder, {}},
        {6, {kRemote}, kLocalFolder, {}},
        {6,
         {kLocal},
         kApplications,
         QStringLiteral("Open a normal local output folder in the active pane. Virtual inputs will be staged only "
                        "after confirmation.")},
        {7,
         {kLocalImage, kLocalMovie},
         kLocalFolder,
         QStringLiteral("Select only supported images or only supported videos.")},
        {7, {kLocalMovie}, kLocalFolder, {}},
        {7, {kLocalImage}, kRemoteFolder, QStringLiteral("Open a normal local output folder in the active pane.")},
        {8, {kLocalImage, kLocalMovie}, kLocalFolder, onlyImages},
        {9, {kLocalImage, kLocalImage2}, kLocalFolder, {}},
        {10, {kDevice}, kLocalFolder, {}},
        {11, {kLocal}, kLocalFolder, onlyImages},
        {12, {kLocalImage}, kLocalFolder, {}},
        {13, {kLocal}, kLocalFolder, QStringLiteral("This action is unavailable for the selected Shelf items.")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCollectShelfActionUnavailableReason(c.action, c.urls, facts(c.destination)), c.reason)
            << "action " << c.action << " on " << c.urls.size() << " items";
    }
}

TEST(PLMCollectShelfRules, NewNamesRefuseWhatCannotNameOneItem)
{
    const QString refused = QStringLiteral("Enter a valid name without slash characters.");
    // A colon or a leading dot is fine in a name. An empty text names nothing, "." and ".." mean
    // folders that are already there, a slash would make a path out of the name, and a NUL
    // character would cut it short.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        {QStringLiteral("b.txt"), true},   {QStringLiteral("a:b"), true},
        {QStringLiteral(".hidden"), true}, {QString(), false},
        {QStringLiteral("."), false},      {QStringLiteral(".."), false},
        {QStringLiteral("a/b"), false},    {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    // All refused names share one sentence. A failure prints the name through qPrintable, so the
    // row with the NUL character shows just its "a".
    for (const auto &c : cases) {
        EXPECT_EQ(PLMCollectShelfNameProblem(c.name), c.valid ? QString() : refused) << qPrintable(c.name);
    }
}

TEST(PLMCollectShelfRules, URLAfterRename)
{
    // The facts matter here because Drive and WebDAV items share one URL scheme. Only the
    // connection's type tells them apart, and they behave differently after a rename.
    const PLMCollectShelfFacts known = facts(kLocalFolder);
    struct Case {
        const char *name;
        QUrl url;
        // Tells whether the item is known to be a folder. With nullopt the URL itself has to show
        // it, as the trailing slash of the WebDAV folder does.
        std::optional<bool> isDirectory;
        QUrl expected;
    };
    // The new name replaces the last part of the path, and a folder ends in a slash afterwards
    // even if its old URL lacked one: /data/dir read as a folder becomes /data/b.txt/. For an
    // archive entry the part inside the archive changes, docs/e.txt to docs/b.txt, and the archive
    // stays. A Drive item's URL is expected back unchanged.
    const Case cases[] = {
        {"a local file", kLocal, false, QUrl::fromLocalFile(QStringLiteral("/data/b.txt"))},
        {"a local folder keeps its slash", QUrl::fromLocalFile(QStringLiteral("/data/dir/")), true,
         QUrl::fromLocalFile(QStringLiteral("/data/b.txt/"))},
        {"a local folder read as one", QUrl::fromLocalFile(QStringLiteral("/data/dir")), true,
         QUrl::fromLocalFile(QStringLiteral("/data/b.txt/"))},
        {"an archive entry stays in its archive", kArchive, std::nullopt,
         PLMArchiveLocations::archiveURLForFileURL(QUrl::fromLocalFile(QStringLiteral("/data/z.zip")),
                                                   QStringLiteral("docs/b.txt"))},
        {"a Drive item keeps its URL", kDrive, std::nullopt, kDrive},
        {"a remote folder keeps its slash", kDavFolder, std::nullopt,
         QUrl(QStringLiteral("plm-connection://dav1/share/b.txt/"))},
        {"a device item", kDevice, std::nullopt, QUrl(QStringLiteral("plm-device://phone1/DCIM/b.txt"))},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PLMCollectShelfRenamedURL(c.url, QStringLiteral("b.txt"), known, c.isDirectory), c.expected)
            << c.name;
    }
}

TEST(PLMCollectShelfRules, ShelfTagsReplaceOnlyTheColourTags)
{
    // Colour names are matched without regard to case, so "red" goes as well as "Green". Other
    // tags keep their place and the new colour comes last: project, red, Green with Blue chosen
    // gives project, Blue. An empty choice takes the colours away and adds none.
    const struct {
        QStringList before;
        const char *tag;
        QStringList after;
    } cases[] = {
        {{QStringLiteral("Red")}, "Blue", {QStringLiteral("Blue")}},
        {{QStringLiteral("project"), QStringLiteral("red"), QStringLiteral("Green")},
         "Blue",
         {QStringLiteral("project"), QStringLiteral("Blue")}},
        {{QStringLiteral("project"), QStringLiteral("Gray")}, "", {QStringLiteral("project")}},
        {{}, "Orange", {QStringLiteral("Orange")}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(PLMCollectShelfTagsAfterChoice(c.before, QLatin1String(c.tag)), c.after) << c.tag;
    }
    // %1 is the count and %2 the plural ending, which is "s" for 2 and nothing for 1. The text
    // around them stays as it is.
    EXPECT_EQ(PLMCollectShelfCountText(QStringLiteral("Tagged %1 item%2 Red"), 2),
              QStringLiteral("Tagged 2 items Red"));
    EXPECT_EQ(PLMCollectShelfCountText(QStringLiteral("Collected %1 item%2"), 1), QStringLiteral("Collected 1 item"));
}
