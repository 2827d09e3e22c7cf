// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewImageDisplay.h"

#include "core/PLMMountDetection.h"
#include "media/PLMThumbnailRendering.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMIsolatedProcess.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTemporaryRoot.h"
#include "viewers/PLMSidePreviewContent.h"
#include "viewers/PLMSidePreviewControls.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>

#include <sys/stat.h>

namespace {

// Produces the side preview's picture for a URL and drives the zoom controls around it. render()
// sends the work to a queue, where an image is decoded or pdftoppm draws a PDF's first page; when
// neither gives a picture, an icon takes its place. The result returns to the main thread, and
// show() puts it up if its request is still the current one. m_supportsZoom and m_fitsViewport,
// together with the view's magnification, decide what the buttons, the label and the keys do, so
// the zoom actions finish with updateZoomControls().
constexpr int kImagePreviewPixels = 2048;
constexpr int kPDFPreviewPixels = 520;

// Goes by the file name alone, so nothing is opened here and a FIFO cannot hold up the worker. A
// PDF without its suffix therefore ends up with an icon. inherits() also takes types derived from
// PDF.
bool PLMPreviewIsPDF(const QString &path)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).inherits(QStringLiteral("application/pdf"));
}

} // namespace

// Called on a worker of its own, which waits for the child and reads the
// page.
void PLMPreviewRenderPDFFirstPage(const QString &path, const PLMCancellationToken &token,
                                  std::function<void(QImage, bool)> finish)
{
    // Moves `finish` out, so a run may call this once only; the early exits return right after it.
    // The false says that a page does not zoom.
    const auto answer = [&finish](QImage image) {
        PLMDispatch::async(
            [finish = std::move(finish), image = std::move(image)]() mutable { finish(std::move(image), false); });
    };
    struct stat info;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    // stat() follows links, so a link to a regular file passes, while a FIFO or a device is turned
    // away before pdftoppm could block on it.
    if (tool.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        answer(QImage());
        return;
    }
    // PPM, not PNG: the same pixels, and compressing them was most of
    // pdftoppm's own work on a page of text.
    PLMResult<PLMTemporaryFile> output
        = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-pdf-"), QStringLiteral(".ppm"));
    if (!output) {
        answer(QImage());
        return;
    }
    const QString pagePath = output->path;
    // The 4 is the length of ".ppm". With -singlefile pdftoppm adds the suffix without a page
    // number, so it writes to the very file reserved above.
    const QString outputRoot = pagePath.chopped(4); // pdftoppm adds ".ppm"
    PLMIsolatedProcessOptions options;
    options.cancellation = token;
    // -scale-to sets the longer side: an A4 page of 595 by 842 points comes out at about 367 by
    // 520 pixels. The "--" keeps a path that begins with a dash from being taken as an option.
    const PLMIsolatedProcessResult result = PLMRunIsolatedProcessCapturingOutputAndWait(
        tool,
        {QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
         QStringLiteral("1"), QStringLiteral("-scale-to"), QString::number(kPDFPreviewPixels), QStringLiteral("--"),
         path, outputRoot},
        kPLMIsolatedProcessDefaultTimeout, 0, options);
    // Stays null when the tool fails, which the caller's `finish` takes as "no page".
    QImage image;
    if (!result.error) {
        QImageReader reader(pagePath, "ppm");
        // A static setting in Qt, so it holds for the whole process and not just for this reader.
        // An image that needs more memory fails to read and stays null.
        reader.setAllocationLimit(kPLMThumbnailAllocationLimitMB);
        image = reader.read();
    }
    // The file was created before the tool ran, so it is removed after a failure too, and only
    // once the reader is done with it.
    QFile::remove(pagePath);
    answer(std::move(image));
}

