// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMCommands.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "features/images/PLMMainWindowImages.h"
#include "features/images/PLMResizeImageSheet.h"
#include "jobs/images/PLMImageWriteBack.h"
#include "pane/PLMPane.h"
#include "providers/PLMArchiveLocations.h"
#include "tests/media/PLMImageTestFixtures.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestFakeRemote.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/staging/PLMMainWindowStaging.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"
#include "window/targets/PLMMainWindowTargets.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using Controller = PLMMainWindowController;

// Applies the orientation stored in the file, so size and pixels are those a viewer shows. Without
// it a photo stored sideways would come back with its sides swapped.
QImage readShown(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read();
}

// Lists the colours row by row from the top left, so an expected picture can be written as a flat
// list in reading order.
QList<QColor> pixels(const QImage &image)
{
    QList<QColor> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours << image.pixelColor(x, y);
        }
    }
    return colours;
}

// Lists the working files an edit may leave in a folder. Their names start with a dot, so without
// the Hidden filter the list would be empty whatever was there, and the checks built on it would
// prove nothing.
QStringList hiddenEdits(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".plm-image-*")}, QDir::Files | QDir::Hidden);
}

// Writes back by copying into the fake connection's folder, or refuses.
class FolderWriteBack final : public PLMImageWriteBack
{
public:
    explicit FolderWriteBack(QString folder) : m_folder(std::move(folder)) { }
    // When set, an upload is answered with EACCES and the target is not touched, though the
    // attempt is still added to uploads.
    bool refuse = false;
    // Targets in the order they were asked for, refused ones included, so its size tells how far a
    // batch has come.
    QList<QUrl> uploads;
    // Runs before the answer to each upload, with the count so far.
    std::function<void(qsizetype)> beforeAnswer;

    // Notes the target, copies or refuses, calls the hook, and then posts the answer to the event
    // loop. The caller therefore has to keep running events to get its completion.
    void uploadToConnection(const QUrl &localFile, const QUrl &url, PLMErrorCompletion completion) override
    {
        uploads.append(url);
        PLMOptionalError error;
        if (refuse) {
            error = PLMErrorValue::fromErrno(EACCES);
        } else {
            // The URL's path starts with a slash, so it can be joined to the folder as it is:
            // "/six.png" gives m_folder + "/six.png".
            const QString target = m_folder + url.path();
            // QFile::copy does not overwrite, so without this an upload over the original would
            // fail with EIO.
            QFile::remove(target);
            if (!QFile::copy(localFile.toLocalFile(), target)) {
                error = PLMErrorValue::fromErrno(EIO);
            }
        }
        // At this point the file is already replaced, but the batch has not been told yet. That is
        // the moment the cancel test needs.
        if (beforeAnswer) {
            beforeAnswer(uploads.size());
        }
        // As the providers do: the answer comes later, on the main queue.
        QMetaObject::invokeMethod(
            qApp, [completion, error] { completion(error); }, Qt::QueuedConnection);
    }
    void replaceDeviceFile(const QUrl &, const QUrl &, PLMErrorCompletion completion) override
    {
        // The tests here use no device files. A batch that came this way by mistake would get an
        // error instead of passing unnoticed.
        completion(PLMErrorValue::fromErrno(ENOTSUP));
    }

private:
    QString m_folder;
};

