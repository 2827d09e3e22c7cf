// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/filetools/PLMHashVerificationWindowController.h"

#include "core/PLMMountDetection.h"
#include "jobs/filetools/PLMFileHashEngine.h"
#include "jobs/filetools/PLMFileToolJobs.h"
#include "platform/PLMLocalPath.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// Checks one file against a pasted checksum in a fixed-size window. Edits update the Verify
// button; verify() parses the text, locks the inputs and runs a job whose finish handler unlocks
// them and shows the result. m_verifying is the shared state: while it is set the Verify button
// stays off, and Cancel stops the job instead of closing the window. The ready text, the refusal
// of a malformed hash, the running state and the result all go through showOutcome.
constexpr int kProgressSteps = 1000;

QLabel *secondaryLabel(const QString &text, qreal pointSize)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString placeholderFor(qint64 algorithm)
{
    // arg() fills the lowest-numbered marker left, so the length must come first and the title
    // second.
    return QStringLiteral("Paste the expected %1-character %2 hash")
        .arg(PLMExpectedHashLength(algorithm))
        .arg(PLMFileHashEngine::titleForAlgorithm(algorithm));
}

// The empty icon name and the invalid colour have a meaning in showOutcome: no icon, and the quiet
// placeholder colour for the title.
const PLMHashVerificationOutcome kReady{QStringLiteral("Ready to verify"),
                                        QStringLiteral("Paste the expected checksum, then press Return."), QString(),
                                        QColor()};

} // namespace

// The empty minimum size makes the base class fix the window at 580 by 286. applyTheme comes last,
// once the widgets it may affect exist.
PLMHashVerificationWindowController::PLMHashVerificationWindowController(const QUrl &url, QObject *parent)
    : PLMFileToolWindowController(QStringLiteral("Verify by Hash"), QSize(580, 286), QSize(), parent), m_url(url)
{
    window()->setObjectName(QStringLiteral("hashVerificationWindow"));
    buildInterface();
    applyTheme();
}

