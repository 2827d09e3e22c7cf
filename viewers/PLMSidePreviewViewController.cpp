// SPDX-License-Identifier: GPL-3.0-or-later
#include "viewers/PLMSidePreviewViewController.h"

#include "core/PLMHumanSize.h"
#include "core/PLMMountDetection.h"
#include "core/PLMSettingsStore.h"
#include "ui/PLMFeatureTheme.h"
#include "viewers/PLMSidePreviewFindRow.h"
#include "viewers/PLMSidePreviewImageDisplay.h"
#include "viewers/PLMSidePreviewLoading.h"
#include "viewers/PLMSidePreviewMediaDisplay.h"
#include "viewers/PLMSidePreviewPageRow.h"
#include "viewers/PLMSidePreviewTextPages.h"
#include "viewers/PLMSidePreviewWidgets.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs the side preview panel: it builds the widgets, sorts a selection into cases, starts the
// work on it and passes the result to the text, image or media display. A selection enters through
// previewURLs(), which resets the panel and then shows a message, counts totals or reads one item;
// the read comes back through acceptFirstRead(). m_generation ties these steps together: it rises
// on each reset, so an answer carrying an older number is ignored. The displays call back through
// the host methods near the end to claim the content area, set the details or report a change.
const char kIdleDetails[] = "Preview stays idle until you select a local item.";

// The last path component; a folder's URL may end with "/".
QString lastComponentOr(const QUrl &url, const QString &fallback)
{
    // Trailing slashes are cut first, because the section after a final "/" would be empty:
    // "/home/docs/" becomes "/home/docs" and yields "docs". The size check keeps the root "/"
    // whole; its last section is empty, so the caller's fallback is returned.
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const QString name = path.section(u'/', -1);
    return name.isEmpty() ? fallback : name;
}

} // namespace

// The displays are made before buildView(), which places their widgets in its layouts. The find
// row takes a reference to the pages, so the pages come first. The progress bar and labels are
// still null while the displays are being constructed.
PLMSidePreviewViewController::PLMSidePreviewViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PLMSidePreviewViewController"));
    m_pages = new PLMSidePreviewTextPages(*this, this);
    m_find = new PLMSidePreviewFindRow(*this, *m_pages, this);
    m_image = new PLMSidePreviewImageDisplay(*this, openInternalViewerHandler, this);
    m_media = new PLMSidePreviewMediaDisplay(*this, this);
    buildView();
}

PLMSidePreviewViewController::~PLMSidePreviewViewController()
{
    // Ending the lifetime first keeps guarded worker callbacks from running on a half-destroyed
    // panel. The cancel that follows still needs the displays and the progress bar; as child
    // widgets and objects they live until the base class destructor. The settings observer
    // captures this unguarded, so it is removed here as well.
    m_lifetime.end();
    cancelPendingPreview();
    m_settingsObserver.remove();
}

void PLMSidePreviewViewController::buildView()
{
    // A child widget does not paint its own background by default; without this the Window colour
    // set in applyTheme() would not show.
    setAutoFillBackground(true);
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(9);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->addWidget(buildHeader());

    // Title.
    auto *titleRow = new QHBoxLayout;
    m_titleLabel = new QLabel(QStringLiteral("Select an item"));
    m_titleLabel->setObjectName(QStringLiteral("PLMPreviewTitle"));
    m_titleLabel->setFont(PLMPreviewSizedFont(font(), 12, QFont::DemiBold));
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The ignored horizontal policy keeps a long file name from setting the panel's width; the
    // name wraps inside the width it is given.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(m_titleLabel, 1);
    stack->addWidget(PLMPreviewRow(titleRow, 32));

    stack->addWidget(m_image->zoomRow());
    stack->addWidget(m_pages->pageRow()->row());
    stack->addWidget(m_find->row());
    stack->addWidget(m_media->controlRow());

    // Content area: every display in the same cell, one shown at a time.
    auto *contentArea = new QWidget;
    contentArea->setMinimumHeight(180);
    contentArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    auto *cell = new QGridLayout(contentArea);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->addWidget(m_image->view(), 0, 0);
    cell->addWidget(m_pages->textView(), 0, 0);
    cell->addWidget(m_media->place(), 0, 0);
    // The message and then the progress bar are added after the displays, so they are stacked
    // above them in the shared cell and the bar can be seen over content.
    cell->addWidget(buildMessageView(), 0, 0, Qt::AlignCenter);
    m_progressIndicator = new QProgressBar;
    m_progressIndicator->setRange(0, 0); // spinning
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(48, 8);
    m_progressIndicator->hide();
    cell->addWidget(m_progressIndicator, 0, 0, Qt::AlignCenter);
    stack->addWidget(contentArea, 1);

    m_detailsLabel = new QLabel(QLatin1String(kIdleDetails));
    m_detailsLabel->setObjectName(QStringLiteral("PLMPreviewDetails"));
    m_detailsLabel->setFont(
        PLMPreviewSizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11, QFont::Normal));
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapped details may grow to 90 pixels and no further, so a long text cannot squeeze the
    // content area away.
    m_detailsLabel->setMaximumHeight(90);
    m_detailsLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(m_detailsLabel);

    setMinimumWidth(0);
    // Runs last because it recolours the labels created above and finds the tool buttons by
    // walking the children, so the rows must already be in the panel.
    applyTheme();
}

