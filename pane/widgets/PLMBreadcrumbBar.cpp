// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/widgets/PLMBreadcrumbBar.h"

#include "core/PLMMountDetection.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/widgets/PLMBreadcrumbButton.h"
#include "providers/PLMLocationIcons.h"
#include "providers/PLMProvider.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
// The clickable empty area right of the segments.
class SpacerArea final : public QWidget
{
public:
    explicit SpacerArea(std::function<void()> clicked, QWidget *parent) : QWidget(parent), m_clicked(std::move(clicked))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        setCursor(Qt::IBeamCursor);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only a left press is consumed; other buttons go to QWidget, which leaves the event
        // unaccepted so that it can reach the parent.
        if (m_clicked && event->button() == Qt::LeftButton) {
            m_clicked();
            event->accept();
            return;
        }
        QWidget::mousePressEvent(event);
    }

private:
    std::function<void()> m_clicked;
};

// Compares everything makeSegment() takes from a segment, so equal segments can share a button. A
// new segment field that affects the button has to be compared here too, or setSegments() would
// keep outdated buttons.
bool sameSegment(const PLMBreadcrumbSegment &a, const PLMBreadcrumbSegment &b)
{
    return a.title == b.title && a.url == b.url && a.resourceRoot == b.resourceRoot;
}
} // namespace

QIcon PLMBreadcrumbIconForURL(const QUrl &url)
{
    constexpr int kSize = 14;
    if (url.isLocalFile()) {
        const QPixmap pixmap = PLMIconForURLWithoutFileAccess(url, true, kSize);
        // A null icon is no error: a local URL then falls through to the theme's folder icon at
        // the end, as do schemes without an icon of their own.
        if (!pixmap.isNull()) {
            return QIcon(pixmap);
        }
    }
    const QString scheme = url.scheme();
    if (scheme == QLatin1String(PLMApplicationsProviderScheme) || scheme == QLatin1String(PLMTrashProviderScheme)
        || scheme == QLatin1String(PLMCodexProviderScheme) || scheme == QLatin1String(PLMCodexChatScheme)) {
        const QImage image = PLMResourceIconForURL(url, kSize);
        if (!image.isNull()) {
            return QIcon(QPixmap::fromImage(image));
        }
    }
    return QIcon::fromTheme(QStringLiteral("folder"));
}

PLMBreadcrumbBar::PLMBreadcrumbBar(QWidget *parent) : QWidget(parent), springDelay(kPLMBreadcrumbSpringDelay)
{
    setFixedHeight(26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 4, 2);
    row->setSpacing(0);
    m_segmentLayout = new QHBoxLayout;
    m_segmentLayout->setContentsMargins(0, 0, 0, 0);
    m_segmentLayout->setSpacing(4);
    row->addLayout(m_segmentLayout);
    row->addSpacing(10);
    m_emptyArea = new SpacerArea([this] { Q_EMIT emptyAreaClicked(); }, this);
    // This area and the path field have the same stretch, and setPathFieldShown() shows one of
    // them at a time. A hidden widget takes no room in the layout, so the visible one fills the
    // space up to the trailing widgets.
    row->addWidget(m_emptyArea, 1);
    m_pathField = new PLMBreadcrumbPathField(this);
    m_pathField->hide();
    row->addWidget(m_pathField, 1);
    m_trailingLayout = new QHBoxLayout;
    m_trailingLayout->setContentsMargins(0, 0, 0, 0);
    m_trailingLayout->setSpacing(2);
    row->addLayout(m_trailingLayout);
}

PLMBreadcrumbButton *PLMBreadcrumbBar::segmentAt(qsizetype index) const
{
    // Null for an index out of range, and also for a button that has been deleted, since the list
    // holds QPointers.
    return index >= 0 && index < m_buttons.size() ? m_buttons.at(index).data() : nullptr;
}

PLMBreadcrumbPathField::PLMBreadcrumbPathField(QWidget *parent) : QLineEdit(parent)
{
    QFont small = font();
    small.setPointSizeF(12);
    setFont(small);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("Path"));
}

bool PLMBreadcrumbPathField::event(QEvent *event)
{
    // Claimed before the menu shortcuts see them: Tab is also the
    // switch-pane key of the menu bar.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // The Enter key of the number pad carries KeypadModifier, which must not make it differ
        // from Return. Other modifiers still count, so Shift+Tab is left to the base class.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool own = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter
            || key->key() == Qt::Key_Escape;
        if (own && modifiers == Qt::NoModifier) {
            // Accepting the override tells Qt to deliver the key as an ordinary KeyPress instead
            // of triggering a shortcut; that second event is handled below.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Handled in event() because QWidget turns Tab into a focus change there, before
        // keyPressEvent() would see it.
        if (key->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
            Q_EMIT completionRequested();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            Q_EMIT commitRequested();
            return true;
        }
        if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
            Q_EMIT cancelRequested();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void PLMBreadcrumbPathField::focusOutEvent(QFocusEvent *event)
{
    // The line edit finishes its own focus handling before a listener of editingLeft() can act,
    // for instance by hiding the field.
    QLineEdit::focusOutEvent(event);
    // Another window or a menu taking the keyboard does not end the entry.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        Q_EMIT editingLeft();
    }
}

void PLMBreadcrumbBar::setPathFieldShown(bool shown)
{
    // Only the stretching part of the row is swapped. The segments stay visible, and filling and
    // focusing the field is up to the caller.
    m_emptyArea->setVisible(!shown);
    m_pathField->setVisible(shown);
}

void PLMBreadcrumbBar::addTrailingWidget(QWidget *widget)
{
    m_trailingLayout->addWidget(widget);
}

void PLMBreadcrumbBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The colour is read at each paint, so a changed setting needs no more than an update() to
    // show.
    painter.fillRect(rect(),
                     PLMSettingsStore::sharedStore().colorForKey(QLatin1String(PLMSettingBreadcrumbBarColor),
                                                                 PLMBreadcrumbBarFallbackColor()));
}