void PLMHashVerificationWindowController::buildInterface()
{
    // The layout is installed on the window, so widgets made below without a parent become the
    // window's children as their layouts are added. The window owns them; the member pointers do
    // not.
    auto *stack = new QVBoxLayout(window());
    stack->setSpacing(10);
    stack->setContentsMargins(16, 16, 16, 14);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *icon = new QLabel;
    icon->setFixedSize(34, 34);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(PLMIconForURLWithoutFileAccess(m_url, false, 32));
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = new QLabel(PLMFileToolDisplayName(m_url));
    QFont nameFont = name->font();
    nameFont.setPointSize(14);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    names->addWidget(name);
    names->addWidget(secondaryLabel(QString::fromUtf8(PLMLocalParentPathBytes(m_url)), 11));
    header->addWidget(icon);
    header->addLayout(names, 1);
    stack->addLayout(header);

    QLabel *intro = secondaryLabel(QStringLiteral("Compare this file with a checksum from a trusted source. A match "
                                                  "confirms the bytes, not the trustworthiness of the source."),
                                   11);
    intro->setWordWrap(true);
    stack->addWidget(intro);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setHorizontalSpacing(10);
    m_algorithmPopup = new QComboBox;
    // algorithm() returns the popup's index as the algorithm's value, so this order has to agree
    // with the values of the constants. An item moved or inserted here would make the window
    // compute a different hash from the one it names.
    for (qint64 algorithm : {PLMFileHashSHA256, PLMFileHashSHA512, PLMFileHashSHA1, PLMFileHashMD5}) {
        m_algorithmPopup->addItem(PLMFileHashEngine::titleForAlgorithm(algorithm));
    }
    m_algorithmPopup->setToolTip(QStringLiteral(
        "SHA-256 is the recommended default. Choose another algorithm only when the trusted source uses it."));
    // Connected after the items are added: the first addItem moves the index from -1 to 0 and
    // emits this signal, and algorithmChanged would then use the hash field, the Verify button and
    // the result labels before they exist.
    connect(m_algorithmPopup, &QComboBox::currentIndexChanged, this,
            &PLMHashVerificationWindowController::algorithmChanged);
    m_expectedHashField = new QLineEdit;
    m_expectedHashField->setFont(PLMFileToolMonospacedFont());
    // Set by hand for the first item, because the index change that selected it came before the
    // connection above.
    m_expectedHashField->setPlaceholderText(placeholderFor(PLMFileHashSHA256));
    m_expectedHashField->setToolTip(
        QStringLiteral("Paste a raw hash or a checksum line containing the expected hash."));
    m_expectedHashField->setMinimumWidth(410);
    connect(m_expectedHashField, &QLineEdit::textChanged, this,
            &PLMHashVerificationWindowController::updateVerifyButton);
    grid->addWidget(new QLabel(QStringLiteral("Algorithm")), 0, 0);
    grid->addWidget(m_algorithmPopup, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Expected hash")), 1, 0);
    grid->addWidget(m_expectedHashField, 1, 1);
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, kProgressSteps);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->hide();
    stack->addWidget(m_progressIndicator);

    auto *result = new QHBoxLayout;
    result->setSpacing(8);
    m_resultIcon = new QLabel;
    m_resultIcon->setFixedSize(24, 24);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_resultTitle = new QLabel;
    QFont titleFont = m_resultTitle->font();
    titleFont.setPointSize(12);
    titleFont.setWeight(QFont::DemiBold);
    m_resultTitle->setFont(titleFont);
    m_resultDetail = secondaryLabel(QString(), 11);
    m_resultDetail->setWordWrap(true);
    texts->addWidget(m_resultTitle);
    texts->addWidget(m_resultDetail);
    result->addWidget(m_resultIcon);
    result->addLayout(texts, 1);
    stack->addLayout(result);
    stack->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_verifyButton = new QPushButton(QStringLiteral("Verify"));
    // The field starts empty and textChanged comes with the first edit, so the button's first
    // state has to be set here.
    m_verifyButton->setEnabled(false);
    m_verifyButton->setToolTip(
        QStringLiteral("Calculate the selected file's hash in the background and compare it with the expected value."));
    connect(m_cancelButton, &QPushButton::clicked, this, &PLMHashVerificationWindowController::cancelOrClose);
    connect(m_verifyButton, &QPushButton::clicked, this, &PLMHashVerificationWindowController::verify);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_verifyButton);
    stack->addLayout(buttons);

    // Needs both buttons, and showOutcome below needs the result labels, so these calls stay at
    // the end.
    PLMFileToolInstallButtonKeys(window(), m_verifyButton, m_cancelButton);
    showOutcome(kReady);
    m_expectedHashField->setFocus();
}

qint64 PLMHashVerificationWindowController::algorithm() const
{
    // A combo box without a current item has index -1, which becomes 0, the first algorithm. The
    // upper bound 3 is the last of the four items and has to grow with the list.
    return std::clamp<qint64>(m_algorithmPopup->currentIndex(), 0, 3);
}

// Reads the field and the popup afresh on each call. An empty result means that the text gave no
// hash of the length the chosen algorithm needs; verify() turns that into a message.
std::optional<QString> PLMHashVerificationWindowController::normalizedExpectedHash() const
{
    return PLMNormalizedExpectedHash(m_expectedHashField->text(), PLMExpectedHashLength(algorithm()));
}

void PLMHashVerificationWindowController::updateVerifyButton()
{
    // Looks just for some text, not for a well-formed hash: malformed input may be submitted, so
    // that verify() can say which length is needed.
    m_verifyButton->setEnabled(!m_verifying && !m_expectedHashField->text().isEmpty());
}

// Covers the inputs alone. The Verify button also depends on the text, and Cancel has to stay
// usable while the inputs are locked.
void PLMHashVerificationWindowController::setControlsEnabled(bool enabled)
{
    m_algorithmPopup->setEnabled(enabled);
    m_expectedHashField->setEnabled(enabled);
}

