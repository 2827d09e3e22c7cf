// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMPreviewVideoControlStrip.h"

#include "viewers/PLMSidePreviewMedia.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QToolButton>

// Decides when a control strip over a video is visible, and implements that strip. Playback state
// comes in through setPlayback(), which moves the slider and the time label; clicks and drags go
// out through the owner's callbacks. m_scrubbing keeps the two directions apart: while the slider
// is held, incoming positions leave it alone, a drag only rewrites the label, and the seek is
// reported on release. The last duration is kept so that labels and seeks between updates can use
// it.
bool PLMVideoControlStripShown(const PLMVideoControlStripState &state)
{
    if (!state.controllable) {
        return false;
    }
    return !state.playing || state.pointerOverStrip || state.scrubbing || state.recentActivity;
}

PLMPreviewVideoControlStrip::PLMPreviewVideoControlStrip(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMPreviewVideoControlStrip"));
    setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 10, 4);
    layout->setSpacing(8);
    m_playPause = new QToolButton(this);
    m_playPause->setAutoRaise(true);
    // Neither this button nor the slider takes keyboard focus, so a click on the strip leaves the
    // keys with the widget that had them.
    m_playPause->setFocusPolicy(Qt::NoFocus);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (playPauseHandler) {
            playPauseHandler();
        }
    });
    layout->addWidget(m_playPause);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setAccessibleName(QStringLiteral("Position"));
    connect(m_slider, &QSlider::sliderPressed, this, [this] {
        m_scrubbing = true;
        if (interactionChanged) {
            interactionChanged();
        }
    });
    connect(m_slider, &QSlider::sliderMoved, this,
            [this](int value) { m_time->setText(PLMVideoTimeString(value, m_duration)); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        // Cleared before the callbacks, so an owner that asks isScrubbing() or calls setPlayback()
        // from them finds the drag over.
        m_scrubbing = false;
        seekToSlider();
        if (interactionChanged) {
            interactionChanged();
        }
    });
    // A click beside the handle steps there at once.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
        // Drags arrive here too, as SliderMove, and are left to the release handler.
        if (action != QAbstractSlider::SliderMove && !m_scrubbing) {
            seekToSlider();
        }
    });
    layout->addWidget(m_slider, 1);
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("PLMPreviewVideoStripTime"));
    layout->addWidget(m_time);
    // Light text on the dark bar, whatever the theme.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    m_time->setPalette(palette);
    m_playPause->setPalette(palette);
    setPlayback(false, 0, std::nullopt);
}

void PLMPreviewVideoControlStrip::setPlayback(bool playing, qint64 positionMilliseconds,
                                              std::optional<qint64> durationMilliseconds)
{
    m_duration = durationMilliseconds;
    const QString title = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    m_playPause->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
    m_playPause->setToolTip(title);
    m_playPause->setAccessibleName(title);
    // A stream without a known end cannot be placed on a slider.
    m_slider->setEnabled(durationMilliseconds.has_value());
    if (!m_scrubbing) {
        const QSignalBlocker quiet(m_slider);
        // The range is set first because the clamp reads maximum(). With a duration of 90000 ms, a
        // position of 90500 puts the handle at 90000; without a duration the range is 0 to 0. The
        // slider counts in int, so a longer duration is cut to INT_MAX.
        m_slider->setRange(0, int(std::min<qint64>(durationMilliseconds.value_or(0), INT_MAX)));
        m_slider->setValue(int(std::clamp<qint64>(positionMilliseconds, 0, m_slider->maximum())));
        m_time->setText(PLMVideoTimeString(positionMilliseconds, durationMilliseconds));
    }
}

void PLMPreviewVideoControlStrip::seekToSlider()
{
    // When actionTriggered fires, sliderPosition() is already at the new place but value() is not,
    // so value() would give the old position.
    m_time->setText(PLMVideoTimeString(m_slider->sliderPosition(), m_duration));
    if (seekHandler && m_duration) {
        seekHandler(m_slider->sliderPosition());
    }
}

void PLMPreviewVideoControlStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 20, 190));
    painter.drawRoundedRect(rect(), 8, 8);
}

void PLMPreviewVideoControlStrip::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // Set before the callback so that the owner reads the new state through isPointerOver().
    // Crossing onto the button or slider is not a leave, since both are children.
    m_pointerOver = true;
    if (interactionChanged) {
        interactionChanged();
    }
}

void PLMPreviewVideoControlStrip::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_pointerOver = false;
    if (interactionChanged) {
        interactionChanged();
    }
}
