// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/commandbar/PLMTerminalLaunch.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "core/PLMWorkspaceOpening.h"
#include "features/commandbar/PLMMainWindowCommandBar.h"
#include "host/PLMWindowHost.h"
#include "platform/PLMDetachedProcess.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTimedWork.h"

#include <QFile>
#include <QPointer>

#include <chrono>

namespace {

using namespace std::chrono_literals;

constexpr int kTerminalError = 901;
// A start that does not answer within this time is reported as such.
constexpr auto kLaunchLimit = 8s;
const QString kITerm = QStringLiteral("iTerm");
const QString kGhostty = QStringLiteral("Ghostty");

bool startDetached(const QString &program, const QByteArrayList &arguments, const QByteArray &folder)
{
    PLMDetachedProcessRequest request;
    request.executablePath = QFile::encodeName(program);
    request.arguments = arguments;
    request.environment = PLMCommandExecutionEnvironment().toStringList();
    request.workingDirectory = folder;
    return !PLMStartDetachedProcess(request);
}

bool startGhostty(const QByteArray &folder)
{
    const std::optional<QString> program = PLMExecutablePathForName(QStringLiteral("ghostty"));
    return program && startDetached(*program, {"--working-directory=" + folder}, folder);
}

} // namespace

QString PLMShellQuotedPath(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

PLMTerminalLaunchOutcome PLMLaunchTerminal(const QString &value, const QByteArray &folder)
{
    const QString chosen = value.isEmpty() ? PLMAppCatalog::detectedDefaultTerminalValue() : value;
    PLMTerminalLaunchOutcome outcome;
    if (chosen == kGhostty && startGhostty(folder)) {
        return outcome;
    }
    if (chosen == kITerm || chosen == kGhostty) {
        outcome.fallbackNotice = PLMError(
            kTerminalError, QStringLiteral("%1 is not installed. Falling back to the default terminal.").arg(chosen));
    }
    // The default terminal opens in its working folder: no command script is
    // needed, so none is written.
    const std::optional<QString> terminal = PLMAppCatalog::systemTerminalExecutable();
    if (!terminal || !startDetached(*terminal, {}, folder)) {
        outcome.failure = PLMError(kTerminalError,
                                   QStringLiteral("Could not open the default terminal. Install a "
                                                  "terminal emulator such as xterm."));
    }
    return outcome;
}

void PLMMainWindowTerminal::openTerminal(PLMWindowHost &window)
{
    const QUrl folder = PLMMainWindowCommandBar::of(window).terminalWorkingDirectoryURL();
    if (!folder.isLocalFile()) {
        return;
    }
    const QByteArray bytes = PLMCleanLocalPathBytes(folder);
    const QString value = PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingTerminalApp));
    const PLMWindowHostPointer weak(window);
    const auto show = [weak](const PLMTerminalLaunchOutcome &outcome) {
        if (!weak) {
            return;
        }
        // The notice shows while the default terminal opens.
        if (outcome.fallbackNotice) {
            weak->showError(*outcome.fallbackNotice);
        }
        if (outcome.failure) {
            weak->showError(*outcome.failure);
        }
    };
    // Finding the terminal searches the disk, and the start waits until the
    // child has entered a folder that may sit on a dead mount: a serial
    // queue of its own, under a limit.
    PLMRunTimedWork(
        kLaunchLimit,
        [value, bytes, show]() -> PLMBlock {
            return [show, outcome = PLMLaunchTerminal(value, bytes)] { show(outcome); };
        },
        [show] {
            show({std::nullopt, PLMWorkspaceLaunchTimeoutError()});
        });
}
