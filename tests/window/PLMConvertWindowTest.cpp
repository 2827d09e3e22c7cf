// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PLMKeymap.h"
#include "features/conversion/PLMMainWindowConversion.h"
#include "pane/PLMPane.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMTestWindow.h"
#include "tests/window/PLMWindowTestKeys.h"
#include "ui/PLMAlert.h"
#include "ui/PLMConversionProgressWindow.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Controller = PLMMainWindowController;

// Drives file conversion through a main window whose left pane shows src and right pane dst, both
// in a test tree. Two tests go in by the Opt+F8 key and the sheet it opens, the other two call
// startConversion directly. A run reports its end only through the progress window's counter
// label, so the tests poll that text before they look at dst or the log. Tests that reach the
// sheet select files first, because the selection decides whether it comes and which formats it
// offers.
class PLMConvertWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The keymap is shared by the whole process, and the tests press Opt+F8 by its default
        // meaning, so keys changed by an earlier test must not carry over.
        PLMKeymap::resetDefaultHotkeys();
        tree.folder("src").folder("dst");
    }

    // Progress windows stay open after their runs, as for the user.
    void TearDown() override
    {
        // topLevelWidgets() returns its own list, so closing a window does not change the list
        // being walked.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<PLMConversionProgressWindow *>(window) != nullptr) {
                window->close();
            }
        }
        // Deferred deletes normally wait for an event loop, and none runs between tests. A null
        // receiver means all objects, so widgets waiting for deletion are gone before the next
        // test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Writes a real 40 by 30 PNG. The ASSERT leaves only this helper: a failed save marks the test
    // as failed, but the caller goes on.
    void image(const QString &relative)
    {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(qRgb(10, 120, 200));
        ASSERT_TRUE(picture.save(tree.path(relative), "PNG"));
    }

    // The trailing slash makes each URL name a folder. src goes left as the source pane, dst right
    // as the target.
    std::unique_ptr<Controller> makeWindow()
    {
        return PLMOpenTestWindow(QUrl::fromLocalFile(tree.path("src") + u'/'),
                                 QUrl::fromLocalFile(tree.path("dst") + u'/'));
    }

    static bool press(Controller &controller, const QString &shortcut)
    {
        return PLMTestWindowPress(controller, shortcut);
    }

    // The convert sheet once shown; `wait` is short where none should come.
    static QMessageBox *sheet(std::chrono::milliseconds wait = std::chrono::seconds(10))
    {
        // The result of the wait is dropped on purpose: the alert is looked up again below, so a
        // timeout simply ends in null.
        PLMWaitFor(
            [] {
                // The format box tells the convert sheet from any other alert that happens to be
                // open.
                return PLMVisibleAlert()
                    && PLMVisibleAlert()->findChild<QComboBox *>(QStringLiteral("conversionFormat"));
            },
            wait);
        QMessageBox *alert = PLMVisibleAlert();
        return alert && alert->findChild<QComboBox *>(QStringLiteral("conversionFormat")) ? alert : nullptr;
    }

    // isHidden() asks whether the widget itself was hidden, not whether its parents are visible. A
    // missing widget counts as not shown, so a false result does not prove that the row exists.
    static bool shown(QMessageBox *alert, const char *name)
    {
        auto *widget = alert->findChild<QWidget *>(QLatin1String(name));
        return widget != nullptr && !widget->isHidden();
    }

    // Hidden entries are listed too, so a leftover dot file in dst would break the comparison.
    // Sorting by name lets tests compare with a fixed list.
    QStringList outputs() const
    {
        return QDir(tree.path("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Outlives the controller, which is a local of each test body, so the folders are still there
    // while the window closes.
    PLMTestTree tree;
};

} // namespace

TEST_F(PLMConvertWindowTest, OptF8ConvertsAPNGToJPEGInTheOtherPane)
{
    image("src/shot.png");
    // Takes the name the conversion would use first, so the result has to become "shot 2.jpg" and
    // this file must keep its text.
    tree.file("dst/shot.jpg", "taken");
    auto controller = makeWindow();
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("shot.png"));

    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F8")));
    QMessageBox *alert = sheet();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Convert selection"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Output folder: %1").arg(tree.path("dst")));
    // Not null here, since sheet() returns an alert only if it holds this box.
    auto *format = alert->findChild<QComboBox *>(QStringLiteral("conversionFormat"));
    EXPECT_EQ(format->currentText(), QStringLiteral("JPEG image (.jpg)"));
    EXPECT_EQ(format->count(), 8);
    // An image sheet: quality, no encoder settings, whatever the format.
    for (const int index : {0, 1, 4}) {
        format->setCurrentIndex(index);
        EXPECT_TRUE(shown(alert, "conversionQuality")) << index;
        EXPECT_FALSE(shown(alert, "videoCodec")) << index;
        EXPECT_FALSE(shown(alert, "videoCRF")) << index;
    }
    // The loop left index 4 selected. Going back to index 0 makes the run write the JPEG checked
    // below.
    format->setCurrentIndex(0);
    EXPECT_TRUE(alert->findChild<QCheckBox *>(QStringLiteral("deleteSources"))->isEnabled());
    // The first button starts the run; the last one, used in the next test, closes the sheet
    // without converting.
    PLMAlertButtons(alert).first()->click();

    // The window may not exist yet when polling starts, hence the null check before its label is
    // read.
    ASSERT_TRUE(PLMWaitFor([&] {
        auto &conversion = PLMMainWindowConversion::of(*controller);
        return conversion.progressWindow()
            && conversion.progressWindow()->counterLabel()->text() == QLatin1String("Conversion complete.");
    }));
    // A space sorts before a dot, so "shot 2.jpg" comes first.
    EXPECT_EQ(outputs(), (QStringList{QStringLiteral("shot 2.jpg"), QStringLiteral("shot.jpg")}));
    // The reader goes by what it can decode, so a PNG merely renamed to .jpg would not pass as
    // "jpeg".
    EXPECT_EQ(QImageReader(tree.path("dst/shot 2.jpg")).format(), QByteArray("jpeg"));
    EXPECT_EQ(QImage(tree.path("dst/shot 2.jpg")).size(), QSize(40, 30));
    EXPECT_EQ(tree.read("dst/shot.jpg"), "taken");
    // The delete box was checked for being enabled but never ticked, so the source stays.
    EXPECT_TRUE(tree.exists("src/shot.png"));
    // The pane may list the new file later than the label reports the end, so its row is waited
    // for; a result of 0 or more means found.
    EXPECT_TRUE(PLMWaitFor([&] {
        return PLMTestRowForURL(*controller->rightPane(), QUrl::fromLocalFile(tree.path("dst/shot 2.jpg"))) >= 0;
    }));
}

