// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

// When the video view shows its inline control strip: never while no player
// can be controlled; always while the video is paused, while the pointer is
// over the strip or its slider is held; while playing, only for a while after
// the pointer moved over the picture or a key worked the video (the pointer
// leaving the view ends that at once).
struct PLMVideoControlStripState {
    bool controllable = false;
    bool playing = false;
    bool pointerOverStrip = false;
    bool scrubbing = false;
    bool recentActivity = false;
};
bool PLMVideoControlStripShown(const PLMVideoControlStripState &state);

// The strip itself: play or pause, the position slider and the time, drawn
// as a translucent bar over the picture. It reports through callbacks its
// owner sets; an absent one does nothing. Main thread only.
class PLMPreviewVideoControlStrip final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMPreviewVideoControlStrip(QWidget *parent = nullptr);

    std::function<void()> playPauseHandler;
    // A position chosen on the slider, in milliseconds.
    std::function<void(qint64 milliseconds)> seekHandler;
    // The pointer entered or left the strip, or the slider was pressed or
    // let go.
    std::function<void()> interactionChanged;

    void setPlayback(bool playing, qint64 positionMilliseconds, std::optional<qint64> durationMilliseconds);
    bool isPointerOver() const { return m_pointerOver; }
    bool isScrubbing() const { return m_scrubbing; }

    QToolButton *playPauseButton() const { return m_playPause; }
    QSlider *positionSlider() const { return m_slider; }
    QLabel *timeLabel() const { return m_time; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void seekToSlider();

    QToolButton *m_playPause = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    std::optional<qint64> m_duration;
    bool m_pointerOver = false;
    bool m_scrubbing = false;
};
