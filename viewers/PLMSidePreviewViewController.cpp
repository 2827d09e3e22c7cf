// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewViewController.h"

#include "core/PLMHumanSize.h"
#include "core/PLMMountDetection.h"
#include "core/PLMSettingsStore.h"
#include "media/PLMThumbnailRendering.h"
#include "platform/PLMDispatch.h"
#include "platform/PLMIsolatedProcess.h"
#include "platform/PLMLocalPath.h"
#include "platform/PLMTemporaryRoot.h"
#include "ui/PLMFeatureTheme.h"
#include "ui/PLMMenuItems.h"
#include "viewers/PLMLineNumberRulerView.h"
#include "viewers/PLMSidePreviewFind.h"
#include "viewers/PLMSidePreviewMedia.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kSliderRange = 1'000'000;
const char kIdleDetails[] = "Preview stays idle until you select a local item.";

// Each piece of work gets a serial queue of its own: a read stuck on a dead
// disk keeps its own thread and never holds up the next selection.
PLMDispatchQueueRef workQueue(PLMQualityOfService qos)
{
    return PLMDispatch::makeSerialQueue(QStringLiteral("com.quillbay.pelmar.preview"), qos);
}

// One statx, following links.
std::optional<PLMPreviewFileFacts> statFile(const QByteArray &path, int *errorNumber)
{
    struct statx facts = {};
    if (::statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_SIZE | STATX_MTIME, &facts)
        != 0) {
        if (errorNumber) {
            *errorNumber = errno;
        }
        return std::nullopt;
    }
    PLMPreviewFileFacts result;
    result.directory = S_ISDIR(facts.stx_mode);
    result.regular = S_ISREG(facts.stx_mode);
    result.size = facts.stx_size;
    if (facts.stx_mask & STATX_MTIME) {
        result.modifiedSeconds = facts.stx_mtime.tv_sec;
    }
    return result;
}

// The last path component; a folder's URL may end with "/".
QString lastComponentOr(const QUrl &url, const QString &fallback)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const QString name = path.section(u'/', -1);
    return name.isEmpty() ? fallback : name;
}

// Sizes are given in pixels: the panel's rows have fixed pixel heights.
QFont sizedFont(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QWidget *row(QBoxLayout *layout, int height)
{
    auto *widget = new QWidget;
    widget->setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    widget->setFixedHeight(height);
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return widget;
}

// Icon buttons keep their symbol name here, to be drawn again in the text
// colour of each theme.
constexpr char kSymbolProperty[] = "plmPreviewSymbol";

// The symbol's icon in one colour (the icon theme's own are drawn for a
// light background).
QIcon tintedSymbol(const QString &symbol, const QColor &color)
{
    const QIcon icon = PLMMenuImageWithSymbols({symbol});
    QPixmap pixmap = icon.pixmap(QSize(28, 28));
    if (pixmap.isNull()) {
        return icon;
    }
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    return QIcon(pixmap);
}

constexpr int kImagePreviewPixels = 2048;
constexpr int kPDFPreviewPixels = 520;

bool PLMPreviewIsPDF(const QString &path)
{
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path, QMimeDatabase::MatchExtension).inherits(QStringLiteral("application/pdf"));
}

// A message's symbol in the panel's text colour.
QIcon messageSymbol(const QString &symbol)
{
    return tintedSymbol(symbol, PLMFeatureReadableTextColor(PLMFeatureTextColor(), PLMFeatureBackgroundColor()));
}

// A small icon-only button from a symbol name; the title is its accessible
// name, and a glyph stands in when the icon theme has no such icon.
QToolButton *previewIconButton(const QString &symbol, const QString &title, const QString &toolTip,
                               const QString &glyph)
{
    auto *button = new QToolButton;
    const QIcon icon = PLMMenuImageWithSymbols({symbol});
    if (icon.isNull()) {
        button->setText(glyph);
    } else {
        button->setIcon(icon);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setProperty(kSymbolProperty, symbol);
    }
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setAccessibleName(title);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QToolButton *textButton(const QString &title, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setText(title);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(title);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// A small on/off button whose pressed state reads at a glance.
void makeToggle(QToolButton *button)
{
    button->setCheckable(true);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 1px 6px; border: 1px solid palette(mid);"
                                         " border-radius: 4px; }"
                                         "QToolButton:checked { background: palette(highlight);"
                                         " color: palette(highlighted-text); border-color: palette(highlight); }"));
}

QLabel *smallLabel(const QString &text, Qt::Alignment alignment)
{
    auto *label = new QLabel(text);
    label->setFont(sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10, QFont::Normal));
    label->setAlignment(alignment);
    return label;
}

} // namespace

// The first page of a PDF at 520 pixels, drawn by pdftoppm in a killable
// child into a private 0600 file; `finish` gets a null image on any failure
// (no tool, a damaged or encrypted file, a hang past the watchdog). Called
// on a worker of its own, which waits for the child and reads the page;
// `finish` runs on the main thread.
void PLMPreviewRenderPDFFirstPage(const QString &path, const PLMCancellationToken &token,
                                  std::function<void(QImage, bool)> finish)
{
    const auto answer = [&finish](QImage image) {
        PLMDispatch::async(
            [finish = std::move(finish), image = std::move(image)]() mutable { finish(std::move(image), false); });
    };
    struct stat info;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (tool.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        answer(QImage());
        return;
    }
    PLMResult<PLMTemporaryFile> output
        = PLMTemporaryRoot::makeUniqueFile(QStringLiteral("plm-pdf-"), QStringLiteral(".png"));
    if (!output) {
        answer(QImage());
        return;
    }
    const QString pngPath = output->path;
    const QString outputRoot = pngPath.chopped(4); // pdftoppm adds ".png"
    PLMIsolatedProcessOptions options;
    options.cancellation = token;
    const PLMIsolatedProcessResult result = PLMRunIsolatedProcessCapturingOutputAndWait(
        tool,
        {QStringLiteral("-png"), QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
         QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-scale-to"), QString::number(kPDFPreviewPixels),
         QStringLiteral("--"), path, outputRoot},
        kPLMIsolatedProcessDefaultTimeout, 0, options);
    QImage image;
    if (!result.error) {
        QImageReader reader(pngPath, "png");
        reader.setAllocationLimit(kPLMThumbnailAllocationLimitMB);
        image = reader.read();
    }
    QFile::remove(pngPath);
    answer(std::move(image));
}

// What the single-item work hands to the main thread.
struct PLMSidePreviewViewController::FirstRead {
    QUrl url;
    QString details;
    std::optional<PLMErrorValue> error;
    bool opened = false;
    bool notRegular = false;
    quint64 bytesRead = 0;
    PLMPreviewPage page;
    quint64 generation = 0;
    quint64 fileSize = 0;
    PLMPreviewDecision decision;
};

PLMSidePreviewViewController::PLMSidePreviewViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMSidePreviewViewController"));
    buildView();
}

PLMSidePreviewViewController::~PLMSidePreviewViewController()
{
    m_lifetime.end();
    cancelPendingPreview();
    m_settingsObserver.remove();
}

