// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/chrome/PLMMainWindowChrome.h"

#include "core/PLMSettingsKeys.h"
#include "core/PLMSettingsStore.h"
#include "ui/PLMFeatureTheme.h"
#include "window/chrome/PLMChromeColors.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

// Recolours a window in one pass: apply() works out a palette, sets it on the window and then runs
// the owner's callback. The darkness watcher and the screen connection made at the first show both
// lead there. The two theme functions at the end change the stored preset and do not call apply()
// themselves.
PLMMainWindowChrome::PLMMainWindowChrome(QWidget *window, std::function<void()> applyRows, QObject *parent)
    : QObject(parent), m_window(window), m_applyRows(std::move(applyRows))
{
    m_systemDarkness = std::make_unique<PLMFeatureDarknessWatcher>(qApp, [this](bool) { apply(); });
    if (m_window) {
        m_window->installEventFilter(this);
    }
}

PLMMainWindowChrome::~PLMMainWindowChrome()
{
    if (m_window) {
        m_window->removeEventFilter(this);
    }
}

bool PLMMainWindowChrome::isDark() const
{
    return PLMWindowIsDark(m_window);
}

void PLMMainWindowChrome::apply()
{
    // A call that arrives during a pass is dropped, not queued. Every path past this point must
    // reach the reset of m_applying at the end, or later calls would do nothing.
    if (!m_window || m_applying) {
        return;
    }
    // Setting the palette sends palette events the watchers answer.
    m_applying = true;
    PLMSettingsStore &settings = PLMSettingsStore::sharedStore();
    const QColor background = PLMResolvedChromeColors(PLMApplicationPaletteIsDark()).titleBar;
    QPalette palette;
    if (settings.stringForKey(QLatin1String(PLMSettingColorPreset)) == QLatin1String("System")) {
        palette = QApplication::palette();
        palette.setColor(QPalette::Window, background);
    } else {
        palette = PLMChromePaletteForBackground(background);
    }
    m_window->setPalette(palette);
    m_window->setAutoFillBackground(true);
    if (m_applyRows) {
        m_applyRows();
    }
    m_applying = false;
}

bool PLMMainWindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    // The screen signal belongs to the native window handle, not the widget. The flag is set once
    // a handle was found, so a show without one tries again later, and repeated shows do not stack
    // up connections.
    if (watched == m_window && event->type() == QEvent::Show && !m_screenFollowed) {
        if (QWindow *handle = m_window->windowHandle()) {
            m_screenFollowed = true;
            connect(handle, &QWindow::screenChanged, this, [this] { apply(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

QString PLMSelectAppearanceTheme(const QString &name)
{
    if (!PLMSettingsStore::appearancePresetNames().contains(name)) {
        return {};
    }
    PLMSettingsStore::sharedStore().applyAppearancePresetNamed(name);
    return name;
}

QString PLMCycleAppearanceTheme(int offset)
{
    const QStringList &names = PLMSettingsStore::appearancePresetNames();
    if (names.isEmpty()) {
        return {};
    }
    const qsizetype current = std::max<qsizetype>(
        0, names.indexOf(PLMSettingsStore::sharedStore().stringForKey(QLatin1String(PLMSettingColorPreset))));
    // The remainder keeps its sign: with 5 names, index 0 and offset -1 give -1, which becomes 4,
    // the last name.
    qsizetype next = (current + offset) % names.size();
    if (next < 0) {
        next += names.size();
    }
    return PLMSelectAppearanceTheme(names.at(next));
}
