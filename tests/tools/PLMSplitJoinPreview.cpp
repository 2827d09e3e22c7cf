// SPDX-License-Identifier: GPL-3.0-or-later
// Not a test: the split and join windows, to look at under Xvfb.
// `split_join_preview OUTPUT_FOLDER [dark]` opens each window ready, during
// a job and after a failure, and saves the screen of each as
// OUTPUT_FOLDER/{split,join}-{ready,running,error}.png. The files it works
// on live in a temporary folder under /var/tmp; sparse sources keep the
// jobs long enough to be seen running, and closing cancels them.
#include "features/filetools/PLMFileJoinWindowController.h"
#include "features/filetools/PLMFileSplitWindowController.h"
#include "jobs/filetools/PLMFileJoinEngine.h"
#include "tests/support/PLMPreviewAppearance.h"
#include "ui/PLMFeatureTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

// Steps the Qt event loop by hand instead of calling exec(), so main can bring a window to a
// chosen state and photograph it in straight-line code. Each scene is a block: build a controller,
// place it in the corner, settle on a condition, take the shot. The controller dies with its
// block, which clears the corner for the next scene. The settle helper polls its condition until
// it holds or the time is up, then spins some more and asks again; main goes on either way, so a
// timed-out wait still yields a picture.
bool settle(const std::function<bool()> &done, int milliseconds = 10'000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    // A few frames more for the painting.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
}

// Copies a rectangle of the primary screen instead of rendering the widget, so the window frame is
// included, and so is anything lying on top. The window has to be shown and on that screen first.
bool saveScreen(QWidget *window, const QString &path)
{
    const QRect frame = window->frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(path);
}

bool makeFile(const QString &path, qint64 size, bool sparse)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (sparse) {
        // Sets the length without writing data, so gigabyte sources appear at once and take little
        // room where the file system supports holes.
        return file.resize(size);
    }
    QByteArray block(64 * 1024, 'p');
    for (qint64 written = 0; written < size; written += block.size()) {
        // The last block is cut to what remains: 5 MiB + 1000 bytes is 80 full blocks and then
        // 1000 bytes.
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
    return true;
}

// A template because the split and join controllers are separate types; it needs only showWindow()
// and window().
template<typename Window>
void place(Window &controller)
{
    controller.showWindow();
    controller.window()->move(0, 0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    PLMUseStandardIconTheme();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        return 2;
    }
    const QString output = arguments.at(1);
    // value() gives an empty string when the argument is absent, where at() would go out of range.
    // The palette is set before the first window is built.
    if (arguments.value(2) == QLatin1String("dark")) {
        PLMPreviewUseDarkPalette();
    }
    // Declared ahead of the scenes, so it is destroyed after their controllers and removes the
    // folder with everything in it.
    QTemporaryDir work(QStringLiteral("/var/tmp/pelmar-split-join-preview-XXXXXX"));
    // The spelled-out return type forces a real QString; with Qt's string builder enabled, + would
    // yield an expression that refers to temporaries.
    const auto at = [&work](const QString &name) -> QString { return work.path() + u'/' + name; };
    const auto url = [&at](const QString &name) { return QUrl::fromLocalFile(at(name)); };
    for (const char *folder : {"src", "out", "taken", "parts", "joined", "big", "gap"}) {
        QDir(work.path()).mkdir(QLatin1String(folder));
    }
    const QString suffix = arguments.value(2) == QLatin1String("dark") ? QStringLiteral("-dark") : QString();
    const auto shot = [&output, &suffix](QWidget *window, const char *name) {
        return saveScreen(window, QStringLiteral("%1/%2%3.png").arg(output, QLatin1String(name), suffix));
    };

    // Split: ready, running, refused by a part already there.
    makeFile(at(QStringLiteral("src/holiday-video.mkv")), qint64(250) << 20, true);
    // The cast comes before the shift because 8 << 30 does not fit in an int.
    makeFile(at(QStringLiteral("src/disk-image.iso")), qint64(8) << 30, true);
    makeFile(at(QStringLiteral("taken/holiday-video.mkv.002")), 1, false);
    {
        PLMFileSplitWindowController split(url(QStringLiteral("src/holiday-video.mkv")), url(QStringLiteral("out")));
        place(split);
        settle([&split] { return !split.isDetecting(); });
        shot(split.window(), "split-ready");
    }
    {
        PLMFileSplitWindowController split(url(QStringLiteral("src/disk-image.iso")), url(QStringLiteral("out")));
        place(split);
        // Detection has to be over before the size is typed and the split started.
        settle([&split] { return !split.isDetecting(); });
        split.sizeField()->setText(QStringLiteral("700"));
        split.splitButton()->click();
        // Waits for visible progress, not for the end, so the shot shows a partly filled bar.
        settle([&split] { return split.progressIndicator()->value() > 20; });
        shot(split.window(), "split-running");
    }
    {
        PLMFileSplitWindowController split(url(QStringLiteral("src/holiday-video.mkv")), url(QStringLiteral("taken")));
        place(split);
        settle([&split] { return !split.isDetecting(); });
        split.splitButton()->click();
        // Ends as soon as no split is in progress, which here is when the refusal has been
        // reported.
        settle([&split] { return !split.isSplitting(); });
        shot(split.window(), "split-error");
    }

    // Join: ready, running, a family with a gap.
    makeFile(at(QStringLiteral("src/report.pdf")), 5 * 1024 * 1024 + 1000, false);
    // Real parts made by the engine itself: 5 MiB + 1000 bytes cut at 1 << 20 gives five full
    // parts and a sixth of 1000 bytes.
    const PLMResult<QList<QUrl>> parts
        = PLMFileJoinEngine::splitFileAtURL(url(QStringLiteral("src/report.pdf")), url(QStringLiteral("parts")),
                                            QStringLiteral("report.pdf"), 1 << 20, PLMSplitFormatNumeric);
    if (!parts) {
        return 1;
    }
    makeFile(at(QStringLiteral("big/backup.tar.001")), qint64(4) << 30, true);
    makeFile(at(QStringLiteral("big/backup.tar.002")), qint64(4) << 30, true);
    makeFile(at(QStringLiteral("gap/photos.zip.001")), 1000, false);
    // Number 002 is left out on purpose; that is the gap.
    makeFile(at(QStringLiteral("gap/photos.zip.003")), 1000, false);
    {
        // Only the first part is passed in; finding the others is up to the window.
        PLMFileJoinWindowController join({parts->first()}, url(QStringLiteral("joined")));
        place(join);
        settle([&join] { return join.isOutputChecked(); });
        shot(join.window(), "join-ready");
    }
    {
        PLMFileJoinWindowController join({url(QStringLiteral("big/backup.tar.001"))}, url(QStringLiteral("joined")));
        place(join);
        // click() does nothing on a disabled button, so the wait has to come first.
        settle([&join] { return join.joinButton()->isEnabled(); });
        join.joinButton()->click();
        settle([&join] { return join.progressIndicator()->value() > 120; });
        shot(join.window(), "join-running");
    }
    {
        PLMFileJoinWindowController join({url(QStringLiteral("gap/photos.zip.001"))}, url(QStringLiteral("joined")));
        place(join);
        // No click here: the gap shows up in the check made on opening, before any join starts.
        settle([&join] { return join.isOutputChecked(); });
        shot(join.window(), "join-error");
    }
    return 0;
}