void PLMSidePreviewViewController::buildView()
{
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(9);
    stack->setContentsMargins(10, 10, 10, 10);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *heading = new QLabel(QStringLiteral("Preview"));
    heading->setFont(sizedFont(font(), 13, QFont::DemiBold));
    header->addWidget(heading);
    header->addStretch(1);
    m_wordWrapButton
        = textButton(QStringLiteral("Wrap"), QStringLiteral("Wrap long text lines to the pane width. Off by default."));
    m_wordWrapButton->setObjectName(QStringLiteral("PLMPreviewWordWrapButton"));
    m_wordWrapButton->setAccessibleName(QStringLiteral("Word Wrap"));
    makeToggle(m_wordWrapButton);
    m_wordWrapButton->setChecked(PLMSettingsStore::sharedStore().previewWordWrap());
    m_wordWrapButton->hide();
    connect(m_wordWrapButton, &QToolButton::clicked, this, [this] { toggleWordWrap(); });
    header->addWidget(m_wordWrapButton);

    m_modeControl = new QWidget;
    auto *modes = new QHBoxLayout(m_modeControl);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    auto *group = new QButtonGroup(m_modeControl);
    group->setExclusive(true);
    const QString modeTips[2] = {QStringLiteral("Show decoded text with line numbers and syntax highlighting."),
                                 QStringLiteral("Show hexadecimal bytes with an ASCII representation.")};
    const QString modeTitles[2] = {QStringLiteral("Text"), QStringLiteral("Hex")};
    for (int segment = 0; segment < 2; ++segment) {
        QToolButton *button = textButton(modeTitles[segment], modeTips[segment]);
        makeToggle(button);
        button->setFixedWidth(40);
        group->addButton(button, segment);
        modes->addWidget(button);
        m_modeButtons[segment] = button;
    }
    connect(group, &QButtonGroup::idClicked, this, [this](int segment) { modeChanged(segment); });
    m_modeControl->hide();
    header->addWidget(m_modeControl);

    m_quickLookButton
        = previewIconButton(QStringLiteral("eye"), QStringLiteral("Quick Look"),
                            QStringLiteral("Open the full Quick Look panel (Super+Q)."), QStringLiteral("👁"));
    connect(m_quickLookButton, &QToolButton::clicked, this, [this] { openQuickLook(); });
    header->addWidget(m_quickLookButton);
    m_closeButton = previewIconButton(QStringLiteral("xmark"), QStringLiteral("Hide Preview Pane"),
                                      QStringLiteral("Hide Preview Pane (Shift+F3)."), QStringLiteral("×"));
    m_closeButton->setObjectName(QStringLiteral("PLMSidePreviewCloseButton"));
    m_closeButton->setFixedSize(24, 22);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closePreview(); });
    header->addWidget(m_closeButton);
    stack->addWidget(row(header, 24));

    // Title.
    auto *titleRow = new QHBoxLayout;
    m_titleLabel = new QLabel(QStringLiteral("Select an item"));
    m_titleLabel->setObjectName(QStringLiteral("PLMPreviewTitle"));
    m_titleLabel->setFont(sizedFont(font(), 12, QFont::DemiBold));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(m_titleLabel, 1);
    stack->addWidget(row(titleRow, 32));

    // Image zoom row.
    auto *zoom = new QHBoxLayout;
    zoom->setSpacing(4);
    m_fitButton
        = textButton(QStringLiteral("Fit"), QStringLiteral("Fit the whole image in the Preview pane (Ctrl+0)."));
    connect(m_fitButton, &QToolButton::clicked, this, [this] { zoomImageToFit(); });
    zoom->addWidget(m_fitButton);
    m_fullScreenButton = previewIconButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Open Image Full Screen"),
        QStringLiteral("Open the internal image viewer full screen. Double-click the image or press F."),
        QStringLiteral("⤢"));
    connect(m_fullScreenButton, &QToolButton::clicked, this, [this] { openImageFullScreen(); });
    zoom->addWidget(m_fullScreenButton);
    zoom->addStretch(1);
    m_zoomOutButton = previewIconButton(QStringLiteral("minus.magnifyingglass"), QStringLiteral("Zoom Out"),
                                        QStringLiteral("Zoom out (Ctrl+−)."), QStringLiteral("−"));
    connect(m_zoomOutButton, &QToolButton::clicked, this, [this] { zoomImageOut(); });
    zoom->addWidget(m_zoomOutButton);
    m_zoomLabel = smallLabel(QStringLiteral("Fit"), Qt::AlignCenter);
    m_zoomLabel->setObjectName(QStringLiteral("PLMPreviewZoomLabel"));
    m_zoomLabel->setFixedWidth(46);
    zoom->addWidget(m_zoomLabel);
    m_zoomInButton = previewIconButton(
        QStringLiteral("plus.magnifyingglass"), QStringLiteral("Zoom In"),
        QStringLiteral("Zoom in (Ctrl++). Scroll the mouse wheel or pinch to zoom; drag the image to pan."),
        QStringLiteral("+"));
    connect(m_zoomInButton, &QToolButton::clicked, this, [this] { zoomImageIn(); });
    zoom->addWidget(m_zoomInButton);
    m_imageZoomRow = row(zoom, 24);
    m_imageZoomRow->hide();
    stack->addWidget(m_imageZoomRow);

    // Page row.
    auto *pageColumn = new QVBoxLayout;
    pageColumn->setSpacing(2);
    auto *pageButtons = new QHBoxLayout;
    pageButtons->setSpacing(4);
    m_previousPageButton
        = previewIconButton(QStringLiteral("chevron.left"), QStringLiteral("Previous Preview Page"),
                            QStringLiteral("Load the previous bounded preview page."), QStringLiteral("‹"));
    connect(m_previousPageButton, &QToolButton::clicked, this, [this] { previousPage(); });
    m_pageSlider = new QSlider(Qt::Horizontal);
    m_pageSlider->setObjectName(QStringLiteral("PLMPreviewPageSlider"));
    m_pageSlider->setRange(0, kSliderRange);
    m_pageSlider->setTracking(false); // acts on release
    m_pageSlider->setToolTip(QStringLiteral("Drag to jump anywhere in the file without loading the whole file."));
    m_pageSlider->setFocusPolicy(Qt::NoFocus);
    connect(m_pageSlider, &QSlider::valueChanged, this, [this] { pageSliderChanged(); });
    m_nextPageButton = previewIconButton(QStringLiteral("chevron.right"), QStringLiteral("Next Preview Page"),
                                         QStringLiteral("Load the next bounded preview page."), QStringLiteral("›"));
    connect(m_nextPageButton, &QToolButton::clicked, this, [this] { nextPage(); });
    pageButtons->addWidget(m_previousPageButton);
    pageButtons->addWidget(m_pageSlider, 1);
    pageButtons->addWidget(m_nextPageButton);
    pageColumn->addLayout(pageButtons);
    m_pageLabel = smallLabel(QString(), Qt::AlignCenter);
    m_pageLabel->setObjectName(QStringLiteral("PLMPreviewPageLabel"));
    pageColumn->addWidget(m_pageLabel);
    m_pageRow = row(pageColumn, 38);
    m_pageRow->hide();
    stack->addWidget(m_pageRow);

    // Find row (find in text fills it).
    auto *find = new QHBoxLayout;
    find->setSpacing(3);
    m_findField = new QLineEdit;
    m_findField->setPlaceholderText(QStringLiteral("Find in text"));
    m_findField->setClearButtonEnabled(true);
    find->addWidget(m_findField, 1);
    connect(m_findField, &QLineEdit::textEdited, this, [this](const QString &text) { setFindQuery(text); });
    connect(m_findField, &QLineEdit::returnPressed, this, [this] {
        if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
            previousMatch();
        } else {
            nextMatch();
        }
    });
    m_matchLabel = smallLabel(QString(), Qt::AlignRight | Qt::AlignVCenter);
    m_matchLabel->setMinimumWidth(38);
    find->addWidget(m_matchLabel);
    m_previousMatchButton
        = previewIconButton(QStringLiteral("chevron.up"), QStringLiteral("Previous Match"),
                            QStringLiteral("Previous match in the file (Shift+Ctrl+G)."), QStringLiteral("˄"));
    connect(m_previousMatchButton, &QToolButton::clicked, this, [this] { previousMatch(); });
    find->addWidget(m_previousMatchButton);
    m_nextMatchButton = previewIconButton(QStringLiteral("chevron.down"), QStringLiteral("Next Match"),
                                          QStringLiteral("Next match in the file (Ctrl+G). Return in the search field "
                                                         "does the same."),
                                          QStringLiteral("˅"));
    connect(m_nextMatchButton, &QToolButton::clicked, this, [this] { nextMatch(); });
    find->addWidget(m_nextMatchButton);
    m_previousMatchButton->setEnabled(false);
    m_nextMatchButton->setEnabled(false);
    m_findRow = row(find, 24);
    m_findRow->hide();
    stack->addWidget(m_findRow);

    // Media row.
    auto *media = new QHBoxLayout;
    media->setSpacing(5);
    QToolButton *rewind = previewIconButton(QStringLiteral("gobackward.10"), QStringLiteral("Rewind 10 Seconds"),
                                            QStringLiteral("Rewind 10 seconds."), QStringLiteral("«"));
    connect(rewind, &QToolButton::clicked, this, [this] { rewindPreviewVideo(); });
    media->addWidget(rewind);
    m_videoPlayPauseButton
        = previewIconButton(QStringLiteral("play.fill"), QStringLiteral("Play"),
                            QStringLiteral("Play. Space also works while the player is focused."), QStringLiteral("▶"));
    connect(m_videoPlayPauseButton, &QToolButton::clicked, this, [this] { togglePreviewVideoPlayback(); });
    media->addWidget(m_videoPlayPauseButton);
    QToolButton *stop = previewIconButton(QStringLiteral("stop.fill"), QStringLiteral("Stop"),
                                          QStringLiteral("Stop and return to the beginning."), QStringLiteral("■"));
    connect(stop, &QToolButton::clicked, this, [this] { stopPreviewVideo(); });
    media->addWidget(stop);
    QToolButton *forward = previewIconButton(QStringLiteral("goforward.10"), QStringLiteral("Forward 10 Seconds"),
                                             QStringLiteral("Fast-forward 10 seconds."), QStringLiteral("»"));
    connect(forward, &QToolButton::clicked, this, [this] { forwardPreviewVideo(); });
    media->addWidget(forward);
    m_videoFullScreenButton = previewIconButton(
        QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("Enter Full Screen"),
        QStringLiteral("Enter Full Screen. Double-click the video or press F."), QStringLiteral("⤢"));
    connect(m_videoFullScreenButton, &QToolButton::clicked, this, [this] { togglePreviewVideoFullScreen(); });
    media->addWidget(m_videoFullScreenButton);
    media->addStretch(1);
    m_videoTimeLabel = smallLabel(QStringLiteral("Loading…"), Qt::AlignRight | Qt::AlignVCenter);
    m_videoTimeLabel->setObjectName(QStringLiteral("PLMPreviewVideoTime"));
    media->addWidget(m_videoTimeLabel);
    m_videoControlRow = row(media, 24);
    m_videoControlRow->hide();
    stack->addWidget(m_videoControlRow);

    // Content area: every display in the same cell, one shown at a time.
    m_contentArea = new QWidget;
    m_contentArea->setMinimumHeight(180);
    m_contentArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto *cell = new QGridLayout(m_contentArea);
    cell->setContentsMargins(0, 0, 0, 0);
    m_imageView = new PLMPreviewImageView;
    m_imageView->setObjectName(QStringLiteral("PLMPreviewImageView"));
    m_imageView->magnificationHandler = [this] {
        m_imageFitsViewport = false;
        updateZoomControls();
    };
    m_imageView->fullScreenHandler = [this] { openImageFullScreen(); };
    m_imageView->keyHandler = [this](QKeyEvent *event) { return handleImageKey(event); };
    cell->addWidget(m_imageView, 0, 0);
    m_textView = new PLMPreviewTextView;
    m_textView->setObjectName(QStringLiteral("PLMPreviewTextView"));
    m_textView->boundaryHandler = [this](int direction) { scrollAcrossPageBoundary(direction); };
    m_textView->horizontalInteractionHandler = [this] {
        if (m_textView->anchorsDocumentToLeft()) {
            m_textView->setAnchorsDocumentToLeft(false);
            ++m_textViewportAnchorGeneration;
        }
    };
    m_textView->setContextMenuPolicy(Qt::DefaultContextMenu);
    // Matches are painted on the visible lines only.
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { applyFindHighlights(); });
    PLMInstallFeatureScrollers(m_textView);
    m_textView->hide();
    cell->addWidget(m_textView, 0, 0);
    // The video view is made when the first media file is played: Qt
    // Multimedia starts its sound and device services with it.
    m_videoPlace = new QWidget;
    auto *videoLayout = new QVBoxLayout(m_videoPlace);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    m_videoPlace->hide();
    m_videoClock = new QTimer(this);
    m_videoClock->setInterval(500);
    connect(m_videoClock, &QTimer::timeout, this, [this] { updateVideoControls(); });
    cell->addWidget(m_videoPlace, 0, 0);

    m_nativeMessageView = new QWidget;
    auto *message = new QVBoxLayout(m_nativeMessageView);
    message->setSpacing(7);
    message->setContentsMargins(14, 14, 14, 14);
    m_nativeMessageIcon = new QLabel;
    m_nativeMessageIcon->setFixedSize(34, 34);
    m_nativeMessageIcon->setAlignment(Qt::AlignCenter);
    message->addWidget(m_nativeMessageIcon, 0, Qt::AlignHCenter);
    m_nativeMessageTitle = new QLabel;
    m_nativeMessageTitle->setObjectName(QStringLiteral("PLMPreviewMessageTitle"));
    m_nativeMessageTitle->setFont(sizedFont(font(), 13, QFont::DemiBold));
    m_nativeMessageTitle->setAlignment(Qt::AlignCenter);
    m_nativeMessageTitle->setWordWrap(true);
    message->addWidget(m_nativeMessageTitle);
    m_nativeMessageDetail = new QLabel;
    m_nativeMessageDetail->setFont(sizedFont(font(), 11, QFont::Normal));
    m_nativeMessageDetail->setAlignment(Qt::AlignCenter);
    m_nativeMessageDetail->setWordWrap(true);
    message->addWidget(m_nativeMessageDetail);
    m_nativeMessageView->hide();
    cell->addWidget(m_nativeMessageView, 0, 0, Qt::AlignCenter);

    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, 0); // spinning
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(48, 8);
    m_progressIndicator->hide();
    cell->addWidget(m_progressIndicator, 0, 0, Qt::AlignCenter);
    stack->addWidget(m_contentArea, 1);

    m_detailsLabel = new QLabel(QLatin1String(kIdleDetails));
    m_detailsLabel->setObjectName(QStringLiteral("PLMPreviewDetails"));
    m_detailsLabel->setFont(sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, QFont::Normal));
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detailsLabel->setMaximumHeight(90);
    m_detailsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_detailsLabel);

    setMinimumWidth(0);
    applyWordWrapPreference();
    applyTheme();
}

