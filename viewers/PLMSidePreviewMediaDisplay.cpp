// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewMediaDisplay.h"

#include "core/PLMMountDetection.h"
#include "platform/PLMLocalPath.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewControls.h"
#include "viewers/PLMSidePreviewMedia.h"

#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plays one audio or video file inside the side preview and keeps its control row in step. A
// request first tears down what was there, then has the file probed, readies the media libraries
// and the view, and attaches a player, whose Ready status opens the controls. Every failure on
// that path ends in one place, which tears down again and shows the reason. Callbacks that arrive
// late are dropped by comparing the host's generation and a preparation token with the current
// ones. The view is made once and kept between files, while the player is made anew for each. All
// of it relies on the GUI thread's event loop.
const char kNotPlayableInTime[] = "The file did not become playable within 8 seconds. It may be damaged, "
                                  "incomplete, or on an unavailable drive.";

} // namespace

PLMSidePreviewMediaDisplay::PLMSidePreviewMediaDisplay(PLMSidePreviewPanelHost &host, QWidget *panel)
    : QObject(panel), m_host(host)
{
    auto *media = new QHBoxLayout;
    media->setSpacing(5);
    QToolButton *rewind = PLMPreviewIconButton(QStringLiteral("gobackward.10"), QStringLiteral("Rewind 10 Seconds"),
                                               QStringLiteral("Rewind 10 seconds."), QStringLiteral("«"));
    // The local button hides the method of the same name, so the call needs this->; the stop and
    // forward buttons below do the same.
    connect(rewind, &QToolButton::clicked, this, [this] { this->rewind(); });
    media->addWidget(rewind);
    m_playPauseButton = PLMPreviewIconButton(QStringLiteral("play.fill"), QStringLiteral("Play"),
                                             QStringLiteral("Play. Space also works while the player is focused."),
                                             QStringLiteral("▶"));
    connect(m_playPauseButton, &QToolButton::clicked, this, [this] { togglePlayback(); });
    media->addWidget(m_playPauseButton);
    QToolButton *stop = PLMPreviewIconButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"),
                                             QStringLiteral("Stop and return to the beginning."), QStringLiteral("■"));
    connect(stop, &QToolButton::clicked, this, [this] { this->stop(); });
    media->addWidget(stop);
    QToolButton *forward = PLMPreviewIconButton(QStringLiteral("goforward.10"), QStringLiteral("Forward 10 Seconds"),
                                                QStringLiteral("Fast-forward 10 seconds."), QStringLiteral("»"));
    connect(forward, &QToolButton::clicked, this, [this] { this->forward(); });
    media->addWidget(forward);
    m_fullScreenButton = PLMPreviewIconButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Enter Full Screen"),
        QStringLiteral("Enter Full Screen. Double-click the video or press F."), QStringLiteral("⤢"));
    connect(m_fullScreenButton, &QToolButton::clicked, this, [this] { toggleFullScreen(); });
    media->addWidget(m_fullScreenButton);
    media->addStretch(1);
    m_timeLabel = PLMPreviewSmallLabel(QStringLiteral("Loading…"), Qt::AlignRight | Qt::AlignVCenter);
    m_timeLabel->setObjectName(QStringLiteral("PLMPreviewVideoTime"));
    media->addWidget(m_timeLabel);
    m_controlRow = PLMPreviewRow(media, 24);
    // The row stays hidden until attachPlayer() shows it, so its buttons are not on screen while a
    // file is merely being checked.
    m_controlRow->hide();

    // The video view is made when the first media file is played: Qt
    // Multimedia starts its sound and device services with it.
    m_place = new QWidget;
    auto *videoLayout = new QVBoxLayout(m_place);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    m_place->hide();
    m_clock = new QTimer(this);
    // Nothing here connects to the player's positionChanged, so during playback this tick is what
    // moves the time text and the strip's slider, twice a second. It runs from Ready until
    // teardown().
    m_clock->setInterval(500);
    connect(m_clock, &QTimer::timeout, this, [this] { updateControls(); });
}

PLMSidePreviewMediaDisplay::~PLMSidePreviewMediaDisplay()
{
    // Ending the lifetime comes first, so that the guarded completions are already cut off when
    // cancelling the probe makes it finish.
    m_lifetime.end();
    m_probeToken.cancel();
}

