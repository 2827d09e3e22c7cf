// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/rootrestart/PLMRestartAsRoot.h"

#include "core/PLMErrors.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMWindowHost.h"
#include "jobs/edit/PLMRemoteEditRegistry.h"
#include "platform/PLMDetachedProcess.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMAlert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QUuid>
#include <QXmlStreamReader>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the new instance needs of this session besides the locale: its X
// display. pkexec keeps these two for an action that allows a graphical
// program and drops everything else.
constexpr const char *kDisplayVariables[] = {"DISPLAY", "XAUTHORITY"};
// PLMRootRestartLaunchFor copies those that are set in this session and leaves out the rest, so an
// unset variable is not passed on as an empty one.
constexpr const char *kLocaleVariables[]
    = {"LANG", "LANGUAGE", "LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"};
// In bytes, counted from the end of the log, where the last messages stand. Of a log of 10000
// bytes, logText skips 5904 and shows 4096.
constexpr qint64 kLogShownLimit = 4096;

// Holds the replacement that tests set. An empty optional means that seams() describes the real
// system. The function-local static is created on first use, so no start-up order matters.
std::optional<PLMRootRestartSeams> &testSeams()
{
    static std::optional<PLMRootRestartSeams> seams;
    return seams;
}

// Returns a copy, which restartAsRoot takes once and passes through all later steps. A replacement
// set in the meantime does not change a restart that is under way.
PLMRootRestartSeams seams()
{
    if (testSeams()) {
        return *testSeams();
    }
    PLMRootRestartSeams system;
    // The effective user ID decides, since that is the one the kernel normally checks for
    // privileges. The other fields keep their defaults.
    system.runningAsRoot = [] { return ::geteuid() == 0; };
    return system;
}

PLMErrorValue refusal(const QString &message)
{
    return PLMError(PLMRootRestartRefusedError, message);
}

// Read on a worker: pkexec and the action that lets it start the program.
std::optional<PLMErrorValue> checkPolkit(const PLMRootRestartSeams &seams, const QByteArray &executable)
{
    // Checked before the user is asked anything, so that a missing pkexec gives this message and
    // not a failed launch after the confirmation.
    if (::access(seams.pkexecPath.constData(), X_OK) != 0) {
        return refusal(QStringLiteral("Restart as Root needs polkit's %1 (Debian package pkexec), which is not "
                                      "installed.")
                           .arg(QFile::decodeName(seams.pkexecPath)));
    }
    const QString action = QDir(seams.actionFolder).filePath(QStringLiteral("com.quillbay.pelmarfilemanager.policy"));
    QFile file(action);
    // At most 1 MiB (1 << 20 bytes) is read. A file that cannot be opened and one that does not
    // allow this executable get the same refusal, since the remedy is the same.
    const bool read = file.open(QIODevice::ReadOnly);
    if (!read || !PLMRootRestartActionAllows(file.read(1 << 20), executable)) {
        return refusal(QStringLiteral("Restart as Root works for an installed Pelmar only: polkit's action %1 "
                                      "does not name “%2”. Install Pelmar with its package, or copy the action "
                                      "file from its installation to %3.")
                           .arg(action, QFile::decodeName(executable), seams.actionFolder));
    }
    return std::nullopt;
}

// What start() hands back. On failure, error is set while pipe and pid keep -1 and 0. On success
// the receiver owns the descriptor, a plain number that nothing closes by itself: RestartWatch
// takes it over, or launch() closes it when the window is gone.
struct Started {
    int pipe = -1; // read end: the new instance's standard output
    pid_t pid = 0;
    QString log;
    std::optional<PLMErrorValue> error;
};