void PLMHashVerificationWindowController::showOutcome(const PLMHashVerificationOutcome &outcome)
{
    m_resultTitle->setText(outcome.title);
    QPalette palette = m_resultTitle->palette();
    // A colour is written on each call, so the one from the previous outcome never remains. The
    // fallback is read from the window's palette at the time of the call.
    palette.setColor(QPalette::WindowText,
                     outcome.color.isValid() ? outcome.color : window()->palette().color(QPalette::PlaceholderText));
    m_resultTitle->setPalette(palette);
    m_resultDetail->setText(outcome.detail);
    const QIcon icon = outcome.iconName.isEmpty() ? QIcon() : QIcon::fromTheme(outcome.iconName);
    // An empty pixmap clears the previous icon, both when the outcome has none and when the icon
    // theme lacks the name. The accessible name follows the outcome's icon name, so it is set even
    // where the theme has no picture.
    m_resultIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(24, 24));
    m_resultIcon->setAccessibleName(outcome.iconName.isEmpty() ? QString() : outcome.title);
}

// The typed text stays, but the outcome on show belonged to the former algorithm and gives way to
// the ready text. The popup is disabled during a verification, so the user cannot wipe the running
// state this way.
void PLMHashVerificationWindowController::algorithmChanged()
{
    m_expectedHashField->setPlaceholderText(placeholderFor(algorithm()));
    updateVerifyButton();
    showOutcome(kReady);
}

void PLMHashVerificationWindowController::verify()
{
    // Both inputs are read once, and the finish handler captures these values, so the result is
    // judged by what was asked for and not by what the widgets hold later.
    const qint64 chosen = algorithm();
    const std::optional<QString> expected = normalizedExpectedHash();
    // Returns before any state changes: no job is made, the inputs stay enabled, and the text is
    // selected for the next paste.
    if (!expected) {
        showOutcome({QStringLiteral("Check the expected hash"),
                     QStringLiteral("%1 needs exactly %2 hexadecimal characters.")
                         .arg(PLMFileHashEngine::titleForAlgorithm(chosen))
                         .arg(PLMExpectedHashLength(chosen)),
                     QStringLiteral("dialog-warning"), PLMFileToolOrangeColor()});
        focusExpectedHash();
        return;
    }
    m_verifying = true;
    setControlsEnabled(false);
    m_verifyButton->setEnabled(false);
    m_cancelButton->setEnabled(true);
    m_progressIndicator->setValue(0);
    m_progressIndicator->show();
    showOutcome({QStringLiteral("Verifying..."), QStringLiteral("Reading the file without blocking Pelmar."),
                 QStringLiteral("process-working"), QColor()});

    // Made without a parent, as runJob asks. Both connections name this window as receiver and are
    // made before runJob, so that no report is missed and detachJob can cut them.
    auto *job = new PLMHashVerificationJob(m_url, chosen, *expected);
    connect(job, &PLMJob::progressed, this, [this](const PLMJobProgress &progress) {
        // The conversion cuts off the rest: a fraction of 0.4567 gives 456.7 and sets step 456 of
        // 1000.
        m_progressIndicator->setValue(int(progress.fraction * kProgressSteps));
    });
    // Slots run in the order they were connected, so this handler comes before the one runJob
    // adds, and job() still returns this job while verificationFinished is emitted. A cancelled
    // job ends here too, and `cancelled` then shapes the outcome.
    connect(job, &PLMJob::finished, this,
            [this, job, expected = *expected, chosen](const PLMOptionalError &, const QString &, bool cancelled) {
                // Cleared before updateVerifyButton, which reads it and would otherwise leave the
                // button disabled. The inputs are enabled before focusExpectedHash for a like
                // reason: a disabled field does not take the focus.
                m_verifying = false;
                setControlsEnabled(true);
                m_cancelButton->setEnabled(true);
                m_progressIndicator->hide();
                updateVerifyButton();
                showOutcome(PLMHashVerificationOutcomeFor(job->report(), cancelled, expected, chosen));
                focusExpectedHash();
                Q_EMIT verificationFinished();
            });
    runJob(job);
}

void PLMHashVerificationWindowController::focusExpectedHash()
{
    // The field was disabled while the file was read, which took its focus:
    // the next paste replaces the whole text.
    m_expectedHashField->setFocus(Qt::OtherFocusReason);
    m_expectedHashField->selectAll();
}

// One button with two meanings. During a verification it asks the job to stop and leaves the
// window open; the finish handler then restores the controls. Otherwise it closes the window,
// through the same Close event as the close box.
void PLMHashVerificationWindowController::cancelOrClose()
{
    if (m_verifying) {
        cancelJob();
        m_cancelButton->setEnabled(false);
        return;
    }
    window()->close();
}