TEST_F(PLMConvertWindowTest, TheSheetFollowsTheSelectionAndTheFormat)
{
    // The videos hold plain text. The sheet still offers video formats for them, so their names
    // are enough at this stage.
    tree.file("src/clip.mp4", "not read").file("src/film.mkv", "not read").file("src/notes.txt", "x");
    image("src/shot.png");
    auto controller = makeWindow();

    // Videos: encoder settings only for the ffmpeg formats.
    PLMTestSelectMatching(*controller->leftPane(), QStringLiteral("*.m*"));
    // The pattern "*.m*" has picked clip.mp4 and film.mkv, leaving out the image and the text
    // file.
    ASSERT_TRUE(press(*controller, QStringLiteral("Opt+F8")));
    QMessageBox *alert = sheet();
    ASSERT_NE(alert, nullptr);
    auto *format = alert->findChild<QComboBox *>(QStringLiteral("conversionFormat"));
    EXPECT_EQ(format->currentText(), QStringLiteral("MP4 video (.mp4)"));
    EXPECT_FALSE(shown(alert, "conversionQuality"));
    EXPECT_FALSE(shown(alert, "videoCodec"));
    // setCurrentText() leaves the choice alone when no entry matches, so a changed label would
    // show up as missing encoder rows below.
    format->setCurrentText(QStringLiteral("WebM video (.webm) (with FFmpeg)"));
    for (const char *row : {"videoCodec", "videoCRF", "encodingPreset"}) {
        EXPECT_TRUE(shown(alert, row)) << row;
    }
    EXPECT_EQ(alert->findChild<QSlider *>(QStringLiteral("videoCRF"))->value(), 23);
    EXPECT_EQ(alert->findChild<QComboBox *>(QStringLiteral("encodingPreset"))->currentText(), QStringLiteral("medium"));
    format->setCurrentText(QStringLiteral("QuickTime video (.mov)"));
    EXPECT_FALSE(shown(alert, "videoCodec"));
    PLMAlertButtons(alert).last()->click();
    // The old sheet must be gone first, or the checks below would find it and take it for a new
    // one.
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));

    // Images with videos, or anything else: no sheet, no message.
    for (const char *pattern : {"*", "notes.txt"}) {
        // Each pass starts from an empty selection, so the pattern alone decides what is selected.
        PLMTestDeselectAll(*controller->leftPane());
        PLMTestSelectMatching(*controller->leftPane(), QLatin1String(pattern));
        press(*controller, QStringLiteral("Opt+F8"));
        // Passing means sitting out the whole wait, so it is cut to 300 ms; the default would cost
        // 10 seconds for each pattern.
        EXPECT_EQ(sheet(std::chrono::milliseconds(300)), nullptr) << pattern;
    }
    EXPECT_TRUE(outputs().isEmpty());
}

