// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/settings/PLMSettingsControls.h"

#include "core/PLMAnalytics.h"
#include "core/PLMAppCatalog.h"
#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "pane/submenus/PLMApplicationChooser.h"
#include "platform/PLMDispatch.h"
#include "ui/PLMFeatureTheme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the rows and input controls of a settings page, with each input bound to one stored key.
// An input carries its key as object name, takes its first value from m_store before its signal is
// connected, and writes the user's changes straight back, so there is no separate apply step. The
// connections end with m_context, and since their handlers capture this, the PLMSettingsControls
// object must live at least as long as m_context. Choices that alter more than their own control
// call m_rebuild.
constexpr char kChooseOther[] = "Choose Other...";

// Shows the color as the button's icon and keeps it in the "color" property, which colorWell reads
// on a click as the color to restore on cancel. Icon and property must change together, so repaint
// through this function.
void paintWell(QPushButton *well, const QColor &color)
{
    QPixmap swatch(40, 14);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(well->palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so a 39 by 13
    // rectangle frames the 40 by 14 swatch; unadjusted, the right and bottom edges would fall
    // outside it.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
    well->setProperty("color", color);
}

} // namespace

// Decides at the moment of the call; a color already handed out does not follow a later palette
// change.
QColor PLMSettingsAdaptiveColor(const QColor &light, const QColor &dark)
{
    return PLMApplicationPaletteIsDark() ? dark : light;
}

PLMSettingsControls::PLMSettingsControls(PLMSettingsStore &store, QWidget *window, QObject *context,
                                         std::function<void()> rebuild)
    : m_store(store), m_window(window), m_context(context), m_rebuild(std::move(rebuild))
{
}

// The initializer of layout reads widget, so widget must stay declared before layout in the class.
PLMSettingsPageColumn::PLMSettingsPageColumn() : widget(new QWidget), layout(new QVBoxLayout(widget))
{
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->setSpacing(10);
    layout->setContentsMargins(26, 10, 26, 26);
}

void PLMSettingsPageColumn::add(QWidget *control)
{
    layout->addWidget(control, 0, Qt::AlignLeft);
}

// The fixed label width lines up the controls of stacked rows: each starts 190 + 16 = 206 pixels
// from the row's left edge. The row becomes the parent of label and control.
QWidget *PLMSettingsControls::row(const QString &label, QWidget *control) const
{
    auto *line = new QWidget;
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto *text = new QLabel(label);
    text->setFixedWidth(190);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    text->setBuddy(control);
    layout->addWidget(text, 0, Qt::AlignVCenter);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return line;
}

QLabel *PLMSettingsControls::groupLabel(const QString &text) const
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QCheckBox *PLMSettingsControls::checkbox(const QString &key, const QString &title) const
{
    auto *box = new QCheckBox(title);
    box->setObjectName(key);
    box->setChecked(m_store.boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, m_context, [this, box](bool on) {
        const QString key = box->objectName();
        m_store.setBool(on, key);
        // This key acts at once besides being stored. m_collectionSwitch takes the call when it is
        // set; otherwise it goes to the shared analytics object.
        if (key == QLatin1String(PLMSettingShareAnonymousDiagnostics)) {
            if (m_collectionSwitch) {
                m_collectionSwitch(on);
            } else {
                PLMAnalytics::sharedAnalytics().setCollectionEnabled(on);
            }
        }
    });
    return box;
}

