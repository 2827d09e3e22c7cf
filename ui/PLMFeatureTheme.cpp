// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PLMFeatureTheme.h"

#include "core/PLMSettingsStore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>

#include <cmath>

namespace {

// Colours the widgets of a window from the user's settings and can hand them back to the system
// look. Colours come from the settings store with the style's palette as fallback, and text is
// often swapped for black or white where it would be hard to read. The window function sets a
// palette on the window and then walks down its children, picking a treatment by widget class; the
// reset walks the same tree and removes what carries our marks. Nothing here follows a settings
// change by itself: the apply functions must run again.
constexpr double kReadableContrast = 4.5;
// Mid grey #808080 has a luminance of about 0.22 and counts as dark; #A0A0A0 has about 0.35 and
// counts as light.
constexpr double kDarkLuminance = 0.34;

QColor setting(const char *key, const QColor &fallback)
{
    return PLMSettingsStore::sharedStore().colorForKey(QLatin1String(key), fallback);
}

QPalette systemPalette()
{
    // The style's own palette is used rather than the application's, so a palette set on the
    // application does not leak into the fallbacks.
    return QApplication::style() ? QApplication::style()->standardPalette() : QPalette();
}

// Our style sheets begin with this, and widgets whose palette we set carry
// the property, so that the system reset removes ours and leaves other
// palettes and style sheets alone.
const QString kStyleMarker = QStringLiteral("/* plm-feature-theme */ ");
constexpr char kThemedProperty[] = "plmFeatureThemed";

QString css(const QColor &color)
{
    const QColor c = color.toRgb();
    // Alpha is written on the 0 to 255 scale: black at 0.2 gives rgba(0, 0, 0, 51).
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

void setStyle(QWidget *widget, const QString &sheet)
{
    // A widget with a style sheet of its own keeps it (and gets the palette
    // only): replacing it would lose it for good at the system reset.
    const QString current = widget->styleSheet();
    if (current.isEmpty() || current.startsWith(kStyleMarker)) {
        // Our earlier sheet is replaced as a whole, so applying the theme repeatedly does not pile
        // up rules.
        widget->setStyleSheet(kStyleMarker + sheet);
    }
}

void clearOurStyle(QWidget *widget)
{
    if (widget->styleSheet().startsWith(kStyleMarker)) {
        widget->setStyleSheet(QString());
    }
}

void setRoles(QWidget *widget, std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles)
{
    // Starts from the palette the widget has now, so roles that are not listed keep their colours
    // and several calls on one widget add up.
    QPalette palette = widget->palette();
    for (const auto &[role, color] : roles) {
        palette.setColor(role, color);
    }
    widget->setPalette(palette);
    widget->setProperty(kThemedProperty, true);
}

void clearOurPalette(QWidget *widget)
{
    if (widget->property(kThemedProperty).toBool()) {
        // A default palette sets no role of its own, so the widget inherits from its parent or the
        // application again.
        widget->setPalette(QPalette());
        // An invalid QVariant removes the dynamic property, which makes a second reset do nothing
        // here.
        widget->setProperty(kThemedProperty, QVariant());
    }
}

// Text and selection colours of an edited field or text view.
void setSelection(QWidget *widget, const QColor &selection, const QColor &selectionText)
{
    setRoles(widget, {{QPalette::Highlight, selection}, {QPalette::HighlightedText, selectionText}});
}

bool isSmall(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_MacSmallSize) || widget->testAttribute(Qt::WA_MacMiniSize);
}

QColor gridColor()
{
    return setting(PLMSettingPaneSplitterColor, systemPalette().color(QPalette::Mid));
}

// Undoes PLMApplyFeatureViewTheme() for a widget and everything below it in the same window. The
// generic branch also reaches the scroll bars, which carry sheets of their own from
// PLMInstallFeatureScrollers().
void resetSystemControls(QWidget *view)
{
    if (auto *table = qobject_cast<QAbstractItemView *>(view)) {
        PLMApplySystemTableAppearance(table);
    } else if (qobject_cast<QPlainTextEdit *>(view) || qobject_cast<QTextEdit *>(view)) {
        // Both text classes derive from QAbstractScrollArea but share no closer base, hence the
        // two tests and one static cast.
        PLMApplySystemTextViewAppearance(static_cast<QAbstractScrollArea *>(view));
    } else if (qobject_cast<QLabel *>(view)) {
        // Labels keep their text colour.
    } else {
        clearOurStyle(view);
        clearOurPalette(view);
    }
    for (QObject *child : view->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) {
            resetSystemControls(widget);
        }
    }
}

} // namespace

