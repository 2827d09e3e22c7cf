// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class PLMTextDiffWindowController;

// The Text Diff window: takes its own keys before the editors (Ctrl+S saves
// the focused side, Ctrl+Alt+S both, Ctrl+Up and Ctrl+Down step between
// changes) and asks its controller before it closes.
class PLMTextDiffWindow : public QWidget
{
    Q_OBJECT

public:
    PLMTextDiffWindow();

    PLMTextDiffWindowController *diffController() const { return m_controller; }
    void setDiffController(PLMTextDiffWindowController *controller) { m_controller = controller; }

    // Runs the window's action for a key; false for other keys.
    bool performKeyEquivalent(const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<PLMTextDiffWindowController> m_controller;
    bool m_retheming = false;
};
