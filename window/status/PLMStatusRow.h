// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/status/PLMStatusFlash.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class PLMAdaptiveWindowStackView;
class PLMClickableProgressIndicator;
class PLMHoverExpandingFeedbackButton;
class PLMLifetime;
class PLMStatusTextLabel;
struct PLMStatusProgressPresentation;

// The main window's status row: the status line (the concise form of a
// message, "Ready" for nothing, with a one-second colour flash when asked),
// the progress of the status tasks (bar, percentage, transfer figures) and
// the feedback button. Clicks on the line or the progress report
// taskTargetClicked(), the feedback button feedbackClicked(). The row widget
// belongs to whoever places it. Main thread only.
class PLMStatusRow final : public QObject
{
    Q_OBJECT

public:
    explicit PLMStatusRow(QObject *parent = nullptr);
    ~PLMStatusRow() override;

    QWidget *view() const;
    PLMHoverExpandingFeedbackButton *feedbackButton() const;

    using Flash = PLMStatusFlash;
    void setMessage(const QString &message, Flash flash = Flash::Yes);
    QString message() const { return m_message; }
    QColor textColor() const;
    // Counts the flashes begun; a newer flash ends the frames of an older one.
    quint64 flashGeneration() const { return m_flashGeneration; }

    // Reads the row's colours from the settings again.
    void applyColours();

    // The status tasks' progress as computed from their totals.
    void showProgress(const PLMStatusProgressPresentation &shown);
    bool isProgressVisible() const;
    bool isProgressIndeterminate() const;
    double progressFraction() const;
    QString percentText() const;
    QString transferText() const;

Q_SIGNALS:
    void taskTargetClicked();
    void feedbackClicked();

private:
    void flash();

    QPointer<PLMAdaptiveWindowStackView> m_row;
    QPointer<PLMStatusTextLabel> m_label;
    QPointer<PLMClickableProgressIndicator> m_progress;
    QPointer<PLMStatusTextLabel> m_percentLabel;
    QPointer<PLMStatusTextLabel> m_transferInfoLabel;
    QPointer<PLMHoverExpandingFeedbackButton> m_feedbackButton;
    QString m_message = QStringLiteral("Ready");
    QColor m_normalTextColor;
    quint64 m_flashGeneration = 0;
    double m_lastFraction = 0;
    std::unique_ptr<PLMLifetime> m_lifetime; // last: guards the flash frames
};