bool PLMSidePreviewMediaDisplay::isCurrent(quint64 generation, quint64 token) const
{
    // Both numbers must match: the generation says the host still shows the same selection, the
    // token that this display has not begun another preparation or been torn down. Zero means
    // nothing is prepared, so it is refused even when it equals the stored value.
    return m_host.isCurrent(generation) && token != 0 && token == m_preparationToken;
}

// Starts the chain probe, startPlayer(), attachPlayer(), statusChanged(). It returns at once, and
// each later step checks generation and token again before touching anything.
void PLMSidePreviewMediaDisplay::prepare(const QUrl &url, quint64 generation, const QString &details)
{
    // Teardown precedes the generation check, so even an outdated request stops the previous
    // player and probe.
    teardown();
    if (!m_host.isCurrent(generation)) {
        return;
    }
    // The counter only grows, so preparing the same file twice under one generation still tells
    // the two apart: a timer started with token 1 finds 2 stored and does nothing.
    const quint64 token = ++m_tokenCounter;
    m_preparationToken = token;
    m_preparing = true;
    m_url = url;
    m_details = details;
    m_host.showMessage(QStringLiteral("Checking video…"), PLMPreviewMessageSymbol(QStringLiteral("film")),
                       QStringLiteral("Pelmar is validating this file before attaching the player."));
    m_host.setBusy(true);
    m_host.contentChanged();
    // The file is checked by ffprobe in a child that is killed when it hangs
    // or when the selection moves on; the player sees only playable files.
    m_probeToken = PLMCancellationToken();
    if (!playerFactory) {
        PLMWarmUpMediaLibraries(); // alongside the check
    }
    // The token handed over here must be a fresh one, since teardown() has just cancelled the
    // previous. Dividing by 1000.0 keeps fractions of a second: 1500 ms becomes 1.5, not 1.
    PLMProbeMediaFile(QFile::decodeName(PLMCleanLocalPathBytes(url)), watchdogMilliseconds / 1000.0, m_probeToken,
                      m_lifetime.guard([this, url, generation, token](const PLMMediaProbeOutcome &outcome) {
                          if (!isCurrent(generation, token) || !m_preparing || outcome.cancelled) {
                              return;
                          }
                          // Cleared before either outcome is acted on, so the timer below no
                          // longer counts against the file while the libraries load.
                          m_preparing = false;
                          if (outcome.timedOut) {
                              fail(QLatin1String(kNotPlayableInTime));
                          } else if (outcome.proberMissing || outcome.probe.playable) {
                              // Without ffprobe the player's own loading decides,
                              // under the decoder watchdog.
                              startPlayer(url, generation, token, outcome.proberMissing || outcome.probe.audio);
                          } else {
                              fail(outcome.error.isEmpty()
                                       ? QStringLiteral("The format or video stream is not supported.")
                                       : outcome.error);
                          }
                      }));
    // A second limit of the same length, for a probe that has not reported by then. Whichever
    // comes first wins: fail() zeroes the token and a finished probe clears m_preparing, so the
    // loser does nothing.
    QTimer::singleShot(watchdogMilliseconds, this, [this, generation, token] {
        if (isCurrent(generation, token) && m_preparing) {
            fail(QLatin1String(kNotPlayableInTime));
        }
    });
}

// Reached after a playable probe, or without ffprobe. In the latter case nothing is known about
// the streams, so `sound` is passed as true.
void PLMSidePreviewMediaDisplay::startPlayer(const QUrl &url, quint64 generation, quint64 token, bool sound)
{
    // Waiting for the libraries and making the view are not the file's
    // doing: the decoder watchdog starts with the player.
    const auto attach = [this, url, generation, token, sound] {
        // Checked again because the selection may have changed in the event loop turn between
        // making the view and this call.
        if (isCurrent(generation, token) && !m_player) {
            attachPlayer(url, sound);
        }
    };
    // The libraries may become ready long after the request, hence the lifetime guard and the
    // repeated check. An existing view needs no extra turn of the event loop and gets its player
    // directly.
    auto viewThenPlayer = m_lifetime.guard([this, generation, token, attach] {
        if (!isCurrent(generation, token) || m_player) {
            return;
        }
        if (m_view) {
            attach();
            return;
        }
        // The first view starts Qt Multimedia's back end: an event of its own.
        makeView();
        QTimer::singleShot(0, this, attach);
    });
    // A supplied factory does not need the media libraries, so the step runs directly and warming
    // them up is skipped.
    if (playerFactory) {
        viewThenPlayer();
    } else {
        PLMWarmUpMediaLibraries(std::move(viewThenPlayer));
    }
}