// Activation.

void PLMSidePreviewViewController::setActive(bool active)
{
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        if (!m_settingsObserver.isActive()) {
            m_settingsObserver = PLMNotificationCenter::defaultCenter().addObserver(
                QLatin1String(PLMSettingsDidChangeNotification), nullptr, PLMDispatch::mainQueue(),
                [this](const PLMNotification &) { applyTheme(); });
        }
        applyTheme();
        return;
    }
    ++m_generation; // every pending result is dropped
    m_urls.clear();
    cancelPendingPreview();
    m_currentText.clear();
    m_currentTextURL.clear();
    m_previewFileURL.clear();
    m_previewFileSize = 0;
    m_previewOffset = 0;
    m_previewPageLength = 0;
    m_baseDetails.clear();
    m_pageLoadInProgress = false;
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewFileIsBinary = false;
    m_currentPage = {};
    m_currentPageBytes.clear();
    cancelFindBeyondPage();
    m_findMatches.clear();
    m_currentFindMatchIndex = -1;
    m_textView->adoptDocument(PLMPreviewSmallDocument(QString(), m_textView->font()));
    m_imageView->clearImage();
    hideContentViews();
    m_settingsObserver.remove();
}

void PLMSidePreviewViewController::hideContentViews()
{
    for (QWidget *view : {static_cast<QWidget *>(m_imageView), static_cast<QWidget *>(m_textView), m_videoPlace,
                          m_nativeMessageView, m_modeControl, static_cast<QWidget *>(m_wordWrapButton), m_pageRow,
                          m_findRow, m_imageZoomRow, m_videoControlRow}) {
        view->hide();
    }
}

void PLMSidePreviewViewController::openQuickLook()
{
    if (quickLookHandler) {
        quickLookHandler();
    }
}

void PLMSidePreviewViewController::closePreview()
{
    if (closeHandler) {
        closeHandler();
    }
}

// The content pipeline.

void PLMSidePreviewViewController::reset(const QList<QUrl> &urls)
{
    cancelPendingPreview();
    m_urls = urls;
    ++m_generation;
    m_currentText.clear();
    m_currentTextURL.clear();
    m_previewFileURL.clear();
    m_previewFileSize = 0;
    m_previewOffset = 0;
    m_previewPageLength = 0;
    m_baseDetails.clear();
    m_contentMode = PLMPreviewMode::None;
    m_pageLoadInProgress = false;
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewFileIsBinary = false;
    m_currentPage = {};
    m_currentPageBytes.clear();
    cancelFindBeyondPage();
    m_findMatches.clear();
    m_currentFindMatchIndex = -1;
    m_imageView->clearImage();
    m_previewSupportsImageZoom = false;
    m_imageFitsViewport = true;
    m_textView->adoptDocument(PLMPreviewSmallDocument(QString(), m_textView->font()));
    beginTextViewportAnchor();
    resetTextViewportToPoint({0, 0});
    hideContentViews();
}

void PLMSidePreviewViewController::previewURLs(const QList<QUrl> &urls)
{
    if (!m_active) {
        return;
    }
    reset(urls);
    const quint64 generation = m_generation;
    if (urls.isEmpty()) {
        m_titleLabel->setText(QStringLiteral("Select an item"));
        m_detailsLabel->setText(QLatin1String(kIdleDetails));
        Q_EMIT contentDidChange();
        return;
    }
    const bool remote = std::any_of(urls.cbegin(), urls.cend(), PLMURLIsOnRemoteFileSystem);
    const QString countTitle = QStringLiteral("%1 items selected").arg(urls.size());
    if (remote) {
        m_titleLabel->setText(urls.size() == 1 ? lastComponentOr(urls.front(), QStringLiteral("Mounted network file"))
                                               : countTitle);
        showMessage(QStringLiteral("Mounted network preview paused"), messageSymbol(QStringLiteral("network.slash")),
                    QString());
        m_detailsLabel->setText(QStringLiteral(
            "Pelmar will not inspect mounted network files inside the app because a stalled server can block the "
            "whole system. Open or copy them to a local folder instead."));
        Q_EMIT contentDidChange();
        return;
    }
    if (urls.size() >= 2) {
        m_titleLabel->setText(countTitle);
        showMessage(QStringLiteral("Multiple items"), messageSymbol(QStringLiteral("square.stack.3d.up")), QString());
        m_detailsLabel->clear();
        startTotals(urls, generation);
        return;
    }
    const QUrl &url = urls.front();
    m_titleLabel->setText(lastComponentOr(url, url.toString()));
    if (!url.isLocalFile()) {
        showMessage(QStringLiteral("Remote item"), messageSymbol(QStringLiteral("network")), QString());
        m_detailsLabel->setText(
            QStringLiteral("Remote preview is loaded only when its provider supports safe streaming."));
        Q_EMIT contentDidChange();
        return;
    }
    m_detailsLabel->clear();
    startProgress();
    startSingleItem(url, generation);
}

void PLMSidePreviewViewController::showMessage(const QString &title, const QIcon &icon, const QString &detail)
{
    m_nativeMessageIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(34, 34));
    m_nativeMessageTitle->setText(title);
    m_nativeMessageDetail->setText(detail);
    m_nativeMessageDetail->setVisible(!detail.isEmpty());
    m_imageView->hide();
    m_textView->hide();
    m_nativeMessageView->show();
}

void PLMSidePreviewViewController::startTotals(const QList<QUrl> &urls, quint64 generation)
{
    QList<QByteArray> paths;
    for (const QUrl &url : urls) {
        paths.append(url.isLocalFile() ? PLMCleanLocalPathBytes(url) : QByteArray());
    }
    auto show = m_lifetime.guard([this, generation](quint64 files, quint64 folders, quint64 bytes) {
        if (generation != m_generation || !m_active) {
            return;
        }
        m_detailsLabel->setText(
            QStringLiteral("%1 files\n%2 folders\n%3").arg(files).arg(folders).arg(PLMHumanSize(bytes)));
        Q_EMIT contentDidChange();
    });
    workQueue(PLMQualityOfService::Utility)->async([paths, show = std::move(show)]() mutable {
        quint64 files = 0;
        quint64 folders = 0;
        quint64 bytes = 0;
        for (const QByteArray &path : paths) {
            const std::optional<PLMPreviewFileFacts> facts = path.isEmpty() ? std::nullopt : statFile(path, nullptr);
            if (facts && facts->directory) {
                ++folders;
            } else {
                ++files;
                bytes += facts ? facts->size : 0;
            }
        }
        PLMDispatch::async([show = std::move(show), files, folders, bytes]() mutable { show(files, folders, bytes); });
    });
}

void PLMSidePreviewViewController::startSingleItem(const QUrl &url, quint64 generation)
{
    const QByteArray path = PLMCleanLocalPathBytes(url);
    auto accept = m_lifetime.guard([this](const FirstRead &read, bool native, const PLMPreviewKind &kind) {
        if (read.generation != m_generation || !m_active) {
            return;
        }
        if (native) {
            m_previewFileURL = read.url;
            m_baseDetails = read.details;
            m_detailsLabel->setText(read.details);
            if (kind.media) {
                prepareVideoPreview(read.url, read.generation, read.details);
            } else {
                generateNativePreview(read.url, read.generation, read.details, kind.image);
            }
        } else if (read.notRegular) {
            showReadErrorMessage(PLMPreviewNotRegularFileMessage(), read.details);
        } else if (!read.opened && !read.error) {
            showReadError(read.error, read.details);
        } else {
            acceptFirstRead(read);
        }
    });
    workQueue(PLMQualityOfService::UserInitiated)
        ->async([url, path, generation, font = PLMSettingsStore::sharedStore().previewTextFont(),
                 accept = std::move(accept)]() mutable {
            FirstRead read;
            read.url = url;
            read.generation = generation;
            int errorNumber = 0;
            const std::optional<PLMPreviewFileFacts> facts = statFile(path, &errorNumber);
            const PLMPreviewKind kind = PLMPreviewKindForFile(QString::fromLocal8Bit(path), facts && facts->directory);
            read.details = PLMPreviewDetails(url, facts.value_or(PLMPreviewFileFacts{}), kind.mimeName);
            bool native = false;
            if (!facts) {
                read.error = PLMErrorValue::fromFileErrno(errorNumber, url.toLocalFile(), PLMFileAccess::Read);
            } else if (kind.media && !facts->regular) {
                read.notRegular = true; // a FIFO or a device never reaches a player
            } else if (facts->directory || kind.native) {
                native = true;
            } else if (!facts->regular) {
                read.notRegular = true;
            } else {
                PLMPreviewRead bytes = PLMPreviewReadFile(path, 0, kPLMPreviewTextPageSize);
                read.opened = bytes.opened;
                read.error = bytes.error;
                read.fileSize = bytes.opened ? bytes.fileSize : facts->size;
                read.notRegular = bytes.opened && !bytes.regular;
                read.bytesRead = quint64(bytes.bytes.size());
                if (bytes.opened && bytes.regular && !bytes.error) {
                    // /proc files report 0 bytes: the read decides whether it was cut.
                    const bool cut = read.bytesRead == kPLMPreviewTextPageSize && read.fileSize != read.bytesRead;
                    read.decision = PLMFixedPreviewDecide(bytes.bytes, cut);
                    const PLMPreviewMode mode = read.decision.text ? PLMPreviewMode::Text : PLMPreviewMode::Hex;
                    const QByteArrayView shown = read.decision.text
                        ? QByteArrayView(bytes.bytes)
                        : QByteArrayView(bytes.bytes)
                              .first(qsizetype(std::min(read.bytesRead, kPLMPreviewHexPageSize)));
                    read.page
                        = PLMPreviewRenderPage(shown, mode, !read.decision.text, read.decision.encoding, 0, cut, url);
                    if (mode == PLMPreviewMode::Text) {
                        read.page.bytes = bytes.bytes;
                    }
                    PLMPreviewLayOutPage(read.page, font);
                    read.bytesRead = quint64(shown.size());
                }
            }
            PLMDispatch::async([accept = std::move(accept), read = std::move(read), native, kind]() mutable {
                accept(read, native, kind);
            });
        });
}

