// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard between a real main window and another X11 client (xclip),
// on a private Xvfb server this binary starts: what other programs read from
// a copy, and a cut whose dimming ends when another client takes the
// clipboard. Skipped where Xvfb or xclip is missing.
#include "pane/PLMPane.h"
#include "pane/status/PLMPaneStatus.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestMain.h"
#include "tests/support/PLMTestTree.h"
#include "tests/support/PLMTestWait.h"
#include "ui/PLMClipboardWriter.h"
#include "window/PLMMainWindowController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool g_serverRunning = false;

// Starts Xvfb on the first free display; its pid, or -1.
pid_t startServer()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        return -1;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string fd = std::to_string(pipeFds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                 "1024x768x24", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // Xvfb writes the number and the line feed in two writes and dies when
    // the second finds the pipe closed: read up to the line feed.
    QByteArray number;
    char buffer[32];
    while (pid > 0 && !number.contains('\n')) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        number.append(buffer, got);
    }
    ::close(pipeFds[0]);
    if (!number.contains('\n')) {
        return -1;
    }
    qputenv("DISPLAY", QByteArray(":") + number.trimmed());
    return pid;
}

class PLMClipboardX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_serverRunning) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            GTEST_SKIP() << "xclip is not installed";
        }
        tree.file("left/report.pdf", "r").file("left/notes.txt", "n").folder("right");
        controller = std::make_unique<PLMMainWindowController>();
        controller->setFrameAutosaveName(QString());
        controller->leftPane()->goToURL(QUrl::fromLocalFile(tree.path("left") + u'/'));
        controller->rightPane()->goToURL(QUrl::fromLocalFile(tree.path("right") + u'/'));
        controller->showWindow();
        ASSERT_TRUE(PLMWaitFor([&] {
            return !left()->isListingInProgress() && left()->items().size() >= 2
                && !controller->rightPane()->isListingInProgress();
        }));
    }

    void TearDown() override
    {
        if (holder.state() != QProcess::NotRunning) {
            holder.kill();
            holder.waitForFinished(5000);
        }
    }

    PLMPane *left() const { return controller->leftPane(); }

    void selectAndPress(const QString &name, Qt::Key key)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            if (left()->items().at(row)->name == name) {
                PLMTestSelectRows(*left(), {row});
            }
        }
        left()->focus();
        // Without a window manager the window may not be active: the key
        // then goes to the pane's list itself.
        QWidget *target = QApplication::focusWidget();
        if (target == nullptr || !left()->view()->isAncestorOf(target)) {
            for (QAbstractItemView *list : left()->view()->findChildren<QAbstractItemView *>()) {
                if (list->isVisible()) {
                    target = list;
                    break;
                }
            }
        }
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, Qt::ControlModifier);
    }

    bool isCut(const QString &name) const
    {
        for (const PLMItemRef &item : left()->items()) {
            if (item->name == name) {
                return left()->status().isCut(*item);
            }
        }
        return false;
    }

    // xclip asks this process for the data: the event loop must run meanwhile.
    QByteArray readWithXclip(const char *type)
    {
        QProcess reader;
        reader.start(QStringLiteral("xclip"),
                     {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                      QStringLiteral("-t"), QLatin1String(type)});
        EXPECT_TRUE(PLMWaitFor([&] { return reader.state() == QProcess::NotRunning; }));
        return reader.readAllStandardOutput();
    }

    PLMTestTree tree;
    std::unique_ptr<PLMMainWindowController> controller;
    QProcess holder; // an xclip that keeps the clipboard it took
};

} // namespace

TEST_F(PLMClipboardX11Test, OtherClientsReadACopyAsFileURLs)
{
    selectAndPress(QStringLiteral("report.pdf"), Qt::Key_C);
    const QByteArray expected = QUrl::fromLocalFile(tree.path("left/report.pdf")).toEncoded() + "\r\n";
    EXPECT_EQ(readWithXclip("text/uri-list"), expected);
    EXPECT_EQ(readWithXclip("x-special/gnome-copied-files"),
              "copy\n" + QUrl::fromLocalFile(tree.path("left/report.pdf")).toEncoded());
    // A copy never moves anything.
    EXPECT_TRUE(tree.exists("left/report.pdf"));
    EXPECT_FALSE(tree.exists("right/report.pdf"));
}

TEST_F(PLMClipboardX11Test, AnotherClientTakingTheClipboardEndsTheDimming)
{
    selectAndPress(QStringLiteral("notes.txt"), Qt::Key_X);
    ASSERT_TRUE(PLMWaitFor([&] { return isCut(QStringLiteral("notes.txt")); }));
    const quint64 count = PLMClipboardWriter::shared().changeCount();
    holder.start(
        QStringLiteral("xclip"),
        {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    holder.write("someone else's text");
    holder.closeWriteChannel();
    ASSERT_TRUE(PLMWaitFor([&] { return PLMClipboardWriter::shared().changeCount() != count; }));
    EXPECT_TRUE(PLMWaitFor([&] { return !isCut(QStringLiteral("notes.txt")); }, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(tree.exists("left/notes.txt"));
}

int main(int argc, char **argv)
{
    const pid_t server = startServer();
    g_serverRunning = server > 0;
    if (g_serverRunning) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    const int result = PLMRunTests<QApplication>(argc, argv);
    if (g_serverRunning) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return result;
}
