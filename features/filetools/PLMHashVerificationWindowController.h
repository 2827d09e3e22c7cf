// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/filetools/PLMFileToolWindowController.h"
#include "jobs/filetools/PLMFileToolJobs.h"
#include "platform/PLMErrorValue.h"

#include <QColor>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The "Verify by Hash" window: one local file against a checksum the user
// pastes. The digest is read on a worker, with the file's size and
// modification time taken just before and just after, so a file that changed
// while it was read is reported as changed, never as matching.
class PLMHashVerificationWindowController : public PLMFileToolWindowController
{
    Q_OBJECT

public:
    explicit PLMHashVerificationWindowController(const QUrl &url, QObject *parent = nullptr);

    const QUrl &url() const { return m_url; }
    bool isVerifying() const { return m_verifying; }
    qint64 algorithm() const;
    std::optional<QString> normalizedExpectedHash() const;

    void algorithmChanged();
    void verify();
    void cancelOrClose();
    void showOutcome(const PLMHashVerificationOutcome &outcome);

    // Tests read and drive the widgets.
    QComboBox *algorithmPopup() const { return m_algorithmPopup; }
    QLineEdit *expectedHashField() const { return m_expectedHashField; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QLabel *resultIcon() const { return m_resultIcon; }
    QLabel *resultTitle() const { return m_resultTitle; }
    QLabel *resultDetail() const { return m_resultDetail; }
    QPushButton *verifyButton() const { return m_verifyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

Q_SIGNALS:
    // An outcome of a verification is shown.
    void verificationFinished();

private:
    void buildInterface();
    void updateVerifyButton();
    void setControlsEnabled(bool enabled);
    // The expected hash field, its text selected.
    void focusExpectedHash();

    const QUrl m_url;
    bool m_verifying = false;

    QComboBox *m_algorithmPopup = nullptr;
    QLineEdit *m_expectedHashField = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QLabel *m_resultIcon = nullptr;
    QLabel *m_resultTitle = nullptr;
    QLabel *m_resultDetail = nullptr;
    QPushButton *m_verifyButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
