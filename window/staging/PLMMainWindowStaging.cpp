// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/staging/PLMMainWindowStaging.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "host/PLMWindowServices.h"
#include "jobs/remote/PLMRemoteTransferService.h"
#include "jobs/staging/PLMManagedTemporaryRoots.h"
#include "pane/PLMPane.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLocalPath.h"
#include "providers/PLMArchiveLocations.h"
#include "providers/PLMDeviceProvider.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/status/PLMJobTracker.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>

#include <cerrno>

namespace {

// Types whose files another program would run rather than show.
bool mimeTypeCanRunCode(const QMimeType &type)
{
    // Matching goes by MIME name, so a kind of file missing from this table counts as harmless and
    // opens without a question.
    static const char *const kRunnable[] = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-shellscript",
        "application/x-desktop",
        "application/vnd.appimage",
        "application/x-iso9660-appimage",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-object",
        "text/x-python",
        "text/x-python3",
        "application/x-perl",
        "application/x-ruby",
        "application/javascript",
    };
    for (const char *name : kRunnable) {
        // QMimeType::inherits accepts the type itself as well as its descendants, so one entry
        // such as text/x-python also covers more specific types derived from it. A type with no
        // match here falls through to false.
        if (type.inherits(QLatin1String(name))) {
            return true;
        }
    }
    return false;
}

// Downloads through the window's connection service, looked up on each call:
// the copy and move feature that offers it attaches after the staging host.
class WindowConnectionDownloads final : public PLMFileDownloading
{
public:
    // Keeps only a reference, so the window must outlive this object.
    explicit WindowConnectionDownloads(PLMMainWindowController &window) : m_window(window) { }

    PLMDownloadCancel downloadURL(const QUrl &remoteURL, const QUrl &localFileURL, PLMDownloadProgress progress,
                                  PLMErrorCompletion completion) override
    {
        PLMWindowTransfersService *transfers = m_window.service<PLMWindowTransfersService>();
        if (transfers == nullptr) {
            // The failure is posted rather than called directly, so the completion never runs
            // before downloadURL has returned, and the caller can store the returned cancel handle
            // first.
            PLMDispatch::async(
                [completion = std::move(completion)] { completion(PLMErrorValue::fromErrno(ENOTCONN)); });
            // With no download started, the handle is empty.
            return {};
        }
        return transfers->remoteTransferService().downloadURL(remoteURL, localFileURL, std::move(progress),
                                                              std::move(completion));
    }

private:
    PLMMainWindowController &m_window;
};

} // namespace