// Item text is what the user sees, item data is what gets stored. shownTitles may be shorter than
// options: with options a, b, c and the single title A, the menu shows A, b, c and still stores a,
// b or c.
QComboBox *PLMSettingsControls::popup(const QString &key, const QStringList &options,
                                      const QStringList &shownTitles) const
{
    auto *menu = new QComboBox;
    menu->setObjectName(key);
    menu->setMinimumWidth(260);
    for (qsizetype i = 0; i < options.size(); ++i) {
        menu->addItem(i < shownTitles.size() ? shownTitles.at(i) : options.at(i), options.at(i));
    }
    QString stored = m_store.stringForKey(key);
    // A stored value that is no longer offered is replaced by the first option and written back,
    // so menu and store agree. With no options at all, value(0) gives an empty string.
    if (!options.contains(stored)) {
        stored = options.value(0);
        m_store.setString(stored, key);
    }
    menu->setCurrentIndex(int(options.indexOf(stored)));
    // activated comes only from the user's choice, so setting the index in code never writes to
    // the store.
    QObject::connect(menu, &QComboBox::activated, m_context, [this, menu](int index) {
        const QString value = menu->itemData(index).toString();
        // A preset is applied through the store rather than written as a plain string, and the
        // page is then rebuilt to show the values it set.
        if (menu->objectName() == QLatin1String(PLMSettingColorPreset)) {
            m_store.applyAppearancePresetNamed(value);
            m_rebuild();
            return;
        }
        m_store.setString(value, menu->objectName());
    });
    return menu;
}

QComboBox *PLMSettingsControls::appPopup(const QString &key, const QList<PLMAppOption> &options) const
{
    auto *menu = new QComboBox;
    menu->setObjectName(key);
    menu->setMinimumWidth(280);
    const QIcon applicationIcon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    for (const PLMAppOption &option : options) {
        // "Choose Other..." is the menu's own last item, listed once.
        if (option.title == QLatin1String(kChooseOther) && option.url.isEmpty()) {
            continue;
        }
        // An option without a URL is stored by its title, one with a URL by its local path; the
        // lookup below therefore has to try both.
        if (option.url.isEmpty()) {
            menu->addItem(option.title, option.title);
        } else {
            menu->addItem(applicationIcon, option.title, option.url.toLocalFile());
        }
    }
    menu->addItem(QLatin1String(kChooseOther));
    const int chooseOther = menu->count() - 1;
    const QString stored = m_store.stringForKey(key);
    // Titles are tried first, then paths. A match on the last item's own text is not a real
    // choice, so it goes on to the path search too.
    int index = menu->findText(stored);
    if (index < 0 || index == chooseOther) {
        index = menu->findData(stored);
    }
    if (index < 0) {
        // The stored application is not listed but can be resolved, so it gets its own item just
        // before the last. With four items, chooseOther is 3: the new item takes index 3 and
        // "Choose Other..." moves to 4, still last as the handler expects.
        if (std::optional<QUrl> url = PLMAppCatalog::applicationURLForStoredValue(stored)) {
            index = chooseOther;
            menu->insertItem(index, applicationIcon, url->fileName(), url->toLocalFile());
        } else {
            const QString fallback = key == QLatin1String(PLMSettingViewFilesWith)
                ? QStringLiteral("Internal")
                : PLMAppCatalog::defaultEditorValue();
            m_store.setString(fallback, key);
            index = menu->findText(fallback);
            if (index < 0) {
                // The fallback names no installed application either ("TextEdit"
                // on a desktop without a default for text): it is still what is
                // stored, so the menu says so.
                index = menu->count() - 1;
                menu->insertItem(index, QStringLiteral("Other: %1").arg(fallback), fallback);
            }
        }
    }
    menu->setCurrentIndex(index);
    QObject::connect(menu, &QComboBox::activated, m_context, [this, menu](int chosen) {
        const QString key = menu->objectName();
        // The count is read at the time of the choice, because an item may have been inserted
        // after chooseOther was computed.
        if (chosen == menu->count() - 1) {
            // The answer comes later, so the callback checks that the context still exists before
            // it writes, and captures the store and key instead of this.
            QPointer<QObject> alive(m_context);
            PLMSettingsStore *store = &m_store;
            PLMApplicationChooser *chooser
                = PLMApplicationChooser::choose(m_window, [alive, store, key](const QString &path) {
                      if (alive) {
                          store->setString(PLMAppCatalog::storedValueForApplicationURL(QUrl::fromLocalFile(path)), key);
                      }
                  });
            // Whatever the answer, the menu shows the stored choice again.
            QObject::connect(chooser, &QObject::destroyed, m_context, [this] { m_rebuild(); });
            return;
        }
        const QVariant data = menu->itemData(chosen);
        m_store.setString(data.isValid() ? data.toString() : menu->itemText(chosen), key);
    });
    return menu;
}