// The wrap button and the Text/Hex switch belong to the pages object, which handles their clicks;
// the header only gives them a place. The other two buttons call the panel's own methods, which
// look up the owner's handler at click time, so handlers may be set after construction.
QWidget *PLMSidePreviewViewController::buildHeader()
{
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *heading = new QLabel(QStringLiteral("Preview"));
    heading->setFont(PLMPreviewSizedFont(font(), 13, QFont::DemiBold));
    header->addWidget(heading);
    header->addStretch(1);
    header->addWidget(m_pages->wordWrapButton());
    header->addWidget(m_pages->modeControl());
    m_quickLookButton
        = PLMPreviewIconButton(QStringLiteral("eye"), QStringLiteral("Quick Look"),
                               QStringLiteral("Open the full Quick Look panel (Super+Q)."), QStringLiteral("👁"));
    connect(m_quickLookButton, &QToolButton::clicked, this, [this] { openQuickLook(); });
    header->addWidget(m_quickLookButton);
    m_closeButton = PLMPreviewIconButton(QStringLiteral("xmark"), QStringLiteral("Hide Preview Pane"),
                                         QStringLiteral("Hide Preview Pane (Shift+F3)."), QStringLiteral("×"));
    m_closeButton->setObjectName(QStringLiteral("PLMSidePreviewCloseButton"));
    m_closeButton->setFixedSize(24, 22);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closePreview(); });
    header->addWidget(m_closeButton);
    return PLMPreviewRow(header, 24);
}

QWidget *PLMSidePreviewViewController::buildMessageView()
{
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
    m_nativeMessageTitle->setFont(PLMPreviewSizedFont(font(), 13, QFont::DemiBold));
    m_nativeMessageTitle->setAlignment(Qt::AlignCenter);
    m_nativeMessageTitle->setWordWrap(true);
    message->addWidget(m_nativeMessageTitle);
    m_nativeMessageDetail = new QLabel;
    m_nativeMessageDetail->setFont(PLMPreviewSizedFont(font(), 11, QFont::Normal));
    m_nativeMessageDetail->setAlignment(Qt::AlignCenter);
    m_nativeMessageDetail->setWordWrap(true);
    message->addWidget(m_nativeMessageDetail);
    // An explicit hide() keeps the message hidden when the panel is shown later, and it is also
    // the state that isMessageVisible() and messageTitleText() read.
    m_nativeMessageView->hide();
    return m_nativeMessageView;
}

// Activation.

void PLMSidePreviewViewController::setActive(bool active)
{
    // Repeating the current state does nothing, so a second setActive(true) does not disturb the
    // item on show.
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
        // The observer is removed while the panel is off, so a theme change made in that time is
        // picked up here. Nothing is loaded on activation: the selection was cleared when the
        // panel went off, and the window has to call previewURLs() again.
        applyTheme();
        return;
    }
    ++m_generation; // every pending result is dropped
    m_urls.clear();
    cancelPendingPreview();
    m_pages->clear();
    m_find->clear();
    m_image->clear();
    hideContentViews();
    m_settingsObserver.remove();
}

