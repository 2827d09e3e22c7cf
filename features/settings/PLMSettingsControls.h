// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct PLMAppOption;
class PLMSettingsStore;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

// A colour that follows the light or dark application palette.
QColor PLMSettingsAdaptiveColor(const QColor &light, const QColor &dark);

// The controls the settings pages are made of. Every control's objectName is
// the settings key it edits; it shows the stored value and writes every
// change at once through the settings store.
class PLMSettingsControls final
{
public:
    // `window` parents the dialogs; `context` owns the connections;
    // `rebuild` builds the shown page anew from the stored values.
    PLMSettingsControls(PLMSettingsStore &store, QWidget *window, QObject *context, std::function<void()> rebuild);

    PLMSettingsStore &store() const { return m_store; }
    // What the diagnostics switch calls besides storing; by default the
    // shared analytics' setCollectionEnabled.
    void setCollectionSwitch(std::function<void(bool enabled)> change) { m_collectionSwitch = std::move(change); }

    QWidget *row(const QString &label, QWidget *control) const;
    QLabel *groupLabel(const QString &text) const;
    QCheckBox *checkbox(const QString &key, const QString &title) const;
    QComboBox *popup(const QString &key, const QStringList &options, const QStringList &shownTitles = {}) const;
    QComboBox *appPopup(const QString &key, const QList<PLMAppOption> &options) const;
    QSpinBox *stepper(const QString &key, int minimum, int maximum) const;
    QLineEdit *textField(const QString &key, int width) const;
    // A button painting the stored colour (else `fallback`); it opens a
    // colour dialog that stores what is picked, at most ten times a second
    // and always the last; Cancel stores the well's colour back.
    QPushButton *colorWell(const QString &key, const QColor &fallback) const;

private:
    PLMSettingsStore &m_store;
    QWidget *m_window;
    QObject *m_context;
    std::function<void()> m_rebuild;
    std::function<void(bool)> m_collectionSwitch;
};

// Every page is a column of controls from the top.
struct PLMSettingsPageColumn {
    QWidget *widget;
    QVBoxLayout *layout;
    PLMSettingsPageColumn();
    void add(QWidget *control);
};

// One section of the settings window: builds its widgets from the stored
// values each time it is shown.
class PLMSettingsPage
{
public:
    virtual ~PLMSettingsPage() = default;
    virtual QWidget *build(const PLMSettingsControls &controls) = 0;
};
