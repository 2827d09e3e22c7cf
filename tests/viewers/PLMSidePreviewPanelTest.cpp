// SPDX-License-Identifier: GPL-3.0-or-later
// The side preview panel driven as the window drives it: the states of a
// selection, stale results, pages of text and hex, read errors and word wrap.
#include "viewers/PLMSidePreviewViewController.h"

#include "core/PLMMountDetection.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMNotificationCenter.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "tests/support/PLMUnprivilegedRun.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMSidePreviewFindRow.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewPageRow.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QUrl fileURL(const PLMTestTree &tree, const QString &name)
{
    return QUrl::fromLocalFile(tree.path(name));
}

class PLMSidePreviewPanelTest : public ::testing::Test
{
protected:
    // The panel is switched on here because an inactive one ignores selections. Its size is fixed
    // so that checks on fitting and scrolling have a known view to work with.
    void SetUp() override
    {
        panel.resize(320, 700);
        panel.show();
        panel.setActive(true);
    }

    // Shows `urls` and waits until the panel has shown something for them.
    bool preview(const QList<QUrl> &urls)
    {
        bool changed = false;
        const QMetaObject::Connection connection
            = QObject::connect(&panel, &PLMSidePreviewViewController::contentDidChange, [&changed] { changed = true; });
        // The signal is connected before this call, so a change that is reported while the call
        // still runs is counted too.
        panel.previewURLs(urls);
        // Ends with the first change. Icons, images and PDF pages may come later than that, so
        // tests that need them wait for isImageVisible() as well.
        const bool done = PLMWaitFor([&] { return changed; });
        // The slot refers to a local variable of this function, so it must not stay connected
        // after the return.
        QObject::disconnect(connection);
        return done;
    }

    // Both conditions are needed: the right offset alone could be seen while a read is still on
    // its way, and an idle panel alone could still show the page before.
    bool waitForPage(quint64 offset)
    {
        return PLMWaitFor([&] { return !panel.pages()->isLoading() && panel.pages()->offset() == offset; });
    }

    // The order matters at the end of a test: the panel is declared last and so destroyed first,
    // before the tree its files come from.
    PLMTestTree tree;
    PLMSidePreviewViewController panel;
};

} // namespace

TEST_F(PLMSidePreviewPanelTest, AnInactivePanelIgnoresSelections)
{
    panel.setActive(false);
    const quint64 generation = panel.generation();
    panel.previewURLs({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    // An unchanged generation shows that no new selection was begun at all, not merely that its
    // result was thrown away.
    EXPECT_EQ(panel.generation(), generation);
    EXPECT_TRUE(panel.urls().isEmpty());
    EXPECT_EQ(panel.titleText(), QStringLiteral("Select an item"));
}

TEST_F(PLMSidePreviewPanelTest, TheStatesOfASelection)
{
    tree.file("notes.txt", "alpha\nbeta\n").folder("sub").file("sub/inner.bin", 5000).file("empty.txt", "");
    ASSERT_EQ(::mkfifo(tree.path("pipe").toLocal8Bit().constData(), 0600), 0);

    ASSERT_TRUE(preview({}));
    EXPECT_EQ(panel.titleText(), QStringLiteral("Select an item"));
    EXPECT_EQ(panel.detailsText(), QStringLiteral("Preview stays idle until you select a local item."));

    // Several items: totals without entering folders.
    ASSERT_TRUE(preview({fileURL(tree, "notes.txt"), fileURL(tree, "sub"), fileURL(tree, "gone")}));
    EXPECT_EQ(panel.titleText(), QStringLiteral("3 items selected"));
    // The folder counts as one folder and the file inside it is not counted, or there would be
    // three files. The name that does not exist is counted among the files.
    EXPECT_TRUE(panel.detailsText().startsWith(QLatin1String("2 files\n1 folders\n")))
        << panel.detailsText().toStdString();

    ASSERT_TRUE(preview({QUrl(QStringLiteral("plm-connection://abc/folder/file.txt"))}));
    // The title of a remote item is the last part of its path, which needs no connection.
    EXPECT_EQ(panel.titleText(), QStringLiteral("file.txt"));
    EXPECT_EQ(panel.detailsText(),
              QStringLiteral("Remote preview is loaded only when its provider supports safe streaming."));

    ASSERT_TRUE(preview({fileURL(tree, "notes.txt")}));
    EXPECT_EQ(panel.titleText(), QStringLiteral("notes.txt"));
    // The kind of view is chosen from the file itself. The details begin with its type and end
    // with its path, and the page row stays hidden while one page holds everything.
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);
    EXPECT_TRUE(panel.pages()->isTextVisible());
    EXPECT_EQ(panel.pages()->currentText(), QStringLiteral("alpha\nbeta\n"));
    EXPECT_TRUE(panel.detailsText().startsWith(QLatin1String("text/plain\n"))) << panel.detailsText().toStdString();
    EXPECT_TRUE(panel.detailsText().endsWith(tree.path("notes.txt")));
    EXPECT_FALSE(panel.pages()->pageRow()->isShown());

    ASSERT_TRUE(preview({fileURL(tree, "empty.txt")}));
    // An empty file has nothing that speaks for binary, so it opens as an empty text and not as
    // hex.
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);
    EXPECT_TRUE(panel.pages()->currentText().isEmpty());

    // A FIFO is never opened for reading: its details and a short reason.
    ASSERT_TRUE(preview({fileURL(tree, "pipe")}));
    EXPECT_TRUE(panel.detailsText().endsWith(QLatin1String("\nPreview unavailable: not a regular file.")))
        << panel.detailsText().toStdString();

    // A folder shows its icon, not zoomable.
    ASSERT_TRUE(preview({fileURL(tree, "sub")}));
    EXPECT_TRUE(panel.detailsText().startsWith(QLatin1String("Folder\n")));
    // The icon is waited for separately, since the details may be shown before it is ready.
    EXPECT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); }));
    EXPECT_FALSE(panel.image()->supportsZoom());

    // A path that no longer exists still counts as shown, with the reason in its details, so the
    // wait does not run out.
    ASSERT_TRUE(preview({fileURL(tree, "gone")}));
    EXPECT_TRUE(panel.detailsText().contains(QLatin1String("Preview unavailable: ")))
        << panel.detailsText().toStdString();
}