void PLMSidePreviewViewController::hideContentViews()
{
    m_image->hide();
    m_pages->hide();
    m_find->hideRow();
    m_media->hide();
    m_nativeMessageView->hide();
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
    m_pages->clear();
    m_find->clear();
    m_image->clear();
    hideContentViews();
}

// Tests the cases from cheapest to most costly: nothing selected, a network mount, several items,
// a non-local URL, and last a single local item that is read. Calls made while the panel is off
// are dropped, not remembered.
void PLMSidePreviewViewController::previewURLs(const QList<QUrl> &urls)
{
    if (!m_active) {
        return;
    }
    reset(urls);
    // Copied after reset() has raised the counter. A copy taken before it would already be out of
    // date, and the answer would be thrown away.
    const quint64 generation = m_generation;
    if (urls.isEmpty()) {
        m_titleLabel->setText(QStringLiteral("Select an item"));
        m_detailsLabel->setText(QLatin1String(kIdleDetails));
        Q_EMIT contentDidChange();
        return;
    }
    // One mounted network item is enough to stop the whole selection, and the test comes before
    // the totals and the first read so that neither worker is started. With two files, one of them
    // on such a mount, the title is "2 items selected" and the paused message is shown.
    const bool remote = std::any_of(urls.cbegin(), urls.cend(), PLMURLIsOnRemoteFileSystem);
    const QString countTitle = QStringLiteral("%1 items selected").arg(urls.size());
    if (remote) {
        m_titleLabel->setText(urls.size() == 1 ? lastComponentOr(urls.front(), QStringLiteral("Mounted network file"))
                                               : countTitle);
        showMessage(QStringLiteral("Mounted network preview paused"),
                    PLMPreviewMessageSymbol(QStringLiteral("network.slash")), QString());
        m_detailsLabel->setText(QStringLiteral(
            "Pelmar will not inspect mounted network files inside the app because a stalled server can block the "
            "whole system. Open or copy them to a local folder instead."));
        Q_EMIT contentDidChange();
        return;
    }
    if (urls.size() >= 2) {
        m_titleLabel->setText(countTitle);
        showMessage(QStringLiteral("Multiple items"), PLMPreviewMessageSymbol(QStringLiteral("square.stack.3d.up")),
                    QString());
        m_detailsLabel->clear();
        // contentDidChange() is not emitted here; it follows when the totals arrive, so a listener
        // does not see the panel as finished while the details are still empty.
        startTotals(urls, generation);
        return;
    }
    const QUrl &url = urls.front();
    m_titleLabel->setText(lastComponentOr(url, url.toString()));
    if (!url.isLocalFile()) {
        showMessage(QStringLiteral("Remote item"), PLMPreviewMessageSymbol(QStringLiteral("network")), QString());
        m_detailsLabel->setText(
            QStringLiteral("Remote preview is loaded only when its provider supports safe streaming."));
        Q_EMIT contentDidChange();
        return;
    }
    m_detailsLabel->clear();
    // Has to follow reset(), which switches the indicator off through cancelPendingPreview().
    setBusy(true);
    startSingleItem(url, generation);
}

void PLMSidePreviewViewController::startTotals(const QList<QUrl> &urls, quint64 generation)
{
    PLMSidePreviewCountTotals(urls, m_lifetime.guard([this, generation](quint64 files, quint64 folders, quint64 bytes) {
        // The lifetime guard covers a panel that is gone; this check covers one that still exists
        // but has moved on to another selection or been switched off.
        if (!isCurrent(generation)) {
            return;
        }
        m_detailsLabel->setText(
            QStringLiteral("%1 files\n%2 folders\n%3").arg(files).arg(folders).arg(PLMHumanSize(bytes)));
        Q_EMIT contentDidChange();
    }));
}