// Owns a tree with the folders photos, out and remote, and the window that works on it. A test
// writes its files, opens the window with makeWindow, picks items with select or an override, and
// starts the command through runBatch, which returns once the batch has ended or the wait is over.
class PLMImageToolsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests press default keys, and a keymap changed by an earlier test in the same
        // process would send them elsewhere.
        PLMKeymap::resetDefaultHotkeys();
        tree.folder(QStringLiteral("photos")).folder(QStringLiteral("out")).folder(QStringLiteral("remote"));
    }
    // Closes the window while the tree whose folders it shows still exists.
    void TearDown() override { controller.reset(); }

    QString path(const QString &name) const { return tree.path(name); }
    // The trailing slash matters: makeWindow waits until a pane's URL equals this one exactly.
    QUrl folder(const QString &name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }

    void makeWindow(const QUrl &left, const QUrl &right)
    {
        controller = std::make_unique<Controller>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(left);
        controller->rightPane()->goToURL(right);
        controller->showWindow();
        // Folders are listed in the background, so both panes must have arrived and finished
        // listing before a test can select anything. A failure here leaves just this helper; the
        // test body goes on.
        ASSERT_TRUE(PLMWaitFor([&] {
            return controller->leftPane()->currentURL() == left && controller->rightPane()->currentURL() == right
                && !controller->leftPane()->isListingInProgress() && !controller->rightPane()->isListingInProgress();
        }));
        // Makes the left pane the active one, to match select, which picks its files there.
        controller->setActivePane(controller->leftPane());
    }

    void select(const QString &pattern)
    {
        PLMPane *pane = controller->leftPane();
        // Tests write or replace files after the window is open, so the pane has to read the
        // folder again.
        pane->reload();
        // The selection is repeated on each poll, since the pattern can match nothing until the
        // new listing has come in.
        ASSERT_TRUE(PLMWaitFor([&] {
            PLMTestSelectMatching(*pane, pattern);
            return !pane->isListingInProgress() && !pane->selectedURLs().isEmpty();
        })) << pattern.toStdString();
    }

    bool press(int key, Qt::KeyboardModifiers modifiers) { return PLMTestWindowKeyDown(*controller, key, modifiers); }

    // Runs `start` and waits for the image batch it starts to end; its final
    // task title.
    QString runBatch(const std::function<void()> &start)
    {
        // Empty means that the batch has not ended. The signal is connected before start() runs,
        // so even a batch that ends at once is noticed.
        QString finalTitle;
        PLMMainWindowImages &images = PLMMainWindowImages::forWindow(*controller);
        const QMetaObject::Connection connection
            = QObject::connect(&images, &PLMMainWindowImages::batchFinished,
                               [&finalTitle](const QString &, const QString &title) { finalTitle = title; });
        start();
        // The result is not checked here: after 30 seconds the title is still empty, and the
        // caller's comparison with the expected title fails.
        PLMWaitFor([&] { return !finalTitle.isEmpty(); }, std::chrono::seconds(30));
        // The slot holds a reference to the local finalTitle, so it must be gone before this
        // function returns, or a late signal would write to a dead variable.
        QObject::disconnect(connection);
        return finalTitle;
    }

    PLMTestTree tree;
    std::unique_ptr<Controller> controller;
};

} // namespace

// Each of the five commands, by its key where it has one, edits the selected
// picture in place: every pixel lands where the transform puts it, and no
// hidden file is left beside it.
TEST_F(PLMImageToolsWindowTest, EachCommandEditsTheSelectedPictureInPlace)
{
    const QColor r = Qt::red, g = Qt::green, b = Qt::blue, y = Qt::yellow, c = Qt::cyan, m = Qt::magenta;
    struct Case {
        PLMCommand command;
        int key; // 0: through the command registry (no default key)
        Qt::KeyboardModifiers modifiers;
        QSize size;
        QList<QColor> pixels;
    };
    // The picture is 3 wide and 2 high: r g b over y c m. Turned clockwise, its left column read
    // from below becomes the top row, y r, followed by c g and m b. The half turn reverses the
    // whole list, the horizontal mirror reverses each row, and the vertical mirror swaps the two
    // rows.
    const Case cases[] = {
        {PLMCommand::RotateImagesClockwise, Qt::Key_R, Qt::ControlModifier, {2, 3}, {y, r, c, g, m, b}},
        {PLMCommand::RotateImagesCounterclockwise, 0, {}, {2, 3}, {b, m, g, c, r, y}},
        {PLMCommand::RotateImages180, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier, {3, 2}, {m, c, y, b, g, r}},
        {PLMCommand::MirrorImagesHorizontally,
         Qt::Key_M,
         Qt::ControlModifier | Qt::AltModifier,
         {3, 2},
         {b, g, r, m, c, y}},
        {PLMCommand::MirrorImagesVertically,
         Qt::Key_M,
         Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier,
         {3, 2},
         {y, c, m, r, g, b}},
    };
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    for (const Case &test : cases) {
        SCOPED_TRACE(int(test.command));
        const QString picture = path(QStringLiteral("photos/six.png"));
        // The previous row edited this file in place, so each row has to start again from a fresh
        // picture.
        QFile::remove(picture);
        ASSERT_TRUE(PLMSixColourImage().save(picture));
        select(QStringLiteral("six.png"));
        const QString finalTitle = runBatch([&] {
            if (test.key != 0) {
                EXPECT_TRUE(press(test.key, test.modifiers));
            } else {
                controller->handleCommand(test.command);
            }
        });
        EXPECT_EQ(finalTitle, QStringLiteral("Image task complete"));
        const QImage edited(picture);
        EXPECT_EQ(edited.size(), test.size);
        // Converting first means the comparison does not depend on the pixel format in which the
        // saved file happens to load.
        EXPECT_EQ(pixels(edited.convertToFormat(QImage::Format_RGB32)), test.pixels);
        EXPECT_EQ(hiddenEdits(path(QStringLiteral("photos"))), QStringList());
    }
}