// Runs once per display; later files find m_view set and reuse it. The view must exist before
// attachPlayer(), which takes the video sink from it.
void PLMSidePreviewMediaDisplay::makeView()
{
    m_view = new PLMPreviewVideoPlayerView(m_place);
    m_view->setObjectName(QStringLiteral("PLMPreviewVideoPlayerView"));
    m_view->singleClickHandler = [this] { togglePlayback(); };
    m_view->fullScreenToggleHandler = [this] { toggleFullScreen(); };
    m_view->keyHandler = [this](QKeyEvent *event) { return handleKey(event); };
    m_view->playPauseHandler = [this] { togglePlayback(); };
    m_view->seekHandler = [this](qint64 milliseconds) {
        if (canControl()) {
            // A delta of 0 turns the relative seek into a plain limit on the slider's position:
            // with a duration of 60000 ms, a request for 65000 should come out as 60000.
            m_player->setPosition(PLMVideoSeekTarget(milliseconds, 0, m_player->duration()));
            updateControls();
        }
    };
    m_place->layout()->addWidget(m_view);
}

void PLMSidePreviewMediaDisplay::attachPlayer(const QUrl &url, bool sound)
{
    // The factory receives the sink but not `sound`, which matters to the Qt player alone.
    std::unique_ptr<PLMPreviewMediaPlayer> made
        = playerFactory ? playerFactory(m_view->videoSink()) : PLMMakeQtPreviewMediaPlayer(m_view->videoSink(), sound);
    // From here the player is held by a plain pointer, and teardown() is what shuts it down and
    // schedules its deletion.
    PLMPreviewMediaPlayer *player = made.release();
    m_player = player;
    // The handler carries the player that sent the signal, so that statusChanged() can tell it
    // from a successor.
    connect(player, &PLMPreviewMediaPlayer::statusChanged, this,
            [this, player](PLMPreviewMediaPlayer::Status status, const QString &error) {
                statusChanged(player, int(status), error);
            });
    connect(player, &PLMPreviewMediaPlayer::playingChanged, this, [this, player] {
        if (player == m_player) {
            updateControls();
        }
    });
    m_host.showOnly(PLMSidePreviewShown::Player);
    m_place->show();
    m_controlRow->show();
    m_timeLabel->setText(QStringLiteral("Preparing…"));
    // Loading starts after the signals are connected and the view is shown, so a status sent from
    // within load() is not missed.
    player->load(url);
    const quint64 generation = m_host.generation();
    const quint64 token = m_preparationToken;
    // The decoder gets its own full period, separate from the probe's. The captured pointer is
    // compared and not followed, so it does no harm if that player has been deleted meanwhile.
    QTimer::singleShot(watchdogMilliseconds, this, [this, generation, token, player] {
        if (isCurrent(generation, token) && m_player == player && !m_playbackAvailable) {
            fail(QStringLiteral("The video decoder did not become ready within 8 seconds. The preview "
                                "player was stopped."));
        }
    });
    m_host.contentChanged();
}

// Drives the display from the player's reports. Ready is the point from which canControl() can be
// true; the failing states go through fail(), which removes the player.
void PLMSidePreviewMediaDisplay::statusChanged(PLMPreviewMediaPlayer *player, int status, const QString &error)
{
    if (player != m_player || !m_host.isActive()) {
        return;
    }
    // The status travels as an int and is turned back into the enum here, so the two conversions
    // must stay in step.
    switch (PLMPreviewMediaPlayer::Status(status)) {
    case PLMPreviewMediaPlayer::Status::Ready:
        m_playbackAvailable = true;
        m_host.setBusy(false);
        // Whether there is a picture is asked only at Ready; until then attachPlayer() has shown
        // the player area for sound files too.
        if (player->hasVideo()) {
            m_host.showOnly(PLMSidePreviewShown::Player);
            m_place->show();
        } else {
            // Sound alone: the controls, and the item's icon in place of a picture.
            m_place->hide();
            m_host.showMessage(QString(), QIcon(PLMIconForURLWithoutFileAccess(m_url, false, 34)), QString());
        }
        m_controlRow->show();
        m_clock->start();
        updateControls();
        m_host.contentChanged();
        break;
    case PLMPreviewMediaPlayer::Status::Stalled:
        fail(QStringLiteral("Playback stalled. The isolated preview player was stopped; file browsing "
                            "remains available."));
        break;
    case PLMPreviewMediaPlayer::Status::Ended:
        // The end of the file pauses and returns to 0 but keeps the player, so Play starts the
        // file again without a new check.
        stop();
        break;
    case PLMPreviewMediaPlayer::Status::Failed:
        fail(error.isEmpty() ? QStringLiteral("The video stream could not be decoded.") : error);
        break;
    case PLMPreviewMediaPlayer::Status::Loading:
        break;
    }
}

