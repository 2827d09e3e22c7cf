// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/archives/PLMMainWindowCompress.h"

#include "core/PLMAppCatalog.h"
#include "core/PLMErrors.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMCommandRegistry.h"
#include "host/PLMFileOperationHelpers.h"
#include "host/PLMMenuValidation.h"
#include "host/PLMPaneTransferTarget.h"
#include "host/PLMWindowHost.h"
#include "host/PLMWindowServices.h"
#include "jobs/archives/PLMArchiveCompression.h"
#include "jobs/archives/PLMCompressionJob.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "jobs/staging/PLMStagingChain.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMPathStatus.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"
#include "ui/PLMBlockActionTarget.h"
#include "ui/PLMConversionProgressWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// Runs the compress command of a window from the selection to the finished archive.
// compressSelection collects sources and target folder, asks for the formats in the background and
// opens the dialog, whose answer goes to startCompression. That turns non-local sources into local
// copies and calls itself again, then searches for a free name off the GUI thread; compressInto
// reserves the name and starts the job. The reserved names are shared by the window's compressions
// and change on the GUI thread, while a worker gets a copy. Temporary sources are cleaned up when
// the dialog is cancelled or the job finishes.
constexpr char kAction[] = "Compression";
// The search for the installed archivers; a dead mount on the search path
// must not keep the dialog away.
constexpr auto kFormatSearchLimit = 5s;

bool pathExists(const QString &path)
{
    return PLMPathExists(QFile::encodeName(path));
}

} // namespace

PLMMainWindowCompress &PLMMainWindowCompress::forWindow(PLMWindowHost &window)
{
    // The host object's direct children serve as the registry, so no separate map from window to
    // instance has to be kept in step.
    if (auto *existing
        = window.hostObject()->findChild<PLMMainWindowCompress *>(QString(), Qt::FindDirectChildrenOnly)) {
        return *existing;
    }
    // Not a leak: the constructor passes the host object as QObject parent, which deletes this
    // instance with itself.
    return *new PLMMainWindowCompress(window);
}

PLMMainWindowCompress::PLMMainWindowCompress(PLMWindowHost &window) : QObject(window.hostObject()), m_window(window)
{
}

PLMMainWindowCompress::~PLMMainWindowCompress() = default;

QString PLMMainWindowCompress::defaultArchiveBaseName(const QList<QUrl> &sources) const
{
    QString name;
    if (sources.size() == 1) {
        // QUrl::fileName is empty for a path that ends in a slash, so a folder given as
        // ".../Photos/" would lose its name without the strip. An extension is kept: "notes.txt"
        // stays "notes.txt".
        name = sources.first().adjusted(QUrl::StripTrailingSlash).fileName();
    } else if (PLMPane *pane = m_window.activePane()) {
        name = pane->currentURL().adjusted(QUrl::StripTrailingSlash).fileName();
    }
    // Reached with an empty name when there is no active pane, or when the URL has no last
    // component, as for the root folder.
    return name.isEmpty() ? QStringLiteral("Archive") : name;
}