TEST_F(PLMConvertWindowTest, RunsReportFailuresAndStopWhenCancelled)
{
    // Fast for most names, slow for "slow…"; writes what ffmpeg would.
    tree.file("bin/ffmpeg",
              "#!/bin/sh\nfor a; do out=$a; done\ncase \"$*\" in *slow*) exec sleep 60;; *fail*) exit 1;; esac\n"
              "echo 'progress=end'\n: > \"$out\"\n",
              {0755, {}});
    // Gives quick1 to quick3 and slow4 to slow10.
    for (int i = 1; i <= 10; ++i) {
        image(i <= 3 ? QStringLiteral("src/quick%1.png").arg(i) : QStringLiteral("src/slow%1.png").arg(i));
    }
    image("src/fail.png");
    auto controller = makeWindow();
    auto &conversion = PLMMainWindowConversion::of(*controller);
    // The lambda holds its own copy of the path. The locator is swapped again before each later
    // run.
    conversion.setFFmpegLocator([path = tree.path("bin/ffmpeg")] { return std::optional<QString>(path); });
    // Asks for the progress window at each call and gives an empty text while there is none, so it
    // can be polled from the start.
    const auto label
        = [&] { return conversion.progressWindow() ? conversion.progressWindow()->counterLabel()->text() : QString(); };
    const auto log = [&] {
        return conversion.progressWindow() ? conversion.progressWindow()->logView()->toPlainText() : QString();
    };
    const QUrl dst = QUrl::fromLocalFile(tree.path("dst"));

    // A failure is counted and logged; the run goes on to its end.
    conversion.startConversion({QUrl::fromLocalFile(tree.path("src/fail.png"))}, dst, 100, 0.85, {}, true);
    ASSERT_TRUE(PLMWaitFor([&] { return label() == QLatin1String("Conversion complete. 1 failed."); }));
    EXPECT_TRUE(log().contains(QLatin1String("FFmpeg conversion failed.")));
    // This run asked for sources to be deleted, yet a source that failed is kept.
    EXPECT_TRUE(tree.exists("src/fail.png"));
    EXPECT_TRUE(outputs().isEmpty());

    // With ffmpeg missing, each file tells so twice: as it starts and as it fails.
    conversion.setFFmpegLocator([] { return std::optional<QString>(); });
    conversion.startConversion({QUrl::fromLocalFile(tree.path("src/quick1.png"))}, dst, 100, 0.85, {}, false);
    ASSERT_TRUE(PLMWaitFor([&] { return label() == QLatin1String("Conversion complete. 1 failed."); }));
    EXPECT_EQ(log().count(QLatin1String("Install the Debian package ffmpeg.")), 2);

    // Ten files; cancelled once three are done.
    conversion.setFFmpegLocator([path = tree.path("bin/ffmpeg")] { return std::optional<QString>(path); });
    QList<QUrl> batch;
    for (int i = 1; i <= 10; ++i) {
        batch.append(QUrl::fromLocalFile(
            tree.path(i <= 3 ? QStringLiteral("src/quick%1.png").arg(i) : QStringLiteral("src/slow%1.png").arg(i))));
    }
    conversion.startConversion(batch, dst, 100, 0.85, {}, false);
    // The slow files sleep for 60 seconds, so the count rests at 3 and the cancel meets a run that
    // is still busy.
    ASSERT_TRUE(PLMWaitFor([&] { return label() == QLatin1String("3 of 10 converted"); }));
    QString task;
    // The full identifier is not fixed here, so the task is found by its prefix among the active
    // ones.
    for (const QString &identifier : controller->statusTasks().activeIdentifiers()) {
        if (identifier.startsWith(QLatin1String("Convert "))) {
            task = identifier;
        }
    }
    ASSERT_FALSE(task.isEmpty());
    const auto cancelled = std::chrono::steady_clock::now();
    controller->statusTaskCenter()->cancelTask(task);
    ASSERT_TRUE(PLMWaitFor([&] { return label() == QLatin1String("Conversion cancelled."); }));
    // Waiting for a sleeping script to finish would take close to 60 seconds, so staying under 15
    // shows that running conversions are stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(15));
    // Finished files survive the cancel and the slow ones leave nothing behind. The plain name
    // quick1.webp also shows that the run without ffmpeg wrote no file.
    EXPECT_EQ(
        outputs(),
        (QStringList{QStringLiteral("quick1.webp"), QStringLiteral("quick2.webp"), QStringLiteral("quick3.webp")}));
}