void PLMSidePreviewViewController::acceptFirstRead(const FirstRead &read)
{
    m_previewFileURL = read.url;
    m_previewFileSize = read.fileSize;
    m_previewOffset = 0;
    m_baseDetails = read.details;
    m_encoding = read.decision.encoding;
    m_modeControl->show();
    const bool text = read.opened && !read.error && read.decision.text;
    m_previewFileIsBinary = !text;
    m_contentMode = text ? PLMPreviewMode::Text : PLMPreviewMode::Hex;
    m_wordWrapButton->setVisible(m_contentMode == PLMPreviewMode::Text);
    setModeSegment(m_contentMode);
    if (read.error || !read.opened) {
        showReadError(read.error, read.details);
        return;
    }
    displayPage(read.page, read.url, m_contentMode, read.bytesRead);
    stopProgress();
}

void PLMSidePreviewViewController::generateNativePreview(const QUrl &url, quint64 generation, const QString &details,
                                                         bool supportsZoom)
{
    Q_UNUSED(details);
    cancelPendingPreview();
    startProgress();
    const bool directory = m_baseDetails.startsWith(QLatin1String("Folder"));
    auto show = m_lifetime.guard([this, url, generation](const QImage &image, bool zoomable) {
        if (generation != m_generation || !m_active || m_previewFileURL != url) {
            return; // superseded
        }
        showImage(image, zoomable);
    });
    m_thumbnailToken = PLMCancellationToken();
    const PLMCancellationToken token = m_thumbnailToken;
    // Icons come from the theme, on the main thread.
    auto finish = [show = std::move(show), directory, url, token](QImage image, bool zoomable) mutable {
        if (token.isCancelled()) {
            return;
        }
        if (image.isNull()) {
            image = PLMIconForURLWithoutFileAccess(url, directory, directory ? 520 : 128).toImage();
            zoomable = false;
        }
        show(image, zoomable);
    };
    workQueue(PLMQualityOfService::UserInitiated)
        ->async([url, supportsZoom, directory, token, finish = std::move(finish)]() mutable {
            const QString path = QFile::decodeName(PLMCleanLocalPathBytes(url));
            QImage image;
            if (supportsZoom && !token.isCancelled()) {
                // Only regular files reach the decoder (it checks again).
                image = PLMRenderLocalThumbnail(path, kImagePreviewPixels);
            } else if (!directory && !token.isCancelled() && PLMPreviewIsPDF(path)) {
                PLMPreviewRenderPDFFirstPage(path, token, std::move(finish));
                return;
            }
            const bool zoomable = !image.isNull();
            PLMDispatch::async([finish = std::move(finish), image = std::move(image), zoomable]() mutable {
                finish(std::move(image), zoomable);
            });
        });
}

void PLMSidePreviewViewController::showImage(const QImage &image, bool zoomable)
{
    stopProgress();
    m_previewSupportsImageZoom = zoomable;
    m_imageFitsViewport = true;
    m_textView->hide();
    m_nativeMessageView->hide();
    m_videoPlace->hide();
    m_pageRow->hide();
    m_findRow->hide();
    m_videoControlRow->hide();
    m_modeControl->hide();
    m_wordWrapButton->hide();
    m_imageView->setImage(QPixmap::fromImage(image));
    m_imageView->show();
    m_imageZoomRow->setVisible(zoomable);
    // Every picture fits, never above its size (a 520-pixel folder or page in
    // a narrow panel as after any resize; a 128-pixel icon at its size).
    m_imageView->zoomToFit();
    updateZoomControls();
    Q_EMIT contentDidChange();
}

void PLMSidePreviewViewController::updateZoomControls()
{
    const double magnification = m_imageView->magnification();
    m_zoomLabel->setText(PLMPreviewImageView::zoomLabel(magnification, m_imageFitsViewport));
    m_zoomInButton->setEnabled(canZoomImageIn());
    m_zoomOutButton->setEnabled(canZoomImageOut());
    m_fitButton->setEnabled(canZoomImageToFit());
    m_fullScreenButton->setEnabled(canOpenImageFullScreen());
}

bool PLMSidePreviewViewController::isImageVisible() const
{
    return m_imageView->isVisibleTo(this) && m_imageView->hasImage();
}

double PLMSidePreviewViewController::imageMagnification() const
{
    return m_imageView->magnification();
}

QString PLMSidePreviewViewController::zoomLabelText() const
{
    return m_zoomLabel->text();
}

bool PLMSidePreviewViewController::canZoomImageIn() const
{
    return m_previewSupportsImageZoom && isImageVisible()
        && PLMPreviewImageView::canZoomIn(m_imageView->magnification());
}

bool PLMSidePreviewViewController::canZoomImageOut() const
{
    return m_previewSupportsImageZoom && isImageVisible()
        && PLMPreviewImageView::canZoomOut(m_imageView->magnification());
}

bool PLMSidePreviewViewController::canZoomImageToFit() const
{
    return m_previewSupportsImageZoom && isImageVisible();
}

bool PLMSidePreviewViewController::canOpenImageFullScreen() const
{
    return m_previewSupportsImageZoom && isImageVisible() && m_previewFileURL.isValid() && openInternalViewerHandler;
}

void PLMSidePreviewViewController::zoomImageIn()
{
    if (!canZoomImageIn()) {
        return;
    }
    m_imageView->setMagnification(PLMPreviewImageView::steppedMagnification(m_imageView->magnification(), +1),
                                  QPointF(m_imageView->viewport()->rect().center()));
    m_imageFitsViewport = false;
    updateZoomControls();
}

void PLMSidePreviewViewController::zoomImageOut()
{
    if (!canZoomImageOut()) {
        return;
    }
    m_imageView->setMagnification(PLMPreviewImageView::steppedMagnification(m_imageView->magnification(), -1),
                                  QPointF(m_imageView->viewport()->rect().center()));
    m_imageFitsViewport = false;
    updateZoomControls();
}

void PLMSidePreviewViewController::zoomImageToFit()
{
    if (!canZoomImageToFit()) {
        return;
    }
    m_imageView->zoomToFit();
    m_imageFitsViewport = true;
    updateZoomControls();
}

void PLMSidePreviewViewController::openImageFullScreen()
{
    if (!canOpenImageFullScreen()) {
        return;
    }
    openInternalViewerHandler(m_previewFileURL);
}

bool PLMSidePreviewViewController::handlePreviewKey(QKeyEvent *event)
{
    if (!m_active || event->type() != QEvent::KeyPress) {
        return false;
    }
    if (m_imageView->hasFocus() && isImageVisible() && handleImageKey(event)) {
        return true;
    }
    const QWidget *focus = QApplication::focusWidget();
    // The video's keys first, while the video has the focus.
    if (canControlPreviewVideo() && focus && (focus == m_videoPlace || m_videoPlace->isAncestorOf(focus))
        && handleVideoPlayerKey(event)) {
        return true;
    }
    // The find keys, while the focus is in the panel and it shows text.
    if (!focus || !isAncestorOf(focus) || m_contentMode != PLMPreviewMode::Text || m_textView->isHidden()) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    if (event->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        m_findRow->show();
        m_findField->setFocus(Qt::ShortcutFocusReason);
        m_findField->selectAll();
        return true;
    }
    if (event->key() == Qt::Key_G && !m_findQuery.isEmpty()) {
        if (modifiers == Qt::ControlModifier) {
            nextMatch();
            return true;
        }
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
            previousMatch();
            return true;
        }
    }
    return false;
}

bool PLMSidePreviewViewController::focusContent()
{
    if (!m_active) {
        return false;
    }
    QWidget *content = this;
    if (!m_textView->isHidden()) {
        content = m_textView;
    } else if (isImageVisible()) {
        content = m_imageView;
    } else if (m_videoPlace && !m_videoPlace->isHidden() && m_videoPlayerView) {
        content = m_videoPlayerView;
    }
    content->setFocus(Qt::TabFocusReason);
    return true;
}

bool PLMSidePreviewViewController::hasContentFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    return m_active && focus && (focus == this || isAncestorOf(focus)) && focus != m_findField;
}

bool PLMSidePreviewViewController::usesContentKey(const QKeyEvent &event) const
{
    const Qt::KeyboardModifiers modifiers
        = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const QWidget *focus = QApplication::focusWidget();
    const bool text = focus == m_textView && !m_textView->isHidden();
    if (text && modifiers == Qt::ControlModifier
        && (event.key() == Qt::Key_C || event.key() == Qt::Key_A || event.key() == Qt::Key_Insert)) {
        return true;
    }
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier)) {
        return false;
    }
    const bool vertical = event.key() == Qt::Key_Up || event.key() == Qt::Key_Down || event.key() == Qt::Key_PageUp
        || event.key() == Qt::Key_PageDown;
    const bool horizontal = event.key() == Qt::Key_Left || event.key() == Qt::Key_Right;
    const bool ends = event.key() == Qt::Key_Home || event.key() == Qt::Key_End;
    if (text) {
        return vertical || horizontal || ends;
    }
    if (focus == m_imageView && isImageVisible()) {
        // An image that fits leaves the arrows to the pane.
        return (vertical && m_imageView->verticalScrollBar()->maximum() > 0)
            || (horizontal && m_imageView->horizontalScrollBar()->maximum() > 0);
    }
    return false;
}

// Find in the page.

void PLMSidePreviewViewController::setFindQuery(const QString &query)
{
    if (m_findField->text() != query) {
        m_findField->setText(query);
    }
    cancelFindBeyondPage();
    m_findQuery = query;
    m_currentFindMatchIndex = -1;
    m_pendingFindPosition = -1;
    m_pendingFindDirection = 0;
    m_matchLabel->setToolTip(QString());
    refreshFindMatches();
}