TEST_F(PLMSidePreviewPanelTest, SpecialFilesFromTheSystem)
{
    // The link itself is harmless to look at, but its target is a device that delivers bytes
    // without end. The check therefore has to follow the link and refuse the target before any
    // read.
    tree.link("zero", "/dev/zero");
    ASSERT_TRUE(preview({fileURL(tree, "zero")}));
    EXPECT_TRUE(panel.detailsText().endsWith(QLatin1String("Preview unavailable: not a regular file.")));

    // /proc reports 0 bytes: the text is read anyway, bounded.
    ASSERT_TRUE(preview({QUrl::fromLocalFile(QStringLiteral("/proc/self/status"))}));
    // A reported size of 0 must not be taken to mean an empty file here; the first line of the
    // content proves that it was read.
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);
    EXPECT_TRUE(panel.pages()->currentText().startsWith(QLatin1String("Name:")));
}

// Nothing on a network mount is touched, and several items that include one
// get the message, not totals.
TEST_F(PLMSidePreviewPanelTest, NetworkMountsAreNeverInspected)
{
    tree.file("remote.txt", "x").file("local.txt", "y");
    // Two lines in the format of /proc/self/mountinfo: a local root, and the test's own folder as
    // an NFS mount below it. /etc/hostname then counts as local and everything in the tree as
    // remote, though no server exists.
    const QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "2 1 0:50 / "
        + tree.root().toLocal8Bit() + " rw - nfs server:/export rw\n";
    PLMSetMountTableSourceForTesting(
        PLMMountTableSource{[table]() -> std::optional<QByteArray> { return table; }, [] { return 1000.0; }});
    // One local and one remote item together: the remote one alone is enough to replace the totals
    // by the message.
    ASSERT_TRUE(preview({QUrl::fromLocalFile(QStringLiteral("/etc/hostname")), fileURL(tree, "remote.txt")}));
    EXPECT_EQ(panel.titleText(), QStringLiteral("2 items selected"));
    EXPECT_TRUE(panel.detailsText().contains(QLatin1String("a stalled server can block the whole system.")));
    ASSERT_TRUE(preview({fileURL(tree, "remote.txt")}));
    EXPECT_EQ(panel.titleText(), QStringLiteral("remote.txt"));
    EXPECT_EQ(panel.messageTitleText(), QStringLiteral("Mounted network preview paused"));
    // No mode was chosen, which shows that the file's content was not used to pick one.
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::None);
    // The replacement table is set for the whole process, so it is taken back here; otherwise
    // later tests would look at the wrong mounts.
    PLMSetMountTableSourceForTesting(std::nullopt);
}

// Results of an older selection, and of a panel switched off, are dropped.
TEST_F(PLMSidePreviewPanelTest, StaleResultsAreDropped)
{
    tree.file("first.txt", "first\n").file("second.txt", "second\n");
    // Not waited for on purpose: the read of the first file is still under way when the second
    // selection replaces it.
    panel.previewURLs({fileURL(tree, "first.txt")});
    ASSERT_TRUE(preview({fileURL(tree, "second.txt")}));
    // Let the first read's answer arrive too.
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(300));
    // An old answer that was let through would by now have put "first" back in place of the second
    // text.
    EXPECT_EQ(panel.pages()->currentText(), QStringLiteral("second\n"));
    EXPECT_EQ(panel.titleText(), QStringLiteral("second.txt"));

    panel.previewURLs({fileURL(tree, "first.txt"), fileURL(tree, "second.txt")});
    // Switched off directly after selecting, before the totals of the two files can have been
    // shown.
    panel.setActive(false);
    const QString details = panel.detailsText();
    // A condition that is never true turns the wait into a fixed 300 ms with the event loop
    // running, time enough for the late totals to arrive.
    PLMWaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(panel.detailsText(), details);
    // Switching off also forgets the selection, so there is nothing left that a late result could
    // belong to.
    EXPECT_TRUE(panel.urls().isEmpty());
    EXPECT_FALSE(panel.pages()->isTextVisible());
}