QColor PLMFeatureBackgroundColor()
{
    return setting(PLMSettingBackgroundColor, systemPalette().color(QPalette::Window));
}

QColor PLMFeatureTextColor()
{
    return setting(PLMSettingTextColor, systemPalette().color(QPalette::WindowText));
}

QColor PLMFeatureSelectionColor()
{
    return setting(PLMSettingSelectionColor, systemPalette().color(QPalette::Highlight));
}

QColor PLMFeatureSelectionTextColor()
{
    return setting(PLMSettingSelectionTextColor, systemPalette().color(QPalette::HighlightedText));
}

QColor PLMFeatureEditorBackgroundColor()
{
    // The fallbacks chain: the editor's own setting, then the general background setting, then the
    // system's window colour. The editor text colour works the same way.
    return setting(PLMSettingEditorBackgroundColor, PLMFeatureBackgroundColor());
}

QColor PLMFeatureEditorTextColor()
{
    return setting(PLMSettingEditorTextColor, PLMFeatureTextColor());
}

// Relative luminance from 0 for black to 1 for white. Alpha plays no part, so a translucent colour
// is judged as if it were opaque.
double PLMFeatureRelativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    // Undoes the sRGB transfer curve, because the weights below hold for linear light only. Near
    // black the curve is a straight line, hence the two cases.
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double PLMFeatureContrastRatio(const QColor &a, const QColor &b)
{
    const double la = PLMFeatureRelativeLuminance(a);
    const double lb = PLMFeatureRelativeLuminance(b);
    // The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, and equal
    // colours give 1; the added 0.05 also keeps the divisor above zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Mixes the channels, alpha included, in plain RGB: t = 0 gives a, t = 1 gives b, and values
// outside are clamped. Black towards white at 0.055 gives a grey of about 14 in 255.
QColor PLMFeatureBlendColor(const QColor &a, const QColor &b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    const auto mix = [t](float from, float to) { return float(from + (to - from) * t); };
    return QColor::fromRgbF(mix(x.redF(), y.redF()), mix(x.greenF(), y.greenF()), mix(x.blueF(), y.blueF()),
                            mix(x.alphaF(), y.alphaF()));
}

QColor PLMFeatureReadableTextColor(const QColor &text, const QColor &background)
{
    // Grey #777777 on white reaches only about 4.48, so it is replaced by black, which reaches 21.
    if (PLMFeatureContrastRatio(text, background) >= kReadableContrast) {
        return text;
    }
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // The better of the two always passes the limit: even at the worst background, with a
    // luminance near 0.18, both reach about 4.58. A tie goes to black.
    return PLMFeatureContrastRatio(black, background) >= PLMFeatureContrastRatio(white, background) ? black : white;
}

bool PLMFeatureIsDarkBackground(const QColor &background)
{
    return PLMFeatureRelativeLuminance(background) < kDarkLuminance;
}

bool PLMApplicationPaletteIsDark()
{
    return PLMFeatureIsDarkBackground(QApplication::palette().color(QPalette::Window));
}

PLMFeatureAppearance PLMFeatureAppearanceForBackground(const QColor &background)
{
    return PLMFeatureIsDarkBackground(background) ? PLMFeatureAppearance::Dark : PLMFeatureAppearance::Light;
}

// The watcher is a child of the object it watches and goes with it. The starting state is only
// recorded, without a call to the callback. As judge() reads m_watched, that member must be
// declared before m_dark in the class.
PLMFeatureDarknessWatcher::PLMFeatureDarknessWatcher(QObject *watched, std::function<void(bool)> changed)
    : QObject(watched), m_watched(watched), m_changed(std::move(changed)), m_dark(judge())
{
    if (m_watched) {
        m_watched->installEventFilter(this);
    }
}

bool PLMFeatureDarknessWatcher::judge() const
{
    // A widget is judged by its own window colour; any other object, or none, by the application's
    // palette.
    if (auto *widget = qobject_cast<QWidget *>(m_watched)) {
        return PLMFeatureIsDarkBackground(widget->palette().color(QPalette::Window));
    }
    return PLMApplicationPaletteIsDark();
}

bool PLMFeatureDarknessWatcher::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
        if (watched == m_watched) {
            // Qt 6.4 has no colour-scheme query: the palette says it.
            const bool dark = judge();
            // Only a crossing of the dark limit is reported; a change from one dark colour to
            // another stays silent.
            if (dark != m_dark) {
                // Stored before the callback runs, so that a palette change made by the callback
                // is compared with the new state and does not report the same switch again.
                m_dark = dark;
                if (m_changed) {
                    m_changed(dark);
                }
            }
        }
        break;
    default:
        break;
    }
    // The event is only observed and must still reach the watched object.
    return false;
}