void PLMSidePreviewViewController::startSingleItem(const QUrl &url, quint64 generation)
{
    // The font setting is read here on the main thread and handed over with the request. The
    // answer brings its generation back in the read itself, so the callback compares that one.
    PLMSidePreviewReadFirst(url, generation, PLMSettingsStore::sharedStore().previewTextFont(),
                            m_lifetime.guard([this](const PLMSidePreviewFirstRead &read) {
                                if (isCurrent(read.generation)) {
                                    acceptFirstRead(read);
                                }
                            }));
}

// Sends the finished read to a display. Native items go to the media or image display, which get
// the URL and the read's generation and do their own loading; a file that is not regular gets a
// fixed message; a normal page goes to the text pages.
void PLMSidePreviewViewController::acceptFirstRead(const PLMSidePreviewFirstRead &read)
{
    if (read.native) {
        m_detailsLabel->setText(read.details);
        if (read.kind.media) {
            m_media->prepare(read.url, read.generation, read.details);
        } else {
            // Has to come before render(): it also cancels the image display's work, so calling it
            // afterwards would stop the job just started. It does not raise the generation, so
            // read.generation stays valid for the rendering.
            cancelPendingPreview();
            // The folder flag is taken from the start of the details text, so the word "Folder"
            // there is part of the agreement with the code that writes the details.
            m_image->render(read.url, read.generation, read.details.startsWith(QLatin1String("Folder")),
                            read.kind.image);
        }
    } else if (read.notRegular) {
        m_pages->showReadErrorMessage(PLMPreviewNotRegularFileMessage(), read.details);
    } else if (!read.opened && !read.error) {
        m_pages->showReadError(read.error, read.details);
    } else {
        m_pages->showFirstRead(read);
    }
}

// Stops running work but leaves m_generation alone. Callers that must also reject answers already
// on their way raise it themselves, as reset(), supersede() and setActive(false) do.
void PLMSidePreviewViewController::cancelPendingPreview()
{
    m_image->cancel();
    m_media->teardown();
    setBusy(false);
}

// Keys and focus.

bool PLMSidePreviewViewController::handlePreviewKey(QKeyEvent *event)
{
    if (!m_active || event->type() != QEvent::KeyPress) {
        return false;
    }
    if (m_image->view()->hasFocus() && m_image->isImageVisible() && m_image->handleKey(event)) {
        return true;
    }
    const QWidget *focus = QApplication::focusWidget();
    // The video's keys first, while the video has the focus.
    if (m_media->canControl() && m_media->holdsFocus(focus) && m_media->handleKey(event)) {
        return true;
    }
    // The find keys, while the focus is in the panel and it shows text.
    return focus && isAncestorOf(focus) && m_find->handleKey(event);
}

bool PLMSidePreviewViewController::focusContent()
{
    if (!m_active) {
        return false;
    }
    QWidget *content = this;
    if (m_pages->isTextVisible()) {
        content = m_pages->textView();
    } else if (m_image->isImageVisible()) {
        content = m_image->view();
    } else if (QWidget *video = m_media->focusTarget()) {
        content = video;
    }
    content->setFocus(Qt::TabFocusReason);
    return true;
}

bool PLMSidePreviewViewController::hasContentFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    // The find field is left out because keys typed there are text input, not commands for the
    // shown content.
    return m_active && focus && (focus == this || isAncestorOf(focus)) && focus != m_find->field();
}

bool PLMSidePreviewViewController::usesContentKey(const QKeyEvent &event) const
{
    // Keeps just the four real modifiers. Qt also sets a keypad flag on some keys, and with it
    // Ctrl+Insert from the number pad would fail the exact comparison below.
    const Qt::KeyboardModifiers modifiers
        = event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
    const QWidget *focus = QApplication::focusWidget();
    const bool text = focus == m_pages->textView() && m_pages->isTextVisible();
    if (text && modifiers == Qt::ControlModifier
        && (event.key() == Qt::Key_C || event.key() == Qt::Key_A || event.key() == Qt::Key_Insert)) {
        return true;
    }
    // Alt and Meta combinations are refused, while Shift and Ctrl pass for selecting and jumping.
    // In the text, Ctrl+Home is claimed and Alt+Up goes to the pane; Ctrl+Shift+C fails the exact
    // Ctrl test above and is no movement key, so it goes to the pane too.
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
    if (focus == m_image->view()) {
        // An image that fits leaves the arrows to the pane.
        return (vertical && m_image->canScroll(Qt::Vertical)) || (horizontal && m_image->canScroll(Qt::Horizontal));
    }
    return false;
}