void PLMBreadcrumbBar::applyColors()
{
    const QColor text = PLMBreadcrumbTextColor();
    // Separators are plain labels that carry their colour in their palette, so each needs the new
    // one set. The bar and its buttons are only asked to repaint.
    for (const QPointer<QLabel> &separator : std::as_const(m_separators)) {
        if (separator) {
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, text);
            separator->setPalette(palette);
        }
    }
    update();
    for (const QPointer<PLMBreadcrumbButton> &button : std::as_const(m_buttons)) {
        if (button) {
            button->update();
        }
    }
}

PLMBreadcrumbButton *PLMBreadcrumbBar::makeSegment(const PLMBreadcrumbSegment &segment, qsizetype index)
{
    auto *button = new PLMBreadcrumbButton(this);
    button->url = segment.url;
    button->resourceRoot = segment.resourceRoot;
    button->springDelay = springDelay;
    button->setText(segment.title);
    // The icon provider and the spring delay are read once, when the button is made; changing them
    // later affects only segments built afterwards.
    button->setIcon(iconProvider ? iconProvider(segment.url) : PLMBreadcrumbIconForURL(segment.url));
    button->setToolTip(segment.url.isLocalFile() ? segment.url.toLocalFile() : segment.url.toString());
    button->setAccessibleName(segment.title);
    const QUrl url = segment.url;
    // The bar's menuProvider is looked up when the menu is requested, so one set later also serves
    // existing buttons. The captured index stays right because setSegments() keeps only buttons at
    // the front, whose positions do not change.
    button->menuProvider
        = [this, index, url]() -> QMenu * { return menuProvider ? menuProvider(index, url) : nullptr; };
    button->dropHandler = [this, url](const QList<QUrl> &urls, bool move) { Q_EMIT segmentDropped(url, urls, move); };
    button->springOpenHandler = [this, url] { Q_EMIT segmentSpringOpened(url); };
    button->springCancelHandler = [this, url] { Q_EMIT segmentSpringCancelled(url); };
    connect(button, &QAbstractButton::clicked, this, [this, url] { Q_EMIT segmentClicked(url); });
    return button;
}

// Keeps the leading buttons that are unchanged and rebuilds the rest. Going from A › B › C to A ›
// B › D gives keep = 2: button C and the separator before it go, then a new separator and D are
// added. A and B stay the same widgets throughout.
void PLMBreadcrumbBar::setSegments(const QList<PLMBreadcrumbSegment> &segments)
{
    qsizetype keep = 0;
    // A button deleted elsewhere leaves a null pointer, which ends the kept part so that it is
    // made anew.
    while (keep < segments.size() && keep < m_segments.size() && keep < m_buttons.size() && m_buttons.at(keep)
           && sameSegment(segments.at(keep), m_segments.at(keep))) {
        ++keep;
    }
    // Everything after the kept buttons goes: buttons and the separators
    // that precede them.
    while (m_buttons.size() > keep) {
        if (QPointer<PLMBreadcrumbButton> button = m_buttons.takeLast()) {
            m_segmentLayout->removeWidget(button);
            button->hide();
            // Deletion waits for the event loop because this call may come from the button's own
            // clicked signal, with its code still running. Hiding it first keeps the old button
            // from showing until then.
            button->deleteLater();
        }
    }
    // Kept buttons have one separator fewer than their number: three keep two, one keeps none. The
    // lower bound of 0 covers keep = 0, which would otherwise give -1.
    const qsizetype keptSeparators = std::max<qsizetype>(keep - 1, 0);
    while (m_separators.size() > keptSeparators) {
        if (QPointer<QLabel> separator = m_separators.takeLast()) {
            m_segmentLayout->removeWidget(separator);
            separator->deleteLater();
        }
    }
    QFont separatorFont = font();
    separatorFont.setPixelSize(12);
    for (qsizetype index = keep; index < segments.size(); ++index) {
        // Each segment but the first brings the separator in front of it. The removal above relies
        // on this pairing.
        if (index > 0) {
            auto *separator = new QLabel(QStringLiteral("›"), this);
            separator->setFont(separatorFont);
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, PLMBreadcrumbTextColor());
            separator->setPalette(palette);
            m_segmentLayout->addWidget(separator);
            m_separators.append(separator);
        }
        PLMBreadcrumbButton *button = makeSegment(segments.at(index), index);
        m_segmentLayout->addWidget(button);
        m_buttons.append(button);
    }
    // Becomes the list the next call compares against, so it has to describe the buttons now in
    // the row.
    m_segments = segments;
}
