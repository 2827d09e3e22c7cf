// SPDX-License-Identifier: GPL-3.0-or-later
// The command bar and Open Terminal through a real main window, by their
// keys: lines typed into the field run in the active pane's folder, change
// it, stop when their status task is cancelled; the terminal opens in the
// selected folder. A fake terminal on PATH records where it started.
#include "core/PLMCommands.h"
#include "core/PLMKeymap.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "platform/PLMLocalPath.h"
#include "tests/app/PLMAppWindowTest.h"
#include "tests/pane/PLMPaneTestSelection.h"
#include "tests/support/PLMTestAlerts.h"
#include "window/chrome/PLMMainWindowBars.h"
#include "window/layout/PLMCommandRows.h"
#include "window/panes/PLMMainWindowPaneDelegate.h"
#include "window/status/PLMStatusTaskCenter.h"
#include "window/status/PLMStatusTasks.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Gone, or a zombie that nobody here reaps.
bool processGone(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

class PLMCommandBarRoadTest : public PLMAppWindowTest
{
public:
    void SetUp() override
    {
        PLMKeymap::resetDefaultHotkeys();
        PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
        settings.setLayoutValue(QVariant(), QLatin1String(PLMCommandHistoryKey));
        settings.setString(QString(), QLatin1String(PLMSettingTerminalApp));
        settings.setBool(true, QLatin1String(PLMSettingSaveCommandLine));
        tree.folder("left/sub").folder(QStringLiteral("left/it's $HOME `x` \"q\"")).file("left/notes.txt", "n");
        tree.folder("right").folder("bin");
        ASSERT_EQ(::mkdir(oddFolder().constData(), 0755), 0);
        // Records its working folder and arguments, one start a line.
        const QByteArray script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> '"
            + QFile::encodeName(tree.path("terminal.log")) + "'\n";
        tree.file("bin/x-terminal-emulator", script, {.mode = 0755});
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(tree.path("bin")) + ':' + m_oldPath);
        openWindow(folder("left"), folder("right"));
    }

    void TearDown() override
    {
        PLMAppWindowTest::TearDown();
        qputenv("PATH", m_oldPath);
        PLMSettingsStore::sharedStore().setString(QString(), QLatin1String(PLMSettingTerminalApp));
    }

    QUrl folder(const char *name) const { return QUrl::fromLocalFile(tree.path(name) + u'/'); }
    PLMCommandRows *rows() const { return controller->rows(); }
    QComboBox *field() const { return rows()->commandField(); }
    PLMPane *left() const { return controller->leftPane(); }

    void select(const QString &name)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            if (left()->items().at(row)->name == name) {
                PLMTestSelectRows(*left(), {row});
            }
        }
        left()->focus();
    }

    // Ctrl+P (the Super key here) and the line, as typed.
    void runLine(const QString &line)
    {
        key(Qt::Key_P, Qt::MetaModifier);
        ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled() && fieldHasFocus(); }));
        type(line);
        key(Qt::Key_Return);
    }
    bool fieldHasFocus() const
    {
        QWidget *focus = controller->window()->focusWidget();
        return focus == field() || focus == field()->lineEdit();
    }
    bool outputHas(const QString &text) const { return rows()->commandOutputTranscript().contains(text); }
    QStringList terminalStarts() const
    {
        return QString::fromUtf8(tree.read("terminal.log")).split(u'\n', Qt::SkipEmptyParts);
    }

    // A folder whose name holds the byte 0xFF, which no text can carry.
    QByteArray oddFolder() const { return QFile::encodeName(tree.path("left")) + "/odd\xff"; }
    void selectBytes(const QByteArray &name)
    {
        for (qsizetype row = 0; row < left()->items().size(); ++row) {
            const PLMItemRef &item = left()->items().at(row);
            if (item->kind != PLMItemKindParent && PLMLocalFileNameBytes(item->url) == name) {
                PLMTestSelectRows(*left(), {row});
            }
        }
        left()->focus();
    }

    QByteArray m_oldPath;
};

// By the descriptor: QFile would take the name for text.
QByteArray contentOf(const QByteArray &path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {};
    }
    return file.readAll();
}

TEST_F(PLMCommandBarRoadTest, FocusCommandBarShowsTheRowWithTheCaretInTheField)
{
    EXPECT_FALSE(rows()->commandRow()->isVisible());
    key(Qt::Key_P, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return rows()->commandRow()->isVisible(); }));
    EXPECT_TRUE(field()->isEnabled());
    EXPECT_TRUE(fieldHasFocus());
    EXPECT_TRUE(field()->lineEdit()->placeholderText().startsWith(QStringLiteral("Run command in active pane (")));
}