// On a worker: the launch log, the pipe and pkexec in a session of its own,
// so that the new instance outlives this one; this instance stays its parent
// meanwhile, since pkexec serves no orphan.
Started start(const PLMRootRestartSeams &seams, const PLMRootRestartLaunch &launch)
{
    Started started;
    const QString folder = seams.logFolder.isEmpty() ? QDir::tempPath() : seams.logFolder;
    // A random UUID in the name gives each attempt a log of its own, so the text shown after a
    // failure comes from that attempt.
    started.log = QDir(folder).filePath(
        QStringLiteral("pelmar-root-launch-%1.log").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QByteArray logPath = QFile::encodeName(started.log);
    // O_EXCL fails if the name already exists and O_NOFOLLOW if it is a symbolic link, so the log
    // is a new file. Mode 0600 limits it to its owner, and O_CLOEXEC keeps the descriptor out of
    // other programs started meanwhile.
    const int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log < 0) {
        // Copied at once, because building the message makes calls that may change errno.
        const int code = errno;
        started.error = refusal(QStringLiteral("Could not create the launch log %1: %2. Pelmar was not restarted.")
                                    .arg(started.log, QString::fromLocal8Bit(std::strerror(code))));
        return started;
    }
    int ends[2];
    // The close-on-exec flag is set together with the creation, which leaves no gap in which
    // another thread could start a program that inherits the ends. A stray write end would keep
    // the pipe open, and RestartWatch would not see its end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        started.error = PLMErrorValue::fromErrno(errno);
        ::close(log);
        return started;
    }
    PLMDetachedProcessRequest request;
    request.executablePath = launch.program;
    request.arguments = launch.arguments;
    request.environment = launch.environment;
    request.standardOutput = ends[1];
    request.standardError = log;
    // The child has its own copies of the write end and the log, so this process closes both right
    // afterwards, on success and on failure. If it kept the write end, read() could never report
    // the end of the pipe after a cancelled or failed start.
    const PLMResult<pid_t> child = PLMStartDetachedChild(request);
    ::close(ends[1]);
    ::close(log);
    if (!child) {
        started.error = child.error();
        ::close(ends[0]);
        return started;
    }
    started.pid = *child;
    started.pipe = ends[0];
    return started;
}

// pkexec that ended (or a new instance that ended before its word) is
// reaped; one still running after a while is left to end on its own.
void reap(pid_t pid)
{
    // 40 attempts, each followed by a pause of 50 ms, wait about 2 seconds at most. That blocks
    // the calling thread, so reap() is called on a worker.
    for (int attempt = 0; attempt < 40; ++attempt) {
        // WNOHANG returns 0 while the child still runs, which leads to another attempt. Any error
        // but EINTR, such as having no such child, ends the wait.
        const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            return;
        }
        ::usleep(50'000);
    }
}

// An empty result stands for a log that cannot be opened as well as for one without text;
// RestartWatch then shows a general message.
QString logText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return QString();
    }
    const qint64 size = file.size();
    if (size > kLogShownLimit) {
        file.seek(size - kLogShownLimit);
    }
    return QString::fromLocal8Bit(file.read(kLogShownLimit)).trimmed();
}

// Waits for the new instance's word on the main thread: its line, then this
// instance quits; the pipe's end without it, then the log tells why.
class RestartWatch final : public QObject
{
public:
    // Takes over the pipe's read end. The window's host object is the parent, so a watch that is
    // still waiting goes away with its window, and the destructor closes the pipe.
    RestartWatch(PLMWindowHost &window, const Started &started)
        : QObject(window.hostObject()), m_window(window), m_pipe(started.pipe), m_pid(started.pid), m_log(started.log)
    {
        m_notifier = new QSocketNotifier(m_pipe, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readPipe(); });
    }
    ~RestartWatch() override { ::close(m_pipe); }