// Sets the colours twice, as palette roles and as a style sheet. A field with a foreign sheet
// refuses ours in setStyle() and then depends on the roles alone.
void PLMApplyFeatureSearchFieldTheme(QLineEdit *field, const QColor &background, const QColor &text)
{
    if (!field) {
        return;
    }
    const QColor readable = PLMFeatureReadableTextColor(text, background);
    setRoles(field,
             {{QPalette::Base, background},
              {QPalette::Window, background},
              {QPalette::Text, readable},
              {QPalette::WindowText, readable},
              {QPalette::PlaceholderText, withAlpha(readable, 0.62)},
              {QPalette::Highlight, PLMFeatureSelectionColor()},
              {QPalette::HighlightedText, PLMFeatureSelectionTextColor()}});
    // The arg() calls can be chained because the rgba() strings hold no percent sign that a later
    // call could take for a place.
    setStyle(field,
             QStringLiteral("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; "
                            "border-radius: %4px; selection-background-color: %5; selection-color: %6; }")
                 .arg(css(background), css(readable), css(withAlpha(readable, 0.2)))
                 .arg(isSmall(field) ? 6 : 7)
                 .arg(css(PLMFeatureSelectionColor()), css(PLMFeatureSelectionTextColor())));
}

void PLMApplyFeaturePopupTheme(QComboBox *popup, const QColor &background, const QColor &text)
{
    if (!popup) {
        return;
    }
    const QColor readable = PLMFeatureReadableTextColor(text, background);
    setRoles(popup,
             {{QPalette::Button, background},
              {QPalette::Base, background},
              {QPalette::Window, background},
              {QPalette::ButtonText, readable},
              {QPalette::Text, readable},
              {QPalette::WindowText, readable}});
    setStyle(popup,
             QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; "
                            "border-radius: 6px; padding: 1px 6px; }")
                 .arg(css(background), css(readable), css(withAlpha(readable, 0.18))));
    // The list opens in a window of its own, which the walk over the children skips, so it gets
    // its colours here.
    if (QAbstractItemView *items = popup->view()) {
        setRoles(items, {{QPalette::Base, background}, {QPalette::Window, background}, {QPalette::Text, readable}});
    }
}

void PLMApplyFeatureButtonTheme(QWidget *button, const QColor &background, const QColor &text)
{
    if (!button) {
        return;
    }
    const QColor readable = PLMFeatureReadableTextColor(text, background);
    // The face moves slightly from the background towards the text, which lightens it on dark
    // themes and darkens it on light ones. White with black text gives about 241 in 255.
    const QColor face = PLMFeatureBlendColor(background, readable, 0.055);
    setRoles(button, {{QPalette::Button, face}, {QPalette::ButtonText, readable}, {QPalette::WindowText, readable}});
    // Check boxes and radio buttons keep their indicator; a face and border
    // belong to push, tool and pop-up buttons.
    const char *type = qobject_cast<QComboBox *>(button) ? "QComboBox"
        : qobject_cast<QToolButton *>(button)            ? "QToolButton"
        : qobject_cast<QPushButton *>(button)            ? "QPushButton"
                                                         : nullptr;
    // A widget of another kind, such as a check box, has no type name here and gets the palette
    // roles only.
    if (type) {
        setStyle(button,
                 QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; "
                                "border-radius: 5px; padding: 2px 8px; }")
                     .arg(QLatin1String(type), css(face), css(readable), css(withAlpha(readable, 0.18))));
    }
}