TEST_F(PLMSidePreviewPanelTest, BinaryPagesAndTheirControls)
{
    // One hex page is 65,536 bytes. The first file fills it exactly and must not offer an empty
    // second page; the second has one byte more, a 'Z' alone on page two.
    QByteArray exact(65'536, '\0');
    QByteArray over(65'537, '\0');
    over[65'536] = 'Z';
    tree.file("exact.bin", exact).file("over.bin", over);

    ASSERT_TRUE(preview({fileURL(tree, "exact.bin")}));
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Hex);
    EXPECT_TRUE(panel.pages()->isBinary());
    EXPECT_FALSE(panel.pages()->pageRow()->isShown());
    // Button 1 stands for hex and button 0 for text. The button has to follow the mode that the
    // panel chose by itself.
    EXPECT_TRUE(panel.pages()->modeButton(1)->isChecked());

    ASSERT_TRUE(preview({fileURL(tree, "over.bin")}));
    EXPECT_TRUE(panel.pages()->pageRow()->isShown());
    EXPECT_TRUE(panel.pages()->pageRow()->nextButton()->isEnabled());
    EXPECT_FALSE(panel.pages()->pageRow()->previousButton()->isEnabled());
    EXPECT_EQ(panel.pages()->pageRow()->slider()->value(), 0);
    EXPECT_TRUE(panel.detailsText().contains(QLatin1String("\nPreview page "))) << panel.detailsText().toStdString();

    panel.pages()->pageRow()->nextButton()->click();
    ASSERT_TRUE(waitForPage(65'536));
    // The last row holds a single byte. 65,536 is 0x10000 and 'Z' is 0x5A. The 15 absent bytes
    // take three columns each, 7 in the first half and 8 in the second; with two more spaces that
    // makes 47, so the text column stays in line with full rows.
    EXPECT_EQ(panel.pages()->currentText(),
              QStringLiteral("0000000000010000  5A") + QString(1 + 7 * 3 + 1 + 8 * 3, u' ') + QStringLiteral(" |Z|\n"));
    EXPECT_FALSE(panel.pages()->pageRow()->nextButton()->isEnabled());
    EXPECT_TRUE(panel.pages()->pageRow()->previousButton()->isEnabled());
    // On the last page the slider stands at its very end, just as it stood at 0 on the first.
    EXPECT_EQ(panel.pages()->pageRow()->slider()->value(), panel.pages()->pageRow()->slider()->maximum());

    // Stepping back across the page top loads the page before.
    panel.pages()->scrollAcrossPageBoundary(-1);
    ASSERT_TRUE(waitForPage(0));
    // The first page is a full one again, so the length of the short last page was not carried
    // over.
    EXPECT_EQ(panel.pages()->pageLength(), 65'536u);

    // Text mode of a binary file: dots, line numbers, no colours.
    panel.pages()->modeButton(0)->click();
    ASSERT_TRUE(
        PLMWaitFor([&] { return !panel.pages()->isLoading() && panel.pages()->mode() == PLMPreviewMode::Text; }));
    // Zero bytes cannot be shown as characters; text mode puts a dot for each, so positions on the
    // page still match the bytes.
    EXPECT_TRUE(panel.pages()->currentText().startsWith(QLatin1String("....")));
}

TEST_F(PLMSidePreviewPanelTest, ModeChangesAlignTheOffset)
{
    // A text file of several hex pages.
    QByteArray text;
    // Lines of 13 bytes until 327,680 are reached, which gives 327,691 bytes: six hex pages, but
    // less than the 524,288 bytes of one text page.
    while (text.size() < 5 * 65'536) {
        text.append("line of text\n");
    }
    tree.file("long.txt", text);
    ASSERT_TRUE(preview({fileURL(tree, "long.txt")}));
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);
    EXPECT_FALSE(panel.pages()->pageRow()->isShown()); // one text page holds it

    panel.pages()->modeButton(1)->click();
    ASSERT_TRUE(
        PLMWaitFor([&] { return !panel.pages()->isLoading() && panel.pages()->mode() == PLMPreviewMode::Hex; }));
    EXPECT_TRUE(panel.pages()->pageRow()->isShown());
    // Goes to offset 196,608, which is the start of a hex page but not of a text page. That makes
    // the alignment below visible.
    for (int page = 1; page <= 3; ++page) {
        panel.pages()->nextPage();
        ASSERT_TRUE(waitForPage(quint64(page) * 65'536));
    }
    // Switching while a page is on its way shows only the new mode's page.
    panel.pages()->nextPage();
    // The fifth hex page has been asked for but not waited for, so its answer may come after the
    // change of mode and has to be dropped.
    panel.pages()->modeButton(0)->click();
    ASSERT_TRUE(
        PLMWaitFor([&] { return !panel.pages()->isLoading() && panel.pages()->mode() == PLMPreviewMode::Text; }));
    // The offset is rounded down to a multiple of the new mode's page size. Neither 196,608 nor
    // 262,144 reaches 524,288, so the text starts at 0.
    EXPECT_EQ(panel.pages()->offset(), 0u);
    EXPECT_TRUE(panel.pages()->currentText().startsWith(QLatin1String("line of text\n")));
    panel.pages()->modeButton(1)->click();
    ASSERT_TRUE(
        PLMWaitFor([&] { return !panel.pages()->isLoading() && panel.pages()->mode() == PLMPreviewMode::Hex; }));
    // The hex offset is worked out from the text page now shown, not remembered from before; so
    // hex starts at 0 and not on the page it was left on.
    EXPECT_EQ(panel.pages()->offset(), 0u);
}

// A UTF-16 file keeps its encoding on every page, and a file truncated after
// the first read shows an empty page past its new end instead of failing.
TEST_F(PLMSidePreviewPanelTest, EncodingsAndChangingFiles)
{
    // A big-endian byte order mark and then 300,000 characters of two bytes, 600,002 bytes in all
    // and so two text pages. The second page has no mark of its own and can be read only with the
    // encoding found on the first.
    QByteArray utf16("\xFE\xFF", 2);
    for (int i = 0; i < 300'000; ++i) {
        utf16.append('\0').append(char('a' + i % 26));
    }
    tree.file("wide.txt", utf16);
    ASSERT_TRUE(preview({fileURL(tree, "wide.txt")}));
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);
    EXPECT_TRUE(panel.pages()->currentText().startsWith(QLatin1String("abcdef")));
    ASSERT_TRUE(panel.pages()->pageRow()->isShown());
    panel.pages()->nextPage();
    ASSERT_TRUE(waitForPage(524'288));
    // Byte 524,288 is the BE high byte of character 262,143 ('a' + 262,143 % 26).
    EXPECT_TRUE(panel.pages()->currentText().startsWith(QString(QChar(u'a' + 262'143 % 26))))
        << panel.pages()->currentText().left(8).toStdString();

    // The file shrinks behind the panel's back to 10 bytes: the mark and four characters.
    ASSERT_EQ(::truncate(tree.path("wide.txt").toLocal8Bit().constData(), 10), 0);
    panel.pages()->previousPage();
    ASSERT_TRUE(waitForPage(0));
    EXPECT_EQ(panel.pages()->currentText(), QStringLiteral("abcd"));
    // The size is taken anew with the page. A remembered size would still announce a second page
    // that no longer exists.
    EXPECT_EQ(panel.pages()->fileSize(), 10u);
    EXPECT_FALSE(panel.pages()->pageRow()->isShown());
}

// A text page after a CR LF file: one numbered line per CR LF.
TEST_F(PLMSidePreviewPanelTest, CRLFLinesAreNumberedOnce)
{
    tree.file("dos.c", "int a;\r\n// two\r\nreturn 3;\r\n");
    ASSERT_TRUE(preview({fileURL(tree, "dos.c")}));
    // If CR and LF each ended a line, the three pairs would make seven blocks instead of four, and
    // the line numbers would run ahead of the source.
    EXPECT_EQ(panel.pages()->textView()->document()->blockCount(), 4); // three lines and the empty last
    // The text of a line must not keep a stray CR at its end either.
    EXPECT_EQ(panel.pages()->textView()->document()->findBlockByNumber(1).text(), QStringLiteral("// two"));
}

TEST_F(PLMSidePreviewPanelTest, WordWrapIsStoredWithoutAChangeNotice)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    // The store is shared by the whole program, so the test sets a known start here and puts the
    // same value back at its end.
    settings.setPreviewWordWrap(false);
    tree.file("text.txt", "words\n").file("data.bin", QByteArray(100, '\0'));
    int notices = 0;
    // Counts the notices that other parts of the program would get. Storing the choice must not
    // cause one, since the panel applies the change to its own view directly.
    const PLMNotificationObserver observer = PLMNotificationCenter::defaultCenter().addObserver(
        QLatin1String(PLMSettingsDidChangeNotification), nullptr, [&notices](const PLMNotification &) { ++notices; });

    ASSERT_TRUE(preview({fileURL(tree, "text.txt")}));
    ASSERT_TRUE(panel.pages()->canToggleWordWrap());
    EXPECT_FALSE(panel.pages()->isWordWrapEnabled());
    panel.pages()->toggleWordWrap();
    EXPECT_TRUE(panel.pages()->isWordWrapEnabled());
    EXPECT_TRUE(settings.previewWordWrap());
    EXPECT_EQ(panel.pages()->textView()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(notices, 0);

    // Hex has nothing to wrap: nothing changes.
    ASSERT_TRUE(preview({fileURL(tree, "data.bin")}));
    // In hex the toggle is refused, and calling it all the same leaves the stored choice as it
    // was: still on, not switched off.
    EXPECT_FALSE(panel.pages()->canToggleWordWrap());
    panel.pages()->toggleWordWrap();
    EXPECT_TRUE(panel.pages()->isWordWrapEnabled());

    // A new panel starts from the stored choice.
    PLMSidePreviewViewController another;
    EXPECT_TRUE(another.pages()->wordWrapButton()->isChecked());
    settings.setPreviewWordWrap(false);
}

// Paging by the wheel: a movement that cannot scroll further steps a page.
TEST_F(PLMSidePreviewPanelTest, TheWheelStepsAcrossPageEdges)
{
    // Two pages, the second with only 10 bytes. That is a single row, so this page cannot scroll
    // and each wheel movement on it meets an edge.
    tree.file("two.bin", QByteArray(65'536 + 10, '\x01'));
    ASSERT_TRUE(preview({fileURL(tree, "two.bin")}));
    PLMPreviewTextView *view = panel.pages()->textView();
    int steps = 0;
    // The panel's own handler is kept and called from the new one. Steps are counted while the
    // paging still works as usual.
    const auto handler = view->boundaryHandler;
    view->boundaryHandler = [&steps, handler](int direction) {
        steps += direction;
        handler(direction);
    };
    // At the top, a wheel movement upwards cannot scroll: no page before.
    QWheelEvent up(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    // 120 is one notch of a usual wheel, upwards. The view reports it as a step of -1 because it
    // is already at its top; that there is no page before is decided by the handler and not by the
    // view.
    QApplication::sendEvent(view->viewport(), &up);
    EXPECT_EQ(steps, -1);
    EXPECT_EQ(panel.pages()->offset(), 0u);

    // At the top of the second page it loads the first, shown at its end.
    panel.pages()->nextPage();
    ASSERT_TRUE(waitForPage(65'536));
    QWheelEvent again(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &again);
    ASSERT_TRUE(waitForPage(0));
    // The range is checked before the position: while the new page is not laid out yet, value and
    // maximum could both be 0 and the comparison would hold too early.
    ASSERT_TRUE(PLMWaitFor([view] {
        return view->verticalScrollBar()->maximum() > 0
            && view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum();
    }));
    // At the end of the last page a movement downwards does nothing.
    panel.pages()->nextPage();
    ASSERT_TRUE(waitForPage(65'536));
    QWheelEvent down(QPointF(10, 10), view->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    // Asked directly after the event: the step was refused at once, with no read begun for a page
    // past the end.
    EXPECT_FALSE(panel.pages()->isLoading());
    EXPECT_EQ(panel.pages()->offset(), 65'536u);
}

// Permission checks bite only as nobody.
TEST_F(PLMSidePreviewPanelTest, AnUnreadableFileShowsHexAndItsError)
{
    // Root may read a file whatever its mode, so the check would prove nothing. The test runs
    // itself again without privileges and takes over that run's result.
    if (::geteuid() == 0) {
        // Still root in the second run means that the privileges could not be given up. Skipping
        // here also keeps the test from starting itself over and over.
        if (PLMIsUnprivilegedRerun()) {
            GTEST_SKIP() << "could not drop privileges";
        }
        EXPECT_EQ(PLMRunTestUnprivileged(QStringLiteral("PLMSidePreviewPanelTest.AnUnreadableFileShowsHexAndItsError")),
                  0);
        return;
    }
    tree.file("secret.txt", "hidden");
    ASSERT_EQ(::chmod(tree.path("secret.txt").toLocal8Bit().constData(), 0), 0);
    ASSERT_TRUE(preview({fileURL(tree, "secret.txt")}));
    // Without any bytes the kind of content cannot be judged. The panel falls back to hex, with
    // its button checked to match, and gives the error in the details.
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Hex);
    EXPECT_TRUE(panel.pages()->modeButton(1)->isChecked());
    EXPECT_TRUE(panel.detailsText().contains(QLatin1String("\nPreview unavailable: ")))
        << panel.detailsText().toStdString();
    EXPECT_FALSE(panel.pages()->pageRow()->isShown());
}

TEST(PLMPreviewImageZoomTest, FitAndSteps)
{
    struct Case {
        QSizeF image;
        QSizeF view;
        double fit;
    };
    // The fit is the smaller of the two ratios, held between 0.05 and 1. For 50 x 50 the ratio is
    // 6, cut to 1; for 2048 x 20 it is 60 / 2048, about 0.03, raised to 0.05; for 600 x 300 it is
    // 300 / 600. Empty sizes give 1, so there is no division by zero.
    const Case cases[] = {
        {{50, 50}, {300, 300}, 1.0},   // small images are never enlarged
        {{2048, 20}, {60, 200}, 0.05}, // the floor
        {{600, 300}, {300, 300}, 0.5}, // the narrower side decides
        {{0, 0}, {300, 300}, 1.0},     // nothing to fit
        {{300, 300}, {0, 0}, 1.0},     // no view yet
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(PLMPreviewImageView::fitMagnification(c.image, c.view), c.fit)
            << c.image.width() << "x" << c.image.height();
    }
    // One step multiplies by 1.25 or by 0.8, its inverse, so a step in and a step out cancel each
    // other. The result is held at the limits: 7 x 1.25 = 8.75 becomes 8, and 0.06 x 0.8 = 0.048
    // becomes 0.05.
    EXPECT_DOUBLE_EQ(PLMPreviewImageView::steppedMagnification(7.0, +1), 8.0);
    EXPECT_FALSE(PLMPreviewImageView::canZoomIn(8.0));
    EXPECT_TRUE(PLMPreviewImageView::canZoomIn(7.0));
    EXPECT_DOUBLE_EQ(PLMPreviewImageView::steppedMagnification(0.06, -1), 0.05);
    EXPECT_FALSE(PLMPreviewImageView::canZoomOut(0.05));
    EXPECT_DOUBLE_EQ(PLMPreviewImageView::steppedMagnification(1.0, +1), 1.25);
    EXPECT_DOUBLE_EQ(PLMPreviewImageView::steppedMagnification(1.0, -1), 0.8);
    // While the image is fitted the label says so, whatever the magnification is; the percentage
    // is shown only after a zoom by hand.
    EXPECT_EQ(PLMPreviewImageView::zoomLabel(0.3, true), QStringLiteral("Fit"));
    EXPECT_EQ(PLMPreviewImageView::zoomLabel(1.25, false), QStringLiteral("125%"));
}

TEST_F(PLMSidePreviewPanelTest, ImagesAreZoomedByTheirKeys)
{
    QImage picture(1200, 600, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(tree.path("photo.png")));
    tree.file("fake.png", "not a picture at all");
    ASSERT_EQ(::mkfifo(tree.path("pipe.png").toLocal8Bit().constData(), 0600), 0);
    QList<QUrl> opened;
    panel.openInternalViewerHandler = [&opened](const QUrl &url) { opened.append(url); };

    ASSERT_TRUE(preview({fileURL(tree, "photo.png")}));
    ASSERT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); }));
    EXPECT_TRUE(panel.image()->supportsZoom());
    // The image keeps its full size although the panel is narrower. The fit only lowers the
    // magnification, to about a quarter here.
    EXPECT_EQ(panel.image()->view()->imageSize(), QSize(1200, 600));
    const double fit = panel.image()->magnification();
    EXPECT_LT(fit, 1.0);
    EXPECT_EQ(panel.image()->zoomLabelText(), QStringLiteral("Fit"));

    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        double factor; // of the magnification before, 0 for the fit
        bool fits;
    };
    // The rows build on each other. After the first three the magnification is 1.25 x 1.25 x 0.8 =
    // 1.25 times the fit, and the key 0 brings it back.
    const Key keys[] = {
        {Qt::Key_Equal, Qt::ControlModifier, 1.25, false},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 1.25, false},
        {Qt::Key_Minus, Qt::ControlModifier, 0.8, false},
        {Qt::Key_0, Qt::ControlModifier, 0.0, true},
        {Qt::Key_Equal, Qt::NoModifier, 1.25, false}, // the plain keys zoom too
        {Qt::Key_Minus, Qt::KeypadModifier, 0.8, false},
        {Qt::Key_0, Qt::NoModifier, 0.0, true},
    };
    for (const Key &k : keys) {
        const double before = panel.image()->magnification();
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers);
        EXPECT_TRUE(panel.image()->handleKey(&press)) << k.key;
        EXPECT_NEAR(panel.image()->magnification(), k.factor == 0.0 ? fit : before * k.factor, 1e-9) << k.key;
        EXPECT_EQ(panel.image()->fitsViewport(), k.fits) << k.key;
    }
    EXPECT_EQ(panel.image()->zoomLabelText(), QStringLiteral("Fit"));
    panel.image()->zoomIn();
    // One step from the fit is 1.25 times its magnification; times 100 for the percentage gives
    // the factor of 125.
    EXPECT_EQ(panel.image()->zoomLabelText(), QStringLiteral("%1%").arg(std::lround(fit * 125.0)));

    // Plain F, Return and Enter open the image full screen; other keys pass.
    for (int key : {Qt::Key_F, Qt::Key_Return, Qt::Key_Enter}) {
        // Enter on the number pad comes with its own modifier, which must not count as a modified
        // key.
        QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(panel.image()->handleKey(&press));
    }
    EXPECT_EQ(opened, QList<QUrl>(3, fileURL(tree, "photo.png")));
    // Keys the image must leave to others: a letter without meaning here, and two of its own keys
    // with a modifier that gives them another meaning.
    for (const auto &[key, modifiers] : {std::pair{int(Qt::Key_A), Qt::KeyboardModifiers(Qt::NoModifier)},
                                         std::pair{int(Qt::Key_Equal), Qt::KeyboardModifiers(Qt::AltModifier)},
                                         std::pair{int(Qt::Key_F), Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        QKeyEvent other(QEvent::KeyPress, key, modifiers);
        EXPECT_FALSE(panel.image()->handleKey(&other)) << key;
    }

    // What cannot be decoded, and what is not a regular file, shows an icon
    // that does not zoom.
    for (const char *name : {"fake.png", "pipe.png"}) {
        // One name ends in .png but holds text, the other is a FIFO. Both end with an icon, and
        // without zoom or full screen, since there is no picture behind it.
        ASSERT_TRUE(preview({fileURL(tree, name)})) << name;
        ASSERT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); })) << name;
        EXPECT_FALSE(panel.image()->supportsZoom()) << name;
        EXPECT_FALSE(panel.image()->canZoomIn()) << name;
        EXPECT_FALSE(panel.image()->canOpenFullScreen()) << name;
        EXPECT_LE(panel.image()->view()->imageSize().width(), 128) << name;
    }
}

TEST_F(PLMSidePreviewPanelTest, APdfShowsItsFirstPageAndADamagedOneItsIcon)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    {
        // Painter and writer have a block of their own because the PDF is complete only once both
        // are destroyed, the painter first.
        QPdfWriter writer(tree.path("paper.pdf"));
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("first page"));
    }
    tree.file("broken.pdf", "%PDF-1.4\nnot really a pdf\n");

    ASSERT_TRUE(preview({fileURL(tree, "paper.pdf")}));
    ASSERT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); }));
    // The page is scaled so that its longer side is 520 pixels. A fallback icon is at most 128
    // wide, so the size alone tells the two apart.
    EXPECT_EQ(std::max(panel.image()->view()->imageSize().width(), panel.image()->view()->imageSize().height()), 520);
    EXPECT_FALSE(panel.image()->supportsZoom());

    ASSERT_TRUE(preview({fileURL(tree, "broken.pdf")}));
    ASSERT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); }));
    EXPECT_LE(panel.image()->view()->imageSize().width(), 128);
}

