// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class PLMFeatureDarknessWatcher;
class QWidget;

// Paints a main window's chrome in the configured colours: the window takes
// the title bar colour B as its background and, unless the theme is
// "System", a light or dark palette judged from B, which every row inherits;
// then `applyRows` colours the rows, splitters and toolbar. Runs again when
// the system turns light or dark and when the window changes screens (the
// owner also calls apply() on every settings change). The title bar itself
// belongs to the window manager. Main thread only.
class PLMMainWindowChrome final : public QObject
{
    Q_OBJECT

public:
    PLMMainWindowChrome(QWidget *window, std::function<void()> applyRows, QObject *parent = nullptr);
    ~PLMMainWindowChrome() override;

    void apply();
    // Whether the window shows the dark appearance now.
    bool isDark() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_applyRows;
    std::unique_ptr<PLMFeatureDarknessWatcher> m_systemDarkness;
    bool m_screenFollowed = false;
    bool m_applying = false;
};

// The theme commands: select by name (a name outside the list does
// nothing) or step through the list, wrapping both ways; a current name
// outside the list counts as the first. Returns the theme applied, if any.
QString PLMSelectAppearanceTheme(const QString &name);
QString PLMCycleAppearanceTheme(int offset);
