// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMResult.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class PLMCommandRegistrar;
class PLMWindowHost;

// Restart as Root: this instance asks, uploads its pending remote edits,
// starts the program again through polkit's pkexec (which asks for the
// administrator's credentials itself) and quits once the new instance says
// it runs.
//
// The new instance's standard output is a pipe to this one and its standard
// error the launch log, a new 0600 file in the user's temporary folder.
// It writes PLMRootRestartStartedLine to the pipe once it has its display
// and then sends its standard output to the log too; an end of the pipe
// without that line is a failure, told with what the log holds (pkexec's own
// words: "Request dismissed", "Not authorized", no polkit daemon). pkexec
// runs only a program that an installed polkit action names
// (packaging/com.quillbay.pelmarfilemanager.policy.in); that action lets it
// keep DISPLAY and XAUTHORITY, the only variables besides the locale that it
// is given. Main thread.

// Codes of PLMErrorDomain.
inline constexpr qint64 PLMRootRestartNoExecutableError = 1910;
inline constexpr qint64 PLMRootRestartFailedError = 1911;
inline constexpr qint64 PLMRootRestartRefusedError = 1912; // no pkexec, no action, no log

inline constexpr char PLMRootRestartStartedLine[] = "Pelmar is running as root\n";
inline constexpr char PLMRootRestartActionIdentifier[] = "com.quillbay.pelmarfilemanager.run-as-root";

// What is started: pkexec and the program's absolute path as the only
// argument (no shell, so no quoting), with only the display and locale
// variables of `environment`. XAUTHORITY, when unset, is `fallbackAuthority`
// when that is given (an X server's cookie in the home folder). Refuses an
// empty or relative program path (1910).
struct PLMRootRestartLaunch {
    QByteArray program;
    QByteArrayList arguments;
    QStringList environment;
};
PLMResult<PLMRootRestartLaunch> PLMRootRestartLaunchFor(const QByteArray &pkexec, const QByteArray &executable,
                                                        const QProcessEnvironment &environment,
                                                        const QString &fallbackAuthority = {});

// Whether polkit action XML (a .policy file) has our action for
// `executable` with a graphical program allowed.
bool PLMRootRestartActionAllows(const QByteArray &policy, const QByteArray &executable);

// The new instance's side, called once its application object has its
// display: when it runs as root, was started by pkexec and its standard
// output is a pipe, it writes PLMRootRestartStartedLine there and then
// points standard output where standard error goes.
void PLMAnnounceRootRestartStart();

// What the command reads from the system; tests give their own.
struct PLMRootRestartSeams {
    std::function<bool()> runningAsRoot;
    QByteArray pkexecPath = "/usr/bin/pkexec";
    std::optional<QByteArray> executablePath; // none: the running program's
    QString actionFolder = QStringLiteral("/usr/share/polkit-1/actions");
    QString logFolder; // empty: the user's temporary folder
};

namespace PLMRestartAsRoot {

// Puts Restart as Root into the command registry and its menu place.
void registerCommands(PLMCommandRegistrar &registrar);
void restartAsRoot(PLMWindowHost &window);
// Null restores the system's.
void setSeamsForTesting(std::optional<PLMRootRestartSeams> seams);

} // namespace PLMRestartAsRoot