// Takes any widget, since read-only fields without a frame are treated as labels too. Both roles
// are set because a label draws with WindowText and a line edit with Text.
void PLMApplyFeatureLabelTheme(QWidget *label)
{
    if (label) {
        setRoles(label, {{QPalette::WindowText, PLMFeatureTextColor()}, {QPalette::Text, PLMFeatureTextColor()}});
    }
}

void PLMApplyFeatureEditableFieldTheme(QLineEdit *field)
{
    PLMApplyFeatureSearchFieldTheme(field, PLMFeatureEditorBackgroundColor(), PLMFeatureEditorTextColor());
}

void PLMApplyFeatureTextViewTheme(QAbstractScrollArea *textView)
{
    if (!textView) {
        return;
    }
    const QColor background = PLMFeatureEditorBackgroundColor();
    // The editor text colour is the user's choice and is used as it is.
    setRoles(
        textView,
        {{QPalette::Base, background}, {QPalette::Window, background}, {QPalette::Text, PLMFeatureEditorTextColor()}});
    // The editor's selection colours fall back to the general selection settings. This second
    // setRoles() call builds on the palette from the first and keeps its background and text.
    setSelection(textView, setting(PLMSettingEditorSelectionColor, PLMFeatureSelectionColor()),
                 setting(PLMSettingEditorSelectionTextColor, PLMFeatureSelectionTextColor()));
    // Makes the viewport, the child that shows the text, fill itself from the palette before it
    // paints.
    textView->viewport()->setAutoFillBackground(true);
    textView->verticalScrollBar()->update();
    textView->horizontalScrollBar()->update();
}

void PLMApplyFeatureTableTheme(QAbstractItemView *table)
{
    if (!table) {
        return;
    }
    const QColor background = PLMFeatureBackgroundColor();
    setRoles(table, {{QPalette::Base, background}, {QPalette::Window, background}});
    table->setAlternatingRowColors(false);
    // Lists and trees have no gridline-color, so they get the palette without a sheet.
    if (qobject_cast<QTableView *>(table)) {
        setStyle(table, QStringLiteral("QTableView { gridline-color: %1; }").arg(css(gridColor())));
    }
}

void PLMInstallFeatureScrollers(QAbstractScrollArea *scrollView)
{
    if (!scrollView) {
        return;
    }
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QColor background = PLMFeatureEditorBackgroundColor();
    // About a third of the way from the background to the text colour, so the handle stands out in
    // dark and light themes alike.
    const QColor knob = PLMFeatureBlendColor(background, PLMFeatureEditorTextColor(), 0.35);
    const QString sheet = QStringLiteral("QScrollBar { background: %1; border: none; margin: 0; }"
                                         "QScrollBar:vertical { width: 11px; }"
                                         "QScrollBar:horizontal { height: 11px; }"
                                         "QScrollBar::handle { background: %2; border-radius: 3px; margin: 2px; }"
                                         "QScrollBar::handle:vertical { min-height: 24px; }"
                                         "QScrollBar::handle:horizontal { min-width: 24px; }"
                                         "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                                         "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                              .arg(css(background), css(knob));
    // The sheet goes on each bar and not on the scroll area, which leaves the area's own sheet
    // alone.
    for (QScrollBar *bar : {scrollView->verticalScrollBar(), scrollView->horizontalScrollBar()}) {
        setStyle(bar, sheet);
    }
}

// Themes one widget by its class and then its children, recursively. The order of the tests
// matters: item views and text views are scroll areas as well and must be caught before the
// general scroll area branch, which sets a background only.
void PLMApplyFeatureViewTheme(QWidget *view)
{
    if (!view) {
        return;
    }
    auto *field = qobject_cast<QLineEdit *>(view);
    if (auto *table = qobject_cast<QAbstractItemView *>(view)) {
        PLMApplyFeatureTableTheme(table);
    } else if (qobject_cast<QPlainTextEdit *>(view) || qobject_cast<QTextEdit *>(view)) {
        PLMApplyFeatureTextViewTheme(static_cast<QAbstractScrollArea *>(view));
    } else if (field && (!field->isReadOnly() || field->hasFrame())) {
        // Editable, or read-only but framed and so still selectable.
        PLMApplyFeatureEditableFieldTheme(field);
    } else if (field || qobject_cast<QLabel *>(view)) {
        // A field that gets here is read-only and has no frame, so it looks like plain text and is
        // coloured like it.
        PLMApplyFeatureLabelTheme(view);
    } else if (qobject_cast<QAbstractButton *>(view) || qobject_cast<QComboBox *>(view)) {
        PLMApplyFeatureButtonTheme(view, PLMFeatureBackgroundColor(), PLMFeatureTextColor());
    } else if (qobject_cast<QAbstractScrollArea *>(view)) {
        setRoles(view,
                 {{QPalette::Base, PLMFeatureBackgroundColor()}, {QPalette::Window, PLMFeatureBackgroundColor()}});
    }
    // Every kind of widget's children, themed or not; other windows (a
    // pop-up's list, dialogs) are left to their own theme.
    for (QObject *child : view->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) {
            PLMApplyFeatureViewTheme(widget);
        }
    }
}

