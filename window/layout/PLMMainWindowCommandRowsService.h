// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "host/PLMWindowServices.h"

class PLMMainWindowController;

// The window's command rows as the command bar's feature sees them
// (PLMCommandRowsService): the widgets of PLMCommandRows, the bars that show
// them and the working folder Go to uses. One per window, held by it; main
// thread only.
class PLMMainWindowCommandRowsService final : public PLMCommandRowsService
{
public:
    explicit PLMMainWindowCommandRowsService(PLMMainWindowController &window) : m_window(window) { }

    QComboBox *commandField() const override;
    QComboBox *commandToolPopup() const override;
    QCheckBox *commandYoloCheckbox() const override;
    QLabel *commandTokenLabel() const override;
    void appendCommandOutput(const QString &text, bool earlierDropped) override;
    QString commandOutputTranscript() const override;
    void flushCommandOutput() override;
    void clearCommandOutput() override;
    QMetaObject::Connection observeCommandOutputCleared(QObject *context, std::function<void()> cleared) override;
    void showCommandBar() override;
    QUrl commandWorkingDirectoryURL() const override;

private:
    PLMMainWindowController &m_window;
};