// Mixes two real images with a text file named like one, to show that deletion is decided for each
// file and not for the run as a whole.
TEST_F(PLMConvertWindowTest, ConvertedSourcesGoToTheTrashWhenAsked)
{
    image("src/a.png");
    image("src/b.png");
    // The name gets it into the run; decoding then fails, which gives the one failure in the label
    // and the line in the log.
    tree.file("src/c.png", "no image");
    auto controller = makeWindow();
    auto &conversion = PLMMainWindowConversion::of(*controller);
    conversion.startConversion({QUrl::fromLocalFile(tree.path("src/a.png")),
                                QUrl::fromLocalFile(tree.path("src/b.png")),
                                QUrl::fromLocalFile(tree.path("src/c.png"))},
                               QUrl::fromLocalFile(tree.path("dst")), 3, 0.85, {}, true);
    ASSERT_TRUE(PLMWaitFor([&] {
        return conversion.progressWindow()
            && conversion.progressWindow()->counterLabel()->text() == QLatin1String("Conversion complete. 1 failed.");
    }));
    EXPECT_EQ(outputs(), (QStringList{QStringLiteral("a.tiff"), QStringLiteral("b.tiff")}));
    // Only what converted went; the failed source stays.
    EXPECT_FALSE(tree.exists("src/a.png"));
    EXPECT_FALSE(tree.exists("src/b.png"));
    EXPECT_TRUE(tree.exists("src/c.png"));
    EXPECT_TRUE(conversion.progressWindow()->logView()->toPlainText().contains(
        QLatin1String("Image source could not be opened.")));
}
