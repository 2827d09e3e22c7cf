// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/layout/PLMMainWindowWidgets.h"

#include "core/PLMSettingsStore.h"
#include "ui/PLMMenuItems.h"
#include "window/chrome/PLMChromeColors.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace {

// Paints and drives small controls of the main window and supplies the colour, font and motion
// helpers around them. Where a colour is optional, an invalid QColor means the palette decides.
// The button's setters store a value and ask for a repaint, so the look is worked out in
// paintEvent. The status label and the popup check whether anyone is connected to their signal and
// otherwise leave the event to Qt's own handling. The hover button ties its delayed work to its
// latest change through a counter.
constexpr int kFunctionButtonHeight = 22;
const QString kFeedbackTitle = QStringLiteral("Click here to request a feature or report a bug");
constexpr int kFeedbackAnimationMs = 200;
// Longer than the animation above, so the check runs when an undisturbed collapse should be over.
constexpr int kFeedbackCollapseCheckMs = 240;

double luminance(const QColor &colour)
{
    const QColor c = colour.toRgb();
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Mixes each channel, alpha included, in a straight line: 0 gives `a`, 1 gives `b`, and black to
// white at 0.25 gives 0.25 in each colour channel. If one colour is invalid, the other comes back
// unchanged whatever the fraction.
QColor blend(const QColor &a, const QColor &b, double fraction)
{
    if (!a.isValid()) {
        return b;
    }
    if (!b.isValid()) {
        return a;
    }
    const double f = std::clamp(fraction, 0.0, 1.0);
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor::fromRgbF(
        float(x.redF() + (y.redF() - x.redF()) * f), float(x.greenF() + (y.greenF() - x.greenF()) * f),
        float(x.blueF() + (y.blueF() - x.blueF()) * f), float(x.alphaF() + (y.alphaF() - x.alphaF()) * f));
}

} // namespace

bool PLMWindowReduceMotion()
{
    // Either source is enough. The variable counts as soon as it is set, even to an empty value or
    // 0.
    return !QApplication::isEffectEnabled(Qt::UI_General) || qEnvironmentVariableIsSet("PELMAR_REDUCE_MOTION");
}

void PLMSetWindowLayerBackground(QWidget *widget, const QColor &colour)
{
    if (widget == nullptr) {
        return;
    }
    QPalette palette = widget->palette();
    if (colour.isValid()) {
        palette.setColor(QPalette::Window, colour);
        widget->setAutoFillBackground(true);
    } else {
        // Putting the application's colour back matters even though the widget no longer fills
        // itself: child widgets inherit this palette and would keep the old colour.
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
        widget->setAutoFillBackground(false);
    }
    widget->setPalette(palette);
}

// Keys with a chrome colour entry are resolved for the given widget and never use `fallback`; the
// others come from the settings, with the application palette's role as the default.
QColor PLMRowSettingColour(const char *key, QPalette::ColorRole fallback, const QWidget *widget)
{
    if (PLMChromeColorEntryForKey(key)) {
        return PLMChromeColor(key, widget);
    }
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), QApplication::palette().color(fallback));
}

QFont PLMMonospacedDigitFont(int pointSize, QFont::Weight weight)
{
    // In a fixed-width font every digit takes the same room, so a changing number does not shift
    // the text around it.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

// -- PLMAdaptiveWindowStackView

PLMAdaptiveWindowStackView::PLMAdaptiveWindowStackView(QBoxLayout::Direction direction, QWidget *parent)
    : QWidget(parent), m_layout(new QBoxLayout(direction, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void PLMAdaptiveWindowStackView::setBackgroundColorProvider(std::function<QColor()> provider)
{
    // Takes effect at once. An empty provider leaves the last background standing, because the
    // refresh then does nothing.
    m_backgroundColorProvider = std::move(provider);
    refreshAdaptiveBackground();
}

void PLMAdaptiveWindowStackView::refreshAdaptiveBackground()
{
    if (m_backgroundColorProvider) {
        PLMSetWindowLayerBackground(this, m_backgroundColorProvider());
    }
}

void PLMAdaptiveWindowStackView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Our own palette change must not ask again.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::ThemeChange) {
        refreshAdaptiveBackground();
    }
}

void PLMAdaptiveWindowStackView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What the provider answers may have changed while the widget was hidden without any of the
    // events above, so it is asked again.
    refreshAdaptiveBackground();
}