// Ctrl+R on a phone photo stored sideways turns it as it is seen, and the
// camera model and colour profile stay.
TEST_F(PLMImageToolsWindowTest, CtrlRTurnsASidewaysPhotoAsItIsSeen)
{
    if (!PLMImageToolExists(QStringLiteral("exiftool"))) {
        GTEST_SKIP() << "exiftool is not installed";
    }
    const QString photo = path(QStringLiteral("photos/phone.jpg"));
    ASSERT_TRUE(PLMWriteSidewaysPhoto(photo));
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    select(QStringLiteral("phone.jpg"));
    EXPECT_EQ(runBatch([&] { EXPECT_TRUE(press(Qt::Key_R, Qt::ControlModifier)); }),
              QStringLiteral("Image task complete"));
    const QImage shown = readShown(photo);
    // The size is the one after the turn: the photo was seen as 16 by 32 before. A clockwise turn
    // takes the top to the right and the bottom to the left, so red, now on the right, was at the
    // top.
    ASSERT_EQ(shown.size(), QSize(32, 16));
    // JPEG does not keep colours exactly, so they are sampled well inside the picture and compared
    // with some tolerance.
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(shown, 4, 8), Qt::blue));
    EXPECT_TRUE(PLMColourIsClose(PLMColourNear(shown, 28, 8), Qt::red));
    // Orientation 1 means that the pixels are stored upright. Had the old value stayed on pixels
    // that were already turned, a viewer would turn them once more.
    EXPECT_EQ(PLMExifTag(photo, QStringLiteral("Orientation")), QStringLiteral("1"));
    EXPECT_EQ(PLMExifTag(photo, QStringLiteral("Model")), QLatin1String(kPLMTestCameraModel));
    EXPECT_FALSE(PLMExifTag(photo, QStringLiteral("ProfileDescription")).isEmpty());
}

// A picture edited in place is saved as every file is: a second name of it
// (a hard link elsewhere) shows the turned picture too.
TEST_F(PLMImageToolsWindowTest, APictureWithASecondNameStaysOneFile)
{
    const QString picture = path(QStringLiteral("photos/six.png"));
    ASSERT_TRUE(PLMSixColourImage().save(picture));
    // Both names now stand for the same file. An edit that renamed a new file over six.png would
    // split them, and same.png would keep its old size of 3 by 2.
    ASSERT_EQ(::link(QFile::encodeName(picture).constData(),
                     QFile::encodeName(path(QStringLiteral("out/same.png"))).constData()),
              0);
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    select(QStringLiteral("six.png"));
    EXPECT_EQ(runBatch([&] { EXPECT_TRUE(press(Qt::Key_R, Qt::ControlModifier)); }),
              QStringLiteral("Image task complete"));
    EXPECT_EQ(QImage(path(QStringLiteral("out/same.png"))).size(), QSize(2, 3));
    EXPECT_EQ(hiddenEdits(path(QStringLiteral("photos"))), QStringList());
}

// A batch goes on past an item it cannot edit: the broken file stays as it
// was, the good one is turned, and the task's end counts the failure.
TEST_F(PLMImageToolsWindowTest, AFileThatCannotBeEditedIsLeftAsItWasAndCounted)
{
    ASSERT_TRUE(PLMSixColourImage().save(path(QStringLiteral("photos/a-good.png"))));
    tree.file(QStringLiteral("photos/b-broken.png"), "not a picture at all");
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    // The pattern selects both files, so they go through one batch and its final title has to
    // cover a success and a failure together.
    select(QStringLiteral("*.png"));
    EXPECT_EQ(runBatch([&] { controller->handleCommand(PLMCommand::RotateImagesClockwise); }),
              QStringLiteral("Image task complete. 1 failed"));
    EXPECT_EQ(QImage(path(QStringLiteral("photos/a-good.png"))).size(), QSize(2, 3));
    // Compares the full contents, so a broken file that was rewritten or emptied is noticed as
    // well.
    EXPECT_EQ(tree.read(QStringLiteral("photos/b-broken.png")), "not a picture at all");
    EXPECT_EQ(hiddenEdits(path(QStringLiteral("photos"))), QStringList());
}