private:
    // Called whenever the pipe is readable, which includes its end. Data is collected until the
    // expected line is in it. An end of the pipe, or a read error other than the two below, counts
    // as a failed restart.
    void readPipe()
    {
        char buffer[256];
        const ssize_t count = ::read(m_pipe, buffer, sizeof buffer);
        // Nothing was lost in these two cases; the notifier calls again when the pipe is readable.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (count > 0) {
            // A pipe keeps no message borders, so the line may arrive in pieces. Searching the
            // collected bytes finds it even when two reads split it.
            m_said.append(buffer, count);
            if (!m_said.contains(PLMRootRestartStartedLine)) {
                return;
            }
            // deleteLater() acts only when control is back in the event loop. Until then a pipe
            // that is still readable would call readPipe() again and handle the same outcome
            // twice.
            m_notifier->setEnabled(false);
            // A child of the window: the window is there to quit through.
            m_window->handleCommand(PLMCommand::Quit);
            deleteLater();
            return;
        }
        m_notifier->setEnabled(false);
        // The worker gets copies of the window pointer, the process ID and the log path, because
        // this object may be deleted before the worker uses them.
        const PLMWindowHostPointer window = m_window;
        PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.root-restart"))
            ->async([window, pid = m_pid, log = m_log] {
                // Done before the log is read, so that a pkexec that is just ending has time to
                // write its last message.
                reap(pid);
                QString text = logText(log);
                // Back to the main thread for the window, which may have closed during the wait
                // and is therefore checked again.
                PLMDispatch::async([window, text = std::move(text)] {
                    if (window) {
                        window->setStatusMessage(QStringLiteral("Pelmar was not restarted as root"));
                        window->showError(
                            PLMError(PLMRootRestartFailedError,
                                     text.isEmpty() ? QStringLiteral("Root restart was cancelled or failed.") : text));
                    }
                });
            });
        deleteLater();
    }

    PLMWindowHostPointer m_window;
    int m_pipe;
    pid_t m_pid;
    QString m_log;
    QByteArray m_said;
    QSocketNotifier *m_notifier = nullptr;
};

// Runs after the confirmation. Remote edits are flushed first, since this instance quits once the
// new one reports its start. start() then runs on a worker, and its result comes back to the main
// thread, where the notifier and the window belong.
void launch(PLMWindowHost &window, const PLMRootRestartSeams &seams, const PLMRootRestartLaunch &command)
{
    // The sessions belong to the process: one flush uploads every window's.
    PLMRemoteEditRegistry::shared().flush();
    const PLMWindowHostPointer weak(window);
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.root-restart"))->async([weak, seams, command] {
        Started started = start(seams, command);
        PLMDispatch::async([weak, started = std::move(started)] {
            if (!weak) {
                // The window went while pkexec started: nobody is left to
                // hand over to, so it does not ask for credentials.
                if (started.pipe >= 0) {
                    ::close(started.pipe);
                }
                // The check matters beyond tidiness: kill() with a process ID of 0 would signal
                // this program's own process group. A failed start leaves pid at 0.
                if (started.pid > 0) {
                    ::kill(started.pid, SIGTERM);
                    const pid_t pid = started.pid;
                    // Reaped on a worker, as the wait can take about 2 seconds.
                    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.root-restart"))->async([pid] {
                        reap(pid);
                    });
                }
                return;
            }
            // On an error there is no pipe and no process to look after, so showing the message is
            // enough.
            if (started.error) {
                weak->showError(*started.error);
                return;
            }
            weak->setStatusMessage(QStringLiteral("Waiting for the administrator's credentials…"));
            // No pointer is kept. The watch deletes itself after the outcome, or its parent
            // deletes it with the window.
            new RestartWatch(*weak, started);
        });
    });
}

void confirm(PLMWindowHost &window, const PLMRootRestartSeams &seams, const PLMRootRestartLaunch &command)
{
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Restart as Root (Administrator)?"),
        QStringLiteral("Pelmar will quit this instance and launch a new root-owned instance after the system asks "
                       "for administrator credentials.\n\nRoot mode can read, modify, delete, or replace files that "
                       "normal users cannot. Security modules such as AppArmor or SELinux may still block some "
                       "locations. Root mode starts with root's default settings."));
    alert->setIcon(QMessageBox::Warning);
    // The order counts: the callback tests for FirstButton, so Restart as Root must stay first.
    // Any other answer leaves everything as it is.
    PLMConfigureAlertButtons(alert, {QStringLiteral("Restart as Root"), QStringLiteral("Cancel")});
    const PLMWindowHostPointer weak(window);
    PLMBeginAlertSheet(alert, window.window(), [weak, seams, command](PLMAlertAnswer answer) {
        // The window may have closed while the sheet was open, so the weak pointer is tested
        // before it is used.
        if (answer == PLMAlertAnswer::FirstButton && weak) {
            launch(*weak, seams, command);
        }
    });
}

} // namespace