QUrl PLMMainWindowCompress::uniqueArchiveDestination(const QUrl &folder, const QString &baseName,
                                                     const QString &extension, const QSet<QString> &reserved)
{
    const QString base = baseName.isEmpty() ? QStringLiteral("Archive") : baseName;
    const QString directory = QFile::decodeName(PLMCleanLocalPathBytes(folder));
    const auto candidate = [&](const QString &stem) -> QString {
        // The root folder already ends in a slash; the test gives "/a.zip" there and not
        // "//a.zip".
        return directory + (directory.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + stem
            + QLatin1Char('.') + extension;
    };
    QString path = candidate(base);
    // A reserved name may have no file yet because its job is still starting, so the disk and the
    // set are both asked. With base "Photos" and extension "zip", "Photos.zip" on disk and "Photos
    // 2.zip" reserved, the result is "Photos 3.zip".
    for (long counter = 2; pathExists(path) || reserved.contains(path); ++counter) {
        path = candidate(QStringLiteral("%1 %2").arg(base).arg(counter));
    }
    return QUrl::fromLocalFile(path);
}

void PLMMainWindowCompress::compressSelection()
{
    const std::optional<PLMFolderActionItems> items = PLMFolderActionItemsForCommand(m_window, QLatin1String(kAction));
    if (!items) {
        return;
    }
    const QList<QUrl> sources = items->sources;
    const QUrl folder = items->folder;
    // Which archivers are installed is the disk's answer: asked off the GUI
    // thread. Past the limit the built-in formats are offered.
    const QPointer<PLMMainWindowCompress> self(this);
    // The window can close while the search runs, so the instance is held weakly and the answer is
    // dropped if it is gone.
    const auto show = [self, sources, folder](const QList<PLMArchiveFormat> &formats) {
        if (self) {
            self->showDialog(sources, folder, formats);
        }
    };
    // The slow PLMArchiveFormats call sits in the outer function, as a capture of the block it
    // returns. The block carries just the finished list to the dialog, which must be built on the
    // GUI thread.
    PLMRunTimedWork(
        kFormatSearchLimit, [show]() -> PLMBlock { return [show, formats = PLMArchiveFormats()] { show(formats); }; },
        [show] { show(PLMArchiveBuiltInFormats()); });
}

void PLMMainWindowCompress::showDialog(const QList<QUrl> &sources, const QUrl &folder,
                                       const QList<PLMArchiveFormat> &formats)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();

    QMessageBox *alert = PLMAlert(QStringLiteral("Compress files"),
                                  QStringLiteral("Compress %1 item(s) to target pane:").arg(sources.size()));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Compress"), QStringLiteral("Cancel")});

    auto *accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("compressAccessory"));
    accessory->setFixedSize(560, 235);
    auto *rows = new QVBoxLayout(accessory);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    auto *output = new QLabel(QStringLiteral("Output folder: %1").arg(folder.toLocalFile()));
    output->setWordWrap(true);
    output->setForegroundRole(QPalette::PlaceholderText);
    rows->addWidget(output);

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    auto *nameField = new QLineEdit(defaultArchiveBaseName(sources));
    nameField->setObjectName(QStringLiteral("archiveBaseName"));
    nameField->setMinimumWidth(390);
    auto *formatMenu = new QComboBox;
    formatMenu->setObjectName(QStringLiteral("archiveFormat"));
    formatMenu->setFixedWidth(110);
    const QString storedFormat = settings.stringForKey(QLatin1String(PLMSettingArchiveFormat));
    // Index 0 is also the fallback: a stored format that is not in the list, such as one whose
    // tool was removed, selects the first entry.
    int selected = 0;
    for (qsizetype i = 0; i < formats.size(); ++i) {
        formatMenu->addItem(formats[i].identifier);
        if (formats[i].identifier == storedFormat && selected == 0) {
            selected = int(i);
        }
    }
    formatMenu->setCurrentIndex(selected);
    nameRow->addWidget(nameField);
    nameRow->addWidget(formatMenu);
    rows->addLayout(nameRow);

    const int level = PLMDefaultCompressionLevel(settings.stringForKey(QLatin1String(PLMSettingArchiveMethod)));
    auto *levelLabel = new QLabel(QStringLiteral("Compression: %1").arg(PLMCompressionLabelForLevel(level)));
    levelLabel->setObjectName(QStringLiteral("compressionLabel"));
    rows->addWidget(levelLabel);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("compressionLevel"));
    // QSlider clamps its value to this range, so the level read from it when the dialog closes is
    // between 0 and 9.
    slider->setRange(0, 9);
    slider->setTickInterval(1);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setValue(level);
    rows->addWidget(slider);
    auto *recovery = new QCheckBox(QStringLiteral("Add recovery record when supported"));
    recovery->setObjectName(QStringLiteral("recoveryRecord"));
    auto *lock = new QCheckBox(QStringLiteral("Password lock"));
    lock->setObjectName(QStringLiteral("passwordLock"));
    lock->setChecked(settings.boolForKey(QLatin1String(PLMSettingArchiveEncryption)));
    auto *encode = new QCheckBox(QStringLiteral("Encode file names"));
    encode->setObjectName(QStringLiteral("encodeFileNames"));
    encode->setChecked(settings.boolForKey(QLatin1String(PLMSettingArchiveEncodeFileNames)));
    rows->addWidget(recovery);
    rows->addWidget(lock);
    rows->addWidget(encode);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->setSpacing(10);
    auto *password = new QLineEdit;
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    password->setPlaceholderText(QStringLiteral("Password"));
    auto *confirmation = new QLineEdit;
    confirmation->setObjectName(QStringLiteral("confirmPassword"));
    confirmation->setEchoMode(QLineEdit::Password);
    confirmation->setPlaceholderText(QStringLiteral("Confirm password"));
    passwordRow->addWidget(password, 1);
    passwordRow->addWidget(confirmation, 1);
    rows->addLayout(passwordRow);
    PLMSetAlertAccessoryView(alert, accessory);

    // Brings the options in line with the chosen format; it runs on a format change, on a lock
    // toggle and once at the start. Unticking the lock emits toggled and enters this function
    // again, but that nested call finds the box already clear and so stops there. A box cleared by
    // an unsupporting format is not ticked again when the user switches back.
    const auto updateEnabling = [formats, formatMenu, lock, recovery, password, confirmation](QObject *) {
        const QString id = formats.value(formatMenu->currentIndex()).identifier;
        const bool passwordOffered = PLMArchiveFormatSupportsPassword(id);
        lock->setEnabled(passwordOffered);
        if (!passwordOffered) {
            lock->setChecked(false);
        }
        const bool recoveryOffered = PLMArchiveFormatSupportsRecoveryRecord(id);
        recovery->setEnabled(recoveryOffered);
        if (!recoveryOffered) {
            recovery->setChecked(false);
        }
        // Evaluated after the lock may have been cleared above, so the fields follow its final
        // state: both a format with password support and a ticked lock are needed.
        password->setEnabled(passwordOffered && lock->isChecked());
        confirmation->setEnabled(password->isEnabled());
    };
    m_conversionFormatActionTarget = std::make_unique<PLMBlockActionTarget>(updateEnabling);
    m_conversionFormatActionTarget->connectControl(formatMenu, &QComboBox::currentIndexChanged);
    auto *sliderTarget = new PLMBlockActionTarget([levelLabel, slider](QObject *) {
        levelLabel->setText(QStringLiteral("Compression: %1").arg(PLMCompressionLabelForLevel(slider->value())));
    });
    sliderTarget->connectControl(slider, &QSlider::valueChanged);
    auto *lockTarget = new PLMBlockActionTarget(updateEnabling);
    lockTarget->connectControl(lock, &QCheckBox::toggled);
    m_utilityActionTargets << sliderTarget << lockTarget;
    // The connections react to later changes only. This first call applies the preselected format
    // to boxes filled from the settings, for example clearing a stored password lock that the
    // format does not support.
    updateEnabling(nullptr);

    const QPointer<PLMMainWindowCompress> self(this);
    // The captured controls are raw pointers into this accessory and go with it, so this one weak
    // pointer tells whether they can still be read.
    const QPointer<QWidget> weakAccessory(accessory);
    PLMBeginAlertSheet(alert, m_window.window(),
                       [self, weakAccessory, sources, folder, formats, sliderTarget, lockTarget, nameField, formatMenu,
                        slider, recovery, lock, encode, password, confirmation](PLMAlertAnswer answer) {
                           if (!self) {
                               return;
                           }
                           // Both adapters leave the list before they are deleted, so it holds no
                           // dangling pointers; the unique_ptrs below then free them on whichever
                           // return follows.
                           self->m_utilityActionTargets.removeAll(sliderTarget);
                           self->m_utilityActionTargets.removeAll(lockTarget);
                           // The controls go with the alert after this call.
                           const std::unique_ptr<PLMBlockActionTarget> slidersGone(sliderTarget);
                           const std::unique_ptr<PLMBlockActionTarget> lockGone(lockTarget);
                           if (!weakAccessory) {
                               PLMCleanupManagedTemporaryURLs(sources);
                               return;
                           }
                           const QString baseName = nameField->text();
                           // Any answer but Compress counts as a cancel, and so does an empty
                           // name. No job will run to clean up the sources, so it is done here.
                           if (answer != PLMAlertAnswer::FirstButton || baseName.isEmpty()) {
                               PLMCleanupManagedTemporaryURLs(sources);
                               return;
                           }
                           // A disabled field keeps its text. Reading it only with the lock ticked
                           // stops a password typed before unticking from being used.
                           const QString typed = lock->isChecked() ? password->text() : QString();
                           if (!typed.isEmpty() && typed != confirmation->text()) {
                               self->m_window.showError(PLMError(kPLMArchivePasswordMismatchError,
                                                                 QStringLiteral("Passwords do not match.")));
                               PLMCleanupManagedTemporaryURLs(sources);
                               return;
                           }
                           // The format is looked up by menu index, which works because the menu
                           // was filled from the same list in the same order.
                           self->startCompression(sources, folder, baseName, formats.value(formatMenu->currentIndex()),
                                                  slider->value(), typed, recovery->isChecked(), encode->isChecked());
                       });
}