// Keeps a reference to `openHandler`, not a copy, so a handler assigned after construction is
// seen. The handler and the host must therefore outlive this object, which the panel owns as its
// QObject parent.
PLMSidePreviewImageDisplay::PLMSidePreviewImageDisplay(PLMSidePreviewPanelHost &host,
                                                       const std::function<void(const QUrl &)> &openHandler,
                                                       QWidget *panel)
    : QObject(panel), m_panel(panel), m_host(host), m_openHandler(openHandler)
{
    auto *zoom = new QHBoxLayout;
    zoom->setSpacing(4);
    m_fitButton = PLMPreviewTextButton(QStringLiteral("Fit"),
                                       QStringLiteral("Fit the whole image in the Preview pane (Ctrl+0)."));
    connect(m_fitButton, &QToolButton::clicked, this, [this] { zoomToFit(); });
    zoom->addWidget(m_fitButton);
    m_fullScreenButton = PLMPreviewIconButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Open Image Full Screen"),
        QStringLiteral("Open the internal image viewer full screen. Double-click the image or press F."),
        QStringLiteral("⤢"));
    connect(m_fullScreenButton, &QToolButton::clicked, this, [this] { openFullScreen(); });
    zoom->addWidget(m_fullScreenButton);
    zoom->addStretch(1);
    m_zoomOutButton = PLMPreviewIconButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out"),
                                           QStringLiteral("Zoom out (Ctrl+−)."), QStringLiteral("−"));
    connect(m_zoomOutButton, &QToolButton::clicked, this, [this] { zoomOut(); });
    zoom->addWidget(m_zoomOutButton);
    m_zoomLabel = PLMPreviewSmallLabel(QStringLiteral("Fit"), Qt::AlignCenter);
    m_zoomLabel->setObjectName(QStringLiteral("PLMPreviewZoomLabel"));
    // The fixed width keeps the zoom-in button from moving as the text changes length.
    m_zoomLabel->setFixedWidth(46);
    zoom->addWidget(m_zoomLabel);
    m_zoomInButton = PLMPreviewIconButton(
        QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In"),
        QStringLiteral("Zoom in (Ctrl++). Scroll the mouse wheel or pinch to zoom; drag the image to pan."),
        QStringLiteral("+"));
    connect(m_zoomInButton, &QToolButton::clicked, this, [this] { zoomIn(); });
    zoom->addWidget(m_zoomInButton);
    m_zoomRow = PLMPreviewRow(zoom, 24);
    m_zoomRow->hide();

    // Created without a parent; whoever places view() has to give it one.
    m_view = new PLMPreviewImageView;
    m_view->setObjectName(QStringLiteral("PLMPreviewImageView"));
    // A magnification change reported by the view leaves fit mode, as zoomIn() and zoomOut() do.
    m_view->magnificationHandler = [this] {
        m_fitsViewport = false;
        updateZoomControls();
    };
    m_view->fullScreenHandler = [this] { openFullScreen(); };
    m_view->keyHandler = [this](QKeyEvent *event) { return handleKey(event); };
}

PLMSidePreviewImageDisplay::~PLMSidePreviewImageDisplay()
{
    // Ended first, so that a result already on its way to the main thread no longer calls into
    // this object. The cancelled token then lets a running worker give up early.
    m_lifetime.end();
    m_token.cancel();
}

