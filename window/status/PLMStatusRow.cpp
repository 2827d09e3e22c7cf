// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/status/PLMStatusRow.h"

#include "core/PLMProductLinks.h"
#include "core/PLMSettingsKeys.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "ui/PLMFeatureTheme.h"
#include "window/PLMMainWindowRules.h"
#include "window/layout/PLMMainWindowWidgets.h"
#include "window/status/PLMProgressBarValue.h"
#include "window/status/PLMStatusTasks.h"

#include <cmath>

namespace {

// Builds a window's status line (message, progress bar, percentage, transfer text and feedback
// button) and keeps it up to date. Messages come in through setMessage and progress through
// showProgress; clicks on the message or the progress widgets leave as one signal,
// taskTargetClicked. The normal text colour that applyColours works out is shared with the flash,
// whose timed frames fade the message's colour. The getters read back what the widgets hold.
constexpr int kStatusRowMinimumHeight = 24;
// Fractions from 0 to 1 are shown in thousandths, as QProgressBar takes whole numbers.
constexpr int kStatusBarSteps = 1000;
constexpr std::chrono::milliseconds kFlashDuration{1000};

} // namespace

PLMStatusRow::PLMStatusRow(QObject *parent) : QObject(parent), m_lifetime(std::make_unique<PLMLifetime>())
{
    auto *row = new PLMAdaptiveWindowStackView(QBoxLayout::LeftToRight);
    row->setObjectName(QStringLiteral("PLMStatusRow"));
    row->stackLayout()->setContentsMargins(10, 6, 10, 6);
    row->stackLayout()->setSpacing(10);

    m_label = new PLMStatusTextLabel(Qt::ElideMiddle);
    m_label->setObjectName(QStringLiteral("PLMStatusLabel"));
    m_label->setFullText(m_message);
    connect(m_label, &PLMStatusTextLabel::clicked, this, &PLMStatusRow::taskTargetClicked);
    // The stretch of 1 gives the message the width the other widgets leave, so it is the message
    // that shrinks and elides when progress appears.
    row->stackLayout()->addWidget(m_label, 1);

    m_progress = new PLMClickableProgressIndicator;
    m_progress->setRange(0, kStatusBarSteps);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(180);
    connect(m_progress, &PLMClickableProgressIndicator::clicked, this, &PLMStatusRow::taskTargetClicked);
    // The three progress widgets start hidden and wait for showProgress to reveal them.
    m_progress->hide();
    row->stackLayout()->addWidget(m_progress);

    m_percentLabel = new PLMStatusTextLabel(Qt::ElideNone);
    m_percentLabel->setFont(PLMMonospacedDigitFont(11, QFont::DemiBold));
    m_percentLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_percentLabel->setFixedWidth(42);
    connect(m_percentLabel, &PLMStatusTextLabel::clicked, this, &PLMStatusRow::taskTargetClicked);
    m_percentLabel->hide();
    row->stackLayout()->addWidget(m_percentLabel);

    m_transferInfoLabel = new PLMStatusTextLabel(Qt::ElideRight);
    m_transferInfoLabel->setFont(PLMMonospacedDigitFont(11, QFont::Normal));
    m_transferInfoLabel->setMaximumWidth(280);
    connect(m_transferInfoLabel, &PLMStatusTextLabel::clicked, this, &PLMStatusRow::taskTargetClicked);
    m_transferInfoLabel->hide();
    row->stackLayout()->addWidget(m_transferInfoLabel);

    m_feedbackButton = new PLMHoverExpandingFeedbackButton;
    connect(m_feedbackButton, &QToolButton::clicked, this, &PLMStatusRow::feedbackClicked);
    // No page, no button: never a link to a placeholder.
    m_feedbackButton->setVisible(!PLMFeedbackPageURL().isEmpty());
    row->stackLayout()->addWidget(m_feedbackButton);
    // Taken once all widgets are in the layout, since the hint depends on them: a hint of 20 gives
    // 24, one of 31 stays 31. The fixed height keeps the row from jumping when progress comes and
    // goes.
    row->setFixedHeight(std::max(row->sizeHint().height(), kStatusRowMinimumHeight));
    row->setBackgroundColorProvider(
        [row] { return PLMRowSettingColour(PLMSettingMainStatusBarColor, QPalette::Window, row); });
    m_row = row;
    // Comes last because it colours the row, the label and the button, which must exist by now.
    applyColours();
}

PLMStatusRow::~PLMStatusRow()
{
    // Placed in a window, the row belongs to it; never placed, it is ours.
    if (m_row && !m_row->parentWidget()) {
        delete m_row;
    }
}