void PLMMainWindowCompress::startCompression(const QList<QUrl> &givenSources, const QUrl &folder,
                                             const QString &baseName, const PLMArchiveFormat &format, int level,
                                             const QString &password, bool recoveryRecord, bool encodeFileNames)
{
    const bool allLocal
        = std::all_of(givenSources.begin(), givenSources.end(), [](const QUrl &url) { return url.isLocalFile(); });
    if (!allLocal) {
        // Items of archives, devices and connections become local copies
        // first; they are removed when the compression ends.
        const QPointer<PLMMainWindowCompress> self(this);
        // The callback starts over with the copies. They are local files, so the second pass skips
        // this branch and goes on to the name search with the same options.
        m_window.service<PLMWindowStagingService>()->chain().resolveVirtualURLsToTemporaryFiles(
            givenSources, QStringLiteral("compress"),
            [self, folder, baseName, format, level, password, recoveryRecord, encodeFileNames](QList<QUrl> urls,
                                                                                               PLMOptionalError error) {
                // The window closed during staging, so no job will take over the copies and they
                // are removed at once.
                if (!self) {
                    PLMCleanupManagedTemporaryURLs(urls);
                    return;
                }
                if (error) {
                    self->m_window.showError(*error);
                    return;
                }
                // An empty list must stop here: all_of is true for it, so another pass would treat
                // it as local and start a compression without sources.
                if (!urls.isEmpty()) {
                    self->startCompression(urls, folder, baseName, format, level, password, recoveryRecord,
                                           encodeFileNames);
                }
            });
        return;
    }

    // Complete except for archivePath, which compressInto fills in once a name is chosen.
    PLMCompressionRequest request;
    request.format = format;
    request.sources = givenSources;
    request.level = level;
    request.password = password;
    request.recoveryRecord = recoveryRecord;
    request.encodeFileNames = encodeFileNames;
    // Which names are taken is the disk's answer, and the folder may sit on
    // a mount that stopped answering: looked for off the GUI thread, then
    // reserved here.
    const QPointer<PLMMainWindowCompress> self(this);
    const auto chosen = [self, request, folder, baseName](const QUrl &archiveURL) {
        if (!self) {
            PLMCleanupManagedTemporaryURLs(request.sources);
            return;
        }
        // The worker searched with a copy of the set, which may be out of date by now. If two
        // compressions both come back with "Photos.zip", the first reserves it; the second lands
        // here, searches again with a fresh copy and gets "Photos 2.zip".
        if (self->m_reserved.contains(archiveURL.toLocalFile())) {
            // Another compression of this window took the name meanwhile.
            self->startCompression(request.sources, folder, baseName, request.format, request.level, request.password,
                                   request.recoveryRecord, request.encodeFileNames);
            return;
        }
        self->compressInto(request, archiveURL, folder);
    };
    // The set is captured by value, so the worker does not read m_reserved while the GUI thread
    // changes it. The disk search runs when the returned block is created, on the worker; the
    // block itself only delivers the URL.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [chosen, folder, baseName, extension = format.identifier, reserved = m_reserved]() -> PLMBlock {
            return [chosen, url = uniqueArchiveDestination(folder, baseName, extension, reserved)] { chosen(url); };
        },
        [self, sources = givenSources] {
            // Done before the check of self, so temporary sources are removed after a timeout even
            // when the window has closed.
            PLMCleanupManagedTemporaryURLs(sources);
            if (self) {
                self->m_window.showError(PLMLocalListingTimeoutError());
            }
        });
}

