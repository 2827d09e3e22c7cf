// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMErrorValue.h"
#include "tools/PLMFileToolJobs.h"
#include "tools/PLMFileToolWindowController.h"

#include <QColor>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The expected digest's length in hexadecimal digits for an algorithm of the
// hash engine (64 for any number it does not know).
qsizetype PLMExpectedHashLength(qint64 algorithm);
// The first run of exactly `length` hexadecimal digits in `text` (no digit
// directly before or after it), lower-cased; nothing when there is none. So
// a bare hash and a checksum line ("<hash>  name") both work, and a longer
// run never matches in part. Pure.
std::optional<QString> PLMNormalizedExpectedHash(const QString &text, qsizetype length);

// The outcome line of a verification.
struct PLMHashVerificationOutcome {
    QString title;
    QString detail;
    QString iconName; // freedesktop icon name; empty: none
    QColor color;     // invalid: the secondary text colour
};

// The first outcome that applies: cancelled, changed, match, mismatch, failure.
PLMHashVerificationOutcome PLMHashVerificationOutcomeFor(const PLMHashVerificationReport &report, bool cancelled,
                                                         const QString &expected, qint64 algorithm);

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