void PLMSidePreviewViewController::refreshFindMatches()
{
    const bool text = m_contentMode == PLMPreviewMode::Text && !m_textView->isHidden();
    m_findMatches = text ? PLMPreviewFindMatches(m_currentText, m_findQuery) : QList<qsizetype>();
    if (m_pendingFindPosition >= 0 && !m_findMatches.isEmpty()) {
        // The hit found beyond the page, else the nearest end of this page.
        const auto hit = std::lower_bound(m_findMatches.cbegin(), m_findMatches.cend(), m_pendingFindPosition);
        if (hit != m_findMatches.cend() && *hit == m_pendingFindPosition) {
            m_currentFindMatchIndex = int(hit - m_findMatches.cbegin());
        } else {
            m_currentFindMatchIndex = m_pendingFindDirection < 0 ? int(m_findMatches.size() - 1) : 0;
        }
    } else if (m_currentFindMatchIndex < 0 || m_currentFindMatchIndex >= m_findMatches.size()) {
        m_currentFindMatchIndex = m_findMatches.isEmpty() ? -1 : 0;
    }
    m_pendingFindPosition = -1;
    m_pendingFindDirection = 0;
    m_previousMatchButton->setEnabled(!m_findQuery.isEmpty());
    m_nextMatchButton->setEnabled(!m_findQuery.isEmpty());
    if (m_findQuery.isEmpty()) {
        m_matchLabel->clear();
    } else if (m_findMatches.isEmpty()) {
        m_matchLabel->setText(QStringLiteral("0"));
    }
    if (m_findMatches.isEmpty()) {
        applyFindHighlights();
    } else {
        selectFindMatch(m_currentFindMatchIndex);
    }
}

void PLMSidePreviewViewController::selectFindMatch(int index)
{
    if (index < 0 || index >= m_findMatches.size()) {
        return;
    }
    m_currentFindMatchIndex = index;
    m_matchLabel->setText(QStringLiteral("%1/%2").arg(index + 1).arg(m_findMatches.size()));
    m_matchLabel->setToolTip(QString());
    QTextCursor cursor(m_textView->document());
    cursor.setPosition(int(m_findMatches[index]));
    cursor.setPosition(int(m_findMatches[index] + m_findQuery.size()), QTextCursor::KeepAnchor);
    // A hit beyond the right edge scrolls into view: the page no longer
    // keeps to its left edge.
    if (m_textView->anchorsDocumentToLeft()) {
        m_textView->setAnchorsDocumentToLeft(false);
        ++m_textViewportAnchorGeneration;
    }
    m_textView->setTextCursor(cursor);
    m_textView->ensureCursorVisible();
    applyFindHighlights();
}

void PLMSidePreviewViewController::applyFindHighlights()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (!m_findMatches.isEmpty() && !m_textView->isHidden() && m_contentMode == PLMPreviewMode::Text) {
        // Only the matches on the lines in view: a page may hold 10,000.
        const QRect view = m_textView->viewport()->rect();
        const QTextBlock first = m_textView->cursorForPosition(view.topLeft()).block();
        const QTextBlock last = m_textView->cursorForPosition(view.bottomRight()).block();
        const qsizetype from = first.isValid() ? first.position() : 0;
        const qsizetype to = last.isValid() ? last.position() + last.length() : 0;
        QColor color = PLMFeatureSelectionColor();
        color.setAlphaF(0.36f);
        QTextCharFormat format;
        format.setBackground(color);
        const qsizetype length = m_findQuery.size();
        const qsizetype documentEnd = m_textView->document()->characterCount();
        for (auto match = std::lower_bound(m_findMatches.cbegin(), m_findMatches.cend(), from - length);
             match != m_findMatches.cend() && *match < to; ++match) {
            if (*match + length > documentEnd) {
                break;
            }
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(m_textView->document());
            selection.cursor.setPosition(int(*match));
            selection.cursor.setPosition(int(*match + length), QTextCursor::KeepAnchor);
            selection.format = format;
            selections.append(selection);
        }
    }
    if (!selections.isEmpty() || !m_textView->extraSelections().isEmpty()) {
        m_textView->setExtraSelections(selections);
    }
}

int PLMSidePreviewViewController::highlightedFindMatchCount() const
{
    return int(m_textView->extraSelections().size());
}

QString PLMSidePreviewViewController::matchLabelText() const
{
    return m_matchLabel->text();
}

void PLMSidePreviewViewController::nextMatch()
{
    if (m_findQuery.isEmpty() || m_contentMode != PLMPreviewMode::Text) {
        return;
    }
    if (m_currentFindMatchIndex + 1 < m_findMatches.size()) {
        selectFindMatch(m_currentFindMatchIndex + 1);
    } else if (m_currentFindMatchIndex >= 0 && m_currentFindMatchIndex < m_findMatches.size()) {
        // From the end of the current match.
        findBeyondCurrentPage(+1, m_findMatches[m_currentFindMatchIndex] + m_findQuery.size(), 0);
    } else {
        // From the page's end less the query's length but one: a match across
        // the page end is found.
        const quint64 end = m_previewOffset + m_previewPageLength;
        const quint64 length = quint64(PLMPreviewQueryBytes(m_findQuery, m_encoding).size());
        findBeyondCurrentPage(+1, -1, length < 2 ? end : end - std::min(end, length - 1));
    }
}

void PLMSidePreviewViewController::previousMatch()
{
    if (m_findQuery.isEmpty() || m_contentMode != PLMPreviewMode::Text) {
        return;
    }
    if (m_currentFindMatchIndex > 0 && m_currentFindMatchIndex <= m_findMatches.size()) {
        selectFindMatch(m_currentFindMatchIndex - 1);
    } else if (m_currentFindMatchIndex == 0 && !m_findMatches.isEmpty()) {
        findBeyondCurrentPage(-1, m_findMatches.front(), 0);
    } else {
        const quint64 length = quint64(PLMPreviewQueryBytes(m_findQuery, m_encoding).size());
        findBeyondCurrentPage(-1, -1,
                              length > 1 ? std::min(m_previewOffset + length - 1, m_previewFileSize) : m_previewOffset);
    }
}

void PLMSidePreviewViewController::cancelFindBeyondPage()
{
    if (m_findCancel) {
        m_findCancel->store(true);
        m_findCancel.reset();
    }
}

// The file is searched from `startOffset`, or, with a `characterPosition`
// of the page, from that character's byte (found on the worker).
void PLMSidePreviewViewController::findBeyondCurrentPage(int direction, qsizetype characterPosition,
                                                         quint64 startOffset)
{
    if (!m_active || !m_previewFileURL.isValid() || m_findQuery.isEmpty()) {
        return;
    }
    cancelFindBeyondPage();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_findCancel = cancel;
    m_matchLabel->setText(QStringLiteral("…"));
    m_matchLabel->setToolTip(QString());
    const bool binary = m_previewFileIsBinary;
    // Binary content shows its bytes one by one.
    const PLMPreviewEncoding encoding = binary ? PLMPreviewEncoding::Latin1 : m_encoding;
    PLMPreviewByteFindRequest request;
    request.path = PLMCleanLocalPathBytes(m_previewFileURL);
    request.query = PLMPreviewQueryBytes(m_findQuery, encoding);
    request.fileSize = m_previewFileSize;
    request.start = startOffset;
    request.direction = direction;
    request.alignment = (encoding == PLMPreviewEncoding::UTF16LE || encoding == PLMPreviewEncoding::UTF16BE) ? 2 : 1;
    const QUrl url = m_previewFileURL;
    auto accept = m_lifetime.guard(
        [this, cancel, url, direction](const PLMPreviewByteFindResult &result, quint64 pageOffset, qsizetype position) {
            if (cancel->load() || cancel != m_findCancel || !m_active || m_previewFileURL != url) {
                return; // superseded
            }
            m_findCancel.reset();
            if (result.error) {
                m_matchLabel->setText(QStringLiteral("Error"));
                m_matchLabel->setToolTip(result.error->localizedDescription());
            } else if (result.offset == kPLMPreviewNoOffset) {
                m_matchLabel->setText(direction < 0 ? QStringLiteral("Start") : QStringLiteral("End"));
            } else {
                m_pendingFindPosition = position;
                m_pendingFindDirection = direction;
                m_previewOffset = pageOffset;
                m_scrollLoadedPreviousPageToEnd = false;
                loadCurrentPage();
            }
            Q_EMIT contentDidChange();
        });
    workQueue(PLMQualityOfService::UserInitiated)
        ->async([request, cancel, binary, encoding, characterPosition, pageBytes = m_currentPageBytes,
                 text = m_currentText, previewOffset = m_previewOffset, accept = std::move(accept)]() mutable {
            if (characterPosition >= 0) {
                request.start = previewOffset
                    + PLMPreviewByteOffsetOfCharacter(pageBytes, text, characterPosition, encoding, binary,
                                                      previewOffset);
            }
            PLMPreviewByteFindResult result = PLMPreviewFindBytes(request, *cancel);
            quint64 pageOffset = 0;
            qsizetype position = -1;
            if (!result.error && result.offset != kPLMPreviewNoOffset) {
                // The page starts a little before the hit; where the hit lands
                // in that page's text is decoded here, from the same bytes.
                pageOffset
                    = result.offset > kPLMPreviewFindContextBefore ? result.offset - kPLMPreviewFindContextBefore : 0;
                const PLMPreviewRead before = PLMPreviewReadFile(request.path, pageOffset, result.offset - pageOffset);
                position
                    = PLMPreviewTextLengthOfPrefix(before.bytes, before.bytes.size(), encoding, binary, pageOffset);
            }
            PLMDispatch::async([accept = std::move(accept), result = std::move(result), pageOffset,
                                position]() mutable { accept(result, pageOffset, position); });
        });
}

bool PLMSidePreviewViewController::handleImageKey(QKeyEvent *event)
{
    if (!canZoomImageToFit()) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    // Shift is allowed with Ctrl: "+" needs it on most layouts.
    const bool control = (modifiers & Qt::ControlModifier) && !(modifiers & (Qt::AltModifier | Qt::MetaModifier));
    if (modifiers == Qt::NoModifier
        && (event->key() == Qt::Key_F || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        openImageFullScreen();
        return true;
    }
    if (!control && modifiers != Qt::NoModifier) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Equal:
    case Qt::Key_Plus:
        zoomImageIn();
        return true;
    case Qt::Key_Minus:
        zoomImageOut();
        return true;
    case Qt::Key_0:
        zoomImageToFit();
        return true;
    default:
        break;
    }
    return false;
}