// An image inside a zip is staged, turned and put back into the archive.
TEST_F(PLMImageToolsWindowTest, RotatingInsideAZipWritesTheEntryBack)
{
    if (!PLMImageToolExists(QStringLiteral("zip")) || !PLMImageToolExists(QStringLiteral("unzip"))) {
        GTEST_SKIP() << "zip or unzip is not installed";
    }
    // The picture lies in the root, where zip also runs, so the entry is called six.png, without a
    // folder in front. The entry's URL below depends on that.
    ASSERT_TRUE(PLMSixColourImage().save(path(QStringLiteral("six.png"))));
    QProcess zip;
    zip.setWorkingDirectory(tree.root());
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("photos/album.zip"), QStringLiteral("six.png")});
    ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    const QUrl entry = PLMArchiveLocations::archiveURLForFileURL(
        QUrl::fromLocalFile(path(QStringLiteral("photos/album.zip"))), QStringLiteral("six.png"));
    // Makes the command act on the entry without opening the archive in a pane. It is cleared once
    // the batch has ended, so it cannot apply to a later command.
    controller->targets()->setFileActionOverride({entry}, folder(QStringLiteral("out")));
    EXPECT_EQ(runBatch([&] { controller->handleCommand(PLMCommand::RotateImagesClockwise); }),
              QStringLiteral("Image task complete"));
    controller->targets()->clearFileActionOverride();
    QProcess unzip;
    // With -p, unzip writes the entry's bytes to its output. The archive is thus checked by
    // another program and not by the code that wrote it.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), path(QStringLiteral("photos/album.zip")), QStringLiteral("six.png")});
    ASSERT_TRUE(unzip.waitForFinished());
    EXPECT_EQ(QImage::fromData(unzip.readAllStandardOutput()).size(), QSize(2, 3));
}

// An image on a connection is downloaded, turned and uploaded over itself;
// an upload that fails counts the item failed and leaves the remote file.
TEST_F(PLMImageToolsWindowTest, RotatingOnAConnectionUploadsOrLeavesTheOriginal)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "upload refused" : "upload accepted");
        const QString remoteFile = path(QStringLiteral("remote/six.png"));
        // The first round leaves a turned picture behind, and the second has to start from the
        // original again.
        QFile::remove(remoteFile);
        ASSERT_TRUE(PLMSixColourImage().save(remoteFile));
        const QByteArray before = tree.read(QStringLiteral("remote/six.png"));
        PLMSettingsStore::sharedStore().setLayoutValue(true, QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        PLMTestFakeRemote remote(path(QStringLiteral("remote")));
        makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
        // Both the download side and the write-back are replaced before the command runs, so the
        // whole way there and back stays within the test's own folder.
        controller->staging()->setConnectionDownloads(&remote);
        auto writeBack = std::make_shared<FolderWriteBack>(path(QStringLiteral("remote")));
        writeBack->refuse = refuse;
        PLMMainWindowImages::forWindow(*controller).setWriteBack(writeBack);
        const QUrl item = PLMTestFakeRemote::url("/six.png");
        controller->targets()->setFileActionOverride({item}, folder(QStringLiteral("out")));
        const QString finalTitle = runBatch([&] { controller->handleCommand(PLMCommand::RotateImagesClockwise); });
        controller->targets()->clearFileActionOverride();
        // The upload is tried once in both rounds, and its target is the very item that was
        // downloaded.
        EXPECT_EQ(writeBack->uploads, QList<QUrl>{item});
        if (refuse) {
            EXPECT_EQ(finalTitle, QStringLiteral("Image task complete. 1 failed"));
            // The refusing write-back touches nothing itself, so equal bytes show that no other
            // step wrote to the remote file.
            EXPECT_EQ(tree.read(QStringLiteral("remote/six.png")), before);
        } else {
            EXPECT_EQ(finalTitle, QStringLiteral("Image task complete"));
            EXPECT_EQ(QImage(remoteFile).size(), QSize(2, 3));
        }
        // The staging was given a pointer to remote, which dies at the end of this round, so the
        // window has to go first.
        controller.reset();
    }
}