void PLMSidePreviewImageDisplay::render(const QUrl &url, quint64 generation, bool directory, bool zoomable)
{
    // Has to come before m_token is replaced below; afterwards the earlier request could no longer
    // be reached.
    cancel();
    m_url = url;
    // In this class only show() turns this off again. A result that is cancelled or superseded
    // leaves the busy state as it is.
    m_host.setBusy(true);
    auto show = m_lifetime.guard([this, url, generation](const QImage &image, bool zoomable) {
        if (!m_host.isCurrent(generation) || m_url != url) {
            return; // superseded
        }
        // `this->` is needed: inside this initializer a plain `show` names the variable being
        // declared.
        this->show(image, zoomable);
    });
    // The previous token is already cancelled, so the request gets one of its own. The worker
    // holds a copy, and m_token stays here for cancel().
    m_token = PLMCancellationToken();
    const PLMCancellationToken token = m_token;
    // Icons come from the theme, on the main thread.
    auto finish = [show = std::move(show), directory, url, token](QImage image, bool zoomable) mutable {
        // Asked again on the main thread, because cancel() may come after the worker has finished
        // but before this runs.
        if (token.isCancelled()) {
            return;
        }
        // Null stands for a failed decode as well as for a type that is not drawn at all. Either
        // way an icon is shown, at 520 pixels for a folder and 128 for the rest, and zooming is
        // off whatever was asked for.
        if (image.isNull()) {
            image = PLMIconForURLWithoutFileAccess(url, directory, directory ? 520 : 128).toImage();
            zoomable = false;
        }
        show(image, zoomable);
    };
    PLMPreviewWorkQueue(PLMQualityOfService::UserInitiated)
        ->async([url, zoomable, directory, token, finish = std::move(finish)]() mutable {
            const QString path = QFile::decodeName(PLMCleanLocalPathBytes(url));
            QImage image;
            // An image whose decoding fails does not go on to the PDF branch; it comes out null
            // and gets an icon.
            if (zoomable && !token.isCancelled()) {
                // Only regular files reach the decoder (it checks again).
                image = PLMRenderLocalThumbnail(path, kImagePreviewPixels);
            } else if (!directory && !token.isCancelled() && PLMPreviewIsPDF(path)) {
                // `finish` is handed over here, so the code below must not run: it would use a
                // moved-from function and answer a second time.
                PLMPreviewRenderPDFFirstPage(path, token, std::move(finish));
                return;
            }
            // Read before the image is moved into the closure below.
            const bool rendered = !image.isNull();
            PLMDispatch::async([finish = std::move(finish), image = std::move(image), rendered]() mutable {
                finish(std::move(image), rendered);
            });
        });
}

// Only marks the token. The picture on screen and the host's busy state stay as they are.
void PLMSidePreviewImageDisplay::cancel()
{
    m_token.cancel();
}

void PLMSidePreviewImageDisplay::clear()
{
    // With m_url empty, a result still under way fails the URL test in render(), even though no
    // token is cancelled here.
    m_url.clear();
    m_view->clearImage();
    m_supportsZoom = false;
    m_fitsViewport = true;
}

// Keeps the picture and the zoom state. The can...() tests turn false all the same, since they ask
// for a visible view.
void PLMSidePreviewImageDisplay::hide()
{
    m_view->hide();
    m_zoomRow->hide();
}

// The order matters: the zoom tests want a visible view that has a picture, so
// updateZoomControls() comes after setImage(), show() and zoomToFit().
void PLMSidePreviewImageDisplay::show(const QImage &image, bool zoomable)
{
    m_host.setBusy(false);
    m_supportsZoom = zoomable;
    m_fitsViewport = true;
    m_host.showOnly(PLMSidePreviewShown::Picture);
    // QPixmap belongs to the GUI thread, which is why the workers hand over a QImage.
    m_view->setImage(QPixmap::fromImage(image));
    m_view->show();
    m_zoomRow->setVisible(zoomable);
    // Every picture fits, never above its size (a 520-pixel folder or page in
    // a narrow panel as after any resize; a 128-pixel icon at its size).
    m_view->zoomToFit();
    updateZoomControls();
    m_host.contentChanged();
}

void PLMSidePreviewImageDisplay::refit()
{
    if (m_fitsViewport && isImageVisible()) {
        m_view->zoomToFit();
    }
}

// Works out the label and the buttons afresh from the current state, so it has to follow a change
// of picture, magnification or fit flag.
void PLMSidePreviewImageDisplay::updateZoomControls()
{
    const double magnification = m_view->magnification();
    m_zoomLabel->setText(PLMPreviewImageView::zoomLabel(magnification, m_fitsViewport));
    m_zoomInButton->setEnabled(canZoomIn());
    m_zoomOutButton->setEnabled(canZoomOut());
    m_fitButton->setEnabled(canZoomToFit());
    m_fullScreenButton->setEnabled(canOpenFullScreen());
}