QWidget *PLMStatusRow::view() const
{
    return m_row;
}

PLMHoverExpandingFeedbackButton *PLMStatusRow::feedbackButton() const
{
    return m_feedbackButton;
}

// Stores the shortened text, not the one passed in. A message without a flash does not stop one
// already running.
void PLMStatusRow::setMessage(const QString &message, Flash flash)
{
    m_message = PLMConciseStatusText(message);
    if (m_label) {
        m_label->setFullText(m_message);
    }
    if (flash == Flash::Yes) {
        this->flash();
    }
}

// During a flash this is the colour of the current frame, not the normal one.
QColor PLMStatusRow::textColor() const
{
    return m_label ? m_label->textColor() : m_normalTextColor;
}

void PLMStatusRow::flash()
{
    const quint64 generation = ++m_flashGeneration;
    // 31 one-shot frames over one second; a newer flash makes the older
    // frames do nothing.
    for (int frame = 0; frame < kPLMStatusFlashFrames; ++frame) {
        // Spreads the frames evenly in whole milliseconds: with 31 frames, frame 1 comes at 33 ms,
        // frame 15 at 500 ms and frame 30 at 1000 ms. Dividing by one less than the count puts the
        // last frame at the full duration.
        const auto delay = kFlashDuration * frame / (kPLMStatusFlashFrames - 1);
        PLMDispatch::after(delay, PLMDispatch::mainQueue(), *m_lifetime, [this, generation, frame] {
            if (generation != m_flashGeneration || !m_label) {
                return;
            }
            // Reads the normal colour when the frame runs, so a change made by applyColours during
            // a flash is picked up by the frames still to come.
            m_label->setTextColor(PLMStatusFlashColor(frame, m_normalTextColor));
        });
    }
}

// Reads the colour settings afresh, so it has to be called again after they change. The text
// colour is worked out against the background colour to stay readable on it.
void PLMStatusRow::applyColours()
{
    if (m_row) {
        m_row->refreshAdaptiveBackground();
    }
    m_normalTextColor = PLMFeatureReadableTextColor(
        PLMRowSettingColour(PLMSettingMainStatusBarTextColor, QPalette::WindowText, m_row),
        PLMRowSettingColour(PLMSettingMainStatusBarColor, QPalette::Window, m_row));
    if (m_label) {
        m_label->setTextColor(m_normalTextColor);
    }
    if (m_feedbackButton) {
        m_feedbackButton->applyForegroundColor(m_normalTextColor);
    }
}

void PLMStatusRow::showProgress(const PLMStatusProgressPresentation &shown)
{
    if (m_progress) {
        m_progress->setVisible(shown.visible);
        if (shown.indeterminate) {
            // A range of 0 to 0 is Qt's busy indicator; isProgressIndeterminate recognises it by
            // the zero maximum.
            PLMSetProgressBarValue(m_progress, 0, 0, std::nullopt);
        } else {
            // A hidden bar keeps its last shown fraction instead of taking the new one. A fraction
            // of 0.4256 is stored whole but drawn as step 426.
            m_lastFraction = shown.visible ? shown.barFraction : m_lastFraction;
            PLMSetProgressBarValue(m_progress, 0, kStatusBarSteps, int(std::lround(m_lastFraction * kStatusBarSteps)));
        }
    }
    if (m_percentLabel) {
        m_percentLabel->setVisible(shown.visible);
        m_percentLabel->setFullText(shown.percentText);
    }
    if (m_transferInfoLabel) {
        m_transferInfoLabel->setVisible(shown.visible);
        m_transferInfoLabel->setFullText(shown.transferText);
    }
}

bool PLMStatusRow::isProgressVisible() const
{
    // Asks isHidden rather than isVisible, so the answer does not depend on whether the window
    // itself is on screen.
    return m_progress && !m_progress->isHidden();
}

bool PLMStatusRow::isProgressIndeterminate() const
{
    return m_progress && m_progress->maximum() == 0;
}

double PLMStatusRow::progressFraction() const
{
    // A busy bar has maximum 0 and reports 0.0. Otherwise the result is the drawn step, so 0.4256
    // comes back as 0.426.
    return m_progress && m_progress->maximum() > 0 ? double(m_progress->value()) / kStatusBarSteps : 0.0;
}

QString PLMStatusRow::percentText() const
{
    return m_percentLabel ? m_percentLabel->fullText() : QString();
}

QString PLMStatusRow::transferText() const
{
    return m_transferInfoLabel ? m_transferInfoLabel->fullText() : QString();
}
