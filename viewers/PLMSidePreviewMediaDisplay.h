// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/PLMCancellation.h"
#include "platform/PLMLifetime.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class PLMPreviewMediaPlayer;
class PLMPreviewVideoPlayerView;
class PLMSidePreviewPanelHost;
class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;
class QVideoSink;
class QWidget;

// The side preview's audio and video: the file is checked by ffprobe in a
// killable child before a player sees it; the view, then the player, each in
// an event of its own once the media libraries are ready; the player is
// attached paused and torn down (never waited for) on a stall, a failure, a
// watchdog or the next selection. Sound alone shows the item's icon with the
// control row. The panel places place() and controlRow(). Main thread only.
class PLMSidePreviewMediaDisplay final : public QObject
{
    Q_OBJECT

public:
    PLMSidePreviewMediaDisplay(PLMSidePreviewPanelHost &host, QWidget *panel);
    ~PLMSidePreviewMediaDisplay() override;

    // Makes the player (tests give a scripted one); the watchdogs' time.
    std::function<std::unique_ptr<PLMPreviewMediaPlayer>(QVideoSink *)> playerFactory;
    int watchdogMilliseconds = 8000;

    QWidget *place() const { return m_place; }
    QWidget *controlRow() const { return m_controlRow; }
    PLMPreviewVideoPlayerView *view() const { return m_view; }
    QToolButton *playPauseButton() const { return m_playPauseButton; }

    // Checks `url`, then plays it paused, for `generation`; `details` stay
    // under a failure's reason.
    void prepare(const QUrl &url, quint64 generation, const QString &details);
    void teardown();
    void hide();
    // The view while it is shown, else null.
    QWidget *focusTarget() const;
    bool holdsFocus(const QWidget *focus) const;

    bool isPreparing() const { return m_preparing; }
    bool canControl() const;
    bool isFullScreen() const;
    bool isPlaying() const;
    qint64 position() const;
    QString timeText() const;
    void togglePlayback();
    void stop();
    void rewind();
    void forward();
    void toggleFullScreen();
    void seekBySeconds(int seconds);
    // Right and Left arrows, Space, "f", Escape (in full screen), unmodified.
    bool handleKey(QKeyEvent *event);

private:
    // Once the file passed its check. `sound`: the file may have sound (else
    // no sound output is made).
    void startPlayer(const QUrl &url, quint64 generation, quint64 token, bool sound);
    void makeView();
    void attachPlayer(const QUrl &url, bool sound);
    void statusChanged(PLMPreviewMediaPlayer *player, int status, const QString &error);
    void fail(const QString &reason);
    void exitFullScreenIfNeeded();
    void updateControls();
    bool isCurrent(quint64 generation, quint64 token) const;

    PLMSidePreviewPanelHost &m_host;
    QWidget *m_place = nullptr;
    QWidget *m_controlRow = nullptr;
    PLMPreviewVideoPlayerView *m_view = nullptr; // made on first use
    QToolButton *m_playPauseButton = nullptr;
    QToolButton *m_fullScreenButton = nullptr;
    QLabel *m_timeLabel = nullptr;
    QTimer *m_clock = nullptr;
    PLMPreviewMediaPlayer *m_player = nullptr;
    QUrl m_url;
    QString m_details;
    quint64 m_preparationToken = 0;
    quint64 m_tokenCounter = 0;
    bool m_preparing = false;
    bool m_playbackAvailable = false;
    bool m_fullScreen = false;
    PLMCancellationToken m_probeToken;
    PLMLifetime m_lifetime; // last: guards the results of workers
};