QSpinBox *PLMSettingsControls::stepper(const QString &key, int minimum, int maximum) const
{
    auto *box = new QSpinBox;
    box->setObjectName(key);
    box->setRange(minimum, maximum);
    box->setKeyboardTracking(false);
    const double stored = m_store.doubleForKey(key);
    // A stored 12.6 shows as 13, and 30 in a range of 8 to 24 shows as 24. NaN and both infinities
    // give the minimum, since rounding them to an integer has no defined result. The corrected
    // number is not written back until the user changes it.
    box->setValue(std::isfinite(stored) ? int(std::lround(std::clamp(stored, double(minimum), double(maximum))))
                                        : minimum);
    box->setFixedWidth(80);
    // With keyboard tracking off, valueChanged comes from Return, the end of
    // editing and the arrows; the value is already clamped to the range.
    QObject::connect(box, &QSpinBox::valueChanged, m_context,
                     [this, box](int value) { m_store.setDouble(value, box->objectName()); });
    return box;
}

QLineEdit *PLMSettingsControls::textField(const QString &key, int width) const
{
    auto *field = new QLineEdit(m_store.stringForKey(key));
    field->setObjectName(key);
    field->setFixedWidth(width);
    // A list longer than the field shows its beginning, not its end.
    field->setCursorPosition(0);
    // Return and the end of editing both store the text as typed.
    QObject::connect(field, &QLineEdit::editingFinished, m_context,
                     [this, field] { m_store.setString(field->text(), field->objectName()); });
    return field;
}

// The dialog previews: each color change repaints the well and schedules a store write, accepting
// writes the final color, and rejecting puts back the one from before the dialog opened.
QPushButton *PLMSettingsControls::colorWell(const QString &key, const QColor &fallback) const
{
    auto *well = new QPushButton;
    well->setObjectName(key);
    well->setFixedWidth(58);
    paintWell(well, m_store.colorForKey(key, fallback));
    QObject::connect(well, &QPushButton::clicked, m_context, [this, well] {
        const QString key = well->objectName();
        const QColor before = well->property("color").value<QColor>();
        auto *dialog = new QColorDialog(before, m_window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Shared by the three handlers below, whose captures keep it alive as long as the dialog's
        // connections exist.
        auto throttle = std::make_shared<PLMThrottle>(10);
        // The page may be rebuilt while the dialog is open, so the well is checked before each
        // repaint.
        QPointer<QPushButton> target(well);
        QObject::connect(dialog, &QColorDialog::currentColorChanged, m_context,
                         [this, throttle, key, target](const QColor &color) {
                             if (target) {
                                 paintWell(target, color);
                             }
                             throttle->schedule([this, key, color] { m_store.setColor(color, key); });
                         });
        QObject::connect(dialog, &QColorDialog::rejected, m_context, [this, throttle, key, before, target] {
            // Cancel before writing: a preview still waiting in the throttle could otherwise land
            // after the restored color and overwrite it.
            throttle->cancel();
            m_store.setColor(before, key);
            if (target) {
                paintWell(target, before);
            }
        });
        QObject::connect(dialog, &QColorDialog::colorSelected, m_context, [this, throttle, key](const QColor &color) {
            throttle->cancel();
            m_store.setColor(color, key);
        });
        // open() returns at once, so the outcome reaches the store only through the handlers
        // above.
        dialog->open();
    });
    return well;
}