// Cancelling a batch of ten while the third item is written back: the
// third is completed, the seven after it are never touched.
TEST_F(PLMImageToolsWindowTest, CancelAfterTheThirdOfTenLeavesTheRestUntouched)
{
    PLMSettingsStore::sharedStore().setLayoutValue(true, QLatin1String(PLMSkipTemporaryDownloadWarningKey));
    QList<QUrl> items;
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("%1.png").arg(i);
        ASSERT_TRUE(PLMSixColourImage().save(path(QStringLiteral("remote/") + name)));
        items.append(PLMTestFakeRemote::url("/" + name.toUtf8()));
    }
    PLMTestFakeRemote remote(path(QStringLiteral("remote")));
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    controller->staging()->setConnectionDownloads(&remote);
    auto writeBack = std::make_shared<FolderWriteBack>(path(QStringLiteral("remote")));
    // The hook gets the count including the current upload, so 3 means that the third file has
    // been copied but its answer is still to come. Cancelling then must not undo that file or
    // start the fourth.
    writeBack->beforeAnswer = [this](qsizetype uploaded) {
        if (uploaded != 3) {
            return;
        }
        for (const PLMBackgroundTask *task : controller->statusTaskCenter()->sortedTasks()) {
            // The test does not know the full identifier of the running task, so it finds it by
            // its prefix.
            if (task->identifier.startsWith(QLatin1String("ImageEdit "))) {
                controller->statusTaskCenter()->cancelTask(task->identifier);
            }
        }
    };
    PLMMainWindowImages::forWindow(*controller).setWriteBack(writeBack);
    controller->targets()->setFileActionOverride(items, folder(QStringLiteral("out")));
    EXPECT_EQ(runBatch([&] { controller->handleCommand(PLMCommand::RotateImages180); }),
              QStringLiteral("Image task cancelled"));
    controller->targets()->clearFileActionOverride();
    // Checks the order as well as the number: the first three items in the order given, and no
    // attempt at a fourth.
    EXPECT_EQ(writeBack->uploads, items.mid(0, 3));
    const QColor magenta = Qt::magenta;
    const QColor red = Qt::red;
    for (int i = 0; i < 10; ++i) {
        const QImage image(path(QStringLiteral("remote/%1.png").arg(i)));
        // The half turn brings the lower right magenta to the top left corner, so this one pixel
        // tells a turned picture from an untouched one, which still has red there.
        EXPECT_EQ(image.pixelColor(0, 0), i < 3 ? magenta : red) << i;
    }
}

TEST(PLMResizeSheetLinkage, ValuesFollowTheChangedControl)
{
    const QSize reference(4000, 3000);
    using Change = PLMResizeSheetChange;
    struct Step {
        const char *name;
        // Already holds the new value of the changed control, with the others still as they were:
        // after a width is typed it may read 1000 by 1500, until the height follows.
        PLMResizeSheetValues before;
        Change change;
        bool keepAspect;
        PLMResizeSheetValues after;
    };
    // Reference is 4000 by 3000. Width 1000 gives height 1000 * 3000 / 4000 = 750 and 25 percent;
    // height 600 gives width 800 and 20 percent. Width 1 would give height 0.75 and 0.025 percent,
    // and both end up as 1. A typed side leaves percent mode, while turning the aspect off changes
    // nothing, the mode included.
    const Step steps[] = {
        {"percent sets both sides", {4000, 3000, 50, false}, Change::Percent, true, {2000, 1500, 50, true}},
        {"then a width sets height and percent", {1000, 1500, 50, true}, Change::Width, true, {1000, 750, 25, false}},
        {"width without aspect keeps height", {1000, 3000, 100, false}, Change::Width, false, {1000, 3000, 25, false}},
        {"height sets width", {4000, 600, 100, false}, Change::Height, true, {800, 600, 20, false}},
        {"aspect on follows the width", {1000, 3000, 100, true}, Change::AspectOn, true, {1000, 750, 25, false}},
        {"aspect off changes nothing", {1000, 3000, 100, true}, Change::AspectOff, false, {1000, 3000, 100, true}},
        {"mode to percent applies it", {1, 1, 10, false}, Change::ModeToPercent, true, {400, 300, 10, true}},
        {"tiny width keeps every value at least 1", {1, 3000, 100, false}, Change::Width, true, {1, 1, 1, false}},
    };
    for (const Step &step : steps) {
        const PLMResizeSheetValues after
            = PLMLinkResizeSheetValues(step.before, step.change, reference, step.keepAspect);
        EXPECT_EQ(after.width, step.after.width) << step.name;
        EXPECT_EQ(after.height, step.after.height) << step.name;
        EXPECT_EQ(after.percent, step.after.percent) << step.name;
        EXPECT_EQ(after.percentMode, step.after.percentMode) << step.name;
    }
}

