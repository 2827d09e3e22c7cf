// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewPageRow.h"

#include "core/PLMHumanSize.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds a hidden row of two page buttons, a slider and a label, and keeps it in step with the
// part of the file on view. Clicks and slider moves go out as signals that only ask for a page.
// The answer comes back through showRange(), which sets buttons, slider and label together. The
// slider counts in steps of one millionth, so a fraction of 0.25 stands at 250000 and
// sliderFraction() gives 0.25 again.
constexpr int kSliderRange = 1'000'000;

} // namespace

PLMSidePreviewPageRow::PLMSidePreviewPageRow(QObject *parent) : QObject(parent)
{
    auto *pageColumn = new QVBoxLayout;
    pageColumn->setSpacing(2);
    auto *pageButtons = new QHBoxLayout;
    pageButtons->setSpacing(4);
    m_previousButton
        = PLMPreviewIconButton(QStringLiteral("chevron.left"), QStringLiteral("Previous Preview Page"),
                               QStringLiteral("Load the previous bounded preview page."), QStringLiteral("‹"));
    connect(m_previousButton, &QToolButton::clicked, this, &PLMSidePreviewPageRow::previousRequested);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("PLMPreviewPageSlider"));
    m_slider->setRange(0, kSliderRange);
    m_slider->setTracking(false); // acts on release
    m_slider->setToolTip(QStringLiteral("Drag to jump anywhere in the file without loading the whole file."));
    m_slider->setFocusPolicy(Qt::NoFocus);
    // Without tracking, valueChanged comes at the end of a drag and not during it, so one drag
    // asks for one page.
    connect(m_slider, &QSlider::valueChanged, this, &PLMSidePreviewPageRow::sliderReleased);
    m_nextButton = PLMPreviewIconButton(QStringLiteral("chevron.right"), QStringLiteral("Next Preview Page"),
                                        QStringLiteral("Load the next bounded preview page."), QStringLiteral("›"));
    connect(m_nextButton, &QToolButton::clicked, this, &PLMSidePreviewPageRow::nextRequested);
    pageButtons->addWidget(m_previousButton);
    pageButtons->addWidget(m_slider, 1);
    pageButtons->addWidget(m_nextButton);
    pageColumn->addLayout(pageButtons);
    m_label = PLMPreviewSmallLabel(QString(), Qt::AlignCenter);
    m_label->setObjectName(QStringLiteral("PLMPreviewPageLabel"));
    pageColumn->addWidget(m_label);
    m_row = PLMPreviewRow(pageColumn, 38);
    m_row->hide();
}

// The last page may be short: offset 2000, length 1000 and size 2500 give an end of 2500, so next
// is off and previous on. A file of exactly one page hides the row.
void PLMSidePreviewPageRow::showRange(quint64 offset, quint64 length, quint64 size, quint64 pageSize)
{
    const quint64 end = std::min(offset + length, size);
    m_previousButton->setEnabled(offset > 0);
    m_nextButton->setEnabled(end < size);
    m_row->setVisible(size > pageSize);
    {
        // Moving the slider from code would otherwise emit valueChanged, pass for a drag and ask
        // for another page.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(int(std::lround(PLMPreviewSliderValue(offset, pageSize, size) * kSliderRange)));
    }
    m_label->setText(QStringLiteral("%1–%2 of %3").arg(PLMHumanSize(offset), PLMHumanSize(end), PLMHumanSize(size)));
}

void PLMSidePreviewPageRow::hide()
{
    m_row->hide();
}

bool PLMSidePreviewPageRow::isShown() const
{
    // isHidden() reads the row's own flag, so the answer holds even while the panel around it is
    // off screen.
    return !m_row->isHidden();
}

QString PLMSidePreviewPageRow::labelText() const
{
    return m_label->text();
}

double PLMSidePreviewPageRow::sliderFraction() const
{
    return double(m_slider->value()) / kSliderRange;
}

QAbstractButton *PLMSidePreviewPageRow::nextButton() const
{
    return m_nextButton;
}

QAbstractButton *PLMSidePreviewPageRow::previousButton() const
{
    return m_previousButton;
}