// The chain receives this object as its host while construction is still going on, so its
// constructor must not rely on a fully built host.
PLMMainWindowStaging::PLMMainWindowStaging(PLMMainWindowController &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_chain(std::make_unique<PLMStagingChain>(*this))
    , m_windowConnectionDownloads(std::make_unique<WindowConnectionDownloads>(window))
{
}

PLMMainWindowStaging::~PLMMainWindowStaging()
{
    // Ending the lifetime first stops guarded callbacks from reaching a half-destroyed object. The
    // chain goes next, explicitly, while the members its host methods use still exist.
    m_lifetime.end();
    m_chain.reset();
}

PLMFileDownloading &PLMMainWindowStaging::connectionDownloads()
{
    // A downloader set in m_connectionDownloads takes precedence; null means the one that goes
    // through the window's service.
    return m_connectionDownloads != nullptr ? *m_connectionDownloads : *m_windowConnectionDownloads;
}

// ---- Staged copies that can run code

void PLMMainWindowStaging::confirmOpeningStagedURLs(const QList<QUrl> &urls, std::function<void()> proceed)
{
    QList<QUrl> staged;
    for (const QUrl &url : urls) {
        // Only URLs under a managed temporary root are checked. Ordinary local files never cause
        // the question.
        if (PLMManagedTemporaryRootForURL(url)) {
            staged.append(url);
        }
    }
    if (staged.isEmpty()) {
        // With nothing staged, proceed runs before this method returns; otherwise it runs later,
        // so callers must cope with both.
        proceed();
        return;
    }
    auto decide = m_lifetime.guard([this, proceed](QString runnable) {
        // A null name is the worker's sign that no staged file matched.
        if (runnable.isNull()) {
            proceed();
            return;
        }
        QMessageBox *alert = PLMAlert(
            QStringLiteral("“%1” comes from an archive, device or remote location and can run code. Open it anyway?")
                .arg(runnable),
            QString());
        alert->setIcon(QMessageBox::Warning);
        PLMConfigureAlertButtons(alert, {QStringLiteral("Open"), QStringLiteral("Cancel")});
        // The answer is guarded again because the window's staging object can go away while the
        // sheet is open. Cancel simply drops proceed, and the caller is not told.
        PLMBeginAlertSheet(alert, m_window.window(), m_lifetime.guard([proceed](PLMAlertAnswer answer) {
            if (answer == PLMAlertAnswer::FirstButton) {
                proceed();
            }
        }));
    });
    // Content sniffing reads the files: off the GUI thread.
    PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.staged-types"))
        ->async([staged, decide = std::move(decide)]() mutable {
            QString runnable;
            const QMimeDatabase database;
            for (const QUrl &url : staged) {
                const QString path = QFile::decodeName(PLMCleanLocalPathBytes(url));
                // Either lookup is enough. The default one can read the contents, so a script
                // without an extension is recognised by its first bytes; the second looks at the
                // name alone.
                if (mimeTypeCanRunCode(database.mimeTypeForFile(path))
                    || mimeTypeCanRunCode(database.mimeTypeForFile(path, QMimeDatabase::MatchExtension))) {
                    // The first match ends the search, because one question covers the whole set.
                    // For a.txt, run.sh and b.sh the sheet names run.sh, and Open proceeds with
                    // all three.
                    runnable = url.fileName();
                    break;
                }
            }
            // The sheet needs the main thread, so the result goes back there before decide runs.
            PLMDispatch::async([decide = std::move(decide), runnable]() mutable { decide(runnable); });
        });
}

// ---- The host

void PLMMainWindowStaging::showStagingJob(PLMJob *job, const QString &title, const QString &detail)
{
    PLMJobTracker::forWindow(m_window).startInProgressWindow(job, detail, title, detail);
}

void PLMMainWindowStaging::showStagingStatus(const QString &message)
{
    m_window.setStatusMessage(message);
}

void PLMMainWindowStaging::confirmTemporaryRemoteDownload(const QString &action, std::function<void(bool)> answer)
{
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    if (settings.layoutValueForKey(QLatin1String(PLMSkipTemporaryDownloadWarningKey)).toBool()) {
        // An earlier opt-out answers at once, before this method returns. A key never stored reads
        // as false, so the question is shown by default.
        answer(true);
        return;
    }
    // The action is a verb placed in the sentence: "open" gives "then open the local temporary
    // file", and an empty one falls back to "use".
    QMessageBox *alert = PLMAlert(
        QStringLiteral("Download temporary local file?"),
        QStringLiteral("This item is on a remote resource. Pelmar will download it to a temporary folder first, then "
                       "%1 the local temporary file.")
            .arg(action.isEmpty() ? QStringLiteral("use") : action));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Continue"), QStringLiteral("Cancel")});
    auto *checkBox = new QCheckBox(QStringLiteral("Don't show this message again"));
    alert->setCheckBox(checkBox);
    // The message box owns the check box, so the handler holds a weak pointer in case the box is
    // already destroyed when the answer arrives.
    const QPointer<QCheckBox> box(checkBox);
    PLMBeginAlertSheet(alert, m_window.window(), [box, answer](PLMAlertAnswer response) {
        const bool proceed = response == PLMAlertAnswer::FirstButton;
        // The opt-out is stored only together with Continue. Ticking the box and cancelling leaves
        // the question in place, since a stored opt-out means yes from then on.
        if (proceed && box && box->isChecked()) {
            PLMSettingsStore::sharedStore().setLayoutValue(true, QLatin1String(PLMSkipTemporaryDownloadWarningKey));
        }
        answer(proceed);
    });
}

void PLMMainWindowStaging::promptForArchivePassword(const QUrl &archiveFileURL, std::function<void(bool)> answer)
{
    if (!archiveFileURL.isValid()) {
        answer(false);
        return;
    }
    QMessageBox *alert = PLMAlert(QStringLiteral("Archive password"), archiveFileURL.fileName());
    auto *field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(QStringLiteral("Archive password"));
    field->setFixedSize(280, 24);
    PLMSetAlertAccessoryView(alert, field);
    PLMConfigureAlertButtons(alert, {QStringLiteral("Unlock"), QStringLiteral("Cancel")});
    const QPointer<QLineEdit> weakField(field);
    PLMBeginAlertSheet(alert, m_window.window(), [weakField, archiveFileURL, answer](PLMAlertAnswer response) {
        const QString password = weakField ? weakField->text() : QString();
        // An empty password counts as Cancel, and so does a field that is already gone.
        if (response != PLMAlertAnswer::FirstButton || password.isEmpty()) {
            answer(false);
            return;
        }
        // Memory only, keyed by the archive's path, for every provider.
        PLMArchiveLocations::setPassword(password, archiveFileURL);
        // True means a password was entered and stored, not that it fits the archive. Storing
        // comes first so that a retry started by the answer finds it.
        answer(true);
    });
    // The field belongs to the alert by now, so this relies on PLMBeginAlertSheet returning while
    // the sheet is still open.
    field->setFocus();
}

void PLMMainWindowStaging::downloadDeviceURLs(const QList<QUrl> &urls, const QUrl &localFolder,
                                              std::function<bool()> isCancelled,
                                              std::function<void(QList<QUrl>, PLMOptionalError)> completion)
{
    // The window's one device provider, which the copy routes use too.
    PLMWindowTransfersService *transfers = m_window.service<PLMWindowTransfersService>();
    if (transfers == nullptr) {
        // Reported later with an empty list, as in the connection downloads, so completion never
        // runs inside this call.
        PLMDispatch::async([completion = std::move(completion)] { completion({}, PLMErrorValue::fromErrno(ENODEV)); });
        return;
    }
    transfers->deviceProvider().downloadURLs(urls, localFolder, PLMDeviceSources::Keep, std::move(isCancelled),
                                             std::move(completion));
}

QHash<QUrl, quint64> PLMMainWindowStaging::stagingSizesForURLs(const QList<QUrl> &urls) const
{
    const QSet<QUrl> wanted(urls.cbegin(), urls.cend());
    QHash<QUrl, quint64> sizes;
    // Sizes come from the items already loaded in the two panes, without touching the disk or a
    // server. If both panes have the same URL selected, the target pane's size replaces the active
    // one's.
    for (PLMPane *pane : {m_window.activePane(), m_window.targetPane()}) {
        if (!pane) {
            continue;
        }
        for (const PLMItemRef &item : pane->selectedItems()) {
            // Directories, zero sizes and unselected URLs get no entry, so a missing key means the
            // size is not known here, not that the item is empty.
            if (item && !item->isDirectory() && item->size > 0 && wanted.contains(item->url)) {
                sizes.insert(item->url, item->size);
            }
        }
    }
    return sizes;
}