// -- PLMFunctionBarButton

PLMFunctionBarButton::PLMFunctionBarButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    QFont font = this->font();
    font.setPointSize(13);
    font.setWeight(QFont::DemiBold);
    setFont(font);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    // Together with the width of 0 in sizeHint(), this lets a layout make the button narrower than
    // its title, which paintEvent then shortens.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
}

// Makes the button a mirror of the action: title and enabled state are copied now and whenever the
// action changes, and a click triggers the action. The state thus belongs to the action, and a
// text set on the button by hand lasts only until the next change.
void PLMFunctionBarButton::setAction(QAction *action)
{
    m_action = action;
    const auto follow = [this] {
        if (!m_action) {
            return;
        }
        const PLMCommand command = PLMCommandFromNumber(m_action->property(PLMMenuItemCommandProperty).toInt());
        const QString key = PLMCommandKeyText(command);
        // An action with icon text Copy whose command has the key F5 reads "Copy - F5"; without a
        // key it reads just "Copy".
        setText(key.isEmpty() ? m_action->iconText() : QStringLiteral("%1 - %2").arg(m_action->iconText(), key));
        setEnabled(m_action->isEnabled());
    };
    follow();
    connect(action, &QAction::changed, this, follow);
    connect(this, &QPushButton::clicked, action, &QAction::trigger);
}

void PLMFunctionBarButton::setPlmBackgroundColor(const QColor &colour)
{
    m_backgroundColor = colour;
    update();
}

void PLMFunctionBarButton::setPlmTextColor(const QColor &colour)
{
    m_textColor = colour;
    update();
}

void PLMFunctionBarButton::setPlmUsesGradient(bool uses)
{
    m_usesGradient = uses;
    update();
}

void PLMFunctionBarButton::setPlmDrawsTrailingSeparator(bool draws)
{
    m_drawsTrailingSeparator = draws;
    update();
}

QSize PLMFunctionBarButton::sizeHint() const
{
    // The height follows the font but never falls below 22: a font 13 high still gets 22, one 20
    // high gets 26.
    return {0, std::max(kFunctionButtonHeight, fontMetrics().height() + 6)};
}

QSize PLMFunctionBarButton::minimumSizeHint() const
{
    return sizeHint();
}

// Draws without calling the base class, so the style adds no frame, hover or focus marks of its
// own. The text comes last, so that no fill covers it.
void PLMFunctionBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor base = m_backgroundColor.isValid() ? m_backgroundColor : palette().color(QPalette::Button);
    const double light = luminance(base);
    const QRectF bounds = rect();
    if (m_usesGradient) {
        QLinearGradient gradient(bounds.center().x(), bounds.top(), bounds.center().x(), bounds.bottom());
        // A faint shift only, lighter at the top and darker at the bottom: a channel of 0.4 on a
        // dark base rises by 0.026 of the way to white, to about 0.416.
        gradient.setColorAt(0, blend(base, Qt::white, light < 0.5 ? 0.026 : 0.024));
        gradient.setColorAt(1, blend(base, Qt::black, 0.014));
        painter.fillRect(bounds, gradient);
    } else {
        painter.fillRect(bounds, base);
    }
    // The tint goes against the base, dark on light and light on dark, so that a press shows on
    // both.
    if (isDown()) {
        painter.fillRect(bounds,
                         light > 0.5 ? QColor(0, 0, 0, int(0.08 * 255)) : QColor(255, 255, 255, int(0.10 * 255)));
    }
    if (m_drawsTrailingSeparator) {
        const qreal ratio = window() && window()->windowHandle() ? window()->windowHandle()->devicePixelRatio() : 1.0;
        // One device pixel in logical units: a ratio of 2 gives 0.5. Until the window has a native
        // handle, the ratio counts as 1.
        const qreal pixel = ratio > 0 ? 1.0 / ratio : 0.5;
        painter.fillRect(QRectF(bounds.right() + 1 - pixel, bounds.top(), pixel, bounds.height()),
                         light > 0.5 ? QColor(0, 0, 0, int(0.22 * 255)) : QColor(255, 255, 255, int(0.18 * 255)));
    }
    QColor text = m_textColor.isValid() ? m_textColor : palette().color(QPalette::WindowText);
    if (!isEnabled()) {
        // Replaces any alpha the text colour had, so disabled titles are equally faint whatever
        // colour was set.
        text.setAlphaF(0.45f);
    }
    painter.setPen(text);
    painter.setFont(font());
    // The title is shortened to the same inset rectangle it is drawn in, which keeps 6 units free
    // on each side.
    const QRect textRect = rect().adjusted(6, 0, -6, 0);
    painter.drawText(textRect, Qt::AlignCenter,
                     painter.fontMetrics().elidedText(this->text(), Qt::ElideRight, textRect.width()));
}