// Ctrl+Shift+I opens the sheet on the first image's size; the fields follow
// each other as the user types, and Resize writes copies into the other
// pane's folder under free names.
TEST_F(PLMImageToolsWindowTest, ResizeSheetLinksItsFieldsAndWritesCopies)
{
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(path(QStringLiteral("photos/big.png"))));
    makeWindow(folder(QStringLiteral("photos")), folder(QStringLiteral("out")));
    // The same resize runs twice. The second time big.png is already in the target folder, so the
    // copy has to take the next free name instead of overwriting it.
    for (const QString &expectedName : {QStringLiteral("big.png"), QStringLiteral("big 2.png")}) {
        select(QStringLiteral("big.png"));
        ASSERT_TRUE(press(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier));
        ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
        QMessageBox *sheet = PLMVisibleAlert();
        auto *width = sheet->findChild<QSpinBox *>(QStringLiteral("Width"));
        auto *height = sheet->findChild<QSpinBox *>(QStringLiteral("Height"));
        auto *percent = sheet->findChild<QSpinBox *>(QStringLiteral("Percent"));
        auto *mode = sheet->findChild<QComboBox *>(QStringLiteral("resizeMode"));
        auto *output = sheet->findChild<QComboBox *>(QStringLiteral("resizeOutput"));
        // The controls are found by object name, and a renamed one gives null. This stops the test
        // before any of them is used.
        ASSERT_TRUE(width && height && percent && mode && output);
        EXPECT_EQ(width->value(), 4000);
        EXPECT_EQ(height->value(), 3000);
        EXPECT_EQ(output->count(), 2) << "local items may be resized in place";
        // The fields are linked through their change signals, so setting one value acts like
        // typing it. Percent 50 makes both sides half as long and switches the mode box to index
        // 1; the width set below switches it back to 0.
        percent->setValue(50);
        EXPECT_EQ(width->value(), 2000);
        EXPECT_EQ(height->value(), 1500);
        EXPECT_EQ(mode->currentIndex(), 1);
        width->setValue(1000);
        EXPECT_EQ(height->value(), 750);
        EXPECT_EQ(percent->value(), 25);
        EXPECT_EQ(mode->currentIndex(), 0);
        // The click happens inside runBatch, so the listener is in place before the batch can
        // start.
        const QString finalTitle = runBatch([&] { PLMAlertButtons(sheet).first()->click(); });
        EXPECT_EQ(finalTitle, QStringLiteral("Image task complete"));
        // Asks for the size alone, for which the reader does not have to decode the whole picture.
        EXPECT_EQ(QImageReader(path(QStringLiteral("out/") + expectedName)).size(), QSize(1000, 750));
    }
    EXPECT_EQ(QImageReader(path(QStringLiteral("photos/big.png"))).size(), QSize(4000, 3000)) << "the original stays";
}

// Copies need a local folder in the other pane: a zip folder there is
// refused with 1222 and nothing is written.
TEST_F(PLMImageToolsWindowTest, ResizedCopiesIntoAnArchiveFolderAreRefused)
{
    if (!PLMImageToolExists(QStringLiteral("zip"))) {
        GTEST_SKIP() << "zip is not installed";
    }
    ASSERT_TRUE(PLMSixColourImage().save(path(QStringLiteral("photos/six.png"))));
    QProcess zip;
    // zip runs inside photos and writes to ../out, so the archive lies in the other folder and its
    // entry has no folder in front.
    zip.setWorkingDirectory(path(QStringLiteral("photos")));
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("../out/box.zip"), QStringLiteral("six.png")});
    ASSERT_TRUE(zip.waitForFinished() && zip.exitCode() == 0);
    // The right pane stands inside the archive, so the folder it offers as target is not a local
    // one.
    makeWindow(folder(QStringLiteral("photos")),
               PLMArchiveLocations::archiveRootURLForFileURL(QUrl::fromLocalFile(path(QStringLiteral("out/box.zip")))));
    select(QStringLiteral("six.png"));
    controller->handleCommand(PLMCommand::ShowResizeImageDialog);
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    // Waits for the text and not just for an alert, because the resize sheet is an alert too and
    // may still be visible right after the click.
    ASSERT_TRUE(PLMWaitFor([] {
        return PLMVisibleAlert() != nullptr
            && PLMVisibleAlert()->text().contains(QStringLiteral("Open a local target folder for resized copies."));
    }));
    PLMAlertButtons(PLMVisibleAlert()).first()->click();
    // Hidden files are listed as well, so a half-written copy left beside the archive would also
    // fail this check.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{"box.zip"});
}
