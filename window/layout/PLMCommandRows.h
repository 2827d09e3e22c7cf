// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PLMKeymap.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class PLMAdaptiveWindowStackView;
class PLMCommandBarPopUpButton;
class PLMCommandOutputFeed;
class PLMFunctionBarButton;
class PLMStatusTextLabel;
class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

// The rows of a main window below its status row: the command bar (the
// active folder's path label, the tool chooser, the command field), the
// command output bar with its buttons, a spacer, and the function-key row.
// The command bar starts hidden, the output bar closed. A function key
// shows and triggers the action `actionOf` gives for its command; Tab on the
// tool chooser reports tabPressed(). The row widgets belong to whoever places them. Main
// thread only.
class PLMCommandRows final : public QObject
{
    Q_OBJECT

public:
    explicit PLMCommandRows(const std::function<QAction *(PLMCommand)> &actionOf, QObject *parent = nullptr);
    // Deletes the rows no window took in.
    ~PLMCommandRows() override;

    QWidget *commandRow() const;
    QWidget *commandOutputBar() const;
    QWidget *commandAreaSpacer() const { return m_commandAreaSpacer; }
    QWidget *functionRow() const;
    QList<PLMFunctionBarButton *> functionButtons() const;
    QComboBox *commandField() const;
    PLMCommandBarPopUpButton *commandToolPopup() const;
    QCheckBox *commandYoloCheckbox() const;
    QLabel *commandTokenLabel() const;
    QPlainTextEdit *commandOutputView() const;

    // Appends to the transcript at its end; opens the output bar at 92
    // points while the command bar is shown.
    void appendCommandOutput(const QString &text, bool earlierDropped = false);
    QString commandOutputTranscript() const;
    // Whether appended text still waits to reach the view.
    bool isCommandOutputPending() const;
    // The run writing the output ended: what waits reaches the view without
    // the pauses a flood gets.
    void flushCommandOutput();
    // The output bar's three buttons (Clear also from the context menu).
    void clearCommandOutput();
    void hideCommandOutput();
    void copyAllCommandOutput();

    // The path label of the command bar.
    void setSelectedPath(const QString &text, const QString &toolTip);
    QString selectedPathText() const;
    QString selectedPathToolTip() const;

    // Shows or hides the command bar. Shown, the output bar opens at 92
    // points when there is output to show and otherwise stays as it was;
    // hidden, the output bar closes with it.
    void setCommandBarVisible(bool visible);
    bool isCommandOutputOpen() const;

    // Reads the rows' colours from the settings again.
    void applyColours();

Q_SIGNALS:
    void tabPressed();
    // The output was cleared (the AI context goes with it).
    void commandOutputCleared();

private:
    void buildCommandRow();
    void buildCommandOutputBar();
    void buildFunctionRow(const std::function<QAction *(PLMCommand)> &actionOf);

    QPointer<PLMAdaptiveWindowStackView> m_commandRow;
    QPointer<PLMStatusTextLabel> m_selectedPathLabel;
    QPointer<PLMCommandBarPopUpButton> m_commandToolPopup;
    QPointer<QCheckBox> m_commandYoloCheckbox;
    QPointer<QLabel> m_commandTokenLabel;
    QPointer<QComboBox> m_commandField;
    QPointer<PLMAdaptiveWindowStackView> m_commandOutputBar;
    QPointer<QPlainTextEdit> m_commandOutputView;
    QPointer<QWidget> m_commandAreaSpacer;
    QPointer<PLMAdaptiveWindowStackView> m_functionRow;
    QList<QPointer<PLMFunctionBarButton>> m_functionButtons;
    QPointer<PLMCommandOutputFeed> m_commandOutput;
};