// The common end of every failed preparation or playback. Teardown comes first, so that the
// message replaces a hidden player and outstanding timers find a zero token.
void PLMSidePreviewMediaDisplay::fail(const QString &reason)
{
    teardown();
    m_host.setBusy(false);
    m_host.showMessage(QStringLiteral("Cannot play this video"),
                       PLMPreviewMessageSymbol(QStringLiteral("exclamationmark.triangle")),
                       reason.isEmpty() ? QStringLiteral("The format is unsupported or the file is damaged.") : reason);
    const QString line = QStringLiteral("Preview unavailable: ") + reason;
    // The reason goes on a line of its own below the file's details, or stands alone when there
    // are none.
    m_host.setDetails(m_details.isEmpty() ? line : QString(m_details + u'\n' + line));
    m_host.contentChanged();
}

// Returns the display to the state before prepare(), keeping the view for the next file. It also
// works when nothing was prepared, as prepare() calls it each time.
void PLMSidePreviewMediaDisplay::teardown()
{
    if (m_view) {
        ++m_view->clickGeneration; // a pending single click is dropped
    }
    // Full screen is left while the player is still attached, before the fields it depends on are
    // reset.
    exitFullScreenIfNeeded();
    // Zero makes isCurrent() refuse every callback still under way, whatever token it carries.
    m_preparationToken = 0;
    m_preparing = false;
    m_playbackAvailable = false;
    m_probeToken.cancel(); // kills a prober still running
    m_clock->stop();
    if (m_player) {
        // Never waited for: the player stops decoding and goes with the next
        // turn of the event loop.
        PLMPreviewMediaPlayer *player = std::exchange(m_player, nullptr);
        // Disconnected before shutDown(), so that signals sent while stopping do not come back
        // into this display.
        disconnect(player, nullptr, this, nullptr);
        player->shutDown();
        // fail() can be running inside this player's own statusChanged signal; deleting it at once
        // would destroy the sender in the middle of its call.
        player->deleteLater();
    }
    hide();
    if (m_view) {
        // The view outlives the player, so its strip is told explicitly that there is nothing left
        // to control.
        m_view->setPlaybackState(false, false, 0, std::nullopt);
    }
}

void PLMSidePreviewMediaDisplay::hide()
{
    m_place->hide();
    m_controlRow->hide();
}

QWidget *PLMSidePreviewMediaDisplay::focusTarget() const
{
    // isHidden() asks whether the area itself was hidden, not whether it is on screen, so the view
    // is returned even while a parent is not shown yet.
    return !m_place->isHidden() && m_view ? m_view : nullptr;
}

bool PLMSidePreviewMediaDisplay::holdsFocus(const QWidget *focus) const
{
    return focus && (focus == m_place || m_place->isAncestorOf(focus));
}

bool PLMSidePreviewMediaDisplay::canControl() const
{
    // The gate for every control, whether button, key or strip. A player alone is not enough:
    // until Ready it exists but must not be driven.
    return m_host.isActive() && m_playbackAvailable && m_player != nullptr;
}

bool PLMSidePreviewMediaDisplay::isFullScreen() const
{
    return m_fullScreen || (m_view && m_view->isFullScreen());
}

bool PLMSidePreviewMediaDisplay::isPlaying() const
{
    return m_player && m_player->isPlaying();
}

qint64 PLMSidePreviewMediaDisplay::position() const
{
    return m_player ? m_player->position() : 0;
}

QString PLMSidePreviewMediaDisplay::timeText() const
{
    return m_timeLabel->text();
}