bool PLMSidePreviewImageDisplay::isImageVisible() const
{
    // isVisibleTo() asks whether the view would show if the panel did, so the answer does not
    // depend on the window being on screen.
    return m_view->isVisibleTo(m_panel) && m_view->hasImage();
}

double PLMSidePreviewImageDisplay::magnification() const
{
    return m_view->magnification();
}

QString PLMSidePreviewImageDisplay::zoomLabelText() const
{
    return m_zoomLabel->text();
}

bool PLMSidePreviewImageDisplay::canZoomIn() const
{
    return m_supportsZoom && isImageVisible() && PLMPreviewImageView::canZoomIn(m_view->magnification());
}

bool PLMSidePreviewImageDisplay::canZoomOut() const
{
    return m_supportsZoom && isImageVisible() && PLMPreviewImageView::canZoomOut(m_view->magnification());
}

// Also true when the picture already fits. handleKey() uses it to ask whether a zoomable picture
// is shown at all.
bool PLMSidePreviewImageDisplay::canZoomToFit() const
{
    return m_supportsZoom && isImageVisible();
}

bool PLMSidePreviewImageDisplay::canOpenFullScreen() const
{
    return m_supportsZoom && isImageVisible() && m_url.isValid() && m_openHandler;
}

void PLMSidePreviewImageDisplay::zoomIn()
{
    // Keys arrive here even while the button is disabled, so the limit is tested again.
    if (!canZoomIn()) {
        return;
    }
    m_view->setMagnification(PLMPreviewImageView::steppedMagnification(m_view->magnification(), +1),
                             QPointF(m_view->viewport()->rect().center()));
    m_fitsViewport = false;
    updateZoomControls();
}

void PLMSidePreviewImageDisplay::zoomOut()
{
    if (!canZoomOut()) {
        return;
    }
    m_view->setMagnification(PLMPreviewImageView::steppedMagnification(m_view->magnification(), -1),
                             QPointF(m_view->viewport()->rect().center()));
    m_fitsViewport = false;
    updateZoomControls();
}

void PLMSidePreviewImageDisplay::zoomToFit()
{
    if (!canZoomToFit()) {
        return;
    }
    m_view->zoomToFit();
    m_fitsViewport = true;
    updateZoomControls();
}

void PLMSidePreviewImageDisplay::openFullScreen()
{
    // The button, the view and the keys all come through here. The test also keeps an empty
    // handler from being called, which would throw std::bad_function_call.
    if (!canOpenFullScreen()) {
        return;
    }
    m_openHandler(m_url);
}

// True means the key is used up, even if the zoom is at its limit and nothing changes; false
// leaves the key to the caller.
bool PLMSidePreviewImageDisplay::handleKey(QKeyEvent *event)
{
    if (!canZoomToFit()) {
        return false;
    }
    // The mask drops the keypad modifier, so Enter, "+" and "-" on the keypad count as plain keys.
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Shift is allowed with Ctrl: "+" needs it on most layouts.
    const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier));
    if (modifiers == Qt::NoModifier
        && (event->key() == Qt::Key_F || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        openFullScreen();
        return true;
    }
    // Past this point there is either no modifier or Ctrl, perhaps with Shift, so a plain "-"
    // zooms out too. Shift alone and mixes with Alt or Meta are refused.
    if (!control && modifiers != Qt::NoModifier) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        zoomIn();
        return true;
    case Qt::Key_Minus:
        zoomOut();
        return true;
    case Qt::Key_0:
        zoomToFit();
        return true;
    default:
        break;
    }
    return false;
}

bool PLMSidePreviewImageDisplay::canScroll(Qt::Orientation orientation) const
{
    const QScrollBar *bar = orientation == Qt::Vertical ? m_view->verticalScrollBar() : m_view->horizontalScrollBar();
    // A bar whose maximum is 0 has nowhere to go: the picture fits in that direction.
    return isImageVisible() && bar->maximum() > 0;
}
