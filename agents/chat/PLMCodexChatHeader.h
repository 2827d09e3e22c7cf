// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QTimer;

// The chat's top row: the thread's title, a spinner while anything is
// busy, the status line and the model chooser.
class PLMCodexChatHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit PLMCodexChatHeader(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString titleText() const;
    // Shown on one line of at most 120 characters; the whole text is the
    // tooltip.
    void setStatusText(const QString &text);
    QString statusText() const;
    void setBusy(bool busy);

    QComboBox *modelPopup() const { return m_modelPopup; }
    // The models the agent's files name, once read; the chosen one is kept.
    void setModels(const QStringList &slugs);
    void selectModel(const QString &model);

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_runningSpinner = nullptr;
    QComboBox *m_modelPopup = nullptr;
    QTimer *m_spinnerTimer = nullptr;
    quint64 m_spinnerFrame = 0;
};
