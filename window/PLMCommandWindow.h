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
// The command that opens the selection.
inline constexpr PLMCommand PLMCommandOpen = 1;

// The main window. Its controller fills in the key handlers; the window tells
// the application delegate when it closes.
class PLMCommandWindow : public QMainWindow
{
    Q_OBJECT

public:
    using KeyHandler = std::function<bool(QKeyEvent *)>;
    using CommandHandler = std::function<void(PLMCommand, QKeyEvent *)>;

    explicit PLMCommandWindow(QWidget *parent = nullptr);

    void setRenameKeyHandler(KeyHandler handler) { m_renameKeyHandler = std::move(handler); }
    void setPanePriorityKeyHandler(KeyHandler handler) { m_panePriorityKeyHandler = std::move(handler); }
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

    // Offer a key event to the handler of that name; false when none is set.
    bool handleRenameKeyEvent(QKeyEvent *event);
    bool handlePanePriorityKeyEvent(QKeyEvent *event);

    // The window's own key handling, as the key routing hands keys to it:
    // rename, pane priority, then the key map's command for the command
    // handler. Returns whether something took the key.
    bool keyDown(QKeyEvent *event);

    // Sheets are window-modal dialogs parented to the window.
    bool isSheetOpen() const;
    // Ends the sheet with `code` (QDialog::done) and holds back open commands
    // for kPLMOpenCommandHoldBack.
    void endSheet(QDialog *sheet, int code);
    void suppressOpenCommandsBriefly();
    bool openCommandsSuppressed() const;

Q_SIGNALS:
    // The window is closing (it stays alive; its controller owns it).
    void windowWillClose(PLMCommandWindow *window);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    KeyHandler m_renameKeyHandler;
    KeyHandler m_panePriorityKeyHandler;
    CommandHandler m_commandHandler;
    QElapsedTimer m_openCommandsHeldSince;
};