void PLMMainWindowCompress::compressInto(PLMCompressionRequest request, const QUrl &archiveURL, const QUrl &folder)
{
    const QString archivePath = archiveURL.toLocalFile();
    PLMPane *destinationPane
        = m_window.service<PLMWindowTargetsService>()->paneDisplayingDirectoryURL(folder, m_window.targetPane());
    // Reserved before the job is started and held until it finishes, which covers the time in
    // which the archive is not yet visible on disk.
    m_reserved.insert(archivePath);
    request.archivePath = archivePath;

    auto *job = new PLMCompressionJob(request);
    const QString title = job->runningTitle();
    // The tool's lines go to the window's latest conversion or extraction
    // log; decoding and bounding happen on the worker.
    const QPointer<QWidget> mainWindow(m_window.window());
    job->setLog([mainWindow](const QString &lines) {
        // The log callback can be called on the worker, so the window is looked up and written to
        // in a dispatched block. The lookup happens on delivery: lines go to the log that is
        // current then, or are dropped if there is none.
        PLMDispatch::async([mainWindow, lines] {
            if (PLMConversionProgressWindow *log = PLMConversionProgressWindow::currentForWindow(mainWindow.data())) {
                log->appendConversionLogLine(lines);
            }
        });
    });
    job->addChangedFolders(PLMFoldersOfURLs({archiveURL}) + PLMFoldersShownBy({destinationPane}));
    m_window.jobs().startWithProgressWindow(job, title, QStringLiteral("Compressing"), title, 0);
    // The pane can close while the tool runs, and the lookup may have found none; the weak pointer
    // covers both when the job ends.
    const QPointer<PLMPane> weakPane(destinationPane);
    // With this object as context, Qt drops the connection when it is destroyed, so the captured
    // this is not used after that.
    connect(job, &PLMJob::finished, this,
            [this, weakPane, archiveURL, archivePath, mainWindow,
             sources = request.sources](const PLMOptionalError &error, const QString &, bool cancelled) {
                // The name is released after success, failure and cancel alike. After a success
                // the file on disk keeps it from being chosen again.
                m_reserved.remove(archivePath);
                if (PLMConversionProgressWindow *log = PLMConversionProgressWindow::currentForWindow(mainWindow.data());
                    log && error) {
                    log->appendConversionLogLine(error->localizedDescription());
                }
                // Only an archive that was completed is highlighted; after an error or a cancel
                // there may be no file to show.
                if (weakPane && !error && !cancelled) {
                    PLMFlashCreatedURLsInPanes({archiveURL}, {weakPane.data()});
                }
                // Waits for the end of the job because the tool reads these files while it runs,
                // and applies to every outcome. Sources are captured by value, so the list
                // outlives the request.
                PLMCleanupManagedTemporaryURLs(sources);
            });
}

void PLMMainWindowCompress::registerCommands(PLMCommandRegistrar &registrar)
{
    // The handler captures nothing and finds the instance through the host at each invocation, so
    // one registration serves every window.
    registrar.add(
        PLMCommand::CompressSelection, PLMCommandTarget::Window,
        [](PLMWindowHost &host, const PLMCommandInvocation &) { forWindow(host).compressSelection(); },
        &PLMMenuRules::enabledWithSelectionForTarget);
    registrar.addMenuItems(PLMMenuBarMenu::Files, 140, {PLMCommand::CompressSelection});
}
