// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/goto/PLMMainWindowGoTo.h"

#include "host/PLMCommandRegistry.h"
#include "host/PLMLocalPathEntry.h"
#include "host/PLMWindowHost.h"
#include "pane/PLMPane.h"
#include "pane/chrome/PLMPathCompletion.h"
#include "pane/location/PLMPaneReveal.h"
#include "platform/PLMTimedWork.h"
#include "providers/PLMTimedListing.h"
#include "ui/PLMAlert.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

namespace {

using Resolve = std::function<PLMLocalPathEntry()>;

// A dead mount must not hold the window: the resolution runs under the
// listing's time limit, and its late answer is dropped.
void resolveAndShow(PLMWindowHost &window, Resolve resolve)
{
    // The answer comes back later, when the window may be gone, so it is held weakly and a late
    // result for a closed window does nothing.
    const PLMWindowHostPointer weak(window);
    // The pane is fixed when the lookup starts. If the user switches panes meanwhile, the result
    // still goes to this one, which is then made active again.
    const QPointer<PLMPane> pane(window.activePane());
    auto show = [weak, pane](const PLMLocalPathEntry &entry) {
        if (!weak) {
            return;
        }
        // Errors come before the pane check, since they belong to the window: a failed lookup is
        // reported even when the pane has closed.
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
        weak->setActivePane(pane);
    };
    // The first block does the slow resolve and touches no widget. It returns a second block that
    // carries the finished entry to show, so window and pane are used only there and in the
    // timeout block.
    PLMRunTimedWork(
        PLMLocalListingTimeout(),
        [resolve = std::move(resolve), show]() -> PLMBlock { return [show, entry = resolve()] { show(entry); }; },
        [weak] {
            if (weak) {
                weak->showError(PLMLocalListingTimeoutError());
            }
        });
}

// Tab in the path field completes its last component as the pane's typed
// path does (folders of the folder it names), instead of leaving the field.
class PathCompletion final : public QObject
{
public:
    PathCompletion(QLineEdit *field, QUrl base) : QObject(field), m_field(field), m_base(std::move(base))
    {
        // Without the filter on the field itself, Tab would be handled as focus movement or as a
        // shortcut before this class could act.
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // One Tab press can arrive as two events. Accepting ShortcutOverride makes Qt deliver the
        // key as a normal KeyPress instead of firing a shortcut, so both types must be let through
        // here.
        if (watched != m_field || (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
            return false;
        }
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad flag is masked out because it does not change the meaning of the key. Tab
        // with Ctrl, Alt or Shift is not taken and keeps its usual effect.
        if (key->key() != Qt::Key_Tab || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        // Claimed before the menu shortcuts see it: Tab also switches panes.
        event->accept();
        // Completion runs on the KeyPress alone; running it on ShortcutOverride too would start
        // two lookups for one press.
        if (event->type() == QEvent::KeyPress) {
            complete();
        }
        return true;
    }

private:
    void complete()
    {
        // This snapshot is what the answer is checked against. If "/us" is sent and the user adds
        // "r" before the answer for "/us" arrives, the field holds "/usr" and the answer is
        // dropped.
        const QString text = m_field->text();
        const QPointer<QLineEdit> field(m_field);
        auto apply = [field](const PLMPathCompletion &completion) {
            // The user typed on, or closed the sheet: the answer is stale.
            if (!field || field->text() != completion.typedText) {
                return;
            }
            // An answer without completed text leaves the field as typed but still sets the
            // tooltip and may beep.
            if (completion.completedText) {
                // The text must be set before the selection, because setText clears any selection
                // in the field.
                field->setText(*completion.completedText);
                field->setSelection(int(completion.selectionStart), int(completion.selectionLength));
            }
            field->setToolTip(completion.statusText);
            if (completion.beep) {
                QApplication::beep();
            }
        };
        // The work block gets copies of the text and base folder and never reads the field, which
        // belongs to the GUI thread.
        PLMRunTimedWork(
            PLMLocalListingTimeout(),
            [apply, text, base = m_base]() -> PLMBlock {
                return [apply, completion = PLMCompleteTypedPath(text, base)] { apply(completion); };
            },
            [apply, text] {
                // A timeout goes through the same apply step as a real answer, so typedText has to
                // be filled in: left empty, it would not match the field and the message would be
                // lost.
                PLMPathCompletion timedOut;
                timedOut.typedText = text;
                timedOut.statusText = PLMLocalListingTimeoutError().localizedDescription();
                timedOut.beep = true;
                apply(timedOut);
            });
    }

    // A plain pointer is enough here, as the field is this object's parent and deletes it. The
    // answers of a lookup can outlive both, so they use a QPointer instead.
    QLineEdit *m_field;
    QUrl m_base;
};

} // namespace

void PLMMainWindowGoTo::goToPathEntry(PLMWindowHost &window, const QString &entry, const QUrl &baseDirectoryURL)
{
    // Entry and base are captured by value because the resolver runs after this call has returned.
    resolveAndShow(window, [entry, baseDirectoryURL] { return PLMLocalURLForPathEntry(entry, baseDirectoryURL); });
}

void PLMMainWindowGoTo::goToLocalURL(PLMWindowHost &window, const QUrl &url)
{
    resolveAndShow(window, [url] { return PLMLocalPathEntryForURL(url); });
}

void PLMMainWindowGoTo::showGoTo(PLMWindowHost &window)
{
    QMessageBox *alert
        = PLMAlert(QStringLiteral("Go to..."),
                   QStringLiteral("Enter a folder or file path. Relative paths start from the active pane."));
    PLMConfigureAlertButtons(alert, {QStringLiteral("Go"), QStringLiteral("Cancel")});
    auto *field = new QLineEdit(alert);
    field->setObjectName(QStringLiteral("goToPathField"));
    field->setFixedSize(440, 24);
    const PLMPane *pane = window.activePane();
    // This also covers a window without an active pane: the pane is read for the placeholder only
    // when it exists and shows a local folder.
    const bool local = pane && pane->currentURL().isLocalFile();
    field->setPlaceholderText(local ? pane->currentURL().toLocalFile() : QStringLiteral("~/"));
    // The field owns the filter, so nothing else has to delete it. Completion keeps the working
    // folder of the moment the sheet opened.
    new PathCompletion(field, PLMWorkingDirectoryURL(pane));
    PLMSetAlertAccessoryView(alert, field);
    const PLMWindowHostPointer weak(window);
    const QPointer<QLineEdit> text(field);
    PLMBeginAlertSheet(alert, window.window(), [weak, text](PLMAlertAnswer answer) {
        // Any answer but "Go" ends here, as does a window or field that went away while the sheet
        // was open.
        if (answer != PLMAlertAnswer::FirstButton || !weak || !text) {
            return;
        }
        // The working folder is read again from the pane that is active now, not taken from when
        // the sheet opened.
        goToPathEntry(*weak, text->text(), PLMWorkingDirectoryURL(weak->activePane()));
    });
}

void PLMMainWindowGoTo::registerCommands(PLMCommandRegistrar &registrar)
{
    registrar.add(PLMCommand::ShowGoTo, PLMCommandTarget::ActivePane,
                  [](PLMWindowHost &host, const PLMCommandInvocation &) { showGoTo(host); });
    // Between the window's own moves through folders and its pane commands.
    registrar.addMenuItems(PLMMenuBarMenu::Commands, 8, {PLMCommand::ShowGoTo});
}