// Audio and video.

bool PLMSidePreviewViewController::isVideoCurrent(quint64 generation, quint64 token) const
{
    return m_active && generation == m_generation && token != 0 && token == m_videoPreparationToken;
}

void PLMSidePreviewViewController::prepareVideoPreview(const QUrl &url, quint64 generation, const QString &details)
{
    teardownVideoPreview();
    if (!m_active || generation != m_generation) {
        return;
    }
    const quint64 token = ++m_videoTokenCounter;
    m_videoPreparationToken = token;
    m_videoPreparing = true;
    m_videoDetails = details;
    showMessage(QStringLiteral("Checking video…"), messageSymbol(QStringLiteral("film")),
                QStringLiteral("Pelmar is validating this file before attaching the player."));
    startProgress();
    Q_EMIT contentDidChange();
    // The file is checked by ffprobe in a child that is killed when it hangs
    // or when the selection moves on; the player sees only playable files.
    m_videoProbeToken = PLMCancellationToken();
    if (!mediaPlayerFactory) {
        PLMWarmUpMediaLibraries(); // alongside the check
    }
    PLMProbeMediaFile(QFile::decodeName(PLMCleanLocalPathBytes(url)), videoWatchdogMilliseconds / 1000.0,
                      m_videoProbeToken,
                      m_lifetime.guard([this, url, generation, token](const PLMMediaProbeOutcome &outcome) {
                          if (!isVideoCurrent(generation, token) || !m_videoPreparing || outcome.cancelled) {
                              return;
                          }
                          if (outcome.timedOut) {
                              m_videoPreparing = false;
                              failVideoPreview(QStringLiteral("The file did not become playable within 8 seconds. "
                                                              "It may be damaged, incomplete, or on an unavailable "
                                                              "drive."),
                                               m_videoDetails);
                          } else if (outcome.proberMissing || outcome.probe.playable) {
                              // Without ffprobe the player's own loading decides,
                              // under the decoder watchdog.
                              m_videoPreparing = false;
                              startVideoPlayer(url, generation, token, outcome.proberMissing || outcome.probe.audio);
                          } else {
                              m_videoPreparing = false;
                              failVideoPreview(outcome.error.isEmpty()
                                                   ? QStringLiteral("The format or video stream is not supported.")
                                                   : outcome.error,
                                               m_videoDetails);
                          }
                      }));
    QTimer::singleShot(videoWatchdogMilliseconds, this, [this, generation, token] {
        if (isVideoCurrent(generation, token) && m_videoPreparing) {
            failVideoPreview(QStringLiteral("The file did not become playable within 8 seconds. It may be damaged, "
                                            "incomplete, or on an unavailable drive."),
                             m_videoDetails);
        }
    });
}

void PLMSidePreviewViewController::startVideoPlayer(const QUrl &url, quint64 generation, quint64 token, bool sound)
{
    // Waiting for the libraries and making the view are not the file's
    // doing: the decoder watchdog starts with the player.
    const auto attach = [this, url, generation, token, sound] {
        if (isVideoCurrent(generation, token) && !m_videoPlayer) {
            attachVideoPlayer(url, m_videoDetails, sound);
        }
    };
    auto viewThenPlayer = m_lifetime.guard([this, generation, token, attach] {
        if (!isVideoCurrent(generation, token) || m_videoPlayer) {
            return;
        }
        if (m_videoPlayerView) {
            attach();
            return;
        }
        // The first view starts Qt Multimedia's back end: an event of its own.
        m_videoPlayerView = new PLMPreviewVideoPlayerView(m_videoPlace);
        m_videoPlayerView->setObjectName(QStringLiteral("PLMPreviewVideoPlayerView"));
        m_videoPlayerView->singleClickHandler = [this] { togglePreviewVideoPlayback(); };
        m_videoPlayerView->fullScreenToggleHandler = [this] { togglePreviewVideoFullScreen(); };
        m_videoPlayerView->keyHandler = [this](QKeyEvent *event) { return handleVideoPlayerKey(event); };
        m_videoPlayerView->playPauseHandler = [this] { togglePreviewVideoPlayback(); };
        m_videoPlayerView->seekHandler = [this](qint64 milliseconds) {
            if (canControlPreviewVideo()) {
                m_videoPlayer->setPosition(PLMVideoSeekTarget(milliseconds, 0, m_videoPlayer->duration()));
                updateVideoControls();
            }
        };
        m_videoPlace->layout()->addWidget(m_videoPlayerView);
        QTimer::singleShot(0, this, attach);
    });
    if (mediaPlayerFactory) {
        viewThenPlayer();
    } else {
        PLMWarmUpMediaLibraries(std::move(viewThenPlayer));
    }
}

void PLMSidePreviewViewController::attachVideoPlayer(const QUrl &url, const QString &details, bool sound)
{
    Q_UNUSED(details);
    std::unique_ptr<PLMPreviewMediaPlayer> made = mediaPlayerFactory
        ? mediaPlayerFactory(m_videoPlayerView->videoSink())
        : PLMMakeQtPreviewMediaPlayer(m_videoPlayerView->videoSink(), sound);
    PLMPreviewMediaPlayer *player = made.release();
    m_videoPlayer = player;
    connect(player, &PLMPreviewMediaPlayer::statusChanged, this,
            [this, player](PLMPreviewMediaPlayer::Status status, const QString &error) {
                videoStatusChanged(player, int(status), error);
            });
    connect(player, &PLMPreviewMediaPlayer::playingChanged, this, [this, player] {
        if (player == m_videoPlayer) {
            updateVideoControls();
        }
    });
    m_nativeMessageView->hide();
    m_videoPlace->show();
    m_videoControlRow->show();
    m_videoTimeLabel->setText(QStringLiteral("Preparing…"));
    player->load(url);
    const quint64 generation = m_generation;
    const quint64 token = m_videoPreparationToken;
    QTimer::singleShot(videoWatchdogMilliseconds, this, [this, generation, token, player] {
        if (isVideoCurrent(generation, token) && m_videoPlayer == player && !m_videoPlaybackAvailable) {
            failVideoPreview(QStringLiteral("The video decoder did not become ready within 8 seconds. The preview "
                                            "player was stopped."),
                             m_videoDetails);
        }
    });
    Q_EMIT contentDidChange();
}

void PLMSidePreviewViewController::videoStatusChanged(PLMPreviewMediaPlayer *player, int status, const QString &error)
{
    if (player != m_videoPlayer || !m_active) {
        return;
    }
    switch (PLMPreviewMediaPlayer::Status(status)) {
    case PLMPreviewMediaPlayer::Status::Ready:
        m_videoPlaybackAvailable = true;
        stopProgress();
        if (player->hasVideo()) {
            m_nativeMessageView->hide();
            m_videoPlace->show();
        } else {
            // Sound alone: the controls, and the item's icon in place of a picture.
            m_videoPlace->hide();
            showMessage(QString(), QIcon(PLMIconForURLWithoutFileAccess(m_previewFileURL, false, 34)), QString());
        }
        m_videoControlRow->show();
        m_videoClock->start();
        updateVideoControls();
        Q_EMIT contentDidChange();
        break;
    case PLMPreviewMediaPlayer::Status::Stalled:
        failVideoPreview(QStringLiteral("Playback stalled. The isolated preview player was stopped; file browsing "
                                        "remains available."),
                         m_videoDetails);
        break;
    case PLMPreviewMediaPlayer::Status::Ended:
        stopPreviewVideo();
        break;
    case PLMPreviewMediaPlayer::Status::Failed:
        failVideoPreview(error.isEmpty() ? QStringLiteral("The video stream could not be decoded.") : error,
                         m_videoDetails);
        break;
    case PLMPreviewMediaPlayer::Status::Loading:
        break;
    }
}

void PLMSidePreviewViewController::failVideoPreview(const QString &reason, const QString &details)
{
    teardownVideoPreview();
    stopProgress();
    showMessage(QStringLiteral("Cannot play this video"), messageSymbol(QStringLiteral("exclamationmark.triangle")),
                reason.isEmpty() ? QStringLiteral("The format is unsupported or the file is damaged.") : reason);
    const QString line = QStringLiteral("Preview unavailable: ") + reason;
    m_detailsLabel->setText(details.isEmpty() ? line : QString(details + u'\n' + line));
    Q_EMIT contentDidChange();
}

void PLMSidePreviewViewController::teardownVideoPreview()
{
    if (m_videoPlayerView) {
        ++m_videoPlayerView->clickGeneration; // a pending single click is dropped
    }
    exitPreviewVideoFullScreenIfNeeded();
    m_videoPreparationToken = 0;
    m_videoPreparing = false;
    m_videoPlaybackAvailable = false;
    m_videoProbeToken.cancel(); // kills a prober still running
    m_videoClock->stop();
    if (m_videoPlayer) {
        // Never waited for: the player stops decoding and goes with the next
        // turn of the event loop.
        PLMPreviewMediaPlayer *player = std::exchange(m_videoPlayer, nullptr);
        disconnect(player, nullptr, this, nullptr);
        player->shutDown();
        player->deleteLater();
    }
    m_videoPlace->hide();
    m_videoControlRow->hide();
    if (m_videoPlayerView) {
        m_videoPlayerView->setPlaybackState(false, false, 0, std::nullopt);
    }
}

bool PLMSidePreviewViewController::canControlPreviewVideo() const
{
    return m_active && m_videoPlaybackAvailable && m_videoPlayer != nullptr;
}

bool PLMSidePreviewViewController::isPreviewVideoFullScreen() const
{
    return m_videoFullScreen || (m_videoPlayerView && m_videoPlayerView->isFullScreen());
}

bool PLMSidePreviewViewController::isPreviewVideoPlaying() const
{
    return m_videoPlayer && m_videoPlayer->isPlaying();
}

qint64 PLMSidePreviewViewController::previewVideoPosition() const
{
    return m_videoPlayer ? m_videoPlayer->position() : 0;
}

QString PLMSidePreviewViewController::videoTimeText() const
{
    return m_videoTimeLabel->text();
}