// Removes only a sheet with our marker and a palette with our property, so a table that was never
// themed is left as it is.
void PLMApplySystemTableAppearance(QAbstractItemView *table)
{
    if (!table) {
        return;
    }
    clearOurStyle(table);
    clearOurPalette(table);
}

void PLMApplySystemTextViewAppearance(QAbstractScrollArea *textView)
{
    if (!textView) {
        return;
    }
    clearOurStyle(textView);
    clearOurPalette(textView);
    textView->viewport()->update();
}

void PLMApplyFeatureWindowTheme(QWidget *window)
{
    if (!window) {
        return;
    }
    const QColor background = PLMFeatureBackgroundColor();
    // Corrected once against the window background and then reused for the window text, the button
    // text and the blends below.
    const QColor text = PLMFeatureReadableTextColor(PLMFeatureTextColor(), background);
    const QColor editorBackground = PLMFeatureEditorBackgroundColor();
    const QColor selection = setting(PLMSettingEditorSelectionColor, PLMFeatureSelectionColor());
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, editorBackground);
    palette.setColor(QPalette::AlternateBase, PLMFeatureBlendColor(editorBackground, text, 0.055));
    palette.setColor(QPalette::Text, PLMFeatureEditorTextColor());
    palette.setColor(QPalette::Button, PLMFeatureBlendColor(background, text, 0.055));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, selection);
    palette.setColor(QPalette::HighlightedText,
                     setting(PLMSettingEditorSelectionTextColor, PLMFeatureSelectionTextColor()));
    // 62 percent of the way from background to text, an opaque blend where the search field uses
    // the text colour at 0.62 alpha.
    palette.setColor(QPalette::PlaceholderText, PLMFeatureBlendColor(background, text, 0.62));
    // Must come before the walk: setRoles() starts from the palette a child has at that moment,
    // which includes what it inherits from the window. The resulting PaletteChange is also what a
    // darkness watcher on this window reacts to.
    window->setPalette(palette);
    for (QObject *child : window->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) {
            PLMApplyFeatureViewTheme(widget);
        }
    }
}

void PLMApplySystemWindowAppearance(QWidget *window)
{
    if (!window) {
        return;
    }
    // The window itself carries no themed property, so its palette is dropped unconditionally,
    // even one that was set elsewhere; the children lose only a marked one.
    window->setPalette(QPalette());
    clearOurStyle(window);
    for (QObject *child : window->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow()) {
            resetSystemControls(widget);
        }
    }
}

// Makes named icons resolve by adding the icons folder of each standard data location to the
// search paths. For /usr/share that is /usr/share/icons; folders already listed or not present are
// passed over, and the existing order is kept.
void PLMUseStandardIconTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) {
            paths.append(icons);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    // A theme name that is already set stays in force. An empty name or hicolor, the bare fallback
    // theme of the icon standard, is replaced.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("breeze"));
    }
    // Set in either case, so that an icon the chosen theme lacks can still be found in this one.
    QIcon::setFallbackThemeName(QStringLiteral("breeze"));
}
