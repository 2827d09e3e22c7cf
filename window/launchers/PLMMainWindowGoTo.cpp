// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/launchers/PLMMainWindowGoTo.h"

#include "pane/PLMPane.h"
#include "pane/location/PLMPaneReveal.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"
#include "window/PLMMainWindowController.h"
#include "window/launchers/PLMLocalPathEntry.h"

#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace {

using Resolve = std::function<PLMLocalPathEntry()>;

// A dead mount must not hold the window: the resolution runs under the
// listing's time limit, and its late answer is dropped.
void resolveAndShow(PLMMainWindowController &window, Resolve resolve)
{
    // The pane is fixed here, at the time of the request, so switching panes while the path
    // resolves does not redirect the answer. Window and pane are held weakly because either can be
    // destroyed before the answer comes.
    const QPointer<PLMMainWindowController> weak(&window);
    const QPointer<PLMPane> pane(window.activePane());
    auto show = [weak, pane](const PLMLocalPathEntry &entry) {
        if (!weak) {
            return;
        }
        // The error is handled before the pane is looked at, so it still reaches the user when the
        // pane has closed meanwhile.
        if (entry.error) {
            weak->showError(*entry.error);
            return;
        }
        if (!pane) {
            return;
        }
        if (entry.isDirectory) {
            pane->goToURL(entry.url);
        } else {
            pane->reveal().revealURL(entry.url);
        }
        // The user may have moved to the other pane during the wait; the one that shows the result
        // becomes active again.
        weak->setActivePane(pane);
    };
    // The work resolves the path off the GUI thread and returns a block holding the finished
    // entry; only that block calls show, which touches the window and pane.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [resolve = std::move(resolve), show]() -> PLMBlock { return [show, entry = resolve()] { show(entry); }; },
        [weak] {
            if (weak) {
                weak->showError(PLMLocalListingTimeoutError());
            }
        });
}

} // namespace

QUrl PLMMainWindowGoTo::commandWorkingDirectoryURL(const PLMMainWindowController &window)
{
    const PLMPane *pane = window.activePane();
    if (pane && pane->currentURL().isLocalFile()) {
        return pane->currentURL();
    }
    // The closing slash makes this a folder URL: by the URL rules "docs" against /home/me/ gives
    // /home/me/docs, but against /home/me it would give /home/docs.
    return QUrl::fromLocalFile(QDir::homePath() + u'/');
}

void PLMMainWindowGoTo::goToPathEntry(PLMMainWindowController &window, const QString &entry,
                                      const QUrl &baseDirectoryURL)
{
    resolveAndShow(window, [entry, baseDirectoryURL] { return PLMLocalURLForPathEntry(entry, baseDirectoryURL); });
}

void PLMMainWindowGoTo::goToLocalURL(PLMMainWindowController &window, const QUrl &url)
{
    resolveAndShow(window, [url] { return PLMLocalPathEntryForURL(url); });
}

void PLMMainWindowGoTo::showGoTo(PLMMainWindowController &window)
{
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Go to..."),
                   QStringLiteral("Enter a folder or file path. Relative paths start from the active pane."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Go"), QStringLiteral("Cancel")});
    auto *field = new QLineEdit(alert);
    field->setObjectName(QStringLiteral("goToPathField"));
    field->setFixedSize(440, 24);
    const PLMPane *pane = window.activePane();
    const bool local = pane && pane->currentURL().isLocalFile();
    // The placeholder is only a hint: if nothing is typed, text() is empty, and that empty string
    // is what goes to goToPathEntry.
    field->setPlaceholderText(local ? pane->currentURL().toLocalFile() : QStringLiteral("~/"));
    PLMSetAlertAccessoryView(alert, field);
    const QPointer<PLMMainWindowController> weak(&window);
    const QPointer<QLineEdit> text(field);
    PLMBeginAlertSheet(alert, window.window(), [weak, text](PLMAlertAnswer answer) {
        if (answer != PLMAlertAnswer::FirstButton || !weak || !text) {
            return;
        }
        // The base folder is read when Go is pressed, not when the sheet opens, so it follows the
        // pane that is active by then.
        goToPathEntry(*weak, text->text(), commandWorkingDirectoryURL(*weak));
    });
}
