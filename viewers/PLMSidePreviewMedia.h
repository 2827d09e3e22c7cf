// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMLifetime.h"
#include "viewers/PLMPreviewVideoControlStrip.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PLMPreviewVideoControlStrip;
class QTimer;
class QVideoSink;

// The side preview's audio and video: checking a file in a killable child
// before any player sees it, the player itself (Qt Multimedia), the video
// view, and the texts and seek arithmetic of the control row.

// "m:ss" of whole seconds, minutes not padded and without hours, then
// " / " and the duration, or " / --:--" when the duration is not known.
QString PLMVideoTimeString(qint64 positionMilliseconds, std::optional<qint64> durationMilliseconds);

// A relative seek: never before 0, never past a known duration.
qint64 PLMVideoSeekTarget(qint64 positionMilliseconds, qint64 deltaMilliseconds,
                          std::optional<qint64> durationMilliseconds);

// What the prober said of a file.
struct PLMMediaProbe {
    bool playable = false; // an audio or a video stream
    bool video = false;
    bool audio = false;
};
// From `ffprobe -show_entries format=duration:stream=codec_type -of json`.
PLMMediaProbe PLMParseMediaProbe(const QByteArray &json);

struct PLMMediaProbeOutcome {
    bool proberMissing = false; // no ffprobe: the player's loading decides
    bool timedOut = false;
    bool cancelled = false;
    PLMMediaProbe probe;
    QString error; // the prober's own complaint, when it refused the file
};
// Runs ffprobe on the regular file `path` in its own process group under a
// watchdog of `timeoutSeconds`; cancelling the token kills it. Returns at
// once; `completion` runs on the main thread.
void PLMProbeMediaFile(const QString &path, double timeoutSeconds, const PLMCancellationToken &token,
                       std::function<void(const PLMMediaProbeOutcome &)> completion);

// Readies the media libraries on a worker, once per process: GStreamer and
// its plugin registry, the plugins the player is made of, the device
// providers and Qt's back end are loaded there, so that the first player made
// on the GUI thread finds them loaded. `ready` runs on the main thread when
// that is done (at once when it is). Main thread.
void PLMWarmUpMediaLibraries(std::function<void()> ready = {});

// The player the preview drives; the Qt Multimedia one in the program, a
// scripted one in tests. Positions and durations in milliseconds.
class PLMPreviewMediaPlayer : public QObject
{
    Q_OBJECT

public:
    enum class Status { Loading, Ready, Stalled, Ended, Failed };

    using QObject::QObject;
    ~PLMPreviewMediaPlayer() override = default;

    virtual void load(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    virtual qint64 position() const = 0;
    virtual void setPosition(qint64 milliseconds) = 0;
    // None while unknown or for a stream without an end.
    virtual std::optional<qint64> duration() const = 0;
    virtual bool hasVideo() const = 0;
    // Stops decoding for good; the object is then deleted later.
    virtual void shutDown() = 0;

Q_SIGNALS:
    void statusChanged(PLMPreviewMediaPlayer::Status status, const QString &error);
    void playingChanged();
    void positionChanged();
};

// The picture of `frame` fitted into `bounds` (pixels), its aspect kept,
// turned and mirrored as the frame says; null when the frame holds nothing
// readable. Any thread.
QImage PLMVideoFrameImage(const QVideoFrame &frame, const QSize &bounds);

// QMediaPlayer handing its frames to `videoSink`, with a sound output when
// `sound`.
std::unique_ptr<PLMPreviewMediaPlayer> PLMMakeQtPreviewMediaPlayer(QVideoSink *videoSink, bool sound = true);

// The video view. It paints pictures made from the player's frames on a
// worker: Qt's own video widget builds a graphics context, and GStreamer one
// of its own, on the GUI thread when it is first shown, which holds that
// thread for hundreds of milliseconds with a software driver. A new frame
// that comes while one is converted replaces the waiting one.
// A single click acts after the double-click interval unless a second click
// (a double click: full screen) or a new video comes first; keys go to
// `keyHandler` first.
//
// Over the lowest kControlStripZone pixels lies the inline control strip
// (PLMPreviewVideoControlStrip.h), shown and hidden by its rules; clicks in
// that zone belong to the strip and never toggle playback or full screen.
// Main thread only.
class PLMPreviewVideoPlayerView final : public QWidget
{
    Q_OBJECT

public:
    explicit PLMPreviewVideoPlayerView(QWidget *parent = nullptr);
    ~PLMPreviewVideoPlayerView() override;

    QVideoSink *videoSink() const { return m_sink; }
    // What is painted: null before the first frame and after the player let
    // go of the view.
    const QImage &picture() const { return m_picture; }
    // The view as a window of its own covering the screen, and back.
    void setFullScreen(bool fullScreen);

    std::function<void()> singleClickHandler;
    std::function<void()> fullScreenToggleHandler;
    std::function<bool(QKeyEvent *)> keyHandler;
    quint64 clickGeneration = 0;

    static constexpr int kControlStripZone = 64;
    // How long the strip stays over a playing video after the pointer moved
    // or a key worked it.
    int controlStripIdleMilliseconds = 2500;
    // The strip's play or pause button and its slider (a position in
    // milliseconds).
    std::function<void()> playPauseHandler;
    std::function<void(qint64 milliseconds)> seekHandler;
    // What the strip shows: `controllable` false (no player ready, or none)
    // hides it.
    void setPlaybackState(bool controllable, bool playing, qint64 positionMilliseconds,
                          std::optional<qint64> durationMilliseconds);
    PLMPreviewVideoControlStrip *controlStrip() const { return m_strip; }
    bool isControlStripShown() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void frameArrived(const QVideoFrame &frame);
    void convertLatestFrame();
    void noteActivity();
    void updateControlStrip();
    bool inControlStripZone(const QPointF &position) const;

    QVideoSink *m_sink = nullptr;
    QVideoFrame m_frame; // the latest, kept to be drawn again at a new size
    QImage m_picture;
    bool m_converting = false;
    bool m_convertAgain = false;
    quint64 m_clearings = 0; // frames let go of: a picture converted before is stale
    Qt::WindowFlags m_flagsBeforeFullScreen;
    PLMDispatchQueueRef m_conversionQueue;
    PLMPreviewVideoControlStrip *m_strip = nullptr;
    QTimer *m_idleTimer = nullptr;
    PLMVideoControlStripState m_stripState;
    PLMLifetime m_lifetime; // the last member
};