// What the displays ask of the panel.

quint64 PLMSidePreviewViewController::supersede()
{
    cancelPendingPreview();
    return ++m_generation;
}

// Hides what competes with the given display and shows nothing itself; the display makes its own
// widgets visible.
void PLMSidePreviewViewController::showOnly(PLMSidePreviewShown shown)
{
    m_nativeMessageView->hide();
    switch (shown) {
    case PLMSidePreviewShown::Picture:
        m_pages->hide();
        m_find->hideRow();
        m_media->hide();
        break;
    case PLMSidePreviewShown::ReadError:
        // An error is treated like a page except that there is no text to search, so the find row
        // goes too.
        m_find->hideRow();
        [[fallthrough]];
    case PLMSidePreviewShown::Page:
        m_image->hide();
        m_media->hide();
        break;
    case PLMSidePreviewShown::Player:
        break;
    }
}

void PLMSidePreviewViewController::showMessage(const QString &title, const QIcon &icon, const QString &detail)
{
    m_nativeMessageIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(34, 34));
    m_nativeMessageTitle->setText(title);
    m_nativeMessageDetail->setText(detail);
    // An empty detail label is hidden so that it takes no room in the message's layout.
    m_nativeMessageDetail->setVisible(!detail.isEmpty());
    // Hides the two views directly, not their rows of controls. In previewURLs() those rows are
    // already hidden by reset(); another caller has to deal with them itself.
    m_image->view()->hide();
    m_pages->textView()->hide();
    m_nativeMessageView->show();
}

void PLMSidePreviewViewController::setDetails(const QString &text)
{
    m_detailsLabel->setText(text);
}

void PLMSidePreviewViewController::setBusy(bool busy)
{
    m_progressIndicator->setVisible(busy);
}

void PLMSidePreviewViewController::contentChanged()
{
    Q_EMIT contentDidChange();
}

// Theme and size.

void PLMSidePreviewViewController::applyTheme()
{
    const QColor background = PLMFeatureBackgroundColor();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, PLMFeatureReadableTextColor(PLMFeatureTextColor(), background));
    setPalette(palette);
    PLMApplyFeatureViewTheme(this);
    m_pages->applyTheme();
    // Taken after the general theme has been applied, so the muted colour is set on top of it. The
    // same palette is used for the message's detail line at the end.
    QPalette details = m_detailsLabel->palette();
    details.setColor(
        QPalette::WindowText,
        PLMFeatureBlendColor(PLMFeatureReadableTextColor(PLMFeatureTextColor(), background), background, 0.35));
    m_detailsLabel->setPalette(details);
    const QColor iconColor = PLMFeatureReadableTextColor(PLMFeatureTextColor(), background);
    for (QToolButton *button : findChildren<QToolButton *>()) {
        const QString symbol = button->property(kPLMPreviewSymbolProperty).toString();
        // Tool buttons without a stored symbol name keep their icon; the others are drawn again in
        // the new text colour, since a tinted icon does not follow the palette.
        if (!symbol.isEmpty()) {
            button->setIcon(PLMPreviewTintedSymbol(symbol, iconColor));
        }
    }
    m_nativeMessageDetail->setPalette(details);
}

void PLMSidePreviewViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_image->refit();
    m_pages->keepLeftEdge();
    m_find->applyHighlights();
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

QString PLMSidePreviewViewController::messageTitleText() const
{
    // The label keeps its last text after the message is hidden, so the hidden state decides
    // whether there is a title to report.
    return m_nativeMessageView->isHidden() ? QString() : m_nativeMessageTitle->text();
}

bool PLMSidePreviewViewController::isMessageVisible() const
{
    // isHidden() reflects whether the message itself was hidden. isVisible() would also be false
    // whenever the panel or its window is not on screen.
    return !m_nativeMessageView->isHidden();
}