// Builds the command without touching the disk or the process's own environment; both come in as
// arguments. The program to run is pkexec, with the executable as its only argument. Each variable
// is passed as one "NAME=value" entry, for example "DISPLAY=:0".
PLMResult<PLMRootRestartLaunch> PLMRootRestartLaunchFor(const QByteArray &pkexec, const QByteArray &executable,
                                                        const QProcessEnvironment &environment,
                                                        const QString &fallbackAuthority)
{
    // Only an absolute path is accepted, so which program runs as root does not depend on a search
    // path or the current folder.
    if (executable.isEmpty() || !executable.startsWith('/')) {
        return PLMError(PLMRootRestartNoExecutableError,
                        QStringLiteral("Could not find the app executable to restart as root."));
    }
    PLMRootRestartLaunch launch;
    launch.program = pkexec;
    launch.arguments = {executable};
    for (const char *name : kDisplayVariables) {
        const QString key = QLatin1String(name);
        // A value from the session wins. If XAUTHORITY is unset and the fallback is
        // "/home/user/.Xauthority", the entry becomes "XAUTHORITY=/home/user/.Xauthority"; with an
        // empty fallback it is left out. A missing DISPLAY gets no substitute.
        if (environment.contains(key)) {
            launch.environment.append(key + u'=' + environment.value(key));
        } else if (key == QLatin1String("XAUTHORITY") && !fallbackAuthority.isEmpty()) {
            launch.environment.append(key + u'=' + fallbackAuthority);
        }
    }
    for (const char *name : kLocaleVariables) {
        const QString key = QLatin1String(name);
        if (environment.contains(key)) {
            launch.environment.append(key + u'=' + environment.value(key));
        }
    }
    return launch;
}

// Reads the policy as a stream and needs both annotations, the exact path and the permission for a
// graphical program, inside the one action with the expected identifier. A path in one action and
// the permission in another do not add up. XML that breaks off before that action closes gives
// false.
bool PLMRootRestartActionAllows(const QByteArray &policy, const QByteArray &executable)
{
    // <action id="…"> … <annotate key="…">value</annotate> … </action>
    QXmlStreamReader reader(policy);
    bool inAction = false;
    bool path = false;
    bool gui = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("action")) {
            // Both flags start afresh with each action, so nothing found in an earlier one carries
            // over.
            inAction = reader.attributes().value(QLatin1String("id")) == QLatin1String(PLMRootRestartActionIdentifier);
            path = gui = false;
        } else if (token == QXmlStreamReader::StartElement && inAction && reader.name() == QLatin1String("annotate")) {
            const QString key = reader.attributes().value(QLatin1String("key")).toString();
            // Also moves the reader past the closing annotate tag, so the loop goes on with the
            // next element.
            const QString value = reader.readElementText().trimmed();
            // Kept true once found, so the order of the annotations does not matter and later ones
            // with other keys do not undo it. The path is compared byte for byte:
            // "/usr/bin/pelmar" does not match "/usr/local/bin/pelmar".
            path = path
                || (key == QLatin1String("org.freedesktop.policykit.exec.path")
                    && QFile::encodeName(value) == executable);
            gui = gui
                || (key == QLatin1String("org.freedesktop.policykit.exec.allow_gui") && value == QLatin1String("true"));
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("action")) {
            if (inAction && path && gui) {
                return !reader.hasError();
            }
            inAction = false;
        }
    }
    return false;
}