// Brings the label, strip and buttons in line with the player's present state. It also runs
// without a player, then reporting not playing, position 0 and no duration.
void PLMSidePreviewMediaDisplay::updateControls()
{
    // Before Ready the label keeps its Loading or Preparing text.
    if (m_player && m_playbackAvailable) {
        m_timeLabel->setText(PLMVideoTimeString(m_player->position(), m_player->duration()));
    }
    const bool playing = isPlaying();
    if (m_view) {
        m_view->setPlaybackState(canControl(), playing, position(), m_player ? m_player->duration() : std::nullopt);
    }
    const QString title = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    // The symbol last set is kept as a property, so the clock's ticks do not look up and set the
    // same icon twice a second.
    if (m_playPauseButton->property(kPLMPreviewSymbolProperty).toString() != symbol) {
        const QIcon icon = PLMMenuImageWithSymbols({symbol});
        // A theme may hold one of the two symbols only: the other state's icon must not stay behind its glyph.
        m_playPauseButton->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
        m_playPauseButton->setIcon(icon.isNull() ? QIcon() : PLMPreviewMessageSymbol(symbol));
        m_playPauseButton->setProperty(kPLMPreviewSymbolProperty, symbol);
    }
    m_playPauseButton->setAccessibleName(title);
    m_playPauseButton->setToolTip(title + QStringLiteral(". Space also works while the player is focused."));
    const bool full = isFullScreen();
    const QString fullTitle = full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
    m_fullScreenButton->setAccessibleName(fullTitle);
    m_fullScreenButton->setToolTip(fullTitle + QStringLiteral(". Double-click the video or press F."));
}

void PLMSidePreviewMediaDisplay::togglePlayback()
{
    if (!canControl()) {
        return;
    }
    if (m_player->isPlaying()) {
        m_player->pause();
    } else {
        m_player->play();
    }
    updateControls();
}

void PLMSidePreviewMediaDisplay::stop()
{
    if (!canControl()) {
        return;
    }
    m_player->pause();
    m_player->setPosition(0);
    updateControls();
}

void PLMSidePreviewMediaDisplay::rewind()
{
    seekBySeconds(-10);
}

void PLMSidePreviewMediaDisplay::forward()
{
    seekBySeconds(10);
}

void PLMSidePreviewMediaDisplay::seekBySeconds(int seconds)
{
    if (!canControl()) {
        return;
    }
    // Example: rewinding at 4000 ms asks for 4000 - 10000 = -6000, which the seek limit raises to
    // 0. The label is not refreshed here and follows at the next clock tick.
    m_player->setPosition(PLMVideoSeekTarget(m_player->position(), qint64(seconds) * 1000, m_player->duration()));
}

void PLMSidePreviewMediaDisplay::toggleFullScreen()
{
    // Sound files have no picture to enlarge, so the button, F and a double click do nothing for
    // them.
    if (!canControl() || !m_player->hasVideo()) {
        return;
    }
    if (isFullScreen()) {
        exitFullScreenIfNeeded();
        m_view->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_view->setFullScreen(true);
    // Read back from the view rather than assumed, so a refused request leaves the state and
    // button titles at normal size.
    m_fullScreen = m_view->isFullScreen();
    updateControls();
    if (m_fullScreen) {
        m_view->activateWindow();
        m_view->setFocus(Qt::OtherFocusReason);
    } else {
        // Set after updateControls(), which would otherwise overwrite it with the time.
        m_timeLabel->setText(QStringLiteral("Full screen unavailable"));
    }
}

void PLMSidePreviewMediaDisplay::exitFullScreenIfNeeded()
{
    if (m_view && m_view->isFullScreen()) {
        m_view->setFullScreen(false);
    }
    m_fullScreen = false;
    // Runs even when nothing was full screen, so the button titles also match after the view left
    // that state by other means.
    updateControls();
}

// Returns true when the key was used here, false to leave it to the view. Keys held with Shift,
// Control, Alt or Meta are left alone, so shortcuts keep working; the keypad modifier is not in
// the list and does not block the arrows.
bool PLMSidePreviewMediaDisplay::handleKey(QKeyEvent *event)
{
    if (!canControl() || event->type() != QEvent::KeyPress
        || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        forward();
        return true;
    case Qt::Key_Left:
        rewind();
        return true;
    case Qt::Key_Space:
        togglePlayback();
        return true;
    case Qt::Key_F:
        toggleFullScreen();
        return true;
    case Qt::Key_Escape:
        // Escape is taken only to leave full screen; otherwise it is passed on unused.
        if (isFullScreen()) {
            exitFullScreenIfNeeded();
            return true;
        }
        return false;
    default:
        return false;
    }
}