// The page is pdftoppm's own picture, pixel for pixel, whatever form it
// comes through: the same as the PNG the tool makes of it.
TEST_F(PLMSidePreviewPanelTest, APdfPageHasThePixelsOfThePdftoppmPicture)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty()) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    {
        QPdfWriter writer(tree.path("paper.pdf"));
        QPainter painter(&writer);
        // A large coloured area with sharp edges, besides the text, so that a shifted row or
        // swapped colour channels would show in the comparison.
        painter.fillRect(QRectF(300, 400, 2500, 1800), QColor(40, 110, 220));
        painter.drawText(QPointF(100, 100), QStringLiteral("first page"));
    }
    QImage page;
    bool done = false;
    // The rendering is called from a thread of its own, as it is not meant to be tied to the event
    // loop's thread. The variables it writes are locals of this test, which therefore waits for
    // the answer before it goes on.
    std::thread worker([&] {
        PLMPreviewRenderPDFFirstPage(tree.path("paper.pdf"), PLMCancellationToken(), [&](QImage image, bool) {
            page = std::move(image);
            done = true;
        });
    });
    worker.join();
    // Waiting after the join covers an answer that is delivered only once this thread handles
    // events again.
    ASSERT_TRUE(PLMWaitFor([&] { return done; }));

    QProcess pdftoppm;
    // The same tool with the same longer side of 520 as the panel uses. -singlefile writes plain
    // "expected.png", without a page number in the name.
    pdftoppm.start(tool,
                   {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-scale-to"),
                    QStringLiteral("520"), tree.path("paper.pdf"), tree.path("expected")});
    ASSERT_TRUE(pdftoppm.waitForFinished(60'000) && pdftoppm.exitCode() == 0);
    const QImage expected(tree.path("expected.png"));
    ASSERT_FALSE(expected.isNull());
    ASSERT_FALSE(page.isNull());
    // Both go to one format first, so that only the pixels are compared and not the way each image
    // happens to store them.
    EXPECT_EQ(page.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

// The program names its icon theme at start; a folder then shows the theme's
// folder icon at 520 pixels, drawn, not a blank square.
TEST_F(PLMSidePreviewPanelTest, AFolderShowsTheThemesFolderIconDrawnAt520)
{
    // Has to come before the folder is shown, since the icon is looked up in the theme that is
    // current at that moment.
    PLMUseStandardIconTheme();
    tree.folder("album");
    ASSERT_TRUE(preview({fileURL(tree, "album")}));
    ASSERT_TRUE(PLMWaitFor([&] { return panel.image()->isImageVisible(); }));
    const QImage image = panel.image()->view()->pixmap().toImage();
    EXPECT_EQ(image.size(), QSize(520, 520));
    EXPECT_LT(panel.image()->magnification(), 1.0); // fits the 320-pixel panel
    qsizetype drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Any pixel that is not fully transparent counts as drawn; the colour does not matter,
            // because themes differ.
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    // A folder shape covers a good part of its square.
    EXPECT_GT(drawn, qsizetype(image.width()) * image.height() / 4);
}

TEST_F(PLMSidePreviewPanelTest, FindStepsThroughThePageAndAModeChangeClearsIt)
{
    tree.file("story.txt", "One fish, two FISH,\nred fish, blue fish.\n");
    ASSERT_TRUE(preview({fileURL(tree, "story.txt")}));
    ASSERT_EQ(panel.pages()->mode(), PLMPreviewMode::Text);

    panel.find()->setQuery(QStringLiteral("fish"));
    // Positions in characters from the start of the page. The search ignores case, so FISH at 14
    // is among them, and the line break at 19 counts as one character.
    EXPECT_EQ(panel.find()->matches(), (QList<qsizetype>{4, 14, 24, 35}));
    // Entering a query selects its first match at once, before any step.
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("1/4"));
    EXPECT_EQ(panel.pages()->textView()->textCursor().selectedText(), QStringLiteral("fish"));
    panel.find()->next();
    panel.find()->next();
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("3/4"));
    EXPECT_EQ(panel.pages()->textView()->textCursor().selectionStart(), 24);
    panel.find()->previous();
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("2/4"));
    EXPECT_EQ(panel.pages()->textView()->textCursor().selectedText(), QStringLiteral("FISH"));

    panel.find()->setQuery(QStringLiteral("whale"));
    // A query without a match shows "0", while an empty query shows nothing; the two must be told
    // apart.
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("0"));
    panel.find()->setQuery(QString());
    EXPECT_TRUE(panel.find()->matchLabelText().isEmpty());

    // Hex shows no text matches.
    panel.find()->setQuery(QStringLiteral("fish"));
    panel.pages()->modeChanged(1);
    ASSERT_TRUE(
        PLMWaitFor([&] { return panel.pages()->mode() == PLMPreviewMode::Hex && !panel.pages()->isLoading(); }));
    // The positions belonged to the text and would point at unrelated places in the hex rows, so
    // they are dropped with it.
    EXPECT_TRUE(panel.find()->matches().isEmpty());
}

