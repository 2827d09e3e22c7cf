// SPDX-License-Identifier: GPL-3.0-or-later
#include "agents/chat/PLMCodexChatHeader.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

QString cleanedStatus(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        // Has to come before the control test: tab and line feed are below 32 and would be
        // dropped, joining words. "a\nb" becomes "a b".
        if (c.isSpace()) {
            kept += u' ';
        } else if (c.unicode() >= 32 && c.unicode() != 127) {
            kept += c;
        }
    }
    QString result = kept.simplified();
    // 117 units and three dots make 120. A text of 121 is cut; one of exactly 120 stays whole.
    if (result.size() > 120) {
        result = result.left(117) + QStringLiteral("...");
    }
    return result;
}

} // namespace

PLMCodexChatHeader::PLMCodexChatHeader(QWidget *parent) : QWidget(parent)
{
    auto *header = new QHBoxLayout(this);
    header->setContentsMargins(10, 6, 10, 0);
    header->setSpacing(8);
    m_titleLabel = new QLabel(QStringLiteral("Codex Chat"), this);
    QFont titleFont = m_titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setTextFormat(Qt::PlainText);
    // The title's length has no say in the row's width; the label takes what the others leave.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_runningSpinner = new QLabel(this);
    m_runningSpinner->setStyleSheet(QStringLiteral("color: #af52de; font-weight: 600;"));
    m_runningSpinner->hide();
    m_statusLabel = new QLabel(QStringLiteral("Ready"), this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setMaximumWidth(260);
    m_modelPopup = new QComboBox(this);
    m_modelPopup->setToolTip(QStringLiteral("Codex model"));
    header->addWidget(m_titleLabel, 1);
    header->addWidget(m_runningSpinner);
    header->addWidget(m_statusLabel);
    header->addWidget(m_modelPopup);

    m_spinnerTimer = new QTimer(this);
    m_spinnerTimer->setInterval(160);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        static const QString frames = QStringLiteral("◐◓◑◒");
        // The counter runs on and the remainder picks the frame: with four frames, count 5 shows
        // the second. A turn takes 4 × 160 = 640 ms.
        m_runningSpinner->setText(frames.at(qsizetype(m_spinnerFrame++ % quint64(frames.size()))));
    });
}

void PLMCodexChatHeader::setTitle(const QString &title)
{
    m_titleLabel->setText(title.isEmpty() ? QStringLiteral("Codex Chat") : title);
}

QString PLMCodexChatHeader::titleText() const
{
    return m_titleLabel->text();
}

void PLMCodexChatHeader::setStatusText(const QString &text)
{
    m_statusLabel->setToolTip(text);
    const QString shown = cleanedStatus(text);
    m_statusLabel->setText(shown.isEmpty() ? QStringLiteral("Ready") : shown);
}

QString PLMCodexChatHeader::statusText() const
{
    return m_statusLabel->text();
}

void PLMCodexChatHeader::setBusy(bool busy)
{
    m_runningSpinner->setVisible(busy);
    // Starting a running timer again would restart its interval, so frequent calls could hold the
    // spinner still.
    if (busy && !m_spinnerTimer->isActive()) {
        m_spinnerTimer->start();
    } else if (!busy) {
        m_spinnerTimer->stop();
    }
}

void PLMCodexChatHeader::setModels(const QStringList &slugs)
{
    const QString current = m_modelPopup->currentText();
    // Filled once: while the list has entries, later slugs are not added.
    if (m_modelPopup->count() == 0) {
        m_modelPopup->addItems(slugs);
    }
    if (!current.isEmpty()) {
        m_modelPopup->setCurrentText(current);
    }
}

void PLMCodexChatHeader::selectModel(const QString &model)
{
    const int index = m_modelPopup->findText(model, Qt::MatchExactly);
    // A model not in the list gives -1, which would clear the selection; the present choice stays
    // instead.
    if (!model.isEmpty() && index >= 0) {
        m_modelPopup->setCurrentIndex(index);
    }
}