TEST_F(PLMCommandBarRoadTest, LinesRunInTheActiveFolderAndChangeIt)
{
    runLine(QStringLiteral("printf '%s|%s' \"$PWD\" \"a  b\" > made.txt"));
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }))
        << rows()->commandOutputTranscript().toStdString();
    EXPECT_EQ(tree.read("left/made.txt"), QFile::encodeName(tree.path("left")) + "|a  b");
    EXPECT_TRUE(outputHas(QStringLiteral("$ printf")));
    EXPECT_TRUE(outputHas(QStringLiteral("working directory: ") + tree.path("left")));
    EXPECT_TRUE(rows()->isCommandOutputOpen());
    EXPECT_TRUE(field()->currentText().isEmpty());

    runLine(QStringLiteral("cd sub"));
    ASSERT_TRUE(PLMWaitFor([this] { return left()->currentURL().path().endsWith(QStringLiteral("/left/sub/")); }));
    EXPECT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("changed folder: ") + tree.path("left/sub")); }));

    runLine(QStringLiteral("no-such-command-4711"));
    EXPECT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 127")); }));

    // Chained cd and cd to a file are refused with a sheet; nothing runs.
    runLine(QStringLiteral("cd .. ; touch chained.txt"));
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() != nullptr; }));
    EXPECT_TRUE(PLMVisibleAlert()->text().contains(QStringLiteral("plain cd")));
    PLMVisibleAlert()->reject();
    ASSERT_TRUE(PLMWaitFor([] { return PLMVisibleAlert() == nullptr; }));
    EXPECT_FALSE(tree.exists("left/sub/chained.txt") || tree.exists("left/chained.txt"));

    // A line typed with a blank first runs but stays out of the history.
    runLine(QStringLiteral(" touch secret.txt"));
    ASSERT_TRUE(PLMWaitFor([this] { return tree.exists("left/sub/secret.txt"); }));
    ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled(); }));
    key(Qt::Key_Up);
    EXPECT_EQ(field()->currentText(), QStringLiteral("cd .. ; touch chained.txt"));
    key(Qt::Key_Up);
    EXPECT_EQ(field()->currentText(), QStringLiteral("no-such-command-4711"));
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_TRUE(field()->currentText().isEmpty());
    const QVariantList stored
        = PLMSettingsStore::sharedStore().layoutValueForKey(QLatin1String(PLMCommandHistoryKey)).toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored.first().toString(), QStringLiteral("cd .. ; touch chained.txt"));

    // "clear" empties the output and closes the bar.
    runLine(QStringLiteral("clear"));
    EXPECT_TRUE(PLMWaitFor([this] { return rows()->commandOutputTranscript().isEmpty(); }))
        << rows()->commandOutputTranscript().right(300).toStdString() << "|" << field()->currentText().toStdString();
    EXPECT_FALSE(rows()->isCommandOutputOpen());
}

TEST_F(PLMCommandBarRoadTest, CancellingTheStatusTaskStopsTheCommandAndItsChildren)
{
    runLine(QStringLiteral("sleep 1000 & echo $! > child.pid; sleep 1000"));
    ASSERT_TRUE(PLMWaitFor([this] { return tree.read("left/child.pid").trimmed().toInt() > 0; }));
    const pid_t child = tree.read("left/child.pid").trimmed().toInt();
    EXPECT_FALSE(field()->isEnabled());
    QString identifier;
    ASSERT_TRUE(PLMWaitFor([&] {
        for (const PLMBackgroundTask *task : controller->statusTaskCenter()->sortedTasks()) {
            if (task->identifier.startsWith(QStringLiteral("Command ")) && task->process) {
                identifier = task->identifier;
            }
        }
        return !identifier.isEmpty();
    }));
    controller->statusTaskCenter()->cancelTask(identifier);
    ASSERT_TRUE(PLMWaitFor([this] { return field()->isEnabled(); }, 10s));
    EXPECT_TRUE(outputHas(QStringLiteral("exit: %1").arg(128 + SIGTERM)));
    EXPECT_TRUE(PLMWaitFor([child] { return processGone(child); }, 5s));
}

TEST_F(PLMCommandBarRoadTest, OpenTerminalStartsInTheSelectedFolder)
{
    const QString odd = QStringLiteral("it's $HOME `x` \"q\"");
    select(odd);
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1; }));
    EXPECT_EQ(terminalStarts().at(0), tree.path("left/" + odd));

    // The context menu's entry runs the same command; a selected file opens
    // the pane's folder.
    select(QStringLiteral("notes.txt"));
    controller->paneDelegate()->filePaneRunCommand(left(), PLMCommandOpenTerminal, {});
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 2; }));
    EXPECT_EQ(terminalStarts().at(1), tree.path("left"));
}

TEST_F(PLMCommandBarRoadTest, FolderNamedWithBytesThatAreNotUTF8IsWhereTerminalsAndLinesRun)
{
    selectBytes("odd\xff");
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1; }));
    EXPECT_EQ(contentOf(QFile::encodeName(tree.path("terminal.log"))).split('\n').first(), oddFolder());

    key(Qt::Key_Return);
    ASSERT_TRUE(PLMWaitFor([this] { return PLMCleanLocalPathBytes(left()->currentURL()) == oddFolder(); }));
    runLine(QStringLiteral("pwd > pwd.txt; pwd"));
    ASSERT_TRUE(PLMWaitFor([this] { return outputHas(QStringLiteral("exit: 0")); }))
        << rows()->commandOutputTranscript().toStdString();
    EXPECT_EQ(contentOf(oddFolder() + "/pwd.txt"), oddFolder() + '\n');
    // The view shows the name as text can: the byte as U+FFFD.
    EXPECT_TRUE(outputHas(QString::fromUtf8(oddFolder()) + QLatin1Char('\n')));
}

TEST_F(PLMCommandBarRoadTest, TerminalThatIsNotInstalledFallsBackWithANotice)
{
    PLMSettingsStore::sharedStore().setString(QStringLiteral("Ghostty"), QLatin1String(PLMSettingTerminalApp));
    select(QStringLiteral("sub"));
    key(Qt::Key_O, Qt::MetaModifier);
    ASSERT_TRUE(PLMWaitFor([this] { return terminalStarts().size() == 1 && PLMVisibleAlert() != nullptr; }));
    EXPECT_EQ(terminalStarts().at(0), tree.path("left/sub"));
    EXPECT_EQ(PLMVisibleAlert()->text() + PLMVisibleAlert()->informativeText(),
              QStringLiteral("Ghostty is not installed. Falling back to the default terminal."));
    PLMVisibleAlert()->reject();
}

} // namespace