namespace {

// `size` characters of filler lines with "Needle" written at each of `at`.
QString textWithNeedles(qsizetype size, const QList<qsizetype> &at)
{
    // A filler line is 18 characters long. One more line than needed is made and the rest cut off,
    // so the length is exactly `size`.
    QString text = QStringLiteral("lorem ipsum dolor\n").repeated(size / 18 + 1).left(size);
    for (const qsizetype position : at) {
        // Six characters replace six, so later positions do not move and the length stays the
        // same. A position must leave room for all six before the end.
        text.replace(position, 6, QStringLiteral("Needle"));
    }
    return text;
}

} // namespace

// Stepping past the page's first or last match searches the file's bytes and
// loads the page of the hit, 4,096 bytes before it (or at 0), with the hit
// selected where it lies, not merely the page's first or last match.
TEST_F(PLMSidePreviewPanelTest, FindGoesBeyondThePageBothWays)
{
    const qsizetype page = qsizetype(kPLMPreviewTextPageSize);
    const qsizetype a = 100;
    // Only "Nee" lies on the first page. The page itself therefore has one match, and the second
    // can be found only by a search of the file that does not stop at page borders.
    const qsizetype b = page - 3; // across the first page's end
    const qsizetype c = page + 20'000;
    const qsizetype d = 1'300'000;
    // The text is plain ASCII, so one character is one byte and these positions are also the
    // file's byte offsets.
    tree.file("long.txt", textWithNeedles(1'400'000, {a, b, c, d}).toUtf8());
    ASSERT_TRUE(preview({fileURL(tree, "long.txt")}));
    panel.find()->setQuery(QStringLiteral("needle"));
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("1/1"));

    struct Step {
        int direction;
        qsizetype hit; // -1: none, the page stays
        bool beyond;   // the hit is on another page
        const char *label;
    };
    // The way through the file: the page loaded for b starts at 520,189 and also holds c, hence
    // "1/2" and then "2/2" without a load. Coming back from d, the page is loaded for c and starts
    // at 540,192, after b, hence "1/1". For a, 100 - 4,096 is below 0 and becomes 0.
    const Step steps[] = {
        {+1, b, true, "1/2"},   {+1, c, false, "2/2"},    {+1, d, true, "1/1"},
        {+1, -1, false, "End"}, {-1, c, true, "1/1"},     {-1, b, true, "1/2"},
        {-1, a, true, "1/1"},   {-1, -1, false, "Start"}, {+1, b, true, "1/2"},
    };
    for (const Step &step : steps) {
        const quint64 offsetBefore = panel.pages()->offset();
        step.direction > 0 ? panel.find()->next() : panel.find()->previous();
        // The step may need a search and then a load. Each of the three conditions covers a moment
        // at which the others could already look finished.
        ASSERT_TRUE(PLMWaitFor([&] {
            return !panel.find()->isFindingBeyondPage() && !panel.pages()->isLoading()
                && panel.find()->matchLabelText() != QStringLiteral("…");
        })) << step.label;
        EXPECT_EQ(panel.find()->matchLabelText(), QLatin1String(step.label));
        EXPECT_EQ(panel.pages()->offset(),
                  step.beyond ? quint64(std::max<qsizetype>(0, step.hit - 4096)) : offsetBefore)
            << step.label;
        if (step.hit >= 0) {
            const QTextCursor cursor = panel.pages()->textView()->textCursor();
            EXPECT_EQ(cursor.selectedText(), QStringLiteral("Needle")) << step.label;
            // Page offset and selection together must give the hit's place in the file. Without
            // this, another "Needle" on the same page would pass as well.
            EXPECT_EQ(panel.pages()->offset() + quint64(cursor.selectionStart()), quint64(step.hit)) << step.label;
            // Still in view once the new page's viewport has settled.
            QTest::qWait(400);
            EXPECT_TRUE(panel.pages()->textView()->viewport()->rect().contains(
                panel.pages()->textView()->cursorRect().center()))
                << step.label;
        }
    }
}