// -- PLMClickableProgressIndicator

void PLMClickableProgressIndicator::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from travelling on to the parent. The signal goes out on the
    // press, without waiting for the release.
    event->accept();
    Q_EMIT clicked();
}

// -- PLMStatusTextLabel

PLMStatusTextLabel::PLMStatusTextLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void PLMStatusTextLabel::setFullText(const QString &text)
{
    // QLabel's own text may be the shortened form, so the whole text is kept here; each resize
    // shortens it afresh and can bring back letters lost at a smaller width.
    m_fullText = text;
    updateElidedText();
}

void PLMStatusTextLabel::setTextColor(const QColor &colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
}

QColor PLMStatusTextLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

QSize PLMStatusTextLabel::minimumSizeHint() const
{
    // A minimum width of 0 lets the layout squeeze the label, where QLabel's own hint would hold
    // it as wide as its text.
    return {0, QLabel::minimumSizeHint().height()};
}

void PLMStatusTextLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void PLMStatusTextLabel::mousePressEvent(QMouseEvent *event)
{
    // Takes the press only if someone listens; otherwise QLabel handles it as in a plain label.
    if (isSignalConnected(QMetaMethod::fromSignal(&PLMStatusTextLabel::clicked))) {
        event->accept();
        Q_EMIT clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

void PLMStatusTextLabel::updateElidedText()
{
    const int width = contentsRect().width();
    // Without any width yet, shortening would leave nothing useful, so the full text is set until
    // resizeEvent() brings a real width.
    setText(width > 0 ? fontMetrics().elidedText(m_fullText, m_mode, width) : m_fullText);
}

// -- PLMCommandBarPopUpButton

void PLMCommandBarPopUpButton::keyPressEvent(QKeyEvent *event)
{
    const QString characters = event->text();
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab
        || (!characters.isEmpty() && (characters.front() == u'\t' || characters.front() == QChar(25)));
    // With no listener, Tab goes on to the combo box like any other key.
    if (tab && reportsTab()) {
        Q_EMIT tabPressed();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

bool PLMCommandBarPopUpButton::reportsTab() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&PLMCommandBarPopUpButton::tabPressed));
}

// With a listener, Tab is reported in both directions and the focus stays here: returning true
// tells Qt the move is dealt with, so the listener decides where the focus goes. The signal does
// not carry the direction.
bool PLMCommandBarPopUpButton::focusNextPrevChild(bool next)
{
    // Qt moves the focus before keyPressEvent sees Tab.
    if (reportsTab()) {
        Q_EMIT tabPressed();
        return true;
    }
    return QComboBox::focusNextPrevChild(next);
}

// -- PLMHoverExpandingFeedbackButton

PLMHoverExpandingFeedbackButton::PLMHoverExpandingFeedbackButton(QWidget *parent) : QToolButton(parent)
{
    setObjectName(QStringLiteral("PLMFeedbackButton"));
    setAutoRaise(true);
    setIcon(QIcon::fromTheme(QStringLiteral("mail-unread"), QIcon::fromTheme(QStringLiteral("mail-message"))));
    setIconSize(QSize(14, 14));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolTip(QStringLiteral("Request a feature or report a bug"));
    setAccessibleName(QStringLiteral("Request a feature or report a bug"));
    QFont font = this->font();
    font.setPointSize(10);
    font.setWeight(QFont::Medium);
    setFont(font);
    setFixedHeight(22);
    setFixedWidth(kCollapsedWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

int PLMHoverExpandingFeedbackButton::expandedWidth() const
{
    const int image = icon().isNull() ? 14 : iconSize().width();
    // Measured on each expansion, so it follows the current font: a title 250 wide with a 14 wide
    // icon gives 250 + 14 + 30 = 294.
    return int(std::ceil(fontMetrics().horizontalAdvance(kFeedbackTitle))) + image + 30;
}

void PLMHoverExpandingFeedbackButton::applyTitle()
{
    if (m_expanded) {
        setText(kFeedbackTitle);
        setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    } else {
        setText(QString());
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    applyForegroundColor(m_foregroundColor);
}

// Switches the state and title at once and only then moves the width, animated or in one step.
// Asking for the state it already has does nothing, so a running animation is not restarted.
void PLMHoverExpandingFeedbackButton::setFeedbackExpanded(bool expanded, bool animated)
{
    if (expanded == m_expanded) {
        return;
    }
    m_expanded = expanded;
    // Each real change gets a new number, by which the delayed check below can tell whether its
    // collapse is still the latest change.
    const quint64 generation = ++m_animationGeneration;
    applyTitle();
    const int target = expanded ? expandedWidth() : kCollapsedWidth;
    if (m_animation) {
        // Needed on the direct path too, or a running animation would go on overwriting the width
        // set there.
        m_animation->stop();
    }
    if (!animated || PLMWindowReduceMotion() || parentWidget() == nullptr) {
        setFixedWidth(target);
        return;
    }
    if (!m_animation) {
        // Animates the minimum width while the handler copies each value to the maximum, so the
        // button is held at exactly the animated width. It is made once and reused, which keeps
        // the handler connected a single time.
        m_animation = new QPropertyAnimation(this, "minimumWidth", this);
        connect(m_animation, &QPropertyAnimation::valueChanged, this,
                [this](const QVariant &value) { setMaximumWidth(value.toInt()); });
    }
    m_animation->setDuration(kFeedbackAnimationMs);
    // Starting from the present width lets a reversal halfway go on without a jump.
    m_animation->setStartValue(width());
    m_animation->setEndValue(target);
    m_animation->start();
    if (!expanded) {
        // A stale expansion must not leave the button wide.
        QTimer::singleShot(kFeedbackCollapseCheckMs, this, [this, generation] {
            // If the pointer left at generation 2 and came back at 3, the timer from 2 finds
            // another number and leaves the open button alone.
            if (generation == m_animationGeneration && !m_expanded) {
                setFixedWidth(kCollapsedWidth);
            }
        });
    }
}

void PLMHoverExpandingFeedbackButton::applyForegroundColor(const QColor &colour)
{
    // The resolved colour is stored, so applyTitle() can apply it again after each change of
    // state.
    m_foregroundColor = colour.isValid() ? colour : QApplication::palette().color(QPalette::WindowText);
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, m_foregroundColor);
    palette.setColor(QPalette::WindowText, m_foregroundColor);
    setPalette(palette);
}

void PLMHoverExpandingFeedbackButton::enterEvent(QEnterEvent *event)
{
    QToolButton::enterEvent(event);
    setFeedbackExpanded(true, true);
}

void PLMHoverExpandingFeedbackButton::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    setFeedbackExpanded(false, true);
}
