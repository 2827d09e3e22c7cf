// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>

// The Find window's top-level widget (PLMFindWindowController builds what it
// shows); the key routing leaves Escape to its own cancel handling, which
// stops a running search or closes. Main thread only.
class PLMFindWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PLMFindWindow(QWidget *parent = nullptr);

    // Called by cancelOperation(); the window decides whether it closes.
    void setEscapeHandler(std::function<void()> handler) { m_escapeHandler = std::move(handler); }
    // Runs when the window closes by any way (close box, Ctrl+F4).
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }

public Q_SLOTS:
    // Calls the escape handler when one is set; does nothing otherwise.
    void cancelOperation();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void()> m_escapeHandler;
    std::function<void()> m_closeHandler;
};
