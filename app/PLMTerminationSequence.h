// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/PLMApplicationDelegate.h"

#include <QList>

#include <functional>

class PLMMainWindow;

// The delegate's part of quitting: remote edits flushed, unsaved Text Diff
// documents and internal editors offered for saving, analytics flushed. Main thread only.
//
// One state says where a quit stands, so a second request while the question
// is open (it runs a nested event loop) or while saving can never start the
// sequence again.
class PLMTerminationSequence
{
public:
    enum class TextDiffQuitAnswer { SaveChanges, Cancel, DontSave };

    enum class State {
        Idle,         // no quit under way
        Requested,    // a main window closed or a quit was asked; the terminate request is queued
        AskingToSave, // the Text Diff question is open
        Saving,       // the Text Diff windows are being saved; the answer comes later
        Ending,       // the application ends
    };

    // What quitting asks of the Text Diff windows, the internal editors and
    // the user; tests give their own. One question covers both kinds of
    // window; the Text Diff windows are saved first, then the editors. The
    // editor hooks may be left empty (no editors).
    struct Hooks {
        std::function<bool()> hasUnsavedTextDiffChanges;
        std::function<void(std::function<void(bool success)>)> saveAllTextDiffWindows;
        std::function<TextDiffQuitAnswer()> askToSaveTextDiffChanges;
        std::function<bool()> hasUnsavedEditorChanges;
        std::function<void(std::function<void(bool success)>)> saveAllEditorWindows;
    };

    PLMTerminationSequence();

    State state() const { return m_state; }
    bool isUnderWay() const { return m_state != State::Idle; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // A main window closed: the first one queues the application's terminate
    // request; later ones while a quit is under way queue nothing.
    void mainWindowDidClose();
    PLMTerminateReply shouldTerminate(const QList<PLMMainWindow *> &controllers);
    void willTerminate(const QList<PLMMainWindow *> &controllers);

private:
    bool hasUnsavedChanges() const;
    void saveAll(std::function<void(bool success)> completion);
    static void flushRemoteEdits(const QList<PLMMainWindow *> &controllers);

    State m_state = State::Idle;
    Hooks m_hooks;
};
