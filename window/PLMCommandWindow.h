// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <chrono>
#include <functional>

class QDialog;
class QKeyEvent;

// After a sheet ends, open commands are held back this long, so that the key
// that closed the sheet does not also open the selection.
inline constexpr std::chrono::milliseconds kPLMOpenCommandHoldBack{450};

// The main window. It runs every key press through a fixed chain of handlers
// before Qt's own handling (keyDown()); its controller fills the handlers in
// and the window knows nothing of panes or commands. The application's key
// routing (PLMKeyRouter) calls keyDown() from the shortcut-override step, so
// the chain sees Tab, Backtab and Return before Qt's focus chain and before
// any QAction shortcut, and a key the chain takes is never delivered again.
//
// The chain, in order; the first handler that claims the key ends it:
//   1. the side preview's find keys (previewFindKeyHandler);
//   2. an in-place rename (renameKeyHandler);
//   3. the focus in a text field or text view: the key is the field's;
//   4. the panes' priority keys (panePriorityKeyHandler);
//   5. the key map's command for the key (commandHandler); Open (command 1)
//      is dropped while open commands are held back after a sheet;
//   6. the pane's own keyboard movement (paneKeyHandler);
//   7. Qt's handling (keyDown() returns false): the window's items and the
//      keys of quick actions and new-file templates, through its shortcuts.
// An absent handler counts as not claiming. Main thread only.
class PLMCommandWindow : public QMainWindow
{
    Q_OBJECT

public:
    using KeyHandler = std::function<bool(QKeyEvent *)>;
    using CommandHandler = std::function<void(PLMCommand, QKeyEvent *)>;

    explicit PLMCommandWindow(QWidget *parent = nullptr);

    void setPreviewFindKeyHandler(KeyHandler handler) { m_previewFindKeyHandler = std::move(handler); }
    void setRenameKeyHandler(KeyHandler handler) { m_renameKeyHandler = std::move(handler); }
    void setPanePriorityKeyHandler(KeyHandler handler) { m_panePriorityKeyHandler = std::move(handler); }
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }
    void setPaneKeyHandler(KeyHandler handler) { m_paneKeyHandler = std::move(handler); }

    // Offer a key event to the handler of that name; false when none is set.
    bool handlePreviewFindKeyEvent(QKeyEvent *event);
    bool handleRenameKeyEvent(QKeyEvent *event);
    bool handlePanePriorityKeyEvent(QKeyEvent *event);

    // The chain above for one key press; true when a handler claimed it (or
    // it was a held-back Open, which is dropped).
    bool keyDown(QKeyEvent *event);

    // Whether the window's focus is in a text field or text view.
    bool focusIsTextEditing() const;

    // Sheets are window-modal dialogs parented to the window.
    bool isSheetOpen() const;
    // Ends the sheet with `code` (QDialog::done) and holds back open commands
    // for kPLMOpenCommandHoldBack.
    void endSheet(QDialog *sheet, int code);
    void suppressOpenCommandsBriefly();
    bool openCommandsSuppressed() const;
    // Test seam: the clock of the hold-back, in milliseconds.
    void setClockForTesting(std::function<qint64()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    // The window is closing (it stays alive; its controller owns it).
    void windowWillClose(PLMCommandWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    qint64 now() const;

    KeyHandler m_previewFindKeyHandler;
    KeyHandler m_renameKeyHandler;
    KeyHandler m_panePriorityKeyHandler;
    CommandHandler m_commandHandler;
    KeyHandler m_paneKeyHandler;
    std::optional<qint64> m_openCommandsHeldUntil;
    std::function<qint64()> m_clock;
};