void PLMSidePreviewViewController::updateVideoControls()
{
    if (m_videoPlayer && m_videoPlaybackAvailable) {
        m_videoTimeLabel->setText(PLMVideoTimeString(m_videoPlayer->position(), m_videoPlayer->duration()));
    }
    const bool playing = isPreviewVideoPlaying();
    if (m_videoPlayerView) {
        m_videoPlayerView->setPlaybackState(canControlPreviewVideo(), playing, previewVideoPosition(),
                                            m_videoPlayer ? m_videoPlayer->duration() : std::nullopt);
    }
    const QString title = playing ? QStringLiteral("Pause") : QStringLiteral("Play");
    const QString symbol = playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    if (m_videoPlayPauseButton->property(kSymbolProperty).toString() != symbol) {
        const QIcon icon = PLMMenuImageWithSymbols({symbol});
        // A theme may hold one of the two symbols only: the other state's icon must not stay behind its glyph.
        m_videoPlayPauseButton->setText(playing ? QStringLiteral("❚❚") : QStringLiteral("▶"));
        m_videoPlayPauseButton->setIcon(
            icon.isNull() ? QIcon()
                          : tintedSymbol(
                              symbol, PLMFeatureReadableTextColor(PLMFeatureTextColor(), PLMFeatureBackgroundColor())));
        m_videoPlayPauseButton->setProperty(kSymbolProperty, symbol);
    }
    m_videoPlayPauseButton->setAccessibleName(title);
    m_videoPlayPauseButton->setToolTip(title + QStringLiteral(". Space also works while the player is focused."));
    const bool full = isPreviewVideoFullScreen();
    const QString fullTitle = full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen");
    m_videoFullScreenButton->setAccessibleName(fullTitle);
    m_videoFullScreenButton->setToolTip(fullTitle + QStringLiteral(". Double-click the video or press F."));
}

void PLMSidePreviewViewController::togglePreviewVideoPlayback()
{
    if (!canControlPreviewVideo()) {
        return;
    }
    if (m_videoPlayer->isPlaying()) {
        m_videoPlayer->pause();
    } else {
        m_videoPlayer->play();
    }
    updateVideoControls();
}

void PLMSidePreviewViewController::stopPreviewVideo()
{
    if (!canControlPreviewVideo()) {
        return;
    }
    m_videoPlayer->pause();
    m_videoPlayer->setPosition(0);
    updateVideoControls();
}

void PLMSidePreviewViewController::rewindPreviewVideo()
{
    seekPreviewVideoBySeconds(-10);
}

void PLMSidePreviewViewController::forwardPreviewVideo()
{
    seekPreviewVideoBySeconds(10);
}

void PLMSidePreviewViewController::seekPreviewVideoBySeconds(int seconds)
{
    if (!canControlPreviewVideo()) {
        return;
    }
    m_videoPlayer->setPosition(
        PLMVideoSeekTarget(m_videoPlayer->position(), qint64(seconds) * 1000, m_videoPlayer->duration()));
}