// The new instance's side of the handover: the line written here is what RestartWatch waits for
// before the old instance quits. It must therefore be called only when the new instance has come
// far enough to take over.
void PLMAnnounceRootRestartStart()
{
    struct stat output {
    };
    // All four conditions must hold: root, started by pkexec (which sets PKEXEC_UID), and a
    // standard output that can be examined and is a pipe. A start by hand with the output on a
    // terminal writes nothing.
    if (::geteuid() != 0 || std::getenv("PKEXEC_UID") == nullptr || ::fstat(STDOUT_FILENO, &output) != 0
        || !S_ISFIFO(output.st_mode)) {
        return;
    }
    // The same constant is searched for in readPipe(), so both sides agree on the text. The length
    // leaves out the closing null byte.
    const size_t length = std::strlen(PLMRootRestartStartedLine);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, PLMRootRestartStartedLine, length);
    // The restarting instance ends now: nothing may write into its pipe.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void PLMRestartAsRoot::registerCommands(PLMCommandRegistrar &registrar)
{
    // Checked while the program runs as root.
    registrar.add(
        PLMCommand::RestartAsRoot, PLMCommandTarget::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { restartAsRoot(host); },
        [](const PLMMenuWindowState &state, const QVariant &) {
            // The first value does not depend on the state; restartAsRoot itself answers a program
            // that already runs as root.
            return PLMMenuItemValidation{true, state.runningAsRoot, std::nullopt};
        });
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 62, {PLMCommand::RestartAsRoot});
}

// Passing std::nullopt brings back the real system. A restart already under way keeps the copy it
// took.
void PLMRestartAsRoot::setSeamsForTesting(std::optional<PLMRootRestartSeams> seams)
{
    testSeams() = std::move(seams);
}

// Goes through its checks in steps: the root check at once, the path and polkit checks on a
// worker, then the question to the user on the main thread. Nothing is started before the user
// confirms. The window is held weakly across the thread changes, and if it closes, the restart
// stops without a message.
void PLMRestartAsRoot::restartAsRoot(PLMWindowHost &window)
{
    const PLMRootRestartSeams current = seams();
    // The function is tested before it is called, because replaced seams may leave it empty, and
    // calling an empty std::function throws.
    if (current.runningAsRoot && current.runningAsRoot()) {
        QMessageBox *alert = PLMAlert(QStringLiteral("Already running as Root (Administrator)"),
                                      QStringLiteral("This Pelmar instance already has root privileges."));
        PLMConfigureAlertButtons(alert, {QStringLiteral("OK")});
        PLMBeginAlertSheet(alert, window.window(), [](PLMAlertAnswer) {});
        return;
    }
    // A path set in the seams comes first, otherwise the running program's own. It is kept as
    // bytes, the form in which it is compared with the policy and passed to pkexec.
    const QByteArray executable
        = current.executablePath.value_or(QFile::encodeName(QCoreApplication::applicationFilePath()));
    const QString home = QDir::homePath();
    // The rest reads the disk: off the GUI thread.
    const PLMWindowHostPointer weak(window);
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.root-restart"))
        ->async([weak, current, executable, home] {
            // The usual place of the X authority file. It is offered only if it exists, and
            // PLMRootRestartLaunchFor uses it only when XAUTHORITY is not set.
            const QString authority = QDir(home).filePath(QStringLiteral(".Xauthority"));
            PLMResult<PLMRootRestartLaunch> command
                = PLMRootRestartLaunchFor(current.pkexecPath, executable, QProcessEnvironment::systemEnvironment(),
                                          QFileInfo::exists(authority) ? authority : QString());
            // polkit is checked only for a usable command; otherwise the command's own error is
            // passed on. So one message at most reaches the user.
            std::optional<PLMErrorValue> error
                = command ? checkPolkit(current, executable) : std::optional<PLMErrorValue>(command.error());
            PLMDispatch::async([weak, current, command = std::move(command), error = std::move(error)] {
                if (!weak) {
                    return;
                }
                if (error) {
                    weak->showError(*error);
                    return;
                }
                // Without an error the command holds a value, since a failed one would have filled
                // error above.
                confirm(*weak, current, *command);
            });
        });
}
