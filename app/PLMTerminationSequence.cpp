// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PLMTerminationSequence.h"

#include "app/PLMApplication.h"
#include "core/PLMAnalytics.h"
#include "core/PLMSettingsStore.h"
#include "features/textcompare/PLMTextDiffServices.h"
#include "viewers/PLMInternalEditorWindowController.h"
#include "window/PLMMainWindow.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Runs a quit as a small state machine: flush remote edits, look for unsaved documents, ask once,
// save, then answer the application. shouldTerminate answers Now or Cancel at once, or Later when
// saves are started, in which case the save completion sends the final reply. The state is changed
// before each step that can re-enter or call back, which is what lets a second request be turned
// away.
PLMTerminationSequence::TextDiffQuitAnswer askToSaveTextDiffChanges()
{
    using Answer = PLMTerminationSequence::TextDiffQuitAnswer;
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QStringLiteral("Save changes before quitting?"));
    alert.setInformativeText(QStringLiteral("One or more Text Diff or editor windows contain unsaved changes."));
    QPushButton *save = alert.addButton(QStringLiteral("Save Changes"), QMessageBox::AcceptRole);
    QPushButton *cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.addButton(QStringLiteral("Don’t Save"), QMessageBox::DestructiveRole);
    alert.setDefaultButton(save);
    alert.setEscapeButton(cancel);
    alert.exec();
    if (alert.clickedButton() == save) {
        return Answer::SaveChanges;
    }
    if (alert.clickedButton() == cancel) {
        return Answer::Cancel;
    }
    return Answer::DontSave;
}

void requestApplicationTermination()
{
    if (PLMApplication *app = PLMApplication::instance()) {
        app->requestTermination();
    }
}

} // namespace

PLMTerminationSequence::PLMTerminationSequence()
    : m_hooks{PLMTextDiffHasUnsavedChanges, PLMTextDiffSaveAllOpenWindows, askToSaveTextDiffChanges,
              PLMInternalEditorHasUnsavedChanges, PLMInternalEditorSaveAllOpenWindows}
{
}

bool PLMTerminationSequence::hasUnsavedChanges() const
{
    // The editor hook may be empty, so it is tested before the call; the Text Diff hook is called
    // untested and has to be set.
    return m_hooks.hasUnsavedTextDiffChanges()
        || (m_hooks.hasUnsavedEditorChanges && m_hooks.hasUnsavedEditorChanges());
}

// The callback captures this object, which must therefore outlive the saves.
void PLMTerminationSequence::saveAll(std::function<void(bool success)> completion)
{
    // Text Diff windows first, then the editors; a failure ends the chain.
    m_hooks.saveAllTextDiffWindows([this, completion = std::move(completion)](bool success) {
        // Either the first save failed and false is passed on, or there are no editors and the
        // Text Diff result, true, is final.
        if (!success || !m_hooks.saveAllEditorWindows) {
            completion(success);
            return;
        }
        m_hooks.saveAllEditorWindows(completion);
    });
}

void PLMTerminationSequence::mainWindowDidClose()
{
    // With two windows closing in a row, the first moves Idle to Requested and asks for
    // termination; the second finds Requested and does nothing.
    if (m_state == State::Idle) {
        m_state = State::Requested;
        requestApplicationTermination();
    }
}

void PLMTerminationSequence::flushRemoteEdits(const QList<PLMMainWindow *> &controllers)
{
    for (PLMMainWindow *controller : controllers) {
        controller->flushRemoteEditSessionsBeforeTermination();
    }
}

PLMTerminateReply PLMTerminationSequence::shouldTerminate(const QList<PLMMainWindow *> &controllers)
{
    // A request while the question is open or the saves run is dropped: the
    // open one decides.
    if (m_state == State::AskingToSave || m_state == State::Saving) {
        return PLMTerminateReply::Cancel;
    }
    m_state = State::Requested;
    flushRemoteEdits(controllers);
    if (!hasUnsavedChanges()) {
        m_state = State::Ending;
        return PLMTerminateReply::Now;
    }
    // Set before the question, because its nested event loop can deliver another quit request.
    m_state = State::AskingToSave;
    switch (m_hooks.askToSaveTextDiffChanges()) {
    case TextDiffQuitAnswer::SaveChanges:
        // Set before saving starts, so a completion that runs immediately is not overwritten by
        // Saving.
        m_state = State::Saving;
        saveAll([this](bool success) {
            // A failed save returns to Idle, so the user can quit again later.
            m_state = success ? State::Ending : State::Idle;
            if (PLMApplication *app = PLMApplication::instance()) {
                app->replyToApplicationShouldTerminate(success);
            }
        });
        return PLMTerminateReply::Later;
    case TextDiffQuitAnswer::Cancel:
        m_state = State::Idle;
        return PLMTerminateReply::Cancel;
    case TextDiffQuitAnswer::DontSave:
        break;
    }
    m_state = State::Ending;
    return PLMTerminateReply::Now;
}

void PLMTerminationSequence::willTerminate(const QList<PLMMainWindow *> &controllers)
{
    m_state = State::Ending;
    flushRemoteEdits(controllers);
    PLMAnalytics::sharedAnalytics().flush();
    (void)PLMSettingsStore::sharedStore().synchronize();
}