void PLMSidePreviewViewController::togglePreviewVideoFullScreen()
{
    if (!canControlPreviewVideo() || !m_videoPlayer->hasVideo()) {
        return;
    }
    if (isPreviewVideoFullScreen()) {
        exitPreviewVideoFullScreenIfNeeded();
        m_videoPlayerView->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_videoPlayerView->setFullScreen(true);
    m_videoFullScreen = m_videoPlayerView->isFullScreen();
    updateVideoControls();
    if (m_videoFullScreen) {
        m_videoPlayerView->activateWindow();
        m_videoPlayerView->setFocus(Qt::OtherFocusReason);
    } else {
        m_videoTimeLabel->setText(QStringLiteral("Full screen unavailable"));
    }
}

void PLMSidePreviewViewController::exitPreviewVideoFullScreenIfNeeded()
{
    if (m_videoPlayerView && m_videoPlayerView->isFullScreen()) {
        m_videoPlayerView->setFullScreen(false);
    }
    m_videoFullScreen = false;
    updateVideoControls();
}

bool PLMSidePreviewViewController::handleVideoPlayerKey(QKeyEvent *event)
{
    if (!canControlPreviewVideo() || event->type() != QEvent::KeyPress
        || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        forwardPreviewVideo();
        return true;
    case Qt::Key_Left:
        rewindPreviewVideo();
        return true;
    case Qt::Key_Space:
        togglePreviewVideoPlayback();
        return true;
    case Qt::Key_F:
        togglePreviewVideoFullScreen();
        return true;
    case Qt::Key_Escape:
        if (isPreviewVideoFullScreen()) {
            exitPreviewVideoFullScreenIfNeeded();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PLMSidePreviewViewController::cancelPendingPreview()
{
    m_thumbnailToken.cancel();
    teardownVideoPreview();
    stopProgress();
}

// Pages.

quint64 PLMSidePreviewViewController::pageSizeForCurrentMode() const
{
    return PLMPreviewPageSize(m_contentMode, m_previewFileIsBinary);
}

void PLMSidePreviewViewController::loadCurrentPage()
{
    if (!m_active || !m_previewFileURL.isValid() || m_contentMode == PLMPreviewMode::None || m_pageLoadInProgress) {
        return;
    }
    m_pageLoadInProgress = true;
    cancelPendingPreview();
    const quint64 generation = ++m_generation;
    const QUrl url = m_previewFileURL;
    const quint64 offset = m_previewOffset;
    const quint64 pageSize = pageSizeForCurrentMode();
    const PLMPreviewMode mode = m_contentMode;
    const bool binary = m_previewFileIsBinary;
    const PLMPreviewEncoding encoding = m_encoding;
    const QString details = m_baseDetails;
    startProgress();
    auto accept = m_lifetime.guard(
        [this, url, mode, details, generation](const PLMPreviewRead &read, const PLMPreviewPage &page) {
            if (generation != m_generation || !m_active || m_previewFileURL != url || m_contentMode != mode) {
                return;
            }
            m_pageLoadInProgress = false;
            if (read.opened && read.regular) {
                // The file may have grown or shrunk since the first read.
                m_previewFileSize = read.fileSize;
            }
            if (read.opened && read.regular && !read.error) {
                displayPage(page, url, mode, quint64(read.bytes.size()));
                stopProgress();
            } else if (read.opened && !read.regular) {
                showReadErrorMessage(PLMPreviewNotRegularFileMessage(), details);
            } else {
                showReadError(read.error, details);
            }
        });
    workQueue(PLMQualityOfService::UserInitiated)
        ->async([path = PLMCleanLocalPathBytes(url), url, offset, pageSize, mode, binary, encoding,
                 font = PLMSettingsStore::sharedStore().previewTextFont(), accept = std::move(accept)]() mutable {
            PLMPreviewRead read = PLMPreviewReadFile(path, offset, pageSize);
            PLMPreviewPage page;
            if (read.opened && read.regular && !read.error) {
                const bool cut = offset + quint64(read.bytes.size()) < read.fileSize;
                page = PLMPreviewRenderPage(read.bytes, mode, binary, encoding, offset, cut, url);
                if (mode == PLMPreviewMode::Text) {
                    page.bytes = read.bytes;
                }
                PLMPreviewLayOutPage(page, font);
            }
            PLMDispatch::async([accept = std::move(accept), read = std::move(read), page = std::move(page)]() mutable {
                accept(read, page);
            });
        });
}

void PLMSidePreviewViewController::displayPage(const PLMPreviewPage &page, const QUrl &url, PLMPreviewMode mode,
                                               quint64 pageLength)
{
    m_contentMode = mode;
    m_currentText = page.text;
    m_currentTextURL = url;
    m_currentPage = page;
    m_currentPageBytes = page.bytes;
    m_previewPageLength = pageLength;
    beginTextViewportAnchor();
    m_textView->show();
    m_imageView->hide();
    m_videoPlace->hide();
    m_nativeMessageView->hide();
    m_imageZoomRow->hide();
    m_videoControlRow->hide();
    m_wordWrapButton->setVisible(mode == PLMPreviewMode::Text);
    applyWordWrapPreference();
    renderCurrentText();
    resetTextViewportToPoint({0, 0});
    const bool toEnd = m_scrollLoadedPreviousPageToEnd;
    m_scrollLoadedPreviousPageToEnd = false;
    scheduleTextViewportReset(url, mode, m_generation, m_textViewportAnchorGeneration, toEnd, 3);
    updatePageControls();
    Q_EMIT contentDidChange();
}

void PLMSidePreviewViewController::renderCurrentText()
{
    if (!m_currentTextURL.isValid()) {
        return;
    }
    const QColor textColor
        = PLMFeatureReadableTextColor(PLMFeatureEditorTextColor(), PLMFeatureEditorBackgroundColor());
    m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
    m_textView->setLineNumbersVisible(m_contentMode != PLMPreviewMode::Hex);
    // A page's document was laid out on its worker; only a short text is
    // made here.
    m_textView->adoptDocument(m_currentPage.document ? m_currentPage.document
                                                     : PLMPreviewSmallDocument(m_currentText, m_textView->font()));
    if (m_currentPage.coloured && m_contentMode == PLMPreviewMode::Text && !m_previewFileIsBinary) {
        m_textView->setSyntaxRanges(m_currentPage.ranges, PLMTextHighlighter::paletteForTextColor(textColor));
    } else {
        m_textView->clearSyntaxRanges();
    }
    m_textView->ruler()->invalidateLineNumbers();
    refreshFindMatches();
}

void PLMSidePreviewViewController::showReadError(const std::optional<PLMErrorValue> &error, const QString &details)
{
    QString message = error ? error->localizedDescription() : QString();
    if (message.isEmpty()) {
        message = QStringLiteral("The file could not be read.");
    }
    showReadErrorMessage(message, details);
}

void PLMSidePreviewViewController::showReadErrorMessage(const QString &message, const QString &details)
{
    m_pageLoadInProgress = false;
    stopProgress();
    m_currentText = message;
    m_currentTextURL = m_previewFileURL;
    m_currentPage = {};
    m_textView->setLineNumbersVisible(false);
    m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
    m_textView->adoptDocument(PLMPreviewSmallDocument(message, m_textView->font()));
    m_textView->clearSyntaxRanges();
    m_textView->show();
    for (QWidget *view : {static_cast<QWidget *>(m_imageView), m_videoPlace, m_nativeMessageView, m_imageZoomRow,
                          m_videoControlRow, m_pageRow, m_findRow}) {
        view->hide();
    }
    resetTextViewportToPoint({0, 0});
    const QString line = QStringLiteral("Preview unavailable: ") + message;
    m_detailsLabel->setText(details.isEmpty() ? line : QString(details + u'\n' + line));
    Q_EMIT contentDidChange();
}

void PLMSidePreviewViewController::updatePageControls()
{
    const quint64 offset = m_previewOffset;
    const quint64 size = m_previewFileSize;
    const quint64 pageSize = pageSizeForCurrentMode();
    const quint64 end = std::min(offset + m_previewPageLength, size);
    m_previousPageButton->setEnabled(offset > 0);
    m_nextPageButton->setEnabled(end < size);
    m_pageRow->setVisible(size > pageSize);
    {
        const QSignalBlocker blocker(m_pageSlider);
        m_pageSlider->setValue(int(std::lround(PLMPreviewSliderValue(offset, pageSize, size) * kSliderRange)));
    }
    m_pageLabel->setText(
        QStringLiteral("%1–%2 of %3").arg(PLMHumanSize(offset), PLMHumanSize(end), PLMHumanSize(size)));
    m_detailsLabel->setText(m_pageRow->isHidden()
                                ? m_baseDetails
                                : QString(m_baseDetails + QStringLiteral("\nPreview page ") + m_pageLabel->text()));
}

void PLMSidePreviewViewController::previousPage()
{
    if (m_pageLoadInProgress || m_previewOffset == 0) {
        return;
    }
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewOffset = PLMPreviewPreviousOffset(m_previewOffset, pageSizeForCurrentMode());
    loadCurrentPage();
}

void PLMSidePreviewViewController::nextPage()
{
    if (m_pageLoadInProgress) {
        return;
    }
    const std::optional<quint64> next
        = PLMPreviewNextOffset(m_previewOffset, pageSizeForCurrentMode(), m_previewFileSize);
    if (!next) {
        return;
    }
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewOffset = *next;
    loadCurrentPage();
}

void PLMSidePreviewViewController::pageSliderChanged()
{
    if (m_pageLoadInProgress) {
        return;
    }
    const std::optional<quint64> offset = PLMPreviewSliderOffset(double(m_pageSlider->value()) / kSliderRange,
                                                                 pageSizeForCurrentMode(), m_previewFileSize);
    if (!offset) {
        return;
    }
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewOffset = *offset;
    loadCurrentPage();
}

void PLMSidePreviewViewController::scrollAcrossPageBoundary(int direction)
{
    if (!m_active || m_pageLoadInProgress || m_pageRow->isHidden()) {
        return;
    }
    const quint64 pageSize = pageSizeForCurrentMode();
    if (direction <= 0) {
        if (m_previewOffset == 0) {
            return;
        }
        m_previewOffset = PLMPreviewPreviousOffset(m_previewOffset, pageSize);
        m_scrollLoadedPreviousPageToEnd = true;
        loadCurrentPage();
        return;
    }
    const std::optional<quint64> next = PLMPreviewNextOffset(m_previewOffset, pageSize, m_previewFileSize);
    if (!next) {
        return;
    }
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewOffset = *next;
    loadCurrentPage();
}

void PLMSidePreviewViewController::modeChanged(int segment)
{
    if (!m_active || !m_previewFileURL.isValid() || segment < 0 || segment == int(m_contentMode)) {
        setModeSegment(m_contentMode);
        return;
    }
    if (m_pageLoadInProgress) {
        // The page of the old mode is dropped when it arrives.
        ++m_generation;
        m_pageLoadInProgress = false;
    }
    cancelFindBeyondPage();
    m_contentMode = PLMPreviewMode(segment);
    m_wordWrapButton->setVisible(segment == 0);
    m_scrollLoadedPreviousPageToEnd = false;
    m_previewOffset = PLMPreviewAlignedOffset(m_previewOffset, pageSizeForCurrentMode());
    setModeSegment(m_contentMode);
    loadCurrentPage();
}

void PLMSidePreviewViewController::setModeSegment(PLMPreviewMode mode)
{
    for (int segment = 0; segment < 2; ++segment) {
        m_modeButtons[segment]->setChecked(int(mode) == segment);
    }
}

// Word wrap.

void PLMSidePreviewViewController::applyWordWrapPreference()
{
    const bool wrap = m_wordWrapButton->isChecked();
    m_textView->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m_textView->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    if (!wrap) {
        resetTextViewportToPoint({0, m_textView->verticalScrollBar()->value()});
    }
    m_textView->ruler()->invalidateLineNumbers();
}

void PLMSidePreviewViewController::toggleWordWrap()
{
    PLMSettingsStore::sharedStore().setPreviewWordWrap(m_wordWrapButton->isChecked());
    applyWordWrapPreference();
}

bool PLMSidePreviewViewController::canToggleTextWordWrap() const
{
    return m_active && m_contentMode == PLMPreviewMode::Text && !m_wordWrapButton->isHidden();
}

bool PLMSidePreviewViewController::isTextWordWrapEnabled() const
{
    return m_wordWrapButton->isChecked();
}

void PLMSidePreviewViewController::toggleTextWordWrap()
{
    if (!canToggleTextWordWrap()) {
        QApplication::beep();
        return;
    }
    m_wordWrapButton->setChecked(!m_wordWrapButton->isChecked());
    toggleWordWrap();
}

// Theme and viewport.

void PLMSidePreviewViewController::applyTheme()
{
    const QColor background = PLMFeatureBackgroundColor();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, PLMFeatureReadableTextColor(PLMFeatureTextColor(), background));
    setPalette(palette);
    PLMApplyFeatureViewTheme(this);
    PLMApplyFeatureTextViewTheme(m_textView);
    PLMInstallFeatureScrollers(m_textView);
    // Wrapped text has no horizontal scroller.
    m_textView->setHorizontalScrollBarPolicy(m_wordWrapButton->isChecked() ? Qt::ScrollBarAlwaysOff
                                                                           : Qt::ScrollBarAlwaysOn);
    QPalette details = m_detailsLabel->palette();
    details.setColor(
        QPalette::WindowText,
        PLMFeatureBlendColor(PLMFeatureReadableTextColor(PLMFeatureTextColor(), background), background, 0.35));
    m_detailsLabel->setPalette(details);
    const QColor iconColor = PLMFeatureReadableTextColor(PLMFeatureTextColor(), background);
    for (QToolButton *button : findChildren<QToolButton *>()) {
        const QString symbol = button->property(kSymbolProperty).toString();
        if (!symbol.isEmpty()) {
            button->setIcon(tintedSymbol(symbol, iconColor));
        }
    }
    m_nativeMessageDetail->setPalette(details);
    if (m_currentTextURL.isValid()) {
        // New colours and font, the same text.
        const QColor textColor
            = PLMFeatureReadableTextColor(PLMFeatureEditorTextColor(), PLMFeatureEditorBackgroundColor());
        m_textView->setFont(PLMSettingsStore::sharedStore().previewTextFont());
        m_textView->setSyntaxPalette(PLMTextHighlighter::paletteForTextColor(textColor));
    }
}

void PLMSidePreviewViewController::beginTextViewportAnchor()
{
    ++m_textViewportAnchorGeneration;
    m_textView->setAnchorsDocumentToLeft(true);
}

void PLMSidePreviewViewController::resetTextViewportToPoint(QPoint point)
{
    m_textView->horizontalScrollBar()->setValue(point.x());
    m_textView->verticalScrollBar()->setValue(point.y());
}

void PLMSidePreviewViewController::scheduleTextViewportReset(const QUrl &url, PLMPreviewMode mode, quint64 generation,
                                                             quint64 anchorGeneration, bool scrollToEnd,
                                                             int remainingPasses)
{
    auto pass = [this, url, mode, generation, anchorGeneration, scrollToEnd, remainingPasses] {
        textViewportPass(url, mode, generation, anchorGeneration, scrollToEnd);
        if (remainingPasses > 0) {
            scheduleTextViewportReset(url, mode, generation, anchorGeneration, scrollToEnd, remainingPasses - 1);
        }
    };
    if (remainingPasses > 0) {
        PLMDispatch::async(PLMDispatch::mainQueue(), m_lifetime, std::move(pass));
    } else {
        // A last pass once late layouts (fonts, scroll bars) have settled.
        PLMDispatch::after(std::chrono::milliseconds(280), PLMDispatch::mainQueue(), m_lifetime,
                           [this, url, mode, generation, anchorGeneration, scrollToEnd] {
                               textViewportPass(url, mode, generation, anchorGeneration, scrollToEnd);
                           });
    }
}

void PLMSidePreviewViewController::textViewportPass(const QUrl &url, PLMPreviewMode mode, quint64 generation,
                                                    quint64 anchorGeneration, bool scrollToEnd)
{
    if (!m_active || generation != m_generation || anchorGeneration != m_textViewportAnchorGeneration
        || url != m_currentTextURL || mode != m_contentMode) {
        return;
    }
    const int end = m_textView->verticalScrollBar()->maximum();
    resetTextViewportToPoint({0, scrollToEnd && end > 0 ? end : 0});
    if (m_currentFindMatchIndex >= 0 && m_currentFindMatchIndex < m_findMatches.size()) {
        m_textView->ensureCursorVisible(); // the selected match stays in view
        applyFindHighlights();
    }
}

void PLMSidePreviewViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_imageFitsViewport && isImageVisible()) {
        m_imageView->zoomToFit();
    }
    if (m_textView->anchorsDocumentToLeft()) {
        resetTextViewportToPoint({0, m_textView->verticalScrollBar()->value()});
    }
    applyFindHighlights();
}

void PLMSidePreviewViewController::startProgress()
{
    m_progressIndicator->show();
}

void PLMSidePreviewViewController::stopProgress()
{
    m_progressIndicator->hide();
}

// Reading for tests and the window.

QString PLMSidePreviewViewController::titleText() const
{
    return m_titleLabel->text();
}

QString PLMSidePreviewViewController::detailsText() const
{
    return m_detailsLabel->text();
}

QString PLMSidePreviewViewController::pageLabelText() const
{
    return m_pageLabel->text();
}

QString PLMSidePreviewViewController::messageTitleText() const
{
    return m_nativeMessageView->isHidden() ? QString() : m_nativeMessageTitle->text();
}

bool PLMSidePreviewViewController::isPageRowVisible() const
{
    return !m_pageRow->isHidden();
}

bool PLMSidePreviewViewController::isTextVisible() const
{
    return !m_textView->isHidden();
}

bool PLMSidePreviewViewController::isMessageVisible() const
{
    return !m_nativeMessageView->isHidden();
}

QAbstractButton *PLMSidePreviewViewController::nextPageButton() const
{
    return m_nextPageButton;
}

QAbstractButton *PLMSidePreviewViewController::previousPageButton() const
{
    return m_previousPageButton;
}

QAbstractButton *PLMSidePreviewViewController::modeButton(int segment) const
{
    return m_modeButtons[segment == 0 ? 0 : 1];
}
