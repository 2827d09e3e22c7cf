// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "jobs/media/PLMConversionDestinations.h"
#include "jobs/media/PLMConversionFormats.h"
#include "platform/PLMErrorValue.h"
#include "platform/PLMLifetime.h"
#include "ui/PLMConversionProgressWindow.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PLMCommandRegistrar;
class PLMBlockActionTarget;
class PLMWindowHost;

// Convert to… of a main window: the sheet that picks the target format, and
// the runs it starts.
//
// A run is a PLMConversionJob shown by the window's tracker (a status task
// "Convert <UUID>"): it converts its sources into one local folder, and its
// Cancel leaves the waiting files alone and stops the running ones, which
// leave nothing behind. A conversion progress window shows the counter, the
// bar (finished files plus the share of the running ones) and the log. Sources
// the user asked to delete go to the Trash one at a time, each only after its
// own conversion succeeded. At the end the new files are highlighted in the
// pane that shows the output folder. Closing the window (or quitting) cancels
// its runs, so no ffmpeg outlives the program.
//
// One per window, a child of its host object. Main thread only.
class PLMMainWindowConversion final : public QObject
{
    Q_OBJECT

public:
    // Puts the feature's commands into the command registry.
    static void registerCommands(PLMCommandRegistrar &registrar);

    explicit PLMMainWindowConversion(PLMWindowHost &window);
    ~PLMMainWindowConversion() override;
    // The window's own, made on first use.
    static PLMMainWindowConversion &of(PLMWindowHost &window);

    // The checks before the sheet, then the sheet.
    void showConvertDialog();
    // Local sources only; starts the run and returns at once.
    void startConversion(const QList<QUrl> &sources, const QUrl &folder, int formatID, double quality,
                         const PLMConversionOptions &options, bool deleteSources);

    // The progress window of the latest run, while it is open.
    PLMConversionProgressWindow *progressWindow() const { return m_progressWindow; }
    // How ffmpeg is found; tests give a program of their own, or none.
    void setFFmpegLocator(std::function<std::optional<QString>()> locator) { m_ffmpegLocator = std::move(locator); }

private:
    PLMWindowHost &m_window;
    QPointer<PLMConversionProgressWindow> m_progressWindow;
    std::unique_ptr<PLMBlockActionTarget> m_conversionFormatActionTarget;
    std::shared_ptr<PLMConversionDestinations> m_destinations = std::make_shared<PLMConversionDestinations>();
    std::function<std::optional<QString>()> m_ffmpegLocator;
    PLMLifetime m_lifetime; // last: guards blocks queued with `this`
};