TEST_F(PLMSidePreviewPanelTest, FindBeyondThePageOfAUTF16FileAndItsCancellation)
{
    // The page holds half a MiB of bytes, a quarter of a million characters.
    const QString text = textWithNeedles(400'000, {300'000, 300'010});
    QStringEncoder encoder(QStringConverter::Utf16LE);
    // The encoder writes no byte order mark by default, so the mark is put in front by hand. It
    // shifts each byte offset by 2.
    tree.file("wide.txt", QByteArray("\xFF\xFE", 2) + QByteArray(encoder.encode(text)));
    ASSERT_TRUE(preview({fileURL(tree, "wide.txt")}));
    panel.find()->setQuery(QStringLiteral("NEEDLE"));
    // After the mark the first page has room for 262,143 characters, so both needles, at 300,000
    // and later, lie beyond it.
    EXPECT_EQ(panel.find()->matchLabelText(), QStringLiteral("0"));
    panel.find()->next();
    ASSERT_TRUE(PLMWaitFor([&] { return panel.find()->matchLabelText() == QStringLiteral("1/2"); }));
    // Character 300,000 starts at byte 600,002; 4,096 less is 595,906. Both numbers are even, so
    // the page starts on a whole character and not in the middle of one.
    EXPECT_EQ(panel.pages()->offset(), 2 + 2 * 300'000 - 4096u);
    EXPECT_EQ(panel.pages()->textView()->textCursor().selectedText(), QStringLiteral("Needle"));
    panel.find()->previous();
    ASSERT_TRUE(PLMWaitFor([&] { return panel.find()->matchLabelText() == QStringLiteral("Start"); }));

    // A mode change cancels a search in flight: its late result changes nothing.
    panel.find()->next();
    // The step before went to the second needle on this page. From here on no match is left ahead,
    // so the panel has to search the file and is still busy when the mode changes.
    panel.find()->next();
    panel.find()->next();
    panel.pages()->modeChanged(1);
    // The search counts as ended as soon as the mode change has been asked for, not only when the
    // hex page has arrived.
    EXPECT_FALSE(panel.find()->isFindingBeyondPage());
    ASSERT_TRUE(
        PLMWaitFor([&] { return panel.pages()->mode() == PLMPreviewMode::Hex && !panel.pages()->isLoading(); }));
    const quint64 offset = panel.pages()->offset();
    // Time for the cancelled search to come back. If its result still counted, it would load
    // another page or switch the view.
    QTest::qWait(200);
    EXPECT_EQ(panel.pages()->offset(), offset);
    EXPECT_EQ(panel.pages()->mode(), PLMPreviewMode::Hex);
}

// Only the matches on the lines in view are painted.
TEST_F(PLMSidePreviewPanelTest, HighlightsCoverTheVisibleMatchesOnly)
{
    tree.file("many.txt", QByteArray("one fish two fish\n").repeated(2000));
    ASSERT_TRUE(preview({fileURL(tree, "many.txt")}));
    panel.find()->setQuery(QStringLiteral("fish"));
    // Two matches in each of 2,000 lines. All of them are known, so the label can count them,
    // though only a few are painted.
    ASSERT_EQ(panel.find()->matches().size(), 4000);
    EXPECT_GT(panel.find()->highlightedCount(), 1);
    // 200 matches would be 100 lines, more than this panel has room for; the bound leaves space
    // for different fonts and still rules out painting the whole page.
    EXPECT_LT(panel.find()->highlightedCount(), 200);
    panel.find()->setQuery(QString());
    EXPECT_EQ(panel.find()->highlightedCount(), 0);
}
